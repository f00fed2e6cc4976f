#include <gtest/gtest.h>

#include "tests/vpc/cpu/x87_oracle.h"

namespace vpc::x87 {
namespace {

// Random instructions on random states, against the host's own x87, from a fixed seed.
TEST(X87Host, RandomInstructionsMatchTheHost) {
  if (!oracle::HostAvailable()) GTEST_SKIP() << "the host has no x87 to compare with";
  const oracle::Summary summary = oracle::Run(1, 20000, 20);
  size_t count = 0;
  for (const std::string& d : summary.differences) count += !d.empty() || true;
  for (const std::string& d : summary.differences) {
    if (!d.empty()) ADD_FAILURE() << d;
  }
  EXPECT_EQ(count, 0u) << "of " << summary.cases << " cases";
}

}  // namespace
}  // namespace vpc::x87
