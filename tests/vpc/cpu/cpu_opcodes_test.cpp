// The opcode table against the interpreter and the INT 6 message: each model raises INT 6
// for exactly the forms the table says it lacks, and the message names the model the
// table gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/vpc/cpu/cpu_test_util.h"
#include "vpc/cpu/opcodes.h"
#include "vpc/cpu/x87.h"

namespace vpc::testing {
namespace {

using interp::kOpcodes;

// Runs one instruction from `bytes` (zeros after them, and zeros as its memory operands)
// on a fresh state and tells whether it entered INT 6.
class Int6Probe {
 public:
  explicit Int6Probe(CpuModel model) : bench_(model), start_(bench_.cpu.regs()) {}

  bool RaisesInt6(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> code = bytes;
    code.resize(16, 0);
    bench_.LoadCode(code);
    bench_.Poke(kDataSegment, 0, std::vector<uint8_t>(32, 0));
    bench_.Poke(kExtraSegment, 0, std::vector<uint8_t>(32, 0));
    bench_.Poke(kStackSegment, kStackTop - 32, std::vector<uint8_t>(64, 0));
    bench_.cpu.regs() = start_;
    bench_.cpu.ClearHalt();
    bench_.cpu.Step();
    const Registers& r = bench_.cpu.regs();
    return r.cs() == kHandlerSegment && r.ip == HandlerOffset(kInvalidOpcodeVector);
  }

