// Arithmetic and logic: the ALU operations and their flags, INC/DEC, shifts and
// rotates, multiplication and division, and the decimal adjustments.
#ifndef VORK_VPC_CPU_ALU_H_
#define VORK_VPC_CPU_ALU_H_

#include <array>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "vpc/cpu/control.h"

namespace vpc::interp {

enum class AluOp : uint8_t { kAdd, kOr, kAdc, kSbb, kAnd, kSub, kXor, kCmp };

// D0-D3 (and C0/C1 on the 80186): a rotate of `value` by `count` (not zero), with its
// carry in and out. The 8086 takes the count whole, so a rotate goes round by the count
// modulo the width (through CF: the width plus one), which gives the same bits as a step
// at a time. `op` is 0 ROL, 1 ROR, 2 RCL, 3 RCR.
template <typename T>
[[gnu::always_inline]] inline T RotateBits(uint8_t op, T value, unsigned count, uint32_t& carry,
                                           bool& overflow) {
  using W = Wider<T>;
  constexpr unsigned kWidth = kBits<T>;
  constexpr W kMask = (W{1} << kWidth) - 1;
  const W v = value;
  W result = v;
  if (op < 2) {
    const unsigned n = count % kWidth;
    if (op == 0) {
      if (n != 0) result = ((v << n) | (v >> (kWidth - n))) & kMask;
      carry = static_cast<uint32_t>(result & 1);
    } else {
      if (n != 0) result = ((v >> n) | (v << (kWidth - n))) & kMask;
      carry = static_cast<uint32_t>(result >> (kWidth - 1)) & 1;
    }
  } else {
    // Through CF: a rotate of the width plus one bits, CF on top.
    constexpr uint64_t kWideMask = (uint64_t{1} << (kWidth + 1)) - 1;
    const uint64_t x = (static_cast<uint64_t>(carry & 1) << kWidth) | v;
    const unsigned n = count % (kWidth + 1);
    uint64_t y = x;
    if (n != 0) {
      y = op == 2 ? ((x << n) | (x >> (kWidth + 1 - n))) & kWideMask
                  : ((x >> n) | (x << (kWidth + 1 - n))) & kWideMask;
    }
    result = static_cast<W>(y & kMask);
    carry = static_cast<uint32_t>(y >> kWidth) & 1;
  }
  // OF (defined for one-bit rotates): after a left rotate the new top bit against CF,
  // after a right one the top two bits against each other.
  const auto top = static_cast<uint32_t>(result >> (kWidth - 1)) & 1;
  overflow =
      (op & 1) == 0 ? (top != carry) : (top != (static_cast<uint32_t>(result >> (kWidth - 2)) & 1));
  return static_cast<T>(result);
}

// The 8086 divides by shifting and subtracting in microcode. A quotient that does not
// fit stops the loop, and the flags it leaves are those of its last subtraction: the
// first one (upper half minus divisor) when the upper half is already too big, or the
// final trial subtraction, carry clear, when a signed quotient exceeds 7Fh/7FFFh.
// `full_range` lets a negative quotient reach -80h/-8000h/-80000000h, as from the 286 on.
template <typename T>
[[gnu::noinline]] bool DivideAccumulator(Registers& r, T divisor, bool is_signed,
                                         bool negate_quotient, bool full_range,
                                         uint16_t& arith_flags) {
  using Wide = std::conditional_t<sizeof(T) == 1, uint16_t,
                                  std::conditional_t<sizeof(T) == 2, uint32_t, uint64_t>>;
  using Half = Wider<T>;
  constexpr Half kMask = (Half{1} << kBits<T>)-1;
  constexpr Half kSign = Half{1} << (kBits<T> - 1);
  Wide dividend = 0;
  if constexpr (sizeof(T) == 1) {
    dividend = r.gp[kAX];
  } else if constexpr (sizeof(T) == 2) {
    dividend = (static_cast<uint32_t>(r.gp[kDX]) << 16) | r.gp[kAX];
  } else {
    dividend = (static_cast<uint64_t>(r.Reg32(kDX)) << 32) | r.Reg32(kAX);
  }
  bool dividend_negative = false;
  bool quotient_negative = negate_quotient;
  Half magnitude = divisor;
  if (is_signed) {
    dividend_negative = (dividend >> (2 * kBits<T> - 1)) != 0;
    if (dividend_negative) dividend = static_cast<Wide>(0 - dividend);
    if (divisor & kSign) {
      magnitude = (0 - magnitude) & kMask;
      quotient_negative = !quotient_negative;
    }
    quotient_negative = quotient_negative != dividend_negative;
  }
  const Half upper = static_cast<Half>(dividend >> kBits<T>);
  if (upper >= magnitude) {
    arith_flags = SubFlags<T>(static_cast<uint32_t>(upper), static_cast<uint32_t>(magnitude),
                              static_cast<uint32_t>(upper - magnitude));
    return false;
  }
  Half quotient = static_cast<Half>(dividend / magnitude);
  Half remainder = static_cast<Half>(dividend % magnitude);
  const Half last_trial = (quotient & 1) ? remainder + magnitude : remainder;
  arith_flags = static_cast<uint16_t>(SubFlags<T>(static_cast<uint32_t>(last_trial),
                                                  static_cast<uint32_t>(magnitude),
                                                  static_cast<uint32_t>(last_trial - magnitude)) &
                                      ~kFlagCF);
  if (is_signed) {
    if ((quotient & kSign) && !(full_range && quotient_negative && quotient == kSign)) return false;
    if (quotient_negative) quotient = (0 - quotient) & kMask;
    if (dividend_negative) remainder = (0 - remainder) & kMask;
  }
  if constexpr (sizeof(T) == 1) {
    r.gp[kAX] = static_cast<uint16_t>((remainder << 8) | quotient);
  } else if constexpr (sizeof(T) == 2) {
    r.gp[kAX] = static_cast<uint16_t>(quotient);
    r.gp[kDX] = static_cast<uint16_t>(remainder);
  } else {
    r.SetReg32(kAX, static_cast<uint32_t>(quotient));
    r.SetReg32(kDX, static_cast<uint32_t>(remainder));
  }
  return true;
}

class Arithmetic : public ControlTransfer {
 public:
  using ControlTransfer::ControlTransfer;

