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

  // Enters interrupt `vector` as INT n does: FLAGS, CS and IP on the stack, IF, TF and
  // AC clear. The frame wraps inside the stack segment on every model, so that entering a
  // fault's handler never faults again.
  void Interrupt(uint8_t vector) {
    PushFrameWord(Flags());
    flags_ = static_cast<uint16_t>(flags_ & ~(kFlagIF | kFlagTF));
    UpperFlags() &= static_cast<uint16_t>(~(kEflagsAc >> 16));
    trap_ &= static_cast<uint8_t>(~kTrap);
    PushFrameWord(r_.seg[kCS]);
    PushFrameWord(ip_);
    ip_ = memory_.Read16(vector * 4u);
    SetCs(memory_.Read16(vector * 4u + 2));
    cpu_.ClearHalt();
  }

 protected:
  // EFLAGS bits 16-31 from a POPFD or IRETD: those the model lets a program change (VM,
  // VIF and VIP stay as they are in real mode, which is clear, and RF is cleared).
  template <typename V>
  [[gnu::always_inline]] void SetUpperFlags(V value) {
    UpperFlags() = static_cast<uint16_t>((value & traits_.upper_flags) >> 16);
  }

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
      if (target > 0xFFFF) LimitFault();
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

  // After a prefix: an instruction longer than the chip takes raises INT 0Dh before
  // anything of it happens. Only a run of prefixes can make one that long, so the rest
  // is measured only once enough of them have come.
  // The edge copy, if CS has one, moves on to the bytes after the prefix.
  [[gnu::always_inline]] void CheckLength(uint16_t start_ip) {
    RefreshEdge();
    if (!traits_.segment_limit) return;
    const auto prefixes = static_cast<uint16_t>(ip_ - start_ip);
    if (prefixes + kLongestUnprefixed > traits_.max_instruction_bytes &&
        prefixes + RestLength(memory_, r_.seg[kCS], ip_) > traits_.max_instruction_bytes) {
      LimitFault();
    }
  }

 private:
  // The longest 16-bit instruction without prefixes: opcode, ModRM, a word of
  // displacement and a word of immediate.
  static constexpr unsigned kLongestUnprefixed = 6;

  // Bytes from `ip` to the end of the instruction there, prefixes included, for the
  // 16-bit forms, without executing anything.
  [[gnu::noinline]] static unsigned RestLength(const Memory& memory, uint16_t cs, uint16_t ip) {
    const auto at = [&](unsigned n) { return memory.Read8(cs, static_cast<uint16_t>(ip + n)); };
    unsigned length = 0;
    uint8_t opcode = at(length++);
    while (opcode == 0x26 || opcode == 0x2E || opcode == 0x36 || opcode == 0x3E ||
           (opcode >= 0xF0 && opcode <= 0xF3)) {
      if (length > 16) return length;
      opcode = at(length++);
    }
    const auto modrm_length = [&](unsigned n) {
      const uint8_t modrm = at(n);
      const int mod = modrm >> 6;
      if (mod == 3) return 1u;
      if (mod == 0) return (modrm & 7) == 6 ? 3u : 1u;
      return mod == 1 ? 2u : 3u;
    };
    // Immediate bytes after the opcode (and after ModRM where it has one).
    unsigned immediate = 0;
    bool has_modrm = false;
    if (opcode == 0x0F) {
      return length + 1 + modrm_length(length + 1);
    } else if (opcode < 0x40) {
      const int form = opcode & 7;
      if (form < 4) has_modrm = true;
      if (form == 4) immediate = 1;
      if (form == 5) immediate = 2;
    } else if (opcode == 0x62 || opcode == 0x63 || (opcode >= 0x84 && opcode <= 0x8F) ||
               (opcode >= 0xC4 && opcode <= 0xC5) || (opcode >= 0xD0 && opcode <= 0xD3) ||
               (opcode >= 0xD8 && opcode <= 0xDF) || opcode == 0xFE || opcode == 0xFF) {
      has_modrm = true;
    } else if (opcode == 0x69 || opcode == 0x81 || opcode == 0xC7) {
      has_modrm = true;
      immediate = 2;
    } else if (opcode == 0x6B || opcode == 0x80 || opcode == 0x82 || opcode == 0x83 ||
               opcode == 0xC0 || opcode == 0xC1 || opcode == 0xC6) {
      has_modrm = true;
      immediate = 1;
    } else if (opcode == 0xF6 || opcode == 0xF7) {
      has_modrm = true;
      if (((at(length) >> 3) & 7) < 2) immediate = opcode == 0xF6 ? 1 : 2;
    } else if (opcode == 0x6A || (opcode >= 0x70 && opcode <= 0x7F) || opcode == 0xA8 ||
               (opcode >= 0xB0 && opcode <= 0xB7) || opcode == 0xCD || opcode == 0xD4 ||
               opcode == 0xD5 || (opcode >= 0xE0 && opcode <= 0xE7) || opcode == 0xEB) {
      immediate = 1;
    } else if (opcode == 0x68 || (opcode >= 0xA0 && opcode <= 0xA3) || opcode == 0xA9 ||
               (opcode >= 0xB8 && opcode <= 0xBF) || opcode == 0xC2 || opcode == 0xCA ||
               opcode == 0xE8 || opcode == 0xE9) {
      immediate = 2;
    } else if (opcode == 0xC8) {
      immediate = 3;
    } else if (opcode == 0x9A || opcode == 0xEA) {
      immediate = 4;
    }
    if (has_modrm) length += modrm_length(length);
    return length + immediate;
  }

 protected:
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
