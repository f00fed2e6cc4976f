// The 386 model against Unicorn, one random instruction at a time, and the 486's and
// the Pentium's additions where Unicorn has them (it emulates a later x86).
//
// Unicorn is QEMU's x86 core in 16-bit real mode. Where it does differently, the
// comparison steps around them:
// - It does not apply the 64 KiB real-mode segment limit: a word at offset FFFF reads
//   the byte at the next linear address, where a 386 raises INT 0Dh. An instruction that
//   raises INT 0Dh here is not compared.
//   An operand of two parts (BOUND's pair, a far pointer) that starts before FFFF and
//   ends past it has its second part at offset 0 here, as each part is addressed on its
//   own; Unicorn reads on past the end. Their 16-bit addresses are kept clear of the end.
// - After a run that stops on its instruction count, in 16-bit mode its EIP reads back
//   as CS*16 + IP (after one that stops at an address, as IP); and it counts each element
//   of a repeated string instruction as an instruction.
// - With a memory-write hook installed it loses the flags of SHLD, SHRD and shifts by CL
//   with a memory destination (SHLD [mem],EDX,CL by 13 leaves CF and OF clear where the
//   same run without the hook sets them, as a 386 does), so it runs without hooks on
//   memory and all of memory is compared after each instruction.
// - It counts instructions through a hook that it adds for a run with a count and drops
//   for one without, throwing away all it has translated each time; every run here has
//   a count, so that the hook stays.
// - It is a later chip: POPFD sets AC and ID there on any model. Each instruction starts
//   from our EFLAGS, and the bits above FLAGS are compared only on the models that have
//   them.
// - BSWAP with a 16-bit operand, which the manuals leave undefined, swaps the whole
//   register there; only the 32-bit form is drawn.
// - ENTER with a 32-bit operand, when SP is below 4 before it, saves as the frame
//   pointer ESP - 4 worked out in 32 bits (FFFFFFFCh from 0); the 386 manual takes eSP
//   after the push, which is SP in real mode (0000FFFCh), as the interpreter does. SP is
//   kept away from the wrap for it.
// Interrupts (INT n, divide errors) enter Unicorn's hook instead of the vector table, so
// an instruction that enters one on both sides counts as skipped; one that enters an
// interrupt on one side only is a difference.
#include "tests/vpc/cpu/differential.h"

#include <unicorn/unicorn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "vpc/core/memory.h"
#include "vpc/cpu/cpu.h"
#include "vpc/cpu/opcodes.h"

// Unicorn keeps a bitmap for each page of code that is written over after it was
// translated, and never frees it; every run keeping its translations (see the top) makes
// some. The leak checker of the sanitizer build is told to let them be.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:tb_invalidate_phys_page_fast\n";
}

