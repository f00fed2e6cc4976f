// The board's sound: every chip that makes sound (the speaker, the Sound Blaster's DSP,
// the FM chip) is a source that renders its output in machine time, and one mixer
// (vpc/sound/mixer) pulls them all to 48 kHz and hands the result to whatever listens
// (the host's audio device, the page, a WAV file).
#ifndef VORK_VPC_CORE_SOUND_H_
#define VORK_VPC_CORE_SOUND_H_

#include <cstdint>
#include <span>
#include <vector>

namespace vpc {

inline constexpr int kMixRateHz = 48000;

class SoundSource {
 public:
  virtual ~SoundSource() = default;
  // The name the mixer and its messages give the source ("speaker", "DSP", "OPL3").
  virtual const char* sound_name() const = 0;
  // The frames a second the source renders at now (a DSP's rate changes with the
  // program); the mixer resamples from it.
  virtual int sample_rate_hz() const = 0;
  // Appends the source's output, stereo frames (left, right) interleaved, from where
  // the last call ended up to machine time `until_ns`. The samples must not depend on
  // how the time is split between calls, so a capture is the same however often the
  // host pulls.
  virtual void RenderUntil(uint64_t until_ns, std::vector<int16_t>& frames) = 0;
  // Whether the source may be making sound. A silent source renders nothing the mixer
  // must hear; once every source is silent the mixer stops and the host closes its
  // audio device, so an idle machine costs what it did without sound.
  virtual bool sounding() const = 0;
};

// Where the board's sound chips register as sources (the mixer).
class SoundBus {
 public:
  virtual ~SoundBus() = default;
  virtual void AddSource(SoundSource* source) = 0;
  // A source starts sounding: the mixer wakes, and the host opens its device.
  virtual void SourceStarted() = 0;
};

// What hears the mixed sound: 48 kHz stereo 16-bit frames, interleaved, in machine
// time order.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  virtual void Play(std::span<const int16_t> frames) = 0;
  // Every source has gone silent: a device may close (it reopens on the next Play).
  virtual void Silent() {}
};

}  // namespace vpc

#endif  // VORK_VPC_CORE_SOUND_H_
