// The block runner: decoded blocks (blocks.h) executed one operation after another,
// each jumping straight to the next one's code. Every operation
// does what the interpreter's case for its instruction does, through the same helpers, so the two
// give the same registers, flags and memory; an operation whose memory operand is not
// plain RAM inside its segment hands its instruction back to the interpreter untouched.
#ifndef VORK_VPC_CPU_BLOCK_RUNNER_H_
#define VORK_VPC_CPU_BLOCK_RUNNER_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vpc/cpu/blocks.h"
#include "vpc/cpu/page0f.h"

namespace vpc::interp {

class BlockRunner : public TwoBytePage {
 public:
  using TwoBytePage::TwoBytePage;

  // Runs blocks from CS:IP for as long as there are blocks that fit in `remaining`,
  // and returns what is left of it; then the interpreter runs the next instruction.
  // They run on an interpreter of their own, which takes over `live` from the loop's
  // and hands it back: the blocks' code gets a function, and host registers, of its
  // own. `blocks_off` is set when the rest of the run is the interpreter's: its budget
  // ends inside a block. kCountClocks: the blocks' clocks are added up (Cpu::CountClocks),
  // and the run ends at the block where they reach the run's limit; without it the
  // runner does nothing it did not do before there were clocks.
  // Made in block_runner.cpp.
  template <bool kCountClocks>
  [[gnu::noinline]] static uint64_t RunBlocksOn(Cpu& cpu, Live& live, uint64_t remaining,
                                                bool& blocks_off);

 private:
  // What an operation leaves for the next.
  static constexpr int kGoOn = 0;  // the next operation follows
  static constexpr int kLeft = 1;  // done, and IP is where the run goes on
  static constexpr int kStop = 2;  // not done: the run goes on at its IP
  static constexpr int kBail = 3;  // not done: the interpreter runs it

  // The general registers while blocks run, whole: a 32-bit register is one load or
  // store here, where the register file keeps its halves apart. Taken from the
  // registers when the run starts and put back when it ends, before anything else
  // looks at them.
  // The segments' bases come along: blocks load no segment register.
  void TakeRegisters() {
    for (unsigned i = 0; i < 8; ++i) regs_[i] = r_.Reg32(static_cast<Reg16>(i));
    for (unsigned i = 0; i < 6; ++i) segment_base_[i] = static_cast<uint32_t>(r_.seg[i]) << 4;
  }
  void PutRegistersBack() {
    for (unsigned i = 0; i < 8; ++i) r_.SetReg32(static_cast<Reg16>(i), regs_[i]);
  }
  // Register n of an operation's size (for bytes AL, CL, DL, BL, AH, CH, DH, BH), as
  // CoreState's Reg and SetReg number them. A word or byte is stored alone, as the
  // register file does, so that a read of the same size that follows gets it at once.
  template <typename T>
  [[gnu::always_inline]] T R(uint8_t n) const {
    if constexpr (sizeof(T) == 4) {
      return regs_[n];
    } else if constexpr (sizeof(T) == 2) {
      return Low(n);
    } else {
      const uint16_t word = Low(n & 3);
      return static_cast<uint8_t>((n & 4) ? word >> 8 : word);
    }
  }
  template <typename T>
  [[gnu::always_inline]] void SetR(uint8_t n, T value) {
    if constexpr (sizeof(T) == 4) {
      regs_[n] = value;
    } else if constexpr (sizeof(T) == 2) {
      std::memcpy(&regs_[n], &value, 2);
    } else {
      const uint16_t word = Low(n & 3);
      const auto merged = (n & 4) ? static_cast<uint16_t>((word & 0x00FF) | (value << 8))
                                  : static_cast<uint16_t>((word & 0xFF00) | value);
      std::memcpy(&regs_[n & 3], &merged, 2);
    }
  }
  [[gnu::always_inline]] uint16_t Low(uint8_t n) const {
    static_assert(std::endian::native == std::endian::little);
    uint16_t word;
    std::memcpy(&word, &regs_[n], 2);
    return word;
  }