namespace vpc::testing {

namespace {

constexpr uint16_t kCodeSegment = 0x1000;
constexpr uint16_t kCodeStart = 0x0100;
constexpr int kCodeSlots = 4000;
constexpr int kCodeSlotBytes = 16;
// Vector n enters kHandlerSegment:n, so the vector shows in IP.
constexpr uint16_t kHandlerSegment = 0x0F00;
// Data segments are drawn from here, so that every access lands in linear 20000h-3FFEFh,
// clear of code and vectors; what is compared is memory below kComparedBytes.
constexpr uint16_t kLowestData = 0x2000;
constexpr uint16_t kDataSegments = 0x1000;
constexpr uint32_t kRandomBytesStart = 0x20000;
constexpr uint32_t kRandomBytesEnd = 0x40000;
constexpr uint32_t kComparedBytes = 0x40000;

constexpr uint16_t kO = kFlagOF, kS = kFlagSF, kZ = kFlagZF, kA = kFlagAF, kP = kFlagPF,
                   kC = kFlagCF;

// How an instruction form is built.
enum FormBits : uint16_t {
  kModrm = 1,         // a ModRM byte (and its displacement) follows the opcode
  kMemOnly = 2,       // only memory operands
  kRegOnly = 4,       // only register operands
  kImmByte = 8,       // an immediate byte
  kImmV = 16,         // an immediate word or doubleword (operand size)
  kImmWord = 32,      // an immediate word
  kImmAddress = 64,   // a word or doubleword offset (address size)
  kFarPointer = 128,  // offset (operand size) then segment
  kSmallCount = 256,  // CX/ECX small and ESI/EDI inside the segment (strings, loops)
  kShift = 512,       // a shift or rotate: CF too is undefined for counts past the width
  kByteOperand = 1024,
  kDoubleShift = 2048,  // SHLD/SHRD: counts kept inside the operand
  kClCount = 4096,      // the count is in CL
  kJump = 8192,         // may transfer control: Unicorn runs it by count, not to an address
  kOperand32 = 16384,   // a doubleword operand only (BSWAP)
  kTwoParts = 32768,    // a memory operand of two parts (BOUND's pair, far pointers, Mq)
};

struct Form {
  std::array<uint8_t, 2> opcode;
  uint8_t opcode_bytes;
  uint8_t count;  // opcodes from `opcode` on that share the form (a register or condition)
  uint16_t bits;
  uint8_t reg_mask;    // ModRM reg values allowed (bit n: /n)
  uint16_t undefined;  // flags the manuals leave undefined afterwards
};

// An operand form of the opcode table's notation ("Ev", "Ib", "M"), as opposed to a
// register ("AL", "ES") or a number ("1").
bool IsOperandForm(std::string_view token) {
  return !token.empty() && token[0] >= 'A' && token[0] <= 'Z' &&
         (token.size() == 1 || (token[1] >= 'a' && token[1] <= 'z'));
}

// How the bytes of a row's instruction are built, from its operands and traits.
Form FormOf(const interp::Opcode& row) {
  Form form{};
  if (row.code > 0xFF) {
    form.opcode = {0x0F, static_cast<uint8_t>(row.code)};
    form.opcode_bytes = 2;
  } else {
    form.opcode = {static_cast<uint8_t>(row.code)};
    form.opcode_bytes = 1;
  }
  form.count = row.count;
  form.reg_mask = row.regs;
  form.undefined = row.undefined;
  const std::string_view operands = row.operands;
  bool first = true;
  for (size_t at = 0; at <= operands.size();) {
    size_t end = operands.find(',', at);
    if (end == std::string_view::npos) end = operands.size();
    const std::string_view token = operands.substr(at, end - at);
    at = end + 1;
    if (token.empty()) break;
    if (first && (token.back() == 'b' || token == "AL")) form.bits |= kByteOperand;
    if (first && token == "Zd") form.bits |= kOperand32;
    first = false;
    if (token == "CL") form.bits |= kClCount;
    if (!IsOperandForm(token)) continue;
    switch (token[0]) {
      case 'E':
      case 'G':
      case 'S': form.bits |= kModrm; break;
      case 'M':
        form.bits |= kModrm | kMemOnly;
        if (token.size() > 1 && token[1] != 's') form.bits |= kTwoParts;
        break;
      case 'R': form.bits |= kModrm | kRegOnly; break;
      case 'I':
      case 'J': form.bits |= token[1] == 'b' ? kImmByte : token[1] == 'w' ? kImmWord : kImmV; break;
      case 'O': form.bits |= kImmAddress; break;
      case 'A': form.bits |= kFarPointer; break;
      default: break;
    }
  }
  if (row.traits & interp::kCountsCx) form.bits |= kSmallCount;
  if (row.traits & interp::kTransfer) form.bits |= kJump;
  // The shift groups, and SHLD and SHRD.
  if ((row.code & 0xFFFE) == 0xC0 || (row.code & 0xFFFC) == 0xD0) form.bits |= kShift;
  if ((row.code & 0xFFF6) == 0x0FA4) form.bits |= kDoubleShift;
  return form;
}

// The forms drawn: every row of the table the model has, but for prefixes (the
// instruction builder adds those), what needs the machine around the processor or a
// coprocessor, the system registers, what tells one chip from another, and what the
// manuals leave out or the virtual PC refuses.
std::vector<Form> FormsOf(CpuModel model) {
  constexpr uint16_t kLeftOut = interp::kPrefix | interp::kMachine | interp::kCoprocessor |
                                interp::kSystem | interp::kUndocumented | interp::kProtectedMode |
                                interp::kNotEmulated | interp::kIdentity;
  std::vector<Form> made;
  for (const interp::Opcode& row : interp::kOpcodes) {
    if (interp::ModelHas(row, model) && (row.traits & kLeftOut) == 0) made.push_back(FormOf(row));
  }
  return made;
}

// Unicorn's registers in the order of Registers::gp (AX CX DX BX SP BP SI DI).
constexpr int kUnicornGp[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                               UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
constexpr int kUnicornSeg[6] = {UC_X86_REG_ES, UC_X86_REG_CS, UC_X86_REG_SS,
                                UC_X86_REG_DS, UC_X86_REG_FS, UC_X86_REG_GS};
constexpr const char* kGpNames[8] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"};
constexpr const char* kSegNames[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};

class SilentHost final : public CpuHost {
 public:
  void Trap(uint16_t /*service*/) override {}
  uint8_t PortIn8(uint16_t /*port*/) override { return 0xFF; }
  void PortOut8(uint16_t /*port*/, uint8_t /*value*/) override {}
};

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The processor state the two sides are compared on.
struct State {
  std::array<uint32_t, 8> gp{};
  std::array<uint16_t, 6> seg{};
  uint16_t ip = 0;
  uint32_t flags = 0;
};

class Differential {
 public:
  Differential(uint32_t seed, CpuModel model)
      : random_(seed),
        cpu_(memory_, host_, model),
        forms_(FormsOf(model)),
        first_form_(static_cast<size_t>(random_() % forms_.size())),
        eflags_compared_(0x7FD5u | interp::TraitsOf(model).upper_flags) {
    memory_.SetWriteLimit(kMemorySize);
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) {
      error_ = "cannot open Unicorn";
      return;
    }
    // 64 KiB more than the megabyte: a far return to a random CS:IP near the top must
    // not stop Unicorn on the fetch that follows it.
    uc_mem_map(uc_, 0, kMemorySize + 0x10000, UC_PROT_ALL);
    uc_hook_add(uc_, &interrupt_hook_, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1,
                0);
    for (uint32_t address = kRandomBytesStart; address < kRandomBytesEnd; ++address) {
      memory_.Write8(address, static_cast<uint8_t>(random_()));
    }
    // Each handler is a HLT, where Unicorn (which takes exceptions through the vector
    // table in real mode) stops.
    for (uint32_t vector = 0; vector < 256; ++vector) {
      memory_.Write16(vector * 4, static_cast<uint16_t>(vector));
      memory_.Write16(vector * 4 + 2, kHandlerSegment);
      memory_.Write8(kHandlerSegment, static_cast<uint16_t>(vector), 0xF4);
    }
    CopyMemoryToUnicorn();
    Registers& r = cpu_.regs();
    for (int n = 0; n < 8; ++n) {
      const uint32_t value = static_cast<uint32_t>(random_());
      r.SetReg32(static_cast<Reg16>(n), (random_() & 1) ? value : (value & 0xFFFF));
    }
    for (int n = 0; n < 6; ++n) r.seg[n] = DataSegment();
    r.seg[kCS] = kCodeSegment;
    r.ip = kCodeStart;
    r.flags = static_cast<uint16_t>((random_() & 0x0CD5) | 0x0002);
  }
  ~Differential() {
    if (uc_ != nullptr) uc_close(uc_);
  }

  DifferentialResult Run(int instructions) {
    DifferentialResult result;
    if (!error_.empty()) {
      result.difference = error_;
      return result;
    }
    for (int i = 0; i < instructions && result.difference.empty(); ++i) Step(i, result);
    if (result.difference.empty()) CompareMemory(result);
    return result;
  }

 private:
  static void OnInterrupt(uc_engine* uc, uint32_t number, void* user) {
    auto* self = static_cast<Differential*>(user);
    self->unicorn_interrupt_ = static_cast<int>(number);
    uc_emu_stop(uc);
  }

  uint16_t DataSegment() { return static_cast<uint16_t>(kLowestData + random_() % kDataSegments); }

  void CopyMemoryToUnicorn() { uc_mem_write(uc_, 0, memory_.data(), kComparedBytes); }

  State Ours() const {
    const Registers& r = cpu_.regs();
    State s;
    for (int n = 0; n < 8; ++n) s.gp[n] = r.Reg32(static_cast<Reg16>(n));
    for (int n = 0; n < 6; ++n) s.seg[n] = r.seg[n];
    s.ip = r.ip;
    s.flags = cpu_.eflags();
    return s;
  }
  // `counted`: the run stopped on its instruction count, after which Unicorn's EIP
  // reads as CS*16 + IP.
  State Theirs(bool counted) {
    State s;
    for (int n = 0; n < 8; ++n) uc_reg_read(uc_, kUnicornGp[n], &s.gp[n]);
    for (int n = 0; n < 6; ++n) {
      uint32_t value = 0;
      uc_reg_read(uc_, kUnicornSeg[n], &value);
      s.seg[n] = static_cast<uint16_t>(value);
    }
    uint32_t eip = 0;
    uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
    s.ip = static_cast<uint16_t>(counted ? eip - (static_cast<uint32_t>(s.seg[kCS]) << 4) : eip);
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &s.flags);
    return s;
  }
  // Unicorn takes the state the interpreter has.
  void SyncUnicorn() {
    const State s = Ours();
    for (int n = 0; n < 8; ++n) uc_reg_write(uc_, kUnicornGp[n], &s.gp[n]);
    for (int n = 0; n < 6; ++n) {
      const uint32_t value = s.seg[n];
      uc_reg_write(uc_, kUnicornSeg[n], &value);
    }
    const uint32_t eip = s.ip;
    uc_reg_write(uc_, UC_X86_REG_EIP, &eip);
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &s.flags);
  }

