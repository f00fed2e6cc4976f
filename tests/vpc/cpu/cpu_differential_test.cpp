// The 386 model against Unicorn on fixed seeds: every compared instruction must end as
// it does there (see differential.cpp for what is compared and what is stepped around).
#include <gtest/gtest.h>

#include "tests/vpc/cpu/differential.h"

namespace vpc::testing {
namespace {

constexpr uint32_t kSeeds = 8;
constexpr int kInstructionsPerSeed = 250;

TEST(CpuDifferential, The386MatchesUnicornOnFixedSeeds) {
  uint64_t compared = 0;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    const DifferentialResult result = RunDifferential(seed, kInstructionsPerSeed);
    EXPECT_EQ(result.difference, "") << "seed " << seed;
    compared += result.compared;
  }
  // Most instructions must really be compared, not stepped around.
  EXPECT_GT(compared, kSeeds * kInstructionsPerSeed / 2);
}

}  // namespace
}  // namespace vpc::testing
