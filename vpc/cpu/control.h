// Control transfer: conditions, jumps, returns, interrupt entry, and the 8086's
// undefined FE forms, which act as the FF group's calls and jumps.
#ifndef VORK_VPC_CPU_CONTROL_H_
#define VORK_VPC_CPU_CONTROL_H_

#include <cstdint>

#include "vpc/cpu/addressing.h"

namespace vpc::interp {

class ControlTransfer : public Addressing {
 public:
  using Addressing::Addressing;

  // Enters interrupt `vector` as INT n does: FLAGS, CS and IP on the stack, IF and TF
  // clear. The frame wraps inside the stack segment on every model, so that entering a
  // fault's handler never faults again.
  void Interrupt(uint8_t vector) {
    PushFrameWord(Flags());
    flags_ = static_cast<uint16_t>(flags_ & ~(kFlagIF | kFlagTF));
    trap_ = 0;
    PushFrameWord(r_.seg[kCS]);
    PushFrameWord(ip_);
    ip_ = memory_.Read16(vector * 4u);
    SetCs(memory_.Read16(vector * 4u + 2));
    cpu_.ClearHalt();
  }

 protected:
  void PushFrameWord(uint16_t value) {
    r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] - 2);
    memory_.Write16(r_.seg[kSS], r_.gp[kSP], value);
  }

  // A fault: the return address is the faulting instruction's on the chips that
  // restart it, the next instruction's on the 8086.
  void Fault(uint8_t vector, uint16_t start_ip) {
    if (traits_.faults_restart) ip_ = start_ip;
    Interrupt(vector);
  }
  // An opcode or form the chip does not have: INT 6 with IP on the instruction.
  void InvalidOpcode(uint16_t start_ip) {
    ip_ = start_ip;
    Interrupt(kInvalidOpcodeVector);
  }

  [[gnu::always_inline]] void ShortJump(bool taken) {
    const uint16_t displacement = SignExtendByte<uint16_t>(Fetch8());
    if (taken) ip_ = static_cast<uint16_t>(ip_ + displacement);
  }
  // A near jump's target: past offset FFFF it is outside the code segment, which real
  // mode refuses with INT 0Dh.
  template <typename V>
  [[gnu::always_inline]] uint16_t NearTarget(V target) const {
    if constexpr (sizeof(V) == 4) {
      if (target > 0xFFFF) SegmentOverrunFault();
    }
    return static_cast<uint16_t>(target);
  }
  template <typename V = uint16_t>
  void ReturnNear(uint16_t release) {
    ip_ = NearTarget<V>(Pop<V>());
    r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] + release);
  }
  template <typename V = uint16_t>
  void ReturnFar(uint16_t release) {
    const V offset = Pop<V>();
    const auto segment = static_cast<uint16_t>(Pop<V>());
    ip_ = NearTarget<V>(offset);
    SetCs(segment);
    r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] + release);
  }

  // After a prefix: an instruction longer than the chip takes raises INT 0Dh.
  [[gnu::always_inline]] void CheckLength(uint16_t start_ip) const {
    if (traits_.segment_limit &&
        static_cast<uint16_t>(ip_ - start_ip) >= traits_.max_instruction_bytes) {
      SegmentOverrunFault();
    }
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
            o.is_reg ? Load<uint16_t>(r_.seg[kDS], uint16_t{4})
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
};

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_CONTROL_H_
