// The resampler's filter: tones below the lower Nyquist frequency pass at their level,
// and nothing of a tone comes out anywhere else, images of upsampling and aliases of
// downsampling alike.
#include "vpc/sound/resampler.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/vpc/sound/analysis.h"

namespace vpc {
namespace {

constexpr double kInputAmplitude = 20000;
// Images and aliases stay below this, relative to the tone (dB).
constexpr double kStrayLimitDb = -70;

// Half a second of a sine at `tone_hz` sampled at `rate`, through a resampler fed in
// uneven pieces, as the left channel at 48 kHz.
std::vector<double> Resampled(int rate, double tone_hz) {
  Resampler resampler(rate, 0);
  const uint64_t frames = static_cast<uint64_t>(rate) / 2;
  std::vector<int16_t> input;
  std::vector<int32_t> mix;
  std::vector<double> out;
  uint64_t k = 0;
  for (uint64_t piece = 1; k < frames; piece = piece * 7 % 997 + 1) {
    input.clear();
    for (uint64_t i = 0; i < piece && k < frames; ++i, ++k) {
      const auto v = static_cast<int16_t>(
          std::lrint(kInputAmplitude * std::sin(2 * M_PI * tone_hz * static_cast<double>(k) / rate)));
      input.push_back(v);
      input.push_back(v);
    }
    resampler.Push(input);
    const uint64_t from = resampler.output_next();
    const uint64_t until = resampler.ready_until();
    mix.assign(static_cast<size_t>(until - from) * 2, 0);
    resampler.AddTo(until, mix);
    for (size_t i = 0; i < mix.size(); i += 2) out.push_back(mix[i]);
  }
  return out;
}

double Db(double ratio) {
  return 20 * std::log10(std::max(ratio, 1e-12));
}

TEST(Resampler, PassesTonesAndLetsNoImageOrAliasThrough) {
  struct Case {
    int rate;
    double tone_hz;
    // Where the tone's stray copy would land at 48 kHz.
    double stray_hz;
    // Whether the tone itself is below the lower Nyquist frequency's transition band.
    bool passes;
  };
  const Case kCases[] = {
      {44100, 1000, 4900, true},     // image at 43.1 kHz folds to 4.9 kHz
      {44100, 20000, 23900, false},  // near Nyquist: image at 24.1 kHz folds to 23.9
      {22050, 8000, 14050, true},
      {8000, 3800, 4200, false},
      {11025, 4000, 7025, true},
      {49716, 15000, 13284, true},   // its copy at 34.7 kHz folds to 13.3 kHz
      {49716, 24500, 23500, false},  // above the output's Nyquist: its alias
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, tone " + std::to_string(c.tone_hz));
    const std::vector<double> out = Resampled(c.rate, c.tone_hz);
    // The middle, away from the start's silence.
    const std::vector<double> middle(out.begin() + 4800, out.begin() + 4800 + 14400);
    const double stray = testing::Amplitude(middle, c.stray_hz, kMixRateHz);
    EXPECT_LT(Db(stray / kInputAmplitude), kStrayLimitDb) << "stray at " << c.stray_hz << " Hz";
    if (c.passes) {
      EXPECT_NEAR(testing::Amplitude(middle, c.tone_hz, kMixRateHz) / kInputAmplitude, 1.0, 0.01);
    }
  }
}

TEST(Resampler, FortyEightKilohertzPassesUnchanged) {
  Resampler resampler(kMixRateHz, 100);
  EXPECT_EQ(resampler.input_end(), 100u);
  const std::vector<int16_t> input = {1, -1, 300, -300, 32767, -32768};
  resampler.Push(input);
  ASSERT_EQ(resampler.ready_until(), 103u);
  std::vector<int32_t> mix(6, 0);
  resampler.AddTo(103, mix);
  EXPECT_EQ(std::vector<int32_t>(input.begin(), input.end()), mix);
}

TEST(Resampler, FramesFallAtTheirTimes) {
  // Frame k at k * 10^9 / rate ns, rounded down; the frames before a time end there.
  struct Case {
    uint64_t ns;
    int rate;
    uint64_t frames;
  };
  const Case kCases[] = {{0, 48000, 0},          {1, 48000, 1},          {20833, 48000, 1},
                         {20834, 48000, 2},      {1000000000, 48000, 48000},
                         {1000000000, 44100, 44100}, {3600000000000ull, 49716, 178977600}};
  for (const Case& c : kCases) {
    EXPECT_EQ(FramesBefore(c.ns, c.rate), c.frames) << c.ns << " ns at " << c.rate;
    if (c.frames > 0) {
      EXPECT_LT(FrameTimeNs(c.frames - 1, c.rate), c.ns);
    }
    EXPECT_GE(FrameTimeNs(c.frames, c.rate), c.ns);
  }
}

}  // namespace
}  // namespace vpc
