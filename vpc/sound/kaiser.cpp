#include "vpc/sound/kaiser.h"

#include <cmath>
#include <numbers>

namespace vpc {

namespace {

// The zeroth-order modified Bessel function of the first kind, by its series.
double BesselI0(double x) {
  double sum = 1;
  double term = 1;
  const double quarter = x * x / 4;
  for (int k = 1; k < 64; ++k) {
    term *= quarter / (static_cast<double>(k) * k);
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

}  // namespace

KernelTable MakeLowPass(int taps, int phases, double cutoff, double beta) {
  KernelTable table;
  table.taps = taps;
  table.phases = phases;
  table.rows.resize(static_cast<size_t>(phases + 1) * taps);
  const int half = taps / 2;
  const double window_norm = BesselI0(beta);
  for (int p = 0; p <= phases; ++p) {
    const double fraction = static_cast<double>(p) / phases;
    double* row = table.rows.data() + static_cast<size_t>(p) * taps;
    double sum = 0;
    for (int j = 0; j < taps; ++j) {
      // Tap j sits at j - (half - 1) samples from the sample before the centre.
      const double t = (j - (half - 1)) - fraction;
      const double arg = 2 * cutoff * t;
      const double sinc = t == 0 ? 1 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
      const double edge = t / half;
      const double window =
          edge * edge >= 1 ? 0 : BesselI0(beta * std::sqrt(1 - edge * edge)) / window_norm;
      row[j] = 2 * cutoff * sinc * window;
      sum += row[j];
    }
    for (int j = 0; j < taps; ++j) row[j] /= sum;
  }
  return table;
}

}  // namespace vpc
