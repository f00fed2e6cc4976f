// A processor with nothing around it, as the CPU benchmark runs its instruction mix: the
// native benchmark and the page's figure share it. Ports read FFh and traps do nothing.
#ifndef VORK_BENCH_CPU_BARE_CPU_H_
#define VORK_BENCH_CPU_BARE_CPU_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vpc/cpu/cpu.h"
#include "vpc/machine/memory.h"

namespace bench {

class BareCpu final : private vpc::CpuHost {
 public:
  static constexpr uint16_t kLoadSegment = 0x1000;
  static constexpr uint16_t kComOrigin = 0x100;

  // Loads a .COM program of `size` bytes and points the processor at its start.
  BareCpu(const uint8_t* program, size_t size, vpc::CpuModel model)
      : memory_(std::make_unique<vpc::Memory>()), cpu_(*memory_, *this, model) {
    for (size_t i = 0; i < size; ++i) {
      memory_->Write8(kLoadSegment, static_cast<uint16_t>(kComOrigin + i), program[i]);
    }
    cpu_.regs().cs() = kLoadSegment;
    cpu_.regs().ip = kComOrigin;
  }

  uint64_t Execute(uint64_t max_instructions) { return cpu_.Execute(max_instructions); }

 private:
  void Trap(uint16_t /*service*/) override {}
  uint8_t PortIn8(uint16_t /*port*/) override { return 0xFF; }
  void PortOut8(uint16_t /*port*/, uint8_t /*value*/) override {}

  std::unique_ptr<vpc::Memory> memory_;
  vpc::Cpu cpu_;
};

}  // namespace bench

#endif  // VORK_BENCH_CPU_BARE_CPU_H_
