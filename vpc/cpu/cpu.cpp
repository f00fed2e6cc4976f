// The 8086 / 80186 interpreter.
//
// Instruction behaviour comes from the Intel iAPX 86/88 and 80186 user's manuals. Where
// those are silent or differ from a real chip, the single-instruction recordings of an
// Intel 8086 (the cpu8086-tests set) decide: the aliases 60h-6Fh, 82h, C0h/C1h, C8h/C9h,
// D6h SALC, SETMO in the shift groups, the undefined forms of 8Fh, C6h/C7h and FFh, POP
// CS, the REP prefix that negates an IDIV quotient, and the flags a failed division
// leaves on the stack. The undefined FEh /2-/7 forms follow published notes on the 8088.
#include "vpc/cpu/cpu.h"

#include <array>

namespace vpc {

namespace {

constexpr uint16_t kArithFlags = kFlagCF | kFlagPF | kFlagAF | kFlagZF | kFlagSF | kFlagOF;
// FLAGS bits a program can change; bits 12-15 and bit 1 always read as set.
constexpr uint16_t kWritableFlags = 0x0FD5;
constexpr uint16_t kFixedFlags = 0xF002;
constexpr uint8_t kNoSegment = 0xFF;
constexpr uint8_t kRepNe = 0xF2;
constexpr uint8_t kRepE = 0xF3;
// Bits of what an instruction leaves for the end of the step.
constexpr uint8_t kTrap = 1;    // TF was set when it began: INT 1 follows it
constexpr uint8_t kShadow = 2;  // it loaded a segment register or set IF
constexpr uint8_t kLeave = 4;   // the run stops after it (HLT, a Stop())
constexpr uint8_t kWake = 8;    // it set IF while an interrupt is requested
static_assert(kFlagTF >> 8 == kTrap);
// How the lazy flags were left.
constexpr uint8_t kFlagsReady = 0;
constexpr uint8_t kLazyAdd = 1;
constexpr uint8_t kLazySub = 2;

constexpr uint16_t NormalFlags(uint16_t value) {
  return static_cast<uint16_t>((value & kWritableFlags) | kFixedFlags);
}

// SF, ZF and PF of every byte result.
constexpr std::array<uint8_t, 256> MakeSzpTable() {
  std::array<uint8_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    int bits = 0;
    for (int bit = 0; bit < 8; ++bit) bits += (value >> bit) & 1;
    uint8_t flags = (bits % 2 == 0) ? kFlagPF : 0;
    if (value == 0) flags |= kFlagZF;
    if (value & 0x80) flags |= kFlagSF;
    table[value] = flags;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kSzpTable = MakeSzpTable();

template <typename T>
constexpr unsigned kBits = sizeof(T) * 8;
template <typename T>
constexpr uint32_t kSignBit = 1u << (kBits<T> - 1);

template <typename T>
[[gnu::always_inline]] constexpr uint16_t SzpFlags(T value) {
  if constexpr (sizeof(T) == 1) {
    return kSzpTable[value];
  } else {
    return static_cast<uint16_t>((kSzpTable[value & 0xFF] & kFlagPF) | (value == 0 ? kFlagZF : 0) |
                                 ((value >> 8) & kFlagSF));
  }
}

// OF from a value whose sign bit says whether the operation overflowed.
template <typename T>
[[gnu::always_inline]] constexpr uint16_t OverflowFrom(uint32_t x) {
  return static_cast<uint16_t>(((x >> (kBits<T> - 1)) & 1) << 11);
}

// Flags of res = a + b (+ carry), computed at 32 bits.
template <typename T>
[[gnu::always_inline]] constexpr uint16_t AddFlags(uint32_t a, uint32_t b, uint32_t res) {
  return static_cast<uint16_t>(SzpFlags<T>(static_cast<T>(res)) | ((res >> kBits<T>)&1) |
                               ((a ^ b ^ res) & kFlagAF) | OverflowFrom<T>((a ^ res) & (b ^ res)));
}

// Flags of res = a - b (- borrow), computed at 32 bits.
template <typename T>
[[gnu::always_inline]] constexpr uint16_t SubFlags(uint32_t a, uint32_t b, uint32_t res) {
  return static_cast<uint16_t>(SzpFlags<T>(static_cast<T>(res)) | ((res >> kBits<T>)&1) |
                               ((a ^ b ^ res) & kFlagAF) | OverflowFrom<T>((a ^ b) & (a ^ res)));
}

enum class AluOp : uint8_t { kAdd, kOr, kAdc, kSbb, kAnd, kSub, kXor, kCmp };
enum class StringOp : uint8_t { kMovs, kCmps, kStos, kLods, kScas, kIns, kOuts };

// The prefixes of the instruction being executed and where it started.
struct Prefixes {
  uint8_t seg;  // segment override, or kNoSegment
  uint8_t rep;  // kRepNe, kRepE or 0
  uint16_t start_ip;
};

template <typename T>
[[gnu::always_inline]] constexpr T SignExtendByte(uint8_t value) {
  return static_cast<T>(static_cast<int16_t>(static_cast<int8_t>(value)));
}

// A value of width T sign-extended to 32 bits: the lazy flags keep their operands so,
// which makes SF and OF the sign bit whatever the width.
template <typename T>
[[gnu::always_inline]] constexpr int32_t Widen(uint32_t value) {
  if constexpr (sizeof(T) == 1) {
    return static_cast<int8_t>(value);
  } else {
    return static_cast<int16_t>(value);
  }
}

// What a ModRM byte says about its address, worked out once for all 256 values: the
// registers it adds up, its default segment and how long a displacement follows.
enum class Displacement : uint8_t { kRegister, kNone, kByte, kWord };
struct ModRmForm {
  Displacement displacement;
  uint8_t base;
  uint8_t index;
  uint8_t segment;      // the default segment: SS for BP-based forms
  uint16_t base_mask;   // 0 for a direct address
  uint16_t index_mask;  // 0 when the form has no index register
};

constexpr std::array<ModRmForm, 256> MakeModRmTable() {
  // r/m 0-7: [BX+SI] [BX+DI] [BP+SI] [BP+DI] [SI] [DI] [BP] [BX]
  constexpr uint8_t kBase[8] = {kBX, kBX, kBP, kBP, kSI, kDI, kBP, kBX};
  constexpr uint8_t kIndex[8] = {kSI, kDI, kSI, kDI, kSI, kSI, kSI, kSI};
  constexpr bool kHasIndex[8] = {true, true, true, true, false, false, false, false};
  std::array<ModRmForm, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    const int mod = byte >> 6;
    const int rm = byte & 7;
    ModRmForm form{};
    form.base = kBase[rm];
    form.index = kIndex[rm];
    form.base_mask = 0xFFFF;
    form.index_mask = kHasIndex[rm] ? 0xFFFF : 0;
    form.segment = (form.base == kBP) ? kSS : kDS;
    if (mod == 3) {
      form.displacement = Displacement::kRegister;
    } else if (mod == 0 && rm == 6) {
      form.displacement = Displacement::kWord;
      form.base_mask = 0;
      form.segment = kDS;
    } else {
      form.displacement = mod == 0   ? Displacement::kNone
                          : mod == 1 ? Displacement::kByte
                                     : Displacement::kWord;
    }
    table[byte] = form;
  }
  return table;
}
constexpr std::array<ModRmForm, 256> kModRmTable = MakeModRmTable();
static_assert(sizeof(ModRmForm) == 8, "one scaled load per lookup");

// A decoded ModRM operand: a register number or a memory address.
struct Operand {
  uint8_t reg;  // bits 3-5: the register operand or the group's operation
  uint8_t rm;   // bits 0-2: the register when is_reg
  bool is_reg;
  uint16_t segment;
  uint16_t offset;
  uint8_t modrm;
};

// D0-D3 (and C0/C1 on the 80186): rotates, shifts and SETMO. A count of zero changes
// nothing; the 8086 takes the count whole, one bit per step.
template <typename T>
[[gnu::noinline]] T ShiftBits(uint8_t op, T value, uint8_t count, uint16_t& flags) {
  constexpr uint32_t kTop = kSignBit<T>;
  constexpr uint32_t kMask = (1u << kBits<T>)-1;
  uint32_t v = value;
  uint32_t carry = flags & kFlagCF;
  switch (op) {
    case 0:  // ROL
      for (unsigned i = 0; i < count; ++i) {
        carry = (v & kTop) ? 1 : 0;
        v = ((v << 1) | carry) & kMask;
      }
      flags = static_cast<uint16_t>((flags & ~(kFlagCF | kFlagOF)) | carry |
                                    OverflowFrom<T>(v ^ (carry << (kBits<T> - 1))));
      break;
    case 1:  // ROR
      for (unsigned i = 0; i < count; ++i) {
        carry = v & 1;
        v = (v >> 1) | (carry << (kBits<T> - 1));
      }
      flags = static_cast<uint16_t>((flags & ~(kFlagCF | kFlagOF)) | carry |
                                    OverflowFrom<T>(v ^ (v << 1)));
      break;
    case 2:  // RCL
      for (unsigned i = 0; i < count; ++i) {
        const uint32_t out = (v & kTop) ? 1 : 0;
        v = ((v << 1) | carry) & kMask;
        carry = out;
      }
      flags = static_cast<uint16_t>((flags & ~(kFlagCF | kFlagOF)) | carry |
                                    OverflowFrom<T>(v ^ (carry << (kBits<T> - 1))));
      break;
    case 3:  // RCR
      for (unsigned i = 0; i < count; ++i) {
        const uint32_t out = v & 1;
        v = (v >> 1) | (carry << (kBits<T> - 1));
        carry = out;
      }
      flags = static_cast<uint16_t>((flags & ~(kFlagCF | kFlagOF)) | carry |
                                    OverflowFrom<T>(v ^ (v << 1)));
      break;
    case 4: {  // SHL
      uint32_t before = v;
      for (unsigned i = 0; i < count; ++i) {
        before = v;
        carry = (v & kTop) ? 1 : 0;
        v = (v << 1) & kMask;
      }
      flags = static_cast<uint16_t>((flags & ~kArithFlags) | carry |
                                    SzpFlags<T>(static_cast<T>(v)) | OverflowFrom<T>(v ^ before));
      break;
    }
    case 5: {  // SHR
      uint32_t before = v;
      for (unsigned i = 0; i < count; ++i) {
        before = v;
        carry = v & 1;
        v >>= 1;
      }
      flags = static_cast<uint16_t>((flags & ~kArithFlags) | carry |
                                    SzpFlags<T>(static_cast<T>(v)) | OverflowFrom<T>(before));
      break;
    }
    case 6:  // SETMO: the operand becomes all ones
      v = kMask;
      flags = static_cast<uint16_t>((flags & ~kArithFlags) | SzpFlags<T>(static_cast<T>(v)));
      break;
    default:  // SAR
      for (unsigned i = 0; i < count; ++i) {
        carry = v & 1;
        v = (v >> 1) | (v & kTop);
      }
      flags =
          static_cast<uint16_t>((flags & ~kArithFlags) | carry | SzpFlags<T>(static_cast<T>(v)));
      break;
  }
  return static_cast<T>(v);
}

// The 8086 divides by shifting and subtracting in microcode. A quotient that does not
// fit stops the loop, and the flags it leaves are those of its last subtraction: the
// first one (upper half minus divisor) when the upper half is already too big, or the
// final trial subtraction, carry clear, when a signed quotient exceeds 7Fh/7FFFh.
template <typename T>
[[gnu::noinline]] bool DivideAccumulator(std::array<uint16_t, 8>& gp, T divisor, bool is_signed,
                                         bool negate_quotient, uint16_t& arith_flags) {
  using Wide = std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>;
  constexpr uint32_t kMask = (1u << kBits<T>)-1;
  Wide dividend = 0;
  if constexpr (sizeof(T) == 1) {
    dividend = gp[kAX];
  } else {
    dividend = (static_cast<uint32_t>(gp[kDX]) << 16) | gp[kAX];
  }
  bool dividend_negative = false;
  bool quotient_negative = negate_quotient;
  uint32_t magnitude = divisor;
  if (is_signed) {
    dividend_negative = (dividend >> (2 * kBits<T> - 1)) != 0;
    if (dividend_negative) dividend = static_cast<Wide>(0 - dividend);
    if (divisor & kSignBit<T>) {
      magnitude = (0 - magnitude) & kMask;
      quotient_negative = !quotient_negative;
    }
    quotient_negative = quotient_negative != dividend_negative;
  }
  const uint32_t upper = static_cast<uint32_t>(dividend >> kBits<T>);
  if (upper >= magnitude) {
    arith_flags = (SubFlags<T>(upper, magnitude, upper - magnitude));
    return false;
  }
  uint32_t quotient = static_cast<uint32_t>(dividend / magnitude);
  uint32_t remainder = static_cast<uint32_t>(dividend % magnitude);
  const uint32_t last_trial = (quotient & 1) ? remainder + magnitude : remainder;
  arith_flags = (static_cast<uint16_t>(SubFlags<T>(last_trial, magnitude, last_trial - magnitude) &
                                       ~kFlagCF));
  if (is_signed) {
    if (quotient & kSignBit<T>) return false;
    if (quotient_negative) quotient = (0 - quotient) & kMask;
    if (dividend_negative) remainder = (0 - remainder) & kMask;
  }
  if constexpr (sizeof(T) == 1) {
    gp[kAX] = static_cast<uint16_t>((remainder << 8) | quotient);
  } else {
    gp[kAX] = static_cast<uint16_t>(quotient);
    gp[kDX] = static_cast<uint16_t>(remainder);
  }
  return true;
}

}  // namespace

// Executes instructions on a Cpu's registers and memory. Lives on the stack of one
// Execute; a trap handler that runs the processor again gets an Interpreter of its own
// on the same registers, so nothing here caches registers across a host call.
class Interpreter {
 public:
  explicit Interpreter(Cpu& cpu)
      : cpu_(cpu),
        r_(cpu.regs_),
        memory_(cpu.memory_),
        ram_(cpu.memory_.data()),
        host_(cpu.host_),
        is_186_(cpu.model_ == CpuModel::k80186),
        ip_(cpu.regs_.ip) {
    Reload();
  }

