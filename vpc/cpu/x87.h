// The numeric coprocessor: the 387 beside a 386 and the 486's unit on chip. Eight 80-bit
// registers as a stack, the tag, status and control words and the last instruction's
// pointers, with every ESC instruction. The arithmetic is our own soft float on integer
// significands, so that the native build and the page's WebAssembly (which has no 80-bit
// long double) give the same bits.
//
// Facts from the Intel 80387 programmer's reference manual and the Intel 64 and IA-32
// architectures software developer's manual, volume 1 chapter 8 and the instruction pages.
#ifndef VORK_VPC_CPU_X87_H_
#define VORK_VPC_CPU_X87_H_

#include <array>
#include <cstdint>

namespace vpc::x87 {

// One register: the 64-bit significand with its explicit integer bit, and the sign with
// the 15-bit biased exponent.
struct Real80 {
  uint64_t significand = 0;
  uint16_t sign_exponent = 0;
  bool operator==(const Real80&) const = default;
};

// Status word bits.
inline constexpr uint16_t kInvalid = 0x0001;
inline constexpr uint16_t kDenormal = 0x0002;
inline constexpr uint16_t kZeroDivide = 0x0004;
inline constexpr uint16_t kOverflow = 0x0008;
inline constexpr uint16_t kUnderflow = 0x0010;
inline constexpr uint16_t kPrecision = 0x0020;
inline constexpr uint16_t kStackFault = 0x0040;
inline constexpr uint16_t kErrorSummary = 0x0080;
inline constexpr uint16_t kC0 = 0x0100;
inline constexpr uint16_t kC1 = 0x0200;
inline constexpr uint16_t kC2 = 0x0400;
inline constexpr uint16_t kC3 = 0x4000;
inline constexpr uint16_t kBusy = 0x8000;
inline constexpr uint16_t kExceptionBits = 0x003F;

// Tags as the tag word holds them, two bits a physical register.
inline constexpr uint8_t kTagValid = 0;
inline constexpr uint8_t kTagZero = 1;
inline constexpr uint8_t kTagSpecial = 2;
inline constexpr uint8_t kTagEmpty = 3;

inline constexpr uint16_t kInitialControl = 0x037F;

// Where the instruction and its memory operand were, as linear addresses (real mode).
struct Pointers {
  uint32_t instruction = 0;
  uint32_t operand = 0;
};

class Unit {
 public:
  Unit() { Initialize(); }

  // FNINIT: control 037Fh, status 0, every register empty, the pointers cleared.
  void Initialize();

  // How a memory form uses its operand: its length, and whether the unit reads it
  // before or writes it after Execute. Register forms use none.
  struct Access {
    uint8_t bytes = 0;
    bool reads = false;
    bool writes = false;
  };
  static Access MemoryAccess(uint8_t opcode, uint8_t modrm, bool operand32);

  // What the processor does after an instruction besides the memory write.
  struct Outcome {
    bool invalid_opcode = false;  // a form this unit does not have: INT 6
    bool store_ax = false;        // FNSTSW AX
    bool skip_store = false;      // an unmasked exception kept the store from memory
    uint16_t ax = 0;
  };
  // Runs one ESC instruction (opcode D8-DF and its ModRM). `memory` holds the operand
  // (MemoryAccess says how much) read before the call and receives what the
  // instruction stores. `operand32` chooses the 32-bit environment layouts.
  Outcome Execute(uint8_t opcode, uint8_t modrm, uint8_t* memory, bool operand32,
                  const Pointers& at);

  // Whether the unit has the form (opcode D8-DF and its ModRM) rather than raising INT 6
  // for it: it is run once on a scratch unit.
  static bool HasForm(uint8_t opcode, uint8_t modrm);

  // An unmasked exception is pending: ES is set.
  bool error_pending() const { return (status_ & kErrorSummary) != 0; }

  uint16_t control() const { return control_; }
  // The status word with TOP in bits 11-13.
  uint16_t status() const;
  // The tag word as FSTENV gives it, each tag worked out from its register.
  uint16_t tag_word() const;
  const Real80& st(int i) const { return regs_[Physical(i)]; }
  int top() const { return top_; }

  // For tests: a state loaded whole (the tag word's empty tags count, the others are
  // worked out from the contents, as FLDENV does).
  void Load(uint16_t control, uint16_t status, uint16_t tags,
            const std::array<Real80, 8>& physical);
  const Real80& physical(int i) const { return regs_[i & 7]; }

 private:
  int Physical(int i) const { return (top_ + i) & 7; }
  bool Empty(int i) const { return tags_[Physical(i)] == kTagEmpty; }

  void Raise(uint16_t flags);
  void Abort(uint16_t flags);
  bool Stops(uint16_t flags) const {
    return (flags & ~control_ & (kInvalid | kDenormal | kZeroDivide)) != 0;
  }
  void SetCondition(uint16_t bits, uint16_t mask) {
    status_ = static_cast<uint16_t>((status_ & ~mask) | bits);
  }

  void Set(int i, const Real80& value);
  void Push(const Real80& value);
  void Pop();
  bool PushCheck();
  void Underflow(int dest, bool pop);

  void Arithmetic(int op, int dest, const Real80& a, const Real80& b, bool pop);
  void Compare(const Real80& a, const Real80& b, bool quiet, int pops);
  void RegisterGroup(uint8_t opcode, uint8_t modrm, Outcome& outcome);
  void Constant(const Real80& value, int extra_bit);
  void StoreEnvironment(uint8_t* memory, bool operand32);
  void LoadEnvironment(const uint8_t* memory, bool operand32);

  void Transcendental(uint8_t modrm);
  void Remainder(bool ieee);

  std::array<Real80, 8> regs_{};
  std::array<uint8_t, 8> tags_{};
  int top_ = 0;
  uint16_t control_ = kInitialControl;
  uint16_t status_ = 0;
  uint16_t opcode_ = 0;
  Pointers last_;
};

}  // namespace vpc::x87

#endif  // VORK_VPC_CPU_X87_H_
