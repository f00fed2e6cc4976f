#include "vpc/bios/timer.h"

#include <gtest/gtest.h>

#include "tests/vpc/board/bios_test_util.h"
#include "vpc/bios/bda.h"
#include "vpc/devices/pit.h"

namespace vpc {
namespace {

using testing::Call;

uint32_t TickCount(Machine& m) {
  return m.memory().Read32(Linear(bda::kSegment, bda::kTickCount));
}

TEST(TimerBios, TicksFollowTheMachineClockAt18Hz) {
  Machine m;
  int user_ticks = 0;
  m.InstallVector(0x1C, "user tick", [&](Registers&) { ++user_ticks; });
  uint32_t start = TickCount(m);
  // One second of machine time is 18.2065 ticks; deliver them a little at a time.
  for (uint64_t us = 0; us <= 1000000; us += 10000) {
    m.clock().AdvanceTo(us);
    m.ServiceEvents(false);
  }
  EXPECT_EQ(TickCount(m) - start, 18u);
  EXPECT_EQ(user_ticks, 18);
  for (uint64_t us = 1000000; us <= 10000000; us += 10000) {
    m.clock().AdvanceTo(us);
    m.ServiceEvents(false);
  }
  EXPECT_EQ(TickCount(m) - start, 182u);
}

TEST(TimerBios, HeadlessMachinesStartAtNoon) {
  Machine m;
  Registers r = Call(m, 0x1A, {.ax = 0x0000});
  uint32_t ticks = (static_cast<uint32_t>(r.cx()) << 16) | r.dx();
  EXPECT_EQ(ticks, static_cast<uint32_t>(12ull * 3600 * kPitInputHz / 65536));
  r = Call(m, 0x1A, {.ax = 0x0200});
  EXPECT_EQ(r.cx(), 0x1200);
  EXPECT_EQ(r.dh(), 0x00);
  EXPECT_FALSE(r.flag(kFlagCF));
  r = Call(m, 0x1A, {.ax = 0x0400});
  EXPECT_EQ(r.cx(), 0x1994);
  EXPECT_EQ(r.dx(), 0x0301);
}

TEST(TimerBios, SetCountAndMidnightRollover) {
  Machine m;
  Call(m, 0x1A, {.ax = 0x0100, .cx = 0x0018, .dx = 0x00AF});  // one tick before midnight
  m.clock().AdvanceToNs(m.scheduler().next_ns());
  m.ServiceEvents(false);
  Registers r = Call(m, 0x1A, {.ax = 0x0000});
  EXPECT_EQ(r.cx(), 0);
  EXPECT_EQ(r.dx(), 0);
  EXPECT_EQ(r.al(), 1);
  EXPECT_EQ(Call(m, 0x1A, {.ax = 0x0000}).al(), 0);  // the flag is reset once read
}

TEST(TimerBios, ALongPauseDeliversOnlyAFewTicks) {
  Machine m;
  uint32_t start = TickCount(m);
  m.clock().AdvanceTo(60ull * 1000000);
  m.ServiceEvents(false);
  EXPECT_LE(TickCount(m) - start, 4u);
}

TEST(TimerBios, EquipmentAndMemorySize) {
  Machine colour;
  EXPECT_EQ(Call(colour, 0x11, {}).ax() & 0x30, 0x20);
  EXPECT_EQ(Call(colour, 0x12, {}).ax(), 640);
  Machine mono(MachineOptions{.adapter = Adapter::kMono});
  EXPECT_EQ(Call(mono, 0x11, {}).ax() & 0x30, 0x30);
}

// Bit 1 says a coprocessor is fitted: the 386's 387 unless it is left out, and never on
// the models that take none.
TEST(TimerBios, TheEquipmentWordSaysWhetherACoprocessorIsThere) {
  struct Case {
    CpuModel cpu;
    Coprocessor coprocessor;
    uint16_t bit;
  };
  const Case cases[] = {{CpuModel::k80386, Coprocessor::k387, 0x02},
                        {CpuModel::k80386, Coprocessor::kNone, 0},
                        {CpuModel::k80286, Coprocessor::k387, 0},
                        {CpuModel::k8086, Coprocessor::k387, 0}};
  for (const Case& c : cases) {
    Machine m(MachineOptions{.cpu = c.cpu, .coprocessor = c.coprocessor});
    EXPECT_EQ(Call(m, 0x11, {}).ax() & 0x02, c.bit) << CpuModelName(c.cpu);
  }
}

}  // namespace
}  // namespace vpc