  // IP, FLAGS and the CS base live here while instructions run; the host sees them in
  // the registers.
  void Commit() {
    r_.ip = ip_;
    r_.flags = Flags();
  }
  void Reload() {
    ip_ = r_.ip;
    cs_base_ = static_cast<uint32_t>(r_.seg[kCS]) << 4;
    write_limit_ = memory_.write_limit();
    SetFlags(r_.flags);
  }

  // Everything the loop calls is inlined into it, so that IP, FLAGS and the decoding
  // state stay in host registers.
  [[gnu::flatten]] uint64_t Run(uint64_t max_instructions, bool stepping);

  void Interrupt(uint8_t vector) {
    Push(Flags());
    flags_ = static_cast<uint16_t>(flags_ & ~(kFlagIF | kFlagTF));
    trap_ = 0;
    Push(r_.seg[kCS]);
    Push(ip_);
    ip_ = memory_.Read16(vector * 4u);
    SetCs(memory_.Read16(vector * 4u + 2));
    cpu_.halted_ = false;
  }

 private:
  // --- Instruction stream ------------------------------------------------------------
  [[gnu::always_inline]] uint8_t Fetch8() {
    uint8_t value = ram_[(cs_base_ + ip_) & kAddressMask];
    ip_ = static_cast<uint16_t>(ip_ + 1);
    return value;
  }
  [[gnu::always_inline]] uint16_t Fetch16() {
    uint8_t low = Fetch8();
    return static_cast<uint16_t>(low | (Fetch8() << 8));
  }
  template <typename T>
  [[gnu::always_inline]] T FetchImm() {
    if constexpr (sizeof(T) == 1) {
      return Fetch8();
    } else {
      return Fetch16();
    }
  }

  // --- Memory ------------------------------------------------------------------------
  template <typename T>
  [[gnu::always_inline]] T Load(uint16_t segment, uint16_t offset) const {
    uint32_t address = Linear(segment, offset);
    if constexpr (sizeof(T) == 1) {
      if (memory_.Windowed(address)) return memory_.Read8(address);
      return ram_[address];
    } else {
      // The common case: both bytes inside the segment and inside the megabyte.
      if (offset != 0xFFFF && address != kAddressMask && !memory_.Windowed(address)) {
        return static_cast<uint16_t>(ram_[address] | (ram_[address + 1] << 8));
      }
      return memory_.Read16(segment, offset);
    }
  }
  template <typename T>
  [[gnu::always_inline]] void Store(uint16_t segment, uint16_t offset, T value) {
    const uint32_t address = Linear(segment, offset);
    if constexpr (sizeof(T) == 1) {
      if (memory_.Windowed(address)) return memory_.Write8(address, value);
      if (address < write_limit_) ram_[address] = value;
    } else {
      // The common case, as for loads; writes into ROM are dropped as Memory drops them.
      if (offset != 0xFFFF && address + 1 < write_limit_ && !memory_.Windowed(address)) {
        ram_[address] = static_cast<uint8_t>(value);
        ram_[address + 1] = static_cast<uint8_t>(value >> 8);
      } else {
        memory_.Write16(segment, offset, value);
      }
    }
  }

