// Running small 8086 programs written as bytes on a bare machine (no DOS): a program
// ends with INT 60h, and a watchdog stops any run at a limit of machine time.
#ifndef VORK_TESTS_VPC_BOARD_PROGRAM_TEST_UTIL_H_
#define VORK_TESTS_VPC_BOARD_PROGRAM_TEST_UTIL_H_

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "vpc/board/machine.h"

namespace vpc::testing {

inline constexpr uint16_t kCodeSegment = 0x2000;
inline constexpr uint8_t kDoneVector = 0x60;

// Bytes of a program, with a label helper for short jumps back.
struct Code {
  std::vector<uint8_t> bytes;
  Code& operator()(std::initializer_list<uint8_t> more) {
    bytes.insert(bytes.end(), more);
    return *this;
  }
  Code& Nops(int count) {
    bytes.insert(bytes.end(), static_cast<size_t>(count), 0x90);
    return *this;
  }
  size_t here() const { return bytes.size(); }
  // A two-byte conditional or short jump (opcode `op`) back to `target`.
  Code& JumpBack(uint8_t op, size_t target) {
    int displacement = static_cast<int>(target) - static_cast<int>(here() + 2);
    return (*this)({op, static_cast<uint8_t>(displacement)});
  }
};

class Watchdog : public HostLink {
 public:
  explicit Watchdog(uint64_t limit_ns) : limit_ns_(limit_ns) {}
  void WaitForInput(Machine&, uint64_t) override {}
  void Pump(Machine& machine) override {
    if (machine.clock().now_ns() > limit_ns_) throw MachineStop("the time limit passed");
  }

 private:
  uint64_t limit_ns_;
};

// Loads `code` at kCodeSegment:0000 and runs it until INT 60h; false when `limit_ns` of
// machine time passed (or anything else stopped the machine) first.
inline bool RunProgram(Machine& m, const Code& code, uint64_t limit_ns = 2000000000) {
  for (size_t i = 0; i < code.bytes.size(); ++i) {
    m.memory().Write8(kCodeSegment, static_cast<uint16_t>(i), code.bytes[i]);
  }
  bool done = false;
  m.InstallVector(kDoneVector, "program done", [&](Registers&) {
    done = true;
    m.cpu().Stop();
  });
  Registers& r = m.cpu().regs();
  r.cs() = kCodeSegment;
  r.ip = 0;
  r.ss() = 0x3000;
  r.sp() = 0xFFFE;
  r.ds() = kCodeSegment;
  r.flags = static_cast<uint16_t>(r.flags | kFlagIF);
  Watchdog watchdog(limit_ns);
  m.SetHost(&watchdog);
  try {
    m.RunUntil(done);
  } catch (const MachineStop&) {
  }
  m.SetHost(nullptr);
  return done;
}

}  // namespace vpc::testing

#endif  // VORK_TESTS_VPC_BOARD_PROGRAM_TEST_UTIL_H_
