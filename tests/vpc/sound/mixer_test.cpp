// The mixer: the same frames however often it is pulled, across its sleeps; clipping
// where the sum leaves 16 bits; sleeping while every source is silent.
#include "vpc/sound/mixer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/vpc/sound/analysis.h"
#include "vpc/sound/resampler.h"

namespace vpc {
namespace {

// A source at `rate` that plays a sine while machine time is inside one of `bursts`
// (start, end in ns) and is exactly silent outside; it counts the frames it rendered.
class BurstSource final : public SoundSource {
 public:
  struct Burst {
    uint64_t start_ns, end_ns;
  };
  BurstSource(int rate, double hz, std::vector<Burst> bursts, const uint64_t& now)
      : rate_(rate), hz_(hz), bursts_(std::move(bursts)), now_(now) {}

  const char* sound_name() const override { return "test"; }
  int sample_rate_hz() const override { return rate_; }
  void RenderUntil(uint64_t until_ns, std::vector<int16_t>& frames) override {
    const uint64_t until = FramesBefore(until_ns, rate_);
    for (; next_ < until; ++next_) {
      const uint64_t at = FrameTimeNs(next_, rate_);
      int16_t v = 0;
      if (Inside(at))
        v = static_cast<int16_t>(std::lrint(10000 * std::sin(2 * M_PI * hz_ * static_cast<double>(next_) / rate_)));
      frames.push_back(v);
      frames.push_back(static_cast<int16_t>(-v));
      ++rendered_;
    }
  }
  void SkipUntil(uint64_t, uint64_t until_ns) override {
    next_ = std::max(next_, FramesBefore(until_ns, rate_));
  }
  // Silent from a tenth of a second after a burst until the next.
  bool sounding() const override {
    for (const Burst& b : bursts_)
      if (now_ >= b.start_ns && now_ < b.end_ns + 100000000) return true;
    return false;
  }
  uint64_t rendered() const { return rendered_; }

