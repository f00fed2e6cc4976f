// What sets the processor models apart, in one table. The interpreter asks these
// fields, never the model itself, so a model's quirks are all read off its row here.
//
// The 286 and 386 rows follow the Intel 80286 and 80386 programmer's reference manuals
// (real-address mode) and, for the 286, the recorded 80286 single-instruction tests; the
// 486 and Pentium rows follow the Intel486 and Pentium manuals and Intel's processor
// identification note.
#ifndef VORK_VPC_CPU_MODEL_H_
#define VORK_VPC_CPU_MODEL_H_

#include <array>
#include <cstdint>

#include "vpc/cpu/cpu.h"

namespace vpc::interp {

struct CpuTraits {
  // 60-6F, C0/C1 and C8/C9 are the 80186 additions; without them they are the 8086's
  // aliases of 70-7F, C2/C3 and CA/CB.
  bool has_186_instructions;
  // Opcodes and forms the chip lacks raise INT 6; the 8086 runs them as it happens to
  // decode them (POP CS, register forms of LEA and LES, the FE and FF extras).
  bool invalid_opcode_fault;
  // Bits of a shift or rotate count the chip uses: the 8086 takes the count whole.
  uint8_t shift_count_mask;
  // A REP prefix in front of IDIV negates the quotient (an 8086 microcode side effect).
  bool rep_negates_idiv;
  // The shift group's /6 sets the operand to all ones (SETMO); later chips decode it
  // as SHL.
  bool shift_6_is_setmo;
  // PUSH SP pushes SP as it was before the push; the 8086 and 80186 push the new SP.
  bool push_sp_before;
  // Faults (divide error, AAM by zero) push the faulting instruction's address, so
  // that its handler can restart it; the 8086 pushes the next instruction's.
  bool faults_restart;
  // A word that crosses offset FFFF, an offset past FFFF or an instruction longer than
  // the chip's limit raises INT 0Dh instead of wrapping inside the segment.
  bool segment_limit;
  // The most negative quotient (-80h, -8000h) fits; the 8086 raises a divide error.
  bool idiv_full_range;
  // 0F 01: SMSW and LMSW, the machine status word.
  bool has_msw;
  // The 386: operand- and address-size prefixes, 32-bit registers, FS and GS, the
  // 386's 0F page and MOV to and from CR0.
  bool is_386;
  // DAA/DAS and AAA/AAS as the 286 manual gives them: DAA/DAS compare AL with 99h and
  // keep the first step's carry; AAA/AAS adjust AX as a word. The 8086 differs in both.
  bool bcd_as_documented;
  // A string element that faults at the end of its segment still moves SI, DI (and
  // CX under REP) before INT 0Dh, as the recorded 286 does.
  bool string_fault_advances;
  // Segment registers MOV Sw reaches: 0 when reg 4-7 name ES-DS again (8086, 80186);
  // otherwise reg values past the count, and MOV to CS, raise INT 6.
  uint8_t segment_registers;
  // The longest instruction, prefixes included, before INT 0Dh (with segment_limit).
  uint8_t max_instruction_bytes;
  // FLAGS bits that always read as set, and the bits a program can change. Real mode
  // on the 286 holds bits 12-15 at zero; the 386 lets IOPL and NT be set there.
  uint16_t fixed_flags;
  uint16_t writable_flags;
  // The MSW / CR0 at reset.
  uint32_t reset_cr0;
  // EFLAGS bits 16-31 a program can change: AC on the 486, and ID where CPUID is.
  uint32_t upper_flags;
  // The 486's additions: BSWAP, CMPXCHG, XADD, INVD, WBINVD, INVLPG, CR0.NE/WP/AM, with
  // ET reading as set.
  bool has_486_instructions;
  // The Pentium's: RDTSC, RDMSR and WRMSR, CMPXCHG8B, CR4.
  bool has_pentium_instructions;
  // CPUID's family, model and stepping (EAX of leaf 1); 0 where there is no CPUID.
  uint32_t cpuid_signature;
  // The coprocessor the model can have: none, a 387 when one is fitted, or one on chip.
  Coprocessor coprocessor;
};

// EFLAGS bits above FLAGS.
inline constexpr uint32_t kEflagsAc = 1u << 18;
inline constexpr uint32_t kEflagsId = 1u << 21;

// clang-format off
// The 486 is a 486DX2 of the later steppings, which have CPUID (family 4, model 3,
// stepping 5); the Pentium a P54C (family 5, model 2, stepping 5). After the BIOS has
// enabled the caches their CR0 keeps ET alone.
inline constexpr std::array<CpuTraits, 6> kCpuTraits = {{
    // 186 set  INT 6  count  REP IDIV  SETMO  PUSH SP  restart  limit  IDIV min  MSW    386    BCD    string  Sw  length  fixed   writable  CR0      EFLAGS 16-31            486    Pentium  CPUID  coprocessor
    {  false,   false, 0xFF,  true,     true,  false,   false,   false, false,    false, false, false, false,  0,  0,      0xF002, 0x0FD5,   0,       0,                      false, false,   0, Coprocessor::kNone      },  // 8086
    {  true,    true,  0x1F,  false,    true,  false,   false,   false, false,    false, false, false, false,  0,  0,      0xF002, 0x0FD5,   0,       0,                      false, false,   0, Coprocessor::kNone      },  // 80186
    {  true,    true,  0x1F,  false,    false, true,    true,    true,  true,     true,  false, true,  true,   4,  10,     0x0002, 0x0FD5,   0xFFF0,  0,                      false, false,   0, Coprocessor::kNone      },  // 80286
    {  true,    true,  0x1F,  false,    false, true,    true,    true,  true,     true,  true,  true,  false,  6,  15,     0x0002, 0x7FD5,   0,       0,                      false, false,   0, Coprocessor::k387       },  // 80386
    {  true,    true,  0x1F,  false,    false, true,    true,    true,  true,     true,  true,  true,  false,  6,  15,     0x0002, 0x7FD5,   0x0010,  kEflagsAc | kEflagsId,  true,  false,   0x0435, Coprocessor::kBuiltIn },  // 80486
    {  true,    true,  0x1F,  false,    false, true,    true,    true,  true,     true,  true,  true,  false,  6,  15,     0x0002, 0x7FD5,   0x0010,  kEflagsAc | kEflagsId,  true,  true,    0x0525, Coprocessor::kBuiltIn },  // Pentium
}};
// clang-format on

constexpr const CpuTraits& TraitsOf(CpuModel model) {
  return kCpuTraits[static_cast<size_t>(model)];
}

// Whether the model comes with a coprocessor when nothing says otherwise: on the chip, or
// a 387 in the socket beside it (`--fpu none` takes that one out).
constexpr bool HasCoprocessor(const CpuTraits& traits) {
  return traits.coprocessor != Coprocessor::kNone;
}

// What each model is called: its part number, which messages give, the name it usually
// goes by, and a short name; a command line may give any of the three.
struct ModelNames {
  const char* part;
  const char* usual;
  const char* short_name;
};

inline constexpr std::array<ModelNames, 6> kModelNames = {{
    {"8086", "8086", "8086"},
    {"80186", "80186", "186"},
    {"80286", "286", "286"},
    {"80386", "386", "386"},
    {"80486", "486", "486"},
    {"Pentium", "pentium", "586"},
}};

constexpr const ModelNames& NamesOf(CpuModel model) {
  return kModelNames[static_cast<size_t>(model)];
}

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_MODEL_H_
