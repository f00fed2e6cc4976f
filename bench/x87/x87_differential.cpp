// x87_differential [SEED [CASES]]: a longer run of the coprocessor against the host's own
// x87 than the test command's fixed seed. Prints the first differences and a summary with
// how many transcendental results came one step from the host's; exits with 1 when any
// case differed beyond that.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/vpc/cpu/x87_oracle.h"

int main(int argc, char** argv) {
  const auto number = [&](int index, unsigned long long fallback) {
    return argc > index ? std::strtoull(argv[index], nullptr, 0) : fallback;
  };
  const uint64_t seed = number(1, 1000);
  const uint64_t cases = number(2, 10000000);
  if (!vpc::x87::oracle::HostAvailable()) {
    std::printf("x87_differential: the host has no x87 to compare with\n");
    return 0;
  }
  const auto start = std::chrono::steady_clock::now();
  const vpc::x87::oracle::Summary summary = vpc::x87::oracle::Run(seed, cases, 50);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  size_t different = 0;
  for (const std::string& d : summary.differences) {
    if (!d.empty()) std::printf("%s\n", d.c_str());
    ++different;
  }
  std::printf(
      "seed %llu: %llu cases, %zu different; %llu transcendental, %llu of them one step from "
      "the host's (%.1f s)\n",
      static_cast<unsigned long long>(seed), static_cast<unsigned long long>(summary.cases),
      different, static_cast<unsigned long long>(summary.transcendental),
      static_cast<unsigned long long>(summary.off_by_one), seconds);
  static const char* const kNames[16] = {"F2XM1", "FYL2X", "FPTAN", "FPATAN",  nullptr, nullptr,
                                         nullptr, nullptr, nullptr, "FYL2XP1", nullptr, "FSINCOS",
                                         nullptr, nullptr, "FSIN",  "FCOS"};
  for (int m = 0xF0; m <= 0xFF; ++m) {
    if (kNames[m - 0xF0] == nullptr) continue;
    std::printf("  %-8s %llu cases, %llu one step off\n", kNames[m - 0xF0],
                static_cast<unsigned long long>(summary.transcendental_by_form[m]),
                static_cast<unsigned long long>(summary.off_by_one_by_form[m]));
  }
  return different == 0 ? 0 : 1;
}
