/*
 * Decodes the bytes of a RIFF WAVE file into one float per frame, then cuts that signal into
 * stretches of sound and silence. ReadWav walks the chunks, has ReadFormat check the fmt chunk and
 * converts the data chunk through SampleAt. Segments takes the resulting Audio, finds the loud
 * runs and passes those it keeps to MainFrequency, which uses Fft, and to Rms. The limits
 * ReadFormat enforces carry the later arithmetic: at least one channel and whole bytes per sample
 * keep the frame size above zero. Nothing is kept between calls.
 */
#include "tools/wav/wav.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace vork::wav {

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The --channel option in main.cpp stops at 31, one below this, so the two change together.
constexpr int kMaxChannels = 32;
constexpr int kMaxRateHz = 1000000;

// The most frames the pitch is measured over (the middle of a longer segment): some
// 2.7 s at 48 kHz, a few hundred cycles of anything audible.
constexpr size_t kMaxPitchFrames = size_t{1} << 17;
// The FFT is at least this many times the samples long, so the peak's bins are close
// enough for the parabola to place it within a small share of one.
constexpr size_t kPadFactor = 4;
// Below this a peak is what is left of the mean, not a pitch.
constexpr double kLowestPitchHz = 15.0;

// Does no bounds check: the caller makes sure that four bytes exist at `at`. Each byte is widened
// to unsigned before its shift, since a promoted int could overflow when shifted by 24. The bytes
// 44 AC 00 00 (hex) give 44100.
uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Returns false so that ReadFormat can fail in one statement; ReadWav ignores the result and
// returns nullopt itself. A null error drops the message.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// One sample of `format` at `at`, in -1..1.
float SampleAt(const Format& format, const uint8_t* at) {
  if (format.encoding == Encoding::kFloat) {
    float value;
    // Copied rather than cast, because the sample may lie at an unaligned address.
    std::memcpy(&value, at, sizeof value);
    // One NaN or infinity would spread through the means and the FFT of a whole segment, so it
    // counts as zero. Finite values beyond 1 pass unchanged.
    return std::isfinite(value) ? value : 0.0f;
  }
  switch (format.bits) {
    // 8-bit samples are unsigned with 128 as the middle: 0 gives -1 and 255 gives about 0.992.
    case 8: return (static_cast<int>(at[0]) - 128) / 128.0f;
    case 16: return static_cast<int16_t>(at[0] | at[1] << 8) / 32768.0f;
    case 24: {
      // The three bytes go to the top of a 32-bit word so that the shift back down by 8 carries
      // the sign: FF FF FF becomes 0xFFFFFF00, then -1.
      int32_t value = static_cast<int32_t>(static_cast<uint32_t>(at[0]) << 8 |
                                           static_cast<uint32_t>(at[1]) << 16 |
                                           static_cast<uint32_t>(at[2]) << 24) >>
                      8;
      return static_cast<float>(value / 8388608.0);
    }
    // Only 32-bit PCM gets here, as ReadFormat refuses the other sizes.
    default: {
      int32_t value;
      std::memcpy(&value, at, sizeof value);
      return static_cast<float>(value / 2147483648.0);
    }
  }
}

