#include "vpc/sound/speaker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vpc/sound/resampler.h"

namespace vpc {

namespace {

// The steps' kernel: 32 taps, cut off at 20.6 kHz with the band closed by 24 kHz.
constexpr int kTaps = 32;
constexpr int kPhases = 512;
constexpr double kCutoff = 0.43;
constexpr double kBeta = 8.0;
// Every step lands this many frames after its time, so that all of its taps are still
// to come when it is placed.
constexpr uint64_t kDelayFrames = kTaps / 2 + 2;
// Square waves with a period shorter than this (above about 20 kHz) sound as their mean.
constexpr uint64_t kFastestPeriod = kPitInputHz / 20000;
// The coupling's high-pass pole: about 10 Hz.
constexpr double kCouplingPole = 1 - 2 * std::numbers::pi * 10 / kMixRateHz;
// Still output this long, and this close to rest, is taken as silence.
constexpr uint64_t kSettleFrames = kMixRateHz / 10;
constexpr double kRestLevel = 0.5;

using u128 = unsigned __int128;

}  // namespace

Speaker::Speaker(Pit& pit, SoundBus& bus, std::function<uint64_t()> now_ns)
    : pit_(pit),
      bus_(bus),
      now_ns_(std::move(now_ns)),
      kernel_(MakeLowPass(kTaps, kPhases, kCutoff, kBeta)) {
  pit_.SetSpeakerWatch([this] { Advance(PitClockAt(now_ns_())); },
                       [this] {
                         const uint64_t now = PitClockAt(now_ns_());
                         const double level = Level(now);
                         // The mixer wakes first, so that a sleeping one moves the
                         // speaker on to the present before the step is placed.
                         if (level != level_ || NextChange(now) != kNever) bus_.SourceStarted();
                         if (level != level_) Step(now, level - level_);
                         level_ = level;
                       });
}

double Speaker::Level(uint64_t clock) const {
  if (!pit_.speaker_enabled()) return 0;
  const int mode = pit_.mode(2);
  if (pit_.counting(2) && (mode == 2 || mode == 3) && pit_.reload(2) < kFastestPeriod) {
    const double period = pit_.reload(2);
    return mode == 3 ? std::ceil(period / 2) / period : (period - 1) / period;
  }
  return pit_.OutputAtClock(2, clock) ? 1 : 0;
}

uint64_t Speaker::NextChange(uint64_t clock) const {
  if (!pit_.speaker_enabled()) return kNever;
  const int mode = pit_.mode(2);
  if (pit_.counting(2) && (mode == 2 || mode == 3) && pit_.reload(2) < kFastestPeriod)
    return kNever;
  return pit_.NextOutputChange(2, clock);
}

void Speaker::Advance(uint64_t clock) {
  uint64_t at = advanced_clock_;
  while (at < clock) {
    const uint64_t next = NextChange(at);
    if (next == kNever || next > clock) break;
    const double level = Level(next);
    if (level != level_) Step(next, level - level_);
    level_ = level;
    at = next;
  }
  advanced_clock_ = std::max(advanced_clock_, clock);
}

void Speaker::Step(uint64_t clock, double delta) {
  // Where the step falls in output frames: a whole frame and a fraction of one.
  const u128 position = static_cast<u128>(clock) * kMixRateHz;
  const uint64_t whole = static_cast<uint64_t>(position / kPitInputHz) + kDelayFrames;
  const uint64_t scaled = static_cast<uint64_t>(position % kPitInputHz) * kPhases;
  const int phase = static_cast<int>(scaled / kPitInputHz);
  const double weight = static_cast<double>(scaled % kPitInputHz) / kPitInputHz;
  const double* a = kernel_.Row(phase);
  const double* b = kernel_.Row(phase + 1);
  const uint64_t first = whole - (kTaps / 2 - 1);
  if (first + kTaps <= next_frame_) return;
  const size_t end = static_cast<size_t>(first + kTaps - next_frame_);
  if (pending_.size() < end) pending_.resize(end, 0);
  for (int j = 0; j < kTaps; ++j) {
    if (first + static_cast<uint64_t>(j) < next_frame_) continue;
    pending_[static_cast<size_t>(first + static_cast<uint64_t>(j) - next_frame_)] +=
        delta * (a[j] + weight * (b[j] - a[j]));
  }
  settled_ = false;
  still_frames_ = 0;
}

void Speaker::RenderUntil(uint64_t until_ns, std::vector<int16_t>& frames) {
  Advance(PitClockAt(until_ns));
  const uint64_t until = FramesBefore(until_ns, kMixRateHz);
  if (until <= next_frame_) return;
  const size_t count = static_cast<size_t>(until - next_frame_);
  frames.reserve(frames.size() + count * 2);
  for (size_t i = 0; i < count; ++i) {
    if (settled_) {
      frames.insert(frames.end(), 2, 0);
      continue;
    }
    const bool stepped = i < pending_.size() && pending_[i] != 0;
    if (stepped) running_ += pending_[i];
    const double in = running_ * kSwing;
    out_ = in - last_in_ + kCouplingPole * out_;
    last_in_ = in;
    still_frames_ = stepped ? 0 : still_frames_ + 1;
    // Rest that the filter has all but reached becomes exact silence, decided frame by
    // frame so that it does not depend on how the frames were asked for.
    if (still_frames_ >= kSettleFrames && std::fabs(out_) < kRestLevel &&
        i + 1 >= pending_.size()) {
      out_ = 0;
      running_ = level_;
      last_in_ = running_ * kSwing;
      settled_ = true;
    }
    const auto sample = static_cast<int16_t>(std::clamp(std::lrint(out_), -32768l, 32767l));
    frames.push_back(sample);
    frames.push_back(sample);
  }
  if (count >= pending_.size()) {
    pending_.clear();
  } else {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  }
  next_frame_ = until;
}

void Speaker::SkipUntil(uint64_t from_ns, uint64_t until_ns) {
  if (!settled_ || !pending_.empty()) {
    SoundSource::SkipUntil(from_ns, until_ns);
    return;
  }
  advanced_clock_ = std::max(advanced_clock_, PitClockAt(until_ns));
  next_frame_ = std::max(next_frame_, FramesBefore(until_ns, kMixRateHz));
}

bool Speaker::sounding() const {
  return !settled_ || NextChange(advanced_clock_) != kNever;
}

}  // namespace vpc
