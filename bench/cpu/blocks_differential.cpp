// blocks_differential [FIRST_SEED [SEEDS [SLICES [MODEL [clocks]]]]]: decoded blocks
// against the interpreter on more seeds of random code than the test command's six (the
// 386 unless a model is named), with clocks counted and compared when the fifth argument
// says "clocks". Prints each seed that ends differently and a summary; exits with 1
// when any did.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/vpc/cpu/blocks_differential.h"
#include "vpc/cpu/cpu.h"

int main(int argc, char** argv) {
  const auto number = [&](int index, unsigned long fallback) {
    return argc > index ? std::strtoul(argv[index], nullptr, 0) : fallback;
  };
  const auto first = static_cast<uint32_t>(number(1, 100));
  const auto seeds = static_cast<uint32_t>(number(2, 100));
  const auto slices = static_cast<int>(number(3, 2000));
  const std::optional<vpc::CpuModel> model = vpc::CpuModelFromName(argc > 4 ? argv[4] : "386");
  if (!model) {
    std::fprintf(stderr, "blocks_differential: no model %s\n", argv[4]);
    return 2;
  }
  const bool clocks = argc > 5 && std::string(argv[5]) == "clocks";
  uint32_t different = 0;
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t seed = first; seed < first + seeds; ++seed) {
    const std::string difference =
        vpc::testing::RunBlocksDifferential(seed, slices, *model, clocks);
    if (!difference.empty()) {
      ++different;
      std::printf("seed %u: %s\n", seed, difference.c_str());
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%u seeds of %d slices on the %s%s, %u different, %.1f s\n", seeds, slices,
              vpc::CpuModelName(*model), clocks ? " counting clocks" : "", different, seconds);
  return different == 0 ? 0 : 1;
}
