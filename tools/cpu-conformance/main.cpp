// cpu-conformance [--cpu MODEL] DIR: runs a folder of single-instruction tests recorded
// from a real chip (an 8086, or a 286 in real mode) on the interpreter's model of it and
// prints every test that ends differently, then "N passed, N failed".
//
// The folder holds OP.tsv.gz or OP.REG.tsv.gz files, one test a line (idx, name, bytes,
// initial registers, initial RAM, final registers, final RAM; registers as 14 hex words
// ax bx cx dx cs ss ds es sp bp si di ip flags; RAM as address:byte pairs), and a
// metadata.json whose "opcodes" give a "flags-mask" where some flags are undefined.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vpc/core/memory.h"
#include "vpc/cpu/cpu.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The registers in the order the test files list them.
constexpr int kRegisterCount = 14;
constexpr const char* kRegisterNames[kRegisterCount] = {
    "ax", "bx", "cx", "dx", "cs", "ss", "ds", "es", "sp", "bp", "si", "di", "ip", "flags"};
constexpr int kFlagsIndex = 13;
// Port reads on the recording rig answered with all bits set.
constexpr uint8_t kFloatingBus = 0xFF;

using RegisterList = std::array<uint16_t, kRegisterCount>;

void LoadRegisters(const RegisterList& list, vpc::Registers& r) {
  r.ax() = list[0];
  r.bx() = list[1];
  r.cx() = list[2];
  r.dx() = list[3];
  r.cs() = list[4];
  r.ss() = list[5];
  r.ds() = list[6];
  r.es() = list[7];
  r.sp() = list[8];
  r.bp() = list[9];
  r.si() = list[10];
  r.di() = list[11];
  r.ip = list[12];
  r.flags = list[13];
}

RegisterList SaveRegisters(const vpc::Registers& r) {
  return {r.ax(), r.bx(), r.cx(), r.dx(), r.cs(), r.ss(), r.ds(),
          r.es(), r.sp(), r.bp(), r.si(), r.di(), r.ip,   r.flags};
}

// --- metadata.json --------------------------------------------------------------------

// Just enough JSON for the metadata: objects, strings, numbers, true/false/null.
struct Json {
  enum class Kind { kNull, kNumber, kString, kObject, kOther } kind = Kind::kNull;
  double number = 0;
  std::string text;
  std::map<std::string, Json> members;

  const Json* Find(const std::string& key) const {
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string text) : text_(std::move(text)) {}

  bool Parse(Json* out) {
    if (!Value(out)) return false;
    SkipSpace();
    return pos_ == text_.size();
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool String(std::string* out) {
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
      out->push_back(text_[pos_++]);
    }
    if (pos_ >= text_.size()) return false;
    ++pos_;
    return true;
  }
  bool Value(Json* out) {
    SkipSpace();
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_];
    if (c == '{') {
      out->kind = Json::Kind::kObject;
      ++pos_;
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return true;
      }
      for (;;) {
        SkipSpace();
        std::string key;
        if (!String(&key)) return false;
        SkipSpace();
        if (pos_ >= text_.size() || text_[pos_] != ':') return false;
        ++pos_;
        if (!Value(&out->members[key])) return false;
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < text_.size() && text_[pos_] == '}') {
          ++pos_;
          return true;
        }
        return false;
      }
    }
    if (c == '[') {
      // Arrays do not occur in the fields we read; skip one, nested ones included.
      out->kind = Json::Kind::kOther;
      int depth = 0;
      while (pos_ < text_.size()) {
        if (text_[pos_] == '[') ++depth;
        if (text_[pos_] == ']' && --depth == 0) {
          ++pos_;
          return true;
        }
        ++pos_;
      }
      return false;
    }
    if (c == '"') {
      out->kind = Json::Kind::kString;
      return String(&out->text);
    }
    size_t start = pos_;
    while (pos_ < text_.size() && std::strchr(",}] \t\r\n", text_[pos_]) == nullptr) ++pos_;
    std::string word = text_.substr(start, pos_ - start);
    if (word.empty()) return false;
    if (word == "true" || word == "false" || word == "null") {
      out->kind = Json::Kind::kOther;
      return true;
    }
    char* end = nullptr;
    out->number = std::strtod(word.c_str(), &end);
    out->kind = Json::Kind::kNumber;
    return end != nullptr && *end == '\0';
  }

  std::string text_;
  size_t pos_ = 0;
};

