// Counts the instructions that mix.com executes for a number of rounds, on the
// interpreter alone: the program is loaded as a .COM with the rounds in its command tail,
// and its closing INT 21h lands on a HLT. Prints the count; each element of a REP MOVSW
// counts as one instruction, as the interpreter counts them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vpc/cpu/cpu.h"
#include "vpc/machine/memory.h"

namespace {

constexpr uint16_t kLoadSegment = 0x1000;
constexpr uint16_t kComOrigin = 0x100;
constexpr uint16_t kTailOffset = 0x80;
constexpr uint8_t kDosVector = 0x21;
constexpr uint8_t kHlt = 0xF4;
// Where the DOS vector points: a HLT in the otherwise unused first bytes of the PSP.
constexpr uint16_t kHaltOffset = 0x50;
constexpr uint64_t kSliceInstructions = 1000000;

class QuietHost final : public vpc::CpuHost {
 public:
  void Trap(uint16_t /*service*/) override {}
  uint8_t PortIn8(uint16_t /*port*/) override { return 0xFF; }
  void PortOut8(uint16_t /*port*/, uint8_t /*value*/) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mix_count MIX.COM ROUNDS\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::vector<uint8_t> program{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
  if (program.empty()) {
    std::fprintf(stderr, "mix_count: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string tail = std::string(" ") + argv[2];
  long rounds = std::strtol(argv[2], nullptr, 10);
  if (rounds < 1 || rounds > 0xFFFF) {
    std::fprintf(stderr, "mix_count: ROUNDS must be 1 to 65535\n");
    return 2;
  }
  vpc::Memory memory;
  for (size_t i = 0; i < program.size(); ++i) {
    memory.Write8(kLoadSegment, static_cast<uint16_t>(kComOrigin + i), program[i]);
  }
  memory.Write8(kLoadSegment, kTailOffset, static_cast<uint8_t>(tail.size()));
  for (size_t i = 0; i < tail.size(); ++i) {
    memory.Write8(kLoadSegment, static_cast<uint16_t>(kTailOffset + 1 + i),
                  static_cast<uint8_t>(tail[i]));
  }
  memory.Write8(kLoadSegment, static_cast<uint16_t>(kTailOffset + 1 + tail.size()), '\r');
  memory.Write8(kLoadSegment, kHaltOffset, kHlt);
  memory.Write16(kDosVector * 4u, kHaltOffset);
  memory.Write16(kDosVector * 4u + 2, kLoadSegment);
  QuietHost host;
  vpc::Cpu cpu(memory, host, vpc::CpuModel::k8086);
  cpu.regs().cs() = kLoadSegment;
  cpu.regs().ip = kComOrigin;
  uint64_t executed = 0;
  while (!cpu.halted()) executed += cpu.Execute(kSliceInstructions);
  std::printf("%llu\n", static_cast<unsigned long long>(executed));
  return 0;
}
