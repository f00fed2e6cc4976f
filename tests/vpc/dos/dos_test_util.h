// Shared pieces of the kernel, interpreter and vorkmag tests: a temporary magazine
// folder, a machine with a kernel on it, and calls of DOS services from native code.
#ifndef VORK_TESTS_VPC_DOS_DOS_TEST_UTIL_H_
#define VORK_TESTS_VPC_DOS_DOS_TEST_UTIL_H_

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "command/command.h"
#include "platform/dos.h"
#include "vpc/board/machine.h"
#include "vpc/dos/kernel.h"

namespace vpc::dos::testing {

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vork-dos-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path_ = ::mkdtemp(name.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const { return ReadHostFile(Path(name)); }
  bool Exists(const std::string& name) const {
    std::error_code ignored;
    return std::filesystem::symlink_status(Path(name), ignored).type() !=
           std::filesystem::file_type::not_found;
  }
  // Every name below the folder, relative to it.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
      names.insert(std::filesystem::relative(entry.path(), path_).string());
    }
    return names;
  }

 private:
  std::string path_;
};

inline std::string ProgramsDir() {
  return VORK_TEST_PROGRAMS_DIR;
}

// Keeps a test from hanging: a program that runs for more than a minute of machine time
// stops the machine, and so does a wait for a key that no test typed.
class Watchdog : public HostLink {
 public:
  void WaitForInput(Machine&, uint64_t) override {
    throw MachineStop("the program waits for a key that the test did not type");
  }
  void Pump(Machine& machine) override {
    if (machine.clock().now_us() > kLimitUs) throw MachineStop("the program ran for over a minute");
  }

 private:
  static constexpr uint64_t kLimitUs = 60ull * 1000 * 1000;
};

// A machine with a kernel whose drive C: is a temporary folder, current for native code.
// Console output is collected in `console`.
class DosMachine {
 public:
  explicit DosMachine(const MachineOptions& options = {}) : machine(options), scope(machine) {
    std::string error;
    kernel = Kernel::Install(machine, dir.path(), command::InterpreterMain, &error);
    kernel->SetConsoleTap([this](uint8_t byte) { console += static_cast<char>(byte); });
    machine.SetHost(&watchdog);
  }
  ~DosMachine() { machine.SetHost(nullptr); }

  // Copies a test program into the magazine folder under `as` (its own name if empty).
  void AddProgram(const std::string& name, const std::string& as = "") {
    dir.Write(as.empty() ? name : as, ReadHostFile(ProgramsDir() + "/" + name));
  }

  // An INT 21h call from native code with DS and ES on the kernel's transfer area.
  Registers Int21(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t si = 0,
                  uint16_t di = 0) {
    Registers r = machine.cpu().regs();
    r.ax() = ax;
    r.bx() = bx;
    r.cx() = cx;
    r.dx() = dx;
    r.si() = si;
    r.di() = di;
    r.ds() = segment();
    r.es() = segment();
    machine.CallInterrupt(0x21, r);
    return r;
  }

  uint16_t segment() const { return machine.transfer_area().segment; }
  // Puts an ASCIIZ string in the transfer area at `offset` from its start.
  uint16_t Put(const std::string& text, uint16_t offset = 0) {
    uint16_t at = static_cast<uint16_t>(machine.transfer_area().offset + 0x200 + offset);
    for (size_t i = 0; i <= text.size(); ++i) {
      machine.memory().Write8(segment(), static_cast<uint16_t>(at + i),
                              i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
    return at;
  }
  std::string Get(uint16_t offset, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
      text +=
          static_cast<char>(machine.memory().Read8(segment(), static_cast<uint16_t>(offset + i)));
    }
    return text;
  }

  // Runs `path` with `tail` as a child of a native first program; the child's return
  // code, or -1 when EXEC failed (`exec_error` then holds the DOS error).
  int Run(const std::string& path, const std::string& tail = "") {
    exec_error = 0;
    int code = kernel->StartNative("TEST.EXE", [&] {
      platform::DosResult result =
          platform::DosExec(path.c_str(), tail.data(), static_cast<int>(tail.size()));
      if (!result.ok()) {
        exec_error = result.error;
        return 255;
      }
      return platform::DosReturnCode() & 0xFF;
    });
    return exec_error != 0 ? -1 : code;
  }

  TempDir dir;
  Watchdog watchdog;
  Machine machine;
  MachineScope scope;
  Kernel* kernel = nullptr;
  std::string console;
  uint16_t exec_error = 0;
};

inline bool Carry(const Registers& r) {
  return r.flag(kFlagCF);
}

}  // namespace vpc::dos::testing

#endif  // VORK_TESTS_VPC_DOS_DOS_TEST_UTIL_H_
