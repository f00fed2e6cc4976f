// The block decoder: which instructions a block holds, and how each becomes an operation.
#include "vpc/cpu/blocks.h"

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

  bool Opcode(uint8_t opcode, uint8_t seg, BlockOp& op, bool& ends) {
    const uint8_t word = (opcode & 1) ? kWord : 0;
    uint8_t reg = 0;
    bool is_reg = false;
    // 00-3F: the eight ALU operations in six forms each
    if (opcode < 0x40 && (opcode & 7) < 6) {
      const auto alu = static_cast<uint8_t>(opcode >> 3);
      const auto sized = static_cast<uint8_t>(alu | ((opcode & 1) ? kWord : 0));
      switch (opcode & 7) {
        case 0:
        case 1:  // Eb,Gb / Ev,Gv
          if (!ModRm(seg, op, reg, is_reg)) return false;
          if (is_reg) {
            op.reg = op.rm;
            op.rm = reg;
            op.kind = Kind(kAluRR, sized);
          } else {
            op.reg = reg;
            op.kind = Kind(kAluMR, sized);
          }
          return true;
        case 2:
        case 3:  // Gb,Eb / Gv,Ev
          if (!ModRm(seg, op, reg, is_reg)) return false;
          op.reg = reg;
          op.kind = Kind(is_reg ? kAluRR : kAluRM, sized);
          return true;
        default:  // AL,Ib / AX,Iv
          op.reg = kAX;
          op.kind = Kind(kAluRI, sized);
          return Imm((opcode & 1) != 0, op.imm);
      }
    }
    if (opcode >= 0x40 && opcode <= 0x4F) {
      op.reg = opcode & 7;
      op.kind = Kind(kMove, static_cast<uint8_t>((opcode < 0x48 ? kIncR : kDecR) | kWord));
      return true;
    }
    if (opcode >= 0x50 && opcode <= 0x5F) {
      // PUSH SP differs between the models; the interpreter has it.
      if (opcode == 0x54) return false;
      op.reg = opcode & 7;
      op.kind = Kind(kStack, opcode < 0x58 ? kPushR : kPopR);
      return true;
    }
    if (opcode >= 0x70 && opcode <= 0x7F) {
      op.kind = Kind(kJcc, opcode & 0x0F);
      return Target(false, op);
    }
    if (opcode >= 0xB0 && opcode <= 0xBF) {
      const bool is_word = opcode >= 0xB8;
      op.reg = opcode & 7;
      op.kind = Kind(kMove, static_cast<uint8_t>(kMovRI | (is_word ? kWord : 0)));
      return Imm(is_word, op.imm);
    }
    if (opcode >= 0x91 && opcode <= 0x97) {
      op.reg = kAX;
      op.rm = opcode & 7;
      op.kind = Kind(kOther, kXchgRR | kWord);
      return true;
    }
    switch (opcode) {
      case 0x06:
      case 0x0E:
      case 0x16:
      case 0x1E:
        op.rm = static_cast<uint8_t>(opcode >> 3);
        op.kind = Kind(kStack, kPushSeg);
        return true;
      case 0x80:
      case 0x81:
      case 0x83: {
        if (!ModRm(seg, op, reg, is_reg)) return false;
        const auto sized = static_cast<uint8_t>(reg | (opcode == 0x80 ? 0 : kWord));
        op.reg = op.rm;
        op.kind = Kind(is_reg ? kAluRI : kAluMI, sized);
        return opcode == 0x83 ? SignedByte(op.imm) : Imm(opcode == 0x81, op.imm);
      }
      case 0x84:
      case 0x85:
        if (!ModRm(seg, op, reg, is_reg)) return false;
        op.reg = reg;
        op.kind = Kind(kOther, static_cast<uint8_t>((is_reg ? kTestRR : kTestMR) | word));
        return true;
      case 0x86:
      case 0x87:
        if (!ModRm(seg, op, reg, is_reg) || !is_reg) return false;
        op.reg = reg;
        op.kind = Kind(kOther, static_cast<uint8_t>(kXchgRR | word));
        return true;
      case 0x88:
      case 0x89:
        if (!ModRm(seg, op, reg, is_reg)) return false;
        if (is_reg) {
          op.reg = op.rm;
          op.rm = reg;
          op.kind = Kind(kMove, static_cast<uint8_t>(kMovRR | word));
        } else {
          op.reg = reg;
          op.kind = Kind(kMove, static_cast<uint8_t>(kMovMR | word));
        }
        return true;
      case 0x8A:
      case 0x8B:
        if (!ModRm(seg, op, reg, is_reg)) return false;
        op.reg = reg;
        op.kind = Kind(kMove, static_cast<uint8_t>((is_reg ? kMovRR : kMovRM) | word));
        return true;
      case 0x8C:
        // Only ES, CS, SS and DS into a register: the other reg values differ by model.
        if (!ModRm(seg, op, reg, is_reg) || !is_reg || reg > kDS) return false;
        op.reg = op.rm;
        op.rm = reg;
        op.kind = Kind(kStack, kMovRSeg);
        return true;
      case 0x8D:
        if (!ModRm(seg, op, reg, is_reg) || is_reg) return false;
        op.reg = reg;
        op.kind = Kind(kStack, kLea);
        return true;
      case 0x90: op.kind = Kind(kSpecial, kNop); return true;
      case 0x98: op.kind = Kind(kSpecial, kCbw); return true;
      case 0x99: op.kind = Kind(kSpecial, kCwd); return true;
      case 0xA0:
      case 0xA1:
      case 0xA2:
      case 0xA3:
        op.reg = kAX;
        op.segment = seg != kNoSegment ? seg : static_cast<uint8_t>(kDS);
        op.kind = Kind(kMove, static_cast<uint8_t>((opcode < 0xA2 ? kMovRM : kMovMR) | word));
        return Word(op.disp);
      case 0xA8:
      case 0xA9:
        op.reg = kAX;
        op.kind = Kind(kOther, static_cast<uint8_t>(kTestRI | word));
        return Imm(word != 0, op.imm);
      case 0xC3:
        op.kind = Kind(kSpecial, kRet);
        ends = true;
        return true;
      case 0xC6:
      case 0xC7:
        // Other reg values are undefined forms on the 8086.
        if (!ModRm(seg, op, reg, is_reg) || reg != 0) return false;
        op.reg = op.rm;
        op.kind = Kind(kMove, static_cast<uint8_t>((is_reg ? kMovRI : kMovMI) | word));
        return Imm(word != 0, op.imm);
      case 0xD0:
      case 0xD1:
        if (!ModRm(seg, op, reg, is_reg)) return false;
        op.reg = op.rm;
        op.kind = Kind(is_reg ? kShiftR : kShiftM, static_cast<uint8_t>(reg | word));
        return true;
      case 0xE0:
      case 0xE1:
      case 0xE2:
      case 0xE3: {
        constexpr Special kLoops[4] = {kLoopNz, kLoopZ, kLoop, kJcxz};
        op.kind = Kind(kSpecial, kLoops[opcode & 3]);
        return Target(false, op);
      }
      case 0xE8:
      case 0xE9:
      case 0xEB:
        op.kind = Kind(kSpecial, opcode == 0xE8 ? kCall : kJmp);
        ends = true;
        return Target(opcode != 0xEB, op);
      case 0xF5: op.kind = Kind(kSpecial, kCmc); return true;
      case 0xF8: op.kind = Kind(kSpecial, kClc); return true;
      case 0xF9: op.kind = Kind(kSpecial, kStc); return true;
      case 0xFC: op.kind = Kind(kSpecial, kCld); return true;
      case 0xFD: op.kind = Kind(kSpecial, kStd); return true;
      case 0xF6:
      case 0xF7:
        // TEST (reg 0), NOT and NEG; reg 1 is an 8086 alias of TEST, and the rest
        // multiply and divide.
        if (!ModRm(seg, op, reg, is_reg)) return false;
        op.reg = op.rm;
        if (reg == 0) {
          op.kind = Kind(kOther, static_cast<uint8_t>((is_reg ? kTestRI : kTestMI) | word));
          return Imm(word != 0, op.imm);
        }
        if (reg == 2) {
          op.kind = is_reg ? Kind(kOther, static_cast<uint8_t>(kNotR | word))
                           : Kind(kStack, static_cast<uint8_t>(kNotM | word));
          return true;
        }
        if (reg == 3) {
          op.kind = is_reg ? Kind(kOther, static_cast<uint8_t>(kNegR | word))
                           : Kind(kStack, static_cast<uint8_t>(kNegM | word));
          return true;
        }
        return false;
      case 0xFE:
      case 0xFF:
        // INC and DEC; the rest of the groups (and FE 38, the trap) is the interpreter's.
        if (!ModRm(seg, op, reg, is_reg) || reg > 1) return false;
        op.reg = op.rm;
        if (is_reg) {
          op.kind = Kind(kMove, static_cast<uint8_t>((reg == 0 ? kIncR : kDecR) | word));
        } else {
          op.kind = reg == 0 ? Kind(kMove, static_cast<uint8_t>(kIncM | word))
                             : Kind(kOther, static_cast<uint8_t>(kDecM | word));
        }
        return true;
      default: return false;
    }
  }

  const uint8_t* segment_;
  const CpuTraits& traits_;
  uint32_t at_ = 0;
};

}  // namespace

void DecodeBlock(Block& block, const uint8_t* segment, uint16_t cs, uint16_t ip,
                 const CpuTraits& traits) {
  (void)cs;
  InstructionDecoder decoder(segment, traits);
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
    block.ops[count++] = op;
  }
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
                      const CpuTraits& traits) {
  Block& block = blocks_[slot];
  DecodeBlock(block, segment, cs, ip, traits);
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
