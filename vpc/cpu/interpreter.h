// The interpreter: the instruction groups' layers (state, addressing, control transfer,
// arithmetic, strings, the 0F page) topped by the opcode dispatch.
#ifndef VORK_VPC_CPU_INTERPRETER_H_
#define VORK_VPC_CPU_INTERPRETER_H_

#include <cstdint>

#include "vpc/cpu/page0f.h"

namespace vpc::interp {

class Interpreter : public TwoBytePage {
 public:
  using TwoBytePage::TwoBytePage;

  // Everything the loop calls is inlined into it, so that IP, FLAGS and the decoding
  // state stay in host registers.
  [[gnu::flatten]] uint64_t Run(uint64_t max_instructions, bool stepping);

 private:
  // One instruction of the one-byte page with operand size V and address size A (each
  // uint16_t, or uint32_t under the 386's 66h and 67h prefixes), its prefixes included.
  template <typename V, typename A>
  [[gnu::always_inline]] inline void Dispatch(Instruction& in, uint64_t& remaining, bool stepping);
  // The same for the rest of an instruction after a size prefix: out of the loop, so
  // that 16-bit code does not pay for the 386's forms.
  template <typename V, typename A>
  [[gnu::noinline]] void DispatchSized(Instruction& in, uint64_t& remaining, bool stepping);
};

// Runs `cpu` with an interpreter made for this run. The interpreter is a local of one
// flattened function, so its fields can live in host registers.
uint64_t Interpret(Cpu& cpu, uint64_t max_instructions, bool stepping);

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_INTERPRETER_H_
