// ModRM decoding: the 16-bit addressing forms, the 386's 32-bit ones, and the operand an
// instruction reads and writes through them.
#ifndef VORK_VPC_CPU_ADDRESSING_H_
#define VORK_VPC_CPU_ADDRESSING_H_

#include <array>
#include <cstdint>

#include "vpc/cpu/state.h"

namespace vpc::interp {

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

// A decoded ModRM operand: a register number or a memory address. A is the address
// size: uint16_t, or uint32_t under the 386's address-size prefix.
template <typename A>
struct OperandOf {
  uint8_t reg;  // bits 3-5: the register operand or the group's operation
  uint8_t rm;   // bits 0-2: the register when is_reg
  bool is_reg;
  uint16_t segment;
  A offset;
  uint8_t modrm;
};
using Operand = OperandOf<uint16_t>;

class Addressing : public CoreState {
 public:
  using CoreState::CoreState;

 protected:
  // Segment and offset of a ModRM memory operand (mod is not 3); fetches the
  // displacement (and on 32-bit addressing the SIB byte).
  template <typename A>
  struct AddressOf {
    uint16_t segment;
    A offset;
  };
  using Address = AddressOf<uint16_t>;
  template <typename A = uint16_t>
  [[gnu::always_inline]] AddressOf<A> MemoryAddress(uint8_t modrm, uint8_t segment_override) {
    if constexpr (sizeof(A) == 2) {
      const ModRmForm& form = kModRmTable[modrm];
      uint16_t offset = static_cast<uint16_t>((r_.gp[form.base] & form.base_mask) +
                                              (r_.gp[form.index] & form.index_mask));
      if (form.displacement == Displacement::kByte) {
        offset = static_cast<uint16_t>(offset + SignExtendByte<uint16_t>(Fetch8()));
      } else if (form.displacement == Displacement::kWord) {
        offset = static_cast<uint16_t>(offset + Fetch16());
      }
      return {r_.seg[segment_override != kNoSegment ? segment_override : form.segment], offset};
    } else {
      return MemoryAddress32(modrm, segment_override);
    }
  }

  // The 386's 32-bit forms: r/m 4 brings a SIB byte (scale, index, base), r/m 5 with
  // mod 0 (and SIB base 5 with mod 0) a 32-bit address without a base. ESP and EBP as
  // the base make SS the default segment.
  [[gnu::noinline]] AddressOf<uint32_t> MemoryAddress32(uint8_t modrm, uint8_t segment_override) {
    const int mod = modrm >> 6;
    const int rm = modrm & 7;
    uint32_t offset = 0;
    uint8_t segment = kDS;
    if (rm == 4) {
      const uint8_t sib = Fetch8();
      const int base = sib & 7;
      const int index = (sib >> 3) & 7;
      if (index != kSP) offset = r_.Reg32(static_cast<Reg16>(index)) << (sib >> 6);
      if (base == kBP && mod == 0) {
        offset += Fetch32();
      } else {
        offset += r_.Reg32(static_cast<Reg16>(base));
        if (base == kSP || base == kBP) segment = kSS;
      }
    } else if (rm == 5 && mod == 0) {
      offset = Fetch32();
    } else {
      offset = r_.Reg32(static_cast<Reg16>(rm));
      if (rm == kBP) segment = kSS;
    }
    if (mod == 1) offset += SignExtendByte<uint32_t>(Fetch8());
    if (mod == 2) offset += Fetch32();
    return {r_.seg[segment_override != kNoSegment ? segment_override : segment], offset};
  }

  template <typename A = uint16_t>
  [[gnu::always_inline]] OperandOf<A> Decode(uint8_t modrm, uint8_t segment_override) {
    OperandOf<A> o;
    o.reg = (modrm >> 3) & 7;
    o.rm = modrm & 7;
    o.is_reg = modrm >= 0xC0;
    o.modrm = modrm;
    o.segment = 0;
    o.offset = 0;
    if (!o.is_reg) {
      const AddressOf<A> address = MemoryAddress<A>(modrm, segment_override);
      o.segment = address.segment;
      o.offset = address.offset;
    }
    return o;
  }

  template <typename T, typename A>
  [[gnu::always_inline]] T Read(const OperandOf<A>& o) const {
    return o.is_reg ? Reg<T>(o.rm) : Load<T>(o.segment, o.offset);
  }
  template <typename T, typename A>
  [[gnu::always_inline]] void Write(const OperandOf<A>& o, T value) {
    if (o.is_reg) {
      SetReg<T>(o.rm, value);
    } else {
      Store<T>(o.segment, o.offset, value);
    }
  }
  // The memory operand `bytes` further on (far pointers, BOUND), wrapping in the
  // segment as the address size does.
  template <typename T, typename A>
  [[gnu::always_inline]] T ReadAfter(const OperandOf<A>& o, unsigned bytes) const {
    return Load<T>(o.segment, static_cast<A>(o.offset + bytes));
  }
  template <typename A>
  [[gnu::always_inline]] uint16_t ReadSecondWord(const OperandOf<A>& o) const {
    return ReadAfter<uint16_t>(o, 2);
  }
};

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_ADDRESSING_H_
