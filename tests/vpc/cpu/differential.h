// Differential testing of the 386 model (and the 486's and the Pentium's) against Unicorn
// (QEMU's x86 core) in 16-bit real mode: every instruction form of the model in turn, on
// random operands and random state, one instruction at a
// time on both, registers and flags compared after each (flags the manuals leave
// undefined masked), memory at the end.
#ifndef VORK_TESTS_VPC_CPU_DIFFERENTIAL_H_
#define VORK_TESTS_VPC_CPU_DIFFERENTIAL_H_

#include <cstdint>
#include <string>

#include "vpc/cpu/cpu.h"

namespace vpc::testing {

struct DifferentialResult {
  uint64_t compared = 0;   // instructions whose results were compared
  uint64_t skipped = 0;    // instructions that entered an interrupt on either side
  std::string difference;  // the first difference, empty when there was none
};

// One stream of `instructions` random instructions from `seed` on `model`.
DifferentialResult RunDifferential(uint32_t seed, int instructions,
                                   CpuModel model = CpuModel::k80386);

}  // namespace vpc::testing

#endif  // VORK_TESTS_VPC_CPU_DIFFERENTIAL_H_