  [[gnu::always_inline]] void Push(uint16_t value) {
    r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] - 2);
    Store<uint16_t>(r_.seg[kSS], r_.gp[kSP], value);
  }
  [[gnu::always_inline]] uint16_t Pop() {
    uint16_t value = Load<uint16_t>(r_.seg[kSS], r_.gp[kSP]);
    r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] + 2);
    return value;
  }

  // --- Registers -----------------------------------------------------------------------
  template <typename T>
  [[gnu::always_inline]] T Reg(uint8_t n) const {
    if constexpr (sizeof(T) == 1) {
      uint16_t word = r_.gp[n & 3];
      return static_cast<uint8_t>((n & 4) ? word >> 8 : word);
    } else {
      return r_.gp[n];
    }
  }
  template <typename T>
  [[gnu::always_inline]] void SetReg(uint8_t n, T value) {
    if constexpr (sizeof(T) == 1) {
      uint16_t& word = r_.gp[n & 3];
      word = (n & 4) ? static_cast<uint16_t>((word & 0x00FF) | (value << 8))
                     : static_cast<uint16_t>((word & 0xFF00) | value);
    } else {
      r_.gp[n] = value;
    }
  }

  [[gnu::always_inline]] void SetCs(uint16_t value) {
    r_.seg[kCS] = value;
    cs_base_ = static_cast<uint32_t>(value) << 4;
  }

  // --- Flags ---------------------------------------------------------------------------
  // CF is always cf_. OF, SF, ZF, AF and PF are in flags_ when lazy_ is kFlagsReady;
  // otherwise they follow from the last arithmetic result, recorded without computing
  // them, an addition (kLazyAdd) or a subtraction (kLazySub).
  [[gnu::always_inline]] int32_t LazyOverflow() const {
    return lazy_ == kLazySub ? (lf_a_ ^ lf_b_) & (lf_a_ ^ lf_res_)
                             : (lf_a_ ^ lf_res_) & (lf_b_ ^ lf_res_);
  }
  [[gnu::always_inline]] bool ZeroFlag() const {
    return lazy_ ? lf_res_ == 0 : (flags_ & kFlagZF) != 0;
  }
  [[gnu::always_inline]] bool SignFlag() const {
    return lazy_ ? lf_res_ < 0 : (flags_ & kFlagSF) != 0;
  }
  [[gnu::always_inline]] bool OverflowFlag() const {
    return lazy_ ? LazyOverflow() < 0 : (flags_ & kFlagOF) != 0;
  }
  [[gnu::always_inline]] bool ParityFlag() const {
    return lazy_ ? (kSzpTable[lf_res_ & 0xFF] & kFlagPF) != 0 : (flags_ & kFlagPF) != 0;
  }
  [[gnu::always_inline]] bool LessFlag() const {
    return lazy_ ? (lf_res_ ^ LazyOverflow()) < 0 : SignFlag() != OverflowFlag();
  }
  // The whole FLAGS word.
  uint16_t Flags() const {
    uint16_t flags = static_cast<uint16_t>((flags_ & ~kArithFlags) | cf_);
    if (!lazy_) return static_cast<uint16_t>(flags | (flags_ & (kArithFlags & ~kFlagCF)));
    return static_cast<uint16_t>(
        flags | (lf_res_ == 0 ? kFlagZF : 0) | (lf_res_ < 0 ? kFlagSF : 0) |
        (kSzpTable[lf_res_ & 0xFF] & kFlagPF) | ((lf_a_ ^ lf_b_ ^ lf_res_) & kFlagAF) |
        (LazyOverflow() < 0 ? kFlagOF : 0));
  }
  bool Flag(uint16_t mask) const { return (Flags() & mask) != 0; }
  void SetFlags(uint16_t value) {
    flags_ = NormalFlags(value);
    cf_ = value & kFlagCF;
    lazy_ = kFlagsReady;
    trap_ = static_cast<uint8_t>((flags_ >> 8) & kTrap);
  }
  // Sets the six arithmetic flags from `flags`, the others unchanged.
  void SetArithFlags(uint16_t flags) {
    flags_ = static_cast<uint16_t>((flags_ & ~kArithFlags) | flags);
    cf_ = flags & kFlagCF;
    lazy_ = kFlagsReady;
  }
  // Records an arithmetic result for the lazy flags: OF from the operands as an
  // addition or (`subtract`) a subtraction would set it.
  template <typename T>
  [[gnu::always_inline]] void SetLazy(bool subtract, uint32_t a, uint32_t b, uint32_t res) {
    lf_a_ = Widen<T>(a);
    lf_b_ = Widen<T>(b);
    lf_res_ = Widen<T>(res);
    lazy_ = subtract ? kLazySub : kLazyAdd;
  }

  // The condition of Jcc number `cc` (the low nibble of 70h-7Fh).
  [[gnu::always_inline]] bool Condition(uint8_t cc) const {
    bool result = false;
    switch (cc >> 1) {
      case 0: result = OverflowFlag(); break;
      case 1: result = cf_ != 0; break;
      case 2: result = ZeroFlag(); break;
      case 3: result = cf_ != 0 || ZeroFlag(); break;
      case 4: result = SignFlag(); break;
      case 5: result = ParityFlag(); break;
      case 6: result = LessFlag(); break;
      default: result = ZeroFlag() || LessFlag(); break;
    }
    return result != ((cc & 1) != 0);
  }

  // --- ModRM operands ------------------------------------------------------------------
  // Segment and offset of a ModRM memory operand (mod is not 3); fetches the
  // displacement.
  struct Address {
    uint16_t segment;
    uint16_t offset;
  };
  [[gnu::always_inline]] Address MemoryAddress(uint8_t modrm, uint8_t segment_override) {
    const ModRmForm& form = kModRmTable[modrm];
    uint16_t offset = static_cast<uint16_t>((r_.gp[form.base] & form.base_mask) +
                                            (r_.gp[form.index] & form.index_mask));
    if (form.displacement == Displacement::kByte) {
      offset = static_cast<uint16_t>(offset + SignExtendByte<uint16_t>(Fetch8()));
    } else if (form.displacement == Displacement::kWord) {
      offset = static_cast<uint16_t>(offset + Fetch16());
    }
    return {r_.seg[segment_override != kNoSegment ? segment_override : form.segment], offset};
  }

  [[gnu::always_inline]] Operand Decode(uint8_t modrm, uint8_t segment_override) {
    Operand o;
    o.reg = (modrm >> 3) & 7;
    o.rm = modrm & 7;
    o.is_reg = modrm >= 0xC0;
    o.modrm = modrm;
    o.segment = o.offset = 0;
    if (!o.is_reg) {
      const Address address = MemoryAddress(modrm, segment_override);
      o.segment = address.segment;
      o.offset = address.offset;
    }
    return o;
  }

  template <typename T>
  [[gnu::always_inline]] T Read(const Operand& o) const {
    return o.is_reg ? Reg<T>(o.rm) : Load<T>(o.segment, o.offset);
  }
  template <typename T>
  [[gnu::always_inline]] void Write(const Operand& o, T value) {
    if (o.is_reg) {
      SetReg<T>(o.rm, value);
    } else {
      Store<T>(o.segment, o.offset, value);
    }
  }
  // The second word of a memory operand (far pointers, BOUND), wrapping in the segment.
  [[gnu::always_inline]] uint16_t ReadSecondWord(const Operand& o) const {
    return Load<uint16_t>(o.segment, static_cast<uint16_t>(o.offset + 2));
  }

  // --- Arithmetic ----------------------------------------------------------------------
  template <typename T, AluOp kOp>
  [[gnu::always_inline]] T Alu(T a, T b) {
    uint32_t res = 0;
    if constexpr (kOp == AluOp::kAdd || kOp == AluOp::kAdc) {
      const uint32_t carry = kOp == AluOp::kAdc ? cf_ : 0;
      res = static_cast<uint32_t>(a) + b + carry;
      cf_ = (res >> kBits<T>)&1;
      SetLazy<T>(false, a, b, res);
    } else if constexpr (kOp == AluOp::kSub || kOp == AluOp::kSbb || kOp == AluOp::kCmp) {
      const uint32_t borrow = kOp == AluOp::kSbb ? cf_ : 0;
      res = static_cast<uint32_t>(a) - b - borrow;
      cf_ = (res >> kBits<T>)&1;
      SetLazy<T>(true, a, b, res);
    } else {
      if constexpr (kOp == AluOp::kOr) res = a | b;
      if constexpr (kOp == AluOp::kAnd) res = a & b;
      if constexpr (kOp == AluOp::kXor) res = a ^ b;
      // Logic clears CF, OF and AF: with a zero first operand both come out clear.
      cf_ = 0;
      SetLazy<T>(false, 0, res, res);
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
  template <typename T, AluOp kOp>
  [[gnu::always_inline]] void AluRmReg(uint8_t seg) {
    const uint8_t modrm = Fetch8();
    const uint8_t reg = (modrm >> 3) & 7;
    if (modrm >= 0xC0) {
      const T result = Alu<T, kOp>(Reg<T>(modrm & 7), Reg<T>(reg));
      if constexpr (kOp != AluOp::kCmp) SetReg<T>(modrm & 7, result);
      return;
    }
    const Address a = MemoryAddress(modrm, seg);
    const T result = Alu<T, kOp>(Load<T>(a.segment, a.offset), Reg<T>(reg));
    if constexpr (kOp != AluOp::kCmp) Store<T>(a.segment, a.offset, result);
  }
  // op Gb,Eb / op Gv,Ev
  template <typename T, AluOp kOp>
  [[gnu::always_inline]] void AluRegRm(uint8_t seg) {
    const uint8_t modrm = Fetch8();
    const uint8_t reg = (modrm >> 3) & 7;
    T value = 0;
    if (modrm >= 0xC0) {
      value = Reg<T>(modrm & 7);
    } else {
      const Address a = MemoryAddress(modrm, seg);
      value = Load<T>(a.segment, a.offset);
    }
    const T result = Alu<T, kOp>(Reg<T>(reg), value);
    if constexpr (kOp != AluOp::kCmp) SetReg<T>(reg, result);
  }
  // MOV Eb,Gb / MOV Ev,Gv
  template <typename T>
  [[gnu::always_inline]] void MovRmReg(uint8_t seg) {
    const uint8_t modrm = Fetch8();
    const T value = Reg<T>((modrm >> 3) & 7);
    if (modrm >= 0xC0) {
      SetReg<T>(modrm & 7, value);
    } else {
      const Address a = MemoryAddress(modrm, seg);
      Store<T>(a.segment, a.offset, value);
    }
  }
  // MOV Gb,Eb / MOV Gv,Ev
  template <typename T>
  [[gnu::always_inline]] void MovRegRm(uint8_t seg) {
    const uint8_t modrm = Fetch8();
    T value = 0;
    if (modrm >= 0xC0) {
      value = Reg<T>(modrm & 7);
    } else {
      const Address a = MemoryAddress(modrm, seg);
      value = Load<T>(a.segment, a.offset);
    }
    SetReg<T>((modrm >> 3) & 7, value);
  }
  // op AL,Ib / op AX,Iv
  template <typename T, AluOp kOp>
  [[gnu::always_inline]] void AluAccImm() {
    const T imm = FetchImm<T>();
    const T result = Alu<T, kOp>(Reg<T>(kAX), imm);
    if constexpr (kOp != AluOp::kCmp) SetReg<T>(kAX, result);
  }
  // 80-83: op Eb,Ib / Ev,Iv / Ev,Ib sign-extended
  template <typename T>
  [[gnu::always_inline]] void AluGroup(uint8_t seg, bool byte_immediate) {
    const Operand o = Decode(Fetch8(), seg);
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

  template <typename T>
  T Shift(uint8_t op, T value, uint8_t count) {
    // A count of zero changes nothing, flags included.
    if (count == 0) return value;
    uint16_t flags = Flags();
    const T result = ShiftBits<T>(op, value, count, flags);
    SetFlags(flags);
    return result;
  }
  // kind: 0 = by one (D0/D1), 1 = by CL (D2/D3), 2 = by an immediate (C0/C1)
  template <typename T>
  void ShiftGroup(uint8_t seg, int kind) {
    const Operand o = Decode(Fetch8(), seg);
    const T value = Read<T>(o);
    uint8_t count = 1;
    if (kind == 1) count = r_.cl();
    if (kind == 2) count = Fetch8();
    // The 80186 uses only the low five bits of a count.
    if (is_186_ && kind != 0) count &= 0x1F;
    const T result = Shift<T>(o.reg, value, count);
    if (count != 0) Write<T>(o, result);
  }

  // --- Multiplication and division ------------------------------------------------------
  template <typename T>
  void Multiply(T operand, bool is_signed) {
    uint32_t product = 0;
    bool wide = false;
    if constexpr (sizeof(T) == 1) {
      if (is_signed) {
        const int32_t p = static_cast<int8_t>(r_.al()) * static_cast<int8_t>(operand);
        product = static_cast<uint16_t>(p);
        wide = p != static_cast<int8_t>(p);
      } else {
        product = static_cast<uint32_t>(r_.al()) * operand;
        wide = product > 0xFF;
      }
      r_.gp[kAX] = static_cast<uint16_t>(product);
    } else {
      if (is_signed) {
        const int32_t p = static_cast<int16_t>(r_.gp[kAX]) * static_cast<int16_t>(operand);
        product = static_cast<uint32_t>(p);
        wide = p != static_cast<int16_t>(p);
      } else {
        product = static_cast<uint32_t>(r_.gp[kAX]) * operand;
        wide = product > 0xFFFF;
      }
      r_.gp[kAX] = static_cast<uint16_t>(product);
      r_.gp[kDX] = static_cast<uint16_t>(product >> 16);
    }
    // CF and OF say whether the upper half carries significance; the others are
    // undefined and follow the upper half.
    const T upper = static_cast<T>(product >> kBits<T>);
    SetArithFlags(static_cast<uint16_t>(SzpFlags<T>(upper) | (wide ? (kFlagCF | kFlagOF) : 0)));
  }

  template <typename T>
  bool Divide(T divisor, bool is_signed, bool negate_quotient) {
    uint16_t arith_flags = 0;
    const bool fits = DivideAccumulator<T>(r_.gp, divisor, is_signed, negate_quotient, arith_flags);
    SetArithFlags(arith_flags);
    return fits;
  }

  // F6/F7: TEST, NOT, NEG, MUL, IMUL, DIV, IDIV
  template <typename T>
  void Group3(uint8_t seg, uint8_t rep) {
    const Operand o = Decode(Fetch8(), seg);
    const T value = Read<T>(o);
    switch (o.reg) {
      case 0:
      case 1: Alu<T, AluOp::kAnd>(value, FetchImm<T>()); break;
      case 2: Write<T>(o, static_cast<T>(~value)); break;
      case 3: Write<T>(o, Alu<T, AluOp::kSub>(0, value)); break;
      case 4: Multiply<T>(value, false); break;
      case 5: Multiply<T>(value, true); break;
      case 6:
        if (!Divide<T>(value, false, false)) Interrupt(kDivideErrorVector);
        break;
      default: {
        // On the 8086 a REP prefix sets the internal flag IDIV uses for the sign of the
        // quotient, so the quotient comes out negated.
        const bool negate = !is_186_ && rep != 0;
        if (!Divide<T>(value, true, negate)) Interrupt(kDivideErrorVector);
        break;
      }
    }
  }

  // --- Decimal adjustment ---------------------------------------------------------------
  void Daa() {
    const uint8_t old_al = r_.al();
    const bool old_cf = Flag(kFlagCF);
    uint8_t al = old_al;
    uint16_t flags = 0;
    if ((al & 0x0F) > 9 || Flag(kFlagAF)) {
      al = static_cast<uint8_t>(al + 6);
      flags |= kFlagAF;
    }
    if (old_al > (Flag(kFlagAF) ? 0x9F : 0x99) || old_cf) {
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
      al = static_cast<uint8_t>(al - 6);
      flags |= kFlagAF;
    }
    if (old_al > (Flag(kFlagAF) ? 0x9F : 0x99) || old_cf) {
      al = static_cast<uint8_t>(al - 0x60);
      flags |= kFlagCF;
    }
    r_.set_al(al);
    SetArithFlags(
        static_cast<uint16_t>(flags | SzpFlags<uint8_t>(al) | (Flag(kFlagOF) ? kFlagOF : 0)));
  }
  // AAA / AAS: the 8086 adjusts AL alone and carries into AH.
  void AsciiAdjust(bool subtract) {
    uint8_t al = r_.al();
    uint8_t ah = r_.ah();
    uint16_t flags = 0;
    if ((al & 0x0F) > 9 || Flag(kFlagAF)) {
      al = static_cast<uint8_t>(subtract ? al - 6 : al + 6);
      ah = static_cast<uint8_t>(subtract ? ah - 1 : ah + 1);
      flags = kFlagAF | kFlagCF;
    }
    r_.gp[kAX] = static_cast<uint16_t>((ah << 8) | (al & 0x0F));
    SetArithFlags(static_cast<uint16_t>(flags | SzpFlags<uint8_t>(al)));
  }

  // --- Strings -------------------------------------------------------------------------
  // How far SI and DI move per element: down when DF is set.
  template <typename T>
  [[gnu::always_inline]] uint16_t Delta() const {
    return (flags_ & kFlagDF) ? static_cast<uint16_t>(-static_cast<int>(sizeof(T))) : sizeof(T);
  }
  [[gnu::always_inline]] uint8_t SourceSegment(uint8_t seg) const {
    return seg != kNoSegment ? seg : static_cast<uint8_t>(kDS);
  }

  template <typename T>
  void Movs(uint8_t seg) {
    Store<T>(r_.seg[kES], r_.gp[kDI], Load<T>(r_.seg[SourceSegment(seg)], r_.gp[kSI]));
    r_.gp[kSI] = static_cast<uint16_t>(r_.gp[kSI] + Delta<T>());
    r_.gp[kDI] = static_cast<uint16_t>(r_.gp[kDI] + Delta<T>());
  }
  template <typename T>
  void Cmps(uint8_t seg) {
    Alu<T, AluOp::kCmp>(Load<T>(r_.seg[SourceSegment(seg)], r_.gp[kSI]),
                        Load<T>(r_.seg[kES], r_.gp[kDI]));
    r_.gp[kSI] = static_cast<uint16_t>(r_.gp[kSI] + Delta<T>());
    r_.gp[kDI] = static_cast<uint16_t>(r_.gp[kDI] + Delta<T>());
  }
  template <typename T>
  void Stos() {
    Store<T>(r_.seg[kES], r_.gp[kDI], Reg<T>(kAX));
    r_.gp[kDI] = static_cast<uint16_t>(r_.gp[kDI] + Delta<T>());
  }
  template <typename T>
  void Lods(uint8_t seg) {
    SetReg<T>(kAX, Load<T>(r_.seg[SourceSegment(seg)], r_.gp[kSI]));
    r_.gp[kSI] = static_cast<uint16_t>(r_.gp[kSI] + Delta<T>());
  }
  template <typename T>
  void Scas() {
    Alu<T, AluOp::kCmp>(Reg<T>(kAX), Load<T>(r_.seg[kES], r_.gp[kDI]));
    r_.gp[kDI] = static_cast<uint16_t>(r_.gp[kDI] + Delta<T>());
  }
  template <typename T>
  void Ins() {
    Store<T>(r_.seg[kES], r_.gp[kDI], PortIn<T>(r_.gp[kDX]));
    r_.gp[kDI] = static_cast<uint16_t>(r_.gp[kDI] + Delta<T>());
  }
  template <typename T>
  void Outs(uint8_t seg) {
    PortOut<T>(r_.gp[kDX], Load<T>(r_.seg[SourceSegment(seg)], r_.gp[kSI]));
    r_.gp[kSI] = static_cast<uint16_t>(r_.gp[kSI] + Delta<T>());
  }

  // --- Ports ---------------------------------------------------------------------------
  // A word transfer is two byte transfers, the low byte at `port`.
  template <typename T>
  T PortIn(uint16_t port) {
    Commit();
    T value = 0;
    if constexpr (sizeof(T) == 1) {
      value = host_.PortIn8(port);
    } else {
      const uint8_t low = host_.PortIn8(port);
      value = static_cast<uint16_t>(low | (host_.PortIn8(static_cast<uint16_t>(port + 1)) << 8));
    }
    Reload();
    return value;
  }
  template <typename T>
  void PortOut(uint16_t port, T value) {
    Commit();
    host_.PortOut8(port, static_cast<uint8_t>(value));
    if constexpr (sizeof(T) == 2) {
      host_.PortOut8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
    }
    Reload();
  }

  // --- Control transfer ----------------------------------------------------------------
  [[gnu::always_inline]] void ShortJump(bool taken) {
    const uint16_t displacement = SignExtendByte<uint16_t>(Fetch8());
    if (taken) ip_ = static_cast<uint16_t>(ip_ + displacement);
  }
  void ReturnNear(uint16_t release) {
    ip_ = Pop();
    r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] + release);
  }
  void ReturnFar(uint16_t release) {
    ip_ = Pop();
    SetCs(Pop());
    r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] + release);
  }

  // FE /2-/7 on the 8086: the FF operations with a byte operand. A byte read from memory
  // reaches the word datapath with its high byte set.
  void ByteGroup5(const Operand& o) {
    const uint16_t value =
        o.is_reg ? static_cast<uint16_t>((r_.gp[o.rm & 3] << 8) | (r_.gp[o.rm & 3] >> 8))
                 : static_cast<uint16_t>(0xFF00 | Load<uint8_t>(o.segment, o.offset));
    switch (o.reg) {
      case 2:
        Push(ip_);
        ip_ = value;
        break;
      case 4: ip_ = value; break;
      case 3:
      case 5: {
        const uint16_t code_segment =
            o.is_reg ? Load<uint16_t>(r_.seg[kDS], 4)
                     : static_cast<uint16_t>(
                           0xFF00 | Load<uint8_t>(r_.seg[kModRmTable[o.modrm].segment], o.offset));
        if (o.reg == 3) {
          Push(r_.seg[kCS]);
          Push(ip_);
        }
        SetCs(code_segment);
        ip_ = o.is_reg ? static_cast<uint16_t>(ip_ - 4) : value;
        break;
      }
      default: {
        // PUSH: SP moves first, so a pushed SP is the new one.
        r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] - 2);
        const uint8_t byte = o.is_reg ? Reg<uint8_t>(o.rm) : Load<uint8_t>(o.segment, o.offset);
        Store<uint16_t>(r_.seg[kSS], r_.gp[kSP], static_cast<uint16_t>(0xFF00 | byte));
        break;
      }
    }
  }

  // One element of a string instruction.
  template <typename T, StringOp kOp>
  [[gnu::always_inline]] void StringElement(uint8_t seg) {
    if constexpr (kOp == StringOp::kMovs) Movs<T>(seg);
    if constexpr (kOp == StringOp::kCmps) Cmps<T>(seg);
    if constexpr (kOp == StringOp::kStos) Stos<T>();
    if constexpr (kOp == StringOp::kLods) Lods<T>(seg);
    if constexpr (kOp == StringOp::kScas) Scas<T>();
    if constexpr (kOp == StringOp::kIns) Ins<T>();
    if constexpr (kOp == StringOp::kOuts) Outs<T>(seg);
  }

  // A string instruction, under a REP prefix one element per counted instruction.
  // Returns early, IP back on the first prefix, when the run's budget is spent.
  template <typename T, StringOp kOp>
  [[gnu::always_inline]] void String(const Prefixes& prefixes, uint64_t& remaining, bool stepping,
                                     bool single_step) {
    if (prefixes.rep == 0) {
      StringElement<T, kOp>(prefixes.seg);
      return;
    }
    constexpr bool kCompares = kOp == StringOp::kCmps || kOp == StringOp::kScas;
    bool first = true;
    while (r_.gp[kCX] != 0) {
      if (!first) {
        if (!stepping) {
          if (remaining == 0 || single_step) {
            ip_ = prefixes.start_ip;
            return;
          }
          --remaining;
        }
      }
      first = false;
      StringElement<T, kOp>(prefixes.seg);
      r_.gp[kCX] = static_cast<uint16_t>(r_.gp[kCX] - 1);
      if (kCompares && ZeroFlag() != (prefixes.rep == kRepE)) return;
    }
  }

  Cpu& cpu_;
  Registers& r_;
  Memory& memory_;
  uint8_t* const ram_;
  CpuHost& host_;
  const bool is_186_;
  uint16_t ip_;
  uint32_t cs_base_ = 0;
  uint32_t write_limit_ = kMemorySize;
  uint16_t flags_ = kFixedFlags;
  uint32_t cf_ = 0;
  uint8_t lazy_ = kFlagsReady;
  // kTrap while TF is set: the single-step trap follows each instruction.
  uint8_t trap_ = 0;
  int32_t lf_res_ = 0;
  int32_t lf_a_ = 0;
  int32_t lf_b_ = 0;
};

