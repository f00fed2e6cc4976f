// The processor state the interpreter works on while instructions run: the instruction
// stream, memory and stack access, registers, the lazy flags and the I/O ports. Each
// instruction-group header adds a layer on top of this one.
#ifndef VORK_VPC_CPU_STATE_H_
#define VORK_VPC_CPU_STATE_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vpc/core/memory.h"
#include "vpc/core/registers.h"
#include "vpc/cpu/cpu.h"
#include "vpc/cpu/flags.h"
#include "vpc/cpu/model.h"

namespace vpc::interp {

constexpr uint8_t kNoSegment = 0xFF;
constexpr uint8_t kRepNe = 0xF2;
constexpr uint8_t kRepE = 0xF3;
// Bits of what an instruction leaves for the end of the step.
constexpr uint8_t kTrap = 1;    // TF was set when it began: INT 1 follows it
constexpr uint8_t kShadow = 2;  // it loaded a segment register or set IF
constexpr uint8_t kLeave = 4;   // the run stops after it (HLT, a Stop())
constexpr uint8_t kWake = 8;    // it set IF while an interrupt is requested
constexpr uint8_t kEdge = 16;   // CS runs past the top of the megabyte: the edge copy
                                // is brought up to date for the next instruction
constexpr uint8_t kWiden = 32;  // it had a 32-bit operand: the wide loop takes the rest
static_assert(kFlagTF >> 8 == kTrap);

// Thrown by a memory access past the end of a segment on the chips that check it.
struct SegmentOverrun {};

template <typename T>
[[gnu::always_inline]] constexpr T SignExtendByte(uint8_t value) {
  return static_cast<T>(static_cast<int16_t>(static_cast<int8_t>(value)));
}

// Lives on the stack of one Execute; a trap handler that runs the processor again gets
// an interpreter of its own on the same registers, so nothing here caches registers
// across a host call.
class CoreState {
 public:
  explicit CoreState(Cpu& cpu)
      : cpu_(cpu),
        r_(cpu.regs_),
        memory_(cpu.memory_),
        ram_(cpu.memory_.data()),
        host_(cpu.host_),
        traits_(TraitsOf(cpu.model_)),
        ip_(cpu.regs_.ip) {
    Reload();
  }

  // What lives in an interpreter rather than in the registers while instructions
  // run, for another interpreter to take over as it stands (lazy flags included).
  struct Live {
    uint32_t cs_base;
    uint8_t* code;
    uint32_t write_limit;
    uint32_t cf;
    int32_t lf_res;
    int32_t lf_a;
    int32_t lf_b;
    uint16_t ip;
    uint16_t flags;
    uint8_t lazy;
    uint8_t trap;
    bool windowed;
  };
  CoreState(Cpu& cpu, const Live& live)
      : cpu_(cpu),
        r_(cpu.regs_),
        memory_(cpu.memory_),
        ram_(cpu.memory_.data()),
        host_(cpu.host_),
        traits_(TraitsOf(cpu.model_)),
        ip_(live.ip) {
    Import(live);
  }
  [[gnu::always_inline]] Live Export() const {
    return {cs_base_, code_, write_limit_, cf_,   lf_res_, lf_a_,
            lf_b_,    ip_,   flags_,       lazy_, trap_,   windowed_};
  }
  [[gnu::always_inline]] void Import(const Live& live) {
    cs_base_ = live.cs_base;
    code_ = live.code;
    write_limit_ = live.write_limit;
    cf_ = live.cf;
    lf_res_ = live.lf_res;
    lf_a_ = live.lf_a;
    lf_b_ = live.lf_b;
    ip_ = live.ip;
    flags_ = live.flags;
    lazy_ = live.lazy;
    trap_ = live.trap;
    windowed_ = live.windowed;
  }

  // IP, FLAGS and the CS base live here while instructions run; the host sees them in
  // the registers.
  void Commit() {
    r_.ip = ip_;
    r_.flags = Flags();
  }
  void Reload() {
    ip_ = r_.ip;
    SetCodeBase(r_.seg[kCS]);
    write_limit_ = memory_.write_limit();
    windowed_ = memory_.has_window();
    SetFlags(r_.flags);
  }

