// Machine time from the processor's clocks: mixes of instructions on each model take the
// clocks the Intel data sheets give them, at the set rate, whether decoded blocks or the
// interpreter run them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/vpc/cpu/cpu_test_util.h"
#include "vpc/core/clock.h"
#include "vpc/cpu/clocks.h"

namespace vpc::testing {
namespace {

struct Mix {
  const char* name;
  std::vector<uint8_t> code;  // at kCodeStart
  // More code elsewhere in the code segment: offset and bytes.
  uint16_t more_at = 0;
  std::vector<uint8_t> more;
  uint64_t instructions;  // a REP string counts each element
  // The data sheets' sums: 8086, 80186, 80286, 80386.
  std::array<uint64_t, 4> clocks;
};

// Each sum is the data sheet's counts written out, in the order of the code.
const Mix kMixes[] = {
    // ADD AX,BX; SUB CX,DX; XOR SI,SI; INC DI; MOV AX,BX; ADD AX,1234h
    {"register ALU",
     {0x01, 0xD8, 0x29, 0xD1, 0x31, 0xF6, 0x47, 0x89, 0xD8, 0x05, 0x34, 0x12},
     0,
     {},
     6,
     {3 + 3 + 3 + 2 + 2 + 4, 3 + 3 + 3 + 3 + 2 + 3, 2 + 2 + 2 + 2 + 2 + 3, 2 + 2 + 2 + 2 + 2 + 2}},
    // MOV AX,[BX]; ADD [BX+SI+4],AX; MOV [1000h],AX; CMP [BP+DI],CX; ES: MOV DX,[SI]. The
    // 8086's counts add the effective address: 5, 11, -, 7, 5 and 2 for the override.
    {"memory",
     {0x8B, 0x07, 0x01, 0x40, 0x04, 0xA3, 0x00, 0x10, 0x39, 0x0B, 0x26, 0x8B, 0x14},
     0,
     {},
     5,
     {(8 + 5) + (16 + 11) + 10 + (9 + 7) + (2 + 8 + 5), 9 + 10 + 9 + 10 + (2 + 9),
      5 + 7 + 3 + 7 + 5, 4 + 7 + 2 + 5 + 4}},
    // MOV AX,1234h; MOV CX,7; MUL CX; DIV CX; MUL BYTE [BX]: the middle of each range
    {"MUL and DIV",
     {0xB8, 0x34, 0x12, 0xB9, 0x07, 0x00, 0xF7, 0xE1, 0xF7, 0xF1, 0xF6, 0x27},
     0,
     {},
     5,
     {4 + 4 + 126 + 153 + (80 + 5), 3 + 3 + 36 + 38 + 33, 2 + 2 + 21 + 22 + 16,
      2 + 2 + 16 + 22 + 15}},
    // CLD; MOV CX,10; REP MOVSB (ten elements); LODSW
    {"strings",
     {0xFC, 0xB9, 0x0A, 0x00, 0xF3, 0xA4, 0xAD},
     0,
     {},
     13,
     {2 + 4 + (9 + 17 * 10) + 12, 2 + 3 + (8 + 8 * 10) + 12, 2 + 2 + (5 + 4 * 10) + 5,
      2 + 2 + (5 + 4 * 10) + 5}},
    // MOV CX,5; L: DEC AX; LOOP L: four taken, the fifth not. The 286's and 386's taken
    // jumps add m, the next instruction's part, here 1.
    {"LOOP",
     {0xB9, 0x05, 0x00, 0x48, 0xE2, 0xFD},
     0,
     {},
     11,
     {4 + 5 * 2 + 4 * 17 + 5, 3 + 5 * 3 + 4 * 15 + 5, 2 + 5 * 2 + 4 * 9 + 4,
      2 + 5 * 2 + 4 * 12 + 11}},
    // CALL 1000:0200, where RETF waits; CALL 0300, where RET waits; NOP
    {"far and near calls",
     {0x9A, 0x00, 0x02, 0x00, 0x10, 0xE8, 0xF8, 0x01, 0x90},
     0x0200,
     {0xCB},
     5,
     {28 + 18 + 19 + 8 + 3, 23 + 22 + 15 + 16 + 3, 14 + 16 + 8 + 12 + 3, 18 + 19 + 8 + 11 + 3}},
};

constexpr uint64_t kRateHz = 8000000;

struct Case {
  CpuModel model;
  bool blocks;
};

class ClockCounts : public ::testing::TestWithParam<Case> {};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(CpuModelName(info.param.model)) + (info.param.blocks ? "_blocks" : "_interpreter");
}

INSTANTIATE_TEST_SUITE_P(EveryModel, ClockCounts,
                         ::testing::Values(Case{CpuModel::k8086, true}, Case{CpuModel::k8086, false},
                                           Case{CpuModel::k80186, true}, Case{CpuModel::k80186, false},
                                           Case{CpuModel::k80286, true}, Case{CpuModel::k80286, false},
                                           Case{CpuModel::k80386, true}, Case{CpuModel::k80386, false}),
                         CaseName);

TEST_P(ClockCounts, MachineTimeIsTheDataSheetsClocksAtTheRate) {
  const Case c = GetParam();
  for (const Mix& mix : kMixes) {
    SCOPED_TRACE(mix.name);
    Bench bench(c.model);
    // A HLT after the mix ends its decoded block there.
    std::vector<uint8_t> code = mix.code;
    code.push_back(0xF4);
    bench.LoadCode(code);
    // The RET of the near call.
    bench.Poke(kCodeSegment, 0x0300, {0xC3});
    if (!mix.more.empty()) bench.Poke(kCodeSegment, mix.more_at, mix.more);
    Registers& r = bench.cpu.regs();
    r.bx() = 0x0100;
    r.si() = 0x0010;
    bench.cpu.UseDecodedBlocks(c.blocks);
    bench.cpu.CountClocks(true);
    // Twice, so that the second run finds its blocks made.
    const Registers start = r;
    uint64_t clocks = 0;
    uint64_t executed = 0;
    for (int run = 0; run < 2; ++run) {
      r = start;
      const uint64_t before = bench.cpu.clocks();
      executed = bench.cpu.Execute(mix.instructions);
      clocks = bench.cpu.clocks() - before;
    }
    ASSERT_EQ(executed, mix.instructions);
    Clock clock(true);
    clock.SetSpeed({Speed::Unit::kClocks, kRateHz});
    clock.AddWork(executed, clocks);
    const double expected_ns =
        static_cast<double>(mix.clocks[static_cast<size_t>(c.model)]) * 1e9 / kRateHz;
    EXPECT_NEAR(static_cast<double>(clock.now_ns()), expected_ns, expected_ns * 0.01)
        << clocks << " clocks";
  }
}

TEST(Speeds, InstructionRatesAndMaxLeaveTheClocksAside) {
  Clock paced(true);
  paced.SetSpeed({Speed::Unit::kInstructions, 3000000});
  // Many short slices add up to the same as one long one: the fraction is carried.
  for (int slice = 0; slice < 3000; ++slice) paced.AddWork(1, 1000);
  EXPECT_EQ(paced.now_ns(), 1000000u);
  Clock max(true);
  max.AddWork(20, 12345);
  EXPECT_EQ(max.now_ns(), 20 * kVirtualNsPerInstruction);
}

TEST(ClockTable, EightySixEffectiveAddresses) {
  // [BX+SI] 7, [BX+DI] 8, [BP+SI] 8, [BP+DI] 7, [SI] 5, a displacement alone 6, [BX+disp8]
  // 9, [BP+DI+disp16] 11, a register 0.
  const struct {
    uint8_t modrm;
    uint16_t clocks;
  } kCases[] = {{0x00, 7}, {0x01, 8}, {0x02, 8}, {0x03, 7}, {0x04, 5},
                {0x06, 6}, {0x47, 9}, {0x83, 11}, {0xC0, 0}};
  for (const auto& c : kCases) {
    EXPECT_EQ(interp::EffectiveAddressClocks(c.modrm), c.clocks) << int(c.modrm);
  }
}

}  // namespace
}  // namespace vpc::testing
