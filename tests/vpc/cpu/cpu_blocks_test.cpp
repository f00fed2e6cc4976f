// Decoded blocks against instruction-by-instruction interpretation: the same random
// code on the same random state, run in the same slices by two processors, one with
// blocks and one without, must leave the same registers, memory and count. The code
// is drawn mostly from the instructions blocks hold, with memory operands anywhere in
// the megabyte (the code itself, ROM, offsets at the end of a segment), so that the
// exceptional paths and code that writes code come up often.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "vpc/core/memory.h"
#include "vpc/cpu/cpu.h"
#include "vpc/cpu/opcodes.h"

namespace vpc {
namespace {

class QuietHost : public CpuHost {
 public:
  void Trap(uint16_t /*service*/) override {}
  uint8_t PortIn8(uint16_t port) override { return static_cast<uint8_t>(port * 7); }
  void PortOut8(uint16_t /*port*/, uint8_t /*value*/) override {}
};

// The one-byte opcodes of the table: those a block holds some form of, the prefixes, and
// the rest.
struct OpcodeLists {
  std::vector<uint8_t> held;
  std::vector<uint8_t> prefixes;
  std::vector<uint8_t> others;
};

const OpcodeLists& Opcodes() {
  static const OpcodeLists lists = [] {
    OpcodeLists made;
    for (unsigned opcode = 0; opcode < 0x100; ++opcode) {
      bool held = false;
      bool prefix = false;
      for (const interp::Opcode& row : interp::kOpcodes) {
        if (opcode < row.code || opcode >= row.code + row.count) continue;
        held = held || row.block.held();
        prefix = prefix || (row.traits & interp::kPrefix) != 0;
      }
      auto& list = held ? made.held : prefix ? made.prefixes : made.others;
      list.push_back(static_cast<uint8_t>(opcode));
    }
    return made;
  }();
  return lists;
}

// Mostly what a block holds, a prefix now and then, and a few it does not hold.
uint8_t DrawOpcode(std::mt19937& random) {
  const OpcodeLists& lists = Opcodes();
  const uint32_t pick = random() % 10;
  const std::vector<uint8_t>& list = pick < 8    ? lists.held
                                     : pick == 8 ? lists.prefixes
                                                 : lists.others;
  return list[random() % list.size()];
}

struct Machine {
  explicit Machine(CpuModel model) : cpu(memory, host, model) {}
  Memory memory;
  QuietHost host;
  Cpu cpu;
};

void Fill(std::mt19937& random, Machine& a, Machine& b) {
  // Random bytes everywhere, then code at CS:0000-FFFF: an opcode drawn from the table and
  // random bytes after it, which become its ModRM, displacement and immediate.
  Registers& r = a.cpu.regs();
  r.seg[kCS] = static_cast<uint16_t>(random() % 0xE000);
  for (uint32_t address = 0; address < kMemorySize; ++address) {
    a.memory.WriteRom8(address, static_cast<uint8_t>(random()));
  }
  // FFh is common among the bytes after an opcode, and registers are often near FFFF,
  // so that operands at the end of their segment come up.
  const uint32_t base = static_cast<uint32_t>(r.seg[kCS]) << 4;
  for (uint32_t offset = 0; offset < 0x10000;) {
    a.memory.WriteRom8(base + offset, DrawOpcode(random));
    const uint32_t operands = random() % 4;
    for (uint32_t i = 1; i <= operands; ++i) {
      if (random() % 6 == 0) a.memory.WriteRom8((base + offset + i) & kAddressMask, 0xFF);
    }
    offset += 1 + operands;
  }
  for (uint16_t& reg : r.gp) {
    reg = static_cast<uint16_t>(random() % 4 == 0 ? 0xFFF0 + random() % 16 : random());
  }
  for (int seg : {kES, kSS, kDS, kFS, kGS}) {
    // Data often in the code segment, so that stores land on code.
    r.seg[seg] = (random() % 3 == 0) ? r.seg[kCS] : static_cast<uint16_t>(random());
  }
  r.ip = static_cast<uint16_t>(random());
  r.flags = static_cast<uint16_t>(random() & 0x0CD5);
  a.memory.SetWriteLimit(kRomBase);
  std::memcpy(b.memory.data(), a.memory.data(), kMemorySize);
  b.memory.SetWriteLimit(kRomBase);
  b.cpu.regs() = a.cpu.regs();
}

// What may differ: nothing. Memory is compared when `memory` says, as it takes longest.
void ExpectSame(Machine& a, Machine& b, bool memory) {
  const char* when = "after a slice";
  const Registers& x = a.cpu.regs();
  const Registers& y = b.cpu.regs();
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(x.gp[i], y.gp[i]) << when << ": register " << i;
    ASSERT_EQ(x.gp_high[i], y.gp_high[i]) << when << ": upper half of register " << i;
  }
  for (int i = 0; i < 6; ++i) ASSERT_EQ(x.seg[i], y.seg[i]) << when << ": segment " << i;
  ASSERT_EQ(x.ip, y.ip) << when;
  ASSERT_EQ(x.flags, y.flags) << when;
  ASSERT_EQ(a.cpu.instructions(), b.cpu.instructions()) << when;
  ASSERT_EQ(a.cpu.halted(), b.cpu.halted()) << when;
  if (memory) {
    ASSERT_EQ(0, std::memcmp(a.memory.data(), b.memory.data(), kMemorySize)) << when;
  }
}

class DecodedBlocks : public ::testing::TestWithParam<CpuModel> {};

TEST_P(DecodedBlocks, GiveWhatInterpretingEachInstructionGives) {
  constexpr int kSeeds = 6;
  constexpr int kSlices = 2000;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(::testing::Message() << CpuModelName(GetParam()) << " seed " << seed);
    std::mt19937 random(seed);
    Machine with(GetParam());
    Machine without(GetParam());
    without.cpu.UseDecodedBlocks(false);
    Fill(random, with, without);
    for (int slice = 0; slice < kSlices; ++slice) {
      // Slices of every length, long ones most often, as the machine's are.
      const uint64_t budget = (random() % 4 == 0) ? 1 + random() % 8 : 1 + random() % 400;
      if (with.cpu.halted()) with.cpu.ClearHalt();
      if (without.cpu.halted()) without.cpu.ClearHalt();
      with.cpu.Execute(budget);
      without.cpu.Execute(budget);
      ASSERT_NO_FATAL_FAILURE(ExpectSame(with, without, slice % 50 == 0));
      // A jump anywhere now and then, as far calls and interrupts bring.
      if (random() % 50 == 0) {
        const auto ip = static_cast<uint16_t>(random());
        with.cpu.regs().ip = ip;
        without.cpu.regs().ip = ip;
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(with, without, true));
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
