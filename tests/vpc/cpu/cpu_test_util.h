// A processor on bare memory for the CPU tests: fixed segments, handlers for the
// vectors the processor raises, and a host that records traps and port writes.
#ifndef VORK_TESTS_VPC_CPU_CPU_TEST_UTIL_H_
#define VORK_TESTS_VPC_CPU_CPU_TEST_UTIL_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "vpc/core/memory.h"
#include "vpc/cpu/cpu.h"

namespace vpc::testing {

// Where the bench puts things: code at CS:IP, data, extra and stack segments apart so
// that an access through the wrong segment shows.
inline constexpr uint16_t kCodeSegment = 0x1000;
inline constexpr uint16_t kCodeStart = 0x0100;
inline constexpr uint16_t kDataSegment = 0x2000;
inline constexpr uint16_t kExtraSegment = 0x3000;
inline constexpr uint16_t kStackSegment = 0x4000;
inline constexpr uint16_t kStackTop = 0x0100;
// Vector n points at kHandlerSegment:n*16, where an IRET waits.
inline constexpr uint16_t kHandlerSegment = 0x5000;
inline constexpr uint16_t HandlerOffset(uint8_t vector) {
  return static_cast<uint16_t>(vector * 16);
}

// Reading port p gives the low byte of p xor 5Ah, so that a word read shows both bytes.
inline constexpr uint8_t kPortPattern = 0x5A;

class RecordingHost : public CpuHost {
 public:
  void Trap(uint16_t service) override {
    traps.push_back(service);
    if (on_trap) on_trap(service);
  }
  uint8_t PortIn8(uint16_t port) override {
    if (on_port) on_port(port);
    return static_cast<uint8_t>((port & 0xFF) ^ kPortPattern);
  }
  void PortOut8(uint16_t port, uint8_t value) override {
    if (on_port) on_port(port);
    outs.emplace_back(port, value);
  }
  void Unsupported(const char* what) override { unsupported.emplace_back(what); }
  void CoprocessorError() override { ++coprocessor_errors; }

  std::vector<uint16_t> traps;
  std::vector<std::string> unsupported;
  std::vector<std::pair<uint16_t, uint8_t>> outs;
  int coprocessor_errors = 0;  // rises of the coprocessor's error line
  std::function<void(uint16_t)> on_trap;
  // Called on every port read and write, before it is done.
  std::function<void(uint16_t)> on_port;
};

struct Bench {
  explicit Bench(CpuModel model, Coprocessor coprocessor = Coprocessor::kNone)
      : cpu(memory, host, model, coprocessor) {
    for (int vector = 0; vector < 256; ++vector) {
      memory.Write16(static_cast<uint32_t>(vector) * 4,
                     HandlerOffset(static_cast<uint8_t>(vector)));
      memory.Write16(static_cast<uint32_t>(vector) * 4 + 2, kHandlerSegment);
      memory.Write8(kHandlerSegment, HandlerOffset(static_cast<uint8_t>(vector)), 0xCF);
    }
    Registers& r = cpu.regs();
    r.cs() = kCodeSegment;
    r.ip = kCodeStart;
    r.ds() = kDataSegment;
    r.es() = kExtraSegment;
    r.ss() = kStackSegment;
    r.sp() = kStackTop;
  }

  void Poke(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      memory.Write8(segment, static_cast<uint16_t>(offset + i), bytes[i]);
    }
  }
  std::vector<uint8_t> Peek(uint16_t segment, uint16_t offset, size_t count) const {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
      bytes.push_back(memory.Read8(segment, static_cast<uint16_t>(offset + i)));
    }
    return bytes;
  }
  void LoadCode(const std::vector<uint8_t>& code) { Poke(kCodeSegment, kCodeStart, code); }

  Memory memory;
  RecordingHost host;
  Cpu cpu;
};

inline std::string HexBytes(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace vpc::testing

#endif  // VORK_TESTS_VPC_CPU_CPU_TEST_UTIL_H_
