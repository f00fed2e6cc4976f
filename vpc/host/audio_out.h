// The terminal's sound: the mix played on the host's sound device through SDL2's audio.
// The device opens when the PC first makes a sound and closes when every source falls
// silent, so an idle PC costs what it did without sound. Latency stays under 60 ms:
// frames wait in SDL's queue for at most kMaxQueueMs behind the device's own buffer of
// kDeviceFrames, and a machine that runs ahead of the device loses its oldest frames
// rather than letting the queue grow; one that falls behind lets the queue run dry and
// starts it again with a short cushion of silence, so latency never builds up.
// Without a device (a server without sound, a session over ssh) nothing plays and the
// front end says so once; built without SDL2 it says that instead.
#ifndef VORK_VPC_HOST_AUDIO_OUT_H_
#define VORK_VPC_HOST_AUDIO_OUT_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "vpc/core/sound.h"

namespace vpc::host {

class AudioOut final : public SoundSink {
 public:
  // Frames of the device's buffer, and the most the queue before it holds.
  static constexpr int kDeviceFrames = 512;
  static constexpr int kMaxQueueMs = 30;
  // Queued silence a freshly opened device starts with, so the next pump's frames
  // arrive before it runs dry.
  static constexpr int kCushionMs = 12;

  AudioOut() = default;
  ~AudioOut() override;
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  void Play(std::span<const int16_t> frames) override;
  void Silent() override;

  // A device is open and playing; one has been open since the start.
  bool playing() const { return device_ != 0; }
  bool opened() const { return opened_; }
  // No device could be opened (or sound is not built in): the reason, said once.
  bool unavailable() const { return !why_not_.empty(); }
  const std::string& why_not() const { return why_not_; }
  // Frames dropped because the machine ran ahead of the device, and frames waiting in
  // the queue now.
  uint64_t dropped_frames() const { return dropped_; }
  uint32_t queued_frames() const;
  // Times the device ran dry before the machine's frames came (the machine behind it).
  uint64_t underruns() const { return underruns_; }

  // Whether this build has SDL2's audio.
  static bool Built();

 private:
  bool Open();
  void QueueCushion();

  uint32_t device_ = 0;
  bool opened_ = false;
  bool initialised_ = false;
  std::string why_not_;
  uint64_t dropped_ = 0;
  uint64_t underruns_ = 0;
};

}  // namespace vpc::host

#endif  // VORK_VPC_HOST_AUDIO_OUT_H_
