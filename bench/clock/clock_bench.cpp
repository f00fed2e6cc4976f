// Prints, for each way a timed game waits for 13 seconds of machine time, the host
// time a headless machine takes and the instructions it runs.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "vpc/board/machine.h"

namespace {

constexpr uint16_t kLoadSegment = 0x2000;
constexpr uint16_t kComOrigin = 0x100;

}  // namespace

int main() {
  std::ifstream file(VORK_TIMED_PATH, std::ios::binary);
  std::vector<uint8_t> program{std::istreambuf_iterator<char>(file), {}};
  if (program.empty()) {
    std::fprintf(stderr, "clock_bench: cannot read %s\n", VORK_TIMED_PATH);
    return 1;
  }
  const char* kWays[] = {"INT 1Ah polls", "HLT", "40:6C polls"};
  for (uint8_t way = 0; way < 3; ++way) {
    vpc::Machine machine;
    for (size_t i = 0; i < program.size(); ++i) {
      machine.memory().Write8(kLoadSegment, static_cast<uint16_t>(kComOrigin + i), program[i]);
    }
    bool done = false;
    machine.InstallVector(0x60, "done", [&](vpc::Registers&) {
      done = true;
      machine.cpu().Stop();
    });
    vpc::Registers& r = machine.cpu().regs();
    r.cs() = kLoadSegment;
    r.ip = kComOrigin;
    r.ax() = way;
    auto start = std::chrono::steady_clock::now();
    machine.RunUntil(done);
    double host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-14s machine time %6.2f s  host time %7.3f s  instructions %llu\n", kWays[way],
                static_cast<double>(machine.clock().now_ns()) / 1e9, host_s,
                static_cast<unsigned long long>(machine.cpu().instructions()));
  }
  return 0;
}
