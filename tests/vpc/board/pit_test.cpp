// The 8254 at its ports, on a clock the test moves by hand.
#include "vpc/devices/pit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vpc {
namespace {

class PitTest : public ::testing::Test {
 protected:
  PitTest()
      : pit_(
            ports_, scheduler_, [this] { return now_ns_; }, [this] { ++irqs_; }) {}

  // Moves machine time to input clock `clock`, firing the events on the way.
  void RunToClock(uint64_t clock) {
    uint64_t target = PitClockTimeNs(clock);
    while (scheduler_.next_ns() <= target) {
      now_ns_ = scheduler_.next_ns();
      scheduler_.RunDue(now_ns_);
    }
    now_ns_ = target;
  }
  void Program(int channel, uint8_t control, std::vector<uint8_t> count) {
    ports_.Out8(kPitControlPort, static_cast<uint8_t>(channel << 6 | control));
    for (uint8_t byte : count) ports_.Out8(static_cast<uint16_t>(kPitChannel0Port + channel), byte);
  }
  uint16_t Latched(int channel) {
    ports_.Out8(kPitControlPort, static_cast<uint8_t>(channel << 6));
    uint8_t low = ports_.In8(static_cast<uint16_t>(kPitChannel0Port + channel));
    return static_cast<uint16_t>(low | ports_.In8(static_cast<uint16_t>(kPitChannel0Port + channel))
                                           << 8);
  }
  uint8_t Status(int channel) {
    ports_.Out8(kPitControlPort, static_cast<uint8_t>(0xE0 | (2 << channel)));
    return ports_.In8(static_cast<uint16_t>(kPitChannel0Port + channel));
  }
  bool Out(int channel) { return (Status(channel) & 0x80) != 0; }

