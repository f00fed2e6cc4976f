// A processor with nothing around it, as the CPU benchmark runs its instruction mix: the
// native benchmark and the page's figure share it. Ports read FFh and traps do nothing.
#ifndef VORK_BENCH_CPU_BARE_CPU_H_
#define VORK_BENCH_CPU_BARE_CPU_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bench/cpu/com_loader.h"
#include "vpc/core/memory.h"
#include "vpc/cpu/cpu.h"

namespace bench {

class BareCpu final {
 public:
  // Loads a .COM program of `size` bytes and points the processor at its start.
  BareCpu(const uint8_t* program, size_t size, vpc::CpuModel model)
      : memory_(std::make_unique<vpc::Memory>()), cpu_(*memory_, host_, model) {
    for (size_t i = 0; i < size; ++i) {
      memory_->Write8(kLoadSegment, static_cast<uint16_t>(kComOrigin + i), program[i]);
    }
    cpu_.regs().cs() = kLoadSegment;
    cpu_.regs().ip = kComOrigin;
  }

  uint64_t Execute(uint64_t max_instructions) { return cpu_.Execute(max_instructions); }

 private:
  QuietHost host_;
  std::unique_ptr<vpc::Memory> memory_;
  vpc::Cpu cpu_;
};

}  // namespace bench

#endif  // VORK_BENCH_CPU_BARE_CPU_H_