uint64_t Interpreter::Run(uint64_t max_instructions, bool stepping) {
  // Instructions left in the budget; the budget grows by one after a segment register
  // load, whose next instruction always follows it.
  uint64_t remaining = max_instructions;
  uint64_t budget = max_instructions;
  while (remaining != 0) {
    --remaining;
    const uint16_t start_ip = ip_;
    // Per-instruction prefix state.
    uint8_t seg = kNoSegment;
    uint8_t rep = 0;
    // What needs looking at after the instruction: kTrap, kShadow, kLeave.
    uint8_t after = trap_;

  next_opcode:
    const uint8_t opcode = Fetch8();
    switch (opcode) {
      // 00 ADD Eb,Gb
      case 0x00: AluRmReg<uint8_t, AluOp::kAdd>(seg); break;
      // 01 ADD Ev,Gv
      case 0x01: AluRmReg<uint16_t, AluOp::kAdd>(seg); break;
      // 02 ADD Gb,Eb
      case 0x02: AluRegRm<uint8_t, AluOp::kAdd>(seg); break;
      // 03 ADD Gv,Ev
      case 0x03: AluRegRm<uint16_t, AluOp::kAdd>(seg); break;
      // 04 ADD AL,Ib
      case 0x04: AluAccImm<uint8_t, AluOp::kAdd>(); break;
      // 05 ADD AX,Iv
      case 0x05: AluAccImm<uint16_t, AluOp::kAdd>(); break;
      // 06 PUSH ES
      case 0x06: Push(r_.seg[kES]); break;
      // 07 POP ES
      case 0x07:
        r_.seg[kES] = Pop();
        after |= kShadow;
        break;
      // 08 OR Eb,Gb
      case 0x08: AluRmReg<uint8_t, AluOp::kOr>(seg); break;
      // 09 OR Ev,Gv
      case 0x09: AluRmReg<uint16_t, AluOp::kOr>(seg); break;
      // 0A OR Gb,Eb
      case 0x0A: AluRegRm<uint8_t, AluOp::kOr>(seg); break;
      // 0B OR Gv,Ev
      case 0x0B: AluRegRm<uint16_t, AluOp::kOr>(seg); break;
      // 0C OR AL,Ib
      case 0x0C: AluAccImm<uint8_t, AluOp::kOr>(); break;
      // 0D OR AX,Iv
      case 0x0D: AluAccImm<uint16_t, AluOp::kOr>(); break;
      // 0E PUSH CS
      case 0x0E: Push(r_.seg[kCS]); break;
      // 0F POP CS on the 8086; the 80186 has no such instruction
      case 0x0F:
        if (is_186_) {
          ip_ = start_ip;
          Interrupt(kInvalidOpcodeVector);
          break;
        }
        SetCs(Pop());
        after |= kShadow;
        break;
      // 10 ADC Eb,Gb
      case 0x10: AluRmReg<uint8_t, AluOp::kAdc>(seg); break;
      // 11 ADC Ev,Gv
      case 0x11: AluRmReg<uint16_t, AluOp::kAdc>(seg); break;
      // 12 ADC Gb,Eb
      case 0x12: AluRegRm<uint8_t, AluOp::kAdc>(seg); break;
      // 13 ADC Gv,Ev
      case 0x13: AluRegRm<uint16_t, AluOp::kAdc>(seg); break;
      // 14 ADC AL,Ib
      case 0x14: AluAccImm<uint8_t, AluOp::kAdc>(); break;
      // 15 ADC AX,Iv
      case 0x15: AluAccImm<uint16_t, AluOp::kAdc>(); break;
      // 16 PUSH SS
      case 0x16: Push(r_.seg[kSS]); break;
      // 17 POP SS
      case 0x17:
        r_.seg[kSS] = Pop();
        after |= kShadow;
        break;
      // 18 SBB Eb,Gb
      case 0x18: AluRmReg<uint8_t, AluOp::kSbb>(seg); break;
      // 19 SBB Ev,Gv
      case 0x19: AluRmReg<uint16_t, AluOp::kSbb>(seg); break;
      // 1A SBB Gb,Eb
      case 0x1A: AluRegRm<uint8_t, AluOp::kSbb>(seg); break;
      // 1B SBB Gv,Ev
      case 0x1B: AluRegRm<uint16_t, AluOp::kSbb>(seg); break;
      // 1C SBB AL,Ib
      case 0x1C: AluAccImm<uint8_t, AluOp::kSbb>(); break;
      // 1D SBB AX,Iv
      case 0x1D: AluAccImm<uint16_t, AluOp::kSbb>(); break;
      // 1E PUSH DS
      case 0x1E: Push(r_.seg[kDS]); break;
      // 1F POP DS
      case 0x1F:
        r_.seg[kDS] = Pop();
        after |= kShadow;
        break;
      // 20 AND Eb,Gb
      case 0x20: AluRmReg<uint8_t, AluOp::kAnd>(seg); break;
      // 21 AND Ev,Gv
      case 0x21: AluRmReg<uint16_t, AluOp::kAnd>(seg); break;
      // 22 AND Gb,Eb
      case 0x22: AluRegRm<uint8_t, AluOp::kAnd>(seg); break;
      // 23 AND Gv,Ev
      case 0x23: AluRegRm<uint16_t, AluOp::kAnd>(seg); break;
      // 24 AND AL,Ib
      case 0x24: AluAccImm<uint8_t, AluOp::kAnd>(); break;
      // 25 AND AX,Iv
      case 0x25: AluAccImm<uint16_t, AluOp::kAnd>(); break;
      // 26 ES: prefix
      case 0x26: seg = kES; goto next_opcode;
      // 27 DAA
      case 0x27: Daa(); break;
      // 28 SUB Eb,Gb
      case 0x28: AluRmReg<uint8_t, AluOp::kSub>(seg); break;
      // 29 SUB Ev,Gv
      case 0x29: AluRmReg<uint16_t, AluOp::kSub>(seg); break;
      // 2A SUB Gb,Eb
      case 0x2A: AluRegRm<uint8_t, AluOp::kSub>(seg); break;
      // 2B SUB Gv,Ev
      case 0x2B: AluRegRm<uint16_t, AluOp::kSub>(seg); break;
      // 2C SUB AL,Ib
      case 0x2C: AluAccImm<uint8_t, AluOp::kSub>(); break;
      // 2D SUB AX,Iv
      case 0x2D: AluAccImm<uint16_t, AluOp::kSub>(); break;
      // 2E CS: prefix
      case 0x2E: seg = kCS; goto next_opcode;
      // 2F DAS
      case 0x2F: Das(); break;
      // 30 XOR Eb,Gb
      case 0x30: AluRmReg<uint8_t, AluOp::kXor>(seg); break;
      // 31 XOR Ev,Gv
      case 0x31: AluRmReg<uint16_t, AluOp::kXor>(seg); break;
      // 32 XOR Gb,Eb
      case 0x32: AluRegRm<uint8_t, AluOp::kXor>(seg); break;
      // 33 XOR Gv,Ev
      case 0x33: AluRegRm<uint16_t, AluOp::kXor>(seg); break;
      // 34 XOR AL,Ib
      case 0x34: AluAccImm<uint8_t, AluOp::kXor>(); break;
      // 35 XOR AX,Iv
      case 0x35: AluAccImm<uint16_t, AluOp::kXor>(); break;
      // 36 SS: prefix
      case 0x36: seg = kSS; goto next_opcode;
      // 37 AAA
      case 0x37: AsciiAdjust(false); break;
      // 38 CMP Eb,Gb
      case 0x38: AluRmReg<uint8_t, AluOp::kCmp>(seg); break;
      // 39 CMP Ev,Gv
      case 0x39: AluRmReg<uint16_t, AluOp::kCmp>(seg); break;
      // 3A CMP Gb,Eb
      case 0x3A: AluRegRm<uint8_t, AluOp::kCmp>(seg); break;
      // 3B CMP Gv,Ev
      case 0x3B: AluRegRm<uint16_t, AluOp::kCmp>(seg); break;
      // 3C CMP AL,Ib
      case 0x3C: AluAccImm<uint8_t, AluOp::kCmp>(); break;
      // 3D CMP AX,Iv
      case 0x3D: AluAccImm<uint16_t, AluOp::kCmp>(); break;
      // 3E DS: prefix
      case 0x3E: seg = kDS; goto next_opcode;
      // 3F AAS
      case 0x3F: AsciiAdjust(true); break;
      // 40-47 INC r16
      case 0x40:
      case 0x41:
      case 0x42:
      case 0x43:
      case 0x44:
      case 0x45:
      case 0x46:
      case 0x47: r_.gp[opcode & 7] = Inc<uint16_t>(r_.gp[opcode & 7]); break;
      // 48-4F DEC r16
      case 0x48:
      case 0x49:
      case 0x4A:
      case 0x4B:
      case 0x4C:
      case 0x4D:
      case 0x4E:
      case 0x4F: r_.gp[opcode & 7] = Dec<uint16_t>(r_.gp[opcode & 7]); break;
      // 50-57 PUSH r16 (PUSH SP stores SP as it is after the push, on both chips)
      case 0x50:
      case 0x51:
      case 0x52:
      case 0x53:
      case 0x55:
      case 0x56:
      case 0x57: Push(r_.gp[opcode & 7]); break;
      // 54 PUSH SP
      case 0x54:
        r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] - 2);
        Store<uint16_t>(r_.seg[kSS], r_.gp[kSP], r_.gp[kSP]);
        break;
      // 58-5F POP r16
      case 0x58:
      case 0x59:
      case 0x5A:
      case 0x5B:
      case 0x5C:
      case 0x5D:
      case 0x5E:
      case 0x5F: {
        const uint16_t value = Pop();
        r_.gp[opcode & 7] = value;
        break;
      }
      // 60 PUSHA (80186); on the 8086 60-6F are 70-7F
      case 0x60: {
        if (!is_186_) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        const uint16_t sp = r_.gp[kSP];
        for (int n = kAX; n <= kDI; ++n) Push(n == kSP ? sp : r_.gp[n]);
        break;
      }
      // 61 POPA (80186): the saved SP is skipped
      case 0x61:
        if (!is_186_) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        for (int n = kDI; n >= kAX; --n) {
          const uint16_t value = Pop();
          if (n != kSP) r_.gp[n] = value;
        }
        break;
      // 62 BOUND Gv,Ma (80186): INT 5 with IP on the instruction when out of range
      case 0x62: {
        if (!is_186_) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        const Operand o = Decode(Fetch8(), seg);
        if (o.is_reg) {
          ip_ = start_ip;
          Interrupt(kInvalidOpcodeVector);
          break;
        }
        const auto index = static_cast<int16_t>(r_.gp[o.reg]);
        const auto lower = static_cast<int16_t>(Load<uint16_t>(o.segment, o.offset));
        const auto upper = static_cast<int16_t>(ReadSecondWord(o));
        if (index < lower || index > upper) {
          ip_ = start_ip;
          Interrupt(kBoundVector);
        }
        break;
      }
      // 63-67: 8086 jumps; nothing on the 80186
      case 0x63:
      case 0x64:
      case 0x65:
      case 0x66:
      case 0x67:
        if (!is_186_) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        ip_ = start_ip;
        Interrupt(kInvalidOpcodeVector);
        break;
      // 68 PUSH Iv (80186)
      case 0x68:
        if (!is_186_) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        Push(Fetch16());
        break;
      // 69 IMUL Gv,Ev,Iv and 6B IMUL Gv,Ev,Ib (80186)
      case 0x69:
      case 0x6B: {
        if (!is_186_) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        const Operand o = Decode(Fetch8(), seg);
        const auto value = static_cast<int16_t>(Read<uint16_t>(o));
        const auto imm =
            static_cast<int16_t>(opcode == 0x69 ? Fetch16() : SignExtendByte<uint16_t>(Fetch8()));
        const int32_t product = value * imm;
        const auto low = static_cast<uint16_t>(product);
        r_.gp[o.reg] = low;
        const bool wide = product != static_cast<int16_t>(low);
        SetArithFlags(
            static_cast<uint16_t>(SzpFlags<uint16_t>(low) | (wide ? (kFlagCF | kFlagOF) : 0)));
        break;
      }
      // 6A PUSH Ib sign-extended (80186)
      case 0x6A:
        if (!is_186_) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        Push(SignExtendByte<uint16_t>(Fetch8()));
        break;
      // 6C INSB (80186)
      case 0x6C:
        if (!is_186_) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        String<uint8_t, StringOp::kIns>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        if (cpu_.stop_) after |= kLeave;
        break;
      // 6D INSW (80186)
      case 0x6D:
        if (!is_186_) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        String<uint16_t, StringOp::kIns>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        if (cpu_.stop_) after |= kLeave;
        break;
      // 6E OUTSB (80186)
      case 0x6E:
        if (!is_186_) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        String<uint8_t, StringOp::kOuts>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        if (cpu_.stop_) after |= kLeave;
        break;
      // 6F OUTSW (80186)
      case 0x6F:
        if (!is_186_) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        String<uint16_t, StringOp::kOuts>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        if (cpu_.stop_) after |= kLeave;
        break;
      // 70 JO Jb
      case 0x70: ShortJump(Condition(0x0)); break;
      // 71 JNO Jb
      case 0x71: ShortJump(Condition(0x1)); break;
      // 72 JB Jb
      case 0x72: ShortJump(Condition(0x2)); break;
      // 73 JNB Jb
      case 0x73: ShortJump(Condition(0x3)); break;
      // 74 JZ Jb
      case 0x74: ShortJump(Condition(0x4)); break;
      // 75 JNZ Jb
      case 0x75: ShortJump(Condition(0x5)); break;
      // 76 JBE Jb
      case 0x76: ShortJump(Condition(0x6)); break;
      // 77 JA Jb
      case 0x77: ShortJump(Condition(0x7)); break;
      // 78 JS Jb
      case 0x78: ShortJump(Condition(0x8)); break;
      // 79 JNS Jb
      case 0x79: ShortJump(Condition(0x9)); break;
      // 7A JP Jb
      case 0x7A: ShortJump(Condition(0xA)); break;
      // 7B JNP Jb
      case 0x7B: ShortJump(Condition(0xB)); break;
      // 7C JL Jb
      case 0x7C: ShortJump(Condition(0xC)); break;
      // 7D JNL Jb
      case 0x7D: ShortJump(Condition(0xD)); break;
      // 7E JLE Jb
      case 0x7E: ShortJump(Condition(0xE)); break;
      // 7F JNLE Jb
      case 0x7F: ShortJump(Condition(0xF)); break;
      // 80 ALU Eb,Ib; 82 is the same on both chips
      case 0x80:
      case 0x82: AluGroup<uint8_t>(seg, false); break;
      // 81 ALU Ev,Iv
      case 0x81: AluGroup<uint16_t>(seg, false); break;
      // 83 ALU Ev,Ib sign-extended
      case 0x83: AluGroup<uint16_t>(seg, true); break;
      // 84 TEST Eb,Gb
      case 0x84: {
        const Operand o = Decode(Fetch8(), seg);
        Alu<uint8_t, AluOp::kAnd>(Read<uint8_t>(o), Reg<uint8_t>(o.reg));
        break;
      }
      // 85 TEST Ev,Gv
      case 0x85: {
        const Operand o = Decode(Fetch8(), seg);
        Alu<uint16_t, AluOp::kAnd>(Read<uint16_t>(o), Reg<uint16_t>(o.reg));
        break;
      }
      // 86 XCHG Eb,Gb
      case 0x86: {
        const Operand o = Decode(Fetch8(), seg);
        const uint8_t value = Read<uint8_t>(o);
        Write<uint8_t>(o, Reg<uint8_t>(o.reg));
        SetReg<uint8_t>(o.reg, value);
        break;
      }
      // 87 XCHG Ev,Gv
      case 0x87: {
        const Operand o = Decode(Fetch8(), seg);
        const uint16_t value = Read<uint16_t>(o);
        Write<uint16_t>(o, Reg<uint16_t>(o.reg));
        SetReg<uint16_t>(o.reg, value);
        break;
      }
      // 88 MOV Eb,Gb
      case 0x88: MovRmReg<uint8_t>(seg); break;
      // 89 MOV Ev,Gv
      case 0x89: MovRmReg<uint16_t>(seg); break;
      // 8A MOV Gb,Eb
      case 0x8A: MovRegRm<uint8_t>(seg); break;
      // 8B MOV Gv,Ev
      case 0x8B: MovRegRm<uint16_t>(seg); break;
      // 8C MOV Ev,Sw (reg 4-7 name the same four segment registers)
      case 0x8C: {
        const Operand o = Decode(Fetch8(), seg);
        Write<uint16_t>(o, r_.seg[o.reg & 3]);
        break;
      }
      // 8D LEA Gv,M
      case 0x8D: {
        const Operand o = Decode(Fetch8(), seg);
        if (o.is_reg) {
          if (is_186_) {
            ip_ = start_ip;
            Interrupt(kInvalidOpcodeVector);
          }
          break;
        }
        r_.gp[o.reg] = o.offset;
        break;
      }
      // 8E MOV Sw,Ew
      case 0x8E: {
        const Operand o = Decode(Fetch8(), seg);
        const uint16_t value = Read<uint16_t>(o);
        if ((o.reg & 3) == kCS) {
          SetCs(value);
        } else {
          r_.seg[o.reg & 3] = value;
        }
        after |= kShadow;
        break;
      }
      // 8F POP Ev; reg 1-7 pop as well on the 8086
      case 0x8F: {
        const uint8_t modrm = Fetch8();
        if (is_186_ && (modrm & 0x38) != 0) {
          ip_ = start_ip;
          Interrupt(kInvalidOpcodeVector);
          break;
        }
        const uint16_t value = Pop();
        const Operand o = Decode(modrm, seg);
        Write<uint16_t>(o, value);
        break;
      }
      // 90 NOP (XCHG AX,AX)
      case 0x90: break;
      // 91-97 XCHG AX,r16
      case 0x91:
      case 0x92:
      case 0x93:
      case 0x94:
      case 0x95:
      case 0x96:
      case 0x97: {
        const uint16_t value = r_.gp[opcode & 7];
        r_.gp[opcode & 7] = r_.gp[kAX];
        r_.gp[kAX] = value;
        break;
      }
      // 98 CBW
      case 0x98: r_.gp[kAX] = SignExtendByte<uint16_t>(r_.al()); break;
      // 99 CWD
      case 0x99: r_.gp[kDX] = (r_.gp[kAX] & 0x8000) ? 0xFFFF : 0x0000; break;
      // 9A CALL Ap
      case 0x9A: {
        const uint16_t offset = Fetch16();
        const uint16_t segment = Fetch16();
        Push(r_.seg[kCS]);
        Push(ip_);
        SetCs(segment);
        ip_ = offset;
        break;
      }
      // 9B WAIT: no coprocessor keeps the processor waiting
      case 0x9B: break;
      // 9C PUSHF
      case 0x9C: Push(Flags()); break;
      // 9D POPF
      case 0x9D:
        SetFlags(Pop());
        if (cpu_.interrupt_request_ && (flags_ & kFlagIF)) after |= kLeave;
        break;
      // 9E SAHF
      case 0x9E: SetFlags(static_cast<uint16_t>((Flags() & 0xFF00) | r_.ah())); break;
      // 9F LAHF
      case 0x9F: r_.set_ah(static_cast<uint8_t>(Flags())); break;
      // A0 MOV AL,Ob
      case 0xA0: {
        const uint16_t offset = Fetch16();
        r_.set_al(Load<uint8_t>(r_.seg[SourceSegment(seg)], offset));
        break;
      }
      // A1 MOV AX,Ov
      case 0xA1: {
        const uint16_t offset = Fetch16();
        r_.gp[kAX] = Load<uint16_t>(r_.seg[SourceSegment(seg)], offset);
        break;
      }
      // A2 MOV Ob,AL
      case 0xA2: {
        const uint16_t offset = Fetch16();
        Store<uint8_t>(r_.seg[SourceSegment(seg)], offset, r_.al());
        break;
      }
      // A3 MOV Ov,AX
      case 0xA3: {
        const uint16_t offset = Fetch16();
        Store<uint16_t>(r_.seg[SourceSegment(seg)], offset, r_.gp[kAX]);
        break;
      }
      // A4 MOVSB
      case 0xA4:
        String<uint8_t, StringOp::kMovs>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // A5 MOVSW
      case 0xA5:
        String<uint16_t, StringOp::kMovs>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // A6 CMPSB
      case 0xA6:
        String<uint8_t, StringOp::kCmps>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // A7 CMPSW
      case 0xA7:
        String<uint16_t, StringOp::kCmps>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // A8 TEST AL,Ib
      case 0xA8: Alu<uint8_t, AluOp::kAnd>(r_.al(), Fetch8()); break;
      // A9 TEST AX,Iv
      case 0xA9: Alu<uint16_t, AluOp::kAnd>(r_.gp[kAX], Fetch16()); break;
      // AA STOSB
      case 0xAA:
        String<uint8_t, StringOp::kStos>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // AB STOSW
      case 0xAB:
        String<uint16_t, StringOp::kStos>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // AC LODSB
      case 0xAC:
        String<uint8_t, StringOp::kLods>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // AD LODSW
      case 0xAD:
        String<uint16_t, StringOp::kLods>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // AE SCASB
      case 0xAE:
        String<uint8_t, StringOp::kScas>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // AF SCASW
      case 0xAF:
        String<uint16_t, StringOp::kScas>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // B0-B7 MOV r8,Ib
      case 0xB0:
      case 0xB1:
      case 0xB2:
      case 0xB3:
      case 0xB4:
      case 0xB5:
      case 0xB6:
      case 0xB7: SetReg<uint8_t>(opcode & 7, Fetch8()); break;
      // B8-BF MOV r16,Iv
      case 0xB8:
      case 0xB9:
      case 0xBA:
      case 0xBB:
      case 0xBC:
      case 0xBD:
      case 0xBE:
      case 0xBF: r_.gp[opcode & 7] = Fetch16(); break;
      // C0 shift Eb,Ib (80186); RET Iw on the 8086
      case 0xC0:
        if (is_186_) {
          ShiftGroup<uint8_t>(seg, 2);
        } else {
          ReturnNear(Fetch16());
        }
        break;
      // C1 shift Ev,Ib (80186); RET on the 8086
      case 0xC1:
        if (is_186_) {
          ShiftGroup<uint16_t>(seg, 2);
        } else {
          ReturnNear(0);
        }
        break;
      // C2 RET Iw
      case 0xC2: ReturnNear(Fetch16()); break;
      // C3 RET
      case 0xC3: ReturnNear(0); break;
      // C4 LES Gv,Mp; C5 LDS Gv,Mp
      case 0xC4:
      case 0xC5: {
        const Operand o = Decode(Fetch8(), seg);
        if (o.is_reg) {
          if (is_186_) {
            ip_ = start_ip;
            Interrupt(kInvalidOpcodeVector);
          }
          break;
        }
        r_.gp[o.reg] = Load<uint16_t>(o.segment, o.offset);
        r_.seg[opcode == 0xC4 ? kES : kDS] = ReadSecondWord(o);
        break;
      }
      // C6 MOV Eb,Ib; reg 1-7 move as well on the 8086
      case 0xC6: {
        const Operand o = Decode(Fetch8(), seg);
        if (is_186_ && o.reg != 0) {
          ip_ = start_ip;
          Interrupt(kInvalidOpcodeVector);
          break;
        }
        Write<uint8_t>(o, Fetch8());
        break;
      }
      // C7 MOV Ev,Iv; reg 1-7 move as well on the 8086
      case 0xC7: {
        const Operand o = Decode(Fetch8(), seg);
        if (is_186_ && o.reg != 0) {
          ip_ = start_ip;
          Interrupt(kInvalidOpcodeVector);
          break;
        }
        Write<uint16_t>(o, Fetch16());
        break;
      }
      // C8 ENTER Iw,Ib (80186); RETF Iw on the 8086
      case 0xC8: {
        if (!is_186_) {
          ReturnFar(Fetch16());
          break;
        }
        const uint16_t size = Fetch16();
        const uint8_t level = Fetch8() & 0x1F;
        Push(r_.gp[kBP]);
        const uint16_t frame = r_.gp[kSP];
        if (level > 0) {
          for (int i = 1; i < level; ++i) {
            r_.gp[kBP] = static_cast<uint16_t>(r_.gp[kBP] - 2);
            Push(Load<uint16_t>(r_.seg[kSS], r_.gp[kBP]));
          }
          Push(frame);
        }
        r_.gp[kBP] = frame;
        r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] - size);
        break;
      }
      // C9 LEAVE (80186); RETF on the 8086
      case 0xC9:
        if (!is_186_) {
          ReturnFar(0);
          break;
        }
        r_.gp[kSP] = r_.gp[kBP];
        r_.gp[kBP] = Pop();
        break;
      // CA RETF Iw
      case 0xCA: ReturnFar(Fetch16()); break;
      // CB RETF
      case 0xCB: ReturnFar(0); break;
      // CC INT 3
      case 0xCC: Interrupt(3); break;
      // CD INT Ib
      case 0xCD: Interrupt(Fetch8()); break;
      // CE INTO
      case 0xCE:
        if (OverflowFlag()) Interrupt(4);
        break;
      // CF IRET
      case 0xCF:
        ip_ = Pop();
        SetCs(Pop());
        SetFlags(Pop());
        if (cpu_.interrupt_request_ && (flags_ & kFlagIF)) after |= kLeave;
        break;
      // D0 shift Eb,1
      case 0xD0: ShiftGroup<uint8_t>(seg, 0); break;
      // D1 shift Ev,1
      case 0xD1: ShiftGroup<uint16_t>(seg, 0); break;
      // D2 shift Eb,CL
      case 0xD2: ShiftGroup<uint8_t>(seg, 1); break;
      // D3 shift Ev,CL
      case 0xD3: ShiftGroup<uint16_t>(seg, 1); break;
      // D4 AAM Ib: a zero base fails as the division microcode does
      case 0xD4: {
        const uint8_t base = Fetch8();
        if (base == 0) {
          SetArithFlags(SubFlags<uint8_t>(0, 0, 0));
          Interrupt(kDivideErrorVector);
          break;
        }
        const uint8_t al = r_.al();
        const auto result = static_cast<uint8_t>(al % base);
        r_.gp[kAX] = static_cast<uint16_t>(((al / base) << 8) | result);
        SetArithFlags(SzpFlags<uint8_t>(result));
        break;
      }
      // D5 AAD Ib
      case 0xD5: {
        const uint8_t base = Fetch8();
        const auto product = static_cast<uint8_t>(r_.ah() * base);
        const uint32_t sum = static_cast<uint32_t>(r_.al()) + product;
        SetArithFlags(AddFlags<uint8_t>(r_.al(), product, sum));
        r_.gp[kAX] = static_cast<uint8_t>(sum);
        break;
      }
      // D6 SALC: AL = CF ? FF : 00
      case 0xD6: r_.set_al(cf_ ? 0xFF : 0x00); break;
      // D7 XLAT
      case 0xD7:
        r_.set_al(
            Load<uint8_t>(r_.seg[SourceSegment(seg)], static_cast<uint16_t>(r_.gp[kBX] + r_.al())));
        break;
      // D8-DF ESC: no coprocessor; the operand is decoded and ignored
      case 0xD8:
      case 0xD9:
      case 0xDA:
      case 0xDB:
      case 0xDC:
      case 0xDD:
      case 0xDE:
      case 0xDF: Decode(Fetch8(), seg); break;
      // E0 LOOPNZ Jb
      case 0xE0:
        r_.gp[kCX] = static_cast<uint16_t>(r_.gp[kCX] - 1);
        ShortJump(r_.gp[kCX] != 0 && !ZeroFlag());
        break;
      // E1 LOOPZ Jb
      case 0xE1:
        r_.gp[kCX] = static_cast<uint16_t>(r_.gp[kCX] - 1);
        ShortJump(r_.gp[kCX] != 0 && ZeroFlag());
        break;
      // E2 LOOP Jb
      case 0xE2:
        r_.gp[kCX] = static_cast<uint16_t>(r_.gp[kCX] - 1);
        ShortJump(r_.gp[kCX] != 0);
        break;
      // E3 JCXZ Jb
      case 0xE3: ShortJump(r_.gp[kCX] == 0); break;
      // E4 IN AL,Ib
      case 0xE4:
        r_.set_al(PortIn<uint8_t>(Fetch8()));
        if (cpu_.stop_) after |= kLeave;
        break;
      // E5 IN AX,Ib
      case 0xE5:
        r_.gp[kAX] = PortIn<uint16_t>(Fetch8());
        if (cpu_.stop_) after |= kLeave;
        break;
      // E6 OUT Ib,AL
      case 0xE6:
        PortOut<uint8_t>(Fetch8(), r_.al());
        if (cpu_.stop_) after |= kLeave;
        break;
      // E7 OUT Ib,AX
      case 0xE7:
        PortOut<uint16_t>(Fetch8(), r_.gp[kAX]);
        if (cpu_.stop_) after |= kLeave;
        break;
      // E8 CALL Jv
      case 0xE8: {
        const uint16_t displacement = Fetch16();
        Push(ip_);
        ip_ = static_cast<uint16_t>(ip_ + displacement);
        break;
      }
      // E9 JMP Jv
      case 0xE9: {
        const uint16_t displacement = Fetch16();
        ip_ = static_cast<uint16_t>(ip_ + displacement);
        break;
      }
      // EA JMP Ap
      case 0xEA: {
        const uint16_t offset = Fetch16();
        SetCs(Fetch16());
        ip_ = offset;
        break;
      }
      // EB JMP Jb
      case 0xEB: ShortJump(true); break;
      // EC IN AL,DX
      case 0xEC:
        r_.set_al(PortIn<uint8_t>(r_.gp[kDX]));
        if (cpu_.stop_) after |= kLeave;
        break;
      // ED IN AX,DX
      case 0xED:
        r_.gp[kAX] = PortIn<uint16_t>(r_.gp[kDX]);
        if (cpu_.stop_) after |= kLeave;
        break;
      // EE OUT DX,AL
      case 0xEE:
        PortOut<uint8_t>(r_.gp[kDX], r_.al());
        if (cpu_.stop_) after |= kLeave;
        break;
      // EF OUT DX,AX
      case 0xEF:
        PortOut<uint16_t>(r_.gp[kDX], r_.gp[kAX]);
        if (cpu_.stop_) after |= kLeave;
        break;
      // F0 LOCK prefix; F1 does the same on the 8086
      case 0xF0:
      case 0xF1: goto next_opcode;
      // F2 REPNZ prefix
      case 0xF2: rep = kRepNe; goto next_opcode;
      // F3 REPZ prefix
      case 0xF3: rep = kRepE; goto next_opcode;
      // F4 HLT: the processor waits for the next interrupt
      case 0xF4:
        cpu_.halted_ = true;
        after |= kLeave;
        break;
      // F5 CMC
      case 0xF5: cf_ ^= 1; break;
      // F6 group 3 Eb
      case 0xF6: Group3<uint8_t>(seg, rep); break;
      // F7 group 3 Ev
      case 0xF7: Group3<uint16_t>(seg, rep); break;
      // F8 CLC
      case 0xF8: cf_ = 0; break;
      // F9 STC
      case 0xF9: cf_ = 1; break;
      // FA CLI
      case 0xFA: flags_ &= static_cast<uint16_t>(~kFlagIF); break;
      // FB STI
      case 0xFB:
        flags_ |= kFlagIF;
        after |= cpu_.interrupt_request_ ? kShadow | kWake : kShadow;
        break;
      // FC CLD
      case 0xFC: flags_ &= static_cast<uint16_t>(~kFlagDF); break;
      // FD STD
      case 0xFD: flags_ |= kFlagDF; break;
      // FE group 4: INC/DEC Eb, and FE 38 lo hi, the trap to a native service
      case 0xFE: {
        const uint8_t modrm = Fetch8();
        if (modrm == kTrapModrm) {
          const uint16_t service = Fetch16();
          Commit();
          host_.Trap(service);
          Reload();
          if (cpu_.stop_) after |= kLeave;
          break;
        }
        const Operand o = Decode(modrm, seg);
        if (o.reg == 0) {
          Write<uint8_t>(o, Inc<uint8_t>(Read<uint8_t>(o)));
        } else if (o.reg == 1) {
          Write<uint8_t>(o, Dec<uint8_t>(Read<uint8_t>(o)));
        } else if (is_186_) {
          ip_ = start_ip;
          Interrupt(kInvalidOpcodeVector);
        } else {
          ByteGroup5(o);
        }
        break;
      }
      // FF group 5: INC, DEC, CALL, CALL far, JMP, JMP far, PUSH (reg 7 pushes too)
      case 0xFF: {
        const Operand o = Decode(Fetch8(), seg);
        switch (o.reg) {
          case 0: Write<uint16_t>(o, Inc<uint16_t>(Read<uint16_t>(o))); break;
          case 1: Write<uint16_t>(o, Dec<uint16_t>(Read<uint16_t>(o))); break;
          case 2: {
            const uint16_t target = Read<uint16_t>(o);
            Push(ip_);
            ip_ = target;
            break;
          }
          case 4: ip_ = Read<uint16_t>(o); break;
          case 3:
          case 5: {
            if (o.is_reg) {
              // No memory holds the pointer: the 80186 refuses, the 8086 does as
              // FE /3 and /5 do with a register.
              if (is_186_) {
                ip_ = start_ip;
                Interrupt(kInvalidOpcodeVector);
              } else {
                ByteGroup5(o);
              }
              break;
            }
            const uint16_t offset = Load<uint16_t>(o.segment, o.offset);
            const uint16_t segment = ReadSecondWord(o);
            if (o.reg == 3) {
              Push(r_.seg[kCS]);
              Push(ip_);
            }
            SetCs(segment);
            ip_ = offset;
            break;
          }
          default: {
            if (o.reg == 7 && is_186_) {
              ip_ = start_ip;
              Interrupt(kInvalidOpcodeVector);
              break;
            }
            // SP moves before the operand is read: PUSH SP stores the new SP.
            r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] - 2);
            const uint16_t value = Read<uint16_t>(o);
            Store<uint16_t>(r_.seg[kSS], r_.gp[kSP], value);
            break;
          }
        }
        break;
      }
    }

    if (after != 0) [[unlikely]] {
      if (after & kShadow) {
        // A segment register load (or STI) holds off interrupts and the single-step
        // trap until after the next instruction.
        if (remaining == 0 && !stepping) {
          remaining = 1;
          ++budget;
        } else if ((after & kWake) && remaining > 1) {
          // STI with an interrupt waiting: the run ends after the one instruction the
          // shadow lets through, so that the interrupt is taken right behind it.
          budget -= remaining - 1;
          remaining = 1;
        }
      } else if (after & kTrap) {
        Interrupt(kSingleStepVector);
      }
      if (after & kLeave) break;
    }
  }
  Commit();
  return budget - remaining;
}