  PortBus ports_;
  Scheduler scheduler_;
  uint64_t now_ns_ = 0;
  int irqs_ = 0;
  Pit pit_;
};

// Counts and outputs of each mode, `clocks` input clocks after the count was written
// (counting starts with the first clock after the write).
struct ModeCase {
  int mode;
  uint16_t count;
  uint64_t clocks;
  uint16_t value;
  bool out;
};

TEST_F(PitTest, ModesCountAndDriveTheirOutputAsTheDataSheetShows) {
  const ModeCase cases[] = {
      {0, 100, 1, 100, false},  {0, 100, 50, 51, false},     {0, 100, 100, 1, false},
      {0, 100, 101, 0, true},   {0, 100, 102, 0xFFFF, true}, {2, 100, 1, 100, true},
      {2, 100, 99, 2, true},    {2, 100, 100, 1, false},     {2, 100, 101, 100, true},
      {2, 100, 250, 51, true},  {3, 100, 1, 100, true},      {3, 100, 25, 52, true},
      {3, 100, 51, 100, false}, {3, 100, 100, 2, false},     {3, 100, 101, 100, true},
      {4, 100, 100, 1, true},   {4, 100, 101, 0, false},     {4, 100, 102, 0xFFFF, true},
  };
  for (const ModeCase& c : cases) {
    std::string what = "mode " + std::to_string(c.mode) + " count " + std::to_string(c.count) +
                       " after " + std::to_string(c.clocks) + " clocks";
    // Channel 1, which drives nothing, in LSB-then-MSB binary mode.
    uint64_t start = PitClockAt(now_ns_) + 1;
    Program(1, static_cast<uint8_t>(0x30 | c.mode << 1),
            {static_cast<uint8_t>(c.count), static_cast<uint8_t>(c.count >> 8)});
    RunToClock(start + c.clocks - 1);
    EXPECT_EQ(Latched(1), c.value) << what;
    EXPECT_EQ(Out(1), c.out) << what;
  }
}

TEST_F(PitTest, AccessModesLatchAndReadBack) {
  // LSB only, MSB only.
  Program(1, 0x14, {0x34});
  EXPECT_EQ(pit_.reload(1), 0x34u);
  Program(1, 0x24, {0x12});
  EXPECT_EQ(pit_.reload(1), 0x1200u);
  // A latched count holds while the counter moves, and a second latch waits for it.
  Program(1, 0x34, {0x00, 0x10});
  RunToClock(PitClockAt(now_ns_) + 10);
  ports_.Out8(kPitControlPort, 0x40);
  uint16_t held = pit_.Count(1);
  RunToClock(PitClockAt(now_ns_) + 500);
  ports_.Out8(kPitControlPort, 0x40);
  uint8_t low = ports_.In8(0x41);
  EXPECT_EQ(low | ports_.In8(0x41) << 8, held);
  EXPECT_NE(pit_.Count(1), held);
  // Read-back of status: output (low in mode 0), null count until a count is written,
  // the RW, mode and BCD bits.
  Program(1, 0x31, {});
  EXPECT_EQ(Status(1), 0x40 | 0x31);
  ports_.Out8(0x41, 0x00);
  ports_.Out8(0x41, 0x10);
  EXPECT_EQ(Status(1) & 0x40, 0);
  // BCD: 1000 counts down in decimal.
  RunToClock(PitClockAt(now_ns_) + 11);
  EXPECT_EQ(Latched(1), 0x0990);
}

TEST_F(PitTest, ChannelZeroRaisesIrqZeroAtTheRateProgrammed) {
  for (uint16_t count : {0, 1193, 11932}) {
    irqs_ = 0;
    Program(0, 0x36, {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
    uint64_t start = PitClockAt(now_ns_);
    RunToClock(start + kPitInputHz);
    uint32_t period = count == 0 ? 65536 : count;
    EXPECT_EQ(irqs_, static_cast<int>(kPitInputHz / period)) << "count " << count;
  }
}

// A machine that looks at its events only now and then, as a busy host does: the ticks
// it came to late still come, a little apart, unless it fell too far behind for them
// to matter, when the timer goes on from where it is.
TEST_F(PitTest, TicksTheMachineCameToLateStillComeUnlessFarBehind) {
  struct Case {
    const char* what;
    uint64_t stall_ms;
    int ticks;  // of 100 Hz in the time run
  };
  const Case cases[] = {
      {"a stall of 40 ms", 40, 200},
      {"a stall of a second", 1000, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    irqs_ = 0;
    Program(0, 0x36, {0x9C, 0x2E});  // 11932: 100 Hz
    const uint64_t start = now_ns_;
    const uint64_t stall_at = start + 500000000;
    const uint64_t end = start + 2000000000 + c.stall_ms * 1000000;
    while (now_ns_ < end) {
      now_ns_ +=
          now_ns_ >= stall_at && now_ns_ < stall_at + 1000000 ? c.stall_ms * 1000000 : 1000000;
      scheduler_.RunDue(now_ns_);
    }
    // Two seconds looked at, and the stall: its ticks come too, when it is short.
    const int expected = c.stall_ms < 250 ? c.ticks + static_cast<int>(c.stall_ms / 10) : c.ticks;
    EXPECT_NEAR(irqs_, expected, 1);
  }
}

// A new count for a running rate generator waits for the end of the current period.
TEST_F(PitTest, ANewRateTakesOverAtTheEndOfThePeriod) {
  uint64_t start = PitClockAt(now_ns_) + 1;
  Program(0, 0x34, {100, 0});
  RunToClock(start + 130);
  EXPECT_EQ(irqs_, 1);
  ports_.Out8(0x40, 50);
  ports_.Out8(0x40, 0);
  RunToClock(start + 189);
  EXPECT_EQ(Latched(0), 11) << "the old period goes on";
  RunToClock(start + 310);
  // Rises at 100 and 200 of the old rate, then every 50.
  EXPECT_EQ(irqs_, 4);
  EXPECT_EQ(Latched(0), 40);
}

TEST_F(PitTest, PortBGatesChannelTwoReadsItsOutputAndPlaysTheSpeaker) {
  // A delay as programs time one: mode 0, gate on, wait for bit 5.
  ports_.Out8(kSystemPortB, 0x00);
  Program(2, 0x30, {0xE8, 0x03});  // 1000 clocks
  RunToClock(PitClockAt(now_ns_) + 2000);
  EXPECT_EQ(ports_.In8(kSystemPortB) & 0x20, 0) << "a low gate holds the count";
  ports_.Out8(kSystemPortB, 0x01);
  uint64_t gate_on = PitClockAt(now_ns_);
  RunToClock(gate_on + 999);
  EXPECT_EQ(ports_.In8(kSystemPortB) & 0x20, 0);
  RunToClock(gate_on + 1001);
  EXPECT_EQ(ports_.In8(kSystemPortB) & 0x20, 0x20);
  // Bit 4 toggles with refresh.
  uint8_t refresh = ports_.In8(kSystemPortB) & 0x10;
  RunToClock(PitClockAt(now_ns_) + 18);
  EXPECT_NE(ports_.In8(kSystemPortB) & 0x10, refresh);
  // A square wave of count 1193 with bits 0 and 1 set is a 1000 Hz tone.
  Program(2, 0x36, {0xA9, 0x04});
  ports_.Out8(kSystemPortB, 0x03);
  uint64_t start_ns = now_ns_;
  now_ns_ += 250000000;
  ports_.Out8(kSystemPortB, 0x00);
  std::vector<Tone> tones = pit_.tones();
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].frequency_hz, 1000u);
  EXPECT_EQ(tones[0].start_ns, start_ns);
  EXPECT_EQ(tones[0].length_ns, 250000000u);
  EXPECT_EQ(pit_.tones_started(), 1u);
}

// The speaker works out its sound from the output's next change: in every mode, with
// the gate open, shut or reopened midway, and with a new count waiting for the period's
// end, the change it is told of is the first one a clock-by-clock look finds.
TEST_F(PitTest, TheNextOutputChangeIsTheFirstOneClockByClock) {
  struct Case {
    int mode;
    uint16_t count;
    // Port 61h bit 0 (channel 2's gate) shut at this clock and opened again at the
    // next; 0: never.
    uint64_t gate_off, gate_on;
    // A second count written at this clock; 0: none.
    uint64_t reload_at;
    uint16_t reload;
  };
  const Case kCases[] = {
      {0, 7, 0, 0, 0, 0},   {0, 7, 3, 6, 0, 0},  {1, 5, 0, 0, 0, 0},   {2, 6, 0, 0, 0, 0},
      {2, 6, 10, 13, 0, 0}, {3, 7, 0, 0, 0, 0},  {3, 8, 0, 0, 0, 0},   {3, 9, 0, 0, 12, 4},
      {3, 9, 20, 25, 0, 0}, {4, 5, 0, 0, 0, 0},  {5, 5, 0, 0, 0, 0},   {2, 5, 0, 0, 7, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " count " + std::to_string(c.count));
    PortBus ports;
    Scheduler scheduler;
    uint64_t now_ns = 0;
    Pit pit(ports, scheduler, [&now_ns] { return now_ns; }, [] {});
    // Modes 1 and 5 start at a rising gate: shut first, opened after the count.
    ports.Out8(kSystemPortB, c.mode == 1 || c.mode == 5 ? 0 : 1);
    ports.Out8(kPitControlPort, static_cast<uint8_t>(0xB0 | c.mode << 1));
    ports.Out8(0x42, static_cast<uint8_t>(c.count));
    ports.Out8(0x42, 0);
    if (c.mode == 1 || c.mode == 5) ports.Out8(kSystemPortB, 1);
    uint64_t clock = 0;
    // Each piece of the run between two writes is checked on the programming it has.
    std::vector<uint64_t> writes = {c.gate_off, c.gate_on, c.reload_at, 60};
    std::sort(writes.begin(), writes.end());
    for (uint64_t until : writes) {
      if (until == 0) continue;
      for (; clock < until; ++clock) {
        uint64_t expected = kNever;
        for (uint64_t at = clock + 1; at <= until + 40; ++at) {
          if (pit.OutputAtClock(2, at) != pit.OutputAtClock(2, at - 1)) {
            expected = at;
            break;
          }
        }
        const uint64_t told = pit.NextOutputChange(2, clock);
        // A change may be announced where none comes (a count taking over), never missed.
        ASSERT_LE(told, expected) << "at clock " << clock;
        if (told < expected) {
          EXPECT_EQ(pit.OutputAtClock(2, told), pit.OutputAtClock(2, told - 1));
          EXPECT_LE(told, clock + 2 * c.count + 1);
        }
      }
      now_ns = PitClockTimeNs(until);
      if (until == c.gate_off) ports.Out8(kSystemPortB, 0);
      if (until == c.gate_on) ports.Out8(kSystemPortB, 1);
      if (until == c.reload_at) {
        ports.Out8(0x42, static_cast<uint8_t>(c.reload));
        ports.Out8(0x42, 0);
      }
    }
  }
}

}  // namespace
}  // namespace vpc
