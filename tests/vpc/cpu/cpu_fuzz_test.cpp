// Random bytes as code, from fixed seeds: the processor must neither crash nor touch
// anything outside its megabyte (the sanitizer build checks that), must keep ROM as
// it was, and must turn opcodes the 80186 lacks into INT 6.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "vpc/core/memory.h"
#include "vpc/cpu/cpu.h"
#include "vpc/cpu/opcodes.h"

namespace vpc {
namespace {

constexpr int kSeeds = 12;
constexpr int kStepsPerSeed = 40000;

class RandomHost : public CpuHost {
 public:
  explicit RandomHost(uint32_t seed) : random_(seed) {}
  void Trap(uint16_t /*service*/) override { ++traps; }
  uint8_t PortIn8(uint16_t /*port*/) override { return static_cast<uint8_t>(random_()); }
  void PortOut8(uint16_t /*port*/, uint8_t /*value*/) override {}
  int traps = 0;

 private:
  std::mt19937 random_;
};

uint64_t RomChecksum(const Memory& memory) {
  uint64_t sum = 0;
  for (uint32_t address = kRomBase; address < kMemorySize; ++address) {
    sum = sum * 31 + memory.Read8(address);
  }
  return sum;
}

void FuzzOneSeed(CpuModel model, uint32_t seed) {
  SCOPED_TRACE(::testing::Message()
               << (model == CpuModel::k8086 ? "8086" : "80186") << " seed " << seed);
  std::mt19937 random(seed);
  Memory memory;
  for (uint32_t address = 0; address < kMemorySize; ++address) {
    memory.WriteRom8(address, static_cast<uint8_t>(random()));
  }
  memory.SetWriteLimit(kRomBase);
  const uint64_t rom = RomChecksum(memory);
  RandomHost host(seed);
  Cpu cpu(memory, host, model);
  Registers& r = cpu.regs();
  for (uint16_t& reg : r.gp) reg = static_cast<uint16_t>(random());
  for (uint16_t& reg : r.seg) reg = static_cast<uint16_t>(random());
  r.ip = static_cast<uint16_t>(random());
  r.flags = static_cast<uint16_t>(0xF002 | (random() & 0x0CD5));

  for (int step = 0; step < kStepsPerSeed; ++step) {
    if (cpu.halted()) cpu.ClearHalt();
    const uint8_t opcode = memory.Read8(r.cs(), r.ip);
    const uint16_t flags_before = r.flags;
    if ((step & 1) == 0) {
      cpu.Step();
    } else {
      // A short budget, as the machine's slices are, splitting repeated strings.
      cpu.Execute(1 + (random() & 7));
      continue;
    }
    // An opcode the 80186 lacks, with no prefix in front, enters INT 6 (unless a
    // single-step trap followed and took over).
    bool invalid_186 = true;
    for (uint8_t reg = 0; reg < 8; ++reg) {
      if (interp::FindOpcode(CpuModel::k80186, opcode, reg) != nullptr) invalid_186 = false;
    }
    if (model == CpuModel::k80186 && invalid_186 && (flags_before & kFlagTF) == 0) {
      ASSERT_EQ(r.cs(), memory.Read16(kInvalidOpcodeVector * 4 + 2));
      ASSERT_EQ(r.ip, memory.Read16(kInvalidOpcodeVector * 4));
    }
    ASSERT_EQ(r.flags & 0xF002, 0xF002);
  }
  EXPECT_EQ(RomChecksum(memory), rom);
  EXPECT_GT(cpu.instructions(), static_cast<uint64_t>(kStepsPerSeed));
}

TEST(CpuFuzz, RandomCodeStaysInsideTheMachine8086) {
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) FuzzOneSeed(CpuModel::k8086, seed);
}

TEST(CpuFuzz, RandomCodeStaysInsideTheMachine80186) {
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) FuzzOneSeed(CpuModel::k80186, seed);
}

}  // namespace
}  // namespace vpc
