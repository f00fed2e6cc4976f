// vork-wav FILE: what a WAV file holds, as the sound tests and the comparison with DOSBox
// read it: its format and length, then its stretches of sound and silence, each sound
// with its pitch and level.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/cli/cli.h"
#include "tools/wav/wav.h"

namespace {

// The -3 dBFS quoted for a sine is its RMS: a full-scale sine has an RMS of 0.7071, and 20 *
// log10(0.7071) is about -3.01.
const char kDescription[] =
    "Prints a WAV file's format and duration, then its segments of sound and silence:\n"
    "where each starts and how long it lasts, and for each sound its main frequency\n"
    "(the peak of an FFT, placed between bins, to 0.1 Hz) and its RMS level about its\n"
    "mean in dB of full scale (a full-scale square wave is 0 dBFS, a sine -3 dBFS).\n"
    "The channels are mixed to one (their mean) before anything is measured, unless\n"
    "--channel picks one: a stereo pair in opposite phase mixes to silence.\n";

// Scripts rely on this field order, so it has to change together with the tab-separated printf
// calls in main.
const char kFooter[] =
    "With --tsv every line is tab-separated fields, for scripts:\n"
    "  format ENCODING BITS CHANNELS RATE_HZ\n"
    "  duration SECONDS FRAMES\n"
    "  sound START_S LENGTH_S FREQUENCY_HZ RMS_DBFS\n"
    "  silence START_S LENGTH_S\n"
    "\n"
    "Exit status: 0 read, 64 a bad command line, 65 a file that is no WAV it reads\n"
    "(PCM of 8, 16, 24 or 32 bits, 32-bit float), 66 a file that is missing.\n";

// Files larger than this are refused before they are read.
constexpr uintmax_t kMaxBytes = uintmax_t{2} << 30;

// Writes to stderr so that stdout carries results alone, and hands the status back so that main
// can report and leave in one return statement.
int Fail(const std::string& what, int status) {
  std::fprintf(stderr, "vork-wav: %s\n", what.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  bool tsv = false;
  vork::wav::SegmentOptions options;
  // The command line takes milliseconds and SegmentOptions holds seconds. Starting from the
  // struct's own defaults keeps them when an option is not given; the help strings repeat the
  // defaults as text and have to be kept in step by hand.
  double min_gap_ms = options.min_gap_s * 1000.0;
  double min_sound_ms = options.min_sound_s * 1000.0;
  std::unique_ptr<CLI::App> app = vork::cli::MakeApp("vork-wav", kDescription);
  app->add_option("FILE", path, "the WAV file")->required();
  app->add_option("--threshold", options.threshold_dbfs,
                  "the level where sound starts, dBFS of half the swing\n(default: -40)")
      ->type_name("DB")
      ->check(CLI::Range(-140.0, 0.0));
  app->add_option("--min-gap", min_gap_ms,
                  "quiet stretches shorter than this stay in the sound\naround them (default: 20)")
      ->type_name("MS")
      ->check(CLI::Range(0.0, 60000.0));
  app->add_option("--min-sound", min_sound_ms, "sounds shorter than this are left out (default: 2)")
      ->type_name("MS")
      ->check(CLI::Range(0.0, 60000.0));
  std::string channel_name = "mix";
  // Taken as text because it may be a word or a number; it is worked out after parsing.
  app->add_option("--channel", channel_name,
                  "what is measured: mix (the default), left, right or\na channel's number from 0")
      ->type_name("WHICH");
  app->add_flag("--tsv", tsv, "tab-separated lines for scripts");
  app->footer(kFooter);
  int status = vork::cli::Finish(
      "vork-wav", vork::cli::Parse(*app, std::vector<std::string>(argv + 1, argv + argc)));
  // Only a negative status lets the run go on, so a status of 0 also ends it here.
  if (status >= 0) return status;
  options.min_gap_s = min_gap_ms / 1000.0;
  int channel = vork::wav::kMixChannels;
  if (channel_name == "left") {
    channel = 0;
  } else if (channel_name == "right") {
    channel = 1;
  } else if (channel_name != "mix") {
    // strtol leaves end at the first character it could not use, so "3x" is refused at the x. An
    // empty string leaves end on the terminator and would pass as 0, hence its own test. The limit
    // of 31 is one below kMaxChannels in wav.cpp.
    char* end = nullptr;
    long number = std::strtol(channel_name.c_str(), &end, 10);
    if (channel_name.empty() || *end != '\0' || number < 0 || number > 31) {
      return Fail(
          "--channel takes mix, left, right or a number from 0 to 31, not \"" + channel_name + "\"",
          vork::cli::kUsage);
    }
    channel = static_cast<int>(number);
  }
  options.min_sound_s = min_sound_ms / 1000.0;

  vork::cli::PathProblem problem = vork::cli::CheckFile("the WAV file", path);
  if (!problem.ok()) return Fail(problem.message, problem.status);
  std::error_code size_error;
  // The whole file is held in memory below, which is why its size is capped; exactly 2 GiB still
  // passes.
  if (std::filesystem::file_size(path, size_error) > kMaxBytes) {
    return Fail(path + ": larger than 2 GiB", vork::cli::kDataError);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(path + ": cannot be read", vork::cli::kNoInput);
  // The stream buffer iterators copy raw bytes without skipping whitespace. The extra parentheses
  // around the first argument keep this from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  std::string error;
  // Whether the file has the chosen channel is settled in ReadWav, once the fmt chunk is known.
  std::optional<vork::wav::Audio> audio = vork::wav::ReadWav(bytes, &error, channel);
  if (!audio) return Fail(path + ": " + error, vork::cli::kDataError);

  const vork::wav::Format& format = audio->format;
  // A double, so that the divisions below keep their fractions: frame 24000 at 48000 Hz is 0.5 s,
  // where integer division would give 0.
  const double rate = format.rate_hz;
  std::vector<vork::wav::Segment> segments = vork::wav::Segments(*audio, options);
  if (tsv) {
    std::printf("format\t%s\t%d\t%d\t%d\n",
                format.encoding == vork::wav::Encoding::kFloat ? "float" : "pcm", format.bits,
                format.channels, format.rate_hz);
    std::printf("duration\t%.6f\t%zu\n", audio->duration_s(), audio->mono.size());
    for (const vork::wav::Segment& segment : segments) {
      if (segment.sound) {
        // Six decimals tell neighbouring frames apart even at 1000000 Hz, the highest rate read,
        // where a frame lasts 0.000001 s. A frequency of 0.0 means that no pitch was found.
        std::printf("sound\t%.6f\t%.6f\t%.1f\t%.1f\n", segment.start_frame / rate,
                    segment.frames / rate, segment.frequency_hz, segment.rms_dbfs());
      } else {
        std::printf("silence\t%.6f\t%.6f\n", segment.start_frame / rate, segment.frames / rate);
      }
    }
    return 0;
  }
  std::printf("%s: %s\n", path.c_str(), vork::wav::Describe(format).c_str());
  std::printf("duration %.3f s (%zu frames)\n", audio->duration_s(), audio->mono.size());
  // The note appears in this readable form alone, as the tab-separated branch has returned by now.
  if (!audio->note.empty()) std::printf("note: %s\n", audio->note.c_str());
  std::printf("%10s %10s  %-8s %12s %9s\n", "start s", "length s", "segment", "frequency Hz",
              "RMS dBFS");
  // The column widths repeat those of the heading above, so change them together.
  for (const vork::wav::Segment& segment : segments) {
    if (segment.sound) {
      std::printf("%10.3f %10.3f  %-8s %12.1f %9.1f\n", segment.start_frame / rate,
                  segment.frames / rate, "sound", segment.frequency_hz, segment.rms_dbfs());
    } else {
      std::printf("%10.3f %10.3f  %-8s\n", segment.start_frame / rate, segment.frames / rate,
                  "silence");
    }
  }
  return 0;
}
