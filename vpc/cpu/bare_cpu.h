// A processor with nothing around it, running a .COM program from where DOS would load
// it: the CPU benchmark's instruction mix, natively and on the page, which reports its
// processor's speed. Ports read FFh and traps do nothing.
#ifndef VORK_VPC_CPU_BARE_CPU_H_
#define VORK_VPC_CPU_BARE_CPU_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vpc/core/memory.h"
#include "vpc/cpu/cpu.h"

namespace vpc {

class BareCpu final {
 public:
  static constexpr uint16_t kLoadSegment = 0x1000;
  static constexpr uint16_t kComOrigin = 0x100;

  // Loads a .COM program of `size` bytes and points the processor at its start.
  BareCpu(const uint8_t* program, size_t size, CpuModel model)
      : memory_(std::make_unique<Memory>()), cpu_(*memory_, host_, model) {
    for (size_t i = 0; i < size; ++i) {
      memory_->Write8(kLoadSegment, static_cast<uint16_t>(kComOrigin + i), program[i]);
    }
    cpu_.regs().cs() = kLoadSegment;
    cpu_.regs().ip = kComOrigin;
  }

  uint64_t Execute(uint64_t max_instructions) { return cpu_.Execute(max_instructions); }

 private:
  class QuietHost final : public CpuHost {
   public:
    void Trap(uint16_t /*service*/) override {}
    uint8_t PortIn8(uint16_t /*port*/) override { return 0xFF; }
    void PortOut8(uint16_t /*port*/, uint8_t /*value*/) override {}
  };

  QuietHost host_;
  std::unique_ptr<Memory> memory_;
  Cpu cpu_;
};

}  // namespace vpc

#endif  // VORK_VPC_CPU_BARE_CPU_H_
