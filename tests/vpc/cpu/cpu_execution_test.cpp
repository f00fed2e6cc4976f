// How the processor runs: instruction budgets, repeated strings split across runs, HLT,
// the trap to native services, nested runs and Stop(), single-stepping, code that writes
// itself, code segments that wrap, the count across limit faults, and the part of a run
// that port and trap handlers see.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/vpc/cpu/cpu_test_util.h"

namespace vpc {
namespace {

using testing::Bench;
using testing::HandlerOffset;
using testing::kCodeSegment;
using testing::kCodeStart;
using testing::kDataSegment;
using testing::kExtraSegment;
using testing::kHandlerSegment;
using testing::kStackSegment;
using testing::kStackTop;

constexpr uint8_t kNop = 0x90;
constexpr uint8_t kHlt = 0xF4;

class CpuExecution : public ::testing::TestWithParam<CpuModel> {
 protected:
  CpuExecution() : bench_(GetParam()) {}
  Registers& regs() { return bench_.cpu.regs(); }
  Bench bench_;
};

INSTANTIATE_TEST_SUITE_P(BothModels, CpuExecution,
                         ::testing::Values(CpuModel::k8086, CpuModel::k80186),
                         [](const auto& info) {
                           return info.param == CpuModel::k8086 ? std::string("i8086")
                                                                : std::string("i80186");
                         });

TEST_P(CpuExecution, ExecuteRunsTheBudgetAndCountsIt) {
  bench_.LoadCode(std::vector<uint8_t>(20, kNop));
  EXPECT_EQ(bench_.cpu.Execute(7), 7u);
  EXPECT_EQ(regs().ip, kCodeStart + 7);
  EXPECT_EQ(bench_.cpu.Execute(3), 3u);
  EXPECT_EQ(bench_.cpu.instructions(), 10u);
  EXPECT_EQ(bench_.cpu.Execute(0), 0u);
}

TEST_P(CpuExecution, RepeatedStringSplitsAcrossRunsAndResumes) {
  // ES: REP MOVSB, 10 bytes; then NOP, HLT.
  bench_.LoadCode({0x26, 0xF3, 0xA4, kNop, kHlt});
  bench_.Poke(kExtraSegment, 0x10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  regs().si() = 0x10;
  regs().di() = 0x40;
  regs().cx() = 10;
  // Each element counts; the run ends inside the string with IP on its first prefix,
  // where an interrupt would return to.
  EXPECT_EQ(bench_.cpu.Execute(4), 4u);
  EXPECT_EQ(regs().cx(), 6);
  EXPECT_EQ(regs().ip, kCodeStart);
  EXPECT_EQ(bench_.cpu.Execute(100), 8u);  // six elements, the NOP and the HLT
  EXPECT_EQ(regs().cx(), 0);
  EXPECT_EQ(regs().ip, kCodeStart + 5);
  EXPECT_EQ(bench_.Peek(kExtraSegment, 0x40, 10),
            (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_P(CpuExecution, HltEndsTheRunUntilAnInterrupt) {
  bench_.LoadCode({kNop, kHlt, kNop});
  EXPECT_EQ(bench_.cpu.Execute(100), 2u);
  EXPECT_TRUE(bench_.cpu.halted());
  EXPECT_EQ(regs().ip, kCodeStart + 2);
  EXPECT_EQ(bench_.cpu.Execute(100), 0u);
  // With IF clear a hardware interrupt waits; with IF set it wakes the processor and
  // returns past the HLT.
  EXPECT_FALSE(bench_.cpu.HardwareInterrupt(0x08));
  EXPECT_TRUE(bench_.cpu.halted());
  regs().set_flag(kFlagIF, true);
  EXPECT_TRUE(bench_.cpu.HardwareInterrupt(0x08));
  EXPECT_FALSE(bench_.cpu.halted());
  EXPECT_EQ(regs().cs(), kHandlerSegment);
  EXPECT_EQ(regs().ip, HandlerOffset(0x08));
  EXPECT_FALSE(regs().flag(kFlagIF));
  EXPECT_EQ(bench_.cpu.Execute(2), 2u);  // the handler's IRET, then the NOP
  EXPECT_EQ(regs().cs(), kCodeSegment);
  EXPECT_EQ(regs().ip, kCodeStart + 3);
  EXPECT_TRUE(regs().flag(kFlagIF));
}

TEST_P(CpuExecution, TrapCallsTheHostWithIpPastTheTrap) {
  // FE 38 34 12: service 1234h; then MOV AX,BX.
  bench_.LoadCode({kTrapOpcode, kTrapModrm, 0x34, 0x12, 0x8B, 0xC3});
  uint16_t ip_seen = 0;
  bench_.host.on_trap = [&](uint16_t) {
    ip_seen = regs().ip;
    regs().bx() = 0x4321;
  };
  regs().flags = 0xF002 | kFlagCF | kFlagZF;
  EXPECT_EQ(bench_.cpu.Execute(2), 2u);
  EXPECT_EQ(bench_.host.traps, std::vector<uint16_t>{0x1234});
  EXPECT_EQ(ip_seen, kCodeStart + 4);
  EXPECT_EQ(regs().ax(), 0x4321);
  EXPECT_EQ(regs().flags, 0xF002 | kFlagCF | kFlagZF);
}

TEST_P(CpuExecution, FlagsAreCurrentInsideATrap) {
  // SUB AX,AX sets ZF and PF; the trap handler must see them in the registers.
  bench_.LoadCode({0x29, 0xC0, kTrapOpcode, kTrapModrm, 0x01, 0x00});
  uint16_t flags_seen = 0;
  bench_.host.on_trap = [&](uint16_t) { flags_seen = regs().flags; };
  regs().ax() = 5;
  bench_.cpu.Execute(2);
  EXPECT_EQ(flags_seen & (kFlagZF | kFlagPF | kFlagCF | kFlagSF), kFlagZF | kFlagPF);
}

TEST_P(CpuExecution, StopFromATrapEndsTheRunAfterIt) {
  bench_.LoadCode({kNop, kTrapOpcode, kTrapModrm, 0x00, 0x00, kNop, kNop});
  bench_.host.on_trap = [&](uint16_t) { bench_.cpu.Stop(); };
  EXPECT_EQ(bench_.cpu.Execute(100), 2u);
  EXPECT_EQ(regs().ip, kCodeStart + 5);
  // The stop was used up by that run.
  EXPECT_EQ(bench_.cpu.Execute(2), 2u);
}

TEST_P(CpuExecution, NestedRunFromATrapStopsOnlyItself) {
  // Outer code: trap 1, INC CX twice, HLT. Inner code at 2000:0000: INC DX, trap 2
  // (which stops the inner run), INC DX.
  bench_.LoadCode({kTrapOpcode, kTrapModrm, 0x01, 0x00, 0x41, 0x41, kHlt});
  bench_.Poke(kDataSegment, 0, {0x42, kTrapOpcode, kTrapModrm, 0x02, 0x00, 0x42});
  uint64_t inner_count = 0;
  bench_.host.on_trap = [&](uint16_t service) {
    if (service == 2) {
      bench_.cpu.Stop();
      return;
    }
    // As a program run nested on the host stack: save, run the child, restore.
    Registers saved = regs();
    regs().cs() = kDataSegment;
    regs().ip = 0;
    inner_count = bench_.cpu.Execute(100);
    uint16_t dx = regs().dx();
    regs() = saved;
    regs().dx() = dx;
  };
  EXPECT_EQ(bench_.cpu.Execute(100), 4u);
  EXPECT_EQ(inner_count, 2u);
  EXPECT_EQ(regs().dx(), 1);
  EXPECT_EQ(regs().cx(), 2);
  EXPECT_EQ(bench_.cpu.instructions(), 6u);
}

TEST_P(CpuExecution, StopBeforeANestedRunWaitsForTheOuterRun) {
  bench_.LoadCode({kTrapOpcode, kTrapModrm, 0x01, 0x00, kNop, kNop});
  bench_.Poke(kDataSegment, 0, {kNop, kNop, kNop});
  uint64_t inner_count = 0;
  bench_.host.on_trap = [&](uint16_t) {
    bench_.cpu.Stop();
    Registers saved = regs();
    regs().cs() = kDataSegment;
    regs().ip = 0;
    inner_count = bench_.cpu.Execute(3);
    regs() = saved;
  };
  EXPECT_EQ(bench_.cpu.Execute(100), 1u);
  EXPECT_EQ(inner_count, 3u);
}

TEST_P(CpuExecution, SingleStepTrapsAfterEachInstruction) {
  // PUSHF; POP AX; OR AH,1; PUSH AX; POPF (TF on); NOP; NOP; PUSHF; POP AX; AND AH,FE;
  // PUSH AX; POPF (TF off); NOP.
  bench_.LoadCode({0x9C, 0x58, 0x80, 0xCC, 0x01, 0x50, 0x9D, kNop, kNop, 0x9C, 0x58, 0x80, 0xE4,
                   0xFE, 0x50, 0x9D, kNop});
  // The INT 1 handler counts in its own segment and returns.
  const uint16_t handler = HandlerOffset(kSingleStepVector);
  bench_.Poke(kHandlerSegment, handler, {0x2E, 0xFF, 0x06, 0x00, 0x10, 0xCF});  // INC CS:[1000h]
  uint64_t executed = 0;
  while (regs().ip != kCodeStart + 17 || regs().cs() != kCodeSegment) {
    executed += bench_.cpu.Execute(1);
    ASSERT_LT(executed, 100u);
  }
  // Traps follow the NOP, NOP, PUSHF, POP AX, AND, PUSH AX and the POPF that clears
  // TF: seven, none after the POPF that set it.
  EXPECT_EQ(bench_.memory.Read16(kHandlerSegment, 0x1000), 7);
  EXPECT_FALSE(regs().flag(kFlagTF));
}

TEST_P(CpuExecution, SegmentLoadHoldsOffTheSingleStepTrap) {
  // With TF set: MOV SS,AX; MOV SP,0100h; NOP. No trap comes between the two moves.
  bench_.LoadCode({0x8E, 0xD0, 0xBC, 0x00, 0x01, kNop});
  regs().ax() = kStackSegment;
  regs().flags = 0xF002 | kFlagTF;
  bench_.cpu.Execute(1);
  // The budget of one stretched over the instruction after MOV SS.
  EXPECT_EQ(regs().cs(), kHandlerSegment);
  EXPECT_EQ(regs().ip, HandlerOffset(kSingleStepVector));
  EXPECT_EQ(bench_.memory.Read16(kStackSegment, 0x00FA), kCodeStart + 5);
}

TEST_P(CpuExecution, RepeatedStringSingleStepsPerElement) {
  // REP STOSB with TF set: a trap after every element, each returning to the prefix.
  bench_.LoadCode({0xF3, 0xAA, kNop});
  regs().cx() = 3;
  regs().di() = 0x10;
  regs().ax() = 0x55;
  regs().flags = 0xF002 | kFlagTF;
  bench_.cpu.Execute(1);
  EXPECT_EQ(regs().cx(), 2);
  EXPECT_EQ(regs().cs(), kHandlerSegment);
  EXPECT_EQ(bench_.memory.Read16(kStackSegment, kStackTop - 6), kCodeStart);
}

// Code fetch on every model: what a program writes as code is what runs next, in any
// code segment, also one that runs past the top of the megabyte (CS above F000h), where
// the address lines wrap to the bottom of memory.
class CodeFetch : public ::testing::TestWithParam<CpuModel> {
 protected:
  CodeFetch() : bench_(GetParam()) {}
  Registers& regs() { return bench_.cpu.regs(); }
  bool Wraps() const { return GetParam() == CpuModel::k8086 || GetParam() == CpuModel::k80186; }
  Bench bench_;
};

INSTANTIATE_TEST_SUITE_P(EveryModel, CodeFetch,
                         ::testing::Values(CpuModel::k8086, CpuModel::k80186, CpuModel::k80286,
                                           CpuModel::k80386, CpuModel::k80486, CpuModel::kPentium),
                         [](const auto& info) {
                           return std::string("i") + CpuModelName(info.param);
                         });

TEST_P(CodeFetch, AWriteToTheNextInstructionIsWhatRuns) {
  struct Case {
    const char* where;
    uint16_t cs;
    uint16_t ip;
  };
  // FFFF:0510 is linear 00500; F800:7000 is linear FF000, below the top.
  for (const Case& c : {Case{"an ordinary segment", kCodeSegment, kCodeStart},
                        Case{"a segment that wraps, bottom", 0xFFFF, 0x0510},
                        Case{"a segment that wraps, top", 0xF800, 0x7000}}) {
    SCOPED_TRACE(c.where);
    Bench bench(GetParam());
    // MOV byte CS:[ip+7],42h; MOV AL,00h; HLT: the first makes the second MOV AL,42h.
    const auto target = static_cast<uint16_t>(c.ip + 7);
    bench.Poke(c.cs, c.ip,
               {0x2E, 0xC6, 0x06, static_cast<uint8_t>(target), static_cast<uint8_t>(target >> 8),
                0x42, 0xB0, 0x00, kHlt});
    bench.cpu.regs().cs() = c.cs;
    bench.cpu.regs().ip = c.ip;
    EXPECT_EQ(bench.cpu.Execute(100), 3u);
    EXPECT_EQ(bench.cpu.regs().al(), 0x42);
    EXPECT_EQ(bench.cpu.regs().ip, c.ip + 9);
  }
}

TEST_P(CodeFetch, AWriteToCodeThatRanBeforeIsWhatRunsNext) {
  // MOV CX,3; CALL t; MOV byte CS:[t],40h; LOOP back to the CALL; HLT; t: NOP; RET.
  // The first call runs the NOP; the store makes it INC AX, which the other two run.
  // Nothing between the store and the next call leaves the loop's instructions.
  ASSERT_EQ(kCodeStart, 0x0100);
  bench_.LoadCode({0xB9, 0x03, 0x00,                    // 0100 MOV CX,3
                   0xE8, 0x09, 0x00,                    // 0103 CALL 010F
                   0x2E, 0xC6, 0x06, 0x0F, 0x01, 0x40,  // 0106 MOV byte CS:[010F],40h
                   0xE2, 0xF5,                          // 010C LOOP 0103
                   kHlt,                                // 010E
                   0x90, 0xC3});                        // 010F NOP; RET
  bench_.cpu.Execute(100);
  EXPECT_EQ(regs().ax(), 2);
  EXPECT_EQ(regs().cx(), 0);
  EXPECT_TRUE(bench_.cpu.halted());
}

TEST_P(CodeFetch, RepStosbOverItsOwnCodeRunsWhatItWrote) {
  // MOV AX,0040h; MOV DI,010Bh; MOV CX,6; PUSH CS; POP ES; REP STOSB at 010Bh; five
  // HLTs. The string writes INC AX (40h) over itself and four of the HLTs: it runs to
  // its end as it began, and the four INC AX after it run.
  ASSERT_EQ(kCodeStart, 0x0100);
  bench_.LoadCode({0xB8, 0x40, 0x00, 0xBF, 0x0B, 0x01, 0xB9, 0x06, 0x00, 0x0E, 0x07, 0xF3, 0xAA,
                   kHlt, kHlt, kHlt, kHlt, kHlt});
  bench_.cpu.Execute(100);
  EXPECT_EQ(regs().ax(), 0x0044);
  EXPECT_EQ(regs().cx(), 0);
  EXPECT_EQ(bench_.Peek(kCodeSegment, 0x010B, 6), std::vector<uint8_t>(6, 0x40));
  EXPECT_TRUE(bench_.cpu.halted());
  EXPECT_EQ(regs().ip, 0x0112);
}

TEST_P(CodeFetch, AnInstructionAcrossOffsetFfffWrapsInTheSegment) {
  if (!Wraps()) GTEST_SKIP() << "the 286 and 386 end a segment at offset FFFF";
  // MOV AX,1234h with its opcode at FFFEh and its last byte at 0000h, then HLT; in an
  // ordinary segment and in one whose offset 0 is at F8000 but whose FFFE is at 07FFE.
  for (uint16_t cs : {kCodeSegment, uint16_t{0xF800}}) {
    SCOPED_TRACE(cs);
    Bench bench(GetParam());
    bench.Poke(cs, 0xFFFE, {0xB8, 0x34, 0x12, kHlt});
    bench.cpu.regs().cs() = cs;
    bench.cpu.regs().ip = 0xFFFE;
    EXPECT_EQ(bench.cpu.Execute(100), 2u);
    EXPECT_EQ(bench.cpu.regs().ax(), 0x1234);
    EXPECT_EQ(bench.cpu.regs().ip, 0x0002);
  }
}

TEST_P(CodeFetch, LimitFaultsCountAsInstructions) {
  if (Wraps()) GTEST_SKIP() << "the 8086 and 80186 wrap inside the segment";
  // NOP; MOV AX,[FFFFh], which faults each time; the INT 0Dh handler is INC BX; IRET,
  // which returns to the faulting instruction. Nine instructions: NOP, then three times
  // the fault and INC BX, two IRETs between them.
  bench_.LoadCode({kNop, 0xA1, 0xFF, 0xFF});
  bench_.Poke(kHandlerSegment, HandlerOffset(kSegmentOverrunVector), {0x43, 0xCF});
  EXPECT_EQ(bench_.cpu.Execute(9), 9u);
  EXPECT_EQ(regs().bx(), 3);
  EXPECT_EQ(regs().cs(), kHandlerSegment);
  EXPECT_EQ(regs().ip, HandlerOffset(kSegmentOverrunVector) + 1);
  EXPECT_EQ(bench_.cpu.instructions(), 9u);
}

// The 386 runs 16-bit code in one loop and moves to another, which also has the 32-bit
// operand forms, at the first operand-size prefix of a run.
class WideLoop : public ::testing::Test {
 protected:
  WideLoop() : bench_(CpuModel::k80386) {}
  Registers& regs() { return bench_.cpu.regs(); }
  Bench bench_;
};

TEST_F(WideLoop, AnyBudgetGivesTheSameRun) {
  // MOV CX,5; a: ADD EAX,EBX (66 01 D8); INC SI; SHL EBX,1 (66 D1 E3); LOOP a; HLT. The
  // runs move between the loops at the prefixes and at the budget's ends.
  const std::vector<uint8_t> code = {0xB9, 0x05, 0x00, 0x66, 0x01, 0xD8, 0x46,
                                     0x66, 0xD1, 0xE3, 0xE2, 0xF7, kHlt};
  for (uint64_t budget : {1u, 2u, 3u, 7u, 100u}) {
    SCOPED_TRACE(budget);
    Bench bench(CpuModel::k80386);
    bench.LoadCode(code);
    bench.cpu.regs().SetReg32(kAX, 0x10000000);
    bench.cpu.regs().SetReg32(kBX, 0x00010001);
    uint64_t executed = 0;
    while (!bench.cpu.halted()) {
      executed += bench.cpu.Execute(budget);
      ASSERT_LT(executed, 100u);
    }
    EXPECT_EQ(executed, 22u);  // MOV, five times four, HLT
    EXPECT_EQ(bench.cpu.regs().Reg32(kAX), 0x10000000u + 0x00010001u * 31);
    EXPECT_EQ(bench.cpu.regs().Reg32(kBX), 0x00200020u);
    EXPECT_EQ(bench.cpu.regs().si(), 5);
  }
}

TEST_F(WideLoop, AFarReturnThatFaultsLeavesSpAsItWas) {
  // RETF with 32-bit operands and SP at FFFAh: EIP comes from FFFA-FFFD, and the CS
  // doubleword crosses the end of the stack segment. INT 0Dh (its handler is HLT) finds
  // SP as it was before the RETF. Run first in the run, and after INC EAX, in the wide
  // loop.
  for (bool after_inc : {false, true}) {
    SCOPED_TRACE(after_inc);
    Bench bench(CpuModel::k80386);
    std::vector<uint8_t> code = {0x66, 0xCB};
    if (after_inc) code.insert(code.begin(), {0x66, 0x40});
    bench.LoadCode(code);
    bench.Poke(kHandlerSegment, HandlerOffset(kSegmentOverrunVector), {kHlt});
    bench.cpu.regs().sp() = 0xFFFA;
    EXPECT_EQ(bench.cpu.Execute(10), after_inc ? 3u : 2u);
    EXPECT_EQ(bench.cpu.regs().cs(), kHandlerSegment);
    // FLAGS, CS and IP below the SP the RETF found; the IP is the RETF's.
    EXPECT_EQ(bench.cpu.regs().sp(), 0xFFF4);
    EXPECT_EQ(bench.memory.Read16(kStackSegment, 0xFFF4), kCodeStart + code.size() - 2);
  }
}

// What a port or trap handler sees of the run going on: the instructions so far, up to
// the one reaching the port, also inside a run nested in a trap and for each element of
// a repeated string, on every model (the later ones run through the limit-fault loop).
class RunProgress : public ::testing::TestWithParam<CpuModel> {
 protected:
  RunProgress() : bench_(GetParam()) {}
  Registers& regs() { return bench_.cpu.regs(); }
  Bench bench_;
};

INSTANTIATE_TEST_SUITE_P(EveryModel, RunProgress,
                         ::testing::Values(CpuModel::k8086, CpuModel::k80186, CpuModel::k80286,
                                           CpuModel::k80386),
                         [](const auto& info) {
                           return std::string("i") + CpuModelName(info.param);
                         });

TEST_P(RunProgress, HandlersSeeTheInstructionsRunSoFar) {
  // Five NOPs; IN AL,40h; trap 1, which runs DS:0000 nested: NOP, NOP, IN AL,41h, trap 2
  // (which ends the nested run); then OUT 42h,AL; MOV CX,3; REP OUTSB (two NOPs on the
  // 8086, which lacks it); HLT.
  const bool outs = GetParam() != CpuModel::k8086;
  std::vector<uint8_t> code(5, kNop);
  code.insert(code.end(),
              {0xE4, 0x40, kTrapOpcode, kTrapModrm, 0x01, 0x00, 0xE6, 0x42, 0xB9, 0x03, 0x00});
  code.insert(code.end(), {outs ? uint8_t{0xF3} : kNop, outs ? uint8_t{0x6E} : kNop, kHlt});
  bench_.LoadCode(code);
  bench_.Poke(kDataSegment, 0, {kNop, kNop, 0xE4, 0x41, kTrapOpcode, kTrapModrm, 0x02, 0x00});
  std::vector<uint64_t> seen;
  bench_.host.on_port = [&](uint16_t) { seen.push_back(bench_.cpu.instructions_in_run()); };
  bench_.host.on_trap = [&](uint16_t service) {
    seen.push_back(bench_.cpu.instructions_in_run());
    if (service == 2) {
      bench_.cpu.Stop();
      return;
    }
    Registers saved = regs();
    regs().cs() = kDataSegment;
    regs().ip = 0;
    bench_.cpu.Execute(100);
    regs() = saved;
  };
  regs().si() = 0;
  EXPECT_EQ(bench_.cpu.Execute(100), outs ? 13u : 12u);
  // The nested run counts on from the trap that entered it; once it has returned, the
  // outer run's count is the outer run's own again. Each element of the string counts.
  std::vector<uint64_t> expected{6, 7, 10, 11, 8};
  if (outs) expected.insert(expected.end(), {10, 11, 12});
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(bench_.cpu.instructions_in_run(), 0u);
  EXPECT_EQ(bench_.cpu.instructions(), outs ? 17u : 16u);
}

}  // namespace
}  // namespace vpc