// Fills the format as it goes, so after a false return it may be half set; ReadWav then gives up
// the whole Audio.
bool ReadFormat(std::span<const uint8_t> chunk, Format* format, std::string* error) {
  if (chunk.size() < 16) return Fail(error, "its fmt chunk is shorter than 16 bytes");
  uint16_t tag = Le16(chunk, 0);
  if (tag == kTagExtensible) {
    if (chunk.size() < 26) return Fail(error, "its extensible fmt chunk is cut short");
    // The sub-format GUID starts with the plain format's tag.
    tag = Le16(chunk, 24);
  }
  // Bytes 8 to 13, the byte rate and block size, are not read: ReadWav works out the frame size
  // from channels and bits.
  format->channels = Le16(chunk, 2);
  uint32_t rate = Le32(chunk, 4);
  format->bits = Le16(chunk, 14);
  if (tag == kTagPcm) {
    format->encoding = Encoding::kPcm;
    if (format->bits != 8 && format->bits != 16 && format->bits != 24 && format->bits != 32) {
      return Fail(error, "it holds " + std::to_string(format->bits) +
                             "-bit PCM (8, 16, 24 and 32 bits are read)");
    }
  } else if (tag == kTagFloat) {
    format->encoding = Encoding::kFloat;
    if (format->bits != 32) return Fail(error, "it holds float samples of other than 32 bits");
  } else {
    return Fail(error,
                "its samples are of format " + std::to_string(tag) + " (PCM and float are read)");
  }
  if (format->channels < 1 || format->channels > kMaxChannels) {
    return Fail(error, "it says it has " + std::to_string(format->channels) + " channels");
  }
  // Tested while still unsigned: a huge rate could turn negative in the cast to int below.
  if (rate < 1 || rate > kMaxRateHz) {
    return Fail(error, "it says its rate is " + std::to_string(rate) + " Hz");
  }
  format->rate_hz = static_cast<int>(rate);
  return true;
}

// In-place forward radix-2 transform, without scaling. The size must be a power of two, which
// MainFrequency ensures with bit_ceil.
void Fft(std::vector<std::complex<double>>& values) {
  const size_t n = values.size();
  // Puts the values in bit-reversed order. j counts with its carry running from the top bit down,
  // so for n = 8 it goes 4, 2, 6, 1 as i goes 1, 2, 3, 4. Testing i < j swaps each pair once;
  // without it the second visit would undo the first.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(values[i], values[j]);
  }
  // Each pass joins neighbouring transforms of half the length into one of the full length,
  // starting from single values.
  for (size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t start = 0; start < n; start += length) {
      std::complex<double> turn(1.0, 0.0);
      for (size_t k = 0; k < length / 2; ++k) {
        std::complex<double> even = values[start + k];
        std::complex<double> odd = values[start + k + length / 2] * turn;
        values[start + k] = even + odd;
        values[start + k + length / 2] = even - odd;
        turn *= step;
      }
    }
  }
}

}  // namespace

std::optional<Audio> ReadWav(std::span<const uint8_t> bytes, std::string* error, int channel) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    Fail(error, "not a RIFF WAVE file");
    return std::nullopt;
  }
  Audio audio;
  bool have_format = false;
  size_t at = 12;
  // Goes on only while a whole 8-byte chunk header fits, which also keeps `left` from wrapping
  // below zero.
  while (at + 8 <= bytes.size()) {
    uint32_t size = Le32(bytes, at + 4);
    size_t body = at + 8;
    size_t left = bytes.size() - body;
    bool is_data = std::memcmp(bytes.data() + at, "data", 4) == 0;
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
      if (size > left) {
        Fail(error, "its fmt chunk runs past the end of the file");
        return std::nullopt;
      }
      if (!ReadFormat(bytes.subspan(body, size), &audio.format, error)) return std::nullopt;
      // kMixChannels has to be negative: it must pass this test for any channel count and stay
      // distinct from channel 0.
      if (channel >= audio.format.channels) {
        Fail(error, "it has no channel " + std::to_string(channel) + " (it has " +
                        std::to_string(audio.format.channels) + ", counted from 0)");
        return std::nullopt;
      }
      have_format = true;
    } else if (is_data) {
      // Without the format the size of a frame is unknown.
      if (!have_format) {
        Fail(error, "its data chunk comes before its fmt chunk");
        return std::nullopt;
      }
      size_t taken = size;
      // A writer that was stopped before it went back to fill in the sizes leaves them
      // 0 or too large; the samples are still there up to the end.
      if (size > left || (size == 0 && left > 0)) {
        // With a stated size of 0 and 96000 bytes following, all 96000 are taken. A size of 0 with
        // nothing after it is a plain empty recording and gets no note.
        taken = left;
        audio.note = "the data chunk says " + std::to_string(size) + " bytes and " +
                     std::to_string(left) + " follow: read up to the end of the file";
      }
      const size_t frame_bytes =
          static_cast<size_t>(audio.format.channels) * static_cast<size_t>(audio.format.bits / 8);
      // Rounds down, dropping a cut-off last frame: 10 bytes of 16-bit stereo, at 4 bytes a frame,
      // give 2 frames.
      const size_t frames = taken / frame_bytes;
      audio.mono.resize(frames);
      const uint8_t* sample = bytes.data() + body;
      const size_t sample_bytes = static_cast<size_t>(audio.format.bits / 8);
      for (size_t frame = 0; frame < frames; ++frame, sample += frame_bytes) {
        if (channel != kMixChannels) {
          audio.mono[frame] = SampleAt(audio.format, sample + channel * sample_bytes);
          continue;
        }
        double sum = 0.0;
        for (int each = 0; each < audio.format.channels; ++each) {
          sum += SampleAt(audio.format, sample + each * sample_bytes);
        }
        audio.mono[frame] = static_cast<float>(sum / audio.format.channels);
      }
      return audio;
    }
    if (size > left) break;
    // Chunks start at even offsets and the pad byte is not counted in the size: a body at 44 of 5
    // bytes puts the next chunk at 50.
    at = body + size + (size & 1);
  }
  Fail(error, have_format ? "it has no data chunk" : "it has no fmt chunk");
  return std::nullopt;
}

