#include "vpc/web/sound.h"

#include <algorithm>

namespace vpc::web {

PageSound::PageSound(std::function<void(std::span<const int16_t>)> send,
                     std::function<void()> quiet)
    : send_(std::move(send)), quiet_(std::move(quiet)) {
  held_.reserve(kSoundBlockFrames * 2);
}

void PageSound::Play(std::span<const int16_t> frames) {
  if (!listening_) return;
  // A page that lagged gets a long stretch at once: of that only the newest the worklet
  // would keep is worth crossing over.
  constexpr size_t kMaxSamples = kSoundMaxQueuedFrames * 2;
  if (held_.size() + frames.size() > kMaxSamples) {
    held_.clear();
    if (frames.size() > kMaxSamples) frames = frames.last(kMaxSamples);
  }
  held_.insert(held_.end(), frames.begin(), frames.end());
  if (held_.size() >= kSoundBlockFrames * 2) Flush();
}

void PageSound::Flush() {
  if (held_.empty()) return;
  Send(held_);
  held_.clear();
}

void PageSound::Send(std::span<const int16_t> frames) {
  sounding_ = true;
  send_(frames);
}

void PageSound::Silent() {
  Flush();
  if (!sounding_) return;
  sounding_ = false;
  quiet_();
}

void PageSound::SetListening(bool listening) {
  listening_ = listening;
  if (!listening) held_.clear();
}

}  // namespace vpc::web
