// The 0F page and the coprocessor escapes: the 286's machine status word (SMSW, LMSW, CLTS, the
// descriptor-table registers as real mode sees them) and the 386's additions that real-mode
// programs use (Jcc near, SETcc, MOVZX/MOVSX, the bit tests and scans, SHLD/SHRD, IMUL Gv,Ev,
// PUSH/POP FS/GS, LSS/LFS/LGS, MOV to and from CR0), the 486's (BSWAP, CMPXCHG, XADD,
// the cache and TLB instructions, CPUID) and the Pentium's (RDTSC, RDMSR/WRMSR for the
// time-stamp counter, CMPXCHG8B, CR4). Anything else raises INT 6. The ESC opcodes D8-DF
// go to the coprocessor, or find none.
//
// Facts from the Intel 80286 and 80386 programmer's reference manuals, the Intel486 and
// Pentium manuals and Intel's processor identification note (CPUID).
#ifndef VORK_VPC_CPU_PAGE0F_H_
#define VORK_VPC_CPU_PAGE0F_H_

#include <cstdint>

#include "vpc/cpu/strings.h"
#include "vpc/cpu/x87.h"

namespace vpc::interp {

// CR0 bits real mode cares about.
inline constexpr uint32_t kCr0Pe = 0x01;  // protected mode enable
inline constexpr uint32_t kCr0Em = 0x04;  // no coprocessor: ESC raises INT 7
inline constexpr uint32_t kCr0Ts = 0x08;  // task switched
inline constexpr uint32_t kCr0Mp = 0x02;  // WAIT honours TS
inline constexpr uint32_t kCr0Et = 0x10;  // a 387 rather than a 287; set from the 486 on
inline constexpr uint32_t kCr0Ne = 0x20;  // the 486 reports coprocessor errors as INT 10h
// The bits of CR0 the 486 and the Pentium have: PE, MP, EM, TS, ET, NE, WP, AM, NW, CD
// and PG; writes to the others are ignored.
inline constexpr uint32_t kCr0Bits486 = 0xE005003F;
// The bits of the Pentium's CR4 (VME, PVI, TSD, DE, PSE, MCE): none changes real mode.
// Setting any other raises INT 0Dh.
inline constexpr uint32_t kCr4Bits = 0x5F;
// The time-stamp counter's MSR, the one the virtual PC has.
inline constexpr uint32_t kMsrTsc = 0x10;

class TwoBytePage : public Strings {
 public:
  using Strings::Strings;

 protected:
  // A new MSW or CR0 from a program. PE cannot be set: protected mode is not part of the
  // virtual PC, so the write is refused with a message and the program goes on in real
  // mode. `mask` is the part the instruction loads (LMSW: the low four bits).
  void LoadCr0(uint32_t value, uint32_t mask) {
    if (value & kCr0Pe) {
      Commit();
      host_.Unsupported(
          "the program tried to switch the processor to protected mode, which the virtual PC "
          "does not emulate");
      Reload();
      value &= ~kCr0Pe;
    }
    if (traits_.has_486_instructions) value = (value & kCr0Bits486) | kCr0Et;
    cpu_.cr0_ = (cpu_.cr0_ & ~mask) | (value & mask);
  }

