// The opcode dispatch and the loop around it, for the units that build them: each of
// those instantiates one piece (a loop, the one-byte page under a size prefix, the
// instructions seldom run, the 0F page), so that the pieces compile side by side. The
// declarations below keep every unit from making the pieces that another one makes.
//
// Instruction behaviour comes from the Intel iAPX 86/88 and 80186 user's manuals. Where
// those are silent or differ from a real chip, the single-instruction recordings of an
// Intel 8086 (the cpu8086-tests set) decide: the aliases 60h-6Fh, 82h, C0h/C1h, C8h/C9h,
// D6h SALC, SETMO in the shift groups, the undefined forms of 8Fh, C6h/C7h and FFh, POP
// CS, the REP prefix that negates an IDIV quotient, and the flags a failed division
// leaves on the stack. The undefined FEh /2-/7 forms follow published notes on the 8088.
#ifndef VORK_VPC_CPU_DISPATCH_H_
#define VORK_VPC_CPU_DISPATCH_H_

#include <cstdint>
#include <type_traits>

#include "vpc/cpu/interpreter.h"

namespace vpc::interp {

template <typename V, typename A>
Interpreter::Sized Interpreter::DispatchSized(Cpu& cpu, uint16_t start_ip, uint8_t seg, uint8_t rep,
                                              uint8_t after, uint64_t remaining, bool stepping) {
  Interpreter sized(cpu);
  sized.start_ip_ = start_ip;
  const bool outer = cpu.in_sized_;
  cpu.sized_sp_ = cpu.regs_.gp[kSP];
  cpu.in_sized_ = true;
  sized.Dispatch<V, A, kOnItsOwn>(start_ip, seg, rep, after, remaining, stepping);
  cpu.in_sized_ = outer;
  sized.Commit();
  return {after, remaining};
}

template <typename V, typename A>
uint8_t Interpreter::Page0FOn(Cpu& cpu, uint8_t seg, uint16_t start_ip) {
  Interpreter page(cpu);
  page.start_ip_ = start_ip;
  const uint8_t after = page.Page0F<V, A>(seg, start_ip);
  page.Commit();
  return after;
}

// Each made in a unit of its own: dispatch*.cpp (the pairs with a 32-bit size), rest*.cpp,
// page0f.cpp, loop_*.cpp.
#define VORK_SIZED(V, A)                                                          \
  extern template Interpreter::Sized Interpreter::DispatchSized<V, A>(            \
      Cpu&, uint16_t, uint8_t, uint8_t, uint8_t, uint64_t, bool);                 \
  extern template Interpreter::Sized Interpreter::RestOn<V, A>(                   \
      Cpu&, Live&, uint8_t, uint16_t, uint8_t, uint8_t, uint8_t, uint64_t, bool); \
  extern template uint8_t Interpreter::Page0FOn<V, A>(Cpu&, uint8_t, uint16_t);
VORK_SIZED(uint16_t, uint16_t)
VORK_SIZED(uint32_t, uint16_t)
VORK_SIZED(uint16_t, uint32_t)
VORK_SIZED(uint32_t, uint32_t)
#undef VORK_SIZED
extern template uint64_t InterpretModel<false, false>(Cpu&, uint64_t, bool);
extern template uint64_t InterpretModel<true, false>(Cpu&, uint64_t, bool);
extern template uint64_t InterpretModel<true, true>(Cpu&, uint64_t, bool);

// The one-byte page: one case per opcode, each naming its instruction, calling into the
// group layers.
template <typename V, typename A, uint8_t kWhere>
void Interpreter::Dispatch(uint16_t start_ip, uint8_t seg, uint8_t rep, uint8_t& after,
                           uint64_t& remaining, bool stepping) {
  // The 386's wide loop runs in place the 32-bit operand forms that 32-bit code uses
  // most; the others (byte forms and the rarer ones) go aside, so that the loop's code
  // stays within bounds.
  constexpr bool kAside = kWhere == kInWideLoop && sizeof(V) == 4;
next_opcode:
  const uint8_t opcode = Fetch8();
  if constexpr (kAside) {
    // 01-3D Ev,Gv, Gv,Ev and eAX,Iv: one copy of each form for the eight operations
    // (their cases below go aside, and are never reached here).
    if (opcode < 0x40 && (opcode & 1) != 0 && (opcode & 7) != 7) {
      AluByOpcode<V, A>(opcode, seg);
      return;
    }
  }
  switch (opcode) {
    // 00 ADD Eb,Gb
    case 0x00:
      if constexpr (kAside) goto aside;
      AluRmReg<uint8_t, AluOp::kAdd, A>(seg);
      break;
    // 01 ADD Ev,Gv
    case 0x01:
      if constexpr (kAside) goto aside;
      AluRmReg<V, AluOp::kAdd, A>(seg);
      break;
    // 02 ADD Gb,Eb
    case 0x02:
      if constexpr (kAside) goto aside;
      AluRegRm<uint8_t, AluOp::kAdd, A>(seg);
      break;
    // 03 ADD Gv,Ev
    case 0x03:
      if constexpr (kAside) goto aside;
      AluRegRm<V, AluOp::kAdd, A>(seg);
      break;
    // 04 ADD AL,Ib
    case 0x04:
      if constexpr (kAside) goto aside;
      AluAccImm<uint8_t, AluOp::kAdd>();
      break;
    // 05 ADD AX,Iv
    case 0x05:
      if constexpr (kAside) goto aside;
      AluAccImm<V, AluOp::kAdd>();
      break;
    // 06 PUSH ES
    case 0x06:
      if constexpr (kAside) goto aside;
      Push<V>(r_.seg[kES]);
      break;
    // 07 POP ES
    case 0x07:
      if constexpr (kAside) goto aside;
      r_.seg[kES] = static_cast<uint16_t>(Pop<V>());
      after |= kShadow;
      break;
    // 08 OR Eb,Gb
    case 0x08:
      if constexpr (kAside) goto aside;
      AluRmReg<uint8_t, AluOp::kOr, A>(seg);
      break;
    // 09 OR Ev,Gv
    case 0x09:
      if constexpr (kAside) goto aside;
      AluRmReg<V, AluOp::kOr, A>(seg);
      break;
    // 0A OR Gb,Eb
    case 0x0A:
      if constexpr (kAside) goto aside;
      AluRegRm<uint8_t, AluOp::kOr, A>(seg);
      break;
    // 0B OR Gv,Ev
    case 0x0B:
      if constexpr (kAside) goto aside;
      AluRegRm<V, AluOp::kOr, A>(seg);
      break;
    // 0C OR AL,Ib
    case 0x0C:
      if constexpr (kAside) goto aside;
      AluAccImm<uint8_t, AluOp::kOr>();
      break;
    // 0D OR AX,Iv
    case 0x0D:
      if constexpr (kAside) goto aside;
      AluAccImm<V, AluOp::kOr>();
      break;
    // 0E PUSH CS
    case 0x0E:
      if constexpr (kAside) goto aside;
      Push<V>(r_.seg[kCS]);
      break;
    // 0F POP CS on the 8086; the 80186 has no such instruction; the 0F page from the 286 on
    case 0x0F:
      if (traits_.has_msw) {
        Commit();
        after |= Page0FOn<V, A>(cpu_, seg, start_ip);
        Reload();
        break;
      }
      if (traits_.invalid_opcode_fault) {
        InvalidOpcode(start_ip);
        break;
      }
      SetCs(Pop());
      after |= kShadow;
      break;
    // 10 ADC Eb,Gb
    case 0x10:
      if constexpr (kAside) goto aside;
      AluRmReg<uint8_t, AluOp::kAdc, A>(seg);
      break;
    // 11 ADC Ev,Gv
    case 0x11:
      if constexpr (kAside) goto aside;
      AluRmReg<V, AluOp::kAdc, A>(seg);
      break;
    // 12 ADC Gb,Eb
    case 0x12:
      if constexpr (kAside) goto aside;
      AluRegRm<uint8_t, AluOp::kAdc, A>(seg);
      break;
    // 13 ADC Gv,Ev
    case 0x13:
      if constexpr (kAside) goto aside;
      AluRegRm<V, AluOp::kAdc, A>(seg);
      break;
    // 14 ADC AL,Ib
    case 0x14:
      if constexpr (kAside) goto aside;
      AluAccImm<uint8_t, AluOp::kAdc>();
      break;
    // 15 ADC AX,Iv
    case 0x15:
      if constexpr (kAside) goto aside;
      AluAccImm<V, AluOp::kAdc>();
      break;
    // 16 PUSH SS
    case 0x16:
      if constexpr (kAside) goto aside;
      Push<V>(r_.seg[kSS]);
      break;
    // 17 POP SS
    case 0x17:
      if constexpr (kAside) goto aside;
      r_.seg[kSS] = static_cast<uint16_t>(Pop<V>());
      after |= kShadow;
      break;
    // 18 SBB Eb,Gb
    case 0x18:
      if constexpr (kAside) goto aside;
      AluRmReg<uint8_t, AluOp::kSbb, A>(seg);
      break;
    // 19 SBB Ev,Gv
    case 0x19:
      if constexpr (kAside) goto aside;
      AluRmReg<V, AluOp::kSbb, A>(seg);
      break;
    // 1A SBB Gb,Eb
    case 0x1A:
      if constexpr (kAside) goto aside;
      AluRegRm<uint8_t, AluOp::kSbb, A>(seg);
      break;
    // 1B SBB Gv,Ev
    case 0x1B:
      if constexpr (kAside) goto aside;
      AluRegRm<V, AluOp::kSbb, A>(seg);
      break;
    // 1C SBB AL,Ib
    case 0x1C:
      if constexpr (kAside) goto aside;
      AluAccImm<uint8_t, AluOp::kSbb>();
      break;
    // 1D SBB AX,Iv
    case 0x1D:
      if constexpr (kAside) goto aside;
      AluAccImm<V, AluOp::kSbb>();
      break;
    // 1E PUSH DS
    case 0x1E:
      if constexpr (kAside) goto aside;
      Push<V>(r_.seg[kDS]);
      break;
    // 1F POP DS
    case 0x1F:
      if constexpr (kAside) goto aside;
      r_.seg[kDS] = static_cast<uint16_t>(Pop<V>());
      after |= kShadow;
      break;
    // 20 AND Eb,Gb
    case 0x20:
      if constexpr (kAside) goto aside;
      AluRmReg<uint8_t, AluOp::kAnd, A>(seg);
      break;
    // 21 AND Ev,Gv
    case 0x21:
      if constexpr (kAside) goto aside;
      AluRmReg<V, AluOp::kAnd, A>(seg);
      break;
    // 22 AND Gb,Eb
    case 0x22:
      if constexpr (kAside) goto aside;
      AluRegRm<uint8_t, AluOp::kAnd, A>(seg);
      break;
    // 23 AND Gv,Ev
    case 0x23:
      if constexpr (kAside) goto aside;
      AluRegRm<V, AluOp::kAnd, A>(seg);
      break;
    // 24 AND AL,Ib
    case 0x24:
      if constexpr (kAside) goto aside;
      AluAccImm<uint8_t, AluOp::kAnd>();
      break;
    // 25 AND AX,Iv
    case 0x25:
      if constexpr (kAside) goto aside;
      AluAccImm<V, AluOp::kAnd>();
      break;
    // 26 ES: prefix
    case 0x26:
      seg = kES;
      CheckLength(start_ip);
      goto next_opcode;
    // 28 SUB Eb,Gb
    case 0x28:
      if constexpr (kAside) goto aside;
      AluRmReg<uint8_t, AluOp::kSub, A>(seg);
      break;
    // 29 SUB Ev,Gv
    case 0x29:
      if constexpr (kAside) goto aside;
      AluRmReg<V, AluOp::kSub, A>(seg);
      break;
    // 2A SUB Gb,Eb
    case 0x2A:
      if constexpr (kAside) goto aside;
      AluRegRm<uint8_t, AluOp::kSub, A>(seg);
      break;
    // 2B SUB Gv,Ev
    case 0x2B:
      if constexpr (kAside) goto aside;
      AluRegRm<V, AluOp::kSub, A>(seg);
      break;
    // 2C SUB AL,Ib
    case 0x2C:
      if constexpr (kAside) goto aside;
      AluAccImm<uint8_t, AluOp::kSub>();
      break;
    // 2D SUB AX,Iv
    case 0x2D:
      if constexpr (kAside) goto aside;
      AluAccImm<V, AluOp::kSub>();
      break;
    // 2E CS: prefix
    case 0x2E:
      seg = kCS;
      CheckLength(start_ip);
      goto next_opcode;
    // 30 XOR Eb,Gb
    case 0x30:
      if constexpr (kAside) goto aside;
      AluRmReg<uint8_t, AluOp::kXor, A>(seg);
      break;
    // 31 XOR Ev,Gv
    case 0x31:
      if constexpr (kAside) goto aside;
      AluRmReg<V, AluOp::kXor, A>(seg);
      break;
    // 32 XOR Gb,Eb
    case 0x32:
      if constexpr (kAside) goto aside;
      AluRegRm<uint8_t, AluOp::kXor, A>(seg);
      break;
    // 33 XOR Gv,Ev
    case 0x33:
      if constexpr (kAside) goto aside;
      AluRegRm<V, AluOp::kXor, A>(seg);
      break;
    // 34 XOR AL,Ib
    case 0x34:
      if constexpr (kAside) goto aside;
      AluAccImm<uint8_t, AluOp::kXor>();
      break;
    // 35 XOR AX,Iv
    case 0x35:
      if constexpr (kAside) goto aside;
      AluAccImm<V, AluOp::kXor>();
      break;
    // 36 SS: prefix
    case 0x36:
      seg = kSS;
      CheckLength(start_ip);
      goto next_opcode;
    // 38 CMP Eb,Gb
    case 0x38:
      if constexpr (kAside) goto aside;
      AluRmReg<uint8_t, AluOp::kCmp, A>(seg);
      break;
    // 39 CMP Ev,Gv
    case 0x39:
      if constexpr (kAside) goto aside;
      AluRmReg<V, AluOp::kCmp, A>(seg);
      break;
    // 3A CMP Gb,Eb
    case 0x3A:
      if constexpr (kAside) goto aside;
      AluRegRm<uint8_t, AluOp::kCmp, A>(seg);
      break;
    // 3B CMP Gv,Ev
    case 0x3B:
      if constexpr (kAside) goto aside;
      AluRegRm<V, AluOp::kCmp, A>(seg);
      break;
    // 3C CMP AL,Ib
    case 0x3C:
      if constexpr (kAside) goto aside;
      AluAccImm<uint8_t, AluOp::kCmp>();
      break;
    // 3D CMP AX,Iv
    case 0x3D:
      if constexpr (kAside) goto aside;
      AluAccImm<V, AluOp::kCmp>();
      break;
    // 3E DS: prefix
    case 0x3E:
      seg = kDS;
      CheckLength(start_ip);
      goto next_opcode;
    // 40-47 INC r16 / r32
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x44:
    case 0x45:
    case 0x46:
    case 0x47: SetReg<V>(opcode & 7, Inc<V>(Reg<V>(opcode & 7))); break;
    // 48-4F DEC r16 / r32
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x4B:
    case 0x4C:
    case 0x4D:
    case 0x4E:
    case 0x4F: SetReg<V>(opcode & 7, Dec<V>(Reg<V>(opcode & 7))); break;
    // 50-57 PUSH r16 / r32
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x55:
    case 0x56:
    case 0x57: Push<V>(Reg<V>(opcode & 7)); break;
    // 54 PUSH SP: the 8086 and 80186 store SP as it is after the push, later chips as it
    // was before
    case 0x54:
      if (traits_.push_sp_before) {
        Push<V>(Reg<V>(kSP));
        break;
      }
      r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] - 2);
      Store<uint16_t>(r_.seg[kSS], r_.gp[kSP], r_.gp[kSP]);
      break;
    // 58-5F POP r16 / r32
    case 0x58:
    case 0x59:
    case 0x5A:
    case 0x5B:
    case 0x5C:
    case 0x5D:
    case 0x5E:
    case 0x5F: {
      const V value = Pop<V>();
      SetReg<V>(opcode & 7, value);
      break;
    }
    // 63-67: 8086 jumps; nothing on the 80186 and 286 (ARPL is protected mode only);
    // on the 386 64 and 65 are the FS: and GS: prefixes, 66 and 67 the operand- and
    // address-size prefixes
    case 0x64:
    case 0x65:
      if (traits_.is_386) {
        seg = opcode == 0x64 ? kFS : kGS;
        CheckLength(start_ip);
        goto next_opcode;
      }
      [[fallthrough]];
    case 0x63:
      if (!traits_.has_186_instructions) {
        ShortJump(Condition(opcode & 0x0F));
        break;
      }
      InvalidOpcode(start_ip);
      break;
    case 0x66:
    case 0x67:
      if (traits_.is_386) {
        CheckLength(start_ip);
        if (opcode == 0x66) {
          if constexpr (sizeof(V) == 4) {
            goto next_opcode;
          } else if constexpr (kWhere == kInWideLoop) {
            // The wide loop runs 32-bit operands in place.
            const bool outer = cpu_.in_sized_;
            cpu_.sized_sp_ = r_.gp[kSP];
            cpu_.in_sized_ = true;
            Dispatch<uint32_t, A, kWhere>(start_ip, seg, rep, after, remaining, stepping);
            cpu_.in_sized_ = outer;
            break;
          } else {
            OnItsOwn<uint32_t, A>(start_ip, seg, rep, after, remaining, stepping);
            // In a narrow loop, the rest of the run goes to the wide loop, which runs
            // 32-bit operands in place.
            if constexpr (kWhere == kInNarrowLoop) after |= kWiden;
            break;
          }
        }
        if constexpr (sizeof(A) == 4) {
          goto next_opcode;
        } else {
          OnItsOwn<V, uint32_t>(start_ip, seg, rep, after, remaining, stepping);
          break;
        }
      }
      if (!traits_.has_186_instructions) {
        ShortJump(Condition(opcode & 0x0F));
        break;
      }
      InvalidOpcode(start_ip);
      break;
    // 68 PUSH Iv (80186)
    case 0x68:
      if constexpr (kAside) goto aside;
      if (!traits_.has_186_instructions) {
        ShortJump(Condition(opcode & 0x0F));
        break;
      }
      Push<V>(FetchImm<V>());
      break;
    // 6A PUSH Ib sign-extended (80186)
    case 0x6A:
      if constexpr (kAside) goto aside;
      if (!traits_.has_186_instructions) {
        ShortJump(Condition(opcode & 0x0F));
        break;
      }
      Push<V>(SignExtendByte<V>(Fetch8()));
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
    case 0x82:
      if constexpr (kAside) goto aside;
      AluGroup<uint8_t, A>(seg, false);
      break;
    // 81 ALU Ev,Iv
    case 0x81: AluGroup<V, A>(seg, false); break;
    // 83 ALU Ev,Ib sign-extended
    case 0x83: AluGroup<V, A>(seg, true); break;
    // 84 TEST Eb,Gb
    case 0x84: {
      if constexpr (kAside) goto aside;
      const OperandOf<A> o = Decode<A>(Fetch8(), seg);
      Alu<uint8_t, AluOp::kAnd>(Read<uint8_t>(o), Reg<uint8_t>(o.reg));
      break;
    }
    // 85 TEST Ev,Gv
    case 0x85: {
      if constexpr (kAside) goto aside;
      const OperandOf<A> o = Decode<A>(Fetch8(), seg);
      Alu<V, AluOp::kAnd>(Read<V>(o), Reg<V>(o.reg));
      break;
    }
    // 86 XCHG Eb,Gb
    case 0x86: {
      if constexpr (kAside) goto aside;
      const OperandOf<A> o = Decode<A>(Fetch8(), seg);
      const uint8_t value = Read<uint8_t>(o);
      Write<uint8_t>(o, Reg<uint8_t>(o.reg));
      SetReg<uint8_t>(o.reg, value);
      break;
    }
    // 87 XCHG Ev,Gv
    case 0x87: {
      if constexpr (kAside) goto aside;
      const OperandOf<A> o = Decode<A>(Fetch8(), seg);
      const V value = Read<V>(o);
      Write<V>(o, Reg<V>(o.reg));
      SetReg<V>(o.reg, value);
      break;
    }
    // 88 MOV Eb,Gb
    case 0x88:
      if constexpr (kAside) goto aside;
      MovRmReg<uint8_t, A>(seg);
      break;
    // 89 MOV Ev,Gv
    case 0x89: MovRmReg<V, A>(seg); break;
    // 8A MOV Gb,Eb
    case 0x8A:
      if constexpr (kAside) goto aside;
      MovRegRm<uint8_t, A>(seg);
      break;
    // 8B MOV Gv,Ev
    case 0x8B: MovRegRm<V, A>(seg); break;
    // 8C MOV Ev,Sw (on the 8086 and 80186 reg 4-7 name the same four segment registers);
    // a 32-bit register destination gets the selector zero-extended
    case 0x8C: {
      if constexpr (kAside) goto aside;
      const OperandOf<A> o = Decode<A>(Fetch8(), seg);
      if (traits_.segment_registers == 0) {
        Write<uint16_t>(o, r_.seg[o.reg & 3]);
      } else if (o.reg >= traits_.segment_registers) {
        InvalidOpcode(start_ip);
      } else if (o.is_reg) {
        SetReg<V>(o.rm, r_.seg[o.reg]);
      } else {
        Write<uint16_t>(o, r_.seg[o.reg]);
      }
      break;
    }
    // 8D LEA Gv,M
    case 0x8D: {
      if constexpr (kAside) goto aside;
      const OperandOf<A> o = Decode<A>(Fetch8(), seg);
      if (o.is_reg) {
        if (traits_.invalid_opcode_fault) {
          InvalidOpcode(start_ip);
        }
        break;
      }
      SetReg<V>(o.reg, static_cast<V>(o.offset));
      break;
    }
    // 8E MOV Sw,Ew
    case 0x8E: {
      if constexpr (kAside) goto aside;
      const OperandOf<A> o = Decode<A>(Fetch8(), seg);
      if (traits_.segment_registers != 0 && (o.reg >= traits_.segment_registers || o.reg == kCS)) {
        InvalidOpcode(start_ip);
        break;
      }
      const uint16_t value = Read<uint16_t>(o);
      const uint8_t target = traits_.segment_registers == 0 ? (o.reg & 3) : o.reg;
      if (target == kCS) {
        SetCs(value);
      } else {
        r_.seg[target] = value;
      }
      after |= kShadow;
      break;
    }
    // 90 NOP (XCHG AX,AX)
    case 0x90: break;
    // 91-97 XCHG AX,r16 / EAX,r32
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
    case 0x95:
    case 0x96:
    case 0x97: {
      if constexpr (kAside) goto aside;
      const V value = Reg<V>(opcode & 7);
      SetReg<V>(opcode & 7, Reg<V>(kAX));
      SetReg<V>(kAX, value);
      break;
    }
    // 98 CBW; CWDE
    case 0x98:
      if constexpr (kAside) goto aside;
      if constexpr (sizeof(V) == 2) {
        r_.gp[kAX] = SignExtendByte<uint16_t>(r_.al());
      } else {
        SetReg<uint32_t>(kAX, static_cast<uint32_t>(static_cast<int16_t>(r_.gp[kAX])));
      }
      break;
    // 99 CWD; CDQ
    case 0x99:
      if constexpr (kAside) goto aside;
      SetReg<V>(kDX, (Reg<V>(kAX) >> (kBits<V> - 1)) ? static_cast<V>(~V{0}) : 0);
      break;
    // 9B WAIT: no coprocessor keeps the processor waiting; a coprocessor may have an
    // error to report
    case 0x9B:
      if (cpu_.fpu_) [[unlikely]]
        Wait(start_ip);
      if (cpu_.stop_) after |= kLeave;
      break;
    // 9C PUSHF; PUSHFD (VM and RF read as clear in real mode)
    case 0x9C:
      if constexpr (kAside) goto aside;
      if constexpr (sizeof(V) == 4) {
        Push<V>(Flags() | static_cast<uint32_t>(cpu_.eflags_high_) << 16);
      } else {
        Push<V>(Flags());
      }
      break;
    // 9D POPF; POPFD
    case 0x9D: {
      if constexpr (kAside) goto aside;
      const V value = Pop<V>();
      SetFlags(static_cast<uint16_t>(value));
      if constexpr (sizeof(V) == 4) SetUpperFlags(value);
      if (cpu_.interrupt_request_ && (flags_ & kFlagIF)) after |= kLeave;
      break;
    }
    // 9E SAHF
    case 0x9E:
      if constexpr (kAside) goto aside;
      SetFlags(static_cast<uint16_t>((Flags() & 0xFF00) | r_.ah()));
      break;
    // 9F LAHF
    case 0x9F:
      if constexpr (kAside) goto aside;
      r_.set_ah(static_cast<uint8_t>(Flags()));
      break;
    // A0 MOV AL,Ob
    case 0xA0: {
      if constexpr (kAside) goto aside;
      const A offset = FetchImm<A>();
      r_.set_al(Load<uint8_t>(r_.seg[SourceSegment(seg)], offset));
      break;
    }
    // A1 MOV AX,Ov
    case 0xA1: {
      const A offset = FetchImm<A>();
      SetReg<V>(kAX, Load<V>(r_.seg[SourceSegment(seg)], offset));
      break;
    }
    // A2 MOV Ob,AL
    case 0xA2: {
      if constexpr (kAside) goto aside;
      const A offset = FetchImm<A>();
      Store<uint8_t>(r_.seg[SourceSegment(seg)], offset, r_.al());
      break;
    }
    // A3 MOV Ov,AX
    case 0xA3: {
      const A offset = FetchImm<A>();
      Store<V>(r_.seg[SourceSegment(seg)], offset, Reg<V>(kAX));
      break;
    }
    // A4-AF the string instructions: one element here, the loop under REP with the
    // instructions seldom run
    // A4 MOVSB
    case 0xA4:
      if constexpr (kAside) goto aside;
      if (rep != 0) goto aside;
      StringElement<uint8_t, StringOp::kMovs, A>(seg, false);
      break;
    // A5 MOVSW
    case 0xA5:
      if constexpr (kAside) goto aside;
      if (rep != 0) goto aside;
      StringElement<V, StringOp::kMovs, A>(seg, false);
      break;
    // A6 CMPSB
    case 0xA6:
      if constexpr (kAside) goto aside;
      if (rep != 0) goto aside;
      StringElement<uint8_t, StringOp::kCmps, A>(seg, false);
      break;
    // A7 CMPSW
    case 0xA7:
      if constexpr (kAside) goto aside;
      if (rep != 0) goto aside;
      StringElement<V, StringOp::kCmps, A>(seg, false);
      break;
    // A8 TEST AL,Ib
    case 0xA8:
      if constexpr (kAside) goto aside;
      Alu<uint8_t, AluOp::kAnd>(r_.al(), Fetch8());
      break;
    // A9 TEST AX,Iv
    case 0xA9:
      if constexpr (kAside) goto aside;
      Alu<V, AluOp::kAnd>(Reg<V>(kAX), FetchImm<V>());
      break;
    // AA STOSB
    case 0xAA:
      if constexpr (kAside) goto aside;
      if (rep != 0) goto aside;
      StringElement<uint8_t, StringOp::kStos, A>(seg, false);
      break;
    // AB STOSW
    case 0xAB:
      if constexpr (kAside) goto aside;
      if (rep != 0) goto aside;
      StringElement<V, StringOp::kStos, A>(seg, false);
      break;
    // AC LODSB
    case 0xAC:
      if constexpr (kAside) goto aside;
      if (rep != 0) goto aside;
      StringElement<uint8_t, StringOp::kLods, A>(seg, false);
      break;
    // AD LODSW
    case 0xAD:
      if constexpr (kAside) goto aside;
      if (rep != 0) goto aside;
      StringElement<V, StringOp::kLods, A>(seg, false);
      break;
    // AE SCASB
    case 0xAE:
      if constexpr (kAside) goto aside;
      if (rep != 0) goto aside;
      StringElement<uint8_t, StringOp::kScas, A>(seg, false);
      break;
    // AF SCASW
    case 0xAF:
      if constexpr (kAside) goto aside;
      if (rep != 0) goto aside;
      StringElement<V, StringOp::kScas, A>(seg, false);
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
    // B8-BF MOV r16,Iv / r32,Id
    case 0xB8:
    case 0xB9:
    case 0xBA:
    case 0xBB:
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xBF: SetReg<V>(opcode & 7, FetchImm<V>()); break;
    // C2 RET Iw
    case 0xC2:
      if constexpr (kAside) goto aside;
      ReturnNear<V>(Fetch16());
      break;
    // C3 RET
    case 0xC3:
      if constexpr (kAside) goto aside;
      ReturnNear<V>(0);
      break;
    // C6 MOV Eb,Ib; reg 1-7 move as well on the 8086
    case 0xC6: {
      if constexpr (kAside) goto aside;
      const OperandOf<A> o = Decode<A>(Fetch8(), seg);
      if (traits_.invalid_opcode_fault && o.reg != 0) {
        InvalidOpcode(start_ip);
        break;
      }
      Write<uint8_t>(o, Fetch8());
      break;
    }
    // C7 MOV Ev,Iv; reg 1-7 move as well on the 8086
    case 0xC7: {
      const OperandOf<A> o = Decode<A>(Fetch8(), seg);
      if (traits_.invalid_opcode_fault && o.reg != 0) {
        InvalidOpcode(start_ip);
        break;
      }
      Write<V>(o, FetchImm<V>());
      break;
    }
    // D0 shift Eb,1
    case 0xD0:
      if constexpr (kAside) goto aside;
      ShiftGroup<uint8_t, A>(seg, 0);
      break;
    // D1 shift Ev,1
    case 0xD1: ShiftGroup<V, A>(seg, 0); break;
    // D2 shift Eb,CL
    case 0xD2:
      if constexpr (kAside) goto aside;
      ShiftGroup<uint8_t, A>(seg, 1);
      break;
    // D3 shift Ev,CL
    case 0xD3: ShiftGroup<V, A>(seg, 1); break;
    // E0-E3 count in CX, or ECX under the address-size prefix (LOOPD, JECXZ)
    // E0 LOOPNZ Jb
    case 0xE0:
      if constexpr (kAside) goto aside;
      SetReg<A>(kCX, static_cast<A>(Reg<A>(kCX) - 1));
      ShortJump(Reg<A>(kCX) != 0 && !ZeroFlag());
      break;
    // E1 LOOPZ Jb
    case 0xE1:
      if constexpr (kAside) goto aside;
      SetReg<A>(kCX, static_cast<A>(Reg<A>(kCX) - 1));
      ShortJump(Reg<A>(kCX) != 0 && ZeroFlag());
      break;
    // E2 LOOP Jb
    case 0xE2:
      if constexpr (kAside) goto aside;
      SetReg<A>(kCX, static_cast<A>(Reg<A>(kCX) - 1));
      ShortJump(Reg<A>(kCX) != 0);
      break;
    // E3 JCXZ Jb
    case 0xE3:
      if constexpr (kAside) goto aside;
      ShortJump(Reg<A>(kCX) == 0);
      break;
    // E8 CALL Jv
    case 0xE8: {
      if constexpr (kAside) goto aside;
      const V displacement = FetchImm<V>();
      const uint16_t target = NearTarget<V>(static_cast<V>(ip_ + displacement));
      Push<V>(ip_);
      ip_ = target;
      break;
    }
    // E9 JMP Jv
    case 0xE9: {
      if constexpr (kAside) goto aside;
      const V displacement = FetchImm<V>();
      ip_ = NearTarget<V>(static_cast<V>(ip_ + displacement));
      break;
    }
    // EB JMP Jb
    case 0xEB: ShortJump(true); break;
    // F0 LOCK prefix; F1 does the same on the 8086
    case 0xF0:
    case 0xF1: CheckLength(start_ip); goto next_opcode;
    // F2 REPNZ prefix
    case 0xF2:
      rep = kRepNe;
      CheckLength(start_ip);
      goto next_opcode;
    // F3 REPZ prefix
    case 0xF3:
      rep = kRepE;
      CheckLength(start_ip);
      goto next_opcode;
    // F5 CMC
    case 0xF5: cf_ ^= 1; break;
    // F6 group 3 Eb
    case 0xF6:
      if constexpr (kAside) goto aside;
      Group3<uint8_t, A>(seg, rep, start_ip);
      break;
    // F7 group 3 Ev
    case 0xF7:
      if constexpr (kAside) goto aside;
      Group3<V, A>(seg, rep, start_ip);
      break;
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
    // FF group 5: INC, DEC, CALL, CALL far, JMP, JMP far, PUSH (reg 7 pushes too)
    case 0xFF: {
      if constexpr (kAside) goto aside;
      const OperandOf<A> o = Decode<A>(Fetch8(), seg);
      switch (o.reg) {
        case 0: Write<V>(o, Inc<V>(Read<V>(o))); break;
        case 1: Write<V>(o, Dec<V>(Read<V>(o))); break;
        case 2: {
          const uint16_t target = NearTarget<V>(Read<V>(o));
          Push<V>(ip_);
          ip_ = target;
          break;
        }
        case 4: ip_ = NearTarget<V>(Read<V>(o)); break;
        case 3:
        case 5: {
          if (o.is_reg) {
            // No memory holds the pointer: the 80186 refuses, the 8086 does as
            // FE /3 and /5 do with a register.
            if (traits_.invalid_opcode_fault) {
              InvalidOpcode(start_ip);
            } else if constexpr (sizeof(A) == 2) {
              ByteGroup5(o);
            }
            break;
          }
          const V offset = Read<V>(o);
          const uint16_t segment = ReadAfter<uint16_t>(o, sizeof(V));
          const uint16_t target = NearTarget<V>(offset);
          if (o.reg == 3) {
            Push<V>(r_.seg[kCS]);
            Push<V>(ip_);
          }
          SetCs(segment);
          ip_ = target;
          break;
        }
        default: {
          if (o.reg == 7 && traits_.invalid_opcode_fault) {
            InvalidOpcode(start_ip);
            break;
          }
          if (traits_.push_sp_before) {
            Push<V>(Read<V>(o));
            break;
          }
          // On the 8086 and 80186 SP moves before the operand is read: PUSH SP stores
          // the new SP.
          r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] - 2);
          const uint16_t value = Read<uint16_t>(o);
          Store<uint16_t>(r_.seg[kSS], r_.gp[kSP], value);
          break;
        }
      }
      break;
    }
    // The rest, out of the loop's code: the instructions seldom run, on an interpreter
    // of their own; in the wide loop, whatever it does not run in place, from the opcode
    // on, on an interpreter of its own for the size pair.
    default:
    aside:
      if constexpr (kAside) {
        ip_ = static_cast<uint16_t>(ip_ - 1);
        OnItsOwn<V, A>(start_ip, seg, rep, after, remaining, stepping);
      } else {
        Live live = Export();
        const Sized rest =
            RestOn<V, A>(cpu_, live, opcode, start_ip, seg, rep, after, remaining, stepping);
        Import(live);
        after = rest.after;
        remaining = rest.remaining;
      }
      break;
  }
}

