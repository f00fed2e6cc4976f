// Reading an instruction's cost off its bytes, with the clock rows by opcode and reg
// field in one table made at compile time.
#include "vpc/cpu/clocks.h"

namespace vpc::interp {
namespace {

// Whether an operand of Intel's notation is a ModRM one: E, G, M, S (Sw), R, C, D, T
// followed by a size letter, or M alone; "ES" or "DX" name registers.
constexpr bool ModRmOperand(const char* token, size_t length) {
  const char c = token[0];
  const bool letter = c == 'E' || c == 'G' || c == 'M' || c == 'S' || c == 'R' || c == 'C' ||
                      c == 'D' || c == 'T';
  if (!letter) return false;
  if (length == 1) return c == 'M';
  return token[1] >= 'a' && token[1] <= 'z';
}

constexpr bool HasModRmOperands(const char* operands) {
  const char* start = operands;
  for (const char* c = operands;; ++c) {
    if (*c == ',' || *c == 0) {
      if (c > start && ModRmOperand(start, static_cast<size_t>(c - start))) return true;
      if (*c == 0) return false;
      start = c + 1;
    }
  }
}

constexpr unsigned kNoRow = 0xFF;

struct CostTables {
  // By opcode (0-FF, then 0F00-0FFF at 100-1FF): whether it has ModRM.
  bool modrm[512] = {};
  // By opcode and reg field: the clock row's index, kNoRow for none.
  uint8_t row[512][8] = {};
};

constexpr unsigned IndexOf(uint16_t code) {
  return code > 0xFF ? 0x100 + (code & 0xFF) : code;
}

constexpr CostTables MakeCostTables() {
  CostTables tables{};
  for (const Opcode& op : kOpcodes) {
    if (!HasModRmOperands(op.operands)) continue;
    for (unsigned n = 0; n < op.count; ++n) tables.modrm[IndexOf(static_cast<uint16_t>(op.code + n))] = true;
  }
  for (auto& by_reg : tables.row) {
    for (uint8_t& row : by_reg) row = kNoRow;
  }
  // The last rows first, so that where two rows cover a form the first one's stays.
  for (size_t r = kClockRows.size(); r-- > 0;) {
    const ClockRow& row = kClockRows[r];
    for (unsigned n = 0; n < row.count; ++n) {
      for (unsigned reg = 0; reg < 8; ++reg) {
        if (((row.regs >> reg) & 1) != 0)
          tables.row[IndexOf(static_cast<uint16_t>(row.code + n))][reg] = static_cast<uint8_t>(r);
      }
    }
  }
  return tables;
}

static_assert(kClockRows.size() < kNoRow);
constexpr CostTables kCostTables = MakeCostTables();

// The bytes of a 16-bit ModRM's displacement.
constexpr unsigned DisplacementBytes(uint8_t modrm) {
  const unsigned mod = modrm >> 6;
  if (mod == 1) return 1;
  if (mod == 2 || (mod == 0 && (modrm & 7) == 6)) return 2;
  return 0;
}

}  // namespace

InstructionCost CostAt(CpuModel model, const uint8_t* code, uint16_t ip, uint8_t cl) {
  const CpuTraits& traits = TraitsOf(model);
  InstructionCost cost;
  uint16_t at = ip;
  bool wide_operand = false;
  bool wide_address = false;
  bool rep = false;
  uint32_t prefix_clocks = 0;
  uint16_t opcode = 0;
  // Prefixes, as many as the longest instruction has room for.
  for (unsigned n = 0;; ++n) {
    opcode = code[at];
    at = static_cast<uint16_t>(at + 1);
    const bool segment = opcode == 0x26 || opcode == 0x2E || opcode == 0x36 || opcode == 0x3E;
    const bool lock_or_rep = opcode >= 0xF0 && opcode <= 0xF3;
    const bool of_386 = traits.is_386 && opcode >= 0x64 && opcode <= 0x67;
    if (n >= 14 || !(segment || lock_or_rep || of_386)) break;
    const unsigned row = kCostTables.row[opcode][0];
    if (row != kNoRow) prefix_clocks += ColumnOf(kClockRows[row], model).reg;
    rep = rep || opcode == 0xF2 || opcode == 0xF3;
    wide_operand = wide_operand || opcode == 0x66;
    wide_address = wide_address || opcode == 0x67;
  }
  if (opcode == 0x0F && traits.has_186_instructions) {
    opcode = static_cast<uint16_t>(0x0F00 | code[at]);
    at = static_cast<uint16_t>(at + 1);
  } else if (!traits.has_186_instructions) {
    // The 8086 runs the 80186's opcodes as the neighbours they alias.
    if (opcode >= 0x60 && opcode <= 0x6F) opcode = static_cast<uint16_t>(opcode + 0x10);
    if (opcode == 0xC0 || opcode == 0xC1 || opcode == 0xC8 || opcode == 0xC9)
      opcode = static_cast<uint16_t>(opcode + 2);
  }
  const unsigned index = IndexOf(opcode);
  uint8_t reg = 0;
  bool memory = false;
  uint16_t address_clocks = 0;
  if (kCostTables.modrm[index]) {
    const uint8_t modrm = code[at];
    at = static_cast<uint16_t>(at + 1);
    reg = (modrm >> 3) & 7;
    memory = modrm < 0xC0;
    if (!traits.has_186_instructions) address_clocks = EffectiveAddressClocks(modrm);
    at = static_cast<uint16_t>(at + (wide_address ? 0 : DisplacementBytes(modrm)));
  }
  const unsigned row_index = kCostTables.row[index][reg];
  if (row_index == kNoRow) {
    cost.clocks = prefix_clocks;
    return cost;
  }
  const ClockRow& row = kClockRows[row_index];
  const Clocks& c = ColumnOf(row, model);
  switch (row.kind) {
    case ClockKind::kPlain:
      cost.clocks = prefix_clocks + (memory ? c.mem + address_clocks : c.reg);
      break;
    case ClockKind::kBranch:
      cost.clocks = prefix_clocks + c.mem;
      cost.taken = static_cast<uint16_t>(c.reg - c.mem);
      cost.branch = true;
      // INTO has no displacement; Jcc near has a word's, or a doubleword's under 66h.
      if (opcode == 0xCE) {
        cost.length = static_cast<uint8_t>(at - ip);
      } else {
        const unsigned displacement = opcode > 0xFF ? (wide_operand ? 4 : 2) : 1;
        cost.length = static_cast<uint8_t>(static_cast<uint16_t>(at - ip) + displacement);
      }
      break;
    case ClockKind::kString:
      if (rep) {
        cost.clocks = prefix_clocks + c.extra;
        cost.per_element = c.mem;
        cost.rep = true;
      } else {
        cost.clocks = prefix_clocks + c.reg;
      }
      break;
    case ClockKind::kByCount: {
      const bool by_cl = opcode == 0xD2 || opcode == 0xD3;
      // A count by an immediate follows the operand's displacement.
      const uint8_t count = by_cl ? cl : (wide_address ? 0 : code[at]);
      const unsigned bits = count & traits.shift_count_mask;
      cost.clocks = prefix_clocks + (memory ? c.mem + address_clocks : c.reg) + c.extra * bits;
      break;
    }
  }
  return cost;
}

uint32_t BlockOpClocks(CpuModel model, const uint8_t* code, uint16_t ip, bool taken) {
  const InstructionCost cost = CostAt(model, code, ip, 0);
  return cost.clocks + (taken ? cost.taken : 0);
}

}  // namespace vpc::interp
