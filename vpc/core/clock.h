// The machine clock in nanoseconds since the machine started. Interactive machines
// follow the host's monotonic clock; headless machines follow a virtual clock that
// advances with every instruction executed and jumps ahead over idle waits, so that a
// headless run is the same every time.
//
// A paced machine (a Speed other than max) has its time made by the work the processor
// does: clocks at a clock rate, or instructions at an instruction rate. Headless, that
// is the virtual clock's advance; interactive, machine time runs ahead of the host's by
// the slice just run, and the machine sleeps until the host's time catches up.
#ifndef VORK_VPC_CORE_CLOCK_H_
#define VORK_VPC_CORE_CLOCK_H_

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace vpc {

// Virtual time an instruction takes at max speed: 50 ns, a 20 MIPS machine.
inline constexpr uint64_t kVirtualNsPerInstruction = 50;

// How fast machine time goes with the processor's work.
struct Speed {
  enum class Unit : uint8_t {
    kMax,           // as fast as the host runs (headless: kVirtualNsPerInstruction)
    kClocks,        // per_second clocks of the model's clock counts (a clock rate in Hz)
    kInstructions,  // per_second instructions, whatever they are
  };
  Unit unit = Unit::kMax;
  uint64_t per_second = 0;
  bool operator==(const Speed&) const = default;
  bool paced() const { return unit != Unit::kMax && per_second != 0; }
};

class Clock {
 public:
  explicit Clock(bool virtual_time) : virtual_(virtual_time), start_(Host::now()) {}

  bool is_virtual() const { return virtual_; }

  uint64_t now_ns() const {
    if (virtual_) return virtual_ns_ + InRunNs();
    if (speed_.paced()) return std::max(paced_ns_, Behind(HostNs())) + InRunNs();
    return HostNs();
  }
  uint64_t now_us() const { return now_ns() / 1000; }

  // What the processor's run going on has done so far and not yet reported through
  // AddWork: a read during a run sees the time of the instruction that reads (the host
  // clock at max is current anyway).
  struct RunWork {
    uint64_t instructions = 0;
    uint64_t clocks = 0;
  };
  void SetRunProgress(std::function<RunWork()> so_far) { run_so_far_ = std::move(so_far); }

  const Speed& speed() const { return speed_; }
  void SetSpeed(const Speed& speed) {
    if (!virtual_ && speed.paced() && !speed_.paced()) paced_ns_ = HostNs();
    // Back to max the host's clock takes over: no time runs backwards.
    if (!virtual_ && !speed.paced() && speed_.paced()) start_ -= std::chrono::nanoseconds(AheadOfHostNs());
    speed_ = speed;
    remainder_ = 0;
  }

  // Machine time that work is worth at the set speed: `instructions` that took
  // `clocks`. At max on the host clock nothing: the host's time goes on by itself.
  uint64_t WorkNs(uint64_t instructions, uint64_t clocks) const {
    if (!speed_.paced()) return virtual_ ? instructions * kVirtualNsPerInstruction : 0;
    return Units(instructions, clocks) * kNsPerSecond / speed_.per_second;
  }

  // The processor reports what it executed: instructions and the clocks they took.
  void AddWork(uint64_t instructions, uint64_t clocks) {
    if (!speed_.paced()) {
      if (virtual_) virtual_ns_ += instructions * kVirtualNsPerInstruction;
      return;
    }
    // Nanoseconds with the fraction carried, so that many short slices add up exactly.
    const uint64_t scaled = Units(instructions, clocks) * kNsPerSecond + remainder_;
    const uint64_t ns = scaled / speed_.per_second;
    remainder_ = scaled % speed_.per_second;
    if (virtual_) {
      virtual_ns_ += ns;
    } else {
      paced_ns_ = std::max(paced_ns_, Behind(HostNs())) + ns;
    }
  }
  void AddInstructions(uint64_t count) { AddWork(count, 0); }

  // How far a paced interactive machine's time is ahead of the host's: how long the
  // host sleeps before the processor runs on. 0 for every other clock.
  uint64_t AheadOfHostNs() const {
    if (virtual_ || !speed_.paced()) return 0;
    const uint64_t host = HostNs();
    return paced_ns_ > host ? paced_ns_ - host : 0;
  }

  // An idle wait of a virtual machine lasts until `us`.
  void AdvanceToNs(uint64_t ns) {
    if (!virtual_) return;
    uint64_t now = now_ns();
    if (ns > now) virtual_ns_ += ns - now;
  }
  void AdvanceTo(uint64_t us) { AdvanceToNs(us * 1000); }

 private:
  using Host = std::chrono::steady_clock;
  static constexpr uint64_t kNsPerSecond = 1000000000;
  uint64_t HostNs() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Host::now() - start_).count());
  }
  // How far a paced interactive machine's time may fall behind the host's, and the
  // processor catch up by running without sleeping: a host's sleep ends a little late,
  // and that must not be lost time. Further behind (a host too slow for the speed, an
  // idle wait), machine time follows the host's.
  static constexpr uint64_t kLagNs = 16000000;
  static uint64_t Behind(uint64_t host_ns) { return host_ns > kLagNs ? host_ns - kLagNs : 0; }
  uint64_t InRunNs() const {
    if (!run_so_far_) return 0;
    const RunWork work = run_so_far_();
    return WorkNs(work.instructions, work.clocks);
  }
  uint64_t Units(uint64_t instructions, uint64_t clocks) const {
    return speed_.unit == Speed::Unit::kClocks ? clocks : instructions;
  }

  bool virtual_;
  Host::time_point start_;
  Speed speed_;
  uint64_t virtual_ns_ = 0;
  // A paced interactive machine's time, which the host's time catches up with.
  uint64_t paced_ns_ = 0;
  uint64_t remainder_ = 0;
  std::function<RunWork()> run_so_far_;
};

}  // namespace vpc

#endif  // VORK_VPC_CORE_CLOCK_H_