  // The instructions run.
  // A memory operand's offset: 16 bits, or 32 under the address-size prefix.
  template <bool kWideAddress>
  [[gnu::always_inline]] uint32_t Offset(const BlockOp& op) const {
    if constexpr (kWideAddress) {
      return (R<uint32_t>(op.base) & op.base_mask) +
             ((R<uint32_t>(op.index) & op.index_mask) << op.scale) + op.disp;
    } else {
      return static_cast<uint16_t>((Low(op.base) & op.base_mask) + (Low(op.index) & op.index_mask) +
                                   op.disp);
    }
  }
  // Where segments are looked at, for every operation: the linear address of an offset
  // in segment register `segment`, and whether an operand of `bytes` there is inside
  // the segment. In real mode a segment is the 64 KiB from its paragraph.
  [[gnu::always_inline]] uint32_t Linear(uint8_t segment, uint32_t offset) const {
    return segment_base_[segment] + static_cast<uint16_t>(offset);
  }
  [[gnu::always_inline]] static bool InSegment(uint32_t offset, unsigned bytes) {
    return offset <= 0x10000 - bytes;
  }
  // As the interpreter's Load and Store find them: inside the segment and the
  // megabyte (below the ROM for a store), and not in a device's window.
  template <typename T>
  [[gnu::always_inline]] bool Readable(uint32_t offset, uint32_t address) const {
    if constexpr (sizeof(T) == 1) {
      return InSegment(offset, 1) && address < kMemorySize &&
             !(windowed_ && memory_.Windowed(address));
    } else {
      return InSegment(offset, sizeof(T)) && address <= kMemorySize - sizeof(T) &&
             !(windowed_ && memory_.Windowed(address, sizeof(T)));
    }
  }
  template <typename T>
  [[gnu::always_inline]] bool Writable(uint32_t offset, uint32_t address) const {
    return InSegment(offset, sizeof(T)) && address + (sizeof(T) - 1) < write_limit_ &&
           !(windowed_ && memory_.Windowed(address, sizeof(T)));
  }
  // Guest memory is little-endian, as the hosts this builds for are: a word is one
  // load or store.
  template <typename T>
  [[gnu::always_inline]] T Get(uint32_t address) const {
    static_assert(std::endian::native == std::endian::little);
    T value;
    std::memcpy(&value, ram_ + address, sizeof(T));
    return value;
  }
  template <typename T>
  [[gnu::always_inline]] void Put(uint32_t address, T value) {
    std::memcpy(ram_ + address, &value, sizeof(T));
  }
  // After a store: one onto code of a block ends the block after this instruction,
  // and every block is checked again before it next runs.
  template <typename T>
  [[gnu::always_inline]] int Stored(const BlockOp& op, uint32_t address) {
    if (BlockCache::HoldsCode(code_bits_, address, sizeof(T))) [[unlikely]] {
      ++cpu_.blocks_->epoch;
      ip_ = static_cast<uint16_t>(op.ip + op.length);
      return kLeft;
    }
    return kGoOn;
  }

  template <uint16_t kKind>
  [[gnu::always_inline]] inline int Exec(const BlockOp& op);

