#include "vpc/sound/opl.h"

#include <algorithm>
#include <cstdlib>

#if VORK_HAVE_ADPLUG
// libadplug builds the emulator as C; its header says nothing of linkage.
extern "C" {
#include <adplug/nukedopl.h>
}
#endif

namespace vpc {

namespace {

constexpr uint64_t kNsPerSecond = 1000000000;
// Half a second of silence ends the chip's sound, so the mixer can sleep.
constexpr uint64_t kQuietSamples = kOplRateHz / 2;
// A released note leaves the chip's output a step or two off zero.
constexpr int kQuietLevel = 8;
// Generated samples the mixer has not taken; past this many seconds nobody listens.
constexpr size_t kMaxPendingFrames = 4 * kOplRateHz;

// The samples of the chip's clock that fall before machine time `ns`.
uint64_t SamplesBefore(uint64_t ns) {
  return static_cast<uint64_t>(
      (static_cast<unsigned __int128>(ns) * kOplRateHz + kNsPerSecond - 1) / kNsPerSecond);
}

int16_t Scale(int sample, int gain_q14) {
  return static_cast<int16_t>(std::clamp((sample * gain_q14) >> 14, -32768, 32767));
}

}  // namespace

#if VORK_HAVE_ADPLUG
struct Opl::Chip {
  opl3_chip state;
};
bool OplBuilt() {
  return true;
}
#else
struct Opl::Chip {};
bool OplBuilt() {
  return false;
}
#endif

Opl::Opl(Kind kind, std::function<uint64_t()> now_ns, SoundBus* sound)
    : kind_(kind), now_ns_(std::move(now_ns)), sound_(sound), chip_(std::make_unique<Chip>()) {
#if VORK_HAVE_ADPLUG
  OPL3_Reset(&chip_->state, kOplRateHz);
#endif
  if (sound_ != nullptr) sound_->AddSource(this);
}

Opl::~Opl() = default;

void Opl::LatchTimers(uint64_t now_ns) {
  for (Timer& timer : timers_) {
    if (timer.running && !timer.masked && now_ns > timer.checked_ns) {
      // Overflows come at start + k * period, k >= 1; one since the last look sets the flag.
      const uint64_t before = (timer.checked_ns - timer.start_ns) / timer.period_ns;
      const uint64_t after = (now_ns - timer.start_ns) / timer.period_ns;
      if (after > before) timer.expired = true;
    }
    timer.checked_ns = std::max(timer.checked_ns, now_ns);
  }
}

void Opl::WriteTimers(uint8_t value, uint64_t now_ns) {
  LatchTimers(now_ns);
  // Bit 7 clears both flags and leaves the rest alone.
  if (value & 0x80) {
    for (Timer& timer : timers_) timer.expired = false;
    return;
  }
  const uint64_t steps[2] = {kOplTimer1StepNs, kOplTimer2StepNs};
  for (int i = 0; i < 2; ++i) {
    Timer& timer = timers_[i];
    timer.masked = (value & (0x40 >> i)) != 0;
    const bool start = (value & (1 << i)) != 0;
    // A timer that starts loads its preset; one already counting goes on.
    if (start && !timer.running) {
      timer.start_ns = now_ns;
      timer.checked_ns = now_ns;
      timer.period_ns = (256 - timer.preset) * steps[i];
    }
    timer.running = start;
  }
}

uint8_t Opl::Read(int port) {
  (void)port;
  LatchTimers(now_ns_());
  uint8_t status = 0;
  if (timers_[0].expired) status |= 0xC0;
  if (timers_[1].expired) status |= 0xA0;
  // The OPL2 answers 06h in the low bits, the OPL3 00h: how programs tell them apart.
  if (kind_ == Kind::kOpl2) status |= 0x06;
  return status;
}

void Opl::Write(int port, uint8_t value) {
  const bool second_bank = (port & 2) != 0;
  if (second_bank && kind_ == Kind::kOpl2) return;
  if ((port & 1) == 0) {
    address_ = static_cast<uint16_t>((second_bank ? 0x100 : 0) | value);
    return;
  }
  const uint64_t now = now_ns_();
  switch (address_) {
    case 0x02: timers_[0].preset = value; return;
    case 0x03: timers_[1].preset = value; return;
    case 0x04: WriteTimers(value, now); return;
    default: break;
  }
  Advance(now);
  if (!sounding_ && sound_ != nullptr) {
    quiet_samples_ = 0;
    sounding_ = true;
    sound_->SourceStarted();
  }
  WriteRegister(address_, value);
}

void Opl::WriteRegister(uint16_t reg, uint8_t value) {
#if VORK_HAVE_ADPLUG
  OPL3_WriteReg(&chip_->state, reg, value);
#else
  (void)reg;
  (void)value;
#endif
}

void Opl::SetGain(int left_q14, int right_q14) {
  Advance(now_ns_());
  gain_left_ = left_q14;
  gain_right_ = right_q14;
}

void Opl::Advance(uint64_t now_ns) {
  const uint64_t target = SamplesBefore(now_ns);
  if (target <= generated_) return;
  // A quiet chip skips its emulator: the time is silence, handed out as zeros.
  if (!sounding_) {
    generated_ = target;
    return;
  }
  const uint64_t held = pending_start_ + pending_.size() / 2;
  if (held < generated_) {
    if (pending_.empty() || generated_ - held > kMaxPendingFrames) {
      pending_.clear();
      pending_start_ = generated_;
    } else {
      pending_.insert(pending_.end(), 2 * (generated_ - held), 0);
    }
  }
  const uint64_t count = target - generated_;
  pending_.reserve(pending_.size() + 2 * count);
  for (uint64_t i = 0; i < count; ++i) {
    int16_t frame[2] = {0, 0};
#if VORK_HAVE_ADPLUG
    OPL3_Generate(&chip_->state, frame);
#endif
    const bool quiet = std::abs(frame[0]) <= kQuietLevel && std::abs(frame[1]) <= kQuietLevel;
    quiet_samples_ = quiet ? quiet_samples_ + 1 : 0;
    pending_.push_back(Scale(frame[0], gain_left_));
    pending_.push_back(Scale(frame[1], gain_right_));
  }
  generated_ = target;
  if (quiet_samples_ >= kQuietSamples) sounding_ = false;
  // Nobody has taken the sound for seconds: the oldest of it goes.
  if (pending_.size() > 2 * kMaxPendingFrames) {
    const size_t drop = pending_.size() - 2 * kMaxPendingFrames;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(drop));
    pending_start_ += drop / 2;
  }
}

