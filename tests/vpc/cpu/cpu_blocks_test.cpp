// Decoded blocks against instruction-by-instruction interpretation on random code from
// fixed seeds (blocks_differential.h); bench/cpu's blocks_differential runs many more.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/vpc/cpu/blocks_differential.h"
#include "vpc/core/memory.h"
#include "vpc/cpu/cpu.h"

namespace vpc {
namespace {

class QuietHost : public CpuHost {
 public:
  void Trap(uint16_t /*service*/) override {}
  uint8_t PortIn8(uint16_t port) override { return static_cast<uint8_t>(port * 7); }
  void PortOut8(uint16_t /*port*/, uint8_t /*value*/) override {}
};

struct Machine {
  explicit Machine(CpuModel model) : cpu(memory, host, model) {}
  Memory memory;
  QuietHost host;
  Cpu cpu;
};

class DecodedBlocks : public ::testing::TestWithParam<CpuModel> {};

TEST_P(DecodedBlocks, GiveWhatInterpretingEachInstructionGives) {
  constexpr int kSeeds = 6;
  constexpr int kSlices = 2000;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    EXPECT_EQ(testing::RunBlocksDifferential(seed, kSlices, GetParam()), "")
        << CpuModelName(GetParam()) << " seed " << seed;
  }
}

TEST_P(DecodedBlocks, ARetGoesWhereTheStackSaysNotWhereItsCallCameFrom) {
  // CALL 0106; INC AX; INC AX; HLT; 0106: POP BX; INC BX; PUSH BX; RET. The routine
  // returns one byte past its call, so one INC AX runs.
  Machine machine(GetParam());
  Registers& r = machine.cpu.regs();
  r.seg[kCS] = 0x1000;
  r.seg[kSS] = 0x2000;
  r.gp[kSP] = 0x0100;
  r.ip = 0x0100;
  const uint8_t code[] = {0xE8, 0x03, 0x00, 0x40, 0x40, 0xF4, 0x5B, 0x43, 0x53, 0xC3};
  for (uint16_t i = 0; i < sizeof(code); ++i) machine.memory.Write8(0x1000, 0x0100 + i, code[i]);
  for (int run = 0; run < 2; ++run) {
    r.gp[kAX] = 0;
    r.ip = 0x0100;
    machine.cpu.ClearHalt();
    EXPECT_EQ(machine.cpu.Execute(100), 7u) << "run " << run;
    EXPECT_EQ(r.gp[kAX], 1) << "run " << run;
    EXPECT_EQ(r.ip, 0x0106) << "run " << run;
  }
}

INSTANTIATE_TEST_SUITE_P(AllModels, DecodedBlocks,
                         ::testing::Values(CpuModel::k8086, CpuModel::k80186, CpuModel::k80286,
                                           CpuModel::k80386, CpuModel::k80486, CpuModel::kPentium),
                         [](const ::testing::TestParamInfo<CpuModel>& info) {
                           return std::string("i") + CpuModelName(info.param);
                         });

}  // namespace
}  // namespace vpc