  // D8-DF ESC with no coprocessor: the operand is decoded and nothing else happens,
  // unless CR0 says there is no coprocessor (EM) or its state is stale (TS): then
  // INT 7. From the 286 on the operand's address is still checked against the segment.
  template <typename V, typename A>
  [[gnu::always_inline]] void Escape(uint8_t opcode, uint8_t seg, uint16_t start_ip) {
    if (cpu_.fpu_) [[unlikely]] {
      Numeric<V, A>(opcode, seg, start_ip);
      return;
    }
    const OperandOf<A> o = Decode<A>(Fetch8(), seg);
    if (!traits_.has_msw) return;
    if (cpu_.cr0_ & (kCr0Em | kCr0Ts)) {
      ip_ = start_ip;
      Interrupt(kNoCoprocessorVector);
      return;
    }
    // Bytes of each memory form, by opcode and reg field (environments and states in
    // their 16-bit layouts).
    // clang-format off
    static constexpr uint8_t kOperandBytes[8][8] = {
        {4, 4, 4, 4, 4, 4, 4, 4},          // D8 real32 arithmetic
        {4, 4, 4, 4, 14, 2, 14, 2},        // D9 FLD/FST real32, FLDENV, FLDCW, FSTENV, FSTCW
        {4, 4, 4, 4, 4, 4, 4, 4},          // DA int32 arithmetic
        {4, 4, 4, 4, 10, 10, 10, 10},      // DB int32 loads and stores, real80
        {8, 8, 8, 8, 8, 8, 8, 8},          // DC real64 arithmetic
        {8, 8, 8, 8, 94, 94, 94, 2},       // DD real64, FRSTOR, FSAVE, FSTSW
        {2, 2, 2, 2, 2, 2, 2, 2},          // DE int16 arithmetic
        {2, 2, 2, 2, 10, 8, 10, 8},        // DF int16, BCD, int64
    };
    // clang-format on
    if (!o.is_reg && traits_.segment_limit &&
        o.offset > 0x10000u - kOperandBytes[opcode & 7][o.reg]) {
      LimitFault();
    }
  }

  // 9B WAIT with a coprocessor: INT 7 when MP and TS are set; a pending error is reported
  // as at an ESC instruction.
  void Wait(uint16_t start_ip) {
    if ((cpu_.cr0_ & (kCr0Mp | kCr0Ts)) == (kCr0Mp | kCr0Ts)) {
      ip_ = start_ip;
      Interrupt(kNoCoprocessorVector);
      return;
    }
    if (PendingNumericError(start_ip)) return;
    ReportNumericError();
  }

