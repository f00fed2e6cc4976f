// The host's own x87 as the coprocessor's oracle: random instructions on random states,
// run on the unit and, through code made at run time, on the host processor (x86-64,
// GCC), with the stack, tags, status and control words and stored memory compared.
#ifndef VORK_TESTS_VPC_CPU_X87_ORACLE_H_
#define VORK_TESTS_VPC_CPU_X87_ORACLE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vpc::x87::oracle {

struct Summary {
  uint64_t cases = 0;
  uint64_t transcendental = 0;  // compared within the margin
  uint64_t off_by_one = 0;      // of those, results one step from the host's
  // The transcendental cases and those one step off, by the D9 form's ModRM byte.
  std::array<uint64_t, 256> transcendental_by_form{};
  std::array<uint64_t, 256> off_by_one_by_form{};
  std::vector<std::string> differences;
};

// Whether the host can run the comparison (an x86-64 build).
bool HostAvailable();

// Runs `cases` random instructions from `seed`; keeps the first `keep` differences.
Summary Run(uint64_t seed, uint64_t cases, size_t keep);

}  // namespace vpc::x87::oracle

#endif  // VORK_TESTS_VPC_CPU_X87_ORACLE_H_
