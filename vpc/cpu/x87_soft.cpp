#include "vpc/cpu/x87_soft.h"

namespace vpc::x87 {

namespace {

int Clz128(Uint128 v) {
  const auto high = static_cast<uint64_t>(v >> 64);
  if (high != 0) return __builtin_clzll(high);
  return 64 + __builtin_clzll(static_cast<uint64_t>(v));
}

// Right shift that keeps whether anything was lost in the lowest bit.
Uint128 ShiftRightSticky(Uint128 v, int32_t n) {
  if (n <= 0) return v;
  if (n >= 128) return v != 0 ? 1 : 0;
  const Uint128 lost = v & ((Uint128{1} << n) - 1);
  return (v >> n) | (lost != 0 ? 1 : 0);
}

// A finite operand's sign, exponent (1 for denormals) and significand.
struct Parts {
  bool sign;
  int32_t exp;
  uint64_t sig;
};
Parts PartsOf(const Real80& r) {
  const int32_t e = ExponentOf(r);
  return {SignOf(r), e == 0 ? 1 : e, r.significand};
}

Real80 Zero(bool sign) {
  return {0, static_cast<uint16_t>(sign ? 0x8000 : 0)};
}
Real80 Infinity(bool sign) {
  return {kIntegerBit, static_cast<uint16_t>(sign ? 0xFFFF : 0x7FFF)};
}

constexpr Format kExtended{64, 16383, 0x7FFF};

}  // namespace

Kind Classify(const Real80& r) {
  const int32_t e = ExponentOf(r);
  const bool integer = (r.significand & kIntegerBit) != 0;
  if (e == 0) return r.significand == 0 ? Kind::kZero : Kind::kDenormal;
  if (!integer) return Kind::kUnsupported;
  if (e == 0x7FFF) {
    if ((r.significand << 1) == 0) return Kind::kInfinity;
    return (r.significand & kQuietBit) ? Kind::kQuietNaN : Kind::kSignalingNaN;
  }
  return Kind::kNormal;
}

int Soft::PrecisionBits() const {
  switch ((control >> 8) & 3) {
    case 0: return 24;
    case 2: return 53;
    default: return 64;
  }
}

Soft::Packed Soft::Round(bool sign, int32_t exp, Uint128 sig, const Format& f, int bits) {
  if (sig == 0) return {sign, 0, 0};
  const int shift = Clz128(sig);
  sig <<= shift;
  int32_t e = exp - shift - 16383 + f.bias;
  const int rc = (control >> 10) & 3;
  const int lsb = 128 - bits;
  const Uint128 mask = (Uint128{1} << lsb) - 1;
  const auto increments = [&](Uint128 s) {
    const Uint128 rest = s & mask;
    if (rest == 0) return false;
    switch (rc) {
      case kRoundNearest: {
        const Uint128 half = Uint128{1} << (lsb - 1);
        return rest > half || (rest == half && ((s >> lsb) & 1));
      }
      case kRoundDown: return sign;
      case kRoundUp: return !sign;
      default: return false;
    }
  };
  const bool extended = f.max_exp == 0x7FFF;
  const int32_t wrap = extended ? 24576 : f.max_exp == 0x7FF ? 1536 : 192;
  bool tiny = false;
  const bool underflow_masked = (control & kUnderflow) != 0;
  if (e < 1) {
    // Tiny after rounding: below the smallest normal even when rounded with the
    // exponent unbounded.
    const bool carries = increments(sig) && ((sig | mask) == ~Uint128{0});
    tiny = !(e == 0 && carries);
    if (!underflow_masked && e + wrap < 1) {
      // Unmasked but too small even with the exponent wrapped: a zero.
      flags |= kUnderflow | kPrecision;
      return {sign, 0, 0};
    }
    if (underflow_masked) {
      sig = ShiftRightSticky(sig, 1 - e);
      e = 0;
    } else {
      e += wrap;
    }
  }
  const bool inexact = (sig & mask) != 0;
  const bool up = increments(sig);
  sig &= ~mask;
  if (up) {
    sig += Uint128{1} << lsb;
    if (sig == 0) {
      sig = Uint128{1} << 127;
      ++e;
    } else if (e == 0 && (sig >> 127)) {
      e = 1;
    }
  }
  if (inexact) flags |= kPrecision;
  if (up) flags |= kC1;
  if (tiny && (inexact || !underflow_masked)) flags |= kUnderflow;
  if (e >= f.max_exp) {
    // Unmasked, the exponent wraps into range; one too large even for that gives the
    // masked result.
    if ((control & kOverflow) || e - wrap >= f.max_exp) {
      flags = static_cast<uint16_t>((flags | kOverflow | kPrecision) & ~kC1);
      const bool to_infinity = !(control & kOverflow) || rc == kRoundNearest ||
                               (rc == kRoundDown && sign) || (rc == kRoundUp && !sign);
      if (to_infinity) {
        flags |= kC1;
        return {sign, f.max_exp, kIntegerBit};
      }
      return {sign, f.max_exp - 1, static_cast<uint64_t>(~mask >> 64)};
    }
    flags |= kOverflow;
    e -= wrap;
  }
  return {sign, e, static_cast<uint64_t>(sig >> 64)};
}

Real80 Soft::RoundExtended(bool sign, int32_t exp, Uint128 sig, int bits) {
  const Packed p = Round(sign, exp, sig, kExtended, bits);
  if (p.sig == 0 && p.exp == 0) return Zero(sign);
  return {p.sig, static_cast<uint16_t>((sign ? 0x8000 : 0) | (p.exp & 0x7FFF))};
}
Real80 Soft::RoundExtended(bool sign, int32_t exp, Uint128 sig) {
  return RoundExtended(sign, exp, sig, PrecisionBits());
}

// Two operands, at least one a NaN: a signalling NaN is invalid. A quiet NaN wins over a
// signalling one; of two of a kind the larger significand; the result is made quiet.
Real80 Soft::NaNResult(const Real80& a, const Real80& b) {
  const Kind ka = Classify(a);
  const Kind kb = Classify(b);
  if (ka == Kind::kSignalingNaN || kb == Kind::kSignalingNaN) flags |= kInvalid;
  Real80 r;
  if (IsNaN(ka) && IsNaN(kb) && ka != kb) {
    r = ka == Kind::kQuietNaN ? a : b;
  } else if (IsNaN(ka) && IsNaN(kb)) {
    const uint64_t ma = a.significand | kQuietBit;
    const uint64_t mb = b.significand | kQuietBit;
    if (ma != mb) {
      r = ma > mb ? a : b;
    } else {
      r = SignOf(a) ? b : a;
    }
  } else {
    r = IsNaN(ka) ? a : b;
  }
  r.significand |= kQuietBit;
  return r;
}

Real80 Soft::Add(const Real80& a, const Real80& b_in, bool subtract) {
  Real80 b = b_in;
  const Kind ka = Classify(a);
  const Kind kb = Classify(b);
  if (ka == Kind::kUnsupported || kb == Kind::kUnsupported) {
    flags |= kInvalid;
    return kIndefinite;
  }
  if (IsNaN(ka) || IsNaN(kb)) return NaNResult(a, b);
  if (subtract) b.sign_exponent ^= 0x8000;
  if (ka == Kind::kDenormal || kb == Kind::kDenormal) flags |= kDenormal;
  if (ka == Kind::kInfinity || kb == Kind::kInfinity) {
    if (ka == kb && SignOf(a) != SignOf(b)) {
      flags |= kInvalid;
      return kIndefinite;
    }
    return ka == Kind::kInfinity ? a : b;
  }
  const int rc = (control >> 10) & 3;
  if (ka == Kind::kZero && kb == Kind::kZero) {
    if (SignOf(a) == SignOf(b)) return a;
    return Zero(rc == kRoundDown);
  }
  Parts x = PartsOf(a);
  Parts y = PartsOf(b);
  if (ka == Kind::kZero) return RoundExtended(y.sign, y.exp + 1, Uint128{y.sig} << 63);
  if (kb == Kind::kZero) return RoundExtended(x.sign, x.exp + 1, Uint128{x.sig} << 63);
  if (x.exp < y.exp) std::swap(x, y);
  Uint128 big = Uint128{x.sig} << 63;
  Uint128 small = ShiftRightSticky(Uint128{y.sig} << 63, x.exp - y.exp);
  bool sign = x.sign;
  Uint128 sum;
  if (x.sign == y.sign) {
    sum = big + small;
  } else if (big >= small) {
    sum = big - small;
  } else {
    sum = small - big;
    sign = y.sign;
  }
  if (sum == 0) return Zero(rc == kRoundDown);
  return RoundExtended(sign, x.exp + 1, sum);
}

Real80 Soft::Multiply(const Real80& a, const Real80& b) {
  const Kind ka = Classify(a);
  const Kind kb = Classify(b);
  if (ka == Kind::kUnsupported || kb == Kind::kUnsupported) {
    flags |= kInvalid;
    return kIndefinite;
  }
  if (IsNaN(ka) || IsNaN(kb)) return NaNResult(a, b);
  const bool sign = SignOf(a) != SignOf(b);
  if (ka == Kind::kDenormal || kb == Kind::kDenormal) flags |= kDenormal;
  if (ka == Kind::kInfinity || kb == Kind::kInfinity) {
    if (ka == Kind::kZero || kb == Kind::kZero) {
      flags |= kInvalid;
      return kIndefinite;
    }
    return Infinity(sign);
  }
  if (ka == Kind::kZero || kb == Kind::kZero) return Zero(sign);
  const Parts x = PartsOf(a);
  const Parts y = PartsOf(b);
  return RoundExtended(sign, x.exp + y.exp - 16383 + 1, Uint128{x.sig} * y.sig);
}

Real80 Soft::Divide(const Real80& a, const Real80& b) {
  const Kind ka = Classify(a);
  const Kind kb = Classify(b);
  if (ka == Kind::kUnsupported || kb == Kind::kUnsupported) {
    flags |= kInvalid;
    return kIndefinite;
  }
  if (IsNaN(ka) || IsNaN(kb)) return NaNResult(a, b);
  const bool sign = SignOf(a) != SignOf(b);
  if (ka == Kind::kInfinity) {
    if (kb == Kind::kInfinity) {
      flags |= kInvalid;
      return kIndefinite;
    }
    if (kb == Kind::kDenormal) flags |= kDenormal;
    return Infinity(sign);
  }
  if (kb == Kind::kInfinity) {
    if (ka == Kind::kDenormal) flags |= kDenormal;
    return Zero(sign);
  }
  if (kb == Kind::kZero) {
    if (ka == Kind::kZero) {
      flags |= kInvalid;
      return kIndefinite;
    }
    flags |= kZeroDivide;
    return Infinity(sign);
  }
  if (ka == Kind::kDenormal || kb == Kind::kDenormal) flags |= kDenormal;
  if (ka == Kind::kZero) return Zero(sign);
  Parts x = PartsOf(a);
  Parts y = PartsOf(b);
  const int sx = __builtin_clzll(x.sig);
  const int sy = __builtin_clzll(y.sig);
  x.sig <<= sx;
  x.exp -= sx;
  y.sig <<= sy;
  y.exp -= sy;
  const Uint128 n1 = Uint128{x.sig} << 63;
  const Uint128 q1 = n1 / y.sig;
  const Uint128 r1 = n1 % y.sig;
  const Uint128 n2 = r1 << 64;
  const Uint128 q2 = n2 / y.sig;
  const Uint128 r2 = n2 % y.sig;
  const Uint128 q = (q1 << 64) | q2 | (r2 != 0 ? 1 : 0);
  return RoundExtended(sign, x.exp - y.exp + 16383, q);
}

Real80 Soft::Sqrt(const Real80& a) {
  const Kind k = Classify(a);
  if (k == Kind::kUnsupported) {
    flags |= kInvalid;
    return kIndefinite;
  }
  if (IsNaN(k)) return NaNResult(a, a);
  if (k == Kind::kZero) return a;
  if (SignOf(a)) {
    flags |= kInvalid;
    return kIndefinite;
  }
  if (k == Kind::kInfinity) return a;
  if (k == Kind::kDenormal) flags |= kDenormal;
  Parts x = PartsOf(a);
  const int s = __builtin_clzll(x.sig);
  x.sig <<= s;
  x.exp -= s;
  // sqrt(sig * 2^u) with u - k even: sqrt(sig << k) * 2^((u - k) / 2).
  const int32_t u = x.exp - 16383 - 63;
  const int k_shift = (u & 1) ? 63 : 64;
  Uint128 n = Uint128{x.sig} << k_shift;
  Uint128 root = 0;
  Uint128 rest = 0;
  for (int i = 0; i < 64; ++i) {
    rest = (rest << 2) | (n >> 126);
    n <<= 2;
    root <<= 1;
    const Uint128 trial = (root << 1) | 1;
    if (rest >= trial) {
      rest -= trial;
      root |= 1;
    }
  }
  // rest = N - root^2: the next bit is set when it exceeds root, and the root is never
  // exactly halfway.
  const bool half = rest > root;
  const Uint128 q = (root << 64) | (half ? (Uint128{1} << 63) | 1 : 0) | (rest != 0 ? 1 : 0);
  return RoundExtended(false, 16446 + (u - k_shift) / 2, q);
}

int Soft::Compare(const Real80& a, const Real80& b, bool quiet) {
  const Kind ka = Classify(a);
  const Kind kb = Classify(b);
  if (ka == Kind::kUnsupported || kb == Kind::kUnsupported) {
    flags |= kInvalid;
    return 3;
  }
  if (IsNaN(ka) || IsNaN(kb)) {
    if (!quiet || ka == Kind::kSignalingNaN || kb == Kind::kSignalingNaN) flags |= kInvalid;
    return 3;
  }
  if (ka == Kind::kDenormal || kb == Kind::kDenormal) flags |= kDenormal;
  // Ordered by magnitude as (exponent, significand), with denormals below exponent 1.
  const auto key = [](const Real80& r, Kind k) -> Uint128 {
    if (k == Kind::kZero) return 0;
    const Uint128 e = ExponentOf(r) == 0 ? 1 : static_cast<uint32_t>(ExponentOf(r));
    // A denormal sits below exponent 1; a pseudo-denormal is worth what exponent 1 is.
    if (ExponentOf(r) == 0)
      return (r.significand & kIntegerBit) ? (Uint128{1} << 64) | r.significand : r.significand;
    return (e << 64) | r.significand;
  };
  const Uint128 ma = key(a, ka);
  const Uint128 mb = key(b, kb);
  const bool sa = SignOf(a) && ma != 0;
  const bool sb = SignOf(b) && mb != 0;
  if (ma == 0 && mb == 0) return 2;
  if (sa != sb) return sa ? 1 : 0;
  if (ma == mb) return 2;
  const bool a_bigger = ma > mb;
  return (a_bigger != sa) ? 0 : 1;
}

uint64_t Soft::Narrow(const Real80& a, const Format& f) {
  const Kind k = Classify(a);
  const int fraction_bits = f.bits - 1;
  const int exponent_bits = f.bits == 24 ? 8 : 11;
  const uint64_t sign = SignOf(a) ? uint64_t{1} << (fraction_bits + exponent_bits) : 0;
  const uint64_t all_ones = static_cast<uint64_t>(f.max_exp) << fraction_bits;
  switch (k) {
    case Kind::kUnsupported:
      flags |= kInvalid;
      return (uint64_t{1} << (fraction_bits + exponent_bits)) | all_ones |
             (uint64_t{1} << (fraction_bits - 1));
    case Kind::kQuietNaN:
    case Kind::kSignalingNaN:
      if (k == Kind::kSignalingNaN) flags |= kInvalid;
      return sign | all_ones | (uint64_t{1} << (fraction_bits - 1)) |
             ((a.significand << 1) >> (64 - fraction_bits));
    case Kind::kInfinity: return sign | all_ones;
    case Kind::kZero: return sign;
    default: break;
  }
  const Parts x = PartsOf(a);
  const Packed p = Round(x.sign, x.exp + 1, Uint128{x.sig} << 63, f, f.bits);
  uint64_t exponent = static_cast<uint64_t>(p.exp) & static_cast<uint64_t>(f.max_exp);
  uint64_t fraction = (p.sig >> (64 - f.bits)) & ((uint64_t{1} << fraction_bits) - 1);
  if (p.exp == f.max_exp) fraction = 0;
  return sign | (exponent << fraction_bits) | fraction;
}

int64_t Soft::ToInteger(const Real80& a, int bits) {
  const int64_t indefinite = bits == 64 ? INT64_MIN : -(int64_t{1} << (bits - 1));
  const Kind k = Classify(a);
  if (k == Kind::kUnsupported || IsNaN(k) || k == Kind::kInfinity) {
    flags |= kInvalid;
    return indefinite;
  }
  if (k == Kind::kZero) return 0;
  // Stores to integers raise no denormal exception.
  const uint16_t before = flags;
  const Real80 r = RoundToInteger(a);
  flags = static_cast<uint16_t>(before | (flags & ~kDenormal));
  const uint16_t rounding = flags;
  if (Classify(r) == Kind::kZero) return 0;
  const Parts x = PartsOf(r);
  const int32_t shift = 16383 + 63 - x.exp;
  const uint64_t magnitude = shift >= 64 ? 0 : shift < 0 ? ~uint64_t{0} : x.sig >> shift;
  const uint64_t limit = uint64_t{1} << (bits - 1);
  if (shift < 0 || magnitude > limit || (magnitude == limit && !x.sign)) {
    flags = static_cast<uint16_t>((rounding | kInvalid) & ~(kPrecision | kC1));
    return indefinite;
  }
  return x.sign ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

Real80 Soft::RoundToInteger(const Real80& a) {
  const Kind k = Classify(a);
  if (k == Kind::kUnsupported) {
    flags |= kInvalid;
    return kIndefinite;
  }
  if (IsNaN(k)) return NaNResult(a, a);
  if (k == Kind::kInfinity || k == Kind::kZero) return a;
  if (k == Kind::kDenormal) flags |= kDenormal;
  const Parts x = PartsOf(a);
  if (x.exp >= 16383 + 63) return a;
  // The fraction below the units bit, as a 64-bit value relative to one half.
  const int32_t shift = 16383 + 63 - x.exp;  // bits below the units bit
  uint64_t integer = shift >= 64 ? 0 : x.sig >> shift;
  bool half = false;
  bool rest = false;
  if (shift > 64) {
    rest = true;
  } else {
    half = (x.sig >> (shift - 1)) & 1;
    rest = shift >= 2 ? (x.sig & ((uint64_t{1} << (shift - 1)) - 1)) != 0 : false;
  }
  if (!half && !rest) return a;
  flags |= kPrecision;
  const int rc = (control >> 10) & 3;
  bool up = false;
  switch (rc) {
    case kRoundNearest: up = half && (rest || (integer & 1)); break;
    case kRoundDown: up = x.sign; break;
    case kRoundUp: up = !x.sign; break;
    default: break;
  }
  if (up) {
    flags |= kC1;
    ++integer;
  }
  if (integer == 0) return Zero(x.sign);
  const int s = __builtin_clzll(integer);
  return {integer << s, static_cast<uint16_t>((x.sign ? 0x8000 : 0) | (16383 + 63 - s))};
}

Real80 Soft::Scale(const Real80& a, const Real80& b) {
  const Kind ka = Classify(a);
  const Kind kb = Classify(b);
  if (ka == Kind::kUnsupported || kb == Kind::kUnsupported) {
    flags |= kInvalid;
    return kIndefinite;
  }
  if (IsNaN(ka) || IsNaN(kb)) return NaNResult(a, b);
  if (ka == Kind::kDenormal || kb == Kind::kDenormal) flags |= kDenormal;
  if (kb == Kind::kInfinity) {
    if (SignOf(b)) {
      if (ka == Kind::kInfinity) {
        flags |= kInvalid;
        return kIndefinite;
      }
      return Zero(SignOf(a));
    }
    if (ka == Kind::kZero) {
      flags |= kInvalid;
      return kIndefinite;
    }
    return Infinity(SignOf(a));
  }
  if (ka == Kind::kInfinity || ka == Kind::kZero) return a;
  // The scale, truncated toward zero and held where it cannot move the exponent further
  // than any result can reach.
  int32_t n = 0;
  if (kb != Kind::kZero && kb != Kind::kDenormal) {
    const int32_t e = ExponentOf(b) - 16383;
    if (e >= 0) {
      n = e >= 16 ? 0x10000 : static_cast<int32_t>(b.significand >> (63 - e));
    }
    if (SignOf(b)) n = -n;
  }
  const Parts x = PartsOf(a);
  return RoundExtended(x.sign, x.exp + 1 + n, Uint128{x.sig} << 63, 64);
}

Real80 FromBcd(const uint8_t* memory) {
  uint64_t value = 0;
  for (int i = 8; i >= 0; --i) {
    value = value * 10 + (memory[i] >> 4);
    value = value * 10 + (memory[i] & 15);
  }
  const bool sign = (memory[9] & 0x80) != 0;
  if (value == 0) return {0, static_cast<uint16_t>(sign ? 0x8000 : 0)};
  const int s = __builtin_clzll(value);
  return {value << s, static_cast<uint16_t>((sign ? 0x8000 : 0) | (16383 + 63 - s))};
}

void ToBcd(const Real80& value, uint8_t* memory, Soft& soft) {
  const auto indefinite = [&] {
    for (int i = 0; i < 7; ++i) memory[i] = 0;
    memory[7] = 0xC0;
    memory[8] = 0xFF;
    memory[9] = 0xFF;
  };
  const Kind k = Classify(value);
  if (k == Kind::kUnsupported || IsNaN(k) || k == Kind::kInfinity) {
    soft.flags |= kInvalid;
    indefinite();
    return;
  }
  uint64_t magnitude = 0;
  if (k != Kind::kZero) {
    const uint16_t before = soft.flags;
    const Real80 r = soft.RoundToInteger(value);
    soft.flags = static_cast<uint16_t>(before | (soft.flags & ~kDenormal));
    if (Classify(r) != Kind::kZero) {
      const int32_t shift = 16383 + 63 - ExponentOf(r);
      magnitude = shift >= 64 ? 0 : shift < 0 ? ~uint64_t{0} : r.significand >> shift;
    }
  }
  if (magnitude > 999999999999999999ull) {
    soft.flags = static_cast<uint16_t>((soft.flags | kInvalid) & ~(kPrecision | kC1));
    indefinite();
    return;
  }
  for (int i = 0; i < 9; ++i) {
    const auto low = static_cast<uint8_t>(magnitude % 10);
    magnitude /= 10;
    const auto high = static_cast<uint8_t>(magnitude % 10);
    magnitude /= 10;
    memory[i] = static_cast<uint8_t>((high << 4) | low);
  }
  memory[9] = SignOf(value) ? 0x80 : 0;
}

}  // namespace vpc::x87
