// What the sound tests measure in a capture: a tone's amplitude at one frequency (a
// Goertzel filter under a Hann window), a frequency from interpolated zero crossings,
// and a capture that hears every frame the mixer hands on.
#ifndef VORK_TESTS_VPC_SOUND_ANALYSIS_H_
#define VORK_TESTS_VPC_SOUND_ANALYSIS_H_

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "vpc/core/sound.h"

namespace vpc::testing {

// Every frame, with the slept silence as zeros.
class Capture final : public SoundSink {
 public:
  void Play(std::span<const int16_t> frames) override {
    samples.insert(samples.end(), frames.begin(), frames.end());
  }
  void Skip(uint64_t frames) override { samples.insert(samples.end(), frames * 2, 0); }
  void Silent() override { ++silences; }

  // The left channel of frames [first, first + count).
  std::vector<double> Left(size_t first, size_t count) const {
    std::vector<double> left;
    for (size_t i = first; i < first + count && i * 2 < samples.size(); ++i)
      left.push_back(samples[i * 2]);
    return left;
  }
  size_t frames() const { return samples.size() / 2; }

  std::vector<int16_t> samples;
  int silences = 0;
};

// The amplitude of the sine at `hz` in `signal` (sampled at `rate`).
inline double Amplitude(const std::vector<double>& signal, double hz, double rate) {
  const double omega = 2 * M_PI * hz / rate;
  double re = 0, im = 0, window_sum = 0;
  const size_t n = signal.size();
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    re += w * signal[i] * std::cos(omega * static_cast<double>(i));
    im -= w * signal[i] * std::sin(omega * static_cast<double>(i));
    window_sum += w;
  }
  return 2 * std::hypot(re, im) / window_sum;
}

// The frequency of `signal` from its first to its last upward zero crossing, placed
// between samples by linear interpolation; 0 without two crossings.
inline double CrossingFrequency(const std::vector<double>& signal, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < signal.size(); ++i) {
    if (signal[i - 1] < 0 && signal[i] >= 0) {
      const double at = static_cast<double>(i - 1) + -signal[i - 1] / (signal[i] - signal[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / (last - first);
}

inline double Rms(const std::vector<double>& signal) {
  double sum = 0;
  for (double v : signal) sum += v * v;
  return signal.empty() ? 0 : std::sqrt(sum / static_cast<double>(signal.size()));
}

}  // namespace vpc::testing

#endif  // VORK_TESTS_VPC_SOUND_ANALYSIS_H_
