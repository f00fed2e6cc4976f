// A run: the loop for the model, and for the models that fault on a segment's end the
// way back into it after each fault. The loops themselves are made in loop_*.cpp.
#include "vpc/cpu/interpreter.h"

namespace vpc::interp {

uint64_t Interpreter::RunWithLimitFaults(Cpu& cpu, uint64_t max_instructions, bool stepping) {
  uint64_t executed = 0;
  bool wide = false;
  for (;;) {
    try {
      executed += wide ? InterpretModel<true, true>(cpu, max_instructions, stepping)
                       : InterpretModel<true, false>(cpu, max_instructions, stepping);
      if (!cpu.widen_) return executed;
      cpu.widen_ = false;
      wide = true;
      max_instructions = cpu.fault_remaining_;
    } catch (const SegmentOverrun&) {
      // The instruction did not happen (the registers have its IP), and INT 0Dh
      // returns to it; it counts as executed, as the loop had counted it.
      if (cpu.in_sized_) {
        cpu.regs_.gp[kSP] = cpu.sized_sp_;
        cpu.in_sized_ = false;
      }
      executed += cpu.fault_budget_ - cpu.fault_remaining_;
      max_instructions = cpu.fault_remaining_;
      Interpreter handler(cpu);
      handler.Interrupt(kSegmentOverrunVector);
      handler.Commit();
      if (max_instructions == 0) return executed;
    }
  }
}

void Interpreter::InterruptOn(Cpu& cpu, Live& live, uint8_t vector) {
  Interpreter on(cpu, live);
  on.Interrupt(vector);
  live = on.Export();
}

uint64_t Interpret(Cpu& cpu, uint64_t max_instructions, bool stepping) {
  return TraitsOf(cpu.model()).segment_limit
             ? Interpreter::RunWithLimitFaults(cpu, max_instructions, stepping)
             : InterpretModel<false, false>(cpu, max_instructions, stepping);
}

}  // namespace vpc::interp
