// A WAV file as sound to measure: its format, its frames as floats, and what the sound
// tests and the comparison with DOSBox look for in it (where sound starts and stops, at
// what pitch and how loud).
#ifndef VORK_TOOLS_WAV_WAV_H_
#define VORK_TOOLS_WAV_WAV_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vork::wav {

enum class Encoding { kPcm, kFloat };

struct Format {
  Encoding encoding = Encoding::kPcm;
  int channels = 0;
  int rate_hz = 0;
  int bits = 0;
};

// The channel ReadWav keeps: all of them mixed (their mean), or one by its number (0 the
// left). A mix of a stereo pair in opposite phase is silence, which one channel is not.
inline constexpr int kMixChannels = -1;

struct Audio {
  Format format;
  // One channel of the frames, or their mix, in -1..1.
  std::vector<float> mono;
  // A note on what was odd but readable (a capture whose sizes were never filled in).
  std::string note;
  double duration_s() const {
    return format.rate_hz > 0 ? static_cast<double>(mono.size()) / format.rate_hz : 0.0;
  }
};

// Reads a RIFF WAVE file's bytes: 8-, 16-, 24- and 32-bit PCM and 32-bit float, plain or
// in the extensible header. A data chunk whose size runs past the end of the file (a
// capture cut off before its header was finished) is taken up to the end, with a note.
// Returns nothing and says why in `error` when the bytes are no WAV it can read, or have
// no channel `channel`.
std::optional<Audio> ReadWav(std::span<const uint8_t> bytes, std::string* error,
                             int channel = kMixChannels);

// "PCM 16-bit, 2 channels, 48000 Hz".
std::string Describe(const Format& format);

struct SegmentOptions {
  // A stretch is sound where half its peak-to-peak swing reaches this level (dB of full
  // scale); a level held still (a speaker's cone left out) is silence however high.
  double threshold_dbfs = -40.0;
  // Quiet stretches shorter than this inside a sound belong to it (a note's own cycles
  // at low pitch, a DSP's gap between blocks).
  double min_gap_s = 0.020;
  // Sounds shorter than this are clicks and are left out.
  double min_sound_s = 0.002;
};

struct Segment {
  bool sound = false;
  int64_t start_frame = 0;
  int64_t frames = 0;
  // Sound only: the strongest frequency of the segment and its RMS level about its mean.
  double frequency_hz = 0.0;
  double rms = 0.0;
  double rms_dbfs() const;
};

// The file from start to end as alternating segments of sound and silence.
std::vector<Segment> Segments(const Audio& audio, const SegmentOptions& options);

// The strongest frequency in `samples` at `rate_hz`: the peak of a Hann-windowed,
// zero-padded FFT, placed between its bins by a parabola through the log magnitudes.
// 0 for a signal with no swing.
double MainFrequency(std::span<const float> samples, int rate_hz);

// RMS of `samples` about their mean.
double Rms(std::span<const float> samples);

}  // namespace vork::wav

#endif  // VORK_TOOLS_WAV_WAV_H_
