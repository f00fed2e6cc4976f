// The block decoder: which instructions a block holds, and how each becomes an operation.
#include "vpc/cpu/blocks.h"

#include "vpc/cpu/clocks.h"

namespace vpc::interp {
namespace {

using namespace block_kind;

// Reads one instruction at `ip` into `op`; false when a block does not hold it (the
// interpreter runs it) or its bytes would run past offset FFFF. `ends` tells whether
// the block ends after it. On the 386 and later the operand- and address-size prefixes
// come in any order with a segment prefix.
class InstructionDecoder {
 public:
  InstructionDecoder(const uint8_t* segment, CpuModel model)
      : segment_(segment), model_(model), traits_(TraitsOf(model)) {}

  bool Decode(uint16_t ip, BlockOp& op, bool& ends) {
    at_ = ip;
    ends = false;
    op = BlockOp{};
    op.ip = ip;
    uint8_t seg = kNoSegment;
    uint8_t opcode = 0;
    bool wide_operand = false;
    bool wide_address = false;
    for (unsigned prefixes = 0;; ++prefixes) {
      if (!Byte(opcode) || prefixes == kMaxPrefixes) return false;
      if (opcode == 0x26 || opcode == 0x2E || opcode == 0x36 || opcode == 0x3E) {
        seg = static_cast<uint8_t>((opcode >> 3) & 3);
      } else if (traits_.is_386 && (opcode == 0x64 || opcode == 0x65)) {
        seg = opcode == 0x64 ? kFS : kGS;
      } else if (traits_.is_386 && opcode == 0x66) {
        wide_operand = true;
      } else if (traits_.is_386 && opcode == 0x67) {
        wide_address = true;
      } else {
        break;
      }
    }
    const BlockForms* page = &kBlockForms;
    if (opcode == 0x0F && traits_.is_386) {
      page = &kBlockForms0F;
      if (!Byte(opcode)) return false;
    }
    if (!Opcode((*page)[opcode], opcode, seg, wide_operand, wide_address, op, ends)) return false;
    op.length = static_cast<uint8_t>(at_ - ip);
    return true;
  }

 private:
  // More prefixes than this leave the instruction to the interpreter.
  static constexpr unsigned kMaxPrefixes = 4;

  bool Byte(uint8_t& value) {
    if (at_ == 0xFFFF + 1) return false;
    value = segment_[at_++];
    return true;
  }
  bool Word(uint32_t& value) {
    uint8_t low = 0;
    uint8_t high = 0;
    if (!Byte(low) || !Byte(high)) return false;
    value = static_cast<uint32_t>(low | (high << 8));
    return true;
  }
  bool Doubleword(uint32_t& value) {
    uint32_t low = 0;
    uint32_t high = 0;
    if (!Word(low) || !Word(high)) return false;
    value = low | high << 16;
    return true;
  }
  bool Imm(unsigned bytes, uint32_t& value) {
    if (bytes == 4) return Doubleword(value);
    if (bytes == 2) return Word(value);
    uint8_t byte = 0;
    if (!Byte(byte)) return false;
    value = byte;
    return true;
  }
  bool SignedByte(uint32_t& value) {
    uint8_t byte = 0;
    if (!Byte(byte)) return false;
    value = SignExtendByte<uint32_t>(byte);
    return true;
  }
  // The ModRM byte: the reg field, and the register or memory operand. `is_reg` tells
  // which.
  bool ModRm(uint8_t seg, bool wide_address, BlockOp& op, uint8_t& reg, bool& is_reg) {
    uint8_t modrm = 0;
    if (!Byte(modrm)) return false;
    reg = (modrm >> 3) & 7;
    is_reg = modrm >= 0xC0;
    if (is_reg) {
      op.rm = modrm & 7;
      return true;
    }
    op.on_memory = true;
    if (wide_address) return ModRm32(modrm, seg, op);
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
  // The 386's 32-bit forms, as the interpreter's MemoryAddress32 reads them: r/m 4 brings
  // a SIB byte, r/m 5 with mod 0 (and SIB base 5 with mod 0) a 32-bit address without a
  // base; ESP and EBP as the base make SS the default segment.
  bool ModRm32(uint8_t modrm, uint8_t seg, BlockOp& op) {
    const unsigned mod = modrm >> 6;
    const unsigned rm = modrm & 7;
    op.wide_address = true;
    uint8_t segment = kDS;
    bool base = true;
    op.base = static_cast<uint8_t>(rm);
    if (rm == 4) {
      uint8_t sib = 0;
      if (!Byte(sib)) return false;
      op.base = sib & 7;
      if (((sib >> 3) & 7) != kSP) {
        op.index = (sib >> 3) & 7;
        op.index_mask = 0xFFFFFFFF;
        op.scale = static_cast<uint8_t>(sib >> 6);
      }
      if (op.base == kBP && mod == 0) {
        base = false;
        if (!Doubleword(op.disp)) return false;
      }
    } else if (rm == 5 && mod == 0) {
      base = false;
      if (!Doubleword(op.disp)) return false;
    }
    if (base) {
      op.base_mask = 0xFFFFFFFF;
      if (op.base == kSP || op.base == kBP) segment = kSS;
    } else {
      op.base = 0;
    }
    op.segment = seg != kNoSegment ? seg : segment;
    if (mod == 1) return SignedByte(op.disp);
    if (mod == 2) return Doubleword(op.disp);
    return true;
  }
  // A relative jump's target, from the displacement after the opcode.
  bool Target(bool word, BlockOp& op) {
    uint32_t displacement = 0;
    if (!(word ? Word(displacement) : SignedByte(displacement))) return false;
    op.imm = static_cast<uint16_t>(at_ + displacement);
    return true;
  }

  // The form's operands and operation, as the opcode table's kBlockForms has them.
  bool Opcode(const std::array<BlockHold, 8>& forms, uint8_t opcode, uint8_t seg, bool wide_operand,
              bool wide_address, BlockOp& op, bool& ends) {
    const BlockHold* hold = &forms[0];
    uint16_t kind = hold->reg_kind;
    if (hold->modrm != BlockHold::kNoModRm) {
      uint8_t reg = 0;
      bool is_reg = false;
      if (!ModRm(seg, wide_address, op, reg, is_reg)) return false;
      hold = &forms[reg];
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
          op.wide_address = wide_address;
          break;
        default: break;
      }
    }
    if (model_ < hold->first) return false;
    if (wide_operand) kind = DwordKind(kind);
    if (wide_address) kind = WideAddressKind(kind);
    if (kind == block_kind::kNotHeld) return false;
    op.kind = op.wide_address ? static_cast<uint16_t>(kind + kWideAddressKinds) : kind;
    op.sub = hold->sub;
    ends = (hold->how & BlockHold::kEnds) != 0;
    switch (hold->immediate) {
      case BlockHold::kIb: return Imm(1, op.imm);
      case BlockHold::kIw: return Imm(wide_operand ? 4 : 2, op.imm);
      case BlockHold::kIbSigned: return SignedByte(op.imm);
      case BlockHold::kJb: return Target(false, op);
      case BlockHold::kJw: return Target(true, op);
      case BlockHold::kOw: return wide_address ? Doubleword(op.disp) : Word(op.disp);
      default: return true;
    }
  }