// The instructions of the one-byte page that running code meets seldom, or that hand
// over to the host or to an interrupt handler anyway: outside the loops, so that the
// loops' code holds only what runs most, and builds in a fraction of the time.
template <typename V, typename A>
Interpreter::Sized Interpreter::RestOn(Cpu& cpu, Live& live, uint8_t opcode, uint16_t start_ip,
                                       uint8_t seg, uint8_t rep, uint8_t after, uint64_t remaining,
                                       bool stepping) {
  Interpreter rest(cpu, live);
  rest.start_ip_ = start_ip;
  rest.Rest<V, A>(opcode, start_ip, seg, rep, after, remaining, stepping);
  live = rest.Export();
  return {after, remaining};
}

template <typename V, typename A>
void Interpreter::Rest(uint8_t opcode, uint16_t start_ip, uint8_t seg, uint8_t rep, uint8_t& after,
                       uint64_t& remaining, bool stepping) {
  switch (opcode) {
    // 27 DAA
    case 0x27: Daa(); break;
    // 2F DAS
    case 0x2F: Das(); break;
    // 37 AAA
    case 0x37: AsciiAdjust(false); break;
    // 3F AAS
    case 0x3F: AsciiAdjust(true); break;
    // 60 PUSHA / PUSHAD (80186); on the 8086 60-6F are 70-7F
    case 0x60: {
      if (!traits_.has_186_instructions) {
        ShortJump(Condition(opcode & 0x0F));
        break;
      }
      const V sp = Reg<V>(kSP);
      for (uint8_t n = kAX; n <= kDI; ++n) Push<V>(n == kSP ? sp : Reg<V>(n));
      break;
    }
    // 61 POPA / POPAD (80186): the saved SP is skipped
    case 0x61:
      if (!traits_.has_186_instructions) {
        ShortJump(Condition(opcode & 0x0F));
        break;
      }
      for (int n = kDI; n >= kAX; --n) {
        const V value = Pop<V>();
        if (n != kSP) SetReg<V>(static_cast<uint8_t>(n), value);
      }
      break;
    // 62 BOUND Gv,Ma (80186): INT 5 with IP on the instruction when out of range
    case 0x62: {
      if (!traits_.has_186_instructions) {
        ShortJump(Condition(opcode & 0x0F));
        break;
      }
      const OperandOf<A> o = Decode<A>(Fetch8(), seg);
      if (o.is_reg) {
        InvalidOpcode(start_ip);
        break;
      }
      using Signed = std::make_signed_t<V>;
      const auto index = static_cast<Signed>(Reg<V>(o.reg));
      const auto lower = static_cast<Signed>(Read<V>(o));
      const auto upper = static_cast<Signed>(ReadAfter<V>(o, sizeof(V)));
      if (index < lower || index > upper) {
        ip_ = start_ip;
        Interrupt(kBoundVector);
      }
      break;
    }
    // 69 IMUL Gv,Ev,Iv and 6B IMUL Gv,Ev,Ib (80186)
    case 0x69:
    case 0x6B: {
      if (!traits_.has_186_instructions) {
        ShortJump(Condition(opcode & 0x0F));
        break;
      }
      const OperandOf<A> o = Decode<A>(Fetch8(), seg);
      const V value = Read<V>(o);
      const V imm = opcode == 0x69 ? FetchImm<V>() : SignExtendByte<V>(Fetch8());
      SetReg<V>(o.reg, SignedProduct<V>(value, imm));
      break;
    }
    // 6C INSB (80186)
    case 0x6C:
      if (!traits_.has_186_instructions) {
        ShortJump(Condition(opcode & 0x0F));
        break;
      }
      String<uint8_t, StringOp::kIns, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      if (cpu_.stop_) after |= kLeave;
      break;
    // 6D INSW (80186)
    case 0x6D:
      if (!traits_.has_186_instructions) {
        ShortJump(Condition(opcode & 0x0F));
        break;
      }
      String<V, StringOp::kIns, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      if (cpu_.stop_) after |= kLeave;
      break;
    // 6E OUTSB (80186)
    case 0x6E:
      if (!traits_.has_186_instructions) {
        ShortJump(Condition(opcode & 0x0F));
        break;
      }
      String<uint8_t, StringOp::kOuts, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      if (cpu_.stop_) after |= kLeave;
      break;
    // 6F OUTSW (80186)
    case 0x6F:
      if (!traits_.has_186_instructions) {
        ShortJump(Condition(opcode & 0x0F));
        break;
      }
      String<V, StringOp::kOuts, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      if (cpu_.stop_) after |= kLeave;
      break;
    // 8F POP Ev; reg 1-7 pop as well on the 8086
    case 0x8F: {
      const uint8_t modrm = Fetch8();
      if (traits_.invalid_opcode_fault && (modrm & 0x38) != 0) {
        InvalidOpcode(start_ip);
        break;
      }
      const V value = Pop<V>();
      const OperandOf<A> o = Decode<A>(modrm, seg);
      Write<V>(o, value);
      break;
    }
    // 9A CALL Ap
    case 0x9A: {
      const V offset = FetchImm<V>();
      const uint16_t segment = Fetch16();
      Push<V>(r_.seg[kCS]);
      Push<V>(ip_);
      SetCs(segment);
      ip_ = NearTarget<V>(offset);
      break;
    }
    // A4-AF the string instructions under REP, whose loop is here
    // A4 MOVSB
    case 0xA4:
      String<uint8_t, StringOp::kMovs, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      break;
    // A5 MOVSW
    case 0xA5:
      String<V, StringOp::kMovs, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      break;
    // A6 CMPSB
    case 0xA6:
      String<uint8_t, StringOp::kCmps, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      break;
    // A7 CMPSW
    case 0xA7:
      String<V, StringOp::kCmps, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      break;
    // AA STOSB
    case 0xAA:
      String<uint8_t, StringOp::kStos, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      break;
    // AB STOSW
    case 0xAB:
      String<V, StringOp::kStos, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      break;
    // AC LODSB
    case 0xAC:
      String<uint8_t, StringOp::kLods, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      break;
    // AD LODSW
    case 0xAD:
      String<V, StringOp::kLods, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      break;
    // AE SCASB
    case 0xAE:
      String<uint8_t, StringOp::kScas, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      break;
    // AF SCASW
    case 0xAF:
      String<V, StringOp::kScas, A>({seg, rep, start_ip}, remaining, stepping, after & kTrap);
      break;
    // C0 shift Eb,Ib (80186); RET Iw on the 8086
    case 0xC0:
      if (traits_.has_186_instructions) {
        ShiftGroup<uint8_t, A>(seg, 2);
      } else {
        ReturnNear<V>(Fetch16());
      }
      break;
    // C1 shift Ev,Ib (80186); RET on the 8086
    case 0xC1:
      if (traits_.has_186_instructions) {
        ShiftGroup<V, A>(seg, 2);
      } else {
        ReturnNear<V>(0);
      }
      break;
    // C4 LES Gv,Mp; C5 LDS Gv,Mp
    case 0xC4:
    case 0xC5: {
      const OperandOf<A> o = Decode<A>(Fetch8(), seg);
      if (o.is_reg) {
        if (traits_.invalid_opcode_fault) {
          InvalidOpcode(start_ip);
        }
        break;
      }
      const V offset = Read<V>(o);
      r_.seg[opcode == 0xC4 ? kES : kDS] = ReadAfter<uint16_t>(o, sizeof(V));
      SetReg<V>(o.reg, offset);
      break;
    }
    // C8 ENTER Iw,Ib (80186); RETF Iw on the 8086
    case 0xC8: {
      if (!traits_.has_186_instructions) {
        ReturnFar<uint16_t>(Fetch16());
        break;
      }
      // The stack is 16-bit in real mode: BP and SP move, the operand size says how
      // much each saved frame pointer takes.
      const uint16_t size = Fetch16();
      const uint8_t level = Fetch8() & 0x1F;
      Push<V>(Reg<V>(kBP));
      // The frame pointer saved for the nesting level is eSP as a whole.
      const V frame = Reg<V>(kSP);
      if (level > 0) {
        for (int i = 1; i < level; ++i) {
          r_.gp[kBP] = static_cast<uint16_t>(r_.gp[kBP] - sizeof(V));
          Push<V>(Load<V>(r_.seg[kSS], r_.gp[kBP]));
        }
        Push<V>(frame);
      }
      r_.gp[kBP] = static_cast<uint16_t>(frame);
      r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] - size);
      break;
    }
    // C9 LEAVE (80186); RETF on the 8086
    case 0xC9:
      if (!traits_.has_186_instructions) {
        ReturnFar<uint16_t>(0);
        break;
      }
      {
        // The saved BP is read before SP moves, so that a fault leaves SP alone.
        const V saved = Load<V>(r_.seg[kSS], r_.gp[kBP]);
        r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kBP] + sizeof(V));
        SetReg<V>(kBP, saved);
        break;
      }
    // CA RETF Iw
    case 0xCA: ReturnFar<V>(Fetch16()); break;
    // CB RETF
    case 0xCB: ReturnFar<V>(0); break;
    // CC INT 3
    case 0xCC: Interrupt(3); break;
    // CD INT Ib
    case 0xCD: Interrupt(Fetch8()); break;
    // CE INTO
    case 0xCE:
      if (OverflowFlag()) Interrupt(4);
      break;
    // CF IRET; IRETD
    case 0xCF: {
      const V offset = Pop<V>();
      const auto segment = static_cast<uint16_t>(Pop<V>());
      const V flags = Pop<V>();
      ip_ = NearTarget<V>(offset);
      SetCs(segment);
      SetFlags(static_cast<uint16_t>(flags));
      if constexpr (sizeof(V) == 4) SetUpperFlags(flags);
      if (cpu_.interrupt_request_ && (flags_ & kFlagIF)) after |= kLeave;
      break;
    }
    // D4 AAM Ib: a zero base fails as the division microcode does
    case 0xD4: {
      const uint8_t base = Fetch8();
      if (base == 0) {
        SetArithFlags(SubFlags<uint8_t>(0, 0, 0));
        Fault(kDivideErrorVector, start_ip);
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
      r_.set_al(Load<uint8_t>(r_.seg[SourceSegment(seg)], static_cast<A>(Reg<A>(kBX) + r_.al())));
      break;
    // D8-DF ESC: the coprocessor's, or with none the operand is decoded and ignored
    case 0xD8:
    case 0xD9:
    case 0xDA:
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
      Escape<V, A>(opcode, seg, start_ip);
      // An error raised on the coprocessor's line ends the run, so that its interrupt
      // comes at the next instruction boundary.
      if (cpu_.stop_) after |= kLeave;
      break;
    // E4 IN AL,Ib
    case 0xE4:
      NoteRunRemaining(remaining);
      r_.set_al(PortIn<uint8_t>(Fetch8()));
      if (cpu_.stop_) after |= kLeave;
      break;
    // E5 IN AX,Ib
    case 0xE5:
      NoteRunRemaining(remaining);
      SetReg<V>(kAX, PortIn<V>(Fetch8()));
      if (cpu_.stop_) after |= kLeave;
      break;
    // E6 OUT Ib,AL
    case 0xE6:
      NoteRunRemaining(remaining);
      PortOut<uint8_t>(Fetch8(), r_.al());
      if (cpu_.stop_) after |= kLeave;
      break;
    // E7 OUT Ib,AX
    case 0xE7:
      NoteRunRemaining(remaining);
      PortOut<V>(Fetch8(), Reg<V>(kAX));
      if (cpu_.stop_) after |= kLeave;
      break;
    // EA JMP Ap
    case 0xEA: {
      const V offset = FetchImm<V>();
      SetCs(Fetch16());
      ip_ = NearTarget<V>(offset);
      break;
    }
    // EC IN AL,DX
    case 0xEC:
      NoteRunRemaining(remaining);
      r_.set_al(PortIn<uint8_t>(r_.gp[kDX]));
      if (cpu_.stop_) after |= kLeave;
      break;
    // ED IN AX,DX
    case 0xED:
      NoteRunRemaining(remaining);
      SetReg<V>(kAX, PortIn<V>(r_.gp[kDX]));
      if (cpu_.stop_) after |= kLeave;
      break;
    // EE OUT DX,AL
    case 0xEE:
      NoteRunRemaining(remaining);
      PortOut<uint8_t>(r_.gp[kDX], r_.al());
      if (cpu_.stop_) after |= kLeave;
      break;
    // EF OUT DX,AX
    case 0xEF:
      NoteRunRemaining(remaining);
      PortOut<V>(r_.gp[kDX], Reg<V>(kAX));
      if (cpu_.stop_) after |= kLeave;
      break;
    // F4 HLT: the processor waits for the next interrupt
    case 0xF4:
      cpu_.halted_ = true;
      after |= kLeave;
      break;
    // FE group 4: INC/DEC Eb, and FE 38 lo hi, the trap to a native service
    case 0xFE: {
      const uint8_t modrm = Fetch8();
      if (modrm == kTrapModrm) {
        const uint16_t service = Fetch16();
        Commit();
        NoteRunRemaining(remaining);
        host_.Trap(service);
        Reload();
        if (cpu_.stop_) after |= kLeave;
        break;
      }
      const OperandOf<A> o = Decode<A>(modrm, seg);
      if (o.reg == 0) {
        Write<uint8_t>(o, Inc<uint8_t>(Read<uint8_t>(o)));
      } else if (o.reg == 1) {
        Write<uint8_t>(o, Dec<uint8_t>(Read<uint8_t>(o)));
      } else if (traits_.invalid_opcode_fault) {
        InvalidOpcode(start_ip);
      } else if constexpr (sizeof(A) == 2) {
        ByteGroup5(o);
      }
      break;
    }
  }
}

