// The string instructions, one element at a time and under REP prefixes.
#ifndef VORK_VPC_CPU_STRINGS_H_
#define VORK_VPC_CPU_STRINGS_H_

#include <cstdint>

#include "vpc/cpu/alu.h"

namespace vpc::interp {

enum class StringOp : uint8_t { kMovs, kCmps, kStos, kLods, kScas, kIns, kOuts };

// The prefixes of the instruction being executed and where it started.
struct Prefixes {
  uint8_t seg;  // segment override, or kNoSegment
  uint8_t rep;  // kRepNe, kRepE or 0
  uint16_t start_ip;
};

class Strings : public Arithmetic {
 public:
  using Arithmetic::Arithmetic;

 protected:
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
};

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_STRINGS_H_
