// The coprocessor as programs reach it: detection, the ESC forms' operands, INT 7 under
// EM and TS, the error interrupts, the environment's pointers, and the models that have
// none.
#include <gtest/gtest.h>

#include "tests/vpc/cpu/cpu_test_util.h"
#include "vpc/cpu/x87.h"

namespace vpc {
namespace {

using testing::Bench;
using testing::kCodeSegment;
using testing::kCodeStart;
using testing::kDataSegment;
using testing::kHandlerSegment;

constexpr uint8_t kHlt = 0xF4;

uint16_t Word(const Bench& bench, uint16_t offset) {
  const std::vector<uint8_t> b = bench.Peek(kDataSegment, offset, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// The usual detection: FNINIT, then FNSTSW and FNSTCW into words that hold 5A5Ah. A
// coprocessor writes 0000h and 037Fh; without one the words stay. SMSW shows CR0.ET.
TEST(X87Cpu, DetectionFindsExactlyTheCoprocessorFitted) {
  struct Case {
    CpuModel model;
    Coprocessor coprocessor;
    bool found;
  };
  const Case cases[] = {{CpuModel::k8086, Coprocessor::k387, false},
                        {CpuModel::k80286, Coprocessor::k387, false},
                        {CpuModel::k80386, Coprocessor::kNone, false},
                        {CpuModel::k80386, Coprocessor::k387, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(CpuModelName(c.model));
    Bench bench(c.model, c.coprocessor);
    bench.Poke(kDataSegment, 0x100, {0x5A, 0x5A, 0x5A, 0x5A});
    bench.LoadCode({0xDB, 0xE3,              // FNINIT
                    0xDD, 0x3E, 0x00, 0x01,  // FNSTSW [100h]
                    0xD9, 0x3E, 0x02, 0x01,  // FNSTCW [102h]
                    kHlt});
    bench.cpu.Execute(10);
    EXPECT_EQ(Word(bench, 0x100), c.found ? 0x0000 : 0x5A5A);
    EXPECT_EQ(Word(bench, 0x102), c.found ? 0x037F : 0x5A5A);
    EXPECT_EQ(bench.cpu.coprocessor() != nullptr, c.found);
    if (c.model == CpuModel::k80386) {
      EXPECT_EQ((bench.cpu.cr0() & 0x10) != 0, c.found);
    }
  }
}

// FILD, FIADD and FISTP of 1 + 1, FNSTSW AX after it, and a 32-bit real through the
// 64-bit and 80-bit formats and back, with a segment override and a displacement.
TEST(X87Cpu, LoadsArithmeticAndStoresReachMemory) {
  Bench bench(CpuModel::k80386, Coprocessor::k387);
  bench.Poke(kDataSegment, 0x100, {0x01, 0x00});
  bench.Poke(testing::kExtraSegment, 0x210, {0x00, 0x00, 0xC0, 0x3F});  // 1.5f
  bench.LoadCode({0xDB, 0xE3,                                           // FNINIT
                  0xDF, 0x06, 0x00, 0x01,                               // FILD word [100h]
                  0xDE, 0x06, 0x00, 0x01,                               // FIADD word [100h]
                  0xDF, 0x1E, 0x02, 0x01,                               // FISTP word [102h]
                  0xDF, 0xE0,                                           // FNSTSW AX
                  0xBB, 0x10, 0x02,                                     // MOV BX,210h
                  0x26, 0xD9, 0x07,                                     // FLD dword [ES:BX]
                  0xDD, 0x1E, 0x10, 0x01,                               // FSTP qword [110h]
                  0xDD, 0x06, 0x10, 0x01,                               // FLD qword [110h]
                  0xDB, 0x3E, 0x20, 0x01,                               // FSTP tword [120h]
                  0xDB, 0x2E, 0x20, 0x01,                               // FLD tword [120h]
                  0xD9, 0x5F, 0x04,                                     // FSTP dword [BX+4] (DS)
                  kHlt});
  bench.cpu.regs().ax() = 0x1234;
  bench.cpu.Execute(20);
  EXPECT_EQ(Word(bench, 0x102), 2);
  EXPECT_EQ(bench.cpu.regs().ax(), 0x0000) << "FNSTSW AX: no exception, TOP 0";
  EXPECT_EQ(bench.Peek(kDataSegment, 0x110, 8),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  EXPECT_EQ(bench.Peek(kDataSegment, 0x120, 10),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}));
  EXPECT_EQ(bench.Peek(kDataSegment, 0x214, 4), (std::vector<uint8_t>{0, 0, 0xC0, 0x3F}));
}

// With EM or TS set every ESC raises INT 7 on its first byte; WAIT does only when MP is
// set with TS. Without a coprocessor WAIT never does.
TEST(X87Cpu, EmAndTsRaiseInt7) {
  struct Case {
    uint16_t msw;
    std::vector<uint8_t> instruction;
    Coprocessor coprocessor;
    bool int7;
  };
  const Case cases[] = {{0x04, {0xD9, 0xE8}, Coprocessor::k387, true},  // EM: FLD1
                        {0x08, {0xD9, 0xE8}, Coprocessor::k387, true},  // TS
                        {0x08, {0x9B}, Coprocessor::k387, false},       // TS: WAIT
                        {0x0A, {0x9B}, Coprocessor::k387, true},        // MP and TS: WAIT
                        {0x0A, {0x9B}, Coprocessor::kNone, false},
                        {0x02, {0xD9, 0xE8}, Coprocessor::k387, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msw);
    Bench bench(CpuModel::k80386, c.coprocessor);
    std::vector<uint8_t> code = {0x0F, 0x01, 0xF0};  // LMSW AX
    code.insert(code.end(), c.instruction.begin(), c.instruction.end());
    code.push_back(kHlt);
    bench.LoadCode(code);
    bench.cpu.regs().ax() = c.msw;
    bench.cpu.Execute(2);
    if (c.int7) {
      EXPECT_EQ(bench.cpu.regs().cs(), kHandlerSegment);
      EXPECT_EQ(bench.cpu.regs().ip, testing::HandlerOffset(kNoCoprocessorVector));
    } else {
      EXPECT_EQ(bench.cpu.regs().cs(), kCodeSegment);
    }
  }
}

// An unmasked exception (zero divide) raises the coprocessor's error line after the
// instruction, once until the exception is cleared; a masked one does not.
TEST(X87Cpu, AnUnmaskedExceptionRaisesTheCoprocessorError) {
  for (bool masked : {true, false}) {
    SCOPED_TRACE(masked);
    Bench bench(CpuModel::k80386, Coprocessor::k387);
    bench.Poke(kDataSegment, 0x100, {static_cast<uint8_t>(masked ? 0x7F : 0x7B), 0x03});
    bench.LoadCode({0xFB,                    // STI
                    0xDB, 0xE3,              // FNINIT
                    0xD9, 0x2E, 0x00, 0x01,  // FLDCW [100h]
                    0xD9, 0xE8,              // FLD1
                    0xD9, 0xEE,              // FLDZ
                    0xDE, 0xF9,              // FDIVP ST(1),ST
                    kHlt});
    bench.cpu.Execute(6);
    const x87::Unit& unit = *bench.cpu.coprocessor();
    EXPECT_NE(unit.status() & x87::kZeroDivide, 0);
    EXPECT_EQ(bench.cpu.regs().cs(), kCodeSegment) << "the interrupt is the board's to raise";
    if (masked) {
      EXPECT_EQ(bench.host.coprocessor_errors, 0);
      EXPECT_EQ(unit.st(0).sign_exponent, 0x7FFF) << "the masked result: infinity";
    } else {
      EXPECT_EQ(bench.host.coprocessor_errors, 1);
      EXPECT_NE(unit.status() & x87::kErrorSummary, 0);
      EXPECT_EQ(unit.top(), 6) << "no pop";
    }
  }
}

// With CR0.NE the 486 and the Pentium report an unmasked exception themselves: INT 10h at
// the next coprocessor instruction that waits (or WAIT), its address on the stack, with IF
// clear too; FNSTSW and FNCLEX do not wait. NE clear, or a 386 (which only keeps the bit),
// takes the PC's path: the error line rises right after the instruction, whatever IF, and
// the code runs on until the board's interrupt comes.
TEST(X87Cpu, CoprocessorErrorsFollowCr0Ne) {
  constexpr uint8_t kNone = 0xFF;  // no interrupt: the code runs on
  constexpr uint8_t kLine = 0xFE;  // the same, with the error line raised
  struct Case {
    const char* what;
    CpuModel model;
    Coprocessor coprocessor;
    bool ne;
    bool interrupts;             // STI rather than CLI first
    std::vector<uint8_t> after;  // what follows the zero divide
    int steps_after;
    uint8_t vector;
    uint16_t at;  // the return address on the stack, or CS:IP where the code stopped
  };
  const std::vector<uint8_t> none, nop = {0x90}, wait = {0x9B}, fld1 = {0xD9, 0xE8},
                                   fnop = {0xD9, 0xD0}, fnstsw_fld1 = {0xDF, 0xE0, 0xD9, 0xE8},
                                   fnclex_fnop = {0xDB, 0xE2, 0xD9, 0xD0};
  constexpr uint16_t kAfter = kCodeStart + 21;  // the first instruction after the FDIVP
  constexpr CpuModel k486 = CpuModel::k80486;
  constexpr Coprocessor kOnChip = Coprocessor::kBuiltIn;
  const Case cases[] = {
      {"NE, the divide itself", k486, kOnChip, true, true, none, 0, kNone, kAfter},
      {"NE, a NOP", k486, kOnChip, true, true, nop, 1, kNone, kAfter + 1},
      {"NE, the next ESC", k486, kOnChip, true, true, fld1, 1, 0x10, kAfter},
      {"NE, WAIT", k486, kOnChip, true, true, wait, 1, 0x10, kAfter},
      {"NE, IF clear", k486, kOnChip, true, false, fld1, 1, 0x10, kAfter},
      {"NE, FNSTSW AX then an ESC", k486, kOnChip, true, true, fnstsw_fld1, 2, 0x10, kAfter + 2},
      {"NE, FNCLEX then an ESC", k486, kOnChip, true, true, fnclex_fnop, 2, kNone, kAfter + 4},
      {"NE, the Pentium", CpuModel::kPentium, kOnChip, true, true, fld1, 1, 0x10, kAfter},
      {"no NE", k486, kOnChip, false, true, none, 0, kLine, kAfter},
      {"no NE, IF clear", k486, kOnChip, false, false, fnop, 1, kLine, kAfter + 2},
      {"NE on the 386", CpuModel::k80386, Coprocessor::k387, true, true, none, 0, kLine, kAfter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench(c.model, c.coprocessor);
    bench.Poke(kDataSegment, 0x100, {0x7B, 0x03});  // ZM clear
    // STI or CLI; MOV EAX,CR0; OR AL,20h or AND AL,0DFh; MOV CR0,EAX; FNINIT;
    // FLDCW [100h]; FLD1; FLDZ; FDIVP ST(1),ST
    const uint8_t sti_or_cli = c.interrupts ? 0xFB : 0xFA;
    const uint8_t or_and = c.ne ? 0x0C : 0x24, mask = c.ne ? 0x20 : 0xDF;
    std::vector<uint8_t> code = {sti_or_cli, 0x0F, 0x20, 0xC0, or_and, mask, 0x0F,
                                 0x22,       0xC0, 0xDB, 0xE3, 0xD9,   0x2E, 0x00,
                                 0x01,       0xD9, 0xE8, 0xD9, 0xEE,   0xDE, 0xF9};
    code.insert(code.end(), c.after.begin(), c.after.end());
    code.push_back(kHlt);
    bench.LoadCode(code);
    bench.cpu.Execute(9 + c.steps_after);
    EXPECT_EQ((bench.cpu.cr0() & 0x20) != 0, c.ne);
    const x87::Unit& unit = *bench.cpu.coprocessor();
    EXPECT_EQ(unit.top(), 6) << "the divide did not pop and nothing after it pushed";
    EXPECT_EQ(bench.host.coprocessor_errors, c.vector == kLine ? 1 : 0);
    if (c.vector == kNone || c.vector == kLine) {
      EXPECT_EQ(bench.cpu.regs().cs(), kCodeSegment);
      EXPECT_EQ(bench.cpu.regs().ip, c.at);
      continue;
    }
    EXPECT_EQ(bench.cpu.regs().cs(), kHandlerSegment);
    EXPECT_EQ(bench.cpu.regs().ip, testing::HandlerOffset(c.vector));
    EXPECT_EQ(bench.Peek(testing::kStackSegment, testing::kStackTop - 6, 2),
              (std::vector<uint8_t>{static_cast<uint8_t>(c.at), static_cast<uint8_t>(c.at >> 8)}));
  }
}

// A store that an unmasked exception stops leaves memory as it was: from an empty stack
// (IE), of a value too large for the integer (IE) or for the real (OE).
TEST(X87Cpu, AStoreAnUnmaskedExceptionStopsLeavesMemoryAlone) {
  struct Case {
    const char* what;
    uint16_t control;
    bool load;  // FLD tword [110h], 2^4096, first
    std::vector<uint8_t> store;
  };
  const Case cases[] = {
      {"empty", 0x037E, false, {0xD9, 0x1E, 0x00, 0x01}},   // FSTP dword [100h]
      {"integer", 0x037E, true, {0xDF, 0x1E, 0x00, 0x01}},  // FISTP word [100h]
      {"real", 0x0377, true, {0xD9, 0x16, 0x00, 0x01}},     // FST dword [100h]
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench(CpuModel::k80386, Coprocessor::k387);
    bench.Poke(kDataSegment, 0x100, {0x5A, 0x5A, 0x5A, 0x5A});
    bench.Poke(kDataSegment, 0x108,
               {static_cast<uint8_t>(c.control), static_cast<uint8_t>(c.control >> 8)});
    bench.Poke(kDataSegment, 0x110, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x4F});
    std::vector<uint8_t> code = {0xDB, 0xE3};  // FNINIT
    if (c.load) code.insert(code.end(), {0xDB, 0x2E, 0x10, 0x01});
    code.insert(code.end(), {0xD9, 0x2E, 0x08, 0x01});  // FLDCW [108h]
    code.insert(code.end(), c.store.begin(), c.store.end());
    code.push_back(kHlt);
    bench.LoadCode(code);
    bench.cpu.Execute(10);
    EXPECT_EQ(bench.Peek(kDataSegment, 0x100, 4), (std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x5A}));
    EXPECT_TRUE(bench.cpu.coprocessor()->error_pending());
  }
}

// FNSTENV in the 16-bit real-mode layout: the control word with the exceptions it then
// masks, the status, the tags, and the last instruction's linear address, opcode and
// operand address; under 66h the 32-bit layout. FSAVE and FRSTOR carry the stack.
TEST(X87Cpu, TheEnvironmentKeepsTheLastInstructionsPointers) {
  Bench bench(CpuModel::k80386, Coprocessor::k387);
  bench.Poke(kDataSegment, 0x100, {0x03, 0x00});
  bench.LoadCode({0xDB, 0xE3,                    // FNINIT
                  0xDF, 0x06, 0x00, 0x01,        // FILD word [100h]
                  0xD9, 0x36, 0x00, 0x02,        // FNSTENV [200h]
                  0x66, 0xD9, 0x36, 0x00, 0x03,  // FNSTENV [300h] (32-bit layout)
                  0xDD, 0x36, 0x00, 0x04,        // FNSAVE [400h]
                  0xDD, 0x26, 0x00, 0x04,        // FRSTOR [400h]
                  0xDF, 0x1E, 0x02, 0x01,        // FISTP word [102h]
                  kHlt});
  bench.cpu.Execute(10);
  const uint32_t fild = kCodeSegment * 16u + kCodeStart + 2;
  const uint32_t operand = kDataSegment * 16u + 0x100;
  EXPECT_EQ(Word(bench, 0x200), 0x037F);
  EXPECT_EQ(Word(bench, 0x202), 0x3800) << "TOP 7";
  EXPECT_EQ(Word(bench, 0x204), 0x3FFF) << "ST(0) valid in register 7";
  EXPECT_EQ(Word(bench, 0x206), fild & 0xFFFF);
  EXPECT_EQ(Word(bench, 0x208), ((fild >> 16) << 12) | 0x706) << "FILD m16: DF 06";
  EXPECT_EQ(Word(bench, 0x20A), operand & 0xFFFF);
  EXPECT_EQ(Word(bench, 0x20C), (operand >> 16) << 12);
  EXPECT_EQ(Word(bench, 0x30C), fild & 0xFFFF);
  EXPECT_EQ(Word(bench, 0x310), 0x706 | (((fild >> 16) << 12) & 0xFFFF));
  EXPECT_EQ(Word(bench, 0x314), operand & 0xFFFF);
  EXPECT_EQ(Word(bench, 0x102), 3) << "FRSTOR brought ST(0) back";
}

// Forms no 387 has raise INT 6: D9 D1, and FCOMI and FUCOMI of later processors.
TEST(X87Cpu, FormsTheUnitLacksRaiseInt6) {
  for (const std::vector<uint8_t>& form :
       {std::vector<uint8_t>{0xD9, 0xD1}, {0xDB, 0xF1}, {0xDB, 0xE9}, {0xDF, 0xF1}}) {
    Bench bench(CpuModel::k80386, Coprocessor::k387);
    std::vector<uint8_t> code = form;
    code.push_back(kHlt);
    bench.LoadCode(code);
    bench.cpu.Execute(1);
    EXPECT_EQ(bench.cpu.regs().ip, testing::HandlerOffset(kInvalidOpcodeVector));
  }
}

}  // namespace
}  // namespace vpc