// What an instruction left for the end of its step; true when the run ends after it.
bool Interpreter::FinishStep(uint8_t after, uint64_t& remaining, uint64_t& budget, bool stepping) {
  if (after & kShadow) {
    // A segment register load (or STI) holds off interrupts and the single-step trap
    // until after the next instruction.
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
    InterruptAside(kSingleStepVector);
  }
  if (after & kEdge) RefreshEdge();
  if (after & kLeave) return true;
  if (after & kWiden) {
    // The rest of the run goes to the wide loop.
    cpu_.widen_ = true;
    cpu_.fault_remaining_ = remaining;
    return true;
  }
  return false;
}

// The 8086 and 80186 never fault on a segment's end. On the later chips a limit fault
// leaves the loop as an exception, caught outside the function the loop is in
// (RunWithLimitFaults), which enters INT 0Dh and starts the loop again: a handler in the
// loop's own function would keep its fields out of host registers, which costs a third
// of its speed.
template <bool kLimitFaults, bool kWide>
uint64_t Interpreter::Loop(uint64_t max_instructions, bool stepping) {
  // Instructions left in the budget; the budget grows by one after a segment register
  // load, whose next instruction always follows it.
  uint64_t remaining = max_instructions;
  uint64_t budget = max_instructions;
  // The loop is made for the models that fault or for those that do not: its code
  // leaves out what the others need.
  if (traits_.segment_limit != kLimitFaults) __builtin_unreachable();
  Steps<kLimitFaults, kWide>(remaining, budget, stepping);
  Commit();
  return budget - remaining;
}