 protected:
  // --- Instruction stream ------------------------------------------------------------
  // code_[ip] is the byte at CS:ip for every 16-bit ip: the code segment itself, or,
  // for a segment that runs past the top of the megabyte (CS above F000h, which wraps
  // to the bottom of memory as the address lines do), the edge copy. That copy is made
  // whole when CS is loaded, and its bytes at IP are taken again after every
  // instruction (kEdge) and every prefix, so that code there sees its own writes as
  // code anywhere else does. No instruction pays for this anywhere else.
  [[gnu::always_inline]] uint8_t Fetch8() {
    uint8_t value = code_[ip_];
    ip_ = static_cast<uint16_t>(ip_ + 1);
    return value;
  }
  [[gnu::always_inline]] void RefreshEdge() {
    if (trap_ & kEdge) [[unlikely]]
      FillEdge(ram_, code_, cs_base_, ip_, kEdgeBytes, memory_.address_mask());
  }
  // `mask`: the A20 gate's, so that code past the megabyte runs from the HMA or from
  // the bottom of memory as the gate says.
  [[gnu::noinline, gnu::cold]] static void FillEdge(const uint8_t* ram, uint8_t* edge,
                                                    uint32_t cs_base, uint16_t ip, unsigned bytes,
                                                    uint32_t mask) {
    for (unsigned i = 0; i < bytes; ++i) {
      const auto at = static_cast<uint16_t>(ip + i);
      edge[at] = ram[(cs_base + at) & mask];
    }
  }
  // The longest instruction after its prefixes, 0F page included, with room to spare.
  static constexpr unsigned kEdgeBytes = 16;
  [[gnu::always_inline]] uint16_t Fetch16() {
    uint8_t low = Fetch8();
    return static_cast<uint16_t>(low | (Fetch8() << 8));
  }
  [[gnu::always_inline]] uint32_t Fetch32() {
    uint16_t low = Fetch16();
    return static_cast<uint32_t>(low | (static_cast<uint32_t>(Fetch16()) << 16));
  }
  template <typename T>
  [[gnu::always_inline]] T FetchImm() {
    if constexpr (sizeof(T) == 1) {
      return Fetch8();
    } else if constexpr (sizeof(T) == 2) {
      return Fetch16();
    } else {
      return Fetch32();
    }
  }