Cpu::Cpu(Memory& memory, CpuHost& host, CpuModel model)
    : memory_(memory), host_(host), model_(model) {}

Cpu::~Cpu() = default;

[[gnu::flatten]] uint64_t Cpu::Run(uint64_t max_instructions, bool stepping) {
  if (halted_ || max_instructions == 0) return 0;
  // A Stop() ends the innermost run only: one made before this run started waits for
  // the run that was going on then.
  struct StopScope {
    Cpu& cpu;
    bool outer;
    uint64_t executed = 0;
    ~StopScope() {
      cpu.stop_ = outer;
      cpu.instructions_ += executed;
    }
  } scope{*this, stop_};
  stop_ = false;
  Interpreter interpreter(*this);
  scope.executed = interpreter.Run(max_instructions, stepping);
  return scope.executed;
}

uint64_t Cpu::Execute(uint64_t max_instructions) {
  return Run(max_instructions, false);
}

uint64_t Cpu::Step() {
  return Run(1, true);
}

bool Cpu::HardwareInterrupt(uint8_t vector) {
  if (!regs_.flag(kFlagIF)) return false;
  EnterInterrupt(vector);
  return true;
}

void Cpu::EnterInterrupt(uint8_t vector) {
  Interpreter interpreter(*this);
  interpreter.Interrupt(vector);
  // The interrupt's new IP and FLAGS live in the interpreter until they are written back.
  interpreter.Commit();
}

}  // namespace vpc
