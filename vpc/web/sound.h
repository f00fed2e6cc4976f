// The page's ear: the mixer's 48 kHz stereo, in blocks, to the page, which plays it
// through an AudioWorklet of its own (web/sound.js). Nothing crosses into JavaScript
// until the page says it listens (after the reader's first click or key), and never
// more than the worklet would keep.
#ifndef VORK_VPC_WEB_SOUND_H_
#define VORK_VPC_WEB_SOUND_H_

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "vpc/core/sound.h"

namespace vpc::web {

// Frames gathered before they cross to the page: 10 ms, so a mixer that pulls often
// costs few calls. The host flushes whatever is held before it lets the browser run.
inline constexpr size_t kSoundBlockFrames = kMixRateHz / 100;
// The most the worklet holds before it drops the oldest (web/sound.js keeps the same
// figure): older frames than that are never sent.
inline constexpr size_t kSoundMaxQueuedFrames = kMixRateHz * 80 / 1000;

class PageSound final : public SoundSink {
 public:
  // `send` hands the page interleaved stereo frames; `quiet` tells it the mixer has
  // gone silent, so that it can stop its audio until the next frames.
  PageSound(std::function<void(std::span<const int16_t>)> send, std::function<void()> quiet);

  void Play(std::span<const int16_t> frames) override;
  void Silent() override;
  // Hands over the frames held.
  void Flush();
  // The page plays sound (its audio started) or no longer does.
  void SetListening(bool listening);
  bool listening() const { return listening_; }

 private:
  void Send(std::span<const int16_t> frames);

  std::function<void(std::span<const int16_t>)> send_;
  std::function<void()> quiet_;
  std::vector<int16_t> held_;
  bool listening_ = false;
  // Frames went to the page since it was last told of silence.
  bool sounding_ = false;
};

}  // namespace vpc::web

#endif  // VORK_VPC_WEB_SOUND_H_
