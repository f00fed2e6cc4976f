// Interpreter speed on a fixed 8086 instruction mix (mix.asm), without a machine
// around the processor. Prints millions of instructions per second as "MIPS"; each
// element of a REP MOVSW counts as one instruction.
#include <benchmark/benchmark.h>

#include "bench/cpu/com_loader.h"

namespace {

using bench::kComOrigin;
using bench::kLoadSegment;

constexpr uint64_t kSliceInstructions = 1000000;

void RunMix(benchmark::State& state, vpc::CpuModel model) {
  vpc::Memory memory;
  if (!bench::LoadCom(VORK_CPU_MIX_PATH, memory)) {
    state.SkipWithError("cannot read " VORK_CPU_MIX_PATH);
    return;
  }
  bench::QuietHost host;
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

BENCHMARK(BM_Mix8086)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Mix80186)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