  // --- Memory ------------------------------------------------------------------------
  // Offsets are 16-bit, or 32-bit under the 386's address-size prefix. A value that
  // does not fit below offset 10000h wraps inside the segment on the 8086 and 80186 and
  // raises INT 0Dh on later chips. An address past the megabyte (segment FFFFh) goes
  // through Memory, which wraps it or reaches the HMA as the A20 gate says.
  template <typename T, typename A>
  [[gnu::always_inline]] T Load(uint16_t segment, A offset) const {
    static_assert(std::is_same_v<A, uint16_t> || std::is_same_v<A, uint32_t>);
    const uint32_t address = SegmentAddress(segment, static_cast<uint16_t>(offset));
    if constexpr (sizeof(T) == 1 && sizeof(A) == 2) {
      if (address >= kMemorySize || (windowed_ && memory_.Windowed(address))) [[unlikely]]
        return memory_.Read8(address);
      return ram_[address];
    } else {
      // The common case: every byte inside the segment and inside the megabyte, none of
      // them in a device's window.
      if (offset <= 0x10000 - sizeof(T) && address <= kMemorySize - sizeof(T) &&
          !(windowed_ && memory_.Windowed(address, sizeof(T)))) {
        if constexpr (sizeof(T) == 1) {
          return ram_[address];
        } else if constexpr (sizeof(T) == 2) {
          return static_cast<uint16_t>(ram_[address] | (ram_[address + 1] << 8));
        } else {
          return static_cast<uint32_t>(ram_[address] | (ram_[address + 1] << 8) |
                                       (ram_[address + 2] << 16) |
                                       (static_cast<uint32_t>(ram_[address + 3]) << 24));
        }
      }
      if (offset > 0x10000 - sizeof(T) && traits_.segment_limit) LimitFault();
      return LoadSlow<T>(memory_, segment, offset);
    }
  }
  template <typename T, typename A>
  [[gnu::always_inline]] void Store(uint16_t segment, A offset, T value) {
    static_assert(std::is_same_v<A, uint16_t> || std::is_same_v<A, uint32_t>);
    const uint32_t address = SegmentAddress(segment, static_cast<uint16_t>(offset));
    if constexpr (sizeof(T) == 1 && sizeof(A) == 2) {
      if (windowed_ && memory_.Windowed(address)) return memory_.Write8(address, value);
      // Past the limit: ROM, whose writes Memory drops, or past the megabyte.
      if (address < write_limit_) {
        ram_[address] = value;
      } else {
        memory_.Write8(address, value);
      }
    } else {
      // The common case, as for loads; writes into ROM are dropped as Memory drops them.
      if (offset <= 0x10000 - sizeof(T) && address + (sizeof(T) - 1) < write_limit_ &&
          !(windowed_ && memory_.Windowed(address, sizeof(T)))) {
        for (size_t i = 0; i < sizeof(T); ++i) {
          ram_[address + i] = static_cast<uint8_t>(value >> (8 * i));
        }
      } else {
        if (offset > 0x10000 - sizeof(T) && traits_.segment_limit) LimitFault();
        StoreSlow<T>(memory_, segment, offset, value);
      }
    }
  }
  // A value across offset FFFF, across the top of the megabyte or into ROM. These and
  // the other out-of-line helpers take what they need, not the interpreter, so that the
  // interpreter's fields can stay in host registers in the loop.
  template <typename T>
  [[gnu::noinline]] static T LoadSlow(const Memory& memory_, uint16_t segment, uint32_t offset) {
    uint32_t value = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) {
      value |= static_cast<uint32_t>(memory_.Read8(segment, static_cast<uint16_t>(offset + i)))
               << (8 * i);
    }
    return static_cast<T>(value);
  }
  template <typename T>
  [[gnu::noinline]] static void StoreSlow(Memory& memory_, uint16_t segment, uint32_t offset,
                                          T value) {
    for (unsigned i = 0; i < sizeof(T); ++i) {
      memory_.Write8(segment, static_cast<uint16_t>(offset + i),
                     static_cast<uint8_t>(value >> (8 * i)));
    }
  }
  // Ends the instruction: the registers get IP back on the instruction and FLAGS as
  // they are, and the run's caller, outside the loop, catches it and enters INT 0Dh.
  // Nothing of the interpreter is needed there, so the loop keeps its fields in host
  // registers.
  [[noreturn, gnu::always_inline]] void LimitFault() const {
    LimitFaultWith(r_, start_ip_, flags_, cf_, lazy_, lf_res_, lf_a_, lf_b_);
  }
  // Out of line, so that each of the many places that can fault costs only a call.
  [[noreturn, gnu::noinline, gnu::cold]] static void LimitFaultWith(Registers& r, uint16_t ip,
                                                                    uint16_t flags, uint32_t cf,
                                                                    uint8_t lazy, int32_t res,
                                                                    int32_t a, int32_t b) {
    r.ip = ip;
    r.flags = FlagsWord(flags, cf, lazy, res, a, b);
    SegmentOverrunFault();
  }
  // The instructions left when a repeated element faults, for the count.
  void NoteFaultRemaining(uint64_t remaining) const { cpu_.fault_remaining_ = remaining; }
  [[noreturn, gnu::noinline, gnu::cold]] static void SegmentOverrunFault() {
    throw SegmentOverrun{};
  }

  // SP moves only once the word is stored, so a push that faults leaves SP as it was.
  // The stack is addressed by SP in real mode, whatever the operand size.
  template <typename V = uint16_t>
  [[gnu::always_inline]] void Push(V value) {
    const auto sp = static_cast<uint16_t>(r_.gp[kSP] - sizeof(V));
    Store<V>(r_.seg[kSS], sp, value);
    r_.gp[kSP] = sp;
  }
  template <typename V = uint16_t>
  [[gnu::always_inline]] V Pop() {
    V value = Load<V>(r_.seg[kSS], r_.gp[kSP]);
    r_.gp[kSP] = static_cast<uint16_t>(r_.gp[kSP] + sizeof(V));
    return value;
  }