// The flags compared after an opcode (and, for groups, a reg field): all of them unless
// the metadata lists undefined ones.
uint16_t FlagsMask(const Json& opcodes, const std::string& opcode, int reg) {
  const Json* entry = opcodes.Find(opcode);
  if (entry == nullptr) return 0xFFFF;
  if (reg >= 0) {
    if (const Json* regs = entry->Find("reg")) {
      if (const Json* sub = regs->Find(std::to_string(reg))) entry = sub;
    }
  }
  const Json* mask = entry->Find("flags-mask");
  return mask != nullptr && mask->kind == Json::Kind::kNumber ? static_cast<uint16_t>(mask->number)
                                                              : 0xFFFF;
}

// --- Reading the .gz files -------------------------------------------------------------

// The decompressed text of a .gz file, through the system's gzip.
bool ReadGzip(const fs::path& path, std::string* out, std::string* error) {
  int fds[2];
  if (pipe(fds) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::string file = path.string();
  char gzip[] = "gzip";
  char decompress[] = "-dc";
  char* argv[] = {gzip, decompress, file.data(), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "gzip", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    *error = std::string("cannot run gzip: ") + std::strerror(spawned);
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out->append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "gzip could not decompress it";
    return false;
  }
  return true;
}

// --- One test --------------------------------------------------------------------------

struct Test {
  std::string index;
  std::string name;
  RegisterList initial{};
  RegisterList final{};
  std::vector<std::pair<uint32_t, uint8_t>> initial_ram;
  std::vector<std::pair<uint32_t, uint8_t>> final_ram;
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

bool ParseRegisters(const std::string& text, RegisterList* out) {
  std::istringstream in(text);
  for (uint16_t& value : *out) {
    unsigned word = 0;
    if (!(in >> std::hex >> word) || word > 0xFFFF) return false;
    value = static_cast<uint16_t>(word);
  }
  return true;
}

bool ParseRam(const std::string& text, std::vector<std::pair<uint32_t, uint8_t>>* out) {
  if (text.empty()) return true;
  for (const std::string& pair : Split(text, ',')) {
    size_t colon = pair.find(':');
    if (colon == std::string::npos) return false;
    char* end = nullptr;
    unsigned long address = std::strtoul(pair.c_str(), &end, 16);
    if (end != pair.c_str() + colon || address > vpc::kAddressMask) return false;
    unsigned long byte = std::strtoul(pair.c_str() + colon + 1, &end, 16);
    if (*end != '\0' || byte > 0xFF) return false;
    out->emplace_back(static_cast<uint32_t>(address), static_cast<uint8_t>(byte));
  }
  return true;
}

bool ParseTest(const std::string& line, Test* test) {
  std::vector<std::string> fields = Split(line, '\t');
  if (fields.size() != 7) return false;
  test->index = fields[0];
  test->name = fields[1];
  return ParseRegisters(fields[3], &test->initial) && ParseRegisters(fields[5], &test->final) &&
         ParseRam(fields[4], &test->initial_ram) && ParseRam(fields[6], &test->final_ram);
}

// A bare processor: ports read as a floating bus, traps do not occur in the recordings.
class BenchHost final : public vpc::CpuHost {
 public:
  void Trap(uint16_t /*service*/) override {}
  uint8_t PortIn8(uint16_t /*port*/) override { return kFloatingBus; }
  void PortOut8(uint16_t /*port*/, uint8_t /*value*/) override {}
};

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Runs one test; returns the differences, empty when it passed.
std::string RunTest(const Test& test, uint16_t flags_mask, vpc::CpuModel model,
                    vpc::Memory& memory) {
  for (const auto& [address, byte] : test.initial_ram) memory.Write8(address, byte);
  BenchHost host;
  vpc::Cpu cpu(memory, host, model);
  LoadRegisters(test.initial, cpu.regs());
  cpu.Step();
  RegisterList got = SaveRegisters(cpu.regs());
  std::string differences;
  for (int i = 0; i < kRegisterCount; ++i) {
    uint16_t mask = i == kFlagsIndex ? flags_mask : 0xFFFF;
    if ((got[i] & mask) != (test.final[i] & mask)) {
      differences += std::string(" ") + kRegisterNames[i] + " expected " + Hex(test.final[i], 4) +
                     " got " + Hex(got[i], 4);
    }
  }
  // An instruction that ended in an interrupt (a divide error) left FLAGS on the stack
  // at SS:SP+4, undefined flags included: those bytes compare under the flags mask.
  const uint16_t final_ss = test.final[5];
  const uint16_t final_sp = test.final[8];
  const bool frame_pushed =
      flags_mask != 0xFFFF && final_sp == static_cast<uint16_t>(test.initial[8] - 6);
  const uint32_t flags_low = vpc::Linear(final_ss, static_cast<uint16_t>(final_sp + 4));
  const uint32_t flags_high = vpc::Linear(final_ss, static_cast<uint16_t>(final_sp + 5));
  for (const auto& [address, byte] : test.final_ram) {
    uint8_t mask = 0xFF;
    if (frame_pushed && address == flags_low) mask = static_cast<uint8_t>(flags_mask);
    if (frame_pushed && address == flags_high) mask = static_cast<uint8_t>(flags_mask >> 8);
    uint8_t value = memory.Read8(address);
    if ((value & mask) != (byte & mask)) {
      differences +=
          " [" + Hex(address, 5) + "] expected " + Hex(byte, 2) + " got " + Hex(value, 2);
    }
  }
  // Leave memory as the next test expects it: nothing but its own bytes matter.
  for (const auto& entry : test.initial_ram) memory.Write8(entry.first, 0);
  for (const auto& entry : test.final_ram) memory.Write8(entry.first, 0);
  return differences;
}

}  // namespace

int main(int argc, char** argv) {
  vpc::CpuModel model = vpc::CpuModel::k8086;
  int arg = 1;
  if (argc == 4 && std::strcmp(argv[1], "--cpu") == 0) {
    const std::optional<vpc::CpuModel> named = vpc::CpuModelFromName(argv[2]);
    if (!named) {
      std::fprintf(
          stderr,
          "cpu-conformance: --cpu takes 8086, 80186, 286, 386, 486 or pentium, not \"%s\"\n",
          argv[2]);
      return 2;
    }
    model = *named;
    arg = 3;
  }
  if (argc != arg + 1) {
    std::fprintf(stderr,
                 "usage: %s [--cpu 8086|80186|286|386|486|pentium] DIR\n"
                 "  runs DIR/*.tsv.gz (with DIR/metadata.json) on that model (default 8086)\n",
                 argv[0]);
    return 2;
  }
  const fs::path dir = argv[arg];
  std::ifstream metadata_file(dir / "metadata.json");
  if (!metadata_file) {
    std::fprintf(stderr, "cpu-conformance: cannot read %s\n", (dir / "metadata.json").c_str());
    return 2;
  }
  std::stringstream metadata_text;
  metadata_text << metadata_file.rdbuf();
  Json metadata;
  if (!JsonReader(metadata_text.str()).Parse(&metadata) || metadata.Find("opcodes") == nullptr) {
    std::fprintf(stderr, "cpu-conformance: %s is not the expected metadata\n",
                 (dir / "metadata.json").c_str());
    return 2;
  }
  const Json& opcodes = *metadata.Find("opcodes");

  std::vector<fs::path> files;
  std::error_code error_code;
  for (const auto& entry : fs::directory_iterator(dir, error_code)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".tsv.gz") == 0)
      files.push_back(entry.path());
  }
  if (error_code) {
    std::fprintf(stderr, "cpu-conformance: cannot list %s: %s\n", dir.c_str(),
                 error_code.message().c_str());
    return 2;
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "cpu-conformance: no .tsv.gz files in %s\n", dir.c_str());
    return 2;
  }

  vpc::Memory memory;
  memory.SetWriteLimit(vpc::kMemorySize);
  uint64_t passed = 0;
  uint64_t failed = 0;
  for (const fs::path& path : files) {
    const std::string file = path.filename().string();
    // "80.3.tsv.gz" is opcode 80 with reg field 3; "00.tsv.gz" is opcode 00.
    const std::string stem = file.substr(0, file.size() - 7);
    const size_t dot = stem.find('.');
    const std::string opcode = stem.substr(0, dot);
    const int reg = dot == std::string::npos ? -1 : std::atoi(stem.c_str() + dot + 1);
    const uint16_t flags_mask = FlagsMask(opcodes, opcode, reg);

    std::string text;
    std::string error;
    if (!ReadGzip(path, &text, &error)) {
      std::printf("%s: cannot read: %s\n", file.c_str(), error.c_str());
      ++failed;
      continue;
    }
    std::istringstream lines(text);
    std::string line;
    int line_number = 0;
    while (std::getline(lines, line)) {
      ++line_number;
      if (line.empty()) continue;
      Test test;
      if (!ParseTest(line, &test)) {
        std::printf("%s line %d: not a test line\n", file.c_str(), line_number);
        ++failed;
        continue;
      }
      std::string differences = RunTest(test, flags_mask, model, memory);
      if (differences.empty()) {
        ++passed;
      } else {
        std::printf("%s #%s %s:%s\n", file.c_str(), test.index.c_str(), test.name.c_str(),
                    differences.c_str());
        ++failed;
      }
    }
  }
  std::printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(passed),
              static_cast<unsigned long long>(failed));
  return failed == 0 ? 0 : 1;
}
