// cpu_differential [FIRST_SEED [SEEDS [INSTRUCTIONS [MODEL]]]]: a longer run of the 386
// model (or the 486 or the Pentium) against Unicorn than the test command's fixed seeds.
// Prints each seed that ends differently and a summary; exits with 1 when any did.
// Unicorn itself can abort ("tcg fatal error") translating the random bytes a far
// transfer lands on (seed 1062 of the 486 at 1000 instructions, a CALL far into the data
// area); the run ends there, without its summary, and smaller runs step past the seed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "tests/vpc/cpu/differential.h"
#include "vpc/cpu/cpu.h"

int main(int argc, char** argv) {
  const auto number = [&](int index, unsigned long fallback) {
    return argc > index ? std::strtoul(argv[index], nullptr, 0) : fallback;
  };
  const auto first = static_cast<uint32_t>(number(1, 1000));
  const auto seeds = static_cast<uint32_t>(number(2, 1000));
  const auto instructions = static_cast<int>(number(3, 1000));
  const std::optional<vpc::CpuModel> model = vpc::CpuModelFromName(argc > 4 ? argv[4] : "386");
  if (!model || *model < vpc::CpuModel::k80386) {
    std::fprintf(stderr, "cpu_differential: the model is 386, 486 or pentium\n");
    return 2;
  }
  uint64_t compared = 0;
  uint64_t skipped = 0;
  uint32_t different = 0;
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t seed = first; seed < first + seeds; ++seed) {
    const vpc::testing::DifferentialResult result =
        vpc::testing::RunDifferential(seed, instructions, *model);
    compared += result.compared;
    skipped += result.skipped;
    if (!result.difference.empty()) {
      ++different;
      std::printf("seed %u: %s\n", seed, result.difference.c_str());
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%u seeds, %llu instructions compared, %llu skipped, %u seeds different, %.1f s\n",
              seeds, static_cast<unsigned long long>(compared),
              static_cast<unsigned long long>(skipped), different, seconds);
  return different == 0 ? 0 : 1;
}
