// Interpreter speed on a fixed 8086 instruction mix (mix.asm), without a machine
// around the processor, on each model. Prints millions of instructions per second as "MIPS"; each
// element of a REP MOVSW counts as one instruction.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vpc/cpu/bare_cpu.h"

namespace {

constexpr uint64_t kSliceInstructions = 1000000;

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
  vpc::BareCpu cpu(program.data(), program.size(), model);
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