 protected:
  template <typename T, AluOp kOp>
  [[gnu::always_inline]] T Alu(T a, T b) {
    Wider<T> res = 0;
    if constexpr (kOp == AluOp::kAdd || kOp == AluOp::kAdc) {
      const uint32_t carry = kOp == AluOp::kAdc ? cf_ : 0;
      res = static_cast<Wider<T>>(a) + b + carry;
      cf_ = static_cast<uint32_t>(res >> kBits<T>) & 1;
      SetLazy<T>(false, a, b, static_cast<uint32_t>(res));
    } else if constexpr (kOp == AluOp::kSub || kOp == AluOp::kSbb || kOp == AluOp::kCmp) {
      const uint32_t borrow = kOp == AluOp::kSbb ? cf_ : 0;
      res = static_cast<Wider<T>>(a) - b - borrow;
      cf_ = static_cast<uint32_t>(res >> kBits<T>) & 1;
      SetLazy<T>(true, a, b, static_cast<uint32_t>(res));
    } else {
      if constexpr (kOp == AluOp::kOr) res = a | b;
      if constexpr (kOp == AluOp::kAnd) res = a & b;
      if constexpr (kOp == AluOp::kXor) res = a ^ b;
      // Logic clears CF, OF and AF: with a zero first operand both come out clear.
      cf_ = 0;
      SetLazy<T>(false, 0, static_cast<uint32_t>(res), static_cast<uint32_t>(res));
    }
    return static_cast<T>(res);
  }
  template <typename T>
  [[gnu::always_inline]] T AluByNumber(uint8_t op, T a, T b) {
    switch (op) {
      case 0: return Alu<T, AluOp::kAdd>(a, b);
      case 1: return Alu<T, AluOp::kOr>(a, b);
      case 2: return Alu<T, AluOp::kAdc>(a, b);
      case 3: return Alu<T, AluOp::kSbb>(a, b);
      case 4: return Alu<T, AluOp::kAnd>(a, b);
      case 5: return Alu<T, AluOp::kSub>(a, b);
      case 6: return Alu<T, AluOp::kXor>(a, b);
      default: return Alu<T, AluOp::kCmp>(a, b);
    }
  }