std::string Describe(const Format& format) {
  std::string text = format.encoding == Encoding::kFloat ? "float " : "PCM ";
  text += std::to_string(format.bits) + "-bit, " + std::to_string(format.channels) +
          (format.channels == 1 ? " channel, " : " channels, ") + std::to_string(format.rate_hz) +
          " Hz";
  return text;
}

// Zero gets its own case as it has no logarithm; an RMS of 0.5 gives about -6.02.
double Segment::rms_dbfs() const {
  return rms > 0.0 ? 20.0 * std::log10(rms) : -INFINITY;
}

// Taking the mean off first keeps a constant offset from counting as level.
double Rms(std::span<const float> samples) {
  if (samples.empty()) return 0.0;
  double mean = 0.0;
  for (float value : samples) mean += value;
  mean /= static_cast<double>(samples.size());
  double sum = 0.0;
  for (float value : samples) sum += (value - mean) * (value - mean);
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Takes the strongest bin of a windowed, zero-padded spectrum and refines it with its two
// neighbours. Returns 0 when there are too few samples or no peak to speak of.
double MainFrequency(std::span<const float> samples, int rate_hz) {
  if (samples.size() < 4 || rate_hz <= 0) return 0.0;
  if (samples.size() > kMaxPitchFrames) {
    samples = samples.subspan((samples.size() - kMaxPitchFrames) / 2, kMaxPitchFrames);
  }
  const size_t count = samples.size();
  double mean = 0.0;
  for (float value : samples) mean += value;
  mean /= static_cast<double>(count);
  // Starts out all zeros, so whatever lies past `count` is the padding: 3000 samples become 12000,
  // rounded up to 16384.
  std::vector<std::complex<double>> values(std::bit_ceil(count * kPadFactor));
  for (size_t i = 0; i < count; ++i) {
    // A Hann window fades both ends towards zero, so that the cut edges do not smear the peak over
    // distant bins.
    double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) /
                                         static_cast<double>(count));
    values[i] = (samples[i] - mean) * window;
  }
  Fft(values);
  const size_t n = values.size();
  const double bin_hz = static_cast<double>(rate_hz) / static_cast<double>(n);
  // At 48000 Hz and 16384 points a bin is about 2.93 Hz, so the search starts at bin 6. Starting
  // at 1 or above and stopping short of n / 2 keeps both neighbours of the best bin in range.
  size_t first = std::max<size_t>(1, static_cast<size_t>(std::ceil(kLowestPitchHz / bin_hz)));
  size_t best = 0;
  double best_power = 0.0;
  for (size_t k = first; k + 1 < n / 2; ++k) {
    double power = std::norm(values[k]);
    if (power > best_power) {
      best_power = power;
      best = k;
    }
  }
  if (best == 0 || best_power <= 1e-24) return 0.0;
  // The tiny addend keeps the logarithm finite for a bin of zero power.
  auto log_power = [&](size_t k) { return std::log(std::norm(values[k]) + 1e-300); };
  double a = log_power(best - 1), b = log_power(best), c = log_power(best + 1);
  double denominator = a - 2.0 * b + c;
  // The top of the parabola through the three points: for 1, 3 and 2 the shift is 0.5 * -1 / -3,
  // about 0.17 of a bin towards the larger neighbour. The clamp below holds it to half a bin when
  // the best bin is no true local peak.
  double shift = denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0;
  return (static_cast<double>(best) + std::clamp(shift, -0.5, 0.5)) * bin_hz;
}

