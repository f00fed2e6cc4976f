#include "vpc/board/machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/pc.h"
#include "vpc/bios/keyboard.h"
#include "vpc/bios/typing.h"
#include "vpc/devices/keyboard_controller.h"

namespace vpc {
namespace {

TEST(Memory, LittleEndianAndWrapsAtOneMegabyte) {
  Machine m;
  m.memory().Write16(0x12345, 0xBEEF);
  EXPECT_EQ(m.memory().Read8(0x12345), 0xEF);
  EXPECT_EQ(m.memory().Read8(0x12346), 0xBE);
  // FFFF:0010 is linear 0x100000, which wraps to 0 on an 8086.
  m.memory().Write8(0xFFFF, 0x0010, 0x5A);
  EXPECT_EQ(m.memory().Read8(0), 0x5A);
  // A word at offset FFFF takes its high byte from offset 0 of the same segment.
  m.memory().Write16(0x2000, 0xFFFF, 0x1234);
  EXPECT_EQ(m.memory().Read8(0x2000, 0xFFFF), 0x34);
  EXPECT_EQ(m.memory().Read8(0x2000, 0x0000), 0x12);
}

TEST(Memory, RomIsWriteProtected) {
  Machine m;
  uint8_t before = m.memory().Read8(0xF0000);
  m.memory().Write8(0xF0000, static_cast<uint8_t>(before ^ 0xFF));
  EXPECT_EQ(m.memory().Read8(0xF0000), before);
}

TEST(Machine, ServiceVectorsPointAtTrapStubs) {
  Machine m;
  for (uint8_t vector : {0x10, 0x16, 0x1A, 0x11, 0x12, 0x08, 0x09, 0x33}) {
    SCOPED_TRACE(vector);
    ASSERT_EQ(m.VectorSegment(vector), kRomSegment);
    uint32_t entry = Linear(kRomSegment, m.VectorOffset(vector));
    if (vector == 0x33) {
      EXPECT_EQ(m.memory().Read8(entry), 0xEB);
      entry += 2;
    }
    EXPECT_EQ(m.memory().Read8(entry), kTrapOpcode);
    EXPECT_EQ(m.memory().Read8(entry + 1), kTrapModrm);
    EXPECT_EQ(m.memory().Read8(entry + 4), 0xCF);
  }
}

TEST(Machine, UnusedVectorsPointAtAnIret) {
  Machine m;
  EXPECT_EQ(m.memory().Read8(Linear(m.VectorSegment(0x60), m.VectorOffset(0x60))), 0xCF);
  Registers r;
  r.ax() = 0x1234;
  m.CallInterrupt(0x60, r);
  EXPECT_EQ(r.ax(), 0x1234);
}

TEST(Machine, PcSeamReachesTheCurrentMachine) {
  Machine a;
  Machine b(MachineOptions{.adapter = Adapter::kMono});
  {
    MachineScope scope(a);
    pc::PokeW(0x2000, 0x10, 0xABCD);
    pc::Regs r;
    pc::Int(0x11, r);
    EXPECT_EQ(r.ax & 0x30, 0x20);
  }
  {
    MachineScope scope(b);
    EXPECT_EQ(pc::PeekW(0x2000, 0x10), 0);
    pc::Regs r;
    pc::Int(0x11, r);
    EXPECT_EQ(r.ax & 0x30, 0x30);
    EXPECT_EQ(pc::TransferArea().segment, kDefaultTransferSegment);
  }
  EXPECT_EQ(a.memory().Read16(0x2000, 0x10), 0xABCD);
  EXPECT_EQ(Machine::Current(), nullptr);
}

TEST(Machine, NativeInterruptFlagFollowsCliAndSti) {
  Machine m;
  MachineScope scope(m);
  pc::DisableInterrupts();
  EXPECT_FALSE(m.native_interrupts());
  pc::EnableInterrupts();
  EXPECT_TRUE(m.native_interrupts());
}

TEST(Machine, BlockingReadWithNoInputConnectedStopsWithAMessage) {
  Machine m;
  Registers r;
  r.ax() = 0x0000;
  try {
    m.CallInterrupt(0x16, r);
    FAIL() << "a blocking read with no input returned";
  } catch (const MachineStop& stop) {
    EXPECT_NE(std::string(stop.what()).find("waits for a key"), std::string::npos);
  }
}

// A host on the host clock that sleeps through every input wait to its deadline and
// types a key after a number of them.
class SleepingHost final : public HostLink {
 public:
  void WaitForInput(Machine& machine, uint64_t deadline_us) override {
    uint64_t now = machine.clock().now_us();
    spans_us.push_back(deadline_us > now ? deadline_us - now : 0);
    std::this_thread::sleep_for(std::chrono::microseconds(spans_us.back()));
    if (spans_us.size() == kWaitsBeforeKey) vpc::TypeCode(machine.keyboard_controller(), 0x2D78);
  }
  void Pump(Machine& /*machine*/) override { ++pumps; }

  static constexpr size_t kWaitsBeforeKey = 5;
  std::vector<uint64_t> spans_us;
  int pumps = 0;
};

// The host draws and reads while it waits, so an input wait lasts to the timer's next
// tick and not to the next frame of the pump (16.7 ms); after it the pump runs once,
// not once for every frame the wait went past.
TEST(Machine, InputWaitsOnTheHostClockLastToTheTickAndThePumpDoesNotCatchUp) {
  MachineOptions options;
  options.virtual_clock = false;
  Machine m(options);
  SleepingHost host;
  m.SetHost(&host);
  Registers r;
  r.ax() = 0x0000;
  m.CallInterrupt(0x16, r);
  m.SetHost(nullptr);
  EXPECT_EQ(r.ax(), 0x2D78);
  ASSERT_EQ(host.spans_us.size(), SleepingHost::kWaitsBeforeKey);
  // The first wait began anywhere between two ticks; the others right after one.
  for (size_t i = 1; i < host.spans_us.size(); ++i) {
    EXPECT_GT(host.spans_us[i], 30000u) << "wait " << i;
  }
  EXPECT_LE(host.pumps, static_cast<int>(host.spans_us.size()) + 1);
}

}  // namespace
}  // namespace vpc
