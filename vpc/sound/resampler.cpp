#include "vpc/sound/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vpc/core/sound.h"

namespace vpc {

namespace {

constexpr uint64_t kNsPerSecond = 1000000000;
// Taps on each side of an output frame when the input is not faster than the output.
constexpr int kHalfTaps = 32;
constexpr int kPhases = 256;
// Stopband attenuation the Kaiser window is shaped for (dB), and the window's shape.
constexpr double kStopbandDb = 90;
constexpr double kBeta = 0.1102 * (kStopbandDb - 8.7);
// Input kept behind the oldest frame the filter still reads, before it is dropped.
constexpr uint64_t kKeepSlack = 4096;

using u128 = unsigned __int128;

}  // namespace

uint64_t FramesBefore(uint64_t ns, int rate_hz) {
  const u128 scaled = static_cast<u128>(ns) * static_cast<uint64_t>(rate_hz);
  return static_cast<uint64_t>((scaled + kNsPerSecond - 1) / kNsPerSecond);
}

uint64_t FrameTimeNs(uint64_t frame, int rate_hz) {
  return static_cast<uint64_t>(static_cast<u128>(frame) * kNsPerSecond /
                               static_cast<uint64_t>(rate_hz));
}

Resampler::Resampler(int in_rate_hz, uint64_t first_output)
    : in_rate_(in_rate_hz), identity_(in_rate_hz == kMixRateHz) {
  out_next_ = first_output;
  if (identity_) {
    base_ = in_end_ = first_output;
    return;
  }
  // Downsampling widens the kernel with the ratio, so that its cutoff falls below the
  // output's Nyquist frequency with the same transition band in output terms.
  const double ratio = static_cast<double>(in_rate_hz) / kMixRateHz;
  half_ = ratio > 1 ? static_cast<int>(std::ceil(kHalfTaps * ratio)) : kHalfTaps;
  const int taps = 2 * half_;
  // The Kaiser estimate of the transition band for these taps, placed wholly below the
  // lower of the two Nyquist frequencies: nothing above it comes through.
  const double transition = (kStopbandDb - 8) / (2.285 * 2 * std::numbers::pi * taps);
  const double nyquist = 0.5 * std::min(1.0, 1 / ratio);
  kernel_ = MakeLowPass(taps, kPhases, nyquist - transition / 2, kBeta);
  base_ = in_end_ = FirstRead(first_output);
}

uint64_t Resampler::FirstRead(uint64_t out) const {
  if (identity_) return out;
  const uint64_t whole =
      static_cast<uint64_t>(static_cast<u128>(out) * static_cast<uint64_t>(in_rate_) / kMixRateHz);
  const uint64_t before = static_cast<uint64_t>(half_ - 1);
  return whole > before ? whole - before : 0;
}

void Resampler::Push(std::span<const int16_t> frames) {
  input_.insert(input_.end(), frames.begin(), frames.end());
  in_end_ += frames.size() / 2;
}

uint64_t Resampler::ready_until() const {
  if (identity_) return in_end_;
  // Output m reads input up to floor(m * in / out) + half.
  if (in_end_ <= static_cast<uint64_t>(half_)) return 0;
  const u128 limit = static_cast<u128>(in_end_ - static_cast<uint64_t>(half_)) * kMixRateHz;
  return static_cast<uint64_t>((limit + static_cast<uint64_t>(in_rate_) - 1) /
                               static_cast<uint64_t>(in_rate_));
}

void Resampler::AddTo(uint64_t until, std::span<int32_t> mix) {
  if (until <= out_next_) return;
  const size_t count = static_cast<size_t>(until - out_next_);
  if (identity_) {
    const size_t from = static_cast<size_t>(out_next_ - base_) * 2;
    for (size_t i = 0; i < count * 2; ++i) mix[i] += input_[from + i];
    out_next_ = until;
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(from + count * 2));
    base_ = out_next_;
    return;
  }
  const int taps = kernel_.taps;
  std::vector<double> row(static_cast<size_t>(taps));
  for (size_t n = 0; n < count; ++n) {
    const uint64_t m = out_next_ + n;
    const u128 position = static_cast<u128>(m) * static_cast<uint64_t>(in_rate_);
    const uint64_t whole = static_cast<uint64_t>(position / kMixRateHz);
    const uint64_t rest = static_cast<uint64_t>(position % kMixRateHz);
    // Where between two rows of the table the fraction falls.
    const uint64_t scaled = rest * kPhases;
    const int phase = static_cast<int>(scaled / kMixRateHz);
    const double weight = static_cast<double>(scaled % kMixRateHz) / kMixRateHz;
    const double* a = kernel_.Row(phase);
    const double* b = kernel_.Row(phase + 1);
    double left = 0, right = 0;
    const int64_t first = static_cast<int64_t>(whole) - (half_ - 1);
    for (int j = 0; j < taps; ++j) {
      const int64_t k = first + j;
      if (k < static_cast<int64_t>(base_)) continue;
      const size_t at = static_cast<size_t>(static_cast<uint64_t>(k) - base_) * 2;
      const double tap = a[j] + weight * (b[j] - a[j]);
      left += tap * input_[at];
      right += tap * input_[at + 1];
    }
    mix[n * 2] += static_cast<int32_t>(std::lrint(left));
    mix[n * 2 + 1] += static_cast<int32_t>(std::lrint(right));
  }
  out_next_ = until;
  // Drop the input no later output reads.
  const uint64_t oldest = static_cast<uint64_t>(static_cast<u128>(out_next_) *
                                                static_cast<uint64_t>(in_rate_) / kMixRateHz);
  if (oldest > base_ + static_cast<uint64_t>(half_) + kKeepSlack) {
    const uint64_t drop = oldest - static_cast<uint64_t>(half_) - base_;
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop * 2));
    base_ += drop;
  }
}

void Resampler::JumpTo(uint64_t out) {
  if (out <= out_next_) return;
  const uint64_t first_read = FirstRead(out);
  if (first_read > in_end_) {
    // Everything the output from `out` reads comes later: start afresh there.
    input_.clear();
    base_ = in_end_ = first_read;
  } else if (identity_) {
    const size_t drop = static_cast<size_t>(out - base_) * 2;
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop));
    base_ = out;
  }
  out_next_ = out;
}

}  // namespace vpc
