#include "vpc/cpu/x87.h"

#include "vpc/cpu/x87_soft.h"

namespace vpc::x87 {

namespace {

constexpr Format kExtended{64, 16383, 0x7FFF};
constexpr Format kDouble{53, 1023, 0x7FF};
constexpr Format kSingle{24, 127, 0xFF};

uint64_t LoadBytes(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
void StoreBytes(uint8_t* p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

Real80 LoadReal80(const uint8_t* p) {
  return {LoadBytes(p, 8), static_cast<uint16_t>(LoadBytes(p + 8, 2))};
}
void StoreReal80(uint8_t* p, const Real80& v) {
  StoreBytes(p, v.significand, 8);
  StoreBytes(p + 8, v.sign_exponent, 2);
}

// A 32- or 64-bit real widened: exact, a signalling NaN made quiet with IE, a denormal
// with DE.
Real80 Widen(uint64_t bits, const Format& f, uint16_t& flags) {
  const int fraction_bits = f.bits - 1;
  const int exponent_bits = f.bits == 24 ? 8 : 11;
  const bool sign = (bits >> (fraction_bits + exponent_bits)) & 1;
  const auto exponent = static_cast<int32_t>((bits >> fraction_bits) & ((1u << exponent_bits) - 1));
  const uint64_t fraction = bits & ((uint64_t{1} << fraction_bits) - 1);
  const uint16_t s = sign ? 0x8000 : 0;
  if (exponent == f.max_exp) {
    // A signalling NaN stays signalling: loads make it quiet, arithmetic compares it.
    const uint64_t sig = kIntegerBit | (fraction << (63 - fraction_bits));
    if (fraction != 0 && !(sig & kQuietBit)) flags |= kInvalid;
    return {sig, static_cast<uint16_t>(s | 0x7FFF)};
  }
  if (exponent == 0) {
    if (fraction == 0) return {0, s};
    flags |= kDenormal;
    const int shift = __builtin_clzll(fraction);
    // The fraction's top bit sits at bit (fraction_bits - 1), worth 2^(1 - bias - 1).
    const int32_t e = 1 - f.bias + 16383 - (shift - (63 - fraction_bits));
    return {fraction << shift, static_cast<uint16_t>(s | e)};
  }
  return {kIntegerBit | (fraction << (63 - fraction_bits)),
          static_cast<uint16_t>(s | (exponent - f.bias + 16383))};
}

Real80 Quieted(Real80 v) {
  if (IsNaN(Classify(v))) v.significand |= kQuietBit;
  return v;
}

Real80 FromInteger(int64_t value) {
  if (value == 0) return {0, 0};
  const bool sign = value < 0;
  const uint64_t magnitude = sign ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const int shift = __builtin_clzll(magnitude);
  return {magnitude << shift, static_cast<uint16_t>((sign ? 0x8000 : 0) | (16383 + 63 - shift))};
}

}  // namespace

void Unit::Initialize() {
  control_ = kInitialControl;
  status_ = 0;
  top_ = 0;
  tags_.fill(kTagEmpty);
  opcode_ = 0;
  last_ = {};
}

uint16_t Unit::status() const {
  uint16_t s = static_cast<uint16_t>((status_ & ~(0x3800 | kBusy)) | (top_ << 11));
  if (s & kErrorSummary) s |= kBusy;
  return s;
}

uint16_t Unit::tag_word() const {
  uint16_t word = 0;
  for (int i = 0; i < 8; ++i) {
    uint8_t tag = kTagEmpty;
    if (tags_[i] != kTagEmpty) {
      const Real80& r = regs_[i];
      const int e = r.sign_exponent & 0x7FFF;
      if (e == 0 && r.significand == 0) {
        tag = kTagZero;
      } else if (e == 0 || e == 0x7FFF || !(r.significand & kIntegerBit)) {
        tag = kTagSpecial;
      } else {
        tag = kTagValid;
      }
    }
    word = static_cast<uint16_t>(word | (tag << (2 * i)));
  }
  return word;
}

void Unit::Load(uint16_t control, uint16_t status, uint16_t tags,
                const std::array<Real80, 8>& physical) {
  control_ = control;
  status_ = static_cast<uint16_t>(status & ~0x3800);
  top_ = (status >> 11) & 7;
  regs_ = physical;
  for (int i = 0; i < 8; ++i)
    tags_[i] = ((tags >> (2 * i)) & 3) == kTagEmpty ? kTagEmpty : kTagValid;
}

// The exceptions of one instruction, and C1: set when it rounded up or a push found the
// stack full, clear otherwise. An unmasked one sets ES.
void Unit::Raise(uint16_t flags) {
  status_ =
      static_cast<uint16_t>((status_ & ~kC1) | (flags & (kExceptionBits | kStackFault | kC1)));
  if (flags & ~control_ & kExceptionBits) status_ |= kErrorSummary;
}

// An unmasked invalid operand, denormal or zero divide stops the instruction before its
// result: the exceptions of rounding are not raised.
void Unit::Abort(uint16_t flags) {
  Raise(flags & (kInvalid | kDenormal | kZeroDivide | kStackFault));
}

void Unit::Set(int i, const Real80& value) {
  regs_[Physical(i)] = value;
  tags_[Physical(i)] = kTagValid;
}

void Unit::Push(const Real80& value) {
  top_ = (top_ - 1) & 7;
  Set(0, value);
}

void Unit::Pop() {
  tags_[top_] = kTagEmpty;
  top_ = (top_ + 1) & 7;
}

// A push onto a full stack: IE and SF with C1 set; masked, the indefinite is pushed.
// Returns whether the push may go on.
bool Unit::PushCheck() {
  if (Empty(7)) return true;
  if (control_ & kInvalid) Push(kIndefinite);
  Raise(kInvalid | kStackFault | kC1);
  return false;
}

// An operand register was empty: IE and SF with C1 clear; masked, the destination gets
// the indefinite and a popping instruction pops.
void Unit::Underflow(int dest, bool pop) {
  if (control_ & kInvalid) {
    if (dest >= 0) Set(dest, kIndefinite);
    if (pop) Pop();
  }
  Raise(kInvalid | kStackFault);
}

void Unit::Arithmetic(int op, int dest, const Real80& a, const Real80& b, bool pop) {
  Soft soft{control_};
  Real80 r;
  switch (op) {
    case 0: r = soft.Add(a, b, false); break;
    case 1: r = soft.Multiply(a, b); break;
    case 4: r = soft.Add(a, b, true); break;
    case 5: r = soft.Add(b, a, true); break;
    case 6: r = soft.Divide(a, b); break;
    default: r = soft.Divide(b, a); break;
  }
  if (Stops(soft.flags)) {
    Abort(soft.flags);
    return;
  }
  Set(dest, r);
  Raise(soft.flags);
  if (pop) Pop();
}

// C3, C2 and C0 as the comparison of a with b finds: 000 greater, 001 less, 100 equal,
// 111 unordered. Any NaN is invalid unless `quiet`, which lets quiet NaNs through.
void Unit::Compare(const Real80& a, const Real80& b, bool quiet, int pops) {
  Soft soft{control_};
  const int order = soft.Compare(a, b, quiet);
  // The condition codes are set even when an unmasked exception keeps the pops back.
  static constexpr uint16_t kCodes[4] = {0, kC0, kC3, kC3 | kC2 | kC0};  // >, <, =, unordered
  SetCondition(kCodes[order], kC3 | kC2 | kC0);
  Raise(soft.flags);
  if (Stops(soft.flags)) return;
  for (int i = 0; i < pops; ++i) Pop();
}

void Unit::Constant(const Real80& value, int extra_bit) {
  if (!PushCheck()) return;
  Real80 v = value;
  // The constants are kept one bit longer than a register: that bit rounds the last.
  const int rc = (control_ >> 10) & 3;
  if ((rc == kRoundNearest && extra_bit > 0) || (rc == kRoundUp && extra_bit != 0)) {
    v.significand += 1;
  }
  Push(v);
  Raise(0);
}

Unit::Access Unit::MemoryAccess(uint8_t opcode, uint8_t modrm, bool operand32) {
  if (modrm >= 0xC0) return {};
  const int reg = (modrm >> 3) & 7;
  const uint8_t environment = operand32 ? 28 : 14;
  const uint8_t state = operand32 ? 108 : 94;
  switch (opcode & 7) {
    case 0: return {4, true, false};
    case 1: {
      static constexpr Access kD9[8] = {{4, true, false}, {0, false, false}, {4, false, true},
                                        {4, false, true}, {0, true, false},  {2, true, false},
                                        {0, false, true}, {2, false, true}};
      Access a = kD9[reg];
      if (reg == 4 || reg == 6) a.bytes = environment;
      return a;
    }
    case 2: return {4, true, false};
    case 3: {
      static constexpr Access kDB[8] = {{4, true, false},  {0, false, false}, {4, false, true},
                                        {4, false, true},  {0, false, false}, {10, true, false},
                                        {0, false, false}, {10, false, true}};
      return kDB[reg];
    }
    case 4: return {8, true, false};
    case 5: {
      static constexpr Access kDD[8] = {{8, true, false}, {0, false, false}, {8, false, true},
                                        {8, false, true}, {0, true, false},  {0, false, false},
                                        {0, false, true}, {2, false, true}};
      Access a = kDD[reg];
      if (reg == 4 || reg == 6) a.bytes = state;
      return a;
    }
    case 6: return {2, true, false};
    default: {
      static constexpr Access kDF[8] = {{2, true, false},  {0, false, false}, {2, false, true},
                                        {2, false, true},  {10, true, false}, {8, true, false},
                                        {10, false, true}, {8, false, true}};
      return kDF[reg];
    }
  }
}

void Unit::StoreEnvironment(uint8_t* memory, bool operand32) {
  const uint16_t words[3] = {control_, status(), tag_word()};
  const uint32_t ip = last_.instruction;
  const uint32_t dp = last_.operand;
  if (operand32) {
    for (int i = 0; i < 3; ++i) StoreBytes(memory + 4 * i, 0xFFFF0000u | words[i], 4);
    StoreBytes(memory + 12, 0xFFFF0000u | (ip & 0xFFFF), 4);
    StoreBytes(memory + 16, ((ip >> 16) << 12) | (opcode_ & 0x7FF), 4);
    StoreBytes(memory + 20, 0xFFFF0000u | (dp & 0xFFFF), 4);
    StoreBytes(memory + 24, (dp >> 16) << 12, 4);
  } else {
    for (int i = 0; i < 3; ++i) StoreBytes(memory + 2 * i, words[i], 2);
    StoreBytes(memory + 6, ip & 0xFFFF, 2);
    StoreBytes(memory + 8, (((ip >> 16) & 0xF) << 12) | (opcode_ & 0x7FF), 2);
    StoreBytes(memory + 10, dp & 0xFFFF, 2);
    StoreBytes(memory + 12, ((dp >> 16) & 0xF) << 12, 2);
  }
}

void Unit::LoadEnvironment(const uint8_t* memory, bool operand32) {
  const int step = operand32 ? 4 : 2;
  control_ = static_cast<uint16_t>(LoadBytes(memory, 2));
  const auto status = static_cast<uint16_t>(LoadBytes(memory + step, 2));
  const auto tags = static_cast<uint16_t>(LoadBytes(memory + 2 * step, 2));
  status_ = static_cast<uint16_t>(status & ~(0x3800 | kBusy));
  top_ = (status >> 11) & 7;
  for (int i = 0; i < 8; ++i)
    tags_[i] = ((tags >> (2 * i)) & 3) == kTagEmpty ? kTagEmpty : kTagValid;
  if (operand32) {
    last_.instruction = static_cast<uint32_t>((LoadBytes(memory + 12, 2)) |
                                              ((LoadBytes(memory + 16, 4) >> 12) << 16));
    opcode_ = static_cast<uint16_t>(LoadBytes(memory + 16, 2) & 0x7FF);
    last_.operand = static_cast<uint32_t>(LoadBytes(memory + 20, 2) |
                                          ((LoadBytes(memory + 24, 4) >> 12) << 16));
  } else {
    const auto high = static_cast<uint32_t>(LoadBytes(memory + 8, 2));
    last_.instruction = static_cast<uint32_t>(LoadBytes(memory + 6, 2) | ((high >> 12) << 16));
    opcode_ = static_cast<uint16_t>(high & 0x7FF);
    last_.operand = static_cast<uint32_t>(LoadBytes(memory + 10, 2) |
                                          ((LoadBytes(memory + 12, 2) >> 12) << 16));
  }
}

bool Unit::HasForm(uint8_t opcode, uint8_t modrm) {
  Unit scratch;
  // Large enough for the 32-bit FSAVE layout, the largest operand.
  uint8_t memory[128] = {};
  return !scratch.Execute(opcode, modrm, memory, false, Pointers{}).invalid_opcode;
}

Unit::Outcome Unit::Execute(uint8_t opcode, uint8_t modrm, uint8_t* memory, bool operand32,
                            const Pointers& at) {
  Outcome outcome;
  const int group = opcode & 7;
  const int reg = (modrm >> 3) & 7;
  const bool is_reg = modrm >= 0xC0;
  // The control instructions leave the last instruction's pointers as they were.
  const bool control = (group == 1 && !is_reg && reg >= 4) || (group == 5 && !is_reg && reg >= 4) ||
                       (group == 3 && is_reg && reg == 4) || (group == 7 && modrm == 0xE0);
  if (!control) {
    last_.instruction = at.instruction;
    opcode_ = static_cast<uint16_t>((group << 8) | modrm);
    if (!is_reg) last_.operand = at.operand;
  }
  if (is_reg) {
    RegisterGroup(opcode, modrm, outcome);
    return outcome;
  }
  Soft soft{control_};
  // The arithmetic groups: D8 real32, DA int32, DC real64, DE int16, with ST(0).
  if ((group & 1) == 0) {
    Real80 operand;
    switch (group) {
      case 0: operand = Widen(LoadBytes(memory, 4), kSingle, soft.flags); break;
      case 2: operand = FromInteger(static_cast<int32_t>(LoadBytes(memory, 4))); break;
      case 4: operand = Widen(LoadBytes(memory, 8), kDouble, soft.flags); break;
      default: operand = FromInteger(static_cast<int16_t>(LoadBytes(memory, 2))); break;
    }
    if (Empty(0)) {
      if (reg == 2 || reg == 3) {
        SetCondition(kC3 | kC2 | kC0, kC3 | kC2 | kC0);
        if ((control_ & kInvalid) && reg == 3) Pop();
        Raise(kInvalid | kStackFault);
      } else {
        Underflow(0, false);
      }
      return outcome;
    }
    // A signalling NaN's IE from the load joins the operation's exceptions; a NaN in
    // ST(0) hides the operand's denormal.
    uint16_t load_flags = soft.flags;
    const Kind k0 = Classify(st(0));
    if (IsNaN(k0) || k0 == Kind::kUnsupported || (reg == 7 && k0 == Kind::kZero)) {
      load_flags &= static_cast<uint16_t>(~kDenormal);
    }
    if (reg == 2 || reg == 3) {
      Soft compare{control_};
      const int order = compare.Compare(st(0), operand, false);
      const auto flags = static_cast<uint16_t>(compare.flags | load_flags);
      static constexpr uint16_t kCodes[4] = {0, kC0, kC3, kC3 | kC2 | kC0};
      SetCondition(kCodes[order], kC3 | kC2 | kC0);
      Raise(flags);
      if (reg == 3 && !Stops(flags)) Pop();
      return outcome;
    }
    if (Stops(load_flags)) {
      Abort(load_flags);
      return outcome;
    }
    Soft op{control_};
    Real80 r;
    switch (reg) {
      case 0: r = op.Add(st(0), operand, false); break;
      case 1: r = op.Multiply(st(0), operand); break;
      case 4: r = op.Add(st(0), operand, true); break;
      case 5: r = op.Add(operand, st(0), true); break;
      case 6: r = op.Divide(st(0), operand); break;
      default: r = op.Divide(operand, st(0)); break;
    }
    const auto flags = static_cast<uint16_t>(op.flags | load_flags);
    if (Stops(flags)) {
      Abort(flags);
      return outcome;
    }
    Set(0, r);
    Raise(flags);
    return outcome;
  }
  // Loads, stores and the control instructions with memory operands.
  // A load's unmasked denormal still loads; only a signalling NaN's IE stops it.
  const auto load = [&](const Real80& value, uint16_t flags) {
    if (!PushCheck()) return;
    if (Stops(flags & kInvalid)) {
      Abort(flags);
      return;
    }
    Push(value);
    Raise(flags);
  };
  // A store from ST(0); `convert` given no register stores the format's indefinite, as a
  // masked stack underflow does.
  const auto store = [&](bool pop, auto convert) {
    if (Empty(0)) {
      if (control_ & kInvalid) {
        convert(nullptr);
        if (pop) Pop();
      } else {
        outcome.skip_store = true;
      }
      Raise(kInvalid | kStackFault);
      return;
    }
    const uint16_t flags = convert(&st(0));
    // An unmasked exception other than precision leaves memory and the stack as they were.
    if (flags & ~control_ & (kExceptionBits & ~kPrecision)) {
      Raise(flags & ~(kPrecision | kC1));
      outcome.skip_store = true;
      return;
    }
    Raise(flags);
    if (pop) Pop();
  };
  switch (group * 8 + reg) {
    case 1 * 8 + 0: {
      const Real80 v = Quieted(Widen(LoadBytes(memory, 4), kSingle, soft.flags));
      load(v, soft.flags);
      break;
    }
    case 1 * 8 + 2:
    case 1 * 8 + 3:
      store(reg == 3, [&](const Real80* v) -> uint16_t {
        if (!v) {
          StoreBytes(memory, 0xFFC00000u, 4);
          return 0;
        }
        Soft s{control_};
        StoreBytes(memory, s.Narrow(*v, kSingle), 4);
        return s.flags;
      });
      break;
    case 1 * 8 + 4: LoadEnvironment(memory, operand32); break;
    case 1 * 8 + 5: control_ = static_cast<uint16_t>(LoadBytes(memory, 2)); break;
    case 1 * 8 + 6:
      StoreEnvironment(memory, operand32);
      control_ |= kExceptionBits;
      break;
    case 1 * 8 + 7: StoreBytes(memory, control_, 2); break;
    case 3 * 8 + 0: load(FromInteger(static_cast<int32_t>(LoadBytes(memory, 4))), 0); break;
    case 3 * 8 + 2:
    case 3 * 8 + 3:
      store(reg == 3, [&](const Real80* v) -> uint16_t {
        if (!v) {
          StoreBytes(memory, 0x80000000u, 4);
          return 0;
        }
        Soft s{control_};
        StoreBytes(memory, static_cast<uint64_t>(s.ToInteger(*v, 32)), 4);
        return s.flags;
      });
      break;
    case 3 * 8 + 5: load(LoadReal80(memory), 0); break;
    case 3 * 8 + 7:
      store(true, [&](const Real80* v) -> uint16_t {
        StoreReal80(memory, v ? *v : kIndefinite);
        return 0;
      });
      break;
    case 5 * 8 + 0: {
      const Real80 v = Quieted(Widen(LoadBytes(memory, 8), kDouble, soft.flags));
      load(v, soft.flags);
      break;
    }
    case 5 * 8 + 2:
    case 5 * 8 + 3:
      store(reg == 3, [&](const Real80* v) -> uint16_t {
        if (!v) {
          StoreBytes(memory, 0xFFF8000000000000ull, 8);
          return 0;
        }
        Soft s{control_};
        StoreBytes(memory, s.Narrow(*v, kDouble), 8);
        return s.flags;
      });
      break;
    case 5 * 8 + 4: {
      LoadEnvironment(memory, operand32);
      const uint8_t* values = memory + (operand32 ? 28 : 14);
      for (int i = 0; i < 8; ++i) regs_[Physical(i)] = LoadReal80(values + 10 * i);
      break;
    }
    case 5 * 8 + 6: {
      StoreEnvironment(memory, operand32);
      uint8_t* values = memory + (operand32 ? 28 : 14);
      for (int i = 0; i < 8; ++i) StoreReal80(values + 10 * i, st(i));
      Initialize();
      break;
    }
    case 5 * 8 + 7: StoreBytes(memory, status(), 2); break;
    case 7 * 8 + 0: load(FromInteger(static_cast<int16_t>(LoadBytes(memory, 2))), 0); break;
    case 7 * 8 + 2:
    case 7 * 8 + 3:
      store(reg == 3, [&](const Real80* v) -> uint16_t {
        if (!v) {
          StoreBytes(memory, 0x8000, 2);
          return 0;
        }
        Soft s{control_};
        StoreBytes(memory, static_cast<uint64_t>(s.ToInteger(*v, 16)), 2);
        return s.flags;
      });
      break;
    case 7 * 8 + 4: load(FromBcd(memory), 0); break;
    case 7 * 8 + 5: load(FromInteger(static_cast<int64_t>(LoadBytes(memory, 8))), 0); break;
    case 7 * 8 + 6:
      store(true, [&](const Real80* v) -> uint16_t {
        Soft s{control_};
        if (!v) {
          ToBcd(kIndefinite, memory, s);
          return 0;
        }
        ToBcd(*v, memory, s);
        return s.flags;
      });
      break;
    case 7 * 8 + 7:
      store(true, [&](const Real80* v) -> uint16_t {
        if (!v) {
          StoreBytes(memory, 0x8000000000000000ull, 8);
          return 0;
        }
        Soft s{control_};
        StoreBytes(memory, static_cast<uint64_t>(s.ToInteger(*v, 64)), 8);
        return s.flags;
      });
      break;
    default: outcome.invalid_opcode = true; break;
  }
  return outcome;
}

}  // namespace vpc::x87

namespace vpc::x87 {

namespace {

// The constants with the bit after the register's last: +1 when it is set (nearest rounds
// up), -1 when it is clear with more bits behind it (only rounding up takes the next).
struct ConstantValue {
  Real80 value;
  int extra_bit;
};
constexpr ConstantValue kOne{{kIntegerBit, 0x3FFF}, 0};
constexpr ConstantValue kLog2Ten{{0xD49A784BCD1B8AFEull, 0x4000}, -1};
constexpr ConstantValue kLog2E{{0xB8AA3B295C17F0BBull, 0x3FFF}, 1};
constexpr ConstantValue kPi{{0xC90FDAA22168C234ull, 0x4000}, 1};
constexpr ConstantValue kLog10Two{{0x9A209A84FBCFF798ull, 0x3FFD}, 1};
constexpr ConstantValue kLnTwo{{0xB17217F7D1CF79ABull, 0x3FFE}, 1};
constexpr ConstantValue kZero{{0, 0}, 0};

}  // namespace

void Unit::RegisterGroup(uint8_t opcode, uint8_t modrm, Outcome& outcome) {
  const int group = opcode & 7;
  const int reg = (modrm >> 3) & 7;
  const int i = modrm & 7;
  switch (group) {
    case 0:  // D8: ST(0) = ST(0) op ST(i)
    case 4:  // DC: ST(i) = ST(i) op ST(0), the subtractions and divisions reversed
    case 6:  // DE: as DC, then pop
      if (reg == 2 || reg == 3 || (group == 6 && reg == 3 && i != 1)) {
        if (group == 6 && reg == 3) {
          if (i != 1) {
            outcome.invalid_opcode = true;
            return;
          }
        }
        // FCOM, FCOMP and their aliases in DC and DE; DE D9 FCOMPP.
        const int pops = (group == 6 && reg == 3) ? 2 : (reg == 3 || group == 6) ? 1 : 0;
        if (Empty(0) || Empty(i)) {
          SetCondition(kC3 | kC2 | kC0, kC3 | kC2 | kC0);
          if (control_ & kInvalid) {
            for (int p = 0; p < pops; ++p) Pop();
          }
          Raise(kInvalid | kStackFault);
          return;
        }
        Compare(st(0), st(i), false, pops);
        return;
      }
      {
        const int dest = group == 0 ? 0 : i;
        const int op = (group == 0 || reg < 4) ? reg : reg ^ 1;
        if (Empty(0) || Empty(i)) {
          Underflow(dest, group == 6);
          return;
        }
        Arithmetic(op, dest, st(dest), st(dest == 0 ? i : 0), group == 6);
      }
      return;
    case 1: break;
    case 2:
      if (modrm == 0xE9) {
        if (Empty(0) || Empty(1)) {
          SetCondition(kC3 | kC2 | kC0, kC3 | kC2 | kC0);
          if (control_ & kInvalid) {
            Pop();
            Pop();
          }
          Raise(kInvalid | kStackFault);
          return;
        }
        Compare(st(0), st(1), true, 2);
        return;
      }
      outcome.invalid_opcode = true;
      return;
    case 3:
      switch (modrm) {
        case 0xE0:  // FENI, FDISI, FSETPM: the 8087's and 287's, no-ops here
        case 0xE1:
        case 0xE4: return;
        case 0xE2:
          status_ &= static_cast<uint16_t>(~(kExceptionBits | kStackFault | kErrorSummary | kBusy));
          return;
        case 0xE3: Initialize(); return;
        default: outcome.invalid_opcode = true; return;
      }
    case 5:
      switch (reg) {
        case 0:  // FFREE
          tags_[Physical(i)] = kTagEmpty;
          Raise(0);
          return;
        case 1: break;  // FXCH alias
        case 2:
        case 3:  // FST, FSTP ST(i)
          if (Empty(0)) {
            Underflow(i, reg == 3);
            return;
          }
          Set(i, st(0));
          Raise(0);
          if (reg == 3) Pop();
          return;
        case 4:
        case 5:  // FUCOM, FUCOMP
          if (Empty(0) || Empty(i)) {
            SetCondition(kC3 | kC2 | kC0, kC3 | kC2 | kC0);
            if ((control_ & kInvalid) && reg == 5) Pop();
            Raise(kInvalid | kStackFault);
            return;
          }
          Compare(st(0), st(i), true, reg == 5 ? 1 : 0);
          return;
        default: outcome.invalid_opcode = true; return;
      }
      break;
    case 7:
      if (modrm == 0xE0) {
        outcome.store_ax = true;
        outcome.ax = status();
        return;
      }
      if (reg == 1) break;  // FXCH alias
      if (reg == 2 || reg == 3) {
        // FSTP aliases
        if (Empty(0)) {
          Underflow(i, true);
          return;
        }
        Set(i, st(0));
        Raise(0);
        Pop();
        return;
      }
      outcome.invalid_opcode = true;
      return;
  }
  // D9 and the FXCH aliases.
  if (reg == 1) {
    // FXCH: an empty register reads as the indefinite (masked).
    if (Empty(0) || Empty(i)) {
      if (!(control_ & kInvalid)) {
        Raise(kInvalid | kStackFault);
        return;
      }
      if (Empty(0)) Set(0, kIndefinite);
      if (Empty(i)) Set(i, kIndefinite);
      const Real80 t = st(0);
      Set(0, st(i));
      Set(i, t);
      Raise(kInvalid | kStackFault);
      return;
    }
    const Real80 t = st(0);
    Set(0, st(i));
    Set(i, t);
    Raise(0);
    return;
  }
  if (reg == 0) {  // FLD ST(i): an empty source counts before a full stack
    if (Empty(i)) {
      if (control_ & kInvalid) Push(kIndefinite);
      Raise(kInvalid | kStackFault);
      return;
    }
    if (!PushCheck()) return;
    const Real80 v = st(i);
    Push(v);
    Raise(0);
    return;
  }
  if (reg == 3) {  // FSTP1 alias
    if (Empty(0)) {
      Underflow(i, true);
      return;
    }
    Set(i, st(0));
    Raise(0);
    Pop();
    return;
  }
  Soft soft{control_};
  switch (modrm) {
    case 0xD0: return;  // FNOP
    case 0xE0:          // FCHS
    case 0xE1:          // FABS
      if (Empty(0)) {
        Underflow(0, false);
        return;
      }
      {
        Real80 v = st(0);
        v.sign_exponent = modrm == 0xE0 ? v.sign_exponent ^ 0x8000 : v.sign_exponent & 0x7FFF;
        Set(0, v);
        Raise(0);
      }
      return;
    case 0xE4:  // FTST
      if (Empty(0)) {
        SetCondition(kC3 | kC2 | kC0, kC3 | kC2 | kC0);
        Raise(kInvalid | kStackFault);
        return;
      }
      Compare(st(0), kZero.value, false, 0);
      return;
    case 0xE5: {  // FXAM
      const Real80& v = st(0);
      uint16_t codes = 0;
      if (Empty(0)) {
        codes = kC3 | kC0;
      } else {
        switch (Classify(v)) {
          case Kind::kUnsupported: codes = 0; break;
          case Kind::kQuietNaN:
          case Kind::kSignalingNaN: codes = kC0; break;
          case Kind::kNormal: codes = kC2; break;
          case Kind::kInfinity: codes = kC2 | kC0; break;
          case Kind::kZero: codes = kC3; break;
          case Kind::kDenormal: codes = kC3 | kC2; break;
        }
      }
      if (SignOf(v)) codes |= kC1;
      SetCondition(codes, kC3 | kC2 | kC1 | kC0);
      return;
    }
    case 0xE8: Constant(kOne.value, kOne.extra_bit); return;
    case 0xE9: Constant(kLog2Ten.value, kLog2Ten.extra_bit); return;
    case 0xEA: Constant(kLog2E.value, kLog2E.extra_bit); return;
    case 0xEB: Constant(kPi.value, kPi.extra_bit); return;
    case 0xEC: Constant(kLog10Two.value, kLog10Two.extra_bit); return;
    case 0xED: Constant(kLnTwo.value, kLnTwo.extra_bit); return;
    case 0xEE: Constant(kZero.value, 0); return;
    case 0xF4: {  // FXTRACT
      if (Empty(0)) {
        if (control_ & kInvalid) {
          Set(0, kIndefinite);
          Push(kIndefinite);
        }
        Raise(kInvalid | kStackFault);
        return;
      }
      if (!Empty(7)) {
        if (control_ & kInvalid) {
          Set(0, kIndefinite);
          Push(kIndefinite);
        }
        Raise(kInvalid | kStackFault | kC1);
        return;
      }
      const Real80 v = st(0);
      Real80 exponent;
      Real80 significand;
      switch (Classify(v)) {
        case Kind::kUnsupported:
          soft.flags |= kInvalid;
          exponent = significand = kIndefinite;
          break;
        case Kind::kQuietNaN:
        case Kind::kSignalingNaN: exponent = significand = soft.NaNResult(v, v); break;
        case Kind::kZero:
          soft.flags |= kZeroDivide;
          exponent = {kIntegerBit, 0xFFFF};
          significand = v;
          break;
        case Kind::kInfinity:
          exponent = {kIntegerBit, 0x7FFF};
          significand = v;
          break;
        default: {
          int32_t e = ExponentOf(v);
          uint64_t m = v.significand;
          if (e == 0) {
            soft.flags |= kDenormal;
            e = 1;
          }
          const int s = __builtin_clzll(m);
          m <<= s;
          e -= s;
          exponent = FromInteger(e - 16383);
          significand = {m, static_cast<uint16_t>((v.sign_exponent & 0x8000) | 0x3FFF)};
          break;
        }
      }
      if (Stops(soft.flags)) {
        Abort(soft.flags);
        return;
      }
      Set(0, exponent);
      Push(significand);
      Raise(soft.flags);
      return;
    }
    case 0xF5: Remainder(true); return;
    case 0xF6:  // FDECSTP
      top_ = (top_ - 1) & 7;
      Raise(0);
      return;
    case 0xF7:  // FINCSTP
      top_ = (top_ + 1) & 7;
      Raise(0);
      return;
    case 0xF8: Remainder(false); return;
    case 0xFA:  // FSQRT
    case 0xFC:  // FRNDINT
      if (Empty(0)) {
        Underflow(0, false);
        return;
      }
      {
        const Real80 r = modrm == 0xFA ? soft.Sqrt(st(0)) : soft.RoundToInteger(st(0));
        if (Stops(soft.flags)) {
          Abort(soft.flags);
          return;
        }
        Set(0, r);
        Raise(soft.flags);
      }
      return;
    case 0xFD:  // FSCALE
      if (Empty(0) || Empty(1)) {
        Underflow(0, false);
        return;
      }
      {
        const Real80 r = soft.Scale(st(0), st(1));
        if (Stops(soft.flags)) {
          Abort(soft.flags);
          return;
        }
        Set(0, r);
        Raise(soft.flags);
      }
      return;
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0xF3:
    case 0xF9:
    case 0xFB:
    case 0xFE:
    case 0xFF: Transcendental(modrm); return;
    default: outcome.invalid_opcode = true; return;
  }
}

// FPREM and FPREM1: the remainder of ST(0) by ST(1), exact. Exponents more than 63 apart
// take more than one instruction: C2 says the reduction is partial, and each step brings
// the difference down to between 32 and 63.
void Unit::Remainder(bool ieee) {
  if (Empty(0) || Empty(1)) {
    SetCondition(0, kC2);
    Underflow(0, false);
    return;
  }
  Soft soft{control_};
  const Real80 a = st(0);
  const Real80 b = st(1);
  const Kind ka = Classify(a);
  const Kind kb = Classify(b);
  Real80 r;
  uint16_t codes = 0;
  // Without a quotient C1 and C2 are cleared and C0 and C3 kept.
  uint16_t kept = kC3 | kC0;
  if (ka == Kind::kUnsupported || kb == Kind::kUnsupported) {
    soft.flags |= kInvalid;
    r = kIndefinite;
  } else if (IsNaN(ka) || IsNaN(kb)) {
    r = soft.NaNResult(a, b);
  } else if (ka == Kind::kInfinity || kb == Kind::kZero) {
    soft.flags |= kInvalid;
    r = kIndefinite;
  } else {
    if (ka == Kind::kDenormal || kb == Kind::kDenormal) soft.flags |= kDenormal;
    kept = 0;
    if (ka == Kind::kZero) {
      r = a;
    } else if (kb == Kind::kInfinity) {
      // ST(0) as it is, normalized, and tiny as any result is.
      const int32_t e = ExponentOf(a) == 0 ? 1 : ExponentOf(a);
      r = soft.RoundExtended(SignOf(a), e + 64, a.significand, 64);
    } else {
      int32_t ea = ExponentOf(a) == 0 ? 1 : ExponentOf(a);
      int32_t eb = ExponentOf(b) == 0 ? 1 : ExponentOf(b);
      uint64_t ma = a.significand;
      uint64_t mb = b.significand;
      const int sa = __builtin_clzll(ma);
      const int sb = __builtin_clzll(mb);
      ma <<= sa;
      ea -= sa;
      mb <<= sb;
      eb -= sb;
      const int32_t d = ea - eb;
      const bool sign = SignOf(a);
      if (d >= 64) {
        // Partial: a quotient of 32 + (d mod 32) bits comes off.
        const int32_t chunk = 32 + (d % 32);
        const Uint128 rem = (Uint128{ma} << chunk) % mb;
        codes = kC2;
        r = rem == 0 ? Real80{0, static_cast<uint16_t>(sign ? 0x8000 : 0)}
                     : soft.RoundExtended(sign, eb + (d - chunk) + 64, rem, 64);
      } else if (d < 0) {
        bool use = false;
        if (ieee && d == -1) {
          // |a| > |b| / 2 rounds the quotient to one.
          use = ma > mb;
        }
        if (!use) {
          r = soft.RoundExtended(sign, ea + 64, ma, 64);
        } else {
          const Uint128 diff = (Uint128{mb} << 1) - ma;  // 2|b|/2... in a's units: b - a
          r = soft.RoundExtended(!sign, ea + 64, diff, 64);
          codes = kC1;
        }
      } else {
        const Uint128 n = Uint128{ma} << d;
        uint64_t q = static_cast<uint64_t>(n / mb);
        Uint128 rem = n % mb;
        bool flip = false;
        if (ieee && (rem * 2 > mb || (rem * 2 == mb && (q & 1)))) {
          ++q;
          rem = mb - rem;
          flip = true;
        }
        if (q & 4) codes |= kC0;
        if (q & 2) codes |= kC3;
        if (q & 1) codes |= kC1;
        r = rem == 0 ? Real80{0, static_cast<uint16_t>(sign ? 0x8000 : 0)}
                     : soft.RoundExtended(sign != flip, eb + 64, rem, 64);
      }
    }
  }
  if (Stops(soft.flags)) {
    SetCondition(0, kC2);
    Abort(soft.flags);
    return;
  }
  Set(0, r);
  Raise(soft.flags);
  SetCondition(codes, static_cast<uint16_t>((kC3 | kC2 | kC1 | kC0) & ~kept));
}

}  // namespace vpc::x87
