#include <gtest/gtest.h>

#include <cstdio>

#include "tests/vpc/cpu/x87_oracle.h"

namespace vpc::x87 {
namespace {

// Random instructions on random states, against the host's own x87, from a fixed seed.
TEST(X87Host, RandomInstructionsMatchTheHost) {
  if (!oracle::HostAvailable()) GTEST_SKIP() << "the host has no x87 to compare with";
  const oracle::Summary summary = oracle::Run(1, 100000, 20);
  const size_t count = summary.differences.size();
  for (const std::string& d : summary.differences) {
    if (!d.empty()) ADD_FAILURE() << d;
  }
  EXPECT_EQ(count, 0u) << "of " << summary.cases << " cases";
  std::printf("%llu cases, %llu transcendental, %llu of them one step from the host's\n",
              static_cast<unsigned long long>(summary.cases),
              static_cast<unsigned long long>(summary.transcendental),
              static_cast<unsigned long long>(summary.off_by_one));
}

}  // namespace
}  // namespace vpc::x87