  // op Eb,Gb / op Ev,Gv
  // Register forms take a path of their own: they are the most common and need no
  // address.
  template <typename T, AluOp kOp, typename A = uint16_t>
  [[gnu::always_inline]] void AluRmReg(uint8_t seg) {
    const uint8_t modrm = Fetch8();
    const uint8_t reg = (modrm >> 3) & 7;
    if (modrm >= 0xC0) {
      const T result = Alu<T, kOp>(Reg<T>(modrm & 7), Reg<T>(reg));
      if constexpr (kOp != AluOp::kCmp) SetReg<T>(modrm & 7, result);
      return;
    }
    const AddressOf<A> a = MemoryAddress<A>(modrm, seg);
    const T result = Alu<T, kOp>(Load<T>(a.segment, a.offset), Reg<T>(reg));
    if constexpr (kOp != AluOp::kCmp) Store<T>(a.segment, a.offset, result);
  }
  // The E operand of a ModRM byte that names a register or memory to read.
  template <typename T, typename A>
  [[gnu::always_inline]] T ReadRm(uint8_t modrm, uint8_t seg) {
    if (modrm >= 0xC0) return Reg<T>(modrm & 7);
    const AddressOf<A> a = MemoryAddress<A>(modrm, seg);
    return Load<T>(a.segment, a.offset);
  }
  // op Gb,Eb / op Gv,Ev
  template <typename T, AluOp kOp, typename A = uint16_t>
  [[gnu::always_inline]] void AluRegRm(uint8_t seg) {
    const uint8_t modrm = Fetch8();
    const uint8_t reg = (modrm >> 3) & 7;
    const T value = ReadRm<T, A>(modrm, seg);
    const T result = Alu<T, kOp>(Reg<T>(reg), value);
    if constexpr (kOp != AluOp::kCmp) SetReg<T>(reg, result);
  }
  // MOV Eb,Gb / MOV Ev,Gv
  template <typename T, typename A = uint16_t>
  [[gnu::always_inline]] void MovRmReg(uint8_t seg) {
    const uint8_t modrm = Fetch8();
    const T value = Reg<T>((modrm >> 3) & 7);
    if (modrm >= 0xC0) {
      SetReg<T>(modrm & 7, value);
    } else {
      const AddressOf<A> a = MemoryAddress<A>(modrm, seg);
      Store<T>(a.segment, a.offset, value);
    }
  }
  // MOV Gb,Eb / MOV Gv,Ev
  template <typename T, typename A = uint16_t>
  [[gnu::always_inline]] void MovRegRm(uint8_t seg) {
    const uint8_t modrm = Fetch8();
    SetReg<T>((modrm >> 3) & 7, ReadRm<T, A>(modrm, seg));
  }
  // op AL,Ib / op AX,Iv
  template <typename T, AluOp kOp>
  [[gnu::always_inline]] void AluAccImm() {
    const T imm = FetchImm<T>();
    const T result = Alu<T, kOp>(Reg<T>(kAX), imm);
    if constexpr (kOp != AluOp::kCmp) SetReg<T>(kAX, result);
  }
  // 80-83: op Eb,Ib / Ev,Iv / Ev,Ib sign-extended
  template <typename T, typename A = uint16_t>
  [[gnu::always_inline]] void AluGroup(uint8_t seg, bool byte_immediate) {
    const OperandOf<A> o = Decode<A>(Fetch8(), seg);
    const T a = Read<T>(o);
    const T imm = byte_immediate ? SignExtendByte<T>(Fetch8()) : FetchImm<T>();
    const T result = AluByNumber<T>(o.reg, a, imm);
    if (o.reg != 7) Write<T>(o, result);
  }

  template <typename T>
  [[gnu::always_inline]] T Inc(T value) {
    const uint32_t res = static_cast<uint32_t>(value) + 1;
    SetLazy<T>(false, value, 1, res);
    return static_cast<T>(res);
  }
  template <typename T>
  [[gnu::always_inline]] T Dec(T value) {
    const uint32_t res = static_cast<uint32_t>(value) - 1;
    SetLazy<T>(true, value, 1, res);
    return static_cast<T>(res);
  }

  // A rotate changes CF and OF alone. While the other flags are still lazy, OF goes into
  // the recorded operands (the sign of the first's difference from the result, AF kept
  // in their bit 4), so nothing is computed until an instruction reads the flags.
  [[gnu::always_inline]] void SetRotateFlags(uint32_t carry, bool overflow) {
    cf_ = carry;
    if (lazy_ == kFlagsReady) {
      flags_ = static_cast<uint16_t>((flags_ & ~kFlagOF) | (overflow ? kFlagOF : 0));
      return;
    }
    const int32_t af = (lf_a_ ^ lf_b_) & kFlagAF;
    lf_a_ = lf_res_ ^ (overflow ? std::numeric_limits<int32_t>::min() : 0);
    lf_b_ = lf_a_ ^ af;
    lazy_ = kLazyAdd;
  }