template <bool kLimitFaults, bool kWide>
void Interpreter::Steps(uint64_t& remaining, uint64_t& budget, bool stepping) {
  // Decoded blocks run where there are any, unless TF or the edge copy asks for each
  // instruction to be looked at (trap_), or the budget ended inside a block; between
  // them, the interpreter runs one instruction. A single step runs without them.
  bool blocks_off = !cpu_.use_blocks_ || stepping;
  const bool count_clocks = cpu_.count_clocks_;
  while (remaining != 0) {
    if (trap_ == 0 && !blocks_off) [[likely]] {
      Live live = Export();
      remaining = count_clocks ? RunBlocksOn<true>(cpu_, live, remaining, blocks_off)
                               : RunBlocksOn<false>(cpu_, live, remaining, blocks_off);
      Import(live);
      if (remaining == 0) break;
    }
    --remaining;
    const uint16_t start_ip = ip_;
    if constexpr (kLimitFaults) {
      // What the fault's handler outside the loop needs to go on counting.
      start_ip_ = start_ip;
      cpu_.fault_remaining_ = remaining;
      cpu_.fault_budget_ = budget;
    }
    // What needs looking at after the instruction: kTrap, kShadow, kLeave, kWake, kEdge,
    // kWiden.
    uint8_t after = trap_;
    if (count_clocks) [[unlikely]] {
      Live live = Export();
      const Sized counted = CountedOn<kWide>(cpu_, live, start_ip, after, remaining, stepping);
      Import(live);
      after = counted.after;
      remaining = counted.remaining;
    } else {
      Dispatch<uint16_t, uint16_t, kWide ? kInWideLoop : kInNarrowLoop>(start_ip, kNoSegment, 0,
                                                                        after, remaining, stepping);
    }
    // What it wrote is not known: blocks are checked again before they run. Once they
    // are off, the next run's start does that.
    if (!blocks_off) ++cpu_.blocks_->epoch;
    if (after != 0) [[unlikely]] {
      if (FinishStep(after, remaining, budget, stepping)) break;
    }
  }
}

