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

// An instruction on its way through the dispatch: its prefixes, where it started, and
// what it leaves for the end of the step (kTrap, kShadow, kLeave, kWake).
struct Instruction {
  uint16_t start_ip;
  uint8_t seg;
  uint8_t rep;
  uint8_t after;
};

class Strings : public Arithmetic {
 public:
  using Arithmetic::Arithmetic;

 protected:
  // SI, DI and CX, or ESI, EDI and ECX under the 386's address-size prefix (A).
  // How far SI and DI move per element: down when DF is set.
  template <typename T, typename A>
  [[gnu::always_inline]] void Advance(uint8_t index) {
    const A delta = (flags_ & kFlagDF) ? static_cast<A>(0 - sizeof(T)) : static_cast<A>(sizeof(T));
    SetReg<A>(index, static_cast<A>(Reg<A>(index) + delta));
  }
  [[gnu::always_inline]] uint8_t SourceSegment(uint8_t seg) const {
    return seg != kNoSegment ? seg : static_cast<uint8_t>(kDS);
  }

  // One element of a string instruction. Each index register moves on as its address
  // is taken, before the access: a 286 that faults on the access has moved it already.
  // CMPS reads ES:DI before DS:SI.
  template <typename T, StringOp kOp, typename A>
  [[gnu::always_inline]] void StringElement(uint8_t seg, bool repeated) {
    const uint16_t source = r_.seg[SourceSegment(seg)];
    const uint16_t extra = r_.seg[kES];
    const auto next = [&](uint8_t index) {
      const A offset = Reg<A>(index);
      Advance<T, A>(index);
      return offset;
    };
    if constexpr (kOp == StringOp::kMovs) {
      const T value = Load<T>(source, next(kSI));
      StringStore<T>(extra, next(kDI), value, repeated);
    } else if constexpr (kOp == StringOp::kCmps) {
      const T destination = Load<T>(extra, next(kDI));
      Alu<T, AluOp::kCmp>(Load<T>(source, next(kSI)), destination);
    } else if constexpr (kOp == StringOp::kStos) {
      StringStore<T>(extra, next(kDI), Reg<T>(kAX), repeated);
    } else if constexpr (kOp == StringOp::kLods) {
      SetReg<T>(kAX, Load<T>(source, next(kSI)));
    } else if constexpr (kOp == StringOp::kScas) {
      Alu<T, AluOp::kCmp>(Reg<T>(kAX), Load<T>(extra, next(kDI)));
    } else if constexpr (kOp == StringOp::kIns) {
      const T value = PortIn<T>(r_.gp[kDX]);
      StringStore<T>(extra, next(kDI), value, repeated);
    } else {
      PortOut<T>(r_.gp[kDX], Load<T>(source, next(kSI)));
    }
  }
  // The write of MOVS, STOS and INS. Under REP the recorded 286 counts an element
  // whose write faults twice in CX, one whose read faults once (CMPS: not at all).
  template <typename T, typename A>
  [[gnu::always_inline]] void StringStore(uint16_t segment, A offset, T value, bool repeated) {
    if (!(traits_.string_fault_advances && repeated)) {
      Store<T>(segment, offset, value);
      return;
    }
    try {
      Store<T>(segment, offset, value);
    } catch (const SegmentOverrun&) {
      SetReg<A>(kCX, static_cast<A>(Reg<A>(kCX) - 1));
      throw;
    }
  }

  // A string instruction, under a REP prefix one element per counted instruction.
  // Returns early, IP back on the first prefix, when the run's budget is spent.
  template <typename T, StringOp kOp, typename A = uint16_t>
  [[gnu::always_inline]] void String(const Prefixes& prefixes, uint64_t& remaining, bool stepping,
                                     bool single_step) {
    // Each element's port access sees the machine clock at that element.
    constexpr bool kPorts = kOp == StringOp::kIns || kOp == StringOp::kOuts;
    if constexpr (kPorts) NoteRunRemaining(remaining);
    if (prefixes.rep == 0) {
      StringElement<T, kOp, A>(prefixes.seg, false);
      return;
    }
    constexpr bool kCompares = kOp == StringOp::kCmps || kOp == StringOp::kScas;
    bool first = true;
    while (Reg<A>(kCX) != 0) {
      if (!first) {
        if (!stepping) {
          if (remaining == 0 || single_step) {
            ip_ = prefixes.start_ip;
            return;
          }
          --remaining;
          // The elements before one that faults count as instructions.
          if (traits_.segment_limit) NoteFaultRemaining(remaining);
        }
      }
      if constexpr (kPorts) NoteRunRemaining(remaining);
      first = false;
      if (traits_.string_fault_advances) {
        try {
          StringElement<T, kOp, A>(prefixes.seg, true);
        } catch (const SegmentOverrun&) {
          // CX counts the faulting element too, except in CMPS.
          if constexpr (kOp != StringOp::kCmps) SetReg<A>(kCX, static_cast<A>(Reg<A>(kCX) - 1));
          throw;
        }
      } else {
        StringElement<T, kOp, A>(prefixes.seg, true);
      }
      SetReg<A>(kCX, static_cast<A>(Reg<A>(kCX) - 1));
      if (kCompares && ZeroFlag() != (prefixes.rep == kRepE)) return;
    }
  }
};

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_STRINGS_H_
