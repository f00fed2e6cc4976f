// The PC speaker as sound: tones at the timer's counts come out at their pitch, high
// notes without aliases and notes above hearing as silence (TONES.COM); sampled sound by
// pulse width, by port 61h bit 1 and by mode 0 one-shots (PWM.COM); the same frames
// however often the mixer pulls; the mixer asleep once the speaker is still.
#include "vpc/sound/speaker.h"

#include <gtest/gtest.h>

#include "tests/vpc/dos/dos_test_util.h"
#include "tests/vpc/sound/analysis.h"
#include "vpc/sound/mixer.h"
#include "vpc/sound/resampler.h"

namespace vpc {
namespace {

constexpr uint64_t kMs = 1000000;

size_t FrameAt(uint64_t ns) {
  return static_cast<size_t>(FramesBefore(ns, kMixRateHz));
}

// The frequency where the windowed amplitude peaks between `low` and `high`.
double PeakFrequency(const std::vector<double>& signal, double low, double high) {
  double best = low, best_amplitude = -1;
  for (double hz = low; hz <= high; hz += 0.02) {
    const double amplitude = testing::Amplitude(signal, hz, kMixRateHz);
    if (amplitude > best_amplitude) {
      best_amplitude = amplitude;
      best = hz;
    }
  }
  return best;
}

TEST(SpeakerProgram, TonesSoundAtTheirCountsPitch) {
  dos::testing::DosMachine dos;
  testing::Capture capture;
  dos.machine.mixer().AddSink(&capture);
  dos.AddProgram("tones.com", "TONES.COM");
  ASSERT_EQ(dos.Run("TONES.COM"), 0);
  dos.machine.mixer().CatchUp(dos.machine.clock().now_ns());
  const std::vector<Tone> tones = dos.machine.pit().tones();
  const uint32_t kCounts[] = {2712, 1193, 298, 100, 40};
  ASSERT_EQ(tones.size(), std::size(kCounts));
  for (size_t i = 0; i < tones.size(); ++i) {
    const Tone& tone = tones[i];
    const double expected = static_cast<double>(kPitInputHz) / kCounts[i];
    SCOPED_TRACE("count " + std::to_string(kCounts[i]));
    // The middle half of the tone, away from its start and the coupling's settling.
    const size_t first = FrameAt(tone.start_ns + tone.length_ns / 4);
    const std::vector<double> middle = capture.Left(first, FrameAt(tone.length_ns / 2));
    ASSERT_GT(middle.size(), 4000u);
    if (expected > 20000) {
      // Above hearing: its mean, a step the coupling takes away, then silence.
      const std::vector<double> end =
          capture.Left(FrameAt(tone.start_ns + tone.length_ns * 3 / 4), FrameAt(tone.length_ns / 4));
      EXPECT_LT(testing::Rms(end), 1.0);
      continue;
    }
    const double measured = testing::CrossingFrequency(middle, kMixRateHz);
    EXPECT_NEAR(measured / expected, 1.0, 0.005) << measured << " Hz";
    if (kCounts[i] == 100) {
      // 11,932 Hz: its third and fifth harmonics would fold back to 12,205 and 11,659 Hz
      // as a whistle; with band-limited edges they stay 60 dB under the note.
      const double note = testing::Amplitude(middle, expected, kMixRateHz);
      EXPECT_GT(note, 5000);
      for (double alias : {kMixRateHz - 3 * expected, 5 * expected - kMixRateHz})
        EXPECT_LT(testing::Amplitude(middle, alias, kMixRateHz), note / 1000) << alias << " Hz";
    }
  }
  dos.machine.mixer().RemoveSink(&capture);
}

TEST(SpeakerProgram, PulseWidthSamplesPlayTheirSineByBitOneAndByModeZero) {
  dos::testing::DosMachine dos;
  testing::Capture capture;
  dos.machine.mixer().AddSink(&capture);
  dos.AddProgram("pwm.com", "PWM.COM");
  ASSERT_EQ(dos.Run("PWM.COM"), 0);
  dos.machine.mixer().CatchUp(dos.machine.clock().now_ns());
  dos.machine.mixer().RemoveSink(&capture);
  size_t start = 0;
  while (start < capture.frames() && capture.samples[start * 2] == 0) ++start;
  ASSERT_LT(start, capture.frames());
  const double expected = static_cast<double>(kPitInputHz) / 75 / 64;
  // Each way takes 8000 pulses of 75 clocks: about 0.503 s.
  for (const char* way : {"bit 1", "mode 0"}) {
    SCOPED_TRACE(way);
    const size_t offset = way[0] == 'b' ? FrameAt(100 * kMs) : FrameAt(603 * kMs);
    const std::vector<double> part = capture.Left(start + offset, FrameAt(300 * kMs));
    ASSERT_EQ(part.size(), FrameAt(300 * kMs));
    const double peak = PeakFrequency(part, expected - 8, expected + 8);
    EXPECT_NEAR(peak / expected, 1.0, 0.005) << peak << " Hz";
    // A swing of 30 of 75 clocks either way is 0.4 of the speaker's full swing.
    EXPECT_NEAR(testing::Amplitude(part, expected, kMixRateHz), 0.4 * Speaker::kSwing,
                0.05 * Speaker::kSwing);
  }
}

// A speaker on a timer of its own, driven by port writes at set times.
struct Write {
  uint64_t at_ns;
  uint16_t port;
  uint8_t value;
};

std::vector<int16_t> PlayWrites(const std::vector<Write>& writes, uint64_t pull_every_ns,
                                uint64_t end_ns, bool* slept) {
  PortBus ports;
  Scheduler scheduler;
  uint64_t now = 0;
  Pit pit(ports, scheduler, [&now] { return now; }, [] {});
  Mixer mixer([&now] { return now; });
  Speaker speaker(pit, mixer, [&now] { return now; });
  mixer.AddSource(&speaker);
  testing::Capture capture;
  mixer.AddSink(&capture);
  size_t next = 0;
  uint64_t next_pull = pull_every_ns;
  *slept = false;
  while (now < end_ns) {
    const uint64_t write_at = next < writes.size() ? writes[next].at_ns : kNever;
    if (write_at <= next_pull) {
      now = write_at;
      pit.PortOut(writes[next].port, writes[next].value);
      ++next;
      continue;
    }
    now = std::min(next_pull, end_ns);
    mixer.PullUntil(now);
    *slept = *slept || !mixer.awake();
    next_pull += pull_every_ns;
  }
  mixer.CatchUp(end_ns);
  return capture.samples;
}

TEST(Speaker, TheSameFramesHoweverOftenTheMixerPulls) {
  std::vector<Write> writes = {
      {10 * kMs, 0x43, 0xB6}, {10 * kMs, 0x42, 0xA9}, {10 * kMs, 0x42, 0x04},  // 1,193 Hz
      {10 * kMs, 0x61, 0x03},
      {90 * kMs, 0x42, 0x2A}, {90 * kMs, 0x42, 0x01},  // 4,004 Hz from the period's end
      {150 * kMs, 0x61, 0x00},
  };
  // Bit 1 by hand, at an uneven rate, with the gate closed.
  uint64_t at = 400 * kMs;
  for (int i = 0; i < 2000; ++i) {
    at += 20000 + static_cast<uint64_t>(i * 7919 % 41) * 1000;
    writes.push_back({at, 0x61, static_cast<uint8_t>(i % 2 == 0 ? 0x02 : 0x00)});
  }
  bool slept_often = false, slept_seldom = false;
  const std::vector<int16_t> often = PlayWrites(writes, 700000, 1500 * kMs, &slept_often);
  const std::vector<int16_t> seldom = PlayWrites(writes, 33 * kMs, 1500 * kMs, &slept_seldom);
  ASSERT_EQ(often.size(), FramesBefore(1500 * kMs, kMixRateHz) * 2);
  EXPECT_TRUE(often == seldom);
  // Between the tones and the hand-driven part the speaker fell still: the mixer slept.
  EXPECT_TRUE(slept_often);
  EXPECT_TRUE(slept_seldom);
  // And it was sound, not silence.
  const std::vector<int16_t> tone(often.begin() + FrameAt(30 * kMs) * 2,
                                  often.begin() + FrameAt(80 * kMs) * 2);
  EXPECT_GT(*std::max_element(tone.begin(), tone.end()), 4000);
}

}  // namespace
}  // namespace vpc