template <bool kWide>
Interpreter::Sized Interpreter::CountedOn(Cpu& cpu, Live& live, uint16_t start_ip, uint8_t after,
                                          uint64_t remaining, bool stepping) {
  Interpreter on(cpu, live);
  on.start_ip_ = start_ip;
  const InstructionCost cost = CostAt(cpu.model_, on.code_, start_ip, cpu.regs_.cl());
  const uint16_t cx = cpu.regs_.gp[kCX];
  on.Dispatch<uint16_t, uint16_t, kWide ? kInWideLoop : kInNarrowLoop>(start_ip, kNoSegment, 0,
                                                                       after, remaining, stepping);
  const uint32_t elements = cost.rep ? static_cast<uint16_t>(cx - cpu.regs_.gp[kCX]) : 0;
  cpu.clocks_ += cost.After(start_ip, on.ip_, elements);
  if (cpu.clocks_ >= cpu.clock_limit_) after |= kLeave;
  live = on.Export();
  return {after, remaining};
}

template <bool kLimitFaults, bool kWide>
uint64_t Interpreter::Run(uint64_t max_instructions, bool stepping) {
  return Loop<kLimitFaults, kWide>(max_instructions, stepping);
}

// Each loop in a flattened function of its own with an interpreter of its own, so that
// none shares another's registers. 16-bit code runs in the narrow loops; the wide loop,
// for the 386, also has the 32-bit operand forms in it, and a run moves there at its
// first operand-size prefix.
template <bool kLimitFaults, bool kWide>
[[gnu::flatten, gnu::noinline]] uint64_t InterpretModel(Cpu& cpu, uint64_t max_instructions,
                                                        bool stepping) {
  Interpreter interpreter(cpu);
  return interpreter.Run<kLimitFaults, kWide>(max_instructions, stepping);
}

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_DISPATCH_H_
