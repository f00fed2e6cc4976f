// The coprocessor's soft float: 80-bit operations on integer significands, rounded as
// the control word says, with the exceptions each raises and the x87's masked results.
#ifndef VORK_VPC_CPU_X87_SOFT_H_
#define VORK_VPC_CPU_X87_SOFT_H_

#include <cstdint>

#include "vpc/cpu/x87.h"

namespace vpc::x87 {

using Uint128 = unsigned __int128;

inline constexpr uint64_t kIntegerBit = 0x8000000000000000ull;
inline constexpr uint64_t kQuietBit = 0x4000000000000000ull;
// The QNaN indefinite: what a masked invalid operation gives.
inline constexpr Real80 kIndefinite{0xC000000000000000ull, 0xFFFF};

inline constexpr int kRoundNearest = 0;
inline constexpr int kRoundDown = 1;
inline constexpr int kRoundUp = 2;
inline constexpr int kRoundZero = 3;

// A format results are rounded to: significand bits, exponent bias, the all-ones exponent.
struct Format {
  int bits;
  int32_t bias;
  int32_t max_exp;
};

enum class Kind : uint8_t {
  kZero,
  kDenormal,
  kNormal,
  kInfinity,
  kQuietNaN,
  kSignalingNaN,
  kUnsupported
};
Kind Classify(const Real80& r);
inline bool IsNaN(Kind k) {
  return k == Kind::kQuietNaN || k == Kind::kSignalingNaN;
}
inline bool SignOf(const Real80& r) {
  return (r.sign_exponent & 0x8000) != 0;
}
inline int32_t ExponentOf(const Real80& r) {
  return r.sign_exponent & 0x7FFF;
}

// A wider number for the transcendental functions: m * 2^(e - 127), m's top bit set or m 0.
struct Wide {
  bool sign = false;
  int32_t e = 0;
  Uint128 m = 0;
};

struct Soft {
  uint16_t control;
  // Exceptions raised, and kC1 when the result was rounded up.
  uint16_t flags = 0;

  Real80 Add(const Real80& a, const Real80& b, bool subtract);
  Real80 Multiply(const Real80& a, const Real80& b);
  Real80 Divide(const Real80& a, const Real80& b);
  Real80 Sqrt(const Real80& a);
  // 0 greater, 1 less, 2 equal, 3 unordered.
  int Compare(const Real80& a, const Real80& b, bool quiet);
  // A 32- or 64-bit real's bits.
  uint64_t Narrow(const Real80& a, const Format& f);
  // The integer of `bits` bits, rounded as the control word says; the integer indefinite
  // when it does not fit.
  int64_t ToInteger(const Real80& a, int bits);
  Real80 RoundToInteger(const Real80& a);
  Real80 Scale(const Real80& a, const Real80& b);

  // Rounds sig * 2^(exp - 16383 - 127) to `bits` bits of format f; the result's exponent
  // in f's bias and its significand with the integer bit at bit 63.
  struct Packed {
    bool sign;
    int32_t exp;
    uint64_t sig;
  };
  Packed Round(bool sign, int32_t exp, Uint128 sig, const Format& f, int bits);
  Real80 RoundExtended(bool sign, int32_t exp, Uint128 sig, int bits);
  Real80 RoundExtended(bool sign, int32_t exp, Uint128 sig);
  int PrecisionBits() const;
  Real80 NaNResult(const Real80& a, const Real80& b);
  Real80 FromWide(const Wide& w);
};

Real80 FromBcd(const uint8_t* memory);
void ToBcd(const Real80& value, uint8_t* memory, Soft& soft);

Wide ToWide(const Real80& r);
Wide WideAdd(const Wide& a, const Wide& b);
Wide WideMultiply(const Wide& a, const Wide& b);
Wide WideDivide(const Wide& a, const Wide& b);
Wide WideFromInt(int64_t v);

}  // namespace vpc::x87

#endif  // VORK_VPC_CPU_X87_SOFT_H_