void Opl::SkipUntil(uint64_t from_ns, uint64_t until_ns) {
  (void)from_ns;
  const uint64_t target = SamplesBefore(until_ns);
  if (target <= handed_) return;
  // Generated samples past `until_ns` stay for the next pull.
  Advance(until_ns);
  if (target > pending_start_) {
    const uint64_t drop = std::min<uint64_t>(target - pending_start_, pending_.size() / 2);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(2 * drop));
    pending_start_ += drop;
  }
  if (pending_.empty()) pending_start_ = std::max(pending_start_, target);
  handed_ = target;
}

void Opl::RenderUntil(uint64_t until_ns, std::vector<int16_t>& frames) {
  Advance(until_ns);
  const uint64_t target = std::max(SamplesBefore(until_ns), handed_);
  // Silence before what is held (dropped or skipped) and after it (quiet time), each at
  // most a few seconds: a listener that slept that long does not want it back.
  auto silence = [&frames](uint64_t count) {
    frames.insert(frames.end(), 2 * std::min<uint64_t>(count, kMaxPendingFrames), 0);
  };
  if (pending_start_ > handed_) silence(pending_start_ - handed_);
  frames.insert(frames.end(), pending_.begin(), pending_.end());
  const uint64_t held_end = std::max(handed_, pending_start_ + pending_.size() / 2);
  if (target > held_end) silence(target - held_end);
  pending_.clear();
  handed_ = target;
  pending_start_ = target;
}

}  // namespace vpc