 private:
  Bench bench_;
  Registers start_;
};

// A memory operand at DS:[BX] (BX is 0) and a register operand, with reg field `reg`.
constexpr uint8_t MemoryModRm(uint8_t reg) {
  return static_cast<uint8_t>(reg << 3 | 7);
}
constexpr uint8_t RegisterModRm(uint8_t reg) {
  return static_cast<uint8_t>(0xC1 | reg << 3);
}

bool IsPrefix(CpuModel model, uint16_t code) {
  const interp::Opcode* row = interp::FindOpcode(model, code, 0);
  return row != nullptr && (row->traits & interp::kPrefix) != 0;
}

class OpcodeTable : public ::testing::TestWithParam<CpuModel> {};

TEST_P(OpcodeTable, SaysWhichFormsOfTheOneBytePageRaiseInt6) {
  const CpuModel model = GetParam();
  Int6Probe probe(model);
  for (unsigned opcode = 0; opcode < 0x100; ++opcode) {
    const auto code = static_cast<uint16_t>(opcode);
    // The 0F page has a test of its own from the 286 on.
    if (IsPrefix(model, code) || (opcode == 0x0F && model >= CpuModel::k80286)) continue;
    for (uint8_t reg = 0; reg < 8; ++reg) {
      for (const bool is_reg : {false, true}) {
        const uint8_t modrm = is_reg ? RegisterModRm(reg) : MemoryModRm(reg);
        // FE 38 is the trap, not an instruction.
        ASSERT_NE(modrm, kTrapModrm);
        const std::vector<uint8_t> bytes = {static_cast<uint8_t>(opcode), modrm};
        // A coprocessor on the chip raises INT 6 itself for the ESC forms it lacks.
        const bool runs = opcode >= 0xD8 && opcode <= 0xDF &&
                                  CoprocessorOf(model) == Coprocessor::kBuiltIn
                              ? x87::Unit::HasForm(static_cast<uint8_t>(opcode), modrm)
                              : interp::Runs(model, code, reg, is_reg);
        EXPECT_EQ(probe.RaisesInt6(bytes), !runs)
            << CpuModelName(model) << ": " << HexBytes(bytes);
      }
    }
  }
}

TEST_P(OpcodeTable, SaysWhichFormsOfThe0FPageRaiseInt6) {
  const CpuModel model = GetParam();
  if (model < CpuModel::k80286) GTEST_SKIP() << "no 0F page before the 286";
  Int6Probe probe(model);
  for (unsigned second = 0; second < 0x100; ++second) {
    const auto code = static_cast<uint16_t>(0x0F00 | second);
    for (uint8_t reg = 0; reg < 8; ++reg) {
      for (const bool is_reg : {false, true}) {
        const uint8_t modrm = is_reg ? RegisterModRm(reg) : MemoryModRm(reg);
        const std::vector<uint8_t> bytes = {0x0F, static_cast<uint8_t>(second), modrm};
        EXPECT_EQ(probe.RaisesInt6(bytes), !interp::Runs(model, code, reg, is_reg))
            << CpuModelName(model) << ": " << HexBytes(bytes);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllModels, OpcodeTable,
                         ::testing::Values(CpuModel::k8086, CpuModel::k80186, CpuModel::k80286,
                                           CpuModel::k80386, CpuModel::k80486, CpuModel::kPentium),
                         [](const ::testing::TestParamInfo<CpuModel>& info) {
                           return std::string("i") + CpuModelName(info.param);
                         });

TEST(OpcodeTable, RowsNameTheirModelsInOrder) {
  for (const interp::Opcode& row : kOpcodes) {
    EXPECT_LE(row.first, row.last) << row.mnemonic << " " << row.operands;
    EXPECT_GE(row.count, 1) << row.mnemonic;
    EXPECT_NE(row.regs, 0) << row.mnemonic;
  }
}

TEST(InvalidOpcodeMessage, NamesTheModelWithTheInstruction) {
  struct Case {
    CpuModel model;
    uint8_t bytes[3];
    const char* expected;
  };
  const Case kCases[] = {
      {CpuModel::k80286,
       {0x0F, 0x83, 0x00},
       "Invalid opcode 0F 83 00 at 1234:0110: an instruction of the 80386, and this PC has an "
       "80286"},
      {CpuModel::k80186,
       {0x0F, 0x01, 0xE0},
       "Invalid opcode 0F 01 E0 at 1234:0110: an instruction of the 80286, and this PC has an "
       "80186"},
      {CpuModel::k8086,
       {0x0F, 0x00, 0x00},
       "Invalid opcode 0F 00 00 at 1234:0110: an instruction of the 80286, and this PC has an "
       "8086"},
      // A second byte no model has counts as the 386's.
      {CpuModel::k80286,
       {0x0F, 0x04, 0x00},
       "Invalid opcode 0F 04 00 at 1234:0110: an instruction of the 80386, and this PC has an "
       "80286"},
      {CpuModel::k80386,
       {0x0F, 0x04, 0x00},
       "Invalid opcode 0F 04 00 at 1234:0110: no processor of this PC's time runs it in real "
       "mode, and this PC has an 80386"},
      {CpuModel::k80186,
       {0x63, 0xC0, 0x90},
       "Invalid opcode 63 C0 90 at 1234:0110: an instruction of the 80286, and this PC has an "
       "80186"},
      {CpuModel::k80286,
       {0x63, 0xC0, 0x90},
       "Invalid opcode 63 C0 90 at 1234:0110: no processor of this PC's time runs it in real "
       "mode, and this PC has an 80286"},
      {CpuModel::k80286,
       {0x66, 0x40, 0x90},
       "Invalid opcode 66 40 90 at 1234:0110: an instruction of the 80386, and this PC has an "
       "80286"},
      // The 80186's additions and the forms no model has name no model.
      {CpuModel::k8086,
       {0x60, 0x90, 0x90},
       "Invalid opcode 60 90 90 at 1234:0110: no processor of this PC's time runs it in real "
       "mode, and this PC has an 8086"},
      {CpuModel::k80186,
       {0x8D, 0xC0, 0x90},
       "Invalid opcode 8D C0 90 at 1234:0110: no processor of this PC's time runs it in real "
       "mode, and this PC has an 80186"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(InvalidOpcodeMessage(c.model, c.bytes, 0x1234, 0x0110), c.expected);
  }
}

}  // namespace
}  // namespace vpc::testing