 private:
  bool Inside(uint64_t ns) const {
    for (const Burst& b : bursts_)
      if (ns >= b.start_ns && ns < b.end_ns) return true;
    return false;
  }
  int rate_;
  double hz_;
  std::vector<Burst> bursts_;
  const uint64_t& now_;
  uint64_t next_ = 0;
  uint64_t rendered_ = 0;
};

constexpr uint64_t kMs = 1000000;

// Two sources (44.1 kHz and 48 kHz) with bursts, pulled at the times `pulls` (ns); each
// burst's start wakes the mixer, as a chip's first sound does.
struct Mixed {
  testing::Capture capture;
  uint64_t rendered = 0;
  int sleeps = 0;
};
Mixed MixWithPulls(const std::vector<uint64_t>& pulls) {
  uint64_t now = 0;
  Mixer mixer([&now] { return now; });
  BurstSource a(44100, 1000, {{10 * kMs, 200 * kMs}, {600 * kMs, 700 * kMs}}, now);
  BurstSource b(kMixRateHz, 3000, {{150 * kMs, 250 * kMs}, {650 * kMs, 900 * kMs}}, now);
  mixer.AddSource(&a);
  mixer.AddSource(&b);
  Mixed run;
  mixer.AddSink(&run.capture);
  const uint64_t starts[] = {10 * kMs, 150 * kMs, 600 * kMs, 650 * kMs};
  size_t next_start = 0;
  for (uint64_t pull : pulls) {
    while (next_start < std::size(starts) && starts[next_start] <= pull) {
      now = starts[next_start++];
      mixer.SourceStarted();
    }
    now = pull;
    mixer.PullUntil(pull);
  }
  mixer.CatchUp(now);
  run.rendered = a.rendered() + b.rendered();
  run.sleeps = run.capture.silences;
  return run;
}

TEST(Mixer, TheSameFramesHoweverOftenItIsPulled) {
  std::vector<uint64_t> often, seldom, uneven;
  for (uint64_t t = kMs; t <= 1000 * kMs; t += kMs) often.push_back(t);
  for (uint64_t t = 50 * kMs; t <= 1000 * kMs; t += 50 * kMs) seldom.push_back(t);
  for (uint64_t t = 0, step = 1; t < 1000 * kMs; step = step * 31 % 4099 + 7) {
    t = std::min<uint64_t>(t + step * 10000, 1000 * kMs);
    uneven.push_back(t);
  }
  const Mixed reference = MixWithPulls(often);
  ASSERT_EQ(reference.capture.frames(), FramesBefore(1000 * kMs, kMixRateHz));
  // The mixer slept between the bursts, and rendered less for it.
  EXPECT_GE(reference.sleeps, 2);
  EXPECT_LT(reference.rendered, FramesBefore(1000 * kMs, 44100) + FramesBefore(1000 * kMs, kMixRateHz));
  for (const auto* pulls : {&seldom, &uneven}) {
    const Mixed other = MixWithPulls(*pulls);
    ASSERT_EQ(other.capture.samples.size(), reference.capture.samples.size());
    EXPECT_TRUE(other.capture.samples == reference.capture.samples);
  }
  // And the sound is there: the 1 kHz burst at its level in the left channel.
  const std::vector<double> burst = reference.capture.Left(FramesBefore(50 * kMs, kMixRateHz), 4800);
  EXPECT_NEAR(testing::Amplitude(burst, 1000, kMixRateHz), 10000, 100);
}

// A source of one constant frame.
class Constant final : public SoundSource {
 public:
  explicit Constant(int16_t value) : value_(value) {}
  const char* sound_name() const override { return "constant"; }
  int sample_rate_hz() const override { return kMixRateHz; }
  void RenderUntil(uint64_t until_ns, std::vector<int16_t>& frames) override {
    for (const uint64_t until = FramesBefore(until_ns, kMixRateHz); next_ < until; ++next_) {
      frames.push_back(value_);
      frames.push_back(static_cast<int16_t>(-value_));
    }
  }
  bool sounding() const override { return true; }

 private:
  int16_t value_;
  uint64_t next_ = 0;
};

TEST(Mixer, ASumPastSixteenBitsClipsInsteadOfWrapping) {
  struct Case {
    int16_t a, b;
    int16_t left;
  };
  const Case kCases[] = {{20000, 20000, 32767}, {-20000, -20000, -32768}, {20000, -5000, 15000},
                         {32767, 1, 32767}};
  for (const Case& c : kCases) {
    uint64_t now = 0;
    Mixer mixer([&now] { return now; });
    Constant a(c.a), b(c.b);
    testing::Capture capture;
    mixer.AddSource(&a);
    mixer.AddSource(&b);
    mixer.AddSink(&capture);
    now = kMs;
    mixer.Pull();
    ASSERT_EQ(capture.frames(), 48u);
    EXPECT_EQ(capture.samples[0], c.left) << c.a << " + " << c.b;
    EXPECT_EQ(capture.samples[1], static_cast<int16_t>(std::clamp(-(c.a + c.b), -32768, 32767)));
  }
}

TEST(Mixer, AsleepItAsksNoSourceForAnything) {
  uint64_t now = 0;
  Mixer mixer([&now] { return now; });
  BurstSource quiet(44100, 1000, {}, now);
  mixer.AddSource(&quiet);
  testing::Capture capture;
  mixer.AddSink(&capture);
  EXPECT_FALSE(mixer.awake());
  for (now = kMs; now < 2000 * kMs; now += 16 * kMs) mixer.Pull();
  EXPECT_EQ(quiet.rendered(), 0u);
  // A listener that asks still hears the time pass, as silence.
  mixer.CatchUp(now);
  EXPECT_EQ(capture.frames(), FramesBefore(now, kMixRateHz));
}

}  // namespace
}  // namespace vpc
