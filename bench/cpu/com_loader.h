// What the processor benchmarks share: a host for a processor with no machine around it,
// and a .COM program loaded where DOS would put it.
#ifndef VORK_BENCH_CPU_COM_LOADER_H_
#define VORK_BENCH_CPU_COM_LOADER_H_

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "vpc/core/memory.h"
#include "vpc/cpu/cpu.h"

namespace bench {

inline constexpr uint16_t kLoadSegment = 0x1000;
inline constexpr uint16_t kComOrigin = 0x100;

class QuietHost final : public vpc::CpuHost {
 public:
  void Trap(uint16_t /*service*/) override {}
  uint8_t PortIn8(uint16_t /*port*/) override { return 0xFF; }
  void PortOut8(uint16_t /*port*/, uint8_t /*value*/) override {}
};

// Reads the program at `path` into kLoadSegment:0100; false when there is nothing to read.
inline bool LoadCom(const char* path, vpc::Memory& memory) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> program{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
  for (size_t i = 0; i < program.size(); ++i) {
    memory.Write8(kLoadSegment, static_cast<uint16_t>(kComOrigin + i), program[i]);
  }
  return !program.empty();
}

}  // namespace bench

#endif  // VORK_BENCH_CPU_COM_LOADER_H_
