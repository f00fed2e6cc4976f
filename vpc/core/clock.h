// The machine clock in nanoseconds since the machine started. Interactive machines
// follow the host's monotonic clock; headless machines follow a virtual clock that
// advances with every instruction executed and jumps ahead over idle waits, so that a
// headless run is the same every time.
#ifndef VORK_VPC_CORE_CLOCK_H_
#define VORK_VPC_CORE_CLOCK_H_

#include <chrono>
#include <cstdint>

namespace vpc {

// Virtual time an instruction takes: 50 ns, a 20 MIPS machine.
inline constexpr uint64_t kVirtualNsPerInstruction = 50;

class Clock {
 public:
  explicit Clock(bool virtual_time) : virtual_(virtual_time), start_(Host::now()) {}

  bool is_virtual() const { return virtual_; }

  uint64_t now_ns() const {
    if (virtual_) return virtual_ns_ + instructions_ * kVirtualNsPerInstruction;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Host::now() - start_).count());
  }
  uint64_t now_us() const { return now_ns() / 1000; }

  // The processor reports what it executed (virtual time only).
  void AddInstructions(uint64_t count) { instructions_ += count; }

  // An idle wait of a virtual machine lasts until `us`.
  void AdvanceToNs(uint64_t ns) {
    if (!virtual_) return;
    uint64_t now = now_ns();
    if (ns > now) virtual_ns_ += ns - now;
  }
  void AdvanceTo(uint64_t us) { AdvanceToNs(us * 1000); }

 private:
  using Host = std::chrono::steady_clock;
  bool virtual_;
  Host::time_point start_;
  uint64_t virtual_ns_ = 0;
  uint64_t instructions_ = 0;
};

}  // namespace vpc

#endif  // VORK_VPC_CORE_CLOCK_H_
