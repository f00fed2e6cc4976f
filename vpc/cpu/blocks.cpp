// The block decoder: which instructions a block holds, and how each becomes an operation.
#include "vpc/cpu/blocks.h"

#include "vpc/cpu/clocks.h"

namespace vpc::interp {
namespace {

using namespace block_kind;

// Reads one instruction at `ip` into `op`; false when a block does not hold it (the
// interpreter runs it) or its bytes would run past offset FFFF. `ends` tells whether
// the block ends after it.
class InstructionDecoder {
 public:
  InstructionDecoder(const uint8_t* segment, const CpuTraits& traits)
      : segment_(segment), traits_(traits) {}

  bool Decode(uint16_t ip, BlockOp& op, bool& ends) {
    at_ = ip;
    ends = false;
    op = BlockOp{};
    op.ip = ip;
    uint8_t seg = kNoSegment;
    uint8_t opcode = 0;
    if (!Byte(opcode)) return false;
    if (opcode == 0x26 || opcode == 0x2E || opcode == 0x36 || opcode == 0x3E) {
      seg = static_cast<uint8_t>((opcode >> 3) & 3);
      if (!Byte(opcode)) return false;
    } else if (traits_.is_386 && (opcode == 0x64 || opcode == 0x65)) {
      seg = opcode == 0x64 ? kFS : kGS;
      if (!Byte(opcode)) return false;
    }
    if (!Opcode(opcode, seg, op, ends)) return false;
    op.length = static_cast<uint8_t>(at_ - ip);
    return true;
  }

 private:
  bool Byte(uint8_t& value) {
    if (at_ == 0xFFFF + 1) return false;
    value = segment_[at_++];
    return true;
  }
  bool Word(uint16_t& value) {
    uint8_t low = 0;
    uint8_t high = 0;
    if (!Byte(low) || !Byte(high)) return false;
    value = static_cast<uint16_t>(low | (high << 8));
    return true;
  }
  bool Imm(bool word, uint16_t& value) {
    if (word) return Word(value);
    uint8_t byte = 0;
    if (!Byte(byte)) return false;
    value = byte;
    return true;
  }
  bool SignedByte(uint16_t& value) {
    uint8_t byte = 0;
    if (!Byte(byte)) return false;
    value = SignExtendByte<uint16_t>(byte);
    return true;
  }
  // The ModRM byte: the reg field, and the register or memory operand. `is_reg` tells
  // which.
  bool ModRm(uint8_t seg, BlockOp& op, uint8_t& reg, bool& is_reg) {
    uint8_t modrm = 0;
    if (!Byte(modrm)) return false;
    reg = (modrm >> 3) & 7;
    is_reg = modrm >= 0xC0;
    if (is_reg) {
      op.rm = modrm & 7;
      return true;
    }
    const ModRmForm& form = kModRmTable[modrm];
    op.base = form.base;
    op.index = form.index;
    op.base_mask = form.base_mask;
    op.index_mask = form.index_mask;
    op.segment = seg != kNoSegment ? seg : form.segment;
    if (form.displacement == Displacement::kByte) return SignedByte(op.disp);
    if (form.displacement == Displacement::kWord) return Word(op.disp);
    return true;
  }
  // A relative jump's target, from the displacement after the opcode.
  bool Target(bool word, BlockOp& op) {
    uint16_t displacement = 0;
    if (!(word ? Word(displacement) : SignedByte(displacement))) return false;
    op.imm = static_cast<uint16_t>(at_ + displacement);
    return true;
  }