  // Returns what the instruction leaves for the end of the step (kShadow after LSS).
  template <typename V, typename A>
  uint8_t Page0F(uint8_t seg, uint16_t start_ip) {
    Instruction in{start_ip, seg, 0, 0};
    const uint8_t opcode = Fetch8();
    if (!traits_.is_386) {
      switch (opcode) {
        case 0x01:
        case 0x06: break;
        default: InvalidOpcode(in.start_ip); return 0;
      }
    }
    switch (opcode) {
      // 0F 01 group 7: SGDT, SIDT, LGDT, LIDT, SMSW, LMSW
      case 0x01: Group7<A>(in); break;
      // 0F 06 CLTS
      case 0x06: cpu_.cr0_ &= ~kCr0Ts; break;
      // 0F 08 INVD; 0F 09 WBINVD: no cache to drop or write back
      case 0x08:
      case 0x09:
        if (!traits_.has_486_instructions) InvalidOpcode(in.start_ip);
        break;
      // 0F 20 MOV Rd,CRn; 0F 22 MOV CRn,Rd (the register form whatever mod says)
      case 0x20:
      case 0x22: {
        const uint8_t modrm = Fetch8();
        const uint8_t control = (modrm >> 3) & 7;
        const bool has_cr4 = control == 4 && traits_.has_pentium_instructions;
        if (control != 0 && control != 2 && control != 3 && !has_cr4) {
          InvalidOpcode(in.start_ip);
          break;
        }
        uint32_t& target = control == 0 ? cpu_.cr0_ : cpu_.control_[control];
        const uint32_t value = Reg<uint32_t>(modrm & 7);
        if (opcode == 0x20) {
          SetReg<uint32_t>(modrm & 7, target);
        } else if (control == 0) {
          LoadCr0(value, 0xFFFFFFFF);
        } else if (control == 4 && (value & ~kCr4Bits) != 0) {
          GeneralProtection(in.start_ip);
        } else {
          target = value;
        }
        break;
      }
      // 0F 30 WRMSR; 0F 32 RDMSR: ECX names the MSR, EDX:EAX holds it
      case 0x30:
      case 0x32: {
        if (!traits_.has_pentium_instructions) {
          InvalidOpcode(in.start_ip);
          break;
        }
        if (Reg<uint32_t>(kCX) != kMsrTsc) {
          GeneralProtection(in.start_ip);
          break;
        }
        if (opcode == 0x30) {
          cpu_.SetTimeStampCounter(static_cast<uint64_t>(Reg<uint32_t>(kDX)) << 32 |
                                   Reg<uint32_t>(kAX));
        } else {
          SetPair(cpu_.TimeStampCounter());
        }
        break;
      }
      // 0F 31 RDTSC
      case 0x31:
        if (!traits_.has_pentium_instructions) {
          InvalidOpcode(in.start_ip);
          break;
        }
        SetPair(cpu_.TimeStampCounter());
        break;
      // 0F A2 CPUID
      case 0xA2:
        if (traits_.cpuid_signature == 0) {
          InvalidOpcode(in.start_ip);
          break;
        }
        Identify();
        break;
      // 0F B0 CMPXCHG Eb,Gb; 0F B1 CMPXCHG Ev,Gv
      case 0xB0:
      case 0xB1:
        if (!traits_.has_486_instructions) {
          InvalidOpcode(in.start_ip);
          break;
        }
        if (opcode == 0xB0) {
          CompareExchange<uint8_t, A>(in.seg);
        } else {
          CompareExchange<V, A>(in.seg);
        }
        break;
      // 0F C0 XADD Eb,Gb; 0F C1 XADD Ev,Gv
      case 0xC0:
      case 0xC1:
        if (!traits_.has_486_instructions) {
          InvalidOpcode(in.start_ip);
          break;
        }
        if (opcode == 0xC0) {
          ExchangeAdd<uint8_t, A>(in.seg);
        } else {
          ExchangeAdd<V, A>(in.seg);
        }
        break;
      // 0F C7 group 9: CMPXCHG8B Mq (/1)
      case 0xC7: CompareExchange8Bytes<A>(in); break;
      // 0F C8-CF BSWAP: a 16-bit operand is left undefined by the manuals; the chips
      // clear it
      case 0xC8:
      case 0xC9:
      case 0xCA:
      case 0xCB:
      case 0xCC:
      case 0xCD:
      case 0xCE:
      case 0xCF:
        if (!traits_.has_486_instructions) {
          InvalidOpcode(in.start_ip);
          break;
        }
        if constexpr (sizeof(V) == 4) {
          SetReg<uint32_t>(opcode & 7, __builtin_bswap32(Reg<uint32_t>(opcode & 7)));
        } else {
          SetReg<uint16_t>(opcode & 7, 0);
        }
        break;
      // 0F 80-8F Jcc Jv
      case 0x80:
      case 0x81:
      case 0x82:
      case 0x83:
      case 0x84:
      case 0x85:
      case 0x86:
      case 0x87:
      case 0x88:
      case 0x89:
      case 0x8A:
      case 0x8B:
      case 0x8C:
      case 0x8D:
      case 0x8E:
      case 0x8F: {
        const V displacement = FetchImm<V>();
        if (Condition(opcode & 0x0F)) ip_ = NearTarget<V>(static_cast<V>(ip_ + displacement));
        break;
      }
      // 0F 90-9F SETcc Eb
      case 0x90:
      case 0x91:
      case 0x92:
      case 0x93:
      case 0x94:
      case 0x95:
      case 0x96:
      case 0x97:
      case 0x98:
      case 0x99:
      case 0x9A:
      case 0x9B:
      case 0x9C:
      case 0x9D:
      case 0x9E:
      case 0x9F: {
        const OperandOf<A> o = Decode<A>(Fetch8(), in.seg);
        Write<uint8_t>(o, Condition(opcode & 0x0F) ? 1 : 0);
        break;
      }
      // 0F A0 PUSH FS; 0F A8 PUSH GS
      case 0xA0: Push<V>(r_.seg[kFS]); break;
      case 0xA8: Push<V>(r_.seg[kGS]); break;
      // 0F A1 POP FS; 0F A9 POP GS
      case 0xA1: r_.seg[kFS] = static_cast<uint16_t>(Pop<V>()); break;
      case 0xA9: r_.seg[kGS] = static_cast<uint16_t>(Pop<V>()); break;
      // 0F A3 BT Ev,Gv; 0F AB BTS; 0F B3 BTR; 0F BB BTC
      case 0xA3: BitTest<V, A>(in.seg, 0, false); break;
      case 0xAB: BitTest<V, A>(in.seg, 1, false); break;
      case 0xB3: BitTest<V, A>(in.seg, 2, false); break;
      case 0xBB: BitTest<V, A>(in.seg, 3, false); break;
      // 0F BA group 8: BT, BTS, BTR, BTC Ev,Ib (/4-/7)
      case 0xBA: BitTest<V, A>(in.seg, 0, true, in.start_ip); break;
      // 0F A4 SHLD Ev,Gv,Ib; 0F A5 SHLD Ev,Gv,CL; 0F AC SHRD Ev,Gv,Ib; 0F AD SHRD Ev,Gv,CL
      case 0xA4: DoubleShift<V, A>(in.seg, true, true); break;
      case 0xA5: DoubleShift<V, A>(in.seg, true, false); break;
      case 0xAC: DoubleShift<V, A>(in.seg, false, true); break;
      case 0xAD: DoubleShift<V, A>(in.seg, false, false); break;
      // 0F AF IMUL Gv,Ev
      case 0xAF: {
        const OperandOf<A> o = Decode<A>(Fetch8(), in.seg);
        SetReg<V>(o.reg, SignedProduct<V>(Read<V>(o), Reg<V>(o.reg)));
        break;
      }
      // 0F B2 LSS Gv,Mp; 0F B4 LFS; 0F B5 LGS
      case 0xB2:
      case 0xB4:
      case 0xB5: {
        const OperandOf<A> o = Decode<A>(Fetch8(), in.seg);
        if (o.is_reg) {
          InvalidOpcode(in.start_ip);
          break;
        }
        const V offset = Read<V>(o);
        const uint16_t segment = ReadAfter<uint16_t>(o, sizeof(V));
        SetReg<V>(o.reg, offset);
        r_.seg[opcode == 0xB2 ? kSS : opcode == 0xB4 ? kFS : kGS] = segment;
        if (opcode == 0xB2) in.after |= kShadow;
        break;
      }
      // 0F B6 MOVZX Gv,Eb; 0F B7 MOVZX Gv,Ew; 0F BE MOVSX Gv,Eb; 0F BF MOVSX Gv,Ew
      case 0xB6: {
        const OperandOf<A> o = Decode<A>(Fetch8(), in.seg);
        SetReg<V>(o.reg, Read<uint8_t>(o));
        break;
      }
      case 0xB7: {
        const OperandOf<A> o = Decode<A>(Fetch8(), in.seg);
        SetReg<V>(o.reg, static_cast<V>(Read<uint16_t>(o)));
        break;
      }
      case 0xBE: {
        const OperandOf<A> o = Decode<A>(Fetch8(), in.seg);
        SetReg<V>(o.reg, static_cast<V>(static_cast<int8_t>(Read<uint8_t>(o))));
        break;
      }
      case 0xBF: {
        const OperandOf<A> o = Decode<A>(Fetch8(), in.seg);
        SetReg<V>(o.reg, static_cast<V>(static_cast<int16_t>(Read<uint16_t>(o))));
        break;
      }
      // 0F BC BSF Gv,Ev; 0F BD BSR Gv,Ev: a zero source sets ZF and leaves Gv alone
      case 0xBC:
      case 0xBD: {
        const OperandOf<A> o = Decode<A>(Fetch8(), in.seg);
        V index = 0;
        if (BitScan<V>(opcode == 0xBC, Read<V>(o), index)) SetReg<V>(o.reg, index);
        break;
      }
      default: InvalidOpcode(in.start_ip); break;
    }
    return in.after;
  }