  // --- Registers -----------------------------------------------------------------------
  template <typename T>
  [[gnu::always_inline]] T Reg(uint8_t n) const {
    if constexpr (sizeof(T) == 1) {
      uint16_t word = r_.gp[n & 3];
      return static_cast<uint8_t>((n & 4) ? word >> 8 : word);
    } else if constexpr (sizeof(T) == 2) {
      return r_.gp[n];
    } else {
      return r_.Reg32(static_cast<Reg16>(n));
    }
  }
  template <typename T>
  [[gnu::always_inline]] void SetReg(uint8_t n, T value) {
    if constexpr (sizeof(T) == 1) {
      uint16_t& word = r_.gp[n & 3];
      word = (n & 4) ? static_cast<uint16_t>((word & 0x00FF) | (value << 8))
                     : static_cast<uint16_t>((word & 0xFF00) | value);
    } else if constexpr (sizeof(T) == 2) {
      r_.gp[n] = value;
    } else {
      r_.SetReg32(static_cast<Reg16>(n), value);
    }
  }

  [[gnu::always_inline]] void SetCs(uint16_t value) {
    r_.seg[kCS] = value;
    SetCodeBase(value);
  }
  [[gnu::always_inline]] void SetCodeBase(uint16_t cs) {
    cs_base_ = static_cast<uint32_t>(cs) << 4;
    if (cs_base_ > kMemorySize - 0x10000) [[unlikely]] {
      code_ = Cpu::EdgeCode(cpu_);
      FillEdge(ram_, code_, cs_base_, 0, 0x10000, memory_.address_mask());
      trap_ |= kEdge;
    } else {
      code_ = ram_ + cs_base_;
      trap_ &= static_cast<uint8_t>(~kEdge);
    }
  }

  // --- Flags ---------------------------------------------------------------------------
  // CF is always cf_. OF, SF, ZF, AF and PF are in flags_ when lazy_ is kFlagsReady;
  // otherwise they follow from the last arithmetic result, recorded without computing
  // them, an addition (kLazyAdd) or a subtraction (kLazySub).
  [[gnu::always_inline]] int32_t LazyOverflow() const {
    return LazyOverflowOf(lazy_, lf_res_, lf_a_, lf_b_);
  }
  [[gnu::always_inline]] static int32_t LazyOverflowOf(uint8_t lazy, int32_t res, int32_t a,
                                                       int32_t b) {
    return lazy == kLazySub ? (a ^ b) & (a ^ res) : (a ^ res) & (b ^ res);
  }
  [[gnu::always_inline]] bool ZeroFlag() const {
    return lazy_ ? lf_res_ == 0 : (flags_ & kFlagZF) != 0;
  }
  [[gnu::always_inline]] bool SignFlag() const {
    return lazy_ ? lf_res_ < 0 : (flags_ & kFlagSF) != 0;
  }
  [[gnu::always_inline]] bool OverflowFlag() const {
    return lazy_ ? LazyOverflow() < 0 : (flags_ & kFlagOF) != 0;
  }
  [[gnu::always_inline]] bool ParityFlag() const {
    return lazy_ ? (kSzpTable[lf_res_ & 0xFF] & kFlagPF) != 0 : (flags_ & kFlagPF) != 0;
  }
  [[gnu::always_inline]] bool LessFlag() const {
    return lazy_ ? (lf_res_ ^ LazyOverflow()) < 0 : SignFlag() != OverflowFlag();
  }
  // The whole FLAGS word.
  uint16_t Flags() const { return FlagsWord(flags_, cf_, lazy_, lf_res_, lf_a_, lf_b_); }
  [[gnu::always_inline]] static uint16_t FlagsWord(uint16_t flags_, uint32_t cf_, uint8_t lazy_,
                                                   int32_t lf_res_, int32_t lf_a_, int32_t lf_b_) {
    uint16_t flags = static_cast<uint16_t>((flags_ & ~kArithFlags) | cf_);
    if (!lazy_) return static_cast<uint16_t>(flags | (flags_ & (kArithFlags & ~kFlagCF)));
    const int32_t overflow = LazyOverflowOf(lazy_, lf_res_, lf_a_, lf_b_);
    return static_cast<uint16_t>(
        flags | (lf_res_ == 0 ? kFlagZF : 0) | (lf_res_ < 0 ? kFlagSF : 0) |
        (kSzpTable[lf_res_ & 0xFF] & kFlagPF) | ((lf_a_ ^ lf_b_ ^ lf_res_) & kFlagAF) |
        (overflow < 0 ? kFlagOF : 0));
  }
  bool Flag(uint16_t mask) const { return (Flags() & mask) != 0; }
  void SetFlags(uint16_t value) {
    flags_ = static_cast<uint16_t>((value & traits_.writable_flags) | traits_.fixed_flags);
    cf_ = value & kFlagCF;
    lazy_ = kFlagsReady;
    trap_ = static_cast<uint8_t>(((flags_ >> 8) & kTrap) | (trap_ & kEdge));
  }
  // Sets the six arithmetic flags from `flags`, the others unchanged.
  void SetArithFlags(uint16_t flags) {
    flags_ = static_cast<uint16_t>((flags_ & ~kArithFlags) | flags);
    cf_ = flags & kFlagCF;
    lazy_ = kFlagsReady;
  }
  // Records an arithmetic result for the lazy flags: OF from the operands as an
  // addition or (`subtract`) a subtraction would set it.
  template <typename T>
  [[gnu::always_inline]] void SetLazy(bool subtract, uint32_t a, uint32_t b, uint32_t res) {
    lf_a_ = Widen<T>(a);
    lf_b_ = Widen<T>(b);
    lf_res_ = Widen<T>(res);
    lazy_ = subtract ? kLazySub : kLazyAdd;
  }