  // The operation of a form under the operand-size prefix: the doubleword one of a sized
  // form, the same one where the size changes nothing, and none where it changes what
  // the block does (the transfers, whose targets it widens; segment registers).
  static uint16_t DwordKind(uint16_t kind) {
    const unsigned family = kind / 16;
    const unsigned number = kind % 16;
    switch (family) {
      case kSpecial:
        if (number == kCbw || number == kCwd) return Dword(kind);
        if (number == kNop || (number >= kClc && number <= kStd)) return kind;
        return kNotHeld;
      case kJcc:
      case kJccBack: return kNotHeld;
      case kSetcc: return kind;
      case kStack:
        if (number == kPushR || number == kPopR || number == kLea) return Dword(kind);
        if (number == kNotM || number == kNegM) return kind;
        if (number == (kNotM | kWord) || number == (kNegM | kWord)) return Dword(kind);
        return kNotHeld;
      default: return (number & kWord) ? Dword(kind) : kind;
    }
  }
  // Under the address-size prefix: the same operation, but for those that count in
  // ECX rather than CX (LOOP and JCXZ), which are left to the interpreter.
  static uint16_t WideAddressKind(uint16_t kind) {
    if (kind == Kind(kSpecial, kLoop) || kind == Kind(kSpecial, kLoopZ) ||
        kind == Kind(kSpecial, kLoopNz) || kind == Kind(kSpecial, kJcxz)) {
      return kNotHeld;
    }
    return kind;
  }

  const uint8_t* segment_;
  const CpuModel model_;
  const CpuTraits& traits_;
  uint32_t at_ = 0;
};

// Which way out of an operation is its transfer: kLeft for the plain jumps, calls and
// returns and a Jcc or LOOP taken out of the block; going on for the transfers the block
// follows (a Jcc or LOOP back is taken while the block goes on).
bool LeavingIsTaken(uint16_t kind) {
  return kind / 16 == kJcc || kind == Kind(kSpecial, kJmp) || kind == Kind(kSpecial, kCall) ||
         kind == Kind(kSpecial, kRet) || kind == Kind(kSpecial, kLoop) ||
         kind == Kind(kSpecial, kLoopZ) || kind == Kind(kSpecial, kLoopNz) ||
         kind == Kind(kSpecial, kJcxz) || kind == Kind(kStack, kRetTo) ||
         kind == Kind(kStack, kCallOn) || kind == Kind(kStack, kJmpOn);
}
bool GoingOnIsTaken(uint16_t kind) {
  return kind / 16 == kJccBack || kind == Kind(kStack, kLoopOn) || kind == Kind(kStack, kCallOn) ||
         kind == Kind(kStack, kJmpOn) || kind == Kind(kStack, kRetTo);
}

}  // namespace

void DecodeBlock(Block& block, const uint8_t* segment, uint16_t cs, uint16_t ip, CpuModel model) {
  (void)cs;
  InstructionDecoder decoder(segment, model);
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
