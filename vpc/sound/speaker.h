// The PC speaker as a sound source: channel 2 of the timer gated by port 61h bit 0 and
// joined to the speaker by bit 1, rendered at 48 kHz as band-limited steps (each edge of
// the square is a windowed-sinc step placed at its exact time), so high notes whistle
// with no aliases. A wave above about 20 kHz is heard as its mean, as the cone would
// give it. The timer tells the speaker before and after each write that may change it,
// so programs that drive bit 1 by hand (sampled sound by pulse width) or use modes 0
// and 3 as one-shots sound as they would. The cone's coupling is a high-pass filter at
// a few hertz: a level held still fades to silence.
#ifndef VORK_VPC_SOUND_SPEAKER_H_
#define VORK_VPC_SOUND_SPEAKER_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "vpc/core/sound.h"
#include "vpc/devices/pit.h"
#include "vpc/sound/kaiser.h"

namespace vpc {

class Speaker final : public SoundSource {
 public:
  // The loudest the speaker gets, from rest to full swing.
  static constexpr double kSwing = 12000;

  Speaker(Pit& pit, SoundBus& bus, std::function<uint64_t()> now_ns);

  const char* sound_name() const override { return "speaker"; }
  int sample_rate_hz() const override { return kMixRateHz; }
  void RenderUntil(uint64_t until_ns, std::vector<int16_t>& frames) override;
  void SkipUntil(uint64_t from_ns, uint64_t until_ns) override;
  bool sounding() const override;

 private:
  // The speaker's level (0 at rest, 1 pushed out) at input clock `clock`, and the next
  // clock after `clock` at which it may change on its own.
  double Level(uint64_t clock) const;
  uint64_t NextChange(uint64_t clock) const;
  // Places the steps of the signal up to input clock `clock`.
  void Advance(uint64_t clock);
  void Step(uint64_t clock, double delta);

  Pit& pit_;
  SoundBus& bus_;
  std::function<uint64_t()> now_ns_;
  KernelTable kernel_;
  // The steps placed but not yet rendered, as differences: frame next_frame_ + i gets
  // pending_[i] added to the running level.
  std::vector<double> pending_;
  uint64_t next_frame_ = 0;
  uint64_t advanced_clock_ = 0;
  double level_ = 0;
  double running_ = 0;
  // The coupling's high-pass filter.
  double last_in_ = 0;
  double out_ = 0;
  // Frames since the last step reached the output; silence is exact once it settles.
  uint64_t still_frames_ = 0;
  bool settled_ = true;
};

}  // namespace vpc

#endif  // VORK_VPC_SOUND_SPEAKER_H_