  // An ESC instruction on the coprocessor: EM or TS raise INT 7 first; the operand's bytes
  // go to the unit and what it stores comes back. The pointers it keeps are linear
  // addresses, as real mode gives them.
  template <typename V, typename A>
  [[gnu::noinline]] void Numeric(uint8_t opcode, uint8_t seg, uint16_t start_ip) {
    const OperandOf<A> o = Decode<A>(Fetch8(), seg);
    if (cpu_.cr0_ & (kCr0Em | kCr0Ts)) {
      ip_ = start_ip;
      Interrupt(kNoCoprocessorVector);
      return;
    }
    x87::Unit& unit = *cpu_.fpu_;
    const uint8_t group = opcode & 7;
    // The control instructions that do not wait (FNINIT, FNCLEX, FNSTENV, FNSAVE, FNSTSW,
    // FNSTCW) run with an error pending; the rest report it first.
    const bool no_wait = (group == 3 && (o.modrm == 0xE2 || o.modrm == 0xE3)) ||
                         (!o.is_reg && ((group == 1 && (o.reg == 6 || o.reg == 7)) ||
                                        (group == 5 && (o.reg == 6 || o.reg == 7)))) ||
                         (group == 7 && o.modrm == 0xE0);
    if (!no_wait && PendingNumericError(start_ip)) return;
    const x87::Unit::Access access = x87::Unit::MemoryAccess(opcode, o.modrm, sizeof(V) == 4);
    uint8_t bytes[108];
    if (!o.is_reg && access.bytes != 0) {
      if (traits_.segment_limit && o.offset > 0x10000u - access.bytes) LimitFault();
      if (access.reads) {
        for (unsigned i = 0; i < access.bytes; ++i) {
          bytes[i] = Load<uint8_t>(o.segment, static_cast<A>(o.offset + i));
        }
      }
    }
    const x87::Pointers at{Linear(r_.seg[kCS], start_ip),
                           o.is_reg ? 0u : Linear(o.segment, static_cast<uint16_t>(o.offset))};
    const x87::Unit::Outcome outcome = unit.Execute(opcode, o.modrm, bytes, sizeof(V) == 4, at);
    if (outcome.invalid_opcode) {
      InvalidOpcode(start_ip);
      return;
    }
    if (outcome.store_ax) r_.gp[kAX] = outcome.ax;
    if (!o.is_reg && access.writes && !outcome.skip_store) {
      for (unsigned i = 0; i < access.bytes; ++i) {
        Store<uint8_t>(o.segment, static_cast<A>(o.offset + i), bytes[i]);
      }
    }
    if (!unit.error_pending()) {
      cpu_.fpu_error_reported_ = false;
      return;
    }
    ReportNumericError();
  }

