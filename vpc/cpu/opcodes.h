// The processor's opcodes, one row per instruction form: the one-byte page, the forms of
// the groups by ModRM reg field where they differ, and the 0F page. The interpreter's
// dispatch spells each form out as code; this table says which model first has it, what
// else is known of it, and how decoded blocks hold it. The block decoder, the INT 6
// message and the tests read it.
//
// Mnemonics and operand forms are in the notation of Intel's opcode maps: E a ModRM
// operand (register or memory), G the register of the reg field, M memory only, S a
// segment register, Z the register in the opcode's low three bits, I an immediate, J a
// relative target, O an offset, A a far pointer, X and Y the string operands; b byte, w
// word, v word (doubleword under the operand-size prefix), p a far pointer. The first
// models are those of the Intel iAPX 86/88, 80186, 80286, 80386, Intel486 and Pentium
// manuals; the 8086's
// aliases of its neighbours (60-6F, C0/C1, C8/C9, the undefined group forms) are left out:
// it runs every byte as it happens to decode it.
#ifndef VORK_VPC_CPU_OPCODES_H_
#define VORK_VPC_CPU_OPCODES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vpc/cpu/cpu.h"
#include "vpc/cpu/model.h"

namespace vpc::interp {

// The operations of decoded blocks. An operation is a family and, inside it, a number:
// kind = family * 16 + number. For the sized families the number is the ALU operation
// (or the shift, or what the family lists), plus 8 for a word operand. The forms under
// the 386's operand-size prefix are the same families again after the last one (Dword):
// there the 8 of a word operand means a doubleword.
namespace block_kind {
enum Family : uint8_t {
  kSpecial,  // the numbers below
  kAluRR,    // reg op= reg: op.reg the destination, op.rm the source
  kAluRI,    // reg op= imm
  kAluMR,    // [mem] op= reg
  kAluRM,    // reg op= [mem]
  kAluMI,    // [mem] op= imm
  kJcc,      // number: the condition code
  kShiftR,   // shift or rotate a register by one: number the operation
  kShiftM,   // the same on memory
  kMove,     // number: kMoveKinds below
  kOther,    // number: kOtherKinds below
  kStack,    // number: kStackKinds below
  kJccBack,  // a Jcc back whose block goes on at its target: number the condition code
  kExtend,   // MOVZX, MOVSX: number kExtendKinds below, plus 8 (the destination is never a byte)
  kMore,     // number: kMoreKinds below, plus 8
  kSetcc,    // SETcc: number the condition code; register or memory as op.on_memory says
  kShiftI,   // shift or rotate by the count in op.imm: number the operation, plus 8 for a
             // word; register or memory as op.on_memory says
  kDouble,   // SHLD, SHRD: number kDoubleKinds below, plus 8; op.on_memory as for kShiftI
  kFamilies
};
// kSpecial numbers.
enum Special : uint8_t {
  kExit,  // not an instruction: the block ends at op.ip
  kNop,
  kJmp,   // op.imm the target
  kCall,  // op.imm the target
  kRet,
  kLoop,
  kLoopZ,
  kLoopNz,
  kJcxz,
  kClc,
  kStc,
  kCmc,
  kCld,
  kStd,
  kCbw,
  kCwd,
};
// kMove numbers (plus 8 for a word).
enum Move : uint8_t { kMovRR, kMovRI, kMovMR, kMovRM, kMovMI, kIncR, kDecR, kIncM };
// kOther numbers (plus 8 for a word).
enum Other : uint8_t { kDecM, kTestRR, kTestRI, kTestMR, kTestMI, kXchgRR, kNotR, kNegR };
// kStack numbers (plus 8 for a word where it applies).
// kCallOn and kJmpOn are a CALL and a JMP whose block goes on at their target, kLoopOn
// a LOOP back whose block goes on at its target, and kRetTo a RET whose block goes on
// where the CALL the block followed returns to (op.imm), when it does return there.
enum Stack : uint8_t {
  kPushR,
  kPopR,
  kPushSeg,
  kMovRSeg,
  kLea,
  kNotM,
  kNegM,
  kCallOn,
  kJmpOn = 9,
  kRetTo,
  kLoopOn,
};
// kExtend numbers: bits of the form.
enum Extend : uint8_t { kExtendSigned = 1, kExtendWord = 2, kExtendMemory = 4 };
// kMore numbers (plus 8). kBtR tests the bit of op.reg that op.rm numbers, kBtI the one
// in op.imm; op.sub is the operation (0 BT, 1 BTS, 2 BTR, 3 BTC).
enum More : uint8_t { kImulRR, kImulRM, kBsfR, kBsfM, kBsrR, kBsrM, kBtR, kBtI };
// kDouble numbers: bits of the form (SHLD Ev,Gv,Ib without them).
enum Double : uint8_t { kDoubleRight = 1, kDoubleByCl = 2 };
constexpr uint8_t kWord = 8;
constexpr uint16_t Kind(Family family, uint8_t number) {
  return static_cast<uint16_t>(family * 16 + number);
}
// The operations of the 32-bit operand forms start at kDwordKinds; those with a memory
// operand under the address-size prefix are all of them again from kWideAddressKinds, so
// that a 16-bit address costs no test for the other; all of them end at kKinds.
constexpr uint16_t kDwordKinds = kFamilies * 16;
constexpr uint16_t kWideAddressKinds = 2 * kDwordKinds;
constexpr uint16_t kKinds = 2 * kWideAddressKinds;
constexpr uint16_t Dword(uint16_t kind) { return static_cast<uint16_t>(kind + kDwordKinds); }
// A form decoded blocks do not hold, in a register or memory form.
constexpr uint16_t kNotHeld = 0xFFFF;
}  // namespace block_kind

// How a decoded block holds a form: where its operands come from, and the operation its
// register and memory forms become (block_kind::kNotHeld for a form left to the
// interpreter). A form without ModRM becomes `reg_kind`.
struct BlockHold {
  enum ModRm : uint8_t {
    kNoModRm,
    kEG,  // E,G: op.reg the E register (op.rm the G one), or the G register with memory
    kGE,  // G,E: op.reg the G register, op.rm the E register
    kE,   // a group's E: op.reg the E register
  };
  enum Fixed : uint8_t {
    kNone,
    kRegInOpcode,        // op.reg the register in the opcode's low bits
    kAccumulator,        // op.reg AX or AL
    kAccumulatorAndReg,  // op.reg AX, op.rm the register in the opcode's low bits
    kSegInOpcode,        // op.rm the segment register in bits 3-4
    kAccumulatorAt,      // op.reg AX or AL, memory at the offset that follows (DS unless
                         // a prefix says)
  };
  enum Immediate : uint8_t {
    kNoImmediate,
    kIb,        // op.imm a byte
    kIw,        // op.imm a word
    kIbSigned,  // op.imm a byte sign-extended
    kJb,        // op.imm the target of a byte displacement
    kJw,        // op.imm the target of a word displacement
    kOw,        // op.disp a word offset (a doubleword under the address-size prefix)
  };
  enum How : uint8_t {
    kEnds = 1,      // the block ends after it (unless the decoder follows it)
    kPlusReg = 2,   // the operation's number is the reg field's (the ALU and shift groups)
    kPlusCode = 4,  // the operation's number is the opcode's place in its row (Jcc)
    kSubIsReg = 8,  // op.sub is the reg field's low two bits (BT Ev,Ib)
  };
  uint8_t modrm = kNoModRm;
  uint8_t fixed = kNone;
  uint8_t immediate = kNoImmediate;
  uint8_t how = 0;
  uint16_t reg_kind = block_kind::kNotHeld;
  uint16_t mem_kind = block_kind::kNotHeld;
  uint8_t sub = 0;  // op.sub
  CpuModel first = CpuModel::k8086;  // the row's first model, filled in by MakeBlockForms

