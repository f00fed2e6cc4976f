// The transcendental instructions: FSIN, FCOS, FSINCOS, FPTAN, FPATAN, F2XM1, FYL2X and
// FYL2XP1. They are worked out on 128-bit significands (Wide) and rounded once to the
// register, so they come within one unit in the last place of the exact value. Sines,
// cosines and tangents reduce their argument by the 387's own 66-bit pi, as the chip does,
// so that large arguments come out as it gives them.
#include "vpc/cpu/x87.h"
#include "vpc/cpu/x87_soft.h"

namespace vpc::x87 {

namespace {

int Clz128(Uint128 v) {
  const auto high = static_cast<uint64_t>(v >> 64);
  if (high != 0) return __builtin_clzll(high);
  return 64 + __builtin_clzll(static_cast<uint64_t>(v));
}

Wide Normalized(bool sign, int32_t e, Uint128 m) {
  if (m == 0) return {sign, 0, 0};
  const int s = Clz128(m);
  return {sign, e - s, m << s};
}

constexpr Uint128 Make128(uint64_t high, uint64_t low) {
  return (Uint128{high} << 64) | low;
}

// pi and ln 2 to 128 bits; pi as the chip reduces by, 66 bits, is kPi66 * 2^-64.
const Wide kWidePi{false, 1, Make128(0xC90FDAA22168C234ull, 0xC4C6628B80DC1CD1ull)};
const Wide kWideLn2{false, -1, Make128(0xB17217F7D1CF79ABull, 0xC9E3B39803F2F6AFull)};
constexpr Uint128 kPi66 = (Uint128{0xC90FDAA22168C234ull} << 2) | 3;

Wide Negated(Wide w) {
  w.sign = !w.sign;
  return w;
}
Wide Scaled(Wide w, int32_t by) {
  if (w.m != 0) w.e += by;
  return w;
}
Wide Sub(const Wide& a, const Wide& b) {
  return WideAdd(a, Negated(b));
}
Wide Int(int64_t v) {
  return WideFromInt(v);
}

// w / n for the series' small divisors: one 128-bit integer division keeps more than 110
// bits, far more than the register's 64 need.
Wide DivideSmall(const Wide& w, uint32_t n) {
  if (w.m == 0) return w;
  const Uint128 q = w.m / n;
  const bool rest = w.m % n != 0;
  return Normalized(w.sign, w.e, q | (rest ? 1 : 0));
}

// Whether a term no longer changes a sum of magnitude `sum` but for the last bit, which it
// has made say on which side the rest lies.
bool Negligible(const Wide& term, const Wide& sum) {
  return term.m == 0 || term.e < sum.e - 125;
}

// Just below or above w: what a series too short to be worked out says of its sum.
Wide Below(const Wide& w) {
  return Normalized(w.sign, w.e, w.m - 1);
}
Wide Above(const Wide& w) {
  return {w.sign, w.e, w.m | 1};
}
// Below this exponent t^2 no longer shows in 128 bits: sin t is just below t, cos t just
// below 1 and tan t just above t.
constexpr int32_t kTinyExponent = -60;

Wide WideSqrt(const Wide& v) {
  if (v.m == 0) return v;
  // A first root from the top 64 bits, then one Newton step: y = (y + v / y) / 2.
  Soft soft{0x037F};
  const Real80 top{static_cast<uint64_t>(v.m >> 64), static_cast<uint16_t>((v.e + 16383) & 0x7FFF)};
  Wide y = ToWide(soft.Sqrt(top));
  y = Scaled(WideAdd(y, WideDivide(v, y)), -1);
  return y;
}

// sin t and cos t for |t| <= pi/4, by their series.
Wide SinSeries(const Wide& t) {
  if (t.e < kTinyExponent) return Below(t);
  const Wide t2 = WideMultiply(t, t);
  Wide term = t;
  Wide sum = t;
  for (int k = 1; k < 40; ++k) {
    term = DivideSmall(WideMultiply(term, t2), static_cast<uint32_t>((2 * k) * (2 * k + 1)));
    sum = (k & 1) ? Sub(sum, term) : WideAdd(sum, term);
    if (Negligible(term, sum)) break;
  }
  return sum;
}
Wide CosSeries(const Wide& t) {
  if (t.e < kTinyExponent) return Below(Int(1));
  const Wide t2 = WideMultiply(t, t);
  Wide term = Int(1);
  Wide sum = term;
  for (int k = 1; k < 40; ++k) {
    term = DivideSmall(WideMultiply(term, t2), static_cast<uint32_t>((2 * k - 1) * (2 * k)));
    sum = (k & 1) ? Sub(sum, term) : WideAdd(sum, term);
    if (Negligible(term, sum)) break;
  }
  return sum;
}

// atan z for 0 <= z <= 1: halved twice through z / (1 + sqrt(1 + z^2)), then the series.
Wide AtanSeries(Wide z) {
  for (int i = 0; i < 2; ++i) {
    z = WideDivide(z, WideAdd(Int(1), WideSqrt(WideAdd(Int(1), WideMultiply(z, z)))));
  }
  const Wide z2 = WideMultiply(z, z);
  Wide power = z;
  Wide sum = z;
  for (int k = 1; k < 80; ++k) {
    power = WideMultiply(power, z2);
    const Wide term = DivideSmall(power, static_cast<uint32_t>(2 * k + 1));
    sum = (k & 1) ? Sub(sum, term) : WideAdd(sum, term);
    if (Negligible(term, sum)) break;
  }
  return Scaled(sum, 2);
}

// 2 atanh z = ln((1 + z) / (1 - z)), by its series, for small z.
Wide TwiceAtanh(const Wide& z) {
  const Wide z2 = WideMultiply(z, z);
  Wide power = z;
  Wide sum = z;
  for (int k = 1; k < 80; ++k) {
    power = WideMultiply(power, z2);
    const Wide term = DivideSmall(power, static_cast<uint32_t>(2 * k + 1));
    sum = WideAdd(sum, term);
    if (Negligible(term, sum)) break;
  }
  return Scaled(sum, 1);
}

// log2 of a positive finite x.
Wide Log2(const Wide& x) {
  int32_t k = x.e;
  Wide m = x;
  m.e = 0;  // in [1, 2)
  // Above sqrt 2 the significand is halved, so that z stays below 0.172.
  if (m.m > Make128(0xB504F333F9DE6484ull, 0x597D89B3754ABE9Full)) {
    m.e = -1;
    ++k;
  }
  const Wide z = WideDivide(Sub(m, Int(1)), WideAdd(m, Int(1)));
  const Wide fraction = WideDivide(TwiceAtanh(z), kWideLn2);
  return WideAdd(Int(k), fraction);
}

}  // namespace

Wide ToWide(const Real80& r) {
  const int32_t e = ExponentOf(r) == 0 ? 1 : ExponentOf(r);
  return Normalized(SignOf(r), e - 16383, Uint128{r.significand} << 64);
}

Wide WideFromInt(int64_t v) {
  const bool sign = v < 0;
  const uint64_t magnitude = sign ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return Normalized(sign, 127, Uint128{magnitude});
}

Wide WideAdd(const Wide& a, const Wide& b) {
  if (a.m == 0) return b;
  if (b.m == 0) return a;
  const bool a_bigger = a.e > b.e || (a.e == b.e && a.m >= b.m);
  const Wide& big = a_bigger ? a : b;
  const Wide& small = a_bigger ? b : a;
  const int32_t d = big.e - small.e;
  const Uint128 bm = big.m >> 1;
  Uint128 sm = small.m >> 1;
  if (d >= 128) {
    sm = 1;
  } else if (d > 0) {
    const bool lost = (sm & ((Uint128{1} << d) - 1)) != 0;
    sm = (sm >> d) | (lost ? 1 : 0);
  }
  if (big.sign == small.sign) return Normalized(big.sign, big.e + 1, bm + sm);
  return Normalized(big.sign, big.e + 1, bm - sm);
}

Wide WideMultiply(const Wide& a, const Wide& b) {
  if (a.m == 0 || b.m == 0) return {a.sign != b.sign, 0, 0};
  const auto al = static_cast<uint64_t>(a.m);
  const auto ah = static_cast<uint64_t>(a.m >> 64);
  const auto bl = static_cast<uint64_t>(b.m);
  const auto bh = static_cast<uint64_t>(b.m >> 64);
  const Uint128 ll = Uint128{al} * bl;
  const Uint128 lh = Uint128{al} * bh;
  const Uint128 hl = Uint128{ah} * bl;
  const Uint128 hh = Uint128{ah} * bh;
  const Uint128 mid = (ll >> 64) + static_cast<uint64_t>(lh) + static_cast<uint64_t>(hl);
  Uint128 high = hh + (lh >> 64) + (hl >> 64) + (mid >> 64);
  const bool rest = static_cast<uint64_t>(mid) != 0 || static_cast<uint64_t>(ll) != 0;
  int32_t e = a.e + b.e + 1;
  if (!(high >> 127)) {
    high = (high << 1) | (static_cast<uint64_t>(mid) >> 63);
    e -= 1;
  }
  return {a.sign != b.sign, e, high | (rest ? 1 : 0)};
}

Wide WideDivide(const Wide& a, const Wide& b) {
  if (a.m == 0 || b.m == 0) return {a.sign != b.sign, 0, 0};
  Uint128 rest = a.m;
  bool carry = false;
  int32_t e = a.e - b.e;
  if (a.m < b.m) {
    carry = (rest >> 127) != 0;
    rest <<= 1;
    e -= 1;
  }
  Uint128 q = 0;
  for (int i = 0; i < 128; ++i) {
    q <<= 1;
    if (carry || rest >= b.m) {
      rest -= b.m;
      q |= 1;
    }
    carry = (rest >> 127) != 0;
    rest <<= 1;
  }
  return {a.sign != b.sign, e, q | (rest != 0 ? 1 : 0)};
}

Real80 Soft::FromWide(const Wide& w) {
  if (w.m == 0) return {0, static_cast<uint16_t>(w.sign ? 0x8000 : 0)};
  return RoundExtended(w.sign, w.e + 16383, w.m, 64);
}

void Unit::Transcendental(uint8_t modrm) {
  Soft soft{control_};
  const bool two_operands = modrm == 0xF1 || modrm == 0xF3 || modrm == 0xF9;
  const bool pushes = modrm == 0xF2 || modrm == 0xFB;
  if (Empty(0) || (two_operands && Empty(1))) {
    if (!two_operands && modrm != 0xF0) SetCondition(0, kC2);
    if (control_ & kInvalid) {
      if (two_operands) {
        Set(1, kIndefinite);
        Pop();
      } else {
        Set(0, kIndefinite);
        if (pushes) Push(kIndefinite);
      }
    }
    Raise(kInvalid | kStackFault);
    return;
  }
  if (pushes && !Empty(7)) {
    if (control_ & kInvalid) {
      Set(0, kIndefinite);
      Push(kIndefinite);
    }
    Raise(kInvalid | kStackFault | kC1);
    return;
  }
  const Real80 x = st(0);
  const Kind kx = Classify(x);
  Real80 first;   // ST(0), or ST(1) for the two-operand forms
  Real80 second;  // what FSINCOS and FPTAN push
  if (two_operands) {
    const Real80 y = st(1);
    const Kind ky = Classify(y);
    if (kx == Kind::kUnsupported || ky == Kind::kUnsupported) {
      soft.flags |= kInvalid;
      first = kIndefinite;
    } else if (IsNaN(kx) || IsNaN(ky)) {
      first = soft.NaNResult(x, y);
    } else {
      if (kx == Kind::kDenormal || ky == Kind::kDenormal) soft.flags |= kDenormal;
      const bool y_zero = ky == Kind::kZero;
      const bool x_zero = kx == Kind::kZero;
      const bool y_inf = ky == Kind::kInfinity;
      const bool x_inf = kx == Kind::kInfinity;
      if (modrm == 0xF3) {  // FPATAN: the angle of (ST(0), ST(1)), into ST(1)
        const bool negative_x = SignOf(x);
        Wide angle;
        if (y_zero || x_zero || y_inf || x_inf) {
          // The axes and the infinities give multiples of pi/4.
          int quarters = 0;  // of pi/4
          if (y_inf && x_inf) {
            quarters = negative_x ? 3 : 1;
          } else if (y_inf || x_zero) {
            quarters = 2;
            if (y_zero && x_zero) quarters = negative_x ? 4 : 0;
          } else {
            quarters = negative_x ? 4 : 0;
          }
          angle = quarters == 0 ? Wide{} : WideMultiply(kWidePi, WideDivide(Int(quarters), Int(4)));
        } else {
          const Wide wy = ToWide(y);
          const Wide wx = ToWide(x);
          Wide a = wy;
          a.sign = false;
          Wide b = wx;
          b.sign = false;
          const bool steep = a.e > b.e || (a.e == b.e && a.m > b.m);
          angle = steep ? Sub(Scaled(kWidePi, -1), AtanSeries(WideDivide(b, a)))
                        : AtanSeries(WideDivide(a, b));
          if (negative_x) angle = Sub(kWidePi, angle);
        }
        angle.sign = SignOf(y);
        first = soft.FromWide(angle);
        if (angle.m == 0) first = {0, static_cast<uint16_t>(SignOf(y) ? 0x8000 : 0)};
      } else if (modrm == 0xF1) {  // FYL2X: ST(1) * log2 ST(0)
        if (SignOf(x) && !x_zero) {
          soft.flags |= kInvalid;
          first = kIndefinite;
        } else if (x_zero) {
          if (y_zero) {
            soft.flags |= kInvalid;
            first = kIndefinite;
          } else {
            if (!y_inf) soft.flags |= kZeroDivide;
            first = {kIntegerBit, static_cast<uint16_t>(SignOf(y) ? 0x7FFF : 0xFFFF)};
          }
        } else if (x_inf) {
          if (y_zero) {
            soft.flags |= kInvalid;
            first = kIndefinite;
          } else {
            first = {kIntegerBit, static_cast<uint16_t>(SignOf(y) ? 0xFFFF : 0x7FFF)};
          }
        } else {
          const Wide log = Log2(ToWide(x));
          if (y_inf) {
            if (log.m == 0) {
              soft.flags |= kInvalid;
              first = kIndefinite;
            } else {
              first = {kIntegerBit, static_cast<uint16_t>(SignOf(y) != log.sign ? 0xFFFF : 0x7FFF)};
            }
          } else if (y_zero || log.m == 0) {
            first = {0, static_cast<uint16_t>(SignOf(y) != (log.m != 0 && log.sign) ? 0x8000 : 0)};
          } else {
            first = soft.FromWide(WideMultiply(ToWide(y), log));
            // The chip reports its logarithm inexact even when it comes out whole.
            soft.flags |= kPrecision;
          }
        }
      } else {  // FYL2XP1: ST(1) * log2(ST(0) + 1)
        if (x_inf || y_inf) {
          if ((x_inf && y_zero) || (y_inf && x_zero) || (x_inf && SignOf(x))) {
            soft.flags |= kInvalid;
            first = kIndefinite;
          } else {
            const bool sign = SignOf(y) != SignOf(x);
            first = {kIntegerBit, static_cast<uint16_t>(sign ? 0xFFFF : 0x7FFF)};
          }
        } else if (x_zero || y_zero) {
          first = {0, static_cast<uint16_t>(SignOf(x) != SignOf(y) ? 0x8000 : 0)};
        } else {
          const Wide wx = ToWide(x);
          const Wide z = WideDivide(wx, WideAdd(Int(2), wx));
          const Wide log = WideDivide(TwiceAtanh(z), kWideLn2);
          first = soft.FromWide(WideMultiply(ToWide(y), log));
        }
      }
    }
  } else if (kx == Kind::kUnsupported) {
    soft.flags |= kInvalid;
    first = second = kIndefinite;
  } else if (IsNaN(kx)) {
    first = second = soft.NaNResult(x, x);
  } else if (modrm == 0xF0) {  // F2XM1: 2^ST(0) - 1
    if (kx == Kind::kDenormal) soft.flags |= kDenormal;
    if (kx == Kind::kZero) {
      first = x;
    } else if (kx == Kind::kInfinity) {
      first = SignOf(x) ? Real80{kIntegerBit, 0xBFFF} : x;
    } else {
      const Wide u = WideMultiply(ToWide(x), kWideLn2);
      Wide term = u;
      Wide sum = u;
      for (int k = 2; k < 60; ++k) {
        term = DivideSmall(WideMultiply(term, u), static_cast<uint32_t>(k));
        sum = WideAdd(sum, term);
        if (Negligible(term, sum)) break;
      }
      first = soft.FromWide(sum);
    }
  } else if (kx == Kind::kInfinity) {
    soft.flags |= kInvalid;
    first = second = kIndefinite;
  } else {
    if (kx == Kind::kDenormal) soft.flags |= kDenormal;
    // Outside +-2^63 the argument is left as it is, with C2 set.
    if (ExponentOf(x) >= 16383 + 63) {
      SetCondition(kC2, kC2);
      return;
    }
    // |x| = q pi/2 + t, t in [0, pi/2), in units of 2^-65 (the 66-bit pi/2 is kPi66).
    uint32_t quadrant = 0;
    Wide t = ToWide(x);
    t.sign = false;
    int sense = 1;
    if (kx != Kind::kZero && (t.e > -1 || (t.e == -1 && t.m > Make128(0xC90FDAA22168C234ull, 0)))) {
      const int32_t shift = (ExponentOf(x) == 0 ? 1 : ExponentOf(x)) - 16383 - 63 + 65;
      const Uint128 whole = Uint128{x.significand} << shift;
      const Uint128 rest = whole % (kPi66 << 2);
      quadrant = static_cast<uint32_t>(rest / kPi66);
      Uint128 r = rest % kPi66;
      if (r > (kPi66 >> 1)) {
        r = kPi66 - r;
        ++quadrant;
        sense = -1;
      }
      t = Normalized(false, 127 - 65, r);
    }
    const bool negative = SignOf(x);
    const auto sine = [&](uint32_t q) {
      Wide v = (q & 1) ? CosSeries(t) : SinSeries(t);
      if (!(q & 1) && sense < 0) v = Negated(v);
      if (q & 2) v = Negated(v);
      return v;
    };
    const auto cosine = [&](uint32_t q) { return sine(q + 1); };
    const auto round = [&](Wide w, bool odd) {
      if (odd && negative) w = Negated(w);
      if (w.m == 0) return Real80{0, static_cast<uint16_t>((odd && negative) ? 0x8000 : 0)};
      return soft.FromWide(w);
    };
    if (kx == Kind::kZero) {
      switch (modrm) {
        case 0xFE: first = x; break;
        case 0xFF: first = {kIntegerBit, 0x3FFF}; break;
        case 0xFB:
          first = x;
          second = {kIntegerBit, 0x3FFF};
          break;
        default:
          first = x;
          second = {kIntegerBit, 0x3FFF};
          break;
      }
    } else {
      switch (modrm) {
        case 0xFE: first = round(sine(quadrant), true); break;
        case 0xFF: first = round(cosine(quadrant), false); break;
        case 0xFB:
          first = round(sine(quadrant), true);
          second = round(cosine(quadrant), false);
          break;
        default: {  // FPTAN
          Wide tangent = WideDivide(sine(quadrant), cosine(quadrant));
          if (t.e < kTinyExponent) {
            // tan t just above t; for an odd quadrant -cot t, just below 1/t in size.
            const Wide y = sense < 0 ? Negated(t) : t;
            tangent = (quadrant & 1) ? Below(WideDivide(Int(1), y)) : Above(y);
            if (quadrant & 1) tangent.sign = !y.sign;
          }
          first = round(tangent, true);
          second = {kIntegerBit, 0x3FFF};
          break;
        }
      }
    }
  }
  // An invalid operation or a zero divide raises no denormal exception.
  if (soft.flags & (kInvalid | kZeroDivide)) soft.flags &= static_cast<uint16_t>(~kDenormal);
  // C2 says whether the sines and tangent found their argument in range; the others
  // leave it.
  const bool reduces = !two_operands && modrm != 0xF0;
  if (reduces) SetCondition(0, kC2);
  if (Stops(soft.flags)) {
    Abort(soft.flags);
    return;
  }
  if (two_operands) {
    Set(1, first);
    Raise(soft.flags);
    Pop();
    return;
  }
  Set(0, first);
  if (pushes) {
    if (modrm == 0xF2 && IsNaN(Classify(first))) second = first;
    Push(second);
  }
  Raise(soft.flags);
}

}  // namespace vpc::x87