  // CR0.NE counts on a processor with the unit on chip; the 386 only keeps the bit.
  bool OwnErrorReporting() const {
    return (cpu_.cr0_ & kCr0Ne) && traits_.coprocessor == Coprocessor::kBuiltIn;
  }

  // With CR0.NE (the 486's own reporting) an error pending from an earlier instruction
  // raises INT 10h at the next one that waits, IP on it. Returns whether it did.
  bool PendingNumericError(uint16_t start_ip) {
    if (!cpu_.fpu_ || !OwnErrorReporting() || !cpu_.fpu_->error_pending()) return false;
    ip_ = start_ip;
    Interrupt(kNumericErrorVector);
    return true;
  }

  // Without CR0.NE the error goes out on the coprocessor's error line (FERR), which the
  // PC wires to IRQ 13: the line rises once for each exception, and the interrupt
  // controller takes it from there when IF allows.
  void ReportNumericError() {
    if (!cpu_.fpu_ || !cpu_.fpu_->error_pending() || OwnErrorReporting()) return;
    if (cpu_.fpu_error_reported_) return;
    cpu_.fpu_error_reported_ = true;
    host_.CoprocessorError();
  }

  // The truncated signed product of IMUL with two or three operands: CF and OF say
  // whether it lost significant bits; SF, ZF and PF follow the result.
  template <typename V>
  V SignedProduct(V a, V b) {
    using Signed = std::make_signed_t<V>;
    const int64_t product = static_cast<int64_t>(static_cast<Signed>(a)) * static_cast<Signed>(b);
    const auto low = static_cast<V>(product);
    const bool wide = product != static_cast<Signed>(low);
    SetArithFlags(static_cast<uint16_t>(SzpFlags<V>(low) | (wide ? (kFlagCF | kFlagOF) : 0)));
    return low;
  }

