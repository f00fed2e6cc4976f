// Decoded blocks against instruction-by-instruction interpretation: the same random code
// on the same random state, run in the same slices by two processors, one with blocks
// and one without, must leave the same registers, memory and count. The code is drawn
// mostly from the instructions blocks hold, the 386's under its operand- and
// address-size prefixes and on the 0F page included, with memory operands anywhere in
// the megabyte (the code itself, ROM, offsets at the end of a segment), so that the
// exceptional paths and code that writes code come up often. Counting clocks, the two
// must agree on them too.
#ifndef VORK_TESTS_VPC_CPU_BLOCKS_DIFFERENTIAL_H_
#define VORK_TESTS_VPC_CPU_BLOCKS_DIFFERENTIAL_H_

#include <cstdint>
#include <string>

#include "vpc/cpu/cpu.h"

namespace vpc::testing {

// `slices` runs of random length on the code and state of `seed`; the first difference,
// empty when there was none.
std::string RunBlocksDifferential(uint32_t seed, int slices, CpuModel model,
                                  bool count_clocks = false);

}  // namespace vpc::testing

#endif  // VORK_TESTS_VPC_CPU_BLOCKS_DIFFERENTIAL_H_
