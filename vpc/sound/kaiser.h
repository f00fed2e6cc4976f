// Windowed-sinc kernels for band-limiting: the resampler's low-pass filter and the
// speaker's band-limited steps are both tables of a sinc under a Kaiser window, one row
// for each fraction of a sample the kernel is centred at.
#ifndef VORK_VPC_SOUND_KAISER_H_
#define VORK_VPC_SOUND_KAISER_H_

#include <cstddef>
#include <vector>

namespace vpc {

struct KernelTable {
  // Taps a row, and the rows: row p is the kernel centred p / phases of a sample after
  // its tap half_taps - 1, and one more row (p = phases) closes the interpolation.
  int taps = 0;
  int phases = 0;
  std::vector<double> rows;
  const double* Row(int phase) const { return rows.data() + static_cast<size_t>(phase) * taps; }
};

// A low-pass kernel of `taps` taps (even) at cutoff `cutoff` (cycles a sample, below
// 0.5) under a Kaiser window of shape `beta`; each row sums to one, so that a constant
// passes unchanged.
KernelTable MakeLowPass(int taps, int phases, double cutoff, double beta);

}  // namespace vpc

#endif  // VORK_VPC_SOUND_KAISER_H_
