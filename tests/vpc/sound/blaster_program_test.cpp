// The Sound Blaster and its FM chip as a DOS program of our own finds and plays them
// (SBPROBE.COM): the BLASTER variable, the DSP's reset and version and the AdLib timer
// test on each model; auto-initialised DMA playback of a known 8-bit and 16-bit buffer,
// heard in the mixer's capture at its pitch and for its blocks, with the interrupts the
// program counted; an FM note at its pitch for its ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/vpc/dos/dos_test_util.h"
#include "tests/vpc/sound/analysis.h"
#include "vpc/sound/blaster.h"
#include "vpc/sound/mixer.h"

namespace vpc {
namespace {

constexpr double kTickNs = 65536.0 * 1e9 / 1193182.0;

// What a run of SBPROBE.COM printed and the mixer heard.
struct ProbeRun {
  std::string console;
  testing::Capture capture;
  uint64_t interrupts = 0;
};

std::unique_ptr<ProbeRun> RunProbe(const std::string& mode, SoundCard card = SoundCard::kSb16) {
  MachineOptions options;
  options.sound = card;
  dos::testing::DosMachine dos(options);
  auto run = std::make_unique<ProbeRun>();
  dos.machine.mixer().AddSink(&run->capture);
  dos.AddProgram("sbprobe.com", "SBPROBE.COM");
  EXPECT_EQ(dos.Run("SBPROBE.COM", mode), 0) << dos.console;
  // A little past the program's end: the mix lags the machine by its filter's half.
  dos.machine.mixer().CatchUp(dos.machine.clock().now_ns() + 20000000);
  dos.machine.mixer().RemoveSink(&run->capture);
  run->console = dos.console;
  run->interrupts = dos.machine.sound_blaster().interrupts_raised();
  return run;
}

// The frames of the capture where its left side is louder than `level`: the first and
// one past the last.
std::pair<size_t, size_t> Sounding(const testing::Capture& capture, int level) {
  size_t first = capture.frames(), last = 0;
  for (size_t i = 0; i < capture.frames(); ++i) {
    if (std::abs(capture.samples[2 * i]) > level) {
      first = std::min(first, i);
      last = i + 1;
    }
  }
  return {first, last};
}

TEST(BlasterProgram, EachModelIsFoundAsItsDriversFindIt) {
  struct Case {
    SoundCard card;
    const char* expected;
  };
  const Case cases[] = {
      {SoundCard::kSb16, "BLASTER=A220 I7 D1 H5 T6\r\nDSP 4.05\r\n"},
      {SoundCard::kSbPro, "BLASTER=A220 I7 D1 T4\r\nDSP 3.02\r\n"},
      {SoundCard::kSb2, "BLASTER=A220 I7 D1 T3\r\nDSP 2.01\r\n"},
      {SoundCard::kNone, "BLASTER none\r\nDSP none\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SoundCardName(c.card));
    std::string expected = c.expected;
    if (c.card == SoundCard::kNone || !OplBuilt()) {
      expected += "FM none\r\n";
    } else {
      expected += c.card == SoundCard::kSb2 ? "FM OPL2\r\n" : "FM OPL3\r\n";
    }
    EXPECT_EQ(RunProbe("", c.card)->console, expected);
  }
}

TEST(BlasterProgram, AutoInitPlaybackSoundsItsBufferForItsBlocks) {
  struct Case {
    const char* mode;
    double rate_hz;
    double frames_per_block;
    // The buffer's sine: 64 frames a period, at this amplitude on the left.
    double amplitude;
    bool right_negated;
  };
  const Case cases[] = {
      {"P", 10989.0, 512, 100 * 256, false},
      {"W", 22050.0, 256, 20000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::unique_ptr<ProbeRun> run = RunProbe(c.mode);
    EXPECT_EQ(run->console, "IRQs 9\r\n");
    EXPECT_EQ(run->interrupts, 9u);
    const auto [first, last] = Sounding(run->capture, static_cast<int>(c.amplitude / 4));
    ASSERT_LT(first, last);
    // Nine blocks, give or take the sine's quiet ends.
    const double expected_frames = 9 * c.frames_per_block / c.rate_hz * kMixRateHz;
    EXPECT_NEAR(static_cast<double>(last - first), expected_frames, 0.01 * expected_frames);
    const size_t quarter = (last - first) / 4;
    const std::vector<double> left = run->capture.Left(first + quarter, 2 * quarter);
    const double pitch = c.rate_hz / 64;
    EXPECT_NEAR(testing::CrossingFrequency(left, kMixRateHz) / pitch, 1.0, 0.005);
    EXPECT_NEAR(testing::Amplitude(left, pitch, kMixRateHz), c.amplitude, 0.03 * c.amplitude);
    double products = 0;
    for (size_t i = first + quarter; i < first + 3 * quarter; ++i)
      products +=
          static_cast<double>(run->capture.samples[2 * i]) * run->capture.samples[2 * i + 1];
    EXPECT_EQ(products < 0, c.right_negated);
  }
}

TEST(BlasterProgram, AnFmNotePlaysAtItsPitchForItsTicks) {
  if (!OplBuilt()) GTEST_SKIP() << "built without libadplug";
  const std::unique_ptr<ProbeRun> run = RunProbe("F");
  EXPECT_EQ(run->console, "FM OPL3\r\n");
  const auto [first, last] = Sounding(run->capture, 500);
  ASSERT_LT(first, last);
  // Keyed off after nine changes of the tick count, the first of them a part tick.
  const double ticks = static_cast<double>(last - first) / kMixRateHz * 1e9 / kTickNs;
  EXPECT_GT(ticks, 8.0);
  EXPECT_LT(ticks, 9.05);
  const size_t quarter = (last - first) / 4;
  const std::vector<double> left = run->capture.Left(first + quarter, 2 * quarter);
  EXPECT_NEAR(testing::CrossingFrequency(left, kMixRateHz) / 440.0, 1.0, 0.005);
  // The fastest attack: at full strength within its first two milliseconds.
  const std::vector<double> onset = run->capture.Left(first, kMixRateHz / 500);
  const std::vector<double> middle = run->capture.Left(first + quarter, kMixRateHz / 500);
  double onset_peak = 0, middle_peak = 0;
  for (double v : onset) onset_peak = std::max(onset_peak, std::abs(v));
  for (double v : middle) middle_peak = std::max(middle_peak, std::abs(v));
  EXPECT_GT(onset_peak, 0.9 * middle_peak);
}

}  // namespace
}  // namespace vpc