  template <typename T>
  [[gnu::always_inline]] T Shift(uint8_t op, T value, uint8_t count) {
    // A count of zero changes nothing, flags included.
    if (count == 0) return value;
    if (op < 4) {
      uint32_t carry = cf_;
      bool overflow = false;
      const T result = RotateBits<T>(op, value, count, carry, overflow);
      SetRotateFlags(carry, overflow);
      return result;
    }
    // Later chips decode /6 as SHL.
    if (op == 6) {
      if (!traits_.shift_6_is_setmo) {
        op = 4;
      } else {
        // SETMO: the operand becomes all ones.
        const auto ones = static_cast<T>(~T{0});
        SetArithFlags(SzpFlags<T>(ones));
        return ones;
      }
    }
    // SHL, SHR and SAR leave their flags lazy: they are those of an addition whose result
    // is the shift's, whose first operand differs from it in the top bit exactly when OF
    // is set, and whose second operand differs from the first only in bit 4 (AF clear).
    // Past the width every bit is out: SHL and SHR give 0 with CF and OF clear, SAR its
    // sign bit everywhere and in CF, so the count stops there.
    using W = Wider<T>;
    constexpr T kTop = static_cast<T>(T{1} << (kBits<T> - 1));
    T result = 0;
    uint32_t carry = 0;
    bool overflow = false;
    if (op == 4) {
      const unsigned n = count > kBits<T> ? kBits<T> + 1 : count;
      const W wide = static_cast<W>(static_cast<W>(value) << n);
      result = static_cast<T>(wide);
      carry = static_cast<uint32_t>(wide >> kBits<T>) & 1;
      overflow = ((result & kTop) != 0) != (carry != 0);
    } else if (op == 5) {
      const unsigned n = count > kBits<T> ? kBits<T> + 1 : count;
      carry = static_cast<uint32_t>(static_cast<W>(value) >> (n - 1)) & 1;
      result = static_cast<T>(static_cast<W>(value) >> n);
      overflow = n == 1 && (value & kTop) != 0;
    } else {
      const unsigned n = count > kBits<T> ? kBits<T> : count;
      using S = std::make_signed_t<W>;
      const S wide = static_cast<S>(static_cast<std::make_signed_t<T>>(value));
      carry = static_cast<uint32_t>(wide >> (n - 1)) & 1;
      result = static_cast<T>(wide >> n);
    }
    cf_ = carry;
    const auto first = static_cast<T>(result ^ (overflow ? kTop : 0));
    SetLazy<T>(false, first, static_cast<T>(first ^ (result & 0x10)), result);
    return result;
  }
  // kind: 0 = by one (D0/D1), 1 = by CL (D2/D3), 2 = by an immediate (C0/C1)
  template <typename T, typename A = uint16_t>
  [[gnu::always_inline]] void ShiftGroup(uint8_t seg, int kind) {
    const OperandOf<A> o = Decode<A>(Fetch8(), seg);
    const T value = Read<T>(o);
    uint8_t count = 1;
    if (kind == 1) count = r_.cl();
    if (kind == 2) count = Fetch8();
    // The model decides how many bits of the count take effect.
    if (kind != 0) count &= traits_.shift_count_mask;
    const T result = Shift<T>(o.reg, value, count);
    if (count != 0) Write<T>(o, result);
  }

  // --- Multiplication and division ------------------------------------------------------
  template <typename T>
  void Multiply(T operand, bool is_signed) {
    using Product = std::conditional_t<sizeof(T) == 4, uint64_t, uint32_t>;
    using Signed = std::make_signed_t<T>;
    using SignedProduct = std::make_signed_t<Product>;
    const T accumulator = Reg<T>(kAX);
    Product product = 0;
    bool wide = false;
    if (is_signed) {
      const SignedProduct p = static_cast<SignedProduct>(static_cast<Signed>(accumulator)) *
                              static_cast<Signed>(operand);
      product = static_cast<Product>(p);
      wide = p != static_cast<Signed>(p);
    } else {
      product = static_cast<Product>(accumulator) * operand;
      wide = (product >> kBits<T>) != 0;
    }
    if constexpr (sizeof(T) == 1) {
      r_.gp[kAX] = static_cast<uint16_t>(product);
    } else {
      SetReg<T>(kAX, static_cast<T>(product));
      SetReg<T>(kDX, static_cast<T>(product >> kBits<T>));
    }
    // CF and OF say whether the upper half carries significance; the others are
    // undefined and follow the upper half.
    const T upper = static_cast<T>(product >> kBits<T>);
    SetArithFlags(static_cast<uint16_t>(SzpFlags<T>(upper) | (wide ? (kFlagCF | kFlagOF) : 0)));
  }

  template <typename T>
  bool Divide(T divisor, bool is_signed, bool negate_quotient) {
    uint16_t arith_flags = 0;
    const bool fits = DivideAccumulator<T>(r_, divisor, is_signed, negate_quotient,
                                           traits_.idiv_full_range, arith_flags);
    SetArithFlags(arith_flags);
    return fits;
  }