  // The form's operands and operation, as the opcode table's kBlockForms has them.
  bool Opcode(uint8_t opcode, uint8_t seg, BlockOp& op, bool& ends) {
    const BlockHold* hold = &kBlockForms[opcode][0];
    uint8_t kind = hold->reg_kind;
    if (hold->modrm != BlockHold::kNoModRm) {
      uint8_t reg = 0;
      bool is_reg = false;
      if (!ModRm(seg, op, reg, is_reg)) return false;
      hold = &kBlockForms[opcode][reg];
      kind = is_reg ? hold->reg_kind : hold->mem_kind;
      if (kind == block_kind::kNotHeld) return false;
      if (hold->modrm == BlockHold::kEG && is_reg) {
        op.reg = op.rm;
        op.rm = reg;
      } else if (hold->modrm == BlockHold::kE) {
        op.reg = op.rm;
      } else {
        op.reg = reg;
      }
    } else {
      if (kind == block_kind::kNotHeld) return false;
      switch (hold->fixed) {
        case BlockHold::kRegInOpcode: op.reg = opcode & 7; break;
        case BlockHold::kAccumulator: op.reg = kAX; break;
        case BlockHold::kAccumulatorAndReg:
          op.reg = kAX;
          op.rm = opcode & 7;
          break;
        case BlockHold::kSegInOpcode: op.rm = static_cast<uint8_t>(opcode >> 3); break;
        case BlockHold::kAccumulatorAt:
          op.reg = kAX;
          op.segment = seg != kNoSegment ? seg : static_cast<uint8_t>(kDS);
          break;
        default: break;
      }
    }
    op.kind = kind;
    ends = (hold->how & BlockHold::kEnds) != 0;
    switch (hold->immediate) {
      case BlockHold::kIb: return Imm(false, op.imm);
      case BlockHold::kIw: return Imm(true, op.imm);
      case BlockHold::kIbSigned: return SignedByte(op.imm);
      case BlockHold::kJb: return Target(false, op);
      case BlockHold::kJw: return Target(true, op);
      case BlockHold::kOw: return Word(op.disp);
      default: return true;
    }
  }

