// The opcode dispatch: one case per opcode of the one-byte page, each naming its
// instruction, calling into the group layers.
//
// Instruction behaviour comes from the Intel iAPX 86/88 and 80186 user's manuals. Where
// those are silent or differ from a real chip, the single-instruction recordings of an
// Intel 8086 (the cpu8086-tests set) decide: the aliases 60h-6Fh, 82h, C0h/C1h, C8h/C9h,
// D6h SALC, SETMO in the shift groups, the undefined forms of 8Fh, C6h/C7h and FFh, POP
// CS, the REP prefix that negates an IDIV quotient, and the flags a failed division
// leaves on the stack. The undefined FEh /2-/7 forms follow published notes on the 8088.
#include "vpc/cpu/interpreter.h"

namespace vpc::interp {

uint64_t Interpreter::Run(uint64_t max_instructions, bool stepping) {
  // Instructions left in the budget; the budget grows by one after a segment register
  // load, whose next instruction always follows it.
  uint64_t remaining = max_instructions;
  uint64_t budget = max_instructions;
  while (remaining != 0) {
    --remaining;
    const uint16_t start_ip = ip_;
    // Per-instruction prefix state.
    uint8_t seg = kNoSegment;
    uint8_t rep = 0;
    // What needs looking at after the instruction: kTrap, kShadow, kLeave.
    uint8_t after = trap_;

  next_opcode:
    const uint8_t opcode = Fetch8();
    switch (opcode) {
      // 00 ADD Eb,Gb
      case 0x00: AluRmReg<uint8_t, AluOp::kAdd>(seg); break;
      // 01 ADD Ev,Gv
      case 0x01: AluRmReg<uint16_t, AluOp::kAdd>(seg); break;
      // 02 ADD Gb,Eb
      case 0x02: AluRegRm<uint8_t, AluOp::kAdd>(seg); break;
      // 03 ADD Gv,Ev
      case 0x03: AluRegRm<uint16_t, AluOp::kAdd>(seg); break;
      // 04 ADD AL,Ib
      case 0x04: AluAccImm<uint8_t, AluOp::kAdd>(); break;
      // 05 ADD AX,Iv
      case 0x05: AluAccImm<uint16_t, AluOp::kAdd>(); break;
      // 06 PUSH ES
      case 0x06: Push(r_.seg[kES]); break;
      // 07 POP ES
      case 0x07:
        r_.seg[kES] = Pop();
        after |= kShadow;
        break;
      // 08 OR Eb,Gb
      case 0x08: AluRmReg<uint8_t, AluOp::kOr>(seg); break;
      // 09 OR Ev,Gv
      case 0x09: AluRmReg<uint16_t, AluOp::kOr>(seg); break;
      // 0A OR Gb,Eb
      case 0x0A: AluRegRm<uint8_t, AluOp::kOr>(seg); break;
      // 0B OR Gv,Ev
      case 0x0B: AluRegRm<uint16_t, AluOp::kOr>(seg); break;
      // 0C OR AL,Ib
      case 0x0C: AluAccImm<uint8_t, AluOp::kOr>(); break;
      // 0D OR AX,Iv
      case 0x0D: AluAccImm<uint16_t, AluOp::kOr>(); break;
      // 0E PUSH CS
      case 0x0E: Push(r_.seg[kCS]); break;
      // 0F POP CS on the 8086; the 80186 has no such instruction
      case 0x0F:
        if (traits_.invalid_opcode_fault) {
          ip_ = start_ip;
          Interrupt(kInvalidOpcodeVector);
          break;
        }
        SetCs(Pop());
        after |= kShadow;
        break;
      // 10 ADC Eb,Gb
      case 0x10: AluRmReg<uint8_t, AluOp::kAdc>(seg); break;
      // 11 ADC Ev,Gv
      case 0x11: AluRmReg<uint16_t, AluOp::kAdc>(seg); break;
      // 12 ADC Gb,Eb
      case 0x12: AluRegRm<uint8_t, AluOp::kAdc>(seg); break;
      // 13 ADC Gv,Ev
      case 0x13: AluRegRm<uint16_t, AluOp::kAdc>(seg); break;
      // 14 ADC AL,Ib
      case 0x14: AluAccImm<uint8_t, AluOp::kAdc>(); break;
      // 15 ADC AX,Iv
      case 0x15: AluAccImm<uint16_t, AluOp::kAdc>(); break;
      // 16 PUSH SS
      case 0x16: Push(r_.seg[kSS]); break;
      // 17 POP SS
      case 0x17:
        r_.seg[kSS] = Pop();
        after |= kShadow;
        break;
      // 18 SBB Eb,Gb
      case 0x18: AluRmReg<uint8_t, AluOp::kSbb>(seg); break;
      // 19 SBB Ev,Gv
      case 0x19: AluRmReg<uint16_t, AluOp::kSbb>(seg); break;
      // 1A SBB Gb,Eb
      case 0x1A: AluRegRm<uint8_t, AluOp::kSbb>(seg); break;
      // 1B SBB Gv,Ev
      case 0x1B: AluRegRm<uint16_t, AluOp::kSbb>(seg); break;
      // 1C SBB AL,Ib
      case 0x1C: AluAccImm<uint8_t, AluOp::kSbb>(); break;
      // 1D SBB AX,Iv
      case 0x1D: AluAccImm<uint16_t, AluOp::kSbb>(); break;
      // 1E PUSH DS
      case 0x1E: Push(r_.seg[kDS]); break;
      // 1F POP DS
      case 0x1F:
        r_.seg[kDS] = Pop();
        after |= kShadow;
        break;
      // 20 AND Eb,Gb
      case 0x20: AluRmReg<uint8_t, AluOp::kAnd>(seg); break;
      // 21 AND Ev,Gv
      case 0x21: AluRmReg<uint16_t, AluOp::kAnd>(seg); break;
      // 22 AND Gb,Eb
      case 0x22: AluRegRm<uint8_t, AluOp::kAnd>(seg); break;
      // 23 AND Gv,Ev
      case 0x23: AluRegRm<uint16_t, AluOp::kAnd>(seg); break;
      // 24 AND AL,Ib
      case 0x24: AluAccImm<uint8_t, AluOp::kAnd>(); break;
      // 25 AND AX,Iv
      case 0x25: AluAccImm<uint16_t, AluOp::kAnd>(); break;
      // 26 ES: prefix
      case 0x26: seg = kES; goto next_opcode;
      // 27 DAA
      case 0x27: Daa(); break;
      // 28 SUB Eb,Gb
      case 0x28: AluRmReg<uint8_t, AluOp::kSub>(seg); break;
      // 29 SUB Ev,Gv
      case 0x29: AluRmReg<uint16_t, AluOp::kSub>(seg); break;
      // 2A SUB Gb,Eb
      case 0x2A: AluRegRm<uint8_t, AluOp::kSub>(seg); break;
      // 2B SUB Gv,Ev
      case 0x2B: AluRegRm<uint16_t, AluOp::kSub>(seg); break;
      // 2C SUB AL,Ib
      case 0x2C: AluAccImm<uint8_t, AluOp::kSub>(); break;
      // 2D SUB AX,Iv
      case 0x2D: AluAccImm<uint16_t, AluOp::kSub>(); break;
      // 2E CS: prefix
      case 0x2E: seg = kCS; goto next_opcode;
      // 2F DAS
      case 0x2F: Das(); break;
      // 30 XOR Eb,Gb
      case 0x30: AluRmReg<uint8_t, AluOp::kXor>(seg); break;
      // 31 XOR Ev,Gv
      case 0x31: AluRmReg<uint16_t, AluOp::kXor>(seg); break;
      // 32 XOR Gb,Eb
      case 0x32: AluRegRm<uint8_t, AluOp::kXor>(seg); break;
      // 33 XOR Gv,Ev
      case 0x33: AluRegRm<uint16_t, AluOp::kXor>(seg); break;
      // 34 XOR AL,Ib
      case 0x34: AluAccImm<uint8_t, AluOp::kXor>(); break;
      // 35 XOR AX,Iv
      case 0x35: AluAccImm<uint16_t, AluOp::kXor>(); break;
      // 36 SS: prefix
      case 0x36: seg = kSS; goto next_opcode;
      // 37 AAA
      case 0x37: AsciiAdjust(false); break;
      // 38 CMP Eb,Gb
      case 0x38: AluRmReg<uint8_t, AluOp::kCmp>(seg); break;
      // 39 CMP Ev,Gv
      case 0x39: AluRmReg<uint16_t, AluOp::kCmp>(seg); break;
      // 3A CMP Gb,Eb
      case 0x3A: AluRegRm<uint8_t, AluOp::kCmp>(seg); break;
      // 3B CMP Gv,Ev
      case 0x3B: AluRegRm<uint16_t, AluOp::kCmp>(seg); break;
      // 3C CMP AL,Ib
      case 0x3C: AluAccImm<uint8_t, AluOp::kCmp>(); break;
      // 3D CMP AX,Iv
      case 0x3D: AluAccImm<uint16_t, AluOp::kCmp>(); break;
      // 3E DS: prefix
      case 0x3E: seg = kDS; goto next_opcode;
      // 3F AAS
      case 0x3F: AsciiAdjust(true); break;
      // 40-47 INC r16
      case 0x40:
      case 0x41:
      case 0x42:
      case 0x43:
      case 0x44:
      case 0x45:
      case 0x46:
      case 0x47: r_.gp[opcode & 7] = Inc<uint16_t>(r_.gp[opcode & 7]); break;
      // 48-4F DEC r16
      case 0x48:
      case 0x49:
      case 0x4A:
      case 0x4B:
      case 0x4C:
      case 0x4D:
      case 0x4E:
      case 0x4F: r_.gp[opcode & 7] = Dec<uint16_t>(r_.gp[opcode & 7]); break;
      // 50-57 PUSH r16 (PUSH SP stores SP as it is after the push, on both chips)
      case 0x50:
      case 0x51:
      case 0x52:
      case 0x53:
      case 0x55:
      case 0x56:
      case 0x57: Push(r_.gp[opcode & 7]); break;
      // 54 PUSH SP
      case 0x54:
        r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] - 2);
        Store<uint16_t>(r_.seg[kSS], r_.gp[kSP], r_.gp[kSP]);
        break;
      // 58-5F POP r16
      case 0x58:
      case 0x59:
      case 0x5A:
      case 0x5B:
      case 0x5C:
      case 0x5D:
      case 0x5E:
      case 0x5F: {
        const uint16_t value = Pop();
        r_.gp[opcode & 7] = value;
        break;
      }
      // 60 PUSHA (80186); on the 8086 60-6F are 70-7F
      case 0x60: {
        if (!traits_.has_186_instructions) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        const uint16_t sp = r_.gp[kSP];
        for (int n = kAX; n <= kDI; ++n) Push(n == kSP ? sp : r_.gp[n]);
        break;
      }
      // 61 POPA (80186): the saved SP is skipped
      case 0x61:
        if (!traits_.has_186_instructions) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        for (int n = kDI; n >= kAX; --n) {
          const uint16_t value = Pop();
          if (n != kSP) r_.gp[n] = value;
        }
        break;
      // 62 BOUND Gv,Ma (80186): INT 5 with IP on the instruction when out of range
      case 0x62: {
        if (!traits_.has_186_instructions) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        const Operand o = Decode(Fetch8(), seg);
        if (o.is_reg) {
          ip_ = start_ip;
          Interrupt(kInvalidOpcodeVector);
          break;
        }
        const auto index = static_cast<int16_t>(r_.gp[o.reg]);
        const auto lower = static_cast<int16_t>(Load<uint16_t>(o.segment, o.offset));
        const auto upper = static_cast<int16_t>(ReadSecondWord(o));
        if (index < lower || index > upper) {
          ip_ = start_ip;
          Interrupt(kBoundVector);
        }
        break;
      }
      // 63-67: 8086 jumps; nothing on the 80186
      case 0x63:
      case 0x64:
      case 0x65:
      case 0x66:
      case 0x67:
        if (!traits_.has_186_instructions) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        ip_ = start_ip;
        Interrupt(kInvalidOpcodeVector);
        break;
      // 68 PUSH Iv (80186)
      case 0x68:
        if (!traits_.has_186_instructions) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        Push(Fetch16());
        break;
      // 69 IMUL Gv,Ev,Iv and 6B IMUL Gv,Ev,Ib (80186)
      case 0x69:
      case 0x6B: {
        if (!traits_.has_186_instructions) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        const Operand o = Decode(Fetch8(), seg);
        const auto value = static_cast<int16_t>(Read<uint16_t>(o));
        const auto imm =
            static_cast<int16_t>(opcode == 0x69 ? Fetch16() : SignExtendByte<uint16_t>(Fetch8()));
        const int32_t product = value * imm;
        const auto low = static_cast<uint16_t>(product);
        r_.gp[o.reg] = low;
        const bool wide = product != static_cast<int16_t>(low);
        SetArithFlags(
            static_cast<uint16_t>(SzpFlags<uint16_t>(low) | (wide ? (kFlagCF | kFlagOF) : 0)));
        break;
      }
      // 6A PUSH Ib sign-extended (80186)
      case 0x6A:
        if (!traits_.has_186_instructions) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        Push(SignExtendByte<uint16_t>(Fetch8()));
        break;
      // 6C INSB (80186)
      case 0x6C:
        if (!traits_.has_186_instructions) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        String<uint8_t, StringOp::kIns>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        if (cpu_.stop_) after |= kLeave;
        break;
      // 6D INSW (80186)
      case 0x6D:
        if (!traits_.has_186_instructions) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        String<uint16_t, StringOp::kIns>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        if (cpu_.stop_) after |= kLeave;
        break;
      // 6E OUTSB (80186)
      case 0x6E:
        if (!traits_.has_186_instructions) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        String<uint8_t, StringOp::kOuts>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        if (cpu_.stop_) after |= kLeave;
        break;
      // 6F OUTSW (80186)
      case 0x6F:
        if (!traits_.has_186_instructions) {
          ShortJump(Condition(opcode & 0x0F));
          break;
        }
        String<uint16_t, StringOp::kOuts>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        if (cpu_.stop_) after |= kLeave;
        break;
      // 70 JO Jb
      case 0x70: ShortJump(Condition(0x0)); break;
      // 71 JNO Jb
      case 0x71: ShortJump(Condition(0x1)); break;
      // 72 JB Jb
      case 0x72: ShortJump(Condition(0x2)); break;
      // 73 JNB Jb
      case 0x73: ShortJump(Condition(0x3)); break;
      // 74 JZ Jb
      case 0x74: ShortJump(Condition(0x4)); break;
      // 75 JNZ Jb
      case 0x75: ShortJump(Condition(0x5)); break;
      // 76 JBE Jb
      case 0x76: ShortJump(Condition(0x6)); break;
      // 77 JA Jb
      case 0x77: ShortJump(Condition(0x7)); break;
      // 78 JS Jb
      case 0x78: ShortJump(Condition(0x8)); break;
      // 79 JNS Jb
      case 0x79: ShortJump(Condition(0x9)); break;
      // 7A JP Jb
      case 0x7A: ShortJump(Condition(0xA)); break;
      // 7B JNP Jb
      case 0x7B: ShortJump(Condition(0xB)); break;
      // 7C JL Jb
      case 0x7C: ShortJump(Condition(0xC)); break;
      // 7D JNL Jb
      case 0x7D: ShortJump(Condition(0xD)); break;
      // 7E JLE Jb
      case 0x7E: ShortJump(Condition(0xE)); break;
      // 7F JNLE Jb
      case 0x7F: ShortJump(Condition(0xF)); break;
      // 80 ALU Eb,Ib; 82 is the same on both chips
      case 0x80:
      case 0x82: AluGroup<uint8_t>(seg, false); break;
      // 81 ALU Ev,Iv
      case 0x81: AluGroup<uint16_t>(seg, false); break;
      // 83 ALU Ev,Ib sign-extended
      case 0x83: AluGroup<uint16_t>(seg, true); break;
      // 84 TEST Eb,Gb
      case 0x84: {
        const Operand o = Decode(Fetch8(), seg);
        Alu<uint8_t, AluOp::kAnd>(Read<uint8_t>(o), Reg<uint8_t>(o.reg));
        break;
      }
      // 85 TEST Ev,Gv
      case 0x85: {
        const Operand o = Decode(Fetch8(), seg);
        Alu<uint16_t, AluOp::kAnd>(Read<uint16_t>(o), Reg<uint16_t>(o.reg));
        break;
      }
      // 86 XCHG Eb,Gb
      case 0x86: {
        const Operand o = Decode(Fetch8(), seg);
        const uint8_t value = Read<uint8_t>(o);
        Write<uint8_t>(o, Reg<uint8_t>(o.reg));
        SetReg<uint8_t>(o.reg, value);
        break;
      }
      // 87 XCHG Ev,Gv
      case 0x87: {
        const Operand o = Decode(Fetch8(), seg);
        const uint16_t value = Read<uint16_t>(o);
        Write<uint16_t>(o, Reg<uint16_t>(o.reg));
        SetReg<uint16_t>(o.reg, value);
        break;
      }
      // 88 MOV Eb,Gb
      case 0x88: MovRmReg<uint8_t>(seg); break;
      // 89 MOV Ev,Gv
      case 0x89: MovRmReg<uint16_t>(seg); break;
      // 8A MOV Gb,Eb
      case 0x8A: MovRegRm<uint8_t>(seg); break;
      // 8B MOV Gv,Ev
      case 0x8B: MovRegRm<uint16_t>(seg); break;
      // 8C MOV Ev,Sw (reg 4-7 name the same four segment registers)
      case 0x8C: {
        const Operand o = Decode(Fetch8(), seg);
        Write<uint16_t>(o, r_.seg[o.reg & 3]);
        break;
      }
      // 8D LEA Gv,M
      case 0x8D: {
        const Operand o = Decode(Fetch8(), seg);
        if (o.is_reg) {
          if (traits_.invalid_opcode_fault) {
            ip_ = start_ip;
            Interrupt(kInvalidOpcodeVector);
          }
          break;
        }
        r_.gp[o.reg] = o.offset;
        break;
      }
      // 8E MOV Sw,Ew
      case 0x8E: {
        const Operand o = Decode(Fetch8(), seg);
        const uint16_t value = Read<uint16_t>(o);
        if ((o.reg & 3) == kCS) {
          SetCs(value);
        } else {
          r_.seg[o.reg & 3] = value;
        }
        after |= kShadow;
        break;
      }
      // 8F POP Ev; reg 1-7 pop as well on the 8086
      case 0x8F: {
        const uint8_t modrm = Fetch8();
        if (traits_.invalid_opcode_fault && (modrm & 0x38) != 0) {
          ip_ = start_ip;
          Interrupt(kInvalidOpcodeVector);
          break;
        }
        const uint16_t value = Pop();
        const Operand o = Decode(modrm, seg);
        Write<uint16_t>(o, value);
        break;
      }
      // 90 NOP (XCHG AX,AX)
      case 0x90: break;
      // 91-97 XCHG AX,r16
      case 0x91:
      case 0x92:
      case 0x93:
      case 0x94:
      case 0x95:
      case 0x96:
      case 0x97: {
        const uint16_t value = r_.gp[opcode & 7];
        r_.gp[opcode & 7] = r_.gp[kAX];
        r_.gp[kAX] = value;
        break;
      }
      // 98 CBW
      case 0x98: r_.gp[kAX] = SignExtendByte<uint16_t>(r_.al()); break;
      // 99 CWD
      case 0x99: r_.gp[kDX] = (r_.gp[kAX] & 0x8000) ? 0xFFFF : 0x0000; break;
      // 9A CALL Ap
      case 0x9A: {
        const uint16_t offset = Fetch16();
        const uint16_t segment = Fetch16();
        Push(r_.seg[kCS]);
        Push(ip_);
        SetCs(segment);
        ip_ = offset;
        break;
      }
      // 9B WAIT: no coprocessor keeps the processor waiting
      case 0x9B: break;
      // 9C PUSHF
      case 0x9C: Push(Flags()); break;
      // 9D POPF
      case 0x9D:
        SetFlags(Pop());
        if (cpu_.interrupt_request_ && (flags_ & kFlagIF)) after |= kLeave;
        break;
      // 9E SAHF
      case 0x9E: SetFlags(static_cast<uint16_t>((Flags() & 0xFF00) | r_.ah())); break;
      // 9F LAHF
      case 0x9F: r_.set_ah(static_cast<uint8_t>(Flags())); break;
      // A0 MOV AL,Ob
      case 0xA0: {
        const uint16_t offset = Fetch16();
        r_.set_al(Load<uint8_t>(r_.seg[SourceSegment(seg)], offset));
        break;
      }
      // A1 MOV AX,Ov
      case 0xA1: {
        const uint16_t offset = Fetch16();
        r_.gp[kAX] = Load<uint16_t>(r_.seg[SourceSegment(seg)], offset);
        break;
      }
      // A2 MOV Ob,AL
      case 0xA2: {
        const uint16_t offset = Fetch16();
        Store<uint8_t>(r_.seg[SourceSegment(seg)], offset, r_.al());
        break;
      }
      // A3 MOV Ov,AX
      case 0xA3: {
        const uint16_t offset = Fetch16();
        Store<uint16_t>(r_.seg[SourceSegment(seg)], offset, r_.gp[kAX]);
        break;
      }
      // A4 MOVSB
      case 0xA4:
        String<uint8_t, StringOp::kMovs>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // A5 MOVSW
      case 0xA5:
        String<uint16_t, StringOp::kMovs>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // A6 CMPSB
      case 0xA6:
        String<uint8_t, StringOp::kCmps>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // A7 CMPSW
      case 0xA7:
        String<uint16_t, StringOp::kCmps>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // A8 TEST AL,Ib
      case 0xA8: Alu<uint8_t, AluOp::kAnd>(r_.al(), Fetch8()); break;
      // A9 TEST AX,Iv
      case 0xA9: Alu<uint16_t, AluOp::kAnd>(r_.gp[kAX], Fetch16()); break;
      // AA STOSB
      case 0xAA:
        String<uint8_t, StringOp::kStos>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // AB STOSW
      case 0xAB:
        String<uint16_t, StringOp::kStos>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // AC LODSB
      case 0xAC:
        String<uint8_t, StringOp::kLods>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // AD LODSW
      case 0xAD:
        String<uint16_t, StringOp::kLods>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // AE SCASB
      case 0xAE:
        String<uint8_t, StringOp::kScas>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // AF SCASW
      case 0xAF:
        String<uint16_t, StringOp::kScas>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
        break;
      // B0-B7 MOV r8,Ib
      case 0xB0:
      case 0xB1:
      case 0xB2:
      case 0xB3:
      case 0xB4:
      case 0xB5:
      case 0xB6:
      case 0xB7: SetReg<uint8_t>(opcode & 7, Fetch8()); break;
      // B8-BF MOV r16,Iv
      case 0xB8:
      case 0xB9:
      case 0xBA:
      case 0xBB:
      case 0xBC:
      case 0xBD:
      case 0xBE:
      case 0xBF: r_.gp[opcode & 7] = Fetch16(); break;
      // C0 shift Eb,Ib (80186); RET Iw on the 8086
      case 0xC0:
        if (traits_.has_186_instructions) {
          ShiftGroup<uint8_t>(seg, 2);
        } else {
          ReturnNear(Fetch16());
        }
        break;
      // C1 shift Ev,Ib (80186); RET on the 8086
      case 0xC1:
        if (traits_.has_186_instructions) {
          ShiftGroup<uint16_t>(seg, 2);
        } else {
          ReturnNear(0);
        }
        break;
      // C2 RET Iw
      case 0xC2: ReturnNear(Fetch16()); break;
      // C3 RET
      case 0xC3: ReturnNear(0); break;
      // C4 LES Gv,Mp; C5 LDS Gv,Mp
      case 0xC4:
      case 0xC5: {
        const Operand o = Decode(Fetch8(), seg);
        if (o.is_reg) {
          if (traits_.invalid_opcode_fault) {
            ip_ = start_ip;
            Interrupt(kInvalidOpcodeVector);
          }
          break;
        }
        r_.gp[o.reg] = Load<uint16_t>(o.segment, o.offset);
        r_.seg[opcode == 0xC4 ? kES : kDS] = ReadSecondWord(o);
        break;
      }
      // C6 MOV Eb,Ib; reg 1-7 move as well on the 8086
      case 0xC6: {
        const Operand o = Decode(Fetch8(), seg);
        if (traits_.invalid_opcode_fault && o.reg != 0) {
          ip_ = start_ip;
          Interrupt(kInvalidOpcodeVector);
          break;
        }
        Write<uint8_t>(o, Fetch8());
        break;
      }
      // C7 MOV Ev,Iv; reg 1-7 move as well on the 8086
      case 0xC7: {
        const Operand o = Decode(Fetch8(), seg);
        if (traits_.invalid_opcode_fault && o.reg != 0) {
          ip_ = start_ip;
          Interrupt(kInvalidOpcodeVector);
          break;
        }
        Write<uint16_t>(o, Fetch16());
        break;
      }
      // C8 ENTER Iw,Ib (80186); RETF Iw on the 8086
      case 0xC8: {
        if (!traits_.has_186_instructions) {
          ReturnFar(Fetch16());
          break;
        }
        const uint16_t size = Fetch16();
        const uint8_t level = Fetch8() & 0x1F;
        Push(r_.gp[kBP]);
        const uint16_t frame = r_.gp[kSP];
        if (level > 0) {
          for (int i = 1; i < level; ++i) {
            r_.gp[kBP] = static_cast<uint16_t>(r_.gp[kBP] - 2);
            Push(Load<uint16_t>(r_.seg[kSS], r_.gp[kBP]));
          }
          Push(frame);
        }
        r_.gp[kBP] = frame;
        r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] - size);
        break;
      }
      // C9 LEAVE (80186); RETF on the 8086
      case 0xC9:
        if (!traits_.has_186_instructions) {
          ReturnFar(0);
          break;
        }
        r_.gp[kSP] = r_.gp[kBP];
        r_.gp[kBP] = Pop();
        break;
      // CA RETF Iw
      case 0xCA: ReturnFar(Fetch16()); break;
      // CB RETF
      case 0xCB: ReturnFar(0); break;
      // CC INT 3
      case 0xCC: Interrupt(3); break;
      // CD INT Ib
      case 0xCD: Interrupt(Fetch8()); break;
      // CE INTO
      case 0xCE:
        if (OverflowFlag()) Interrupt(4);
        break;
      // CF IRET
      case 0xCF:
        ip_ = Pop();
        SetCs(Pop());
        SetFlags(Pop());
        if (cpu_.interrupt_request_ && (flags_ & kFlagIF)) after |= kLeave;
        break;
      // D0 shift Eb,1
      case 0xD0: ShiftGroup<uint8_t>(seg, 0); break;
      // D1 shift Ev,1
      case 0xD1: ShiftGroup<uint16_t>(seg, 0); break;
      // D2 shift Eb,CL
      case 0xD2: ShiftGroup<uint8_t>(seg, 1); break;
      // D3 shift Ev,CL
      case 0xD3: ShiftGroup<uint16_t>(seg, 1); break;
      // D4 AAM Ib: a zero base fails as the division microcode does
      case 0xD4: {
        const uint8_t base = Fetch8();
        if (base == 0) {
          SetArithFlags(SubFlags<uint8_t>(0, 0, 0));
          Interrupt(kDivideErrorVector);
          break;
        }
        const uint8_t al = r_.al();
        const auto result = static_cast<uint8_t>(al % base);
        r_.gp[kAX] = static_cast<uint16_t>(((al / base) << 8) | result);
        SetArithFlags(SzpFlags<uint8_t>(result));
        break;
      }
      // D5 AAD Ib
      case 0xD5: {
        const uint8_t base = Fetch8();
        const auto product = static_cast<uint8_t>(r_.ah() * base);
        const uint32_t sum = static_cast<uint32_t>(r_.al()) + product;
        SetArithFlags(AddFlags<uint8_t>(r_.al(), product, sum));
        r_.gp[kAX] = static_cast<uint8_t>(sum);
        break;
      }
      // D6 SALC: AL = CF ? FF : 00
      case 0xD6: r_.set_al(cf_ ? 0xFF : 0x00); break;
      // D7 XLAT
      case 0xD7:
        r_.set_al(
            Load<uint8_t>(r_.seg[SourceSegment(seg)], static_cast<uint16_t>(r_.gp[kBX] + r_.al())));
        break;
      // D8-DF ESC: no coprocessor; the operand is decoded and ignored
      case 0xD8:
      case 0xD9:
      case 0xDA:
      case 0xDB:
      case 0xDC:
      case 0xDD:
      case 0xDE:
      case 0xDF: Decode(Fetch8(), seg); break;
      // E0 LOOPNZ Jb
      case 0xE0:
        r_.gp[kCX] = static_cast<uint16_t>(r_.gp[kCX] - 1);
        ShortJump(r_.gp[kCX] != 0 && !ZeroFlag());
        break;
      // E1 LOOPZ Jb
      case 0xE1:
        r_.gp[kCX] = static_cast<uint16_t>(r_.gp[kCX] - 1);
        ShortJump(r_.gp[kCX] != 0 && ZeroFlag());
        break;
      // E2 LOOP Jb
      case 0xE2:
        r_.gp[kCX] = static_cast<uint16_t>(r_.gp[kCX] - 1);
        ShortJump(r_.gp[kCX] != 0);
        break;
      // E3 JCXZ Jb
      case 0xE3: ShortJump(r_.gp[kCX] == 0); break;
      // E4 IN AL,Ib
      case 0xE4:
        r_.set_al(PortIn<uint8_t>(Fetch8()));
        if (cpu_.stop_) after |= kLeave;
        break;
      // E5 IN AX,Ib
      case 0xE5:
        r_.gp[kAX] = PortIn<uint16_t>(Fetch8());
        if (cpu_.stop_) after |= kLeave;
        break;
      // E6 OUT Ib,AL
      case 0xE6:
        PortOut<uint8_t>(Fetch8(), r_.al());
        if (cpu_.stop_) after |= kLeave;
        break;
      // E7 OUT Ib,AX
      case 0xE7:
        PortOut<uint16_t>(Fetch8(), r_.gp[kAX]);
        if (cpu_.stop_) after |= kLeave;
        break;
      // E8 CALL Jv
      case 0xE8: {
        const uint16_t displacement = Fetch16();
        Push(ip_);
        ip_ = static_cast<uint16_t>(ip_ + displacement);
        break;
      }
      // E9 JMP Jv
      case 0xE9: {
        const uint16_t displacement = Fetch16();
        ip_ = static_cast<uint16_t>(ip_ + displacement);
        break;
      }
      // EA JMP Ap
      case 0xEA: {
        const uint16_t offset = Fetch16();
        SetCs(Fetch16());
        ip_ = offset;
        break;
      }
      // EB JMP Jb
      case 0xEB: ShortJump(true); break;
      // EC IN AL,DX
      case 0xEC:
        r_.set_al(PortIn<uint8_t>(r_.gp[kDX]));
        if (cpu_.stop_) after |= kLeave;
        break;
      // ED IN AX,DX
      case 0xED:
        r_.gp[kAX] = PortIn<uint16_t>(r_.gp[kDX]);
        if (cpu_.stop_) after |= kLeave;
        break;
      // EE OUT DX,AL
      case 0xEE:
        PortOut<uint8_t>(r_.gp[kDX], r_.al());
        if (cpu_.stop_) after |= kLeave;
        break;
      // EF OUT DX,AX
      case 0xEF:
        PortOut<uint16_t>(r_.gp[kDX], r_.gp[kAX]);
        if (cpu_.stop_) after |= kLeave;
        break;
      // F0 LOCK prefix; F1 does the same on the 8086
      case 0xF0:
      case 0xF1: goto next_opcode;
      // F2 REPNZ prefix
      case 0xF2: rep = kRepNe; goto next_opcode;
      // F3 REPZ prefix
      case 0xF3: rep = kRepE; goto next_opcode;
      // F4 HLT: the processor waits for the next interrupt
      case 0xF4:
        cpu_.halted_ = true;
        after |= kLeave;
        break;
      // F5 CMC
      case 0xF5: cf_ ^= 1; break;
      // F6 group 3 Eb
      case 0xF6: Group3<uint8_t>(seg, rep); break;
      // F7 group 3 Ev
      case 0xF7: Group3<uint16_t>(seg, rep); break;
      // F8 CLC
      case 0xF8: cf_ = 0; break;
      // F9 STC
      case 0xF9: cf_ = 1; break;
      // FA CLI
      case 0xFA: flags_ &= static_cast<uint16_t>(~kFlagIF); break;
      // FB STI
      case 0xFB:
        flags_ |= kFlagIF;
        after |= cpu_.interrupt_request_ ? kShadow | kWake : kShadow;
        break;
      // FC CLD
      case 0xFC: flags_ &= static_cast<uint16_t>(~kFlagDF); break;
      // FD STD
      case 0xFD: flags_ |= kFlagDF; break;
      // FE group 4: INC/DEC Eb, and FE 38 lo hi, the trap to a native service
      case 0xFE: {
        const uint8_t modrm = Fetch8();
        if (modrm == kTrapModrm) {
          const uint16_t service = Fetch16();
          Commit();
          host_.Trap(service);
          Reload();
          if (cpu_.stop_) after |= kLeave;
          break;
        }
        const Operand o = Decode(modrm, seg);
        if (o.reg == 0) {
          Write<uint8_t>(o, Inc<uint8_t>(Read<uint8_t>(o)));
        } else if (o.reg == 1) {
          Write<uint8_t>(o, Dec<uint8_t>(Read<uint8_t>(o)));
        } else if (traits_.invalid_opcode_fault) {
          ip_ = start_ip;
          Interrupt(kInvalidOpcodeVector);
        } else {
          ByteGroup5(o);
        }
        break;
      }
      // FF group 5: INC, DEC, CALL, CALL far, JMP, JMP far, PUSH (reg 7 pushes too)
      case 0xFF: {
        const Operand o = Decode(Fetch8(), seg);
        switch (o.reg) {
          case 0: Write<uint16_t>(o, Inc<uint16_t>(Read<uint16_t>(o))); break;
          case 1: Write<uint16_t>(o, Dec<uint16_t>(Read<uint16_t>(o))); break;
          case 2: {
            const uint16_t target = Read<uint16_t>(o);
            Push(ip_);
            ip_ = target;
            break;
          }
          case 4: ip_ = Read<uint16_t>(o); break;
          case 3:
          case 5: {
            if (o.is_reg) {
              // No memory holds the pointer: the 80186 refuses, the 8086 does as
              // FE /3 and /5 do with a register.
              if (traits_.invalid_opcode_fault) {
                ip_ = start_ip;
                Interrupt(kInvalidOpcodeVector);
              } else {
                ByteGroup5(o);
              }
              break;
            }
            const uint16_t offset = Load<uint16_t>(o.segment, o.offset);
            const uint16_t segment = ReadSecondWord(o);
            if (o.reg == 3) {
              Push(r_.seg[kCS]);
              Push(ip_);
            }
            SetCs(segment);
            ip_ = offset;
            break;
          }
          default: {
            if (o.reg == 7 && traits_.invalid_opcode_fault) {
              ip_ = start_ip;
              Interrupt(kInvalidOpcodeVector);
              break;
            }
            // SP moves before the operand is read: PUSH SP stores the new SP.
            r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] - 2);
            const uint16_t value = Read<uint16_t>(o);
            Store<uint16_t>(r_.seg[kSS], r_.gp[kSP], value);
            break;
          }
        }
        break;
      }
    }

    if (after != 0) [[unlikely]] {
      if (after & kShadow) {
        // A segment register load (or STI) holds off interrupts and the single-step
        // trap until after the next instruction.
        if (remaining == 0 && !stepping) {
          remaining = 1;
          ++budget;
        } else if ((after & kWake) && remaining > 1) {
          // STI with an interrupt waiting: the run ends after the one instruction the
          // shadow lets through, so that the interrupt is taken right behind it.
          budget -= remaining - 1;
          remaining = 1;
        }
      } else if (after & kTrap) {
        Interrupt(kSingleStepVector);
      }
      if (after & kLeave) break;
    }
  }
  Commit();
  return budget - remaining;
}

[[gnu::flatten]] uint64_t Interpret(Cpu& cpu, uint64_t max_instructions, bool stepping) {
  Interpreter interpreter(cpu);
  return interpreter.Run(max_instructions, stepping);
}

}  // namespace vpc::interp