  // BSF (`forward`) or BSR of `value`: the bit's number in `index`, and true; a zero
  // source sets ZF and gives false, which leaves the destination alone.
  template <typename V>
  bool BitScan(bool forward, V value, V& index) {
    uint16_t flags = static_cast<uint16_t>(Flags() & kArithFlags & ~kFlagZF);
    const bool found = value != 0;
    if (found) {
      index = static_cast<V>(forward ? __builtin_ctz(value) : 31 - __builtin_clz(value));
    } else {
      flags |= kFlagZF;
    }
    SetArithFlags(flags);
    return found;
  }

  // BT, BTS, BTR or BTC (`op` 0-3) of bit `bit` (modulo the width) of `value`: CF gets
  // the bit; true with `result` for the three that write.
  template <typename V>
  bool BitOperation(uint8_t op, V value, uint32_t bit, V& result) {
    const V mask = static_cast<V>(V{1} << (bit & (kBits<V> - 1)));
    cf_ = (value & mask) ? 1 : 0;
    if (op == 0) return false;
    result = static_cast<V>(op == 1 ? value | mask : op == 2 ? value & ~mask : value ^ mask);
    return true;
  }

  // SHLD (`left`) or SHRD of `value` with bits coming in from `fill`, by `count` (0-31):
  // false for a count of zero, which changes nothing, flags included.
  template <typename V>
  bool DoubleShifted(bool left, V value, V fill, unsigned count, V& result) {
    if (count == 0) return false;
    constexpr unsigned kWidth = kBits<V>;
    // Both operands side by side (for words the fill twice, so that counts past 16 still
    // find bits), shifted as one.
    constexpr unsigned kTotal = kWidth == 16 ? 48 : 64;
    uint32_t carry = 0;
    if (left) {
      uint64_t pair = (static_cast<uint64_t>(value) << (kTotal - kWidth)) |
                      (static_cast<uint64_t>(fill) << (kTotal - 2 * kWidth));
      if constexpr (kWidth == 16) pair |= fill;
      result = static_cast<V>((pair << count) >> (kTotal - kWidth));
      carry = static_cast<uint32_t>((pair >> (kTotal - count)) & 1);
    } else {
      uint64_t pair = (static_cast<uint64_t>(fill) << kWidth) | value;
      if constexpr (kWidth == 16) pair |= static_cast<uint64_t>(fill) << 32;
      result = static_cast<V>(pair >> count);
      carry = static_cast<uint32_t>((pair >> (count - 1)) & 1);
    }
    const bool sign_changed = ((result ^ value) >> (kWidth - 1)) & 1;
    SetArithFlags(
        static_cast<uint16_t>(SzpFlags<V>(result) | carry | (sign_changed ? kFlagOF : 0)));
    return true;
  }

 private:
  // A general-protection fault, which real mode delivers as INT 0Dh, the faulting
  // instruction's address on the stack.
  void GeneralProtection(uint16_t start_ip) {
    ip_ = start_ip;
    Interrupt(kSegmentOverrunVector);
  }
  // EDX:EAX
  void SetPair(uint64_t value) {
    SetReg<uint32_t>(kAX, static_cast<uint32_t>(value));
    SetReg<uint32_t>(kDX, static_cast<uint32_t>(value >> 32));
  }

