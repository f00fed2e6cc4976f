// One source's frames at its own rate turned into frames at the mix rate (48 kHz) by a
// windowed-sinc low-pass filter, polyphase: each output frame is its input neighbours
// under the kernel row for where it falls between them (two rows interpolated). Frames
// count from machine time 0 on both sides, so output frame m is always the same function
// of the same inputs, however the input arrives.
#ifndef VORK_VPC_SOUND_RESAMPLER_H_
#define VORK_VPC_SOUND_RESAMPLER_H_

#include <cstdint>
#include <span>
#include <vector>

#include "vpc/sound/kaiser.h"

namespace vpc {

// Frames of a stream at `rate_hz` that fall before machine time `ns` (frame k falls at
// k * 10^9 / rate ns, rounded down), and the time of frame `frame`.
uint64_t FramesBefore(uint64_t ns, int rate_hz);
uint64_t FrameTimeNs(uint64_t frame, int rate_hz);

class Resampler {
 public:
  // From `in_rate_hz` to kMixRateHz, starting at output frame `first_output` with
  // silence behind it; input_end() then names the first input frame it wants.
  Resampler(int in_rate_hz, uint64_t first_output);

  int in_rate_hz() const { return in_rate_; }
  // The input frame the next Push starts at.
  uint64_t input_end() const { return in_end_; }
  // Stereo frames, interleaved.
  void Push(std::span<const int16_t> frames);
  // Output frames below this one can be made from the input pushed so far.
  uint64_t ready_until() const;
  uint64_t output_next() const { return out_next_; }
  // Adds output frames from output_next() up to `until` (at most ready_until()) into
  // `mix`, two 32-bit sums a frame.
  void AddTo(uint64_t until, std::span<int32_t> mix);
  // The stream was silent and nothing was rendered up to output frame `out`: goes on
  // from there, with silence behind it, unless the input already reaches that far.
  void JumpTo(uint64_t out);

 private:
  // The first input frame that output frame `out` reads.
  uint64_t FirstRead(uint64_t out) const;

  int in_rate_;
  bool identity_;
  int half_ = 0;  // taps on each side of an output frame
  KernelTable kernel_;
  // Input frames from `base_` on; earlier ones count as silence.
  std::vector<int16_t> input_;
  uint64_t base_ = 0;
  uint64_t in_end_ = 0;
  uint64_t out_next_ = 0;
};

}  // namespace vpc

#endif  // VORK_VPC_SOUND_RESAMPLER_H_
