// The board's one mixer: every sound chip registers with it as a source, and at the
// host's pump (or when a listener asks) it pulls each up to machine time, resamples
// each to 48 kHz, adds them with room to spare and clips the sum (never wraps it), and
// hands the frames to its listeners. Output frame m is the same however often it is
// pulled. Once every source is silent it sleeps: no work per pump, and the listeners
// hear Silent() (a device closes); a source that starts again wakes it.
//
// A source reports silent only once what it rendered last is exact silence, so that
// the frames the mixer does not render while it sleeps are the zeros it would have made.
#ifndef VORK_VPC_SOUND_MIXER_H_
#define VORK_VPC_SOUND_MIXER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vpc/core/sound.h"
#include "vpc/sound/resampler.h"

namespace vpc {

class Mixer final : public SoundBus {
 public:
  explicit Mixer(std::function<uint64_t()> now_ns);

  // SoundBus. A source added while the machine runs starts at the present.
  void AddSource(SoundSource* source) override;
  void SourceStarted() override;

  // Listeners hear every frame mixed after they are added; one removed hears no more.
  void AddSink(SoundSink* sink);
  void RemoveSink(SoundSink* sink);

  // Pulls every source to machine time `until_ns` and hands on what is mixed (a little
  // behind it: the resampler's half kernel). Asleep, it does nothing.
  void PullUntil(uint64_t until_ns);
  void Pull() { PullUntil(now_ns_()); }
  // Brings the listeners up to `until_ns`: the mix as PullUntil, or while asleep the
  // silence since they last heard (a capture that stops or a machine that ends).
  void CatchUp(uint64_t until_ns);

  bool awake() const { return awake_; }
  // The next output frame, counted from machine time 0.
  uint64_t frames_mixed() const { return out_next_; }

 private:
  struct Input {
    SoundSource* source;
    std::unique_ptr<Resampler> resampler;
    // Machine time the source has rendered up to.
    uint64_t pulled_ns = 0;
  };
  void Wake(uint64_t at_ns);
  void Sleep();
  // Moves a source on to where its resampler wants its next frame, without rendering
  // silence.
  void Align(Input& input);

  std::function<uint64_t()> now_ns_;
  std::vector<Input> inputs_;
  std::vector<SoundSink*> sinks_;
  bool awake_ = false;
  uint64_t out_next_ = 0;
  std::vector<int16_t> rendered_;
  std::vector<int32_t> sums_;
  std::vector<int16_t> mixed_;
};

}  // namespace vpc

#endif  // VORK_VPC_SOUND_MIXER_H_
