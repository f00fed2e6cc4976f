// ModRM decoding: the 16-bit addressing forms and the operand an instruction reads and
// writes through them.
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

// A decoded ModRM operand: a register number or a memory address.
struct Operand {
  uint8_t reg;  // bits 3-5: the register operand or the group's operation
  uint8_t rm;   // bits 0-2: the register when is_reg
  bool is_reg;
  uint16_t segment;
  uint16_t offset;
  uint8_t modrm;
};

class Addressing : public CoreState {
 public:
  using CoreState::CoreState;

 protected:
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
};

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_ADDRESSING_H_