  const uint8_t* segment_;
  const CpuTraits& traits_;
  uint32_t at_ = 0;
};

// Which way out of an operation is its transfer: kLeft for the plain jumps, calls and
// returns and a Jcc or LOOP taken out of the block; going on for the transfers the block
// follows (a Jcc or LOOP back is taken while the block goes on).
bool LeavingIsTaken(uint8_t kind) {
  return kind / 16 == kJcc || kind == Kind(kSpecial, kJmp) || kind == Kind(kSpecial, kCall) ||
         kind == Kind(kSpecial, kRet) || kind == Kind(kSpecial, kLoop) ||
         kind == Kind(kSpecial, kLoopZ) || kind == Kind(kSpecial, kLoopNz) ||
         kind == Kind(kSpecial, kJcxz) || kind == Kind(kStack, kRetTo) ||
         kind == Kind(kStack, kCallOn) || kind == Kind(kStack, kJmpOn);
}
bool GoingOnIsTaken(uint8_t kind) {
  return kind / 16 == kJccBack || kind == Kind(kStack, kLoopOn) ||
         kind == Kind(kStack, kCallOn) || kind == Kind(kStack, kJmpOn) ||
         kind == Kind(kStack, kRetTo);
}

}  // namespace

void DecodeBlock(Block& block, const uint8_t* segment, uint16_t cs, uint16_t ip, CpuModel model) {
  (void)cs;
  InstructionDecoder decoder(segment, TraitsOf(model));
  unsigned count = 0;
  unsigned bytes = 0;
  unsigned ranges = 0;
  uint32_t at = ip;
  uint32_t range_start = ip;
  unsigned range_at = 0;
  const auto close_range = [&] {
    if (at == range_start) return;
    block.range[ranges++] = {static_cast<uint16_t>(range_start),
                             static_cast<uint8_t>(at - range_start),
                             static_cast<uint8_t>(range_at)};
  };
  // The return addresses of the CALLs the block follows.
  constexpr unsigned kMaxCalls = 4;
  uint16_t returns[kMaxCalls] = {};
  unsigned calls = 0;
  bool ends = false;
  uint32_t clocks = 0;
  while (count < Block::kMaxOps && !ends) {
    BlockOp op{};
    if (at > 0xFFFF || !decoder.Decode(static_cast<uint16_t>(at), op, ends)) break;
    if (bytes + op.length > Block::kMaxBytes) break;
    std::memcpy(block.code + bytes, segment + at, op.length);
    bytes += op.length;
    op.number = static_cast<uint8_t>(count + 1);
    at += op.length;
    // Where the block goes on after a transfer it follows, if it follows this one.
    uint32_t on = 0x10000;
    const uint16_t next = static_cast<uint16_t>(at);
    if (op.kind == Kind(kSpecial, kJmp)) {
      op.kind = Kind(kStack, kJmpOn);
      on = op.imm;
    } else if (op.kind == Kind(kSpecial, kCall) && calls < kMaxCalls) {
      op.kind = Kind(kStack, kCallOn);
      returns[calls++] = next;
      on = op.imm;
    } else if (op.kind == Kind(kSpecial, kRet) && calls > 0) {
      op.kind = Kind(kStack, kRetTo);
      op.imm = returns[--calls];
      on = op.imm;
    } else if (op.kind == Kind(kSpecial, kLoop) && op.imm <= op.ip) {
      op.kind = Kind(kStack, kLoopOn);
      on = op.imm;
    } else if (op.kind / 16 == kJcc && op.imm <= op.ip) {
      op.kind = Kind(kJccBack, op.kind % 16);
      on = op.imm;
    }
    if (on <= 0xFFFF) {
      if (ranges + 1 < Block::kMaxRanges) {
        close_range();
        at = on;
        range_start = at;
        range_at = bytes;
        ends = false;
      } else if (op.kind == Kind(kStack, kJmpOn)) {
        op.kind = Kind(kSpecial, kJmp);
      } else if (op.kind == Kind(kStack, kCallOn)) {
        op.kind = Kind(kSpecial, kCall);
        --calls;
      } else if (op.kind == Kind(kStack, kRetTo)) {
        op.kind = Kind(kSpecial, kRet);
      } else if (op.kind == Kind(kStack, kLoopOn)) {
        op.kind = Kind(kSpecial, kLoop);
      } else {
        op.kind = Kind(kJcc, op.kind % 16);
      }
    }
    const uint32_t go_on = BlockOpClocks(model, segment, op.ip, GoingOnIsTaken(op.kind));
    const uint32_t leave = BlockOpClocks(model, segment, op.ip, LeavingIsTaken(op.kind));
    block.clocks_before[count] = static_cast<uint16_t>(clocks);
    block.clocks_left[count] = static_cast<uint16_t>(clocks + leave);
    clocks += go_on;
    block.ops[count++] = op;
  }
  block.clocks_before[count] = static_cast<uint16_t>(clocks);
  block.clocks_left[count] = static_cast<uint16_t>(clocks);
  close_range();
  block.count = static_cast<uint8_t>(count);
  if (!ends) {
    BlockOp exit{};
    exit.kind = Kind(kSpecial, kExit);
    exit.ip = static_cast<uint16_t>(at);
    exit.number = static_cast<uint8_t>(count + 1);
    block.ops[count] = exit;
  }
  if (count == 0) {
    // A block that holds nothing keeps its first byte, so that other code written
    // there is looked at again.
    block.code[0] = segment[ip];
    block.range[0] = {ip, 1, 0};
    ranges = 1;
  }
  block.ranges = static_cast<uint8_t>(ranges);
}

void BlockCache::Fill(unsigned slot, const uint8_t* segment, uint16_t cs, uint16_t ip,
                      CpuModel model) {
  Block& block = blocks_[slot];
  DecodeBlock(block, segment, cs, ip, model);
  keys_[slot] = static_cast<uint32_t>(cs) << 16 | ip;
  block.verified = epoch;
  const uint32_t base = static_cast<uint32_t>(cs) << 4;
  for (unsigned r = 0; r < block.ranges; ++r) {
    const Block::Range& range = block.range[r];
    for (uint32_t address = base + range.ip; address < base + range.ip + range.length; ++address) {
      code_bits_[address >> 3] =
          static_cast<uint8_t>(code_bits_[address >> 3] | 1u << (address & 7));
    }
  }
}

}  // namespace vpc::interp