  // F6/F7: TEST, NOT, NEG, MUL, IMUL, DIV, IDIV
  template <typename T, typename A = uint16_t>
  [[gnu::always_inline]] void Group3(uint8_t seg, uint8_t rep, uint16_t start_ip) {
    const OperandOf<A> o = Decode<A>(Fetch8(), seg);
    const T value = Read<T>(o);
    switch (o.reg) {
      case 0:
      case 1: Alu<T, AluOp::kAnd>(value, FetchImm<T>()); break;
      case 2: Write<T>(o, static_cast<T>(~value)); break;
      case 3: Write<T>(o, Alu<T, AluOp::kSub>(0, value)); break;
      case 4: Multiply<T>(value, false); break;
      case 5: Multiply<T>(value, true); break;
      case 6:
        if (!Divide<T>(value, false, false)) Fault(kDivideErrorVector, start_ip);
        break;
      default: {
        // On the 8086 a REP prefix sets the internal flag IDIV uses for the sign of the
        // quotient, so the quotient comes out negated.
        const bool negate = traits_.rep_negates_idiv && rep != 0;
        if (!Divide<T>(value, true, negate)) Fault(kDivideErrorVector, start_ip);
        break;
      }
    }
  }

  // --- Decimal adjustment ---------------------------------------------------------------
  // The 8086 compares AL with 9Fh after a half carry and drops the first step's carry;
  // the documented form compares with 99h and keeps it.
  void Daa() {
    const uint8_t old_al = r_.al();
    const bool old_cf = Flag(kFlagCF);
    uint8_t al = old_al;
    uint16_t flags = 0;
    if ((al & 0x0F) > 9 || Flag(kFlagAF)) {
      if (traits_.bcd_as_documented && al > 0xF9) flags |= kFlagCF;
      al = static_cast<uint8_t>(al + 6);
      flags |= kFlagAF;
    }
    const uint8_t threshold = (Flag(kFlagAF) && !traits_.bcd_as_documented) ? 0x9F : 0x99;
    if (old_al > threshold || old_cf) {
      al = static_cast<uint8_t>(al + 0x60);
      flags |= kFlagCF;
    }
    r_.set_al(al);
    SetArithFlags(
        static_cast<uint16_t>(flags | SzpFlags<uint8_t>(al) | (Flag(kFlagOF) ? kFlagOF : 0)));
  }
  void Das() {
    const uint8_t old_al = r_.al();
    const bool old_cf = Flag(kFlagCF);
    uint8_t al = old_al;
    uint16_t flags = 0;
    if ((al & 0x0F) > 9 || Flag(kFlagAF)) {
      if (traits_.bcd_as_documented && al < 6) flags |= kFlagCF;
      al = static_cast<uint8_t>(al - 6);
      flags |= kFlagAF;
    }
    const uint8_t threshold = (Flag(kFlagAF) && !traits_.bcd_as_documented) ? 0x9F : 0x99;
    if (old_al > threshold || old_cf) {
      al = static_cast<uint8_t>(al - 0x60);
      flags |= kFlagCF;
    }
    r_.set_al(al);
    SetArithFlags(
        static_cast<uint16_t>(flags | SzpFlags<uint8_t>(al) | (Flag(kFlagOF) ? kFlagOF : 0)));
  }
  // AAA / AAS: the 8086 adjusts AL alone and carries into AH; the documented form
  // adds 106h to AX (AAS: takes 6 from AX, then 1 from AH).
  void AsciiAdjust(bool subtract) {
    uint8_t al = r_.al();
    uint8_t ah = r_.ah();
    uint16_t flags = 0;
    if ((al & 0x0F) > 9 || Flag(kFlagAF)) {
      if (traits_.bcd_as_documented) {
        const uint16_t ax = static_cast<uint16_t>(subtract ? r_.gp[kAX] - 6 : r_.gp[kAX] + 6);
        al = static_cast<uint8_t>(ax);
        ah = static_cast<uint8_t>((ax >> 8) + (subtract ? -1 : 1));
      } else {
        al = static_cast<uint8_t>(subtract ? al - 6 : al + 6);
        ah = static_cast<uint8_t>(subtract ? ah - 1 : ah + 1);
      }
      flags = kFlagAF | kFlagCF;
    }
    r_.gp[kAX] = static_cast<uint16_t>((ah << 8) | (al & 0x0F));
    SetArithFlags(static_cast<uint16_t>(flags | SzpFlags<uint8_t>(al)));
  }
};

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_ALU_H_
