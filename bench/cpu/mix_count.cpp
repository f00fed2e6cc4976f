// Counts the instructions that a benchmark program (mix.com, the 32-bit ones) executes
// for a number of rounds, on the interpreter alone: the program is loaded as a .COM with
// the rounds in its command tail, and its first INT 21h (the checksum's or the exit)
// lands on a HLT. Prints the count; each element of a REP string instruction counts as
// one instruction, as the interpreter counts them. The model is the 8086 unless named.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/cpu/com_loader.h"

namespace {

using bench::kComOrigin;
using bench::kLoadSegment;

constexpr uint16_t kTailOffset = 0x80;
constexpr uint8_t kDosVector = 0x21;
constexpr uint8_t kHlt = 0xF4;
// Where the DOS vector points: a HLT in the otherwise unused first bytes of the PSP.
constexpr uint16_t kHaltOffset = 0x50;
constexpr uint64_t kSliceInstructions = 1000000;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: mix_count PROGRAM.COM ROUNDS [MODEL]\n");
    return 2;
  }
  const std::optional<vpc::CpuModel> model =
      argc == 4 ? vpc::CpuModelFromName(argv[3]) : vpc::CpuModel::k8086;
  if (!model) {
    std::fprintf(stderr, "mix_count: no model %s\n", argv[3]);
    return 2;
  }
  const std::string tail = std::string(" ") + argv[2];
  long rounds = std::strtol(argv[2], nullptr, 10);
  if (rounds < 1 || rounds > 0xFFFF) {
    std::fprintf(stderr, "mix_count: ROUNDS must be 1 to 65535\n");
    return 2;
  }
  vpc::Memory memory;
  if (!bench::LoadCom(argv[1], memory)) {
    std::fprintf(stderr, "mix_count: cannot read %s\n", argv[1]);
    return 1;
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
  bench::QuietHost host;
  vpc::Cpu cpu(memory, host, *model);
  cpu.regs().cs() = kLoadSegment;
  cpu.regs().ip = kComOrigin;
  uint64_t executed = 0;
  while (!cpu.halted()) executed += cpu.Execute(kSliceInstructions);
  std::printf("%llu\n", static_cast<unsigned long long>(executed));
  return 0;
}