  const uint8_t* code_bits_ = nullptr;
  uint32_t regs_[8] = {};
  uint32_t segment_base_[6] = {};
};

template <uint16_t kKind>
int BlockRunner::Exec(const BlockOp& op) {
  using namespace block_kind;
  // The 32-bit operand forms are the families again after the last, and the forms with
  // a 32-bit address all of those again.
  constexpr bool kWideAddress = kKind >= kWideAddressKinds;
  constexpr unsigned kSized = kKind % kWideAddressKinds;
  constexpr bool kDword = kSized >= kDwordKinds;
  constexpr unsigned kFamily = (kDword ? kSized - kDwordKinds : kSized) / 16;
  constexpr unsigned kNumber = kKind % 16;
  // The operand of a sized family, and of the forms whose operand is a word or more
  // (the stack, LEA, the 386's destinations).
  using V = std::conditional_t<kDword, uint32_t, uint16_t>;
  using T = std::conditional_t<(kNumber & kWord) != 0, V, uint8_t>;
  constexpr auto kOp = static_cast<AluOp>(kNumber & 7);
  constexpr bool kWrites = kOp != AluOp::kCmp;
  constexpr unsigned kSub = kNumber & 7;
  // A memory operand: its offset and linear address.
  const auto where = [&](uint32_t& offset) {
    offset = Offset<kWideAddress>(op);
    return Linear(op.segment, offset);
  };
  uint32_t offset = 0;

  // The families without a memory operand have no forms with a 32-bit address.
  if constexpr (kWideAddress && (kFamily == kSpecial || kFamily == kAluRR || kFamily == kAluRI ||
                                 kFamily == kJcc || kFamily == kShiftR || kFamily == kJccBack)) {
    return kBail;
  } else

      if constexpr (kFamily == kSpecial) {
    switch (kNumber) {
      case kExit: ip_ = op.ip; return kStop;
      case kNop: return kGoOn;
      case kJmp: ip_ = static_cast<uint16_t>(op.imm); return kLeft;
      case kCall: {
        const auto sp = static_cast<uint16_t>(R<uint16_t>(kSP) - 2);
        const uint32_t address = Linear(kSS, sp);
        if (!Writable<uint16_t>(sp, address)) return kBail;
        Put<uint16_t>(address, static_cast<uint16_t>(op.ip + op.length));
        SetR<uint16_t>(kSP, sp);
        ip_ = static_cast<uint16_t>(op.imm);
        return kLeft;
      }
      case kRet: {
        const uint16_t sp = R<uint16_t>(kSP);
        const uint32_t address = Linear(kSS, sp);
        if (!Readable<uint16_t>(sp, address)) return kBail;
        ip_ = Get<uint16_t>(address);
        SetR<uint16_t>(kSP, static_cast<uint16_t>(sp + 2));
        return kLeft;
      }
      case kLoop:
      case kLoopZ:
      case kLoopNz: {
        const auto cx = static_cast<uint16_t>(R<uint16_t>(kCX) - 1);
        SetR<uint16_t>(kCX, cx);
        bool taken = cx != 0;
        if (kNumber == kLoopZ) taken = taken && ZeroFlag();
        if (kNumber == kLoopNz) taken = taken && !ZeroFlag();
        if (!taken) return kGoOn;
        ip_ = static_cast<uint16_t>(op.imm);
        return kLeft;
      }
      case kJcxz:
        if (R<uint16_t>(kCX) != 0) return kGoOn;
        ip_ = static_cast<uint16_t>(op.imm);
        return kLeft;
      case kClc: cf_ = 0; return kGoOn;
      case kStc: cf_ = 1; return kGoOn;
      case kCmc: cf_ ^= 1; return kGoOn;
      case kCld: flags_ &= static_cast<uint16_t>(~kFlagDF); return kGoOn;
      case kStd: flags_ |= kFlagDF; return kGoOn;
      case kCbw:
        if constexpr (kDword) {
          SetR<uint32_t>(kAX, static_cast<uint32_t>(static_cast<int16_t>(R<uint16_t>(kAX))));
        } else {
          SetR<uint16_t>(kAX, SignExtendByte<uint16_t>(R<uint8_t>(kAX)));
        }
        return kGoOn;
      default:
        if constexpr (kDword) {
          SetR<uint32_t>(kDX, (R<uint32_t>(kAX) & 0x80000000) ? 0xFFFFFFFF : 0);
        } else {
          SetR<uint16_t>(kDX, (R<uint16_t>(kAX) & 0x8000) ? 0xFFFF : 0);
        }
        return kGoOn;
    }
  } else if constexpr (kFamily == kAluRR) {
    const T result = Alu<T, kOp>(R<T>(op.reg), R<T>(op.rm));
    if constexpr (kWrites) SetR<T>(op.reg, result);
    return kGoOn;
  } else if constexpr (kFamily == kAluRI) {
    const T result = Alu<T, kOp>(R<T>(op.reg), static_cast<T>(op.imm));
    if constexpr (kWrites) SetR<T>(op.reg, result);
    return kGoOn;
  } else if constexpr (kFamily == kAluRM) {
    const uint32_t address = where(offset);
    if (!Readable<T>(offset, address)) return kBail;
    const T result = Alu<T, kOp>(R<T>(op.reg), Get<T>(address));
    if constexpr (kWrites) SetR<T>(op.reg, result);
    return kGoOn;
  } else if constexpr (kFamily == kAluMR || kFamily == kAluMI) {
    const uint32_t address = where(offset);
    const T operand = kFamily == kAluMR ? R<T>(op.reg) : static_cast<T>(op.imm);
    if constexpr (kWrites) {
      if (!Writable<T>(offset, address)) return kBail;
      Put<T>(address, Alu<T, kOp>(Get<T>(address), operand));
      return Stored<T>(op, address);
    } else {
      if (!Readable<T>(offset, address)) return kBail;
      Alu<T, kOp>(Get<T>(address), operand);
      return kGoOn;
    }
  } else if constexpr (kFamily == kJcc) {
    if (!Condition(kNumber)) return kGoOn;
    ip_ = static_cast<uint16_t>(op.imm);
    return kLeft;
  } else if constexpr (kFamily == kJccBack) {
    // The next operation is the target's; the block ends when the jump is not taken.
    if (Condition(kNumber)) return kGoOn;
    ip_ = static_cast<uint16_t>(op.ip + op.length);
    return kLeft;
  } else if constexpr (kFamily == kShiftR) {
    SetR<T>(op.reg, Shift<T>(kSub, R<T>(op.reg), 1));
    return kGoOn;
  } else if constexpr (kFamily == kShiftM) {
    const uint32_t address = where(offset);
    if (!Writable<T>(offset, address)) return kBail;
    Put<T>(address, Shift<T>(kSub, Get<T>(address), 1));
    return Stored<T>(op, address);
  } else if constexpr (kFamily == kMove) {
    if constexpr (kSub == kMovRR) {
      SetR<T>(op.reg, R<T>(op.rm));
      return kGoOn;
    } else if constexpr (kSub == kMovRI) {
      SetR<T>(op.reg, static_cast<T>(op.imm));
      return kGoOn;
    } else if constexpr (kSub == kMovMR || kSub == kMovMI) {
      const uint32_t address = where(offset);
      if (!Writable<T>(offset, address)) return kBail;
      Put<T>(address, kSub == kMovMR ? R<T>(op.reg) : static_cast<T>(op.imm));
      return Stored<T>(op, address);
    } else if constexpr (kSub == kMovRM) {
      const uint32_t address = where(offset);
      if (!Readable<T>(offset, address)) return kBail;
      SetR<T>(op.reg, Get<T>(address));
      return kGoOn;
    } else if constexpr (kSub == kIncR) {
      SetR<T>(op.reg, Inc<T>(R<T>(op.reg)));
      return kGoOn;
    } else if constexpr (kSub == kDecR) {
      SetR<T>(op.reg, Dec<T>(R<T>(op.reg)));
      return kGoOn;
    } else {
      const uint32_t address = where(offset);
      if (!Writable<T>(offset, address)) return kBail;
      Put<T>(address, Inc<T>(Get<T>(address)));
      return Stored<T>(op, address);
    }
  } else if constexpr (kFamily == kOther) {
    if constexpr (kSub == kDecM) {
      const uint32_t address = where(offset);
      if (!Writable<T>(offset, address)) return kBail;
      Put<T>(address, Dec<T>(Get<T>(address)));
      return Stored<T>(op, address);
    } else if constexpr (kSub == kTestRR) {
      Alu<T, AluOp::kAnd>(R<T>(op.rm), R<T>(op.reg));
      return kGoOn;
    } else if constexpr (kSub == kTestRI) {
      Alu<T, AluOp::kAnd>(R<T>(op.reg), static_cast<T>(op.imm));
      return kGoOn;
    } else if constexpr (kSub == kTestMR || kSub == kTestMI) {
      const uint32_t address = where(offset);
      if (!Readable<T>(offset, address)) return kBail;
      Alu<T, AluOp::kAnd>(Get<T>(address), kSub == kTestMR ? R<T>(op.reg) : static_cast<T>(op.imm));
      return kGoOn;
    } else if constexpr (kSub == kXchgRR) {
      const T a = R<T>(op.reg);
      const T b = R<T>(op.rm);
      SetR<T>(op.rm, a);
      SetR<T>(op.reg, b);
      return kGoOn;
    } else if constexpr (kSub == kNotR) {
      SetR<T>(op.reg, static_cast<T>(~R<T>(op.reg)));
      return kGoOn;
    } else if constexpr (kSub == kNegR) {
      SetR<T>(op.reg, Alu<T, AluOp::kSub>(0, R<T>(op.reg)));
      return kGoOn;
    } else {
      return kBail;
    }
  } else if constexpr (kFamily == kStack) {
    if constexpr (kNumber == kJmpOn) {
      // The next operation is the target's.
      return kGoOn;
    } else if constexpr (kNumber == kRetTo) {
      const uint16_t sp = R<uint16_t>(kSP);
      const uint32_t address = Linear(kSS, sp);
      if (!Readable<uint16_t>(sp, address)) return kBail;
      const uint16_t target = Get<uint16_t>(address);
      SetR<uint16_t>(kSP, static_cast<uint16_t>(sp + 2));
      if (target == op.imm) return kGoOn;
      ip_ = target;
      return kLeft;
    } else if constexpr (kNumber == kLoopOn) {
      // The next operation is the target's; the block ends when the loop does.
      const auto cx = static_cast<uint16_t>(R<uint16_t>(kCX) - 1);
      SetR<uint16_t>(kCX, cx);
      if (cx != 0) return kGoOn;
      ip_ = static_cast<uint16_t>(op.ip + op.length);
      return kLeft;
    } else if constexpr (kNumber == kCallOn) {
      const auto sp = static_cast<uint16_t>(R<uint16_t>(kSP) - 2);
      const uint32_t address = Linear(kSS, sp);
      if (!Writable<uint16_t>(sp, address)) return kBail;
      Put<uint16_t>(address, static_cast<uint16_t>(op.ip + op.length));
      SetR<uint16_t>(kSP, sp);
      if (BlockCache::HoldsCode(code_bits_, address, 2)) [[unlikely]] {
        ++cpu_.blocks_->epoch;
        ip_ = static_cast<uint16_t>(op.imm);
        return kLeft;
      }
      return kGoOn;
    } else if constexpr (kNumber == kPushR || kNumber == kPushSeg) {
      // The stack is addressed by SP in real mode, whatever the operand size.
      const auto sp = static_cast<uint16_t>(R<uint16_t>(kSP) - sizeof(V));
      const uint32_t address = Linear(kSS, sp);
      if (!Writable<V>(sp, address)) return kBail;
      Put<V>(address, kNumber == kPushR ? R<V>(op.reg) : static_cast<V>(r_.seg[op.rm]));
      SetR<uint16_t>(kSP, sp);
      return Stored<V>(op, address);
    } else if constexpr (kNumber == kPopR) {
      const uint16_t sp = R<uint16_t>(kSP);
      const uint32_t address = Linear(kSS, sp);
      if (!Readable<V>(sp, address)) return kBail;
      const V value = Get<V>(address);
      SetR<uint16_t>(kSP, static_cast<uint16_t>(sp + sizeof(V)));
      SetR<V>(op.reg, value);
      return kGoOn;
    } else if constexpr (kNumber == kMovRSeg) {
      SetR<uint16_t>(op.reg, r_.seg[op.rm]);
      return kGoOn;
    } else if constexpr (kNumber == kLea) {
      SetR<V>(op.reg, static_cast<V>(Offset<kWideAddress>(op)));
      return kGoOn;
    } else if constexpr (kSub == kNotM || kSub == kNegM) {
      const uint32_t address = where(offset);
      if (!Writable<T>(offset, address)) return kBail;
      const T value = Get<T>(address);
      Put<T>(address, kSub == kNotM ? static_cast<T>(~value) : Alu<T, AluOp::kSub>(0, value));
      return Stored<T>(op, address);
    } else {
      return kBail;
    }
  } else if constexpr (kFamily == kExtend) {
    using S = std::conditional_t<(kNumber & kExtendWord) != 0, uint16_t, uint8_t>;
    S value = 0;
    if constexpr ((kNumber & kExtendMemory) != 0) {
      const uint32_t address = where(offset);
      if (!Readable<S>(offset, address)) return kBail;
      value = Get<S>(address);
    } else {
      value = R<S>(op.rm);
    }
    if constexpr ((kNumber & kExtendSigned) != 0) {
      SetR<V>(op.reg, static_cast<V>(static_cast<std::make_signed_t<S>>(value)));
    } else {
      SetR<V>(op.reg, static_cast<V>(value));
    }
    return kGoOn;
  } else if constexpr (kFamily == kMore) {
    if constexpr (kSub == kImulRR || kSub == kBsfR || kSub == kBsrR) {
      const V value = R<V>(op.rm);
      if constexpr (kSub == kImulRR) {
        SetR<V>(op.reg, SignedProduct<V>(value, R<V>(op.reg)));
      } else {
        V index = 0;
        if (BitScan<V>(kSub == kBsfR, value, index)) SetR<V>(op.reg, index);
      }
      return kGoOn;
    } else if constexpr (kSub == kImulRM || kSub == kBsfM || kSub == kBsrM) {
      const uint32_t address = where(offset);
      if (!Readable<V>(offset, address)) return kBail;
      const V value = Get<V>(address);
      if constexpr (kSub == kImulRM) {
        SetR<V>(op.reg, SignedProduct<V>(value, R<V>(op.reg)));
      } else {
        V index = 0;
        if (BitScan<V>(kSub == kBsfM, value, index)) SetR<V>(op.reg, index);
      }
      return kGoOn;
    } else {
      const uint32_t bit = kSub == kBtR ? R<V>(op.rm) : op.imm;
      const V value = R<V>(op.reg);
      V result = 0;
      if (BitOperation<V>(op.sub, value, bit, result)) SetR<V>(op.reg, result);
      return kGoOn;
    }
  } else if constexpr (kFamily == kSetcc) {
    const uint8_t value = Condition(kNumber) ? 1 : 0;
    if (!op.on_memory) {
      SetR<uint8_t>(op.reg, value);
      return kGoOn;
    }
    const uint32_t address = where(offset);
    if (!Writable<uint8_t>(offset, address)) return kBail;
    Put<uint8_t>(address, value);
    return Stored<uint8_t>(op, address);
  } else if constexpr (kFamily == kShiftI) {
    // The model decides how many bits of the count take effect; a count of none writes
    // nothing.
    const auto count = static_cast<uint8_t>(op.imm & traits_.shift_count_mask);
    if (!op.on_memory) {
      SetR<T>(op.reg, Shift<T>(kSub, R<T>(op.reg), count));
      return kGoOn;
    }
    const uint32_t address = where(offset);
    if (!Writable<T>(offset, address)) return kBail;
    const T result = Shift<T>(kSub, Get<T>(address), count);
    if (count == 0) return kGoOn;
    Put<T>(address, result);
    return Stored<T>(op, address);
  } else if constexpr (kFamily == kDouble) {
    constexpr bool kLeft = (kNumber & kDoubleRight) == 0;
    const unsigned count = ((kNumber & kDoubleByCl) != 0 ? R<uint8_t>(kCX) : op.imm) & 31;
    if (!op.on_memory) {
      V result = 0;
      if (DoubleShifted<V>(kLeft, R<V>(op.reg), R<V>(op.rm), count, result)) {
        SetR<V>(op.reg, result);
      }
      return kGoOn;
    }
    const uint32_t address = where(offset);
    if (!Writable<V>(offset, address)) return kBail;
    V result = 0;
    if (!DoubleShifted<V>(kLeft, Get<V>(address), R<V>(op.reg), count, result)) return kGoOn;
    Put<V>(address, result);
    return Stored<V>(op, address);
  } else {
    return kBail;
  }
}

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_BLOCK_RUNNER_H_
