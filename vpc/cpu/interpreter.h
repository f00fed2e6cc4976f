// The interpreter: the instruction groups' layers (state, addressing, control transfer,
// arithmetic, strings) topped by the opcode dispatch.
#ifndef VORK_VPC_CPU_INTERPRETER_H_
#define VORK_VPC_CPU_INTERPRETER_H_

#include <cstdint>

#include "vpc/cpu/strings.h"

namespace vpc::interp {

class Interpreter : public Strings {
 public:
  using Strings::Strings;

  // Everything the loop calls is inlined into it, so that IP, FLAGS and the decoding
  // state stay in host registers.
  [[gnu::flatten]] uint64_t Run(uint64_t max_instructions, bool stepping);
};

// Runs `cpu` with an interpreter made for this run. The interpreter is a local of one
// flattened function, so its fields can live in host registers.
uint64_t Interpret(Cpu& cpu, uint64_t max_instructions, bool stepping);

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_INTERPRETER_H_
