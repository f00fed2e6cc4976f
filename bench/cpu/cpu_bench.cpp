// Interpreter speed on a fixed 8086 instruction mix (mix.asm), without a machine
// around the processor, on each model. Prints millions of instructions per second as "MIPS"; each
// element of a REP MOVSW counts as one instruction.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vpc/cpu/cpu.h"
#include "vpc/machine/memory.h"

namespace {

constexpr uint16_t kLoadSegment = 0x1000;
constexpr uint16_t kComOrigin = 0x100;
constexpr uint64_t kSliceInstructions = 1000000;

class QuietHost final : public vpc::CpuHost {
 public:
  void Trap(uint16_t /*service*/) override {}
  uint8_t PortIn8(uint16_t /*port*/) override { return 0xFF; }
  void PortOut8(uint16_t /*port*/, uint8_t /*value*/) override {}
};

std::vector<uint8_t> LoadMix() {
  std::ifstream file(VORK_CPU_MIX_PATH, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void RunMix(benchmark::State& state, vpc::CpuModel model) {
  const std::vector<uint8_t> program = LoadMix();
  if (program.empty()) {
    state.SkipWithError("cannot read " VORK_CPU_MIX_PATH);
    return;
  }
  vpc::Memory memory;
  for (size_t i = 0; i < program.size(); ++i) {
    memory.Write8(kLoadSegment, static_cast<uint16_t>(kComOrigin + i), program[i]);
  }
  QuietHost host;
  vpc::Cpu cpu(memory, host, model);
  cpu.regs().cs() = kLoadSegment;
  cpu.regs().ip = kComOrigin;
  uint64_t executed = 0;
  for (auto _ : state) executed += cpu.Execute(kSliceInstructions);
  state.counters["MIPS"] =
      benchmark::Counter(static_cast<double>(executed) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Mix8086(benchmark::State& state) {
  RunMix(state, vpc::CpuModel::k8086);
}
void BM_Mix80186(benchmark::State& state) {
  RunMix(state, vpc::CpuModel::k80186);
}
void BM_Mix80286(benchmark::State& state) {
  RunMix(state, vpc::CpuModel::k80286);
}
void BM_Mix80386(benchmark::State& state) {
  RunMix(state, vpc::CpuModel::k80386);
}

BENCHMARK(BM_Mix8086)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Mix80186)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Mix80286)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Mix80386)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