  // CPUID: leaf 0 the highest leaf and the vendor, leaf 1 (and any above, as later chips
  // answer) the signature and the features the virtual PC has: the coprocessor where
  // there is one, and on the Pentium TSC, MSR (the counter's) and CX8.
  void Identify() {
    if (Reg<uint32_t>(kAX) == 0) {
      SetReg<uint32_t>(kAX, 1);
      SetReg<uint32_t>(kBX, 0x756E6547);  // "Genu"
      SetReg<uint32_t>(kDX, 0x49656E69);  // "ineI"
      SetReg<uint32_t>(kCX, 0x6C65746E);  // "ntel"
      return;
    }
    constexpr uint32_t kFpu = 1u << 0, kTsc = 1u << 4, kMsr = 1u << 5, kCx8 = 1u << 8;
    uint32_t features = cpu_.fpu_ != nullptr ? kFpu : 0;
    if (traits_.has_pentium_instructions) features |= kTsc | kMsr | kCx8;
    SetReg<uint32_t>(kAX, traits_.cpuid_signature);
    SetReg<uint32_t>(kBX, 0);
    SetReg<uint32_t>(kCX, 0);
    SetReg<uint32_t>(kDX, features);
  }

  // CMPXCHG: the accumulator compared with the destination as CMP does; equal, the
  // destination takes the source; not, the accumulator takes the destination, which is
  // written back as it was (the chip's locked cycle writes either way).
  template <typename T, typename A>
  void CompareExchange(uint8_t seg) {
    const OperandOf<A> o = Decode<A>(Fetch8(), seg);
    const T destination = Read<T>(o);
    const T accumulator = Reg<T>(kAX);
    Alu<T, AluOp::kCmp>(accumulator, destination);
    if (accumulator == destination) {
      Write<T>(o, Reg<T>(o.reg));
    } else {
      if (!o.is_reg) Write<T>(o, destination);
      SetReg<T>(kAX, destination);
    }
  }

  // XADD: the source takes the destination, the destination the sum, flags as ADD.
  template <typename T, typename A>
  void ExchangeAdd(uint8_t seg) {
    const OperandOf<A> o = Decode<A>(Fetch8(), seg);
    const T destination = Read<T>(o);
    const T sum = Alu<T, AluOp::kAdd>(destination, Reg<T>(o.reg));
    SetReg<T>(o.reg, destination);
    Write<T>(o, sum);
  }

  // CMPXCHG8B: EDX:EAX against the quadword; equal, it takes ECX:EBX; not, EDX:EAX takes
  // it (and it is written back). Only ZF changes. The whole quadword must lie inside the
  // segment.
  template <typename A>
  void CompareExchange8Bytes(Instruction& in) {
    const OperandOf<A> o = Decode<A>(Fetch8(), in.seg);
    if (!traits_.has_pentium_instructions || o.reg != 1 || o.is_reg) {
      InvalidOpcode(in.start_ip);
      return;
    }
    if (traits_.segment_limit && o.offset > 0x10000u - 8) LimitFault();
    const uint32_t low = Read<uint32_t>(o);
    const uint32_t high = ReadAfter<uint32_t>(o, 4);
    const bool equal = low == Reg<uint32_t>(kAX) && high == Reg<uint32_t>(kDX);
    const uint32_t new_low = equal ? Reg<uint32_t>(kBX) : low;
    const uint32_t new_high = equal ? Reg<uint32_t>(kCX) : high;
    Write<uint32_t>(o, new_low);
    Store<uint32_t>(o.segment, static_cast<A>(o.offset + 4), new_high);
    if (!equal) SetPair(static_cast<uint64_t>(high) << 32 | low);
    SetArithFlags(
        static_cast<uint16_t>((Flags() & kArithFlags & ~kFlagZF) | (equal ? kFlagZF : 0)));
  }

