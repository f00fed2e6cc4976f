// The 486's and the Pentium's additions in real mode, each a few instructions on the
// bench: BSWAP, CMPXCHG, XADD, the cache and TLB instructions, the AC and ID flags, CR0's
// new bits, CPUID, the time-stamp counter and its MSR, CMPXCHG8B and CR4. Results follow
// the Intel486 and Pentium manuals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/vpc/cpu/cpu_test_util.h"
#include "vpc/cpu/model.h"

namespace vpc {
namespace {

using interp::kEflagsAc;
using interp::kEflagsId;
using testing::Bench;
using testing::HexBytes;
using testing::kDataSegment;
using testing::kHandlerSegment;
using testing::kStackSegment;

constexpr CpuModel k386 = CpuModel::k80386;
constexpr CpuModel k486 = CpuModel::k80486;
constexpr CpuModel kP5 = CpuModel::kPentium;

struct Reg32 {
  Reg16 reg;
  uint32_t value;
};
struct Bytes {
  uint16_t offset;  // in the data segment
  std::vector<uint8_t> bytes;
};

struct Case {
  const char* name;
  CpuModel model;
  std::vector<uint8_t> code;
  int instructions;
  std::vector<Reg32> in;
  std::vector<Bytes> memory_in;
  std::vector<Reg32> out;
  std::vector<Bytes> memory_out = {};
  // The arithmetic flags compared afterwards, and what they must be.
  uint16_t flags_mask = 0;
  uint16_t flags_out = 0;
  // The vector the run ends in, if it must end in one.
  int vector = -1;
};

constexpr uint16_t kZ = kFlagZF, kC = kFlagCF, kS = kFlagSF;

// PUSHFD; POP EAX; XOR EAX,imm32; PUSH EAX; POPFD; PUSHFD; POP EAX: EAX is EFLAGS after
// trying to flip the bits of `mask`.
std::vector<uint8_t> FlipEflags(uint32_t mask) {
  return {0x66,
          0x9C,
          0x66,
          0x58,
          0x66,
          0x35,
          static_cast<uint8_t>(mask),
          static_cast<uint8_t>(mask >> 8),
          static_cast<uint8_t>(mask >> 16),
          static_cast<uint8_t>(mask >> 24),
          0x66,
          0x50,
          0x66,
          0x9D,
          0x66,
          0x9C,
          0x66,
          0x58};
}

// clang-format off
const Case kCases[] = {
    {"BSWAP EAX", k486, {0x66, 0x0F, 0xC8}, 1, {{kAX, 0x12345678}}, {}, {{kAX, 0x78563412}}},
    {"BSWAP ESI", kP5, {0x66, 0x0F, 0xCE}, 1, {{kSI, 0xAABBCCDD}}, {}, {{kSI, 0xDDCCBBAA}}},
    {"BSWAP with a 16-bit operand clears the word", k486, {0x0F, 0xC8}, 1, {{kAX, 0x12345678}}, {},
     {{kAX, 0x12340000}}},
    {"CMPXCHG [BX],CL equal: the destination takes CL", k486, {0x0F, 0xB0, 0x0F}, 1,
     {{kAX, 5}, {kCX, 9}, {kBX, 0x10}}, {{0x10, {5}}}, {{kAX, 5}}, {{0x10, {9}}}, kZ | kC, kZ},
    {"CMPXCHG [BX],CL unequal: AL takes the destination", k486, {0x0F, 0xB0, 0x0F}, 1,
     {{kAX, 5}, {kCX, 9}, {kBX, 0x10}}, {{0x10, {7}}}, {{kAX, 7}}, {{0x10, {7}}}, kZ | kC | kS, kC | kS},
    {"CMPXCHG EDX,ECX equal", k486, {0x66, 0x0F, 0xB1, 0xCA}, 1,
     {{kAX, 0x11112222}, {kDX, 0x11112222}, {kCX, 0x33334444}}, {}, {{kDX, 0x33334444}, {kAX, 0x11112222}},
     {}, kZ, kZ},
    {"CMPXCHG DX,CX unequal keeps EAX's upper half", k486, {0x0F, 0xB1, 0xCA}, 1,
     {{kAX, 0xABCD0001}, {kDX, 0x00000002}, {kCX, 0x3}}, {}, {{kAX, 0xABCD0002}, {kDX, 2}}, {}, kZ, 0},
    {"XADD [BX],AX", k486, {0x0F, 0xC1, 0x07}, 1, {{kAX, 1}, {kBX, 0x20}}, {{0x20, {0xFF, 0xFF}}},
     {{kAX, 0xFFFF}}, {{0x20, {0, 0}}}, kZ | kC, kZ | kC},
    {"XADD AX,AX doubles AX", k486, {0x0F, 0xC1, 0xC0}, 1, {{kAX, 3}}, {}, {{kAX, 6}}},
    {"XADD EBX,ECX", kP5, {0x66, 0x0F, 0xC1, 0xCB}, 1, {{kBX, 0x7FFFFFFF}, {kCX, 1}}, {},
     {{kBX, 0x80000000}, {kCX, 0x7FFFFFFF}}, {}, kS | kZ, kS},
    {"INVD, WBINVD and INVLPG [BX] do nothing", k486, {0x0F, 0x08, 0x0F, 0x09, 0x0F, 0x01, 0x3F}, 3,
     {{kBX, 0xFFFF}}, {}, {{kBX, 0xFFFF}}},
    {"INVLPG of a register raises INT 6", k486, {0x0F, 0x01, 0xF8}, 1, {}, {}, {}, {}, 0, 0,
     kInvalidOpcodeVector},
    {"the 386 cannot set AC", k386, FlipEflags(kEflagsAc), 7, {}, {}, {{kAX, 0x00007002}}},
    {"the 486 sets AC, and ID as its CPUID says", k486, FlipEflags(kEflagsAc | kEflagsId), 7, {}, {},
     {{kAX, 0x00247002}}},
    {"POPFD leaves VM, VIF, VIP and RF clear", kP5, FlipEflags(0x001B0000), 7, {}, {}, {{kAX, 0x00007002}}},
    {"CPUID 0: one leaf more and GenuineIntel", k486, {0x66, 0x0F, 0xA2}, 1, {{kAX, 0}}, {},
     {{kAX, 1}, {kBX, 0x756E6547}, {kDX, 0x49656E69}, {kCX, 0x6C65746E}}},
    {"CPUID 1 on the 486: a DX2 with its coprocessor", k486, {0x0F, 0xA2}, 1,
     {{kAX, 1}, {kBX, 0xFFFF}, {kCX, 0xFFFF}}, {}, {{kAX, 0x0435}, {kBX, 0}, {kCX, 0}, {kDX, 1}}},
    {"CPUID 1 on the Pentium: a P54C with FPU, TSC, MSR and CX8", kP5, {0x0F, 0xA2}, 1,
     {{kAX, 1}}, {}, {{kAX, 0x0525}, {kBX, 0}, {kCX, 0}, {kDX, 0x0131}}},
    {"CPUID past the last leaf answers as leaf 1", kP5, {0x0F, 0xA2}, 1, {{kAX, 0x80000000}}, {},
     {{kAX, 0x0525}}},
    {"CPUID is no instruction of the 386", k386, {0x0F, 0xA2}, 1, {}, {}, {}, {}, 0, 0,
     kInvalidOpcodeVector},
    {"CR0 of the 486 reads ET set", k486, {0x0F, 0x20, 0xC0}, 1, {{kAX, 0xFFFFFFFF}}, {}, {{kAX, 0x10}}},
    {"CR0 keeps NE, WP and AM, ET stays, reserved bits are dropped", k486,
     {0x0F, 0x22, 0xC0, 0x0F, 0x20, 0xC3}, 2, {{kAX, 0x0005FFE0}}, {}, {{kBX, 0x00050030}}},
    {"CR4 takes its bits", kP5, {0x0F, 0x22, 0xE0, 0x0F, 0x20, 0xE3}, 2, {{kAX, 0x5F}}, {},
     {{kBX, 0x5F}}},
    {"a reserved bit of CR4 raises INT 0Dh", kP5, {0x0F, 0x22, 0xE0}, 1, {{kAX, 0x20}}, {}, {}, {}, 0, 0,
     kSegmentOverrunVector},
    {"the 486 has no CR4", k486, {0x0F, 0x20, 0xE0}, 1, {}, {}, {}, {}, 0, 0, kInvalidOpcodeVector},
    {"WRMSR then RDMSR of the counter", kP5, {0x0F, 0x30, 0x0F, 0x32}, 2,
     {{kCX, 0x10}, {kAX, 0x1000}, {kDX, 0x12}}, {}, {{kDX, 0x12}, {kAX, 0x1000}}},
    {"RDMSR of any other MSR raises INT 0Dh", kP5, {0x0F, 0x32}, 1, {{kCX, 0x11}}, {}, {}, {}, 0, 0,
     kSegmentOverrunVector},
    {"RDTSC is no instruction of the 486", k486, {0x0F, 0x31}, 1, {}, {}, {}, {}, 0, 0,
     kInvalidOpcodeVector},
    {"CMPXCHG8B equal: the quadword takes ECX:EBX", kP5, {0x0F, 0xC7, 0x0E, 0x30, 0x00}, 1,
     {{kAX, 0x44332211}, {kDX, 0x88776655}, {kBX, 0xAAAAAAAA}, {kCX, 0xBBBBBBBB}},
     {{0x30, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}},
     {{kAX, 0x44332211}, {kDX, 0x88776655}},
     {{0x30, {0xAA, 0xAA, 0xAA, 0xAA, 0xBB, 0xBB, 0xBB, 0xBB}}}, kZ, kZ},
    {"CMPXCHG8B unequal: EDX:EAX takes the quadword", kP5, {0x0F, 0xC7, 0x0E, 0x30, 0x00}, 1,
     {{kAX, 0}, {kDX, 0}}, {{0x30, {1, 2, 3, 4, 5, 6, 7, 8}}},
     {{kAX, 0x04030201}, {kDX, 0x08070605}}, {{0x30, {1, 2, 3, 4, 5, 6, 7, 8}}}, kZ, 0},
    {"CMPXCHG8B across the segment's end raises INT 0Dh", kP5, {0x0F, 0xC7, 0x0E, 0xFC, 0xFF}, 1, {}, {},
     {}, {}, 0, 0, kSegmentOverrunVector},
    {"CMPXCHG8B of registers raises INT 6", kP5, {0x0F, 0xC7, 0xC8}, 1, {}, {}, {}, {}, 0, 0,
     kInvalidOpcodeVector},
};
// clang-format on

void Check(const Case& c) {
  SCOPED_TRACE(std::string(c.name) + " [" + HexBytes(c.code) + "]");
  Bench bench(c.model);
  bench.LoadCode(c.code);
  Registers& r = bench.cpu.regs();
  for (const Reg32& v : c.in) r.SetReg32(v.reg, v.value);
  for (const Bytes& b : c.memory_in) bench.Poke(kDataSegment, b.offset, b.bytes);
  EXPECT_EQ(bench.cpu.Execute(static_cast<uint64_t>(c.instructions)),
            static_cast<uint64_t>(c.instructions));
  if (c.vector >= 0) {
    EXPECT_EQ(r.cs(), kHandlerSegment);
    EXPECT_EQ(r.ip, testing::HandlerOffset(static_cast<uint8_t>(c.vector)));
    EXPECT_EQ(bench.Peek(kStackSegment, testing::kStackTop - 6, 2),
              (std::vector<uint8_t>{0x00, 0x01}))
        << "the fault returns to the instruction";
    return;
  }
  EXPECT_EQ(r.cs(), testing::kCodeSegment) << "no interrupt";
  for (const Reg32& v : c.out) {
    EXPECT_EQ(r.Reg32(v.reg), v.value) << "register " << static_cast<int>(v.reg);
  }
  for (const Bytes& b : c.memory_out) {
    EXPECT_EQ(HexBytes(bench.Peek(kDataSegment, b.offset, b.bytes.size())), HexBytes(b.bytes));
  }
  EXPECT_EQ(r.flags & c.flags_mask, c.flags_out) << "flags " << std::hex << r.flags;
}

TEST(LaterModels, InstructionsFlagsAndRegisters) {
  for (const Case& c : kCases) Check(c);
}

// An interrupt clears AC as it clears IF and TF; IRETD gives it back.
TEST(LaterModels, InterruptsClearAc) {
  Bench bench(k486);
  bench.LoadCode({0x66, 0x68, 0x00, 0x00, 0x04, 0x00,  // PUSH DWORD 40000h
                  0x66, 0x9D,                          // POPFD
                  0xCC});                              // INT 3
  EXPECT_EQ(bench.cpu.Execute(2), 2u);
  EXPECT_EQ(bench.cpu.eflags() & kEflagsAc, kEflagsAc);
  EXPECT_EQ(bench.cpu.Execute(1), 1u);
  EXPECT_EQ(bench.cpu.eflags() & kEflagsAc, 0u);
}

class CountingHost final : public testing::RecordingHost {
 public:
  uint64_t Clocks() override { return clocks; }
  uint64_t clocks = 0;
};

// The counter follows the host's clocks, and two reads in a row differ even when the
// host's clocks stood still between them.
TEST(LaterModels, TheTimeStampCounterCountsTheHostsClocks) {
  Memory memory;
  CountingHost host;
  Cpu cpu(memory, host, kP5);
  Registers& r = cpu.regs();
  r.cs() = testing::kCodeSegment;
  r.ip = testing::kCodeStart;
  for (uint16_t at = 0; at < 6; at += 2) {
    memory.Write8(testing::kCodeSegment, static_cast<uint16_t>(testing::kCodeStart + at), 0x0F);
    memory.Write8(testing::kCodeSegment, static_cast<uint16_t>(testing::kCodeStart + at + 1), 0x31);
  }
  host.clocks = 0x123456789;
  cpu.Step();
  EXPECT_EQ(r.Reg32(kDX), 1u);
  EXPECT_EQ(r.Reg32(kAX), 0x23456789u);
  cpu.Step();
  EXPECT_EQ(r.Reg32(kAX), 0x2345678Au) << "a read with no time between is one clock on";
  host.clocks = 0x200000000;
  cpu.Step();
  EXPECT_EQ(r.Reg32(kDX), 2u);
  EXPECT_EQ(r.Reg32(kAX), 0u);
}

}  // namespace
}  // namespace vpc
