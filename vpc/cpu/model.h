// What sets the processor models apart, in one table. The interpreter asks these
// fields, never the model itself, so a model's quirks are all read off its row here.
#ifndef VORK_VPC_CPU_MODEL_H_
#define VORK_VPC_CPU_MODEL_H_

#include <array>
#include <cstdint>

#include "vpc/cpu/cpu.h"

namespace vpc::interp {

struct CpuTraits {
  // 60-6F, C0/C1 and C8/C9 are the 80186 additions; without them they are the 8086's
  // aliases of 70-7F, C2/C3 and CA/CB.
  bool has_186_instructions;
  // Opcodes and forms the chip lacks raise INT 6; the 8086 runs them as it happens to
  // decode them (POP CS, register forms of LEA and LES, the FE and FF extras).
  bool invalid_opcode_fault;
  // Bits of a shift or rotate count the chip uses: the 8086 takes the count whole.
  uint8_t shift_count_mask;
  // A REP prefix in front of IDIV negates the quotient (an 8086 microcode side effect).
  bool rep_negates_idiv;
};

// clang-format off
inline constexpr std::array<CpuTraits, 2> kCpuTraits = {{
    //  186 set  INT 6  count  REP IDIV
    {   false,   false, 0xFF,  true  },  // 8086
    {   true,    true,  0x1F,  false },  // 80186
}};
// clang-format on

constexpr const CpuTraits& TraitsOf(CpuModel model) {
  return kCpuTraits[static_cast<size_t>(model)];
}

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_MODEL_H_
