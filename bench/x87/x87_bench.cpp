// x87_bench: what the soft float costs an instruction, against the host's long double
// doing the same operation (the cost of keeping one code path for the terminal and the
// page). Build in Release.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "vpc/cpu/x87.h"

namespace {

// The unit with 1.5 and pi on the stack, running one register form over and over; the
// forms keep the stack as it is (FADD ST,ST(1) and the like), or push and pop again.
void RunForm(benchmark::State& state, uint8_t opcode, uint8_t modrm) {
  vpc::x87::Unit unit;
  uint8_t memory[16] = {};
  unit.Execute(0xD9, 0xEB, memory, false, {});  // FLDPI
  unit.Execute(0xD9, 0xE8, memory, false, {});  // FLD1
  for (auto _ : state) {
    unit.Execute(opcode, modrm, memory, false, {});
    unit.Execute(0xD9, 0xE8, memory, false, {});  // FLD1
    unit.Execute(0xDD, 0xD9, memory, false, {});  // FSTP ST(1): ST(0) = 1 again
  }
  benchmark::DoNotOptimize(unit.st(0));
}

void BM_UnitFadd(benchmark::State& s) {
  RunForm(s, 0xD8, 0xC1);
}
void BM_UnitFmul(benchmark::State& s) {
  RunForm(s, 0xD8, 0xC9);
}
void BM_UnitFdiv(benchmark::State& s) {
  RunForm(s, 0xD8, 0xF1);
}
void BM_UnitFsqrt(benchmark::State& s) {
  RunForm(s, 0xD9, 0xFA);
}
void BM_UnitFsin(benchmark::State& s) {
  RunForm(s, 0xD9, 0xFE);
}
void BM_UnitFnop(benchmark::State& s) {
  RunForm(s, 0xD9, 0xD0);
}
BENCHMARK(BM_UnitFnop);
BENCHMARK(BM_UnitFadd);
BENCHMARK(BM_UnitFmul);
BENCHMARK(BM_UnitFdiv);
BENCHMARK(BM_UnitFsqrt);
BENCHMARK(BM_UnitFsin);

// The host's long double, one operation a round.
template <typename Op>
void RunHost(benchmark::State& state, Op op) {
  volatile long double a = 1.0L;
  volatile long double b = 3.14159265358979323846L;
  for (auto _ : state) {
    long double r = op(a, b);
    benchmark::DoNotOptimize(r);
  }
}
void BM_HostAdd(benchmark::State& s) {
  RunHost(s, [](long double a, long double b) { return a + b; });
}
void BM_HostDiv(benchmark::State& s) {
  RunHost(s, [](long double a, long double b) { return a / b; });
}
void BM_HostSqrt(benchmark::State& s) {
  RunHost(s, [](long double, long double b) { return sqrtl(b); });
}
void BM_HostSin(benchmark::State& s) {
  RunHost(s, [](long double, long double b) { return sinl(b); });
}
BENCHMARK(BM_HostAdd);
BENCHMARK(BM_HostDiv);
BENCHMARK(BM_HostSqrt);
BENCHMARK(BM_HostSin);

}  // namespace

BENCHMARK_MAIN();