  // The condition of Jcc number `cc` (the low nibble of 70h-7Fh).
  [[gnu::always_inline]] bool Condition(uint8_t cc) const {
    bool result = false;
    switch (cc >> 1) {
      case 0: result = OverflowFlag(); break;
      case 1: result = cf_ != 0; break;
      case 2: result = ZeroFlag(); break;
      case 3: result = cf_ != 0 || ZeroFlag(); break;
      case 4: result = SignFlag(); break;
      case 5: result = ParityFlag(); break;
      case 6: result = LessFlag(); break;
      default: result = ZeroFlag() || LessFlag(); break;
    }
    return result != ((cc & 1) != 0);
  }

  // --- Ports ---------------------------------------------------------------------------
  // A word or doubleword transfer is byte transfers, the low byte at `port`.
  template <typename T>
  T PortIn(uint16_t port) {
    Commit();
    uint32_t value = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) {
      value |= static_cast<uint32_t>(host_.PortIn8(static_cast<uint16_t>(port + i))) << (8 * i);
    }
    Reload();
    return static_cast<T>(value);
  }
  template <typename T>
  void PortOut(uint16_t port, T value) {
    Commit();
    for (unsigned i = 0; i < sizeof(T); ++i) {
      host_.PortOut8(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
    }
    Reload();
  }

  Cpu& cpu_;
  Registers& r_;
  Memory& memory_;
  uint8_t* const ram_;
  CpuHost& host_;
  const CpuTraits traits_;
  uint16_t ip_;
  // Where the instruction running began, for the limit fault (the models with one).
  uint16_t start_ip_ = 0;
  uint32_t cs_base_ = 0;
  uint8_t* code_ = nullptr;
  uint32_t write_limit_ = kMemorySize;
  // Whether a device serves part of memory (the VGA's planes): only then do accesses
  // look at the window. Devices change it only from a port or a trap, after which the
  // interpreter reloads.
  bool windowed_ = false;
  uint16_t flags_ = 0;
  uint32_t cf_ = 0;
  uint8_t lazy_ = kFlagsReady;
  // kTrap while TF is set: the single-step trap follows each instruction; kEdge while
  // code_ is the edge copy.
  uint8_t trap_ = 0;
  int32_t lf_res_ = 0;
  int32_t lf_a_ = 0;
  int32_t lf_b_ = 0;
};

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_STATE_H_