  uint8_t Byte() { return static_cast<uint8_t>(random_()); }
  static bool IsString(const Form& form) {
    return (form.bits & kSmallCount) && (form.bits & kJump) == 0;
  }

  // One random instruction: its bytes, and the flags undefined after it.
  std::vector<uint8_t> Build(const Form& form, uint16_t* undefined) {
    std::vector<uint8_t> bytes;
    const bool operand32 = (random_() & 1) != 0 || (form.bits & kOperand32) != 0;
    const bool address32 = (random_() & 1) != 0;
    if ((random_() % 4) == 0)
      bytes.push_back(std::array<uint8_t, 6>{0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65}[random_() % 6]);
    if (operand32) bytes.push_back(0x66);
    if (address32) bytes.push_back(0x67);
    const bool string = IsString(form);
    if (string && (random_() & 1)) bytes.push_back((random_() & 1) ? 0xF3 : 0xF2);
    std::array<uint8_t, 2> opcode = form.opcode;
    opcode[form.opcode_bytes - 1] =
        static_cast<uint8_t>(opcode[form.opcode_bytes - 1] + random_() % form.count);
    for (int i = 0; i < form.opcode_bytes; ++i) bytes.push_back(opcode[i]);
    Registers& r = cpu_.regs();
    if (form.bits & kSmallCount) {
      r.SetReg32(kCX, random_() % 5);
      r.SetReg32(kSI, r.gp[kSI] & 0xFF00);
      r.SetReg32(kDI, r.gp[kDI] & 0xFF00);
    }
    // ENTER with a 32-bit operand as SP wraps: see the top.
    if (form.opcode_bytes == 1 && form.opcode[0] == 0xC8 && operand32 && r.gp[kSP] < 8) {
      r.gp[kSP] = static_cast<uint16_t>(r.gp[kSP] | 0x0100);
    }
    const unsigned width = (form.bits & kByteOperand) ? 8 : operand32 ? 32 : 16;
    unsigned count = 1;
    if (form.bits & kClCount) {
      count = random_() % 40;
      if (form.bits & kDoubleShift) count = random_() % (width == 16 ? 17 : 32);
      r.set_cl(static_cast<uint8_t>(count));
    }
    uint8_t reg = 0;
    if (form.bits & kModrm) {
      const uint8_t allowed = form.reg_mask;
      do {
        reg = static_cast<uint8_t>(random_() % 8);
      } while (((allowed >> reg) & 1) == 0);
      uint8_t mod = static_cast<uint8_t>(random_() % 4);
      if (form.bits & kMemOnly) mod = static_cast<uint8_t>(random_() % 3);
      if (form.bits & kRegOnly) mod = 3;
      const uint8_t rm = static_cast<uint8_t>(random_() % 8);
      bytes.push_back(static_cast<uint8_t>((mod << 6) | (reg << 3) | rm));
      if (mod != 3) {
        if (address32) {
          bool disp32 = mod == 2 || (mod == 0 && rm == 5);
          // The registers the address is made of: mostly small, so that most addresses
          // stay inside the segment (a 32-bit offset past FFFF raises INT 0Dh).
          const auto address_register = [&](uint8_t n) {
            if ((random_() % 4) != 0)
              r.SetReg32(static_cast<Reg16>(n), r.Reg32(static_cast<Reg16>(n)) & 0x3FFF);
          };
          if (rm == 4) {
            const uint8_t sib = Byte();
            bytes.push_back(sib);
            if (mod == 0 && (sib & 7) == 5) {
              disp32 = true;
            } else {
              address_register(sib & 7);
            }
            if (((sib >> 3) & 7) != 4) address_register((sib >> 3) & 7);
          } else if (!(mod == 0 && rm == 5)) {
            address_register(rm);
          }
          if (mod == 1) bytes.push_back(Byte());
          if (disp32) {
            // Small displacements, forward and back, so that some addresses stay inside
            // the segment.
            uint32_t disp = random_() % 0x2000;
            if ((random_() % 4) == 0) disp = 0u - (random_() % 0x100);
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(disp >> (8 * i)));
          }
        } else {
          // An operand of two parts at the end of the segment: see the top.
          const bool apart = (form.bits & kTwoParts) != 0;
          if (apart) {
            for (int n : {kBX, kBP, kSI, kDI})
              r.gp[n] = static_cast<uint16_t>(0x100 + r.gp[n] % 0x2F00);
          }
          if (mod == 1) bytes.push_back(Byte());
          if (mod == 2 || (mod == 0 && rm == 6)) {
            bytes.push_back(Byte());
            bytes.push_back(apart ? Byte() & 0x7F : Byte());
          }
        }
      }
    }
    if (form.bits & kImmWord) {
      bytes.push_back(Byte());
      bytes.push_back(Byte());
    }
    if (form.bits & kImmByte) {
      uint8_t imm = Byte();
      if (form.opcode[0] == 0xC8) imm %= 4;  // ENTER's nesting level
      if (form.opcode[0] == 0xD4 && imm == 0) imm = 10;
      if (form.bits & kShift) count = imm;
      if (form.bits & kDoubleShift) {
        imm = static_cast<uint8_t>(random_() % (width == 16 ? 17 : 32));
        count = imm;
      }
      bytes.push_back(imm);
    }
    const unsigned v_bytes = operand32 ? 4 : 2;
    if (form.bits & kImmV) {
      for (unsigned i = 0; i < v_bytes; ++i) bytes.push_back(Byte());
    }
    if (form.bits & kImmAddress) {
      const uint32_t offset = random_() % 0xFFF0;
      for (unsigned i = 0; i < (address32 ? 4u : 2u); ++i) {
        bytes.push_back(static_cast<uint8_t>(offset >> (8 * i)));
      }
    }
    if (form.bits & kFarPointer) {
      for (unsigned i = 0; i < v_bytes; ++i) bytes.push_back(i < 2 ? Byte() : 0);
      const uint16_t segment = DataSegment();
      bytes.push_back(static_cast<uint8_t>(segment));
      bytes.push_back(static_cast<uint8_t>(segment >> 8));
    }
    *undefined = form.undefined;
    // SHL, SHR, SAL and SAR leave CF undefined once the count reaches the width.
    if ((form.bits & kShift) && reg >= 4 && (count & 31) >= width) *undefined |= kC;
    return bytes;
  }

  void Step(int index, DifferentialResult& result) {
    // Every form in turn, so that each seed draws each of them.
    const Form& form = forms_[(first_form_ + static_cast<size_t>(index)) % forms_.size()];
    uint16_t undefined = 0;
    // Keep TF clear and the segments inside the data area, as the stream began.
    Registers& r = cpu_.regs();
    r.flags &= static_cast<uint16_t>(~kFlagTF);
    for (int n : {kES, kSS, kDS, kFS, kGS}) {
      if (r.seg[n] < kLowestData || r.seg[n] >= kLowestData + kDataSegments)
        r.seg[n] = DataSegment();
    }
    r.seg[kCS] = kCodeSegment;
    // Each instruction at an address of its own: Unicorn keeps what it translated and
    // would run a stale copy of an earlier instruction written at the same place (its
    // translations of the place are dropped too, below).
    r.ip = static_cast<uint16_t>(kCodeStart + (index % kCodeSlots) * kCodeSlotBytes);
    const std::vector<uint8_t> bytes = Build(form, &undefined);
    for (size_t i = 0; i < bytes.size(); ++i) {
      memory_.Write8(r.seg[kCS], static_cast<uint16_t>(r.ip + i), bytes[i]);
    }
    const uint32_t code_at = Linear(r.seg[kCS], r.ip);
    uc_mem_write(uc_, code_at, bytes.data(), bytes.size());
    // A jump of an earlier instruction may have had Unicorn translate the old bytes here.
    uc_ctl_remove_cache(uc_, code_at, code_at + bytes.size());
    SyncUnicorn();
    const State before = Ours();

    cpu_.Step();
    const State ours = Ours();
    const bool our_interrupt = ours.seg[kCS] == kHandlerSegment;
    unicorn_interrupt_ = -1;
    // Unicorn runs up to the address after the instruction: a run stopped on a count
    // would end inside a repeated string instruction (it counts each element) and, in
    // 16-bit mode, leave the flags of some instructions unsettled. What may jump runs
    // for one instruction (none of those sets flags).
    const uint32_t begin = Linear(before.seg[kCS], before.ip);
    const bool counted = (form.bits & kJump) != 0;
    // A bound on the run too (in microseconds), so that no stream can hang the test.
    constexpr uint64_t kTimeoutUs = 200000;
    // Every run has a count, so that Unicorn keeps its counting hook from one run to the
    // next: adding or dropping it throws away everything it has translated, which made
    // that most of the test's time. A count far above the instruction's elements ends
    // no run early.
    constexpr size_t kNoEarlyEnd = 1 << 20;
    const uc_err error =
        counted ? uc_emu_start(uc_, begin, 0xFFFFFFFF, kTimeoutUs, 1)
                : uc_emu_start(uc_, begin, begin + bytes.size(), kTimeoutUs, kNoEarlyEnd);
    const State theirs = Theirs(counted);
    if (theirs.seg[kCS] == kHandlerSegment) {
      unicorn_interrupt_ = theirs.ip;
      if (memory_.Read8(kHandlerSegment, static_cast<uint16_t>(theirs.ip - 1)) == 0xF4 &&
          theirs.ip != ours.ip) {
        unicorn_interrupt_ = theirs.ip - 1;
      }
    }
    // A fault Unicorn takes without its hook leaves it on the instruction.
    const bool stayed = !counted && theirs.ip == before.ip && theirs.seg[kCS] == before.seg[kCS];
    // A far transfer to a random CS:IP may leave Unicorn unable to fetch what follows.
    const bool unfetchable = counted && error == UC_ERR_FETCH_UNMAPPED;
    if (unfetchable) {
      ++result.skipped;
      CopyMemoryToUnicorn();
      return;
    }
    const bool their_interrupt = unicorn_interrupt_ >= 0 || error != UC_ERR_OK || stayed;

    std::string code;
    for (uint8_t byte : bytes) code += Hex(byte, 2) + " ";
    const auto report = [&](const std::string& what) {
      result.difference = "instruction " + std::to_string(index) + " (" + code + "): " + what;
      for (int n = 0; n < 8; ++n)
        result.difference += " " + std::string(kGpNames[n]) + "=" + Hex(before.gp[n], 8);
      result.difference += " FLAGS=" + Hex(before.flags, 4);
    };
    if (our_interrupt || their_interrupt) {
      // No limit checks in Unicorn: INT 0Dh here is the one interrupt only we take.
      const bool limit_fault = our_interrupt && ours.ip == kSegmentOverrunVector;
      const bool both = our_interrupt && their_interrupt &&
                        (error != UC_ERR_OK || stayed || unicorn_interrupt_ == ours.ip);
      if (!limit_fault && !both) {
        report(our_interrupt ? "the interpreter entered INT " + Hex(ours.ip, 2) +
                                   ", Unicorn did not (it is at " + Hex(theirs.seg[kCS], 4) + ":" +
                                   Hex(theirs.ip, 4) + ", error " + std::to_string(error) + ")"
                             : "Unicorn raised " + std::to_string(unicorn_interrupt_) + " (error " +
                                   std::to_string(error) + "), the interpreter did not");
        return;
      }
      ++result.skipped;
      // Unicorn takes the interpreter's memory: the interrupt frame, and none of what
      // Unicorn wrote past the segment's end.
      CopyMemoryToUnicorn();
      return;
    }
    ++result.compared;
    for (int n = 0; n < 8; ++n) {
      if (ours.gp[n] != theirs.gp[n]) {
        report(std::string(kGpNames[n]) + " is " + Hex(ours.gp[n], 8) + ", Unicorn has " +
               Hex(theirs.gp[n], 8));
        return;
      }
    }
    for (int n = 0; n < 6; ++n) {
      if (ours.seg[n] != theirs.seg[n]) {
        report(std::string(kSegNames[n]) + " is " + Hex(ours.seg[n], 4) + ", Unicorn has " +
               Hex(theirs.seg[n], 4));
        return;
      }
    }
    if (ours.ip != theirs.ip) {
      report("IP is " + Hex(ours.ip, 4) + ", Unicorn has " + Hex(theirs.ip, 4));
      return;
    }
    const uint32_t mask = eflags_compared_ & ~static_cast<uint32_t>(undefined);
    if ((ours.flags & mask) != (theirs.flags & mask)) {
      report("EFLAGS are " + Hex(ours.flags, 8) + ", Unicorn has " + Hex(theirs.flags, 8) +
             " (compared under " + Hex(mask, 8) + ")");
      return;
    }
    // Memory, where either side may have written.
    uc_mem_read(uc_, 0, theirs_memory_.data(), kComparedBytes);
    if (std::memcmp(memory_.data(), theirs_memory_.data(), kComparedBytes) != 0) {
      uint32_t address = 0;
      while (memory_.Read8(address) == theirs_memory_[address]) ++address;
      report("memory at " + Hex(address, 5) + " is " + Hex(memory_.Read8(address), 2) +
             ", Unicorn has " + Hex(theirs_memory_[address], 2));
    }
  }

  void CompareMemory(DifferentialResult& result) {
    std::vector<uint8_t> theirs(kComparedBytes);
    uc_mem_read(uc_, 0, theirs.data(), kComparedBytes);
    for (uint32_t address = 0; address < kComparedBytes; ++address) {
      if (memory_.Read8(address) != theirs[address]) {
        result.difference = "memory at " + Hex(address, 5) + " is " +
                            Hex(memory_.Read8(address), 2) + ", Unicorn has " +
                            Hex(theirs[address], 2);
        return;
      }
    }
  }

  std::mt19937 random_;
  Memory memory_;
  SilentHost host_;
  Cpu cpu_;
  std::vector<Form> forms_;
  size_t first_form_;
  uint32_t eflags_compared_;
  uc_engine* uc_ = nullptr;
  uc_hook interrupt_hook_ = 0;
  std::vector<uint8_t> theirs_memory_ = std::vector<uint8_t>(kComparedBytes);
  int unicorn_interrupt_ = -1;
  std::string error_;
};

}  // namespace

DifferentialResult RunDifferential(uint32_t seed, int instructions, CpuModel model) {
  Differential differential(seed, model);
  return differential.Run(instructions);
}

}  // namespace vpc::testing