// The segments come in order and cover every frame from 0 to the end without overlap; empty audio
// gives none.
std::vector<Segment> Segments(const Audio& audio, const SegmentOptions& options) {
  const std::vector<float>& x = audio.mono;
  const int64_t total = static_cast<int64_t>(x.size());
  const int rate = std::max(1, audio.format.rate_hz);
  // Decibels to amplitude: -40 becomes 0.01.
  const float threshold = static_cast<float>(std::pow(10.0, options.threshold_dbfs / 20.0));
  // Loudness is judged a millisecond at a time, then the edges to the sample.
  const int64_t block = std::max<int64_t>(1, rate / 1000);
  struct Run {
    int64_t start, end;
  };
  std::vector<Run> runs;
  for (int64_t start = 0; start < total; start += block) {
    int64_t end = std::min(total, start + block);
    auto [low, high] = std::minmax_element(x.begin() + start, x.begin() + end);
    // Half the distance from lowest to highest sample, so a constant offset alone counts as
    // silence.
    if ((*high - *low) / 2.0f < threshold) continue;
    if (!runs.empty() && runs.back().end == start) {
      runs.back().end = end;
    } else {
      runs.push_back({start, end});
    }
  }
  const int64_t min_gap = static_cast<int64_t>(options.min_gap_s * rate);
  const int64_t min_sound = static_cast<int64_t>(options.min_sound_s * rate);
  std::vector<Run> joined;
  for (const Run& run : runs) {
    // Gaps are measured between whole blocks, before the edges are trimmed below.
    if (!joined.empty() && run.start - joined.back().end < min_gap) {
      joined.back().end = run.end;
    } else {
      joined.push_back(run);
    }
  }
  std::vector<Segment> segments;
  int64_t at = 0;
  for (Run run : joined) {
    // To the sample: from the first one that leaves the level held before, to the last
    // one away from the level held after.
    if (run.start > 0) {
      float before = x[static_cast<size_t>(run.start - 1)];
      while (run.start < run.end &&
             std::abs(x[static_cast<size_t>(run.start)] - before) < threshold) {
        ++run.start;
      }
    }
    if (run.end < total) {
      float after = x[static_cast<size_t>(run.end)];
      while (run.end > run.start &&
             std::abs(x[static_cast<size_t>(run.end - 1)] - after) < threshold) {
        --run.end;
      }
    }
    // Trimming can empty a run, so at least one frame is asked for even when min_sound is 0. A run
    // dropped here leaves `at` where it was, and the next silence takes in its frames.
    if (run.end - run.start < std::max<int64_t>(1, min_sound)) continue;
    if (run.start > at) segments.push_back({false, at, run.start - at, 0.0, 0.0});
    std::span<const float> samples(x.data() + run.start, static_cast<size_t>(run.end - run.start));
    segments.push_back(
        {true, run.start, run.end - run.start, MainFrequency(samples, rate), Rms(samples)});
    at = run.end;
  }
  if (at < total) segments.push_back({false, at, total - at, 0.0, 0.0});
  return segments;
}

}  // namespace vork::wav
