/*
 * Each pull renders the sources into their own resamplers, sums the frames that all of them have
 * ready, and plays the clipped result to the sinks. The shared position is out_next_: whenever it
 * moves on, the sinks get either Play or Skip for the same number of frames, so they stay in step
 * across sleep.
 */
#include "vpc/sound/mixer.h"

#include <algorithm>

namespace vpc {

Mixer::Mixer(std::function<uint64_t()> now_ns) : now_ns_(std::move(now_ns)) {}

void Mixer::AddSource(SoundSource* source) {
  const uint64_t now = now_ns_();
  Input input{source, std::make_unique<Resampler>(source->sample_rate_hz(), out_next_), 0};
  if (now > 0) source->SkipUntil(0, now);
  input.pulled_ns = now;
  inputs_.push_back(std::move(input));
  Align(inputs_.back());
  if (source->sounding()) SourceStarted();
}

void Mixer::SourceStarted() {
  if (!awake_) Wake(now_ns_());
}

void Mixer::AddSink(SoundSink* sink) {
  if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.push_back(sink);
}

void Mixer::RemoveSink(SoundSink* sink) {
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

// Only moves forward: a source already rendered past the wanted time is left where it is.
void Mixer::Align(Input& input) {
  const uint64_t wanted = FrameTimeNs(input.resampler->input_end(), input.resampler->in_rate_hz());
  if (wanted > input.pulled_ns) {
    input.source->SkipUntil(input.pulled_ns, wanted);
    input.pulled_ns = wanted;
  }
}

void Mixer::Wake(uint64_t at_ns) {
  awake_ = true;
  // The max keeps the start from falling behind out_next_, where the unsigned difference below
  // would wrap.
  const uint64_t start = std::max(out_next_, FramesBefore(at_ns, kMixRateHz));
  for (SoundSink* sink : sinks_) sink->Skip(start - out_next_);
  out_next_ = start;
  for (Input& input : inputs_) {
    input.resampler->JumpTo(start);
    Align(input);
  }
}

void Mixer::Sleep() {
  awake_ = false;
  for (SoundSink* sink : sinks_) sink->Silent();
}

void Mixer::PullUntil(uint64_t until_ns) {
  if (!awake_) return;
  uint64_t until = FramesBefore(until_ns, kMixRateHz);
  for (Input& input : inputs_) {
    const int rate = input.source->sample_rate_hz();
    if (rate != input.resampler->in_rate_hz()) {
      // A new rate: a new filter from the frames already mixed on.
      input.resampler = std::make_unique<Resampler>(rate, out_next_);
      Align(input);
    }
    if (until_ns > input.pulled_ns) {
      rendered_.clear();
      input.source->RenderUntil(until_ns, rendered_);
      input.pulled_ns = until_ns;
      input.resampler->Push(rendered_);
    }
    // The slowest input sets the end: with 480 frames due but one resampler ready only to 470,
    // mixing stops at 470 and the rest waits for a later pull.
    until = std::min(until, input.resampler->ready_until());
  }
  if (until > out_next_) {
    const size_t count = static_cast<size_t>(until - out_next_);
    // Summing in 32 bits lets 30000 + 10000 reach 40000 before it is clipped to 32767.
    sums_.assign(count * 2, 0);
    for (Input& input : inputs_) input.resampler->AddTo(until, sums_);
    mixed_.resize(count * 2);
    for (size_t i = 0; i < sums_.size(); ++i)
      mixed_[i] = static_cast<int16_t>(std::clamp<int32_t>(sums_[i], INT16_MIN, INT16_MAX));
    out_next_ = until;
    for (SoundSink* sink : sinks_) sink->Play(mixed_);
  }
  // Asked after rendering, since RenderUntil can itself end a source's sound.
  const bool sounding = std::any_of(inputs_.begin(), inputs_.end(),
                                    [](const Input& input) { return input.source->sounding(); });
  if (!sounding) Sleep();
}

void Mixer::CatchUp(uint64_t until_ns) {
  if (awake_) {
    PullUntil(until_ns);
    // The pull may have put the mixer to sleep short of until_ns; the remainder then goes out as
    // skipped frames.
    if (awake_) return;
  }
  const uint64_t until = FramesBefore(until_ns, kMixRateHz);
  if (until <= out_next_) return;
  for (SoundSink* sink : sinks_) sink->Skip(until - out_next_);
  out_next_ = until;
}

}  // namespace vpc
