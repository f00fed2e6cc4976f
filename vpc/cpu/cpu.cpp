// The processor's public face: runs, single steps and interrupt entry, each through an
// interpreter made for the occasion.
#include "vpc/cpu/cpu.h"

#include "vpc/cpu/interpreter.h"

namespace vpc {

Cpu::Cpu(Memory& memory, CpuHost& host, CpuModel model)
    : memory_(memory), host_(host), model_(model) {}

Cpu::~Cpu() = default;

uint64_t Cpu::Run(uint64_t max_instructions, bool stepping) {
  if (halted_ || max_instructions == 0) return 0;
  // A Stop() ends the innermost run only: one made before this run started waits for
  // the run that was going on then.
  struct StopScope {
    Cpu& cpu;
    bool outer;
    uint64_t executed = 0;
    ~StopScope() {
      cpu.stop_ = outer;
      cpu.instructions_ += executed;
    }
  } scope{*this, stop_};
  stop_ = false;
  scope.executed = interp::Interpret(*this, max_instructions, stepping);
  return scope.executed;
}

uint64_t Cpu::Execute(uint64_t max_instructions) {
  return Run(max_instructions, false);
}

uint64_t Cpu::Step() {
  return Run(1, true);
}

bool Cpu::HardwareInterrupt(uint8_t vector) {
  if (!regs_.flag(kFlagIF)) return false;
  EnterInterrupt(vector);
  return true;
}

void Cpu::EnterInterrupt(uint8_t vector) {
  interp::Interpreter interpreter(*this);
  interpreter.Interrupt(vector);
  // The interrupt's new IP and FLAGS live in the interpreter until they are written back.
  interpreter.Commit();
}

}  // namespace vpc
