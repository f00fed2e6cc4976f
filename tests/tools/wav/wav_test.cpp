#include "tools/wav/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace vork::wav {
namespace {

constexpr int kRate = 48000;

void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

struct WavShape {
  uint16_t tag = 1;
  int channels = 1;
  int rate_hz = kRate;
  int bits = 16;
  bool extensible = false;
};

// A WAV file of `shape` holding `samples` (interleaved, already in the file's encoding);
// `data_size` overrides the data chunk's stated size, `extra` goes in a chunk before it.
std::vector<uint8_t> WavBytes(const WavShape& shape, const std::vector<uint8_t>& samples,
                              std::optional<uint32_t> data_size = std::nullopt,
                              const std::string& extra = "") {
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  Put32(out, 0);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, shape.extensible ? 40 : 16);
  Put16(out, shape.extensible ? 0xFFFE : shape.tag);
  Put16(out, static_cast<uint32_t>(shape.channels));
  Put32(out, static_cast<uint32_t>(shape.rate_hz));
  Put32(out, static_cast<uint32_t>(shape.rate_hz * shape.channels * shape.bits / 8));
  Put16(out, static_cast<uint32_t>(shape.channels * shape.bits / 8));
  Put16(out, static_cast<uint32_t>(shape.bits));
  if (shape.extensible) {
    Put16(out, 22);
    Put16(out, static_cast<uint32_t>(shape.bits));
    Put32(out, 0);
    Put16(out, shape.tag);
    for (int i = 0; i < 14; ++i) out.push_back(0);
  }
  if (!extra.empty()) {
    PutTag(out, "LIST");
    Put32(out, static_cast<uint32_t>(extra.size()));
    out.insert(out.end(), extra.begin(), extra.end());
    if (extra.size() & 1) out.push_back(0);
  }
  PutTag(out, "data");
  Put32(out, data_size.value_or(static_cast<uint32_t>(samples.size())));
  out.insert(out.end(), samples.begin(), samples.end());
  uint32_t riff = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return out;
}

// 16-bit mono PCM of `count` frames of `wave(t)` (t in seconds, values in -1..1).
std::vector<uint8_t> Pcm16(size_t count, const std::function<double(double)>& wave) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count; ++i) {
    double value = std::clamp(wave(static_cast<double>(i) / kRate), -1.0, 32767.0 / 32768.0);
    Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * 32768.0))));
  }
  return out;
}

Audio Read(const std::vector<uint8_t>& bytes) {
  std::string error;
  std::optional<Audio> audio = ReadWav(bytes, &error);
  EXPECT_TRUE(audio.has_value()) << error;
  return audio.value_or(Audio{});
}

