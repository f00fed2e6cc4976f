// The machine clock in nanoseconds since the machine started. Interactive machines
// follow the host's monotonic clock; headless machines follow a virtual clock that
// advances with every instruction executed and jumps ahead over idle waits, so that a
// headless run is the same every time.
#ifndef VORK_VPC_CORE_CLOCK_H_
#define VORK_VPC_CORE_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace vpc {

// Virtual time an instruction takes: 50 ns, a 20 MIPS machine.
inline constexpr uint64_t kVirtualNsPerInstruction = 50;

class Clock {
 public:
  explicit Clock(bool virtual_time) : virtual_(virtual_time), start_(Host::now()) {}

  bool is_virtual() const { return virtual_; }

  uint64_t now_ns() const {
    if (virtual_) {
      const uint64_t in_run = run_so_far_ ? run_so_far_() : 0;
      return virtual_ns_ + (instructions_ + in_run) * kVirtualNsPerInstruction;
    }
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Host::now() - start_).count());
  }
  uint64_t now_us() const { return now_ns() / 1000; }

  // The processor reports what it executed (virtual time only).
  void AddInstructions(uint64_t count) { instructions_ += count; }
  // What the processor's run going on has executed so far and not yet reported, in the
  // units AddInstructions takes: a read during a run sees the time of the instruction
  // that reads (virtual time only; the host clock is current anyway).
  void SetRunProgress(std::function<uint64_t()> so_far) { run_so_far_ = std::move(so_far); }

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
  std::function<uint64_t()> run_so_far_;
};

}  // namespace vpc

#endif  // VORK_VPC_CORE_CLOCK_H_
