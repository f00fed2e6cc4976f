// Shifts and rotates by CL against a model that moves one bit at a time, as the 8086's
// microcode does: every count the model takes (the whole byte on the 8086), after flags
// left lazy by an addition and after flags loaded whole, for each operand width.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/vpc/cpu/cpu_test_util.h"
#include "vpc/cpu/flags.h"

namespace vpc {
namespace {

using testing::Bench;
using testing::kCodeStart;

constexpr uint8_t kHlt = 0xF4;
constexpr uint16_t kArith = kFlagCF | kFlagPF | kFlagAF | kFlagZF | kFlagSF | kFlagOF;
const char* const kNames[] = {"ROL", "ROR", "RCL", "RCR", "SHL", "SHR", "", "SAR"};

struct Stepped {
  uint32_t value;
  bool cf;
  bool of;
};

Stepped StepByStep(int op, unsigned width, uint32_t value, unsigned count, bool cf) {
  const uint32_t top = 1u << (width - 1);
  const uint32_t mask = static_cast<uint32_t>((uint64_t{1} << width) - 1);
  uint32_t v = value & mask;
  uint32_t before = v;
  for (unsigned i = 0; i < count; ++i) {
    before = v;
    const bool low = (v & 1) != 0;
    const bool high = (v & top) != 0;
    switch (op) {
      case 0:
        v = ((v << 1) | (high ? 1 : 0)) & mask;
        cf = high;
        break;
      case 1:
        v = (v >> 1) | (low ? top : 0);
        cf = low;
        break;
      case 2:
        v = ((v << 1) | (cf ? 1 : 0)) & mask;
        cf = high;
        break;
      case 3:
        v = (v >> 1) | (cf ? top : 0);
        cf = low;
        break;
      case 4:
        v = (v << 1) & mask;
        cf = high;
        break;
      case 5:
        v >>= 1;
        cf = low;
        break;
      default:
        v = (v >> 1) | (v & top);
        cf = low;
        break;
    }
  }
  const bool sign = (v & top) != 0;
  bool of = false;
  if (op == 0 || op == 2) of = sign != cf;
  if (op == 1 || op == 3) of = sign != ((v & (top >> 1)) != 0);
  if (op == 4) of = ((v ^ before) & top) != 0;
  if (op == 5) of = (before & top) != 0;
  return {v, cf, of};
}

uint16_t SzpOf(uint32_t value, unsigned width) {
  const uint32_t top = 1u << (width - 1);
  uint16_t flags = (value & top) ? kFlagSF : 0;
  if (value == 0) flags |= kFlagZF;
  if (__builtin_parity(value & 0xFF) == 0) flags |= kFlagPF;
  return flags;
}

struct Width {
  const char* name;
  CpuModel model;
  unsigned bits;
  // The instruction before the shift: ADD AL,BL (flags lazy) or SAHF (flags whole),
  // then D2/D3 on DL/DX/EDX by CL.
  std::vector<uint8_t> shift;
  std::vector<uint32_t> values;
  unsigned counts;  // CL runs from 0 below this
};

std::vector<uint32_t> EveryByte() {
  std::vector<uint32_t> values;
  for (uint32_t v = 0; v < 256; ++v) values.push_back(v);
  return values;
}

class ShiftByCount : public ::testing::TestWithParam<Width> {};

TEST_P(ShiftByCount, MatchesTheBitByBitModel) {
  const Width& w = GetParam();
  Bench bench(w.model);
  Registers& r = bench.cpu.regs();
  const uint32_t mask = static_cast<uint32_t>((uint64_t{1} << w.bits) - 1);
  for (const bool lazy : {true, false}) {
    for (int op : {0, 1, 2, 3, 4, 5, 7}) {
      std::vector<uint8_t> code;
      code.push_back(lazy ? 0x00 : 0x9E);
      if (lazy) code.push_back(0xD8);
      const size_t prefix = code.size();
      code.insert(code.end(), w.shift.begin(), w.shift.end());
      code.back() = static_cast<uint8_t>(code.back() | (op << 3));
      code.push_back(kHlt);
      bench.LoadCode(code);
      for (const uint32_t value : w.values) {
        for (unsigned count = 0; count < w.counts; ++count) {
          // AL + BL and AH vary the flags the shift starts from.
          const auto seed = static_cast<uint16_t>(value * 0x9E37u + count * 0x61u);
          const auto start = [&] {
            r.ip = kCodeStart;
            r.flags = static_cast<uint16_t>(0xF002 | ((seed & 0x100) ? kFlagOF : 0));
            r.gp[kAX] = seed;
            r.gp[kBX] = static_cast<uint16_t>(seed >> 5);
            r.gp[kCX] = static_cast<uint16_t>(count);
            r.SetReg32(kDX, value);
          };
          start();
          bench.cpu.Execute(1);
          ASSERT_EQ(r.ip, kCodeStart + prefix);
          const uint16_t before = r.flags;
          start();
          bench.cpu.Execute(2);
          const uint32_t got = r.Reg32(kDX) & mask;
          const uint16_t flags = r.flags;
          const std::string what = std::string(kNames[op]) + " " + std::to_string(w.bits) +
                                   "-bit " + std::to_string(value) + " by " +
                                   std::to_string(count) + (lazy ? " after ADD" : " after SAHF");
          const unsigned taken = w.model == CpuModel::k8086 ? count : (count & 31);
          if (taken == 0) {
            EXPECT_EQ(got, value) << what;
            EXPECT_EQ(flags, before) << what;
            continue;
          }
          const Stepped want = StepByStep(op, w.bits, value, taken, (before & kFlagCF) != 0);
          ASSERT_EQ(got, want.value) << what;
          uint16_t expected = static_cast<uint16_t>(
              (before & ~(kFlagCF | kFlagOF)) | (want.cf ? kFlagCF : 0) | (want.of ? kFlagOF : 0));
          // Shifts set SF, ZF and PF from the result and clear AF.
          if (op >= 4) {
            expected = static_cast<uint16_t>((expected & ~(kArith & ~(kFlagCF | kFlagOF))) |
                                             SzpOf(want.value, w.bits));
          }
          ASSERT_EQ(flags, expected) << what;
          // Nothing above the operand changes.
          ASSERT_EQ(r.Reg32(kDX) & ~mask, value & ~mask) << what;
        }
      }
    }
  }
}

std::vector<uint32_t> WordPatterns(unsigned bits) {
  std::vector<uint32_t> values = {0,      1,      2,      0x10,   0x5555, 0xAAAA, 0x8000,
                                  0x7FFF, 0xFFFF, 0x1234, 0xFEDC, 0x8001, 0x4000, 0xC000};
  if (bits == 32) {
    for (uint32_t v : {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x12345678u, 0xC0000001u, 0x00010000u,
                       0xAAAA5555u, 0x40000000u}) {
      values.push_back(v);
    }
  }
  return values;
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ShiftByCount,
    ::testing::Values(
        Width{"Byte8086", CpuModel::k8086, 8, {0xD2, 0xC2}, EveryByte(), 256},
        Width{"Byte286", CpuModel::k80286, 8, {0xD2, 0xC2}, EveryByte(), 64},
        Width{"Word8086", CpuModel::k8086, 16, {0xD3, 0xC2}, WordPatterns(16), 256},
        Width{"Word286", CpuModel::k80286, 16, {0xD3, 0xC2}, WordPatterns(16), 64},
        Width{"Dword386", CpuModel::k80386, 32, {0x66, 0xD3, 0xC2}, WordPatterns(32), 64}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vpc