TEST(WavRead, EveryEncodingGivesTheSameTwoSamples) {
  // +0.5 then -0.25 in each encoding, as the file holds them.
  struct Case {
    const char* name;
    WavShape shape;
    std::vector<uint8_t> samples;
  };
  auto f32 = [](float a, float b) {
    std::vector<uint8_t> out(8);
    std::memcpy(out.data(), &a, 4);
    std::memcpy(out.data() + 4, &b, 4);
    return out;
  };
  const std::vector<Case> cases = {
      {"8-bit", {1, 1, kRate, 8, false}, {192, 96}},
      {"16-bit", {1, 1, kRate, 16, false}, {0x00, 0x40, 0x00, 0xE0}},
      {"24-bit", {1, 1, kRate, 24, false}, {0, 0, 0x40, 0, 0, 0xE0}},
      {"32-bit", {1, 1, kRate, 32, false}, {0, 0, 0, 0x40, 0, 0, 0, 0xE0}},
      {"float", {3, 1, kRate, 32, false}, f32(0.5f, -0.25f)},
      {"extensible 16-bit", {1, 1, kRate, 16, true}, {0x00, 0x40, 0x00, 0xE0}},
      {"extensible float", {3, 1, kRate, 32, true}, f32(0.5f, -0.25f)},
      // One frame of two channels is their mean: (0.75 + 0.25) / 2, then (-0.5 + 0) / 2.
      {"stereo", {1, 2, kRate, 16, false}, {0x00, 0x60, 0x00, 0x20, 0x00, 0xC0, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Audio audio = Read(WavBytes(c.shape, c.samples));
    ASSERT_EQ(audio.mono.size(), 2u);
    EXPECT_NEAR(audio.mono[0], 0.5, 1e-6);
    EXPECT_NEAR(audio.mono[1], -0.25, 1e-6);
    EXPECT_EQ(audio.format.rate_hz, kRate);
    EXPECT_TRUE(audio.note.empty());
  }
}

TEST(WavRead, OneChannelOrTheirMix) {
  // Left +0.5, right -0.5: a pair in opposite phase.
  std::vector<uint8_t> samples = {0x00, 0x40, 0x00, 0xC0};
  std::vector<uint8_t> bytes = WavBytes({1, 2, kRate, 16, false}, samples);
  struct Case {
    int channel;
    float value;
  };
  for (const Case& c : {Case{kMixChannels, 0.0f}, Case{0, 0.5f}, Case{1, -0.5f}}) {
    SCOPED_TRACE(c.channel);
    std::string error;
    std::optional<Audio> audio = ReadWav(bytes, &error, c.channel);
    ASSERT_TRUE(audio.has_value()) << error;
    ASSERT_EQ(audio->mono.size(), 1u);
    EXPECT_EQ(audio->mono[0], c.value);
  }
  std::string error;
  EXPECT_FALSE(ReadWav(bytes, &error, 2).has_value());
  EXPECT_NE(error.find("no channel 2 (it has 2"), std::string::npos) << error;
}

TEST(WavRead, RefusesWhatItCannotReadAndSaysWhy) {
  std::vector<uint8_t> good = WavBytes({}, {0, 0});
  auto without = [&](size_t at, size_t count) {
    std::vector<uint8_t> out = good;
    out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + count));
    return out;
  };
  std::vector<uint8_t> data_first = {'R', 'I', 'F', 'F', 0,   0, 0, 0, 'W', 'A', 'V',
                                     'E', 'd', 'a', 't', 'a', 2, 0, 0, 0,   0,   0};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "not a RIFF WAVE file"},
      {"AVI",
       [&] {
         auto b = good;
         b[8] = 'A';
         return b;
       }(),
       "not a RIFF WAVE file"},
      {"no fmt", data_first, "its data chunk comes before its fmt chunk"},
      {"no data", without(36, 10), "it has no data chunk"},
      {"ADPCM", WavBytes({2, 1, kRate, 4, false}, {0}), "of format 2"},
      {"12-bit", WavBytes({1, 1, kRate, 12, false}, {0, 0}), "12-bit PCM"},
      {"64-bit float", WavBytes({3, 1, kRate, 64, false}, {0}), "other than 32 bits"},
      {"no channels", WavBytes({1, 0, kRate, 16, false}, {}), "0 channels"},
      {"no rate", WavBytes({1, 1, 0, 16, false}, {0, 0}), "rate is 0 Hz"},
      {"fmt cut short",
       [&] {
         auto b = good;
         b.resize(24);
         return b;
       }(),
       "fmt chunk runs past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(ReadWav(c.bytes, &error).has_value());
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(WavRead, ACaptureCutOffIsReadToItsEnd) {
  std::vector<uint8_t> samples = Pcm16(100, [](double) { return 0.25; });
  // A writer stopped before it filled in the sizes: 0, or what it meant to write.
  for (uint32_t stated : {0u, 1000000u}) {
    SCOPED_TRACE(stated);
    Audio audio = Read(WavBytes({}, samples, stated));
    EXPECT_EQ(audio.mono.size(), 100u);
    EXPECT_NE(audio.note.find("read up to the end"), std::string::npos);
  }
  // A frame cut in half is left out; an odd chunk before the data is skipped with its pad.
  samples.pop_back();
  Audio odd = Read(WavBytes({}, samples, 1000000u, "odd"));
  EXPECT_EQ(odd.mono.size(), 99u);
}

TEST(WavPitch, SinesAndSquaresToATenthOfAHertz) {
  struct Case {
    double hz;
    double seconds;
    bool square;
  };
  const std::vector<Case> cases = {
      {55.3, 1.0, false},     {440.0, 0.05, false},
      {1234.5, 0.3, false},   {8000.0, 0.2, false},
      {18.2 * 50, 0.5, true}, {1193182.0 / 2711, 0.25, true},  // the speaker at count 2711
      {3000.0, 5.0, false},                                    // longer than the stretch measured
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    std::vector<float> x(static_cast<size_t>(c.seconds * kRate));
    for (size_t i = 0; i < x.size(); ++i) {
      double phase = 2.0 * std::numbers::pi * c.hz * static_cast<double>(i) / kRate + 0.3;
      x[i] = static_cast<float>(c.square ? (std::sin(phase) >= 0 ? 0.5 : -0.5)
                                         : 0.7 * std::sin(phase));
    }
    EXPECT_NEAR(MainFrequency(x, kRate), c.hz, 0.1);
  }
  EXPECT_EQ(MainFrequency(std::vector<float>(1000, 0.5f), kRate), 0.0);
}

TEST(WavSegments, FindsEachNoteWithItsPlacePitchAndLevel) {
  // 100 ms of silence, 300 ms at 440 Hz, 200 ms of silence with the speaker's level held
  // up, 150 ms at 880 Hz broken by 10 ms of nothing, 50 ms of silence.
  auto wave = [](double t) -> double {
    if (t < 0.1) return 0.0;
    if (t < 0.4) return 0.5 * std::sin(2 * std::numbers::pi * 440.0 * (t - 0.1));
    if (t < 0.6) return 0.3;
    if (t < 0.75 && (t < 0.65 || t >= 0.66)) {
      return 0.25 * std::sin(2 * std::numbers::pi * 880.0 * (t - 0.6));
    }
    return 0.0;
  };
  Audio audio = Read(WavBytes({}, Pcm16(static_cast<size_t>(0.8 * kRate), wave)));
  EXPECT_NEAR(audio.duration_s(), 0.8, 1e-9);
  std::vector<Segment> segments = Segments(audio, {});
  ASSERT_EQ(segments.size(), 5u);
  struct Expected {
    bool sound;
    double start_s, length_s, hz, dbfs;
  };
  // A sine's first and last samples near zero fall under the threshold: a sample or two.
  const Expected expected[] = {{false, 0.0, 0.1, 0, 0},
                               {true, 0.1, 0.3, 440.0, 20 * std::log10(0.5 / std::sqrt(2.0))},
                               {false, 0.4, 0.2, 0, 0},
                               {true, 0.6, 0.15, 880.0, 20 * std::log10(0.25 / std::sqrt(2.0))},
                               {false, 0.75, 0.05, 0, 0}};
  for (size_t i = 0; i < segments.size(); ++i) {
    SCOPED_TRACE(i);
    const Segment& s = segments[i];
    EXPECT_EQ(s.sound, expected[i].sound);
    EXPECT_NEAR(s.start_frame / double{kRate}, expected[i].start_s, 3.0 / kRate);
    EXPECT_NEAR(s.frames / double{kRate}, expected[i].length_s, 4.0 / kRate);
    if (!s.sound) continue;
    EXPECT_NEAR(s.frequency_hz, expected[i].hz, 0.1);
    // The gap of nothing inside the second note takes a little of its level.
    EXPECT_NEAR(s.rms_dbfs(), expected[i].dbfs, 0.4);
  }
  // With a shorter join the broken note is two.
  SegmentOptions fine;
  fine.min_gap_s = 0.005;
  EXPECT_EQ(Segments(audio, fine).size(), 7u);
}

TEST(WavSegments, StepsAndSilenceAreNoSound) {
  // A speaker cone pushed out and left there, a lone click, and all-quiet files.
  auto step = [](double t) { return t < 0.05 ? 0.0 : 0.6; };
  auto click = [](double t) { return std::abs(t - 0.05) < 0.5 / kRate ? 0.9 : 0.0; };
  for (const auto& wave :
       std::vector<std::function<double(double)>>{step, click, [](double) { return 0.0; }}) {
    std::vector<Segment> segments = Segments(Read(WavBytes({}, Pcm16(4800, wave))), {});
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_FALSE(segments[0].sound);
    EXPECT_EQ(segments[0].frames, 4800);
  }
  EXPECT_TRUE(Segments(Read(WavBytes({}, {})), {}).empty());
}

TEST(WavTool, PrintsTheSegmentsForScripts) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "vork-wav-test";
  std::filesystem::create_directories(dir);
  auto wave = [](double t) {
    return t >= 0.25 && t < 0.75 ? 0.5 * std::cos(2 * std::numbers::pi * 1000.0 * t) : 0.0;
  };
  std::vector<uint8_t> bytes = WavBytes({}, Pcm16(kRate, wave));
  std::ofstream(dir / "tone.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::ofstream(dir / "text.wav") << "not a wave\n";
  auto run = [&](const std::string& args, int* status) {
    std::string command = std::string(VORK_WAV_TOOL) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    *status = WEXITSTATUS(pclose(pipe));
    return out;
  };
  int status = -1;
  EXPECT_EQ(run("--tsv " + (dir / "tone.wav").string(), &status),
            "format\tpcm\t16\t1\t48000\n"
            "duration\t1.000000\t48000\n"
            "silence\t0.000000\t0.250000\n"
            "sound\t0.250000\t0.500000\t1000.0\t-9.0\n"
            "silence\t0.750000\t0.250000\n");
  EXPECT_EQ(status, 0);
  EXPECT_NE(run((dir / "text.wav").string(), &status).find("text.wav: not a RIFF WAVE file"),
            std::string::npos);
  EXPECT_EQ(status, 65);
  run((dir / "missing.wav").string(), &status);
  EXPECT_EQ(status, 66);
  run("--channel middle " + (dir / "tone.wav").string(), &status);
  EXPECT_EQ(status, 64);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vork::wav
