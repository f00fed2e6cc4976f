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
  // Frame k of a source at rate r falls at k * 10^9 / r ns (rounded down): a call
  // appends the frames that fall before `until_ns` and after the last call's.
  virtual void RenderUntil(uint64_t until_ns, std::vector<int16_t>& frames) = 0;
  // The mixer slept while every source was silent since it last pulled to `from_ns`:
  // the source moves on to `until_ns` as if it had rendered the silence, without the
  // work. The default renders and drops it.
  virtual void SkipUntil(uint64_t from_ns, uint64_t until_ns);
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
  // Silence the mixer did not render while every source slept, in frames: a capture in
  // machine time writes it, a device need not.
  virtual void Skip(uint64_t frames) { (void)frames; }
};

inline void SoundSource::SkipUntil(uint64_t from_ns, uint64_t until_ns) {
  // In pieces of about 20 ms of machine time, so that a long sleep needs no big buffer.
  constexpr uint64_t kPieceNs = 20000000;
  std::vector<int16_t> dropped;
  for (uint64_t at = from_ns; at < until_ns;) {
    at = until_ns - at > kPieceNs ? at + kPieceNs : until_ns;
    dropped.clear();
    RenderUntil(at, dropped);
  }
}

}  // namespace vpc

#endif  // VORK_VPC_CORE_SOUND_H_