  template <typename A>
  void Group7(Instruction& in) {
    const OperandOf<A> o = Decode<A>(Fetch8(), in.seg);
    switch (o.reg) {
      case 0:
      case 1: {
        // SGDT / SIDT: limit, then a 24-bit base (the 286 stores FF as the fourth byte).
        if (o.is_reg) {
          InvalidOpcode(in.start_ip);
          break;
        }
        const DescriptorTable& table = o.reg == 0 ? cpu_.gdt_ : cpu_.idt_;
        Write<uint16_t>(o, table.limit);
        const uint32_t base = traits_.is_386 ? table.base : (table.base & 0xFFFFFF) | 0xFF000000;
        Store<uint32_t>(o.segment, static_cast<A>(o.offset + 2), base);
        break;
      }
      case 2:
      case 3: {
        // LGDT / LIDT: kept for SGDT and SIDT; real mode takes vectors from 0 whatever
        // the IDT says.
        if (o.is_reg) {
          InvalidOpcode(in.start_ip);
          break;
        }
        DescriptorTable& table = o.reg == 2 ? cpu_.gdt_ : cpu_.idt_;
        table.limit = Read<uint16_t>(o);
        table.base = ReadAfter<uint32_t>(o, 2) & 0xFFFFFF;
        break;
      }
      // SMSW Ew: the 286 reads its unused MSW bits as ones
      case 4: {
        const uint32_t msw = traits_.is_386 ? cpu_.cr0_ : (cpu_.cr0_ | 0xFFF0);
        Write<uint16_t>(o, static_cast<uint16_t>(msw));
        break;
      }
      // LMSW Ew: PE, MP, EM and TS
      case 6: LoadCr0(Read<uint16_t>(o), 0x0F); break;
      // INVLPG M: no paging in real mode, so no entry to drop; memory is not touched
      case 7:
        if (!traits_.has_486_instructions || o.is_reg) InvalidOpcode(in.start_ip);
        break;
      default: InvalidOpcode(in.start_ip); break;
    }
  }

  // BT, BTS, BTR, BTC (op 0-3). With a register bit offset, a memory operand is the
  // bit string that starts there, so the offset can reach beyond it (signed); with an
  // immediate the offset stays inside the operand.
  template <typename V, typename A>
  void BitTest(uint8_t seg, uint8_t op, bool immediate, uint16_t start_ip = 0) {
    OperandOf<A> o = Decode<A>(Fetch8(), seg);
    uint32_t bit = 0;
    if (immediate) {
      if (o.reg < 4) {
        InvalidOpcode(start_ip);
        return;
      }
      op = o.reg - 4;
      bit = Fetch8() & (kBits<V> - 1);
    } else {
      const V offset = Reg<V>(o.reg);
      bit = offset & (kBits<V> - 1);
      if (!o.is_reg) {
        using Signed = std::make_signed_t<V>;
        const int32_t units = static_cast<Signed>(offset) >> (sizeof(V) == 4 ? 5 : 4);
        o.offset = static_cast<A>(o.offset + units * static_cast<int32_t>(sizeof(V)));
      }
    }
    V result = 0;
    if (BitOperation<V>(op, Read<V>(o), bit, result)) Write<V>(o, result);
  }

  // SHLD / SHRD: Ev shifted with bits coming in from Gv. Counts are taken modulo 32; a
  // zero count changes nothing.
  template <typename V, typename A>
  void DoubleShift(uint8_t seg, bool left, bool immediate) {
    const OperandOf<A> o = Decode<A>(Fetch8(), seg);
    const unsigned count = (immediate ? Fetch8() : r_.cl()) & 31;
    const V value = Read<V>(o);
    V result = 0;
    if (DoubleShifted<V>(left, value, Reg<V>(o.reg), count, result)) Write<V>(o, result);
  }
};

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_PAGE0F_H_
