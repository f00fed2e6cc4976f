// The 386 model against Unicorn on fixed seeds, and the 486's and the Pentium's additions
// with it: every compared instruction must end as it does there (see differential.cpp
// for what is compared and what is stepped around).
#include <gtest/gtest.h>

#include "tests/vpc/cpu/differential.h"

namespace vpc::testing {
namespace {

constexpr int kInstructionsPerSeed = 250;

void MatchesUnicorn(CpuModel model, uint32_t seeds) {
  uint64_t compared = 0;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    const DifferentialResult result = RunDifferential(seed, kInstructionsPerSeed, model);
    EXPECT_EQ(result.difference, "") << CpuModelName(model) << " seed " << seed;
    compared += result.compared;
  }
  // Most instructions must really be compared, not stepped around.
  EXPECT_GT(compared, seeds * kInstructionsPerSeed / 2);
}

TEST(CpuDifferential, The386MatchesUnicornOnFixedSeeds) {
  MatchesUnicorn(CpuModel::k80386, 80);
}

TEST(CpuDifferential, The486AndThePentiumMatchUnicornOnFixedSeeds) {
  MatchesUnicorn(CpuModel::k80486, 16);
  MatchesUnicorn(CpuModel::kPentium, 16);
}

}  // namespace
}  // namespace vpc::testing