  constexpr bool held() const {
    return reg_kind != block_kind::kNotHeld || mem_kind != block_kind::kNotHeld;
  }
};

// What sets a form apart beyond its operands.
enum OpcodeTraits : uint16_t {
  kPrefix = 1,
  kTransfer = 2,         // may go elsewhere than to the next instruction
  kString = 4,           // a string instruction, which a REP prefix repeats
  kCountsCx = 8,         // counts in CX (strings under REP, LOOP, JCXZ)
  kMachine = 16,         // waits for or talks to the machine around the processor
  kCoprocessor = 32,     // for the coprocessor, a 387 when one is fitted
  kSystem = 64,          // the system registers: the MSW and CR0-CR3, GDTR, IDTR
  kProtectedMode = 128,  // protected mode only: real mode raises INT 6
  kUndocumented = 256,   // runs on the chips, not in Intel's manuals
  kNotEmulated = 512,    // the virtual PC raises INT 6 for it
  kIdentity = 1024,      // tells one chip from another (CPUID): no other chip answers alike
};

struct Opcode {
  uint16_t code;         // 00-FF the one-byte page, 0F00-0FFF the 0F page
  uint8_t count;         // opcodes from `code` on: the low bits name a register or condition
  uint8_t regs;          // the ModRM reg values of a group form (bit n: /n)
  const char* mnemonic;  // one for each opcode or reg value the row covers, where they differ
  const char* operands;
  CpuModel first;  // the first model that has it
  uint16_t traits = 0;
  uint16_t undefined = 0;  // arithmetic flags the manuals leave undefined after it
  BlockHold block = {};
  CpuModel last = CpuModel::kPentium;  // the last model that has it in this form
};

namespace opcode_rows {
using enum CpuModel;
using namespace block_kind;
using enum BlockHold::Fixed;
using enum BlockHold::Immediate;
using enum BlockHold::How;

constexpr uint8_t kAll = 0xFF;
constexpr uint16_t kO = kFlagOF, kS = kFlagSF, kZ = kFlagZF, kA = kFlagAF, kP = kFlagPF,
                   kC = kFlagCF;

constexpr BlockHold HoldEG(uint16_t reg_kind, uint16_t mem_kind, uint8_t immediate = kNoImmediate,
                           uint8_t sub = 0) {
  return {BlockHold::kEG, kNone, immediate, 0, reg_kind, mem_kind, sub};
}
constexpr BlockHold HoldGE(uint16_t reg_kind, uint16_t mem_kind) {
  return {BlockHold::kGE, kNone, kNoImmediate, 0, reg_kind, mem_kind};
}
constexpr BlockHold HoldE(uint16_t reg_kind, uint16_t mem_kind, uint8_t immediate = kNoImmediate,
                          uint8_t how = 0) {
  return {BlockHold::kE, kNone, immediate, how, reg_kind, mem_kind};
}
constexpr BlockHold Hold(uint16_t kind, uint8_t fixed = kNone, uint8_t immediate = kNoImmediate,
                         uint8_t how = 0) {
  return {BlockHold::kNoModRm, fixed, immediate, how, kind, kNotHeld};
}

// clang-format off
inline constexpr Opcode kRows[] = {
    {0x00, 1, kAll, "ADD", "Eb,Gb", k8086, 0, 0 , HoldEG(Kind(kAluRR, 0), Kind(kAluMR, 0))},
    {0x01, 1, kAll, "ADD", "Ev,Gv", k8086, 0, 0 , HoldEG(Kind(kAluRR, 0 | kWord), Kind(kAluMR, 0 | kWord))},
    {0x02, 1, kAll, "ADD", "Gb,Eb", k8086, 0, 0 , HoldGE(Kind(kAluRR, 0), Kind(kAluRM, 0))},
    {0x03, 1, kAll, "ADD", "Gv,Ev", k8086, 0, 0 , HoldGE(Kind(kAluRR, 0 | kWord), Kind(kAluRM, 0 | kWord))},
    {0x04, 1, kAll, "ADD", "AL,Ib", k8086, 0, 0 , Hold(Kind(kAluRI, 0), kAccumulator, kIb)},
    {0x05, 1, kAll, "ADD", "AX,Iv", k8086, 0, 0 , Hold(Kind(kAluRI, 0 | kWord), kAccumulator, kIw)},
    {0x06, 1, kAll, "PUSH", "ES", k8086, 0, 0, Hold(Kind(kStack, kPushSeg), kSegInOpcode)},
    {0x07, 1, kAll, "POP", "ES", k8086},
    {0x08, 1, kAll, "OR", "Eb,Gb", k8086, 0, kA, HoldEG(Kind(kAluRR, 1), Kind(kAluMR, 1))},
    {0x09, 1, kAll, "OR", "Ev,Gv", k8086, 0, kA, HoldEG(Kind(kAluRR, 1 | kWord), Kind(kAluMR, 1 | kWord))},
    {0x0A, 1, kAll, "OR", "Gb,Eb", k8086, 0, kA, HoldGE(Kind(kAluRR, 1), Kind(kAluRM, 1))},
    {0x0B, 1, kAll, "OR", "Gv,Ev", k8086, 0, kA, HoldGE(Kind(kAluRR, 1 | kWord), Kind(kAluRM, 1 | kWord))},
    {0x0C, 1, kAll, "OR", "AL,Ib", k8086, 0, kA, Hold(Kind(kAluRI, 1), kAccumulator, kIb)},
    {0x0D, 1, kAll, "OR", "AX,Iv", k8086, 0, kA, Hold(Kind(kAluRI, 1 | kWord), kAccumulator, kIw)},
    {0x0E, 1, kAll, "PUSH", "CS", k8086, 0, 0, Hold(Kind(kStack, kPushSeg), kSegInOpcode)},
    {0x0F, 1, kAll, "POP", "CS", k8086, kUndocumented, 0, {}, k8086},
    {0x10, 1, kAll, "ADC", "Eb,Gb", k8086, 0, 0 , HoldEG(Kind(kAluRR, 2), Kind(kAluMR, 2))},
    {0x11, 1, kAll, "ADC", "Ev,Gv", k8086, 0, 0 , HoldEG(Kind(kAluRR, 2 | kWord), Kind(kAluMR, 2 | kWord))},
    {0x12, 1, kAll, "ADC", "Gb,Eb", k8086, 0, 0 , HoldGE(Kind(kAluRR, 2), Kind(kAluRM, 2))},
    {0x13, 1, kAll, "ADC", "Gv,Ev", k8086, 0, 0 , HoldGE(Kind(kAluRR, 2 | kWord), Kind(kAluRM, 2 | kWord))},
    {0x14, 1, kAll, "ADC", "AL,Ib", k8086, 0, 0 , Hold(Kind(kAluRI, 2), kAccumulator, kIb)},
    {0x15, 1, kAll, "ADC", "AX,Iv", k8086, 0, 0 , Hold(Kind(kAluRI, 2 | kWord), kAccumulator, kIw)},
    {0x16, 1, kAll, "PUSH", "SS", k8086, 0, 0, Hold(Kind(kStack, kPushSeg), kSegInOpcode)},
    {0x17, 1, kAll, "POP", "SS", k8086},
    {0x18, 1, kAll, "SBB", "Eb,Gb", k8086, 0, 0 , HoldEG(Kind(kAluRR, 3), Kind(kAluMR, 3))},
    {0x19, 1, kAll, "SBB", "Ev,Gv", k8086, 0, 0 , HoldEG(Kind(kAluRR, 3 | kWord), Kind(kAluMR, 3 | kWord))},
    {0x1A, 1, kAll, "SBB", "Gb,Eb", k8086, 0, 0 , HoldGE(Kind(kAluRR, 3), Kind(kAluRM, 3))},
    {0x1B, 1, kAll, "SBB", "Gv,Ev", k8086, 0, 0 , HoldGE(Kind(kAluRR, 3 | kWord), Kind(kAluRM, 3 | kWord))},
    {0x1C, 1, kAll, "SBB", "AL,Ib", k8086, 0, 0 , Hold(Kind(kAluRI, 3), kAccumulator, kIb)},
    {0x1D, 1, kAll, "SBB", "AX,Iv", k8086, 0, 0 , Hold(Kind(kAluRI, 3 | kWord), kAccumulator, kIw)},
    {0x1E, 1, kAll, "PUSH", "DS", k8086, 0, 0, Hold(Kind(kStack, kPushSeg), kSegInOpcode)},
    {0x1F, 1, kAll, "POP", "DS", k8086},
    {0x20, 1, kAll, "AND", "Eb,Gb", k8086, 0, kA, HoldEG(Kind(kAluRR, 4), Kind(kAluMR, 4))},
    {0x21, 1, kAll, "AND", "Ev,Gv", k8086, 0, kA, HoldEG(Kind(kAluRR, 4 | kWord), Kind(kAluMR, 4 | kWord))},
    {0x22, 1, kAll, "AND", "Gb,Eb", k8086, 0, kA, HoldGE(Kind(kAluRR, 4), Kind(kAluRM, 4))},
    {0x23, 1, kAll, "AND", "Gv,Ev", k8086, 0, kA, HoldGE(Kind(kAluRR, 4 | kWord), Kind(kAluRM, 4 | kWord))},
    {0x24, 1, kAll, "AND", "AL,Ib", k8086, 0, kA, Hold(Kind(kAluRI, 4), kAccumulator, kIb)},
    {0x25, 1, kAll, "AND", "AX,Iv", k8086, 0, kA, Hold(Kind(kAluRI, 4 | kWord), kAccumulator, kIw)},
    {0x26, 1, kAll, "ES:", "", k8086, kPrefix},
    {0x27, 1, kAll, "DAA", "", k8086, 0, kO},
    {0x28, 1, kAll, "SUB", "Eb,Gb", k8086, 0, 0 , HoldEG(Kind(kAluRR, 5), Kind(kAluMR, 5))},
    {0x29, 1, kAll, "SUB", "Ev,Gv", k8086, 0, 0 , HoldEG(Kind(kAluRR, 5 | kWord), Kind(kAluMR, 5 | kWord))},
    {0x2A, 1, kAll, "SUB", "Gb,Eb", k8086, 0, 0 , HoldGE(Kind(kAluRR, 5), Kind(kAluRM, 5))},
    {0x2B, 1, kAll, "SUB", "Gv,Ev", k8086, 0, 0 , HoldGE(Kind(kAluRR, 5 | kWord), Kind(kAluRM, 5 | kWord))},
    {0x2C, 1, kAll, "SUB", "AL,Ib", k8086, 0, 0 , Hold(Kind(kAluRI, 5), kAccumulator, kIb)},
    {0x2D, 1, kAll, "SUB", "AX,Iv", k8086, 0, 0 , Hold(Kind(kAluRI, 5 | kWord), kAccumulator, kIw)},
    {0x2E, 1, kAll, "CS:", "", k8086, kPrefix},
    {0x2F, 1, kAll, "DAS", "", k8086, 0, kO},
    {0x30, 1, kAll, "XOR", "Eb,Gb", k8086, 0, kA, HoldEG(Kind(kAluRR, 6), Kind(kAluMR, 6))},
    {0x31, 1, kAll, "XOR", "Ev,Gv", k8086, 0, kA, HoldEG(Kind(kAluRR, 6 | kWord), Kind(kAluMR, 6 | kWord))},
    {0x32, 1, kAll, "XOR", "Gb,Eb", k8086, 0, kA, HoldGE(Kind(kAluRR, 6), Kind(kAluRM, 6))},
    {0x33, 1, kAll, "XOR", "Gv,Ev", k8086, 0, kA, HoldGE(Kind(kAluRR, 6 | kWord), Kind(kAluRM, 6 | kWord))},
    {0x34, 1, kAll, "XOR", "AL,Ib", k8086, 0, kA, Hold(Kind(kAluRI, 6), kAccumulator, kIb)},
    {0x35, 1, kAll, "XOR", "AX,Iv", k8086, 0, kA, Hold(Kind(kAluRI, 6 | kWord), kAccumulator, kIw)},
    {0x36, 1, kAll, "SS:", "", k8086, kPrefix},
    {0x37, 1, kAll, "AAA", "", k8086, 0, kO | kS | kZ | kP},
    {0x38, 1, kAll, "CMP", "Eb,Gb", k8086, 0, 0 , HoldEG(Kind(kAluRR, 7), Kind(kAluMR, 7))},
    {0x39, 1, kAll, "CMP", "Ev,Gv", k8086, 0, 0 , HoldEG(Kind(kAluRR, 7 | kWord), Kind(kAluMR, 7 | kWord))},
    {0x3A, 1, kAll, "CMP", "Gb,Eb", k8086, 0, 0 , HoldGE(Kind(kAluRR, 7), Kind(kAluRM, 7))},
    {0x3B, 1, kAll, "CMP", "Gv,Ev", k8086, 0, 0 , HoldGE(Kind(kAluRR, 7 | kWord), Kind(kAluRM, 7 | kWord))},
    {0x3C, 1, kAll, "CMP", "AL,Ib", k8086, 0, 0 , Hold(Kind(kAluRI, 7), kAccumulator, kIb)},
    {0x3D, 1, kAll, "CMP", "AX,Iv", k8086, 0, 0 , Hold(Kind(kAluRI, 7 | kWord), kAccumulator, kIw)},
    {0x3E, 1, kAll, "DS:", "", k8086, kPrefix},
    {0x3F, 1, kAll, "AAS", "", k8086, 0, kO | kS | kZ | kP},
    {0x40, 8, kAll, "INC", "Zv", k8086, 0, 0, Hold(Kind(kMove, kIncR | kWord), kRegInOpcode)},
    {0x48, 8, kAll, "DEC", "Zv", k8086, 0, 0, Hold(Kind(kMove, kDecR | kWord), kRegInOpcode)},
    {0x50, 4, kAll, "PUSH", "Zv", k8086, 0, 0, Hold(Kind(kStack, kPushR), kRegInOpcode)},
    // PUSH SP: the 8086 and 80186 push SP as it is after the push, later chips as it was
    {0x54, 1, kAll, "PUSH", "SP", k8086},
    {0x55, 3, kAll, "PUSH", "Zv", k8086, 0, 0, Hold(Kind(kStack, kPushR), kRegInOpcode)},
    {0x58, 8, kAll, "POP", "Zv", k8086, 0, 0, Hold(Kind(kStack, kPopR), kRegInOpcode)},
    {0x60, 1, kAll, "PUSHA", "", k80186},
    {0x61, 1, kAll, "POPA", "", k80186},
    {0x62, 1, kAll, "BOUND", "Gv,Ma", k80186},
    {0x63, 1, kAll, "ARPL", "Ew,Gw", k80286, kProtectedMode},
    {0x64, 1, kAll, "FS:", "", k80386, kPrefix},
    {0x65, 1, kAll, "GS:", "", k80386, kPrefix},
    {0x66, 1, kAll, "operand size", "", k80386, kPrefix},
    {0x67, 1, kAll, "address size", "", k80386, kPrefix},
    {0x68, 1, kAll, "PUSH", "Iv", k80186},
    {0x69, 1, kAll, "IMUL", "Gv,Ev,Iv", k80186, 0, kS | kZ | kA | kP},
    {0x6A, 1, kAll, "PUSH", "Ib", k80186},
    {0x6B, 1, kAll, "IMUL", "Gv,Ev,Ib", k80186, 0, kS | kZ | kA | kP},
    {0x6C, 1, kAll, "INSB", "Yb,DX", k80186, kString | kCountsCx | kMachine},
    {0x6D, 1, kAll, "INSW", "Yv,DX", k80186, kString | kCountsCx | kMachine},
    {0x6E, 1, kAll, "OUTSB", "DX,Xb", k80186, kString | kCountsCx | kMachine},
    {0x6F, 1, kAll, "OUTSW", "DX,Xv", k80186, kString | kCountsCx | kMachine},
    {0x70, 16, kAll, "JO JNO JB JNB JZ JNZ JBE JA JS JNS JP JNP JL JNL JLE JNLE", "Jb", k8086, kTransfer, 0, Hold(Kind(kJcc, 0), kNone, kJb, kPlusCode)},
    {0x80, 1, kAll, "ADD OR ADC SBB AND SUB XOR CMP", "Eb,Ib", k8086, 0, kA, HoldE(Kind(kAluRI, 0), Kind(kAluMI, 0), kIb, kPlusReg)},
    {0x81, 1, kAll, "ADD OR ADC SBB AND SUB XOR CMP", "Ev,Iv", k8086, 0, kA, HoldE(Kind(kAluRI, kWord), Kind(kAluMI, kWord), kIw, kPlusReg)},
    {0x82, 1, kAll, "ADD OR ADC SBB AND SUB XOR CMP", "Eb,Ib", k8086, kUndocumented, kA},
    {0x83, 1, kAll, "ADD OR ADC SBB AND SUB XOR CMP", "Ev,Ib", k8086, 0, kA, HoldE(Kind(kAluRI, kWord), Kind(kAluMI, kWord), kIbSigned, kPlusReg)},
    {0x84, 1, kAll, "TEST", "Eb,Gb", k8086, 0, kA, HoldGE(Kind(kOther, kTestRR), Kind(kOther, kTestMR))},
    {0x85, 1, kAll, "TEST", "Ev,Gv", k8086, 0, kA, HoldGE(Kind(kOther, kTestRR | kWord), Kind(kOther, kTestMR | kWord))},
    {0x86, 1, kAll, "XCHG", "Eb,Gb", k8086, 0, 0, HoldGE(Kind(kOther, kXchgRR), kNotHeld)},
    {0x87, 1, kAll, "XCHG", "Ev,Gv", k8086, 0, 0, HoldGE(Kind(kOther, kXchgRR | kWord), kNotHeld)},
    {0x88, 1, kAll, "MOV", "Eb,Gb", k8086, 0, 0, HoldEG(Kind(kMove, kMovRR), Kind(kMove, kMovMR))},
    {0x89, 1, kAll, "MOV", "Ev,Gv", k8086, 0, 0, HoldEG(Kind(kMove, kMovRR | kWord), Kind(kMove, kMovMR | kWord))},
    {0x8A, 1, kAll, "MOV", "Gb,Eb", k8086, 0, 0, HoldGE(Kind(kMove, kMovRR), Kind(kMove, kMovRM))},
    {0x8B, 1, kAll, "MOV", "Gv,Ev", k8086, 0, 0, HoldGE(Kind(kMove, kMovRR | kWord), Kind(kMove, kMovRM | kWord))},
    // MOV Ew,Sw and MOV Sw,Ew: reg 4-7 name ES-DS again on the 8086 and 80186, FS and GS
    // on the 386
    {0x8C, 1, 0x0F, "MOV", "Ew,Sw", k8086, 0, 0, HoldEG(Kind(kStack, kMovRSeg), kNotHeld)},
    {0x8C, 1, 0xF0, "MOV", "Ew,Sw", k8086, kUndocumented, 0, {}, k80186},
    {0x8C, 1, 0x30, "MOV", "Ew,Sw", k80386},
    {0x8D, 1, kAll, "LEA", "Gv,M", k8086, 0, 0, HoldGE(kNotHeld, Kind(kStack, kLea))},
    {0x8E, 1, 0x0D, "MOV", "Sw,Ew", k8086},
    {0x8E, 1, 0xF2, "MOV", "Sw,Ew", k8086, kUndocumented, 0, {}, k80186},
    {0x8E, 1, 0x30, "MOV", "Sw,Ew", k80386},
    {0x8F, 1, 0x01, "POP", "Ev", k8086},
    {0x90, 1, kAll, "NOP", "", k8086, 0, 0, Hold(Kind(kSpecial, kNop))},
    {0x91, 7, kAll, "XCHG", "AX,Zv", k8086, 0, 0, Hold(Kind(kOther, kXchgRR | kWord), kAccumulatorAndReg)},
    {0x98, 1, kAll, "CBW", "", k8086, 0, 0, Hold(Kind(kSpecial, kCbw))},
    {0x99, 1, kAll, "CWD", "", k8086, 0, 0, Hold(Kind(kSpecial, kCwd))},
    {0x9A, 1, kAll, "CALL", "Ap", k8086, kTransfer},
    {0x9B, 1, kAll, "WAIT", "", k8086, kCoprocessor},
    {0x9C, 1, kAll, "PUSHF", "", k8086},
    {0x9D, 1, kAll, "POPF", "", k8086},
    {0x9E, 1, kAll, "SAHF", "", k8086},
    {0x9F, 1, kAll, "LAHF", "", k8086},
    {0xA0, 1, kAll, "MOV", "AL,Ob", k8086, 0, 0, Hold(Kind(kMove, kMovRM), kAccumulatorAt, kOw)},
    {0xA1, 1, kAll, "MOV", "AX,Ov", k8086, 0, 0, Hold(Kind(kMove, kMovRM | kWord), kAccumulatorAt, kOw)},
    {0xA2, 1, kAll, "MOV", "Ob,AL", k8086, 0, 0, Hold(Kind(kMove, kMovMR), kAccumulatorAt, kOw)},
    {0xA3, 1, kAll, "MOV", "Ov,AX", k8086, 0, 0, Hold(Kind(kMove, kMovMR | kWord), kAccumulatorAt, kOw)},
    {0xA4, 1, kAll, "MOVSB", "Yb,Xb", k8086, kString | kCountsCx},
    {0xA5, 1, kAll, "MOVSW", "Yv,Xv", k8086, kString | kCountsCx},
    {0xA6, 1, kAll, "CMPSB", "Xb,Yb", k8086, kString | kCountsCx},
    {0xA7, 1, kAll, "CMPSW", "Xv,Yv", k8086, kString | kCountsCx},
    {0xA8, 1, kAll, "TEST", "AL,Ib", k8086, 0, kA, Hold(Kind(kOther, kTestRI), kAccumulator, kIb)},
    {0xA9, 1, kAll, "TEST", "AX,Iv", k8086, 0, kA, Hold(Kind(kOther, kTestRI | kWord), kAccumulator, kIw)},
    {0xAA, 1, kAll, "STOSB", "Yb,AL", k8086, kString | kCountsCx},
    {0xAB, 1, kAll, "STOSW", "Yv,AX", k8086, kString | kCountsCx},
    {0xAC, 1, kAll, "LODSB", "AL,Xb", k8086, kString | kCountsCx},
    {0xAD, 1, kAll, "LODSW", "AX,Xv", k8086, kString | kCountsCx},
    {0xAE, 1, kAll, "SCASB", "AL,Yb", k8086, kString | kCountsCx},
    {0xAF, 1, kAll, "SCASW", "AX,Yv", k8086, kString | kCountsCx},
    {0xB0, 8, kAll, "MOV", "Zb,Ib", k8086, 0, 0, Hold(Kind(kMove, kMovRI), kRegInOpcode, kIb)},
    {0xB8, 8, kAll, "MOV", "Zv,Iv", k8086, 0, 0, Hold(Kind(kMove, kMovRI | kWord), kRegInOpcode, kIw)},
    // The shift groups: /6 is SETMO on the 8086 and 80186 and SHL again later
    {0xC0, 1, 0xBF, "ROL ROR RCL RCR SHL SHR SAR", "Eb,Ib", k80186, 0, kO | kA, HoldE(Kind(kShiftI, 0), Kind(kShiftI, 0), kIb, kPlusReg)},
    {0xC0, 1, 0x40, "SETMO", "Eb,Ib", k80186, kUndocumented, 0, HoldE(Kind(kShiftI, 0), Kind(kShiftI, 0), kIb, kPlusReg), k80186},
    {0xC0, 1, 0x40, "SHL", "Eb,Ib", k80286, kUndocumented, kO | kA, HoldE(Kind(kShiftI, 0), Kind(kShiftI, 0), kIb, kPlusReg)},
    {0xC1, 1, 0xBF, "ROL ROR RCL RCR SHL SHR SAR", "Ev,Ib", k80186, 0, kO | kA, HoldE(Kind(kShiftI, kWord), Kind(kShiftI, kWord), kIb, kPlusReg)},
    {0xC1, 1, 0x40, "SETMO", "Ev,Ib", k80186, kUndocumented, 0, HoldE(Kind(kShiftI, kWord), Kind(kShiftI, kWord), kIb, kPlusReg), k80186},
    {0xC1, 1, 0x40, "SHL", "Ev,Ib", k80286, kUndocumented, kO | kA, HoldE(Kind(kShiftI, kWord), Kind(kShiftI, kWord), kIb, kPlusReg)},
    {0xC2, 1, kAll, "RET", "Iw", k8086, kTransfer},
    {0xC3, 1, kAll, "RET", "", k8086, kTransfer, 0, Hold(Kind(kSpecial, kRet), kNone, kNoImmediate, kEnds)},
    {0xC4, 1, kAll, "LES", "Gv,Mp", k8086},
    {0xC5, 1, kAll, "LDS", "Gv,Mp", k8086},
    {0xC6, 1, 0x01, "MOV", "Eb,Ib", k8086, 0, 0, HoldE(Kind(kMove, kMovRI), Kind(kMove, kMovMI), kIb)},
    {0xC7, 1, 0x01, "MOV", "Ev,Iv", k8086, 0, 0, HoldE(Kind(kMove, kMovRI | kWord), Kind(kMove, kMovMI | kWord), kIw)},
    {0xC8, 1, kAll, "ENTER", "Iw,Ib", k80186},
    {0xC9, 1, kAll, "LEAVE", "", k80186},
    {0xCA, 1, kAll, "RETF", "Iw", k8086, kTransfer},
    {0xCB, 1, kAll, "RETF", "", k8086, kTransfer},
    {0xCC, 1, kAll, "INT", "3", k8086, kTransfer},
    {0xCD, 1, kAll, "INT", "Ib", k8086, kTransfer},
    {0xCE, 1, kAll, "INTO", "", k8086, kTransfer},
    {0xCF, 1, kAll, "IRET", "", k8086, kTransfer},
    {0xD0, 1, 0xBF, "ROL ROR RCL RCR SHL SHR SAR", "Eb,1", k8086, 0, kA, HoldE(Kind(kShiftR, 0), Kind(kShiftM, 0), kNoImmediate, kPlusReg)},
    {0xD0, 1, 0x40, "SETMO", "Eb,1", k8086, kUndocumented, 0, HoldE(Kind(kShiftR, 0), Kind(kShiftM, 0), kNoImmediate, kPlusReg), k80186},
    {0xD0, 1, 0x40, "SHL", "Eb,1", k80286, kUndocumented, kA, HoldE(Kind(kShiftR, 0), Kind(kShiftM, 0), kNoImmediate, kPlusReg)},
    {0xD1, 1, 0xBF, "ROL ROR RCL RCR SHL SHR SAR", "Ev,1", k8086, 0, kA, HoldE(Kind(kShiftR, kWord), Kind(kShiftM, kWord), kNoImmediate, kPlusReg)},
    {0xD1, 1, 0x40, "SETMO", "Ev,1", k8086, kUndocumented, 0, HoldE(Kind(kShiftR, kWord), Kind(kShiftM, kWord), kNoImmediate, kPlusReg), k80186},
    {0xD1, 1, 0x40, "SHL", "Ev,1", k80286, kUndocumented, kA, HoldE(Kind(kShiftR, kWord), Kind(kShiftM, kWord), kNoImmediate, kPlusReg)},
    {0xD2, 1, 0xBF, "ROL ROR RCL RCR SHL SHR SAR", "Eb,CL", k8086, 0, kO | kA},
    {0xD2, 1, 0x40, "SETMO", "Eb,CL", k8086, kUndocumented, 0, {}, k80186},
    {0xD2, 1, 0x40, "SHL", "Eb,CL", k80286, kUndocumented, kO | kA},
    {0xD3, 1, 0xBF, "ROL ROR RCL RCR SHL SHR SAR", "Ev,CL", k8086, 0, kO | kA},
    {0xD3, 1, 0x40, "SETMO", "Ev,CL", k8086, kUndocumented, 0, {}, k80186},
    {0xD3, 1, 0x40, "SHL", "Ev,CL", k80286, kUndocumented, kO | kA},
    {0xD4, 1, kAll, "AAM", "Ib", k8086, 0, kO | kA | kC},
    {0xD5, 1, kAll, "AAD", "Ib", k8086, 0, kO | kA | kC},
    {0xD6, 1, kAll, "SALC", "", k8086, kUndocumented},
    {0xD7, 1, kAll, "XLAT", "", k8086},
    {0xD8, 8, kAll, "ESC", "Ev", k8086, kCoprocessor},
    {0xE0, 1, kAll, "LOOPNZ", "Jb", k8086, kTransfer | kCountsCx, 0, Hold(Kind(kSpecial, kLoopNz), kNone, kJb)},
    {0xE1, 1, kAll, "LOOPZ", "Jb", k8086, kTransfer | kCountsCx, 0, Hold(Kind(kSpecial, kLoopZ), kNone, kJb)},
    {0xE2, 1, kAll, "LOOP", "Jb", k8086, kTransfer | kCountsCx, 0, Hold(Kind(kSpecial, kLoop), kNone, kJb)},
    {0xE3, 1, kAll, "JCXZ", "Jb", k8086, kTransfer | kCountsCx, 0, Hold(Kind(kSpecial, kJcxz), kNone, kJb)},
    {0xE4, 1, kAll, "IN", "AL,Ib", k8086, kMachine},
    {0xE5, 1, kAll, "IN", "AX,Ib", k8086, kMachine},
    {0xE6, 1, kAll, "OUT", "Ib,AL", k8086, kMachine},
    {0xE7, 1, kAll, "OUT", "Ib,AX", k8086, kMachine},
    {0xE8, 1, kAll, "CALL", "Jv", k8086, kTransfer, 0, Hold(Kind(kSpecial, kCall), kNone, kJw, kEnds)},
    {0xE9, 1, kAll, "JMP", "Jv", k8086, kTransfer, 0, Hold(Kind(kSpecial, kJmp), kNone, kJw, kEnds)},
    {0xEA, 1, kAll, "JMP", "Ap", k8086, kTransfer},
    {0xEB, 1, kAll, "JMP", "Jb", k8086, kTransfer, 0, Hold(Kind(kSpecial, kJmp), kNone, kJb, kEnds)},
    {0xEC, 1, kAll, "IN", "AL,DX", k8086, kMachine},
    {0xED, 1, kAll, "IN", "AX,DX", k8086, kMachine},
    {0xEE, 1, kAll, "OUT", "DX,AL", k8086, kMachine},
    {0xEF, 1, kAll, "OUT", "DX,AX", k8086, kMachine},
    {0xF0, 1, kAll, "LOCK", "", k8086, kPrefix},
    {0xF1, 1, kAll, "LOCK", "", k8086, kPrefix | kUndocumented},
    {0xF2, 1, kAll, "REPNZ", "", k8086, kPrefix},
    {0xF3, 1, kAll, "REPZ", "", k8086, kPrefix},
    {0xF4, 1, kAll, "HLT", "", k8086, kMachine},
    {0xF5, 1, kAll, "CMC", "", k8086, 0, 0, Hold(Kind(kSpecial, kCmc))},
    {0xF6, 1, 0x01, "TEST", "Eb,Ib", k8086, 0, kA, HoldE(Kind(kOther, kTestRI), Kind(kOther, kTestMI), kIb)},
    {0xF6, 1, 0x02, "TEST", "Eb,Ib", k8086, kUndocumented, kA},
    {0xF6, 1, 0x04, "NOT", "Eb", k8086, 0, 0, HoldE(Kind(kOther, kNotR), Kind(kStack, kNotM))},
    {0xF6, 1, 0x08, "NEG", "Eb", k8086, 0, 0, HoldE(Kind(kOther, kNegR), Kind(kStack, kNegM))},
    {0xF6, 1, 0x30, "MUL IMUL", "Eb", k8086, 0, kS | kZ | kA | kP},
    {0xF6, 1, 0xC0, "DIV IDIV", "Eb", k8086, 0, kO | kS | kZ | kA | kP | kC},
    {0xF7, 1, 0x01, "TEST", "Ev,Iv", k8086, 0, kA, HoldE(Kind(kOther, kTestRI | kWord), Kind(kOther, kTestMI | kWord), kIw)},
    {0xF7, 1, 0x02, "TEST", "Ev,Iv", k8086, kUndocumented, kA},
    {0xF7, 1, 0x04, "NOT", "Ev", k8086, 0, 0, HoldE(Kind(kOther, kNotR | kWord), Kind(kStack, kNotM | kWord))},
    {0xF7, 1, 0x08, "NEG", "Ev", k8086, 0, 0, HoldE(Kind(kOther, kNegR | kWord), Kind(kStack, kNegM | kWord))},
    {0xF7, 1, 0x30, "MUL IMUL", "Ev", k8086, 0, kS | kZ | kA | kP},
    {0xF7, 1, 0xC0, "DIV IDIV", "Ev", k8086, 0, kO | kS | kZ | kA | kP | kC},
    {0xF8, 1, kAll, "CLC", "", k8086, 0, 0, Hold(Kind(kSpecial, kClc))},
    {0xF9, 1, kAll, "STC", "", k8086, 0, 0, Hold(Kind(kSpecial, kStc))},
    {0xFA, 1, kAll, "CLI", "", k8086},
    {0xFB, 1, kAll, "STI", "", k8086},
    {0xFC, 1, kAll, "CLD", "", k8086, 0, 0, Hold(Kind(kSpecial, kCld))},
    {0xFD, 1, kAll, "STD", "", k8086, 0, 0, Hold(Kind(kSpecial, kStd))},
    // FE 38 followed by a word is the trap to a native service (kTrapOpcode)
    {0xFE, 1, 0x01, "INC", "Eb", k8086, 0, 0, HoldE(Kind(kMove, kIncR), Kind(kMove, kIncM))},
    {0xFE, 1, 0x02, "DEC", "Eb", k8086, 0, 0, HoldE(Kind(kMove, kDecR), Kind(kOther, kDecM))},
    {0xFF, 1, 0x01, "INC", "Ev", k8086, 0, 0, HoldE(Kind(kMove, kIncR | kWord), Kind(kMove, kIncM | kWord))},
    {0xFF, 1, 0x02, "DEC", "Ev", k8086, 0, 0, HoldE(Kind(kMove, kDecR | kWord), Kind(kOther, kDecM | kWord))},
    {0xFF, 1, 0x04, "CALL", "Ev", k8086, kTransfer},
    {0xFF, 1, 0x08, "CALL", "Mp", k8086, kTransfer},
    {0xFF, 1, 0x10, "JMP", "Ev", k8086, kTransfer},
    {0xFF, 1, 0x20, "JMP", "Mp", k8086, kTransfer},
    {0xFF, 1, 0x40, "PUSH", "Ev", k8086},

    // The 0F page
    {0x0F00, 1, 0x3F, "SLDT STR LLDT LTR VERR VERW", "Ew", k80286, kProtectedMode},
    {0x0F01, 1, 0x0F, "SGDT SIDT LGDT LIDT", "Ms", k80286, kSystem},
    {0x0F01, 1, 0x10, "SMSW", "Ew", k80286, kSystem},
    {0x0F01, 1, 0x40, "LMSW", "Ew", k80286, kSystem},
    {0x0F01, 1, 0x80, "INVLPG", "M", k80486, kSystem},
    {0x0F02, 1, kAll, "LAR", "Gv,Ew", k80286, kProtectedMode},
    {0x0F03, 1, kAll, "LSL", "Gv,Ew", k80286, kProtectedMode},
    {0x0F05, 1, kAll, "LOADALL", "", k80286, kUndocumented | kNotEmulated, 0, {}, k80286},
    {0x0F06, 1, kAll, "CLTS", "", k80286, kSystem},
    {0x0F07, 1, kAll, "LOADALL", "", k80386, kUndocumented | kNotEmulated, 0, {}, k80386},
    {0x0F08, 1, kAll, "INVD", "", k80486, kSystem},
    {0x0F09, 1, kAll, "WBINVD", "", k80486, kSystem},
    // MOV to and from CR0, CR2 and CR3, and CR4 from the Pentium on: the register form
    // whatever mod says
    {0x0F20, 1, 0x0D, "MOV", "Rd,Cd", k80386, kSystem},
    {0x0F20, 1, 0x10, "MOV", "Rd,Cd", kPentium, kSystem},
    {0x0F21, 1, kAll, "MOV", "Rd,Dd", k80386, kSystem | kNotEmulated},
    {0x0F22, 1, 0x0D, "MOV", "Cd,Rd", k80386, kSystem},
    {0x0F22, 1, 0x10, "MOV", "Cd,Rd", kPentium, kSystem},
    {0x0F23, 1, kAll, "MOV", "Dd,Rd", k80386, kSystem | kNotEmulated},
    // The test registers are gone on the Pentium
    {0x0F24, 1, kAll, "MOV", "Rd,Td", k80386, kSystem | kNotEmulated, 0, {}, k80486},
    {0x0F26, 1, kAll, "MOV", "Td,Rd", k80386, kSystem | kNotEmulated, 0, {}, k80486},
    {0x0F30, 1, kAll, "WRMSR", "", kPentium, kSystem},
    {0x0F31, 1, kAll, "RDTSC", "", kPentium, kMachine},
    {0x0F32, 1, kAll, "RDMSR", "", kPentium, kSystem},
    {0x0F80, 16, kAll, "JO JNO JB JNB JZ JNZ JBE JA JS JNS JP JNP JL JNL JLE JNLE", "Jv", k80386, kTransfer, 0, Hold(Kind(kJcc, 0), kNone, kJw, kPlusCode)},
    {0x0F90, 16, kAll, "SETO SETNO SETB SETNB SETZ SETNZ SETBE SETA SETS SETNS SETP SETNP SETL SETNL SETLE SETNLE", "Eb", k80386, 0, 0, HoldE(Kind(kSetcc, 0), Kind(kSetcc, 0), kNoImmediate, kPlusCode)},
    {0x0FA0, 1, kAll, "PUSH", "FS", k80386},
    {0x0FA1, 1, kAll, "POP", "FS", k80386},
    {0x0FA2, 1, kAll, "CPUID", "", k80486, kIdentity},
    {0x0FA3, 1, kAll, "BT", "Ev,Gv", k80386, 0, kO | kS | kZ | kA | kP, HoldEG(Kind(kMore, kBtR | kWord), kNotHeld, kNoImmediate, 0)},
    {0x0FA4, 1, kAll, "SHLD", "Ev,Gv,Ib", k80386, 0, kO | kA, HoldEG(Kind(kDouble, kWord), Kind(kDouble, kWord), kIb)},
    {0x0FA5, 1, kAll, "SHLD", "Ev,Gv,CL", k80386, 0, kO | kA, HoldEG(Kind(kDouble, kDoubleByCl | kWord), Kind(kDouble, kDoubleByCl | kWord))},
    {0x0FA8, 1, kAll, "PUSH", "GS", k80386},
    {0x0FA9, 1, kAll, "POP", "GS", k80386},
    {0x0FAB, 1, kAll, "BTS", "Ev,Gv", k80386, 0, kO | kS | kZ | kA | kP, HoldEG(Kind(kMore, kBtR | kWord), kNotHeld, kNoImmediate, 1)},
    {0x0FAC, 1, kAll, "SHRD", "Ev,Gv,Ib", k80386, 0, kO | kA, HoldEG(Kind(kDouble, kDoubleRight | kWord), Kind(kDouble, kDoubleRight | kWord), kIb)},
    {0x0FAD, 1, kAll, "SHRD", "Ev,Gv,CL", k80386, 0, kO | kA, HoldEG(Kind(kDouble, kDoubleRight | kDoubleByCl | kWord), Kind(kDouble, kDoubleRight | kDoubleByCl | kWord))},
    {0x0FAF, 1, kAll, "IMUL", "Gv,Ev", k80386, 0, kS | kZ | kA | kP, HoldGE(Kind(kMore, kImulRR | kWord), Kind(kMore, kImulRM | kWord))},
    {0x0FB0, 1, kAll, "CMPXCHG", "Eb,Gb", k80486},
    {0x0FB1, 1, kAll, "CMPXCHG", "Ev,Gv", k80486},
    {0x0FB2, 1, kAll, "LSS", "Gv,Mp", k80386},
    {0x0FB3, 1, kAll, "BTR", "Ev,Gv", k80386, 0, kO | kS | kZ | kA | kP, HoldEG(Kind(kMore, kBtR | kWord), kNotHeld, kNoImmediate, 2)},
    {0x0FB4, 1, kAll, "LFS", "Gv,Mp", k80386},
    {0x0FB5, 1, kAll, "LGS", "Gv,Mp", k80386},
    {0x0FB6, 1, kAll, "MOVZX", "Gv,Eb", k80386, 0, 0, HoldGE(Kind(kExtend, kWord), Kind(kExtend, kExtendMemory | kWord))},
    {0x0FB7, 1, kAll, "MOVZX", "Gv,Ew", k80386, 0, 0, HoldGE(Kind(kExtend, kExtendWord | kWord), Kind(kExtend, kExtendWord | kExtendMemory | kWord))},
    {0x0FBA, 1, 0xF0, "BT BTS BTR BTC", "Ev,Ib", k80386, 0, kO | kS | kZ | kA | kP, HoldE(Kind(kMore, kBtI | kWord), kNotHeld, kIb, kSubIsReg)},
    {0x0FBB, 1, kAll, "BTC", "Ev,Gv", k80386, 0, kO | kS | kZ | kA | kP, HoldEG(Kind(kMore, kBtR | kWord), kNotHeld, kNoImmediate, 3)},
    {0x0FBC, 1, kAll, "BSF", "Gv,Ev", k80386, 0, kO | kS | kA | kP | kC, HoldGE(Kind(kMore, kBsfR | kWord), Kind(kMore, kBsfM | kWord))},
    {0x0FBD, 1, kAll, "BSR", "Gv,Ev", k80386, 0, kO | kS | kA | kP | kC, HoldGE(Kind(kMore, kBsrR | kWord), Kind(kMore, kBsrM | kWord))},
    {0x0FBE, 1, kAll, "MOVSX", "Gv,Eb", k80386, 0, 0, HoldGE(Kind(kExtend, kExtendSigned | kWord), Kind(kExtend, kExtendSigned | kExtendMemory | kWord))},
    {0x0FBF, 1, kAll, "MOVSX", "Gv,Ew", k80386, 0, 0, HoldGE(Kind(kExtend, kExtendSigned | kExtendWord | kWord), Kind(kExtend, kExtendSigned | kExtendWord | kExtendMemory | kWord))},
    {0x0FC0, 1, kAll, "XADD", "Eb,Gb", k80486},
    {0x0FC1, 1, kAll, "XADD", "Ev,Gv", k80486},
    {0x0FC7, 1, 0x02, "CMPXCHG8B", "Mq", kPentium},
    {0x0FC8, 8, kAll, "BSWAP", "Zd", k80486},
};
// clang-format on
}  // namespace opcode_rows

inline constexpr std::span<const Opcode> kOpcodes = opcode_rows::kRows;

constexpr bool Covers(const Opcode& row, uint16_t code, uint8_t reg) {
  return code >= row.code && code < row.code + row.count && ((row.regs >> reg) & 1) != 0;
}

constexpr bool ModelHas(const Opcode& row, CpuModel model) {
  return row.first <= model && model <= row.last;
}

// The row of the form `model` has at `code` (0F00-0FFF: the 0F page) with ModRM reg field
// `reg` (any for a form without ModRM); nullptr where it has none.
constexpr const Opcode* FindOpcode(CpuModel model, uint16_t code, uint8_t reg) {
  for (const Opcode& row : kOpcodes) {
    if (Covers(row, code, reg) && ModelHas(row, model)) return &row;
  }
  return nullptr;
}

// Whether an operand of the form is memory only (M): its register form is no instruction.
constexpr bool MemoryOnly(const Opcode& row) {
  for (const char* c = row.operands; *c != 0; ++c) {
    if (*c == 'M' && (c == row.operands || c[-1] == ',')) return true;
  }
  return false;
}

// Whether the interpreter runs the form on `model` rather than raising INT 6; `is_reg`
// tells the ModRM's register form from its memory form. The 8086 raises INT 6 for
// nothing: it runs the bytes of a form it lacks as an alias of another.
constexpr bool Runs(CpuModel model, uint16_t code, uint8_t reg, bool is_reg) {
  if (!TraitsOf(model).invalid_opcode_fault) return true;
  const Opcode* row = FindOpcode(model, code, reg);
  if (row == nullptr || (row->traits & (kProtectedMode | kNotEmulated)) != 0) return false;
  return !(is_reg && MemoryOnly(*row));
}

// The first model with any form at `code`; nothing for a code no model of the family has.
constexpr std::optional<CpuModel> FirstModelWith(uint16_t code) {
  std::optional<CpuModel> first;
  for (const Opcode& row : kOpcodes) {
    if (code >= row.code && code < row.code + row.count && (!first || row.first < *first)) {
      first = row.first;
    }
  }
  return first;
}

// How decoded blocks hold each form of the one-byte page (or with `page` 0F00h, of the 0F
// page), by opcode and ModRM reg field (0 for an opcode without ModRM). Every reg value of
// an opcode with ModRM carries its ModRM shape, held or not, so that the decoder reads the
// ModRM before it looks. A form is held from the first model of the rows that hold it.
using BlockForms = std::array<std::array<BlockHold, 8>, 256>;

constexpr BlockForms MakeBlockForms(uint16_t page = 0) {
  BlockForms forms{};
  for (const Opcode& row : kOpcodes) {
    if ((row.code & 0xFF00) != page || !row.block.held()) continue;
    for (unsigned n = 0; n < row.count; ++n) {
      const unsigned code = (row.code & 0xFF) + n;
      for (unsigned reg = 0; reg < 8; ++reg) {
        if (((row.regs >> reg) & 1) == 0) continue;
        if (row.block.modrm == BlockHold::kNoModRm && reg != 0) continue;
        BlockHold hold = row.block;
        unsigned plus = 0;
        if (hold.how & BlockHold::kPlusReg) plus = reg;
        if (hold.how & BlockHold::kPlusCode) plus = n;
        if (hold.reg_kind != block_kind::kNotHeld)
          hold.reg_kind = static_cast<uint16_t>(hold.reg_kind + plus);
        if (hold.mem_kind != block_kind::kNotHeld)
          hold.mem_kind = static_cast<uint16_t>(hold.mem_kind + plus);
        if (hold.how & BlockHold::kSubIsReg) hold.sub = static_cast<uint8_t>(reg & 3);
        hold.how &= BlockHold::kEnds;
        hold.first = row.first;
        const BlockHold& before = forms[code][reg];
        if (before.held() && before.first < hold.first) hold.first = before.first;
        forms[code][reg] = hold;
      }
    }
  }
  for (auto& by_reg : forms) {
    uint8_t modrm = BlockHold::kNoModRm;
    for (const BlockHold& hold : by_reg)
      modrm = hold.modrm != BlockHold::kNoModRm ? hold.modrm : modrm;
    if (modrm == BlockHold::kNoModRm) continue;
    for (BlockHold& hold : by_reg) {
      if (!hold.held()) hold.modrm = modrm;
    }
  }
  return forms;
}

inline constexpr BlockForms kBlockForms = MakeBlockForms();
inline constexpr BlockForms kBlockForms0F = MakeBlockForms(0x0F00);

// Checks of the table itself: rows of the one-byte page that overlap on a model hold
// their forms in the same way, and every one-byte opcode has a row.
constexpr bool RowsAgree() {
  for (const Opcode& a : kOpcodes) {
    for (const Opcode& b : kOpcodes) {
      if (&a == &b || a.code > 0xFF || b.code > 0xFF) continue;
      const bool same_codes = a.code < b.code + b.count && b.code < a.code + a.count;
      const bool same_regs = (a.regs & b.regs) != 0;
      const bool same_models = a.first <= b.last && b.first <= a.last;
      if (same_codes && same_regs && same_models && a.block.held() != b.block.held()) return false;
    }
  }
  for (unsigned code = 0; code < 0x100; ++code) {
    if (!FirstModelWith(static_cast<uint16_t>(code))) return false;
  }
  return true;
}
static_assert(RowsAgree());

}  // namespace vpc::interp

namespace vpc {

// What the virtual PC says when a program runs into INT 6: the three bytes at CS:IP, and
// which model has the instruction where a later one does.
std::string InvalidOpcodeMessage(CpuModel model, const uint8_t bytes[3], uint16_t cs, uint16_t ip);

}  // namespace vpc

#endif  // VORK_VPC_CPU_OPCODES_H_
