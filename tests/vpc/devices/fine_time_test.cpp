// Time inside a BIOS tick as a program reads it from the chips: channel 0's count, the
// refresh bit of port 61h and the VGA's display-off bit move at the instruction that
// reads them, as often as they do on the hardware, and not once per run of the processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/vpc/dos/dos_test_util.h"
#include "vpc/devices/pit.h"
#include "vpc/devices/vga.h"

namespace vpc {
namespace {

using dos::testing::DosMachine;

// What FINETIME.COM counts between two ticks: reads that saw a new value, and reads.
struct Seen {
  uint64_t changes = 0;
  uint64_t reads = 0;
};

Seen RunProbe(bool virtual_clock, char mode) {
  MachineOptions options;
  options.virtual_clock = virtual_clock;
  DosMachine m(options);
  m.AddProgram("finetime.com", "FINETIME.COM");
  EXPECT_EQ(m.Run("C:\\FINETIME.COM", std::string(" ") + mode), 0);
  Seen seen;
  unsigned long long changes = 0, reads = 0;
  EXPECT_EQ(std::sscanf(m.console.c_str(), "%llu %llu", &changes, &reads), 2) << m.console;
  seen.changes = changes;
  seen.reads = reads;
  return seen;
}

// One tick of channel 0 is 65,536 input clocks. A reader sees every count the timer
// passes between two reads, so as many changes as reads, up to the counts in the tick.
constexpr double kTickClocks = 65536;
constexpr double kTickNs = kTickClocks * 1e9 / kPitInputHz;

TEST(FineTime, ReadsInsideATickSeeAsManyValuesAsTheHardwareGives) {
  struct Case {
    char mode;
    const char* what;
    // The values the hardware passes through in one tick.
    double per_tick;
  };
  const Case cases[] = {
      {'C', "channel 0 read back to back", kTickClocks},
      {'S', "channel 0 read with NOPs between", kTickClocks},
      // A toggle per 18 input clocks (15 us).
      {'R', "refresh bit", kTickClocks / 18},
      // Two changes per shown line: its blanking begins and ends.
      {'V', "display-off bit", 2.0 * kShownLines * kTickNs / kFrameNs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Seen seen = RunProbe(true, c.mode);
    const double expected = std::min(static_cast<double>(seen.reads), c.per_tick);
    EXPECT_NEAR(static_cast<double>(seen.changes), expected, expected * 0.05)
        << seen.reads << " reads";
  }
  // Slow enough reads of channel 0 see a new count at each: the count moves between
  // reads inside one run of the processor.
  const Seen slow = RunProbe(true, 'S');
  EXPECT_LT(slow.reads, kTickClocks);
  EXPECT_GE(slow.changes + 1, slow.reads);
}

// On the host clock the time is current at every read; a host that is busy elsewhere
// loses reads, so only a count far below the hardware's is wrong here: time that moved
// once a run of the processor would give a few hundred.
TEST(FineTime, TheHostClockIsCurrentAtEveryRead) {
  for (char mode : {'C', 'R'}) {
    SCOPED_TRACE(mode);
    const Seen seen = RunProbe(false, mode);
    const double per_tick = mode == 'C' ? kTickClocks : kTickClocks / 18;
    EXPECT_GT(static_cast<double>(seen.changes),
              0.15 * std::min(static_cast<double>(seen.reads), per_tick));
  }
}

}  // namespace
}  // namespace vpc
