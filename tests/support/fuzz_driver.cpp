// A small fuzz driver of our own for targets that define LLVMFuzzerTestOneInput: seed
// inputs first, then mutated and random inputs, bounded by a count and by wall time, from
// a fixed random seed so that a run in the test command is the same every time.
#include "tests/support/fuzz_driver.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define VORK_FUZZ_HAS_DEATH_CALLBACK 1
#endif

namespace {

using Bytes = std::vector<uint8_t>;

struct Settings {
  double seconds = 3.0;
  uint64_t runs = 1000000;
  size_t max_len = 4096;
  uint32_t seed = 1;
  std::string artifact = "fuzz-crash.bin";
  std::vector<std::string> seed_paths;
};

// The input being run, kept where a crash handler can reach it without allocating.
const uint8_t* g_current_data = nullptr;
size_t g_current_size = 0;
char g_artifact_path[4096] = "";

void WriteAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, at, size);
    if (n <= 0) return;
    at += n;
    size -= static_cast<size_t>(n);
  }
}

// Only async-signal-safe calls: open, write, close.
void SaveCurrentInput() {
  if (g_current_data == nullptr || g_artifact_path[0] == '\0') return;
  int fd = ::open(g_artifact_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  WriteAll(fd, g_current_data, g_current_size);
  ::close(fd);
  const char kNote[] = "\nfuzz: the input that failed is saved in ";
  WriteAll(STDERR_FILENO, kNote, sizeof kNote - 1);
  WriteAll(STDERR_FILENO, g_artifact_path, std::strlen(g_artifact_path));
  WriteAll(STDERR_FILENO, "\n", 1);
  g_current_data = nullptr;
}

void OnCrashSignal(int signal_number) {
  SaveCurrentInput();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void InstallCrashHandlers() {
  for (int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    ::signal(signal_number, OnCrashSignal);
  }
#ifdef VORK_FUZZ_HAS_DEATH_CALLBACK
  __sanitizer_set_death_callback(SaveCurrentInput);
#endif
}

bool ParseArguments(int argc, char** argv, Settings* settings) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (arg != name) return nullptr;
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fuzz: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (const char* v = value("--seconds")) {
      settings->seconds = std::atof(v);
    } else if (const char* v = value("--runs")) {
      settings->runs = std::strtoull(v, nullptr, 10);
    } else if (const char* v = value("--max-len")) {
      settings->max_len = std::max<size_t>(1, std::strtoull(v, nullptr, 10));
    } else if (const char* v = value("--seed")) {
      settings->seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    } else if (const char* v = value("--artifact")) {
      settings->artifact = v;
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "fuzz: unknown option %s\n", arg.c_str());
      return false;
    } else {
      settings->seed_paths.push_back(arg);
    }
  }
  return true;
}

bool ReadSeeds(const std::vector<std::string>& paths, std::vector<Bytes>* seeds) {
  std::vector<std::filesystem::path> files;
  for (const std::string& path : paths) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else if (std::filesystem::is_regular_file(path, error)) {
      files.emplace_back(path);
    } else {
      std::fprintf(stderr, "fuzz: no seed file or folder %s\n", path.c_str());
      return false;
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    seeds->emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return true;
}

void RunOne(const Bytes& input) {
  // An empty vector's data() may be null; the target still gets a valid pointer.
  static const uint8_t kNothing = 0;
  g_current_data = input.empty() ? &kNothing : input.data();
  g_current_size = input.size();
  LLVMFuzzerTestOneInput(g_current_data, g_current_size);
  g_current_data = nullptr;
}

// Values that sit on the edges of bytes, words and double words.
constexpr uint8_t kEdgeBytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF, 0x0A, 0x0D, 0x20, 0x1A};

class Mutator {
 public:
  Mutator(uint32_t seed, size_t max_len) : random_(seed), max_len_(max_len) {}

  Bytes Next(const std::vector<Bytes>& seeds) {
    // One input in eight is made from nothing; the others start from a seed.
    Bytes out;
    if (seeds.empty() || Below(8) == 0) {
      out.resize(Below(std::min<size_t>(max_len_, 256) + 1));
      for (uint8_t& byte : out) byte = static_cast<uint8_t>(random_());
      return out;
    }
    out = seeds[Below(seeds.size())];
    size_t changes = 1 + Below(8);
    for (size_t i = 0; i < changes; ++i) Mutate(seeds, &out);
    if (out.size() > max_len_) out.resize(max_len_);
    return out;
  }

 private:
  size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(random_() % n); }

  void Mutate(const std::vector<Bytes>& seeds, Bytes* data) {
    Bytes& d = *data;
    switch (Below(7)) {
      case 0:
        if (!d.empty()) d[Below(d.size())] ^= static_cast<uint8_t>(1u << Below(8));
        break;
      case 1:
        if (!d.empty()) d[Below(d.size())] = static_cast<uint8_t>(random_());
        break;
      case 2:
        if (!d.empty()) d[Below(d.size())] = kEdgeBytes[Below(sizeof kEdgeBytes)];
        break;
      case 3: {
        size_t at = Below(d.size() + 1), count = 1 + Below(8);
        Bytes insert(count);
        for (uint8_t& byte : insert) byte = static_cast<uint8_t>(random_());
        d.insert(d.begin() + static_cast<ptrdiff_t>(at), insert.begin(), insert.end());
        break;
      }
      case 4:
        if (!d.empty()) {
          size_t at = Below(d.size()), count = 1 + Below(std::min<size_t>(d.size() - at, 16));
          d.erase(d.begin() + static_cast<ptrdiff_t>(at),
                  d.begin() + static_cast<ptrdiff_t>(at + count));
        }
        break;
      case 5:
        if (!d.empty()) {
          // A piece of the input again, elsewhere: repeated structure reaches deeper.
          size_t from = Below(d.size()), count = 1 + Below(std::min<size_t>(d.size() - from, 32));
          Bytes piece(d.begin() + static_cast<ptrdiff_t>(from),
                      d.begin() + static_cast<ptrdiff_t>(from + count));
          size_t at = Below(d.size() + 1);
          d.insert(d.begin() + static_cast<ptrdiff_t>(at), piece.begin(), piece.end());
        }
        break;
      default: {
        // The front of this input with the back of another seed.
        const Bytes& other = seeds[Below(seeds.size())];
        size_t keep = Below(d.size() + 1), from = Below(other.size() + 1);
        d.resize(keep);
        d.insert(d.end(), other.begin() + static_cast<ptrdiff_t>(from), other.end());
        break;
      }
    }
  }

  std::mt19937 random_;
  size_t max_len_;
};

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArguments(argc, argv, &settings)) return 2;
  std::vector<Bytes> seeds;
  if (!ReadSeeds(settings.seed_paths, &seeds)) return 2;
  std::snprintf(g_artifact_path, sizeof g_artifact_path, "%s", settings.artifact.c_str());
  InstallCrashHandlers();

  const char* name = argc > 0 ? argv[0] : "fuzz";
  auto start = std::chrono::steady_clock::now();
  auto elapsed_s = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (const Bytes& seed : seeds) RunOne(seed);
  Mutator mutator(settings.seed, settings.max_len);
  uint64_t random_runs = 0;
  while (random_runs < settings.runs && elapsed_s() < settings.seconds) {
    RunOne(mutator.Next(seeds));
    ++random_runs;
  }
  std::printf("%s: %zu seed inputs and %llu random inputs (seed %u) in %.2f s, none failed\n",
              std::filesystem::path(name).filename().c_str(), seeds.size(),
              static_cast<unsigned long long>(random_runs), settings.seed, elapsed_s());
  return 0;
}
