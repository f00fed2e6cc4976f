// Single instructions the recorded 8086 set lacks (MOVSB/MOVSW, POP CS) and the 80186
// additions. Expected results and flags follow the Intel iAPX 86/88 and 80186/80188
// manuals; only the flags an instruction defines are compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/vpc/cpu/cpu_test_util.h"

namespace vpc {
namespace {

using testing::Bench;
using testing::HexBytes;
using testing::kCodeSegment;
using testing::kDataSegment;
using testing::kExtraSegment;
using testing::kHandlerSegment;
using testing::kStackSegment;

enum class R : uint8_t { kAX, kCX, kDX, kBX, kSP, kBP, kSI, kDI, kES, kCS, kSS, kDS, kIP };

uint16_t& RegisterOf(Registers& r, R reg) {
  if (reg == R::kIP) return r.ip;
  if (reg >= R::kES) return r.seg[static_cast<int>(reg) - static_cast<int>(R::kES)];
  return r.gp[static_cast<int>(reg)];
}

const char* NameOf(R reg) {
  static const char* const kNames[] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI",
                                       "DI", "ES", "CS", "SS", "DS", "IP"};
  return kNames[static_cast<int>(reg)];
}

struct Value {
  R reg;
  uint16_t value;
};
struct Bytes {
  uint16_t segment;
  uint16_t offset;
  std::vector<uint8_t> bytes;
};
struct PortWrite {
  uint16_t port;
  uint8_t value;
};

constexpr uint16_t kArith = kFlagCF | kFlagPF | kFlagAF | kFlagZF | kFlagSF | kFlagOF;
constexpr uint16_t kAllArith = 0xF002 | kArith;

struct Case {
  const char* name;
  CpuModel model;
  std::vector<uint8_t> code;
  std::vector<Value> in;
  std::vector<Bytes> memory_in;
  std::vector<Value> out;
  std::vector<Bytes> memory_out;
  uint16_t flags_in = 0xF002;
  // The flags compared after the instruction, and what they must be.
  uint16_t flags_mask = 0;
  uint16_t flags_out = 0;
  std::vector<PortWrite> ports_out = {};
};

constexpr CpuModel k86 = CpuModel::k8086;
constexpr CpuModel k186 = CpuModel::k80186;
constexpr CpuModel k286 = CpuModel::k80286;
constexpr CpuModel k386 = CpuModel::k80386;

// An INT n left this frame: handler entered, return address `ip` on the stack.
std::vector<Value> Entered(uint8_t vector) {
  return {{R::kCS, kHandlerSegment},
          {R::kIP, testing::HandlerOffset(vector)},
          {R::kSP, testing::kStackTop - 6}};
}
Bytes ReturnFrame(uint16_t ip) {
  return {kStackSegment,
          testing::kStackTop - 6,
          {static_cast<uint8_t>(ip), static_cast<uint8_t>(ip >> 8), kCodeSegment & 0xFF,
           kCodeSegment >> 8}};
}

// clang-format off
const Case kStringCases[] = {
    {"MOVSB forward", k86, {0xA4}, {{R::kSI, 0x10}, {R::kDI, 0x20}},
     {{kDataSegment, 0x10, {0x41}}},
     {{R::kSI, 0x11}, {R::kDI, 0x21}, {R::kIP, 0x101}}, {{kExtraSegment, 0x20, {0x41}}}},
    {"MOVSB backward with DF", k86, {0xA4}, {{R::kSI, 0x10}, {R::kDI, 0x20}},
     {{kDataSegment, 0x10, {0x41}}},
     {{R::kSI, 0x0F}, {R::kDI, 0x1F}}, {{kExtraSegment, 0x20, {0x41}}}, 0xF002 | kFlagDF},
    {"MOVSW forward", k86, {0xA5}, {{R::kSI, 0x10}, {R::kDI, 0x20}},
     {{kDataSegment, 0x10, {0x34, 0x12}}},
     {{R::kSI, 0x12}, {R::kDI, 0x22}}, {{kExtraSegment, 0x20, {0x34, 0x12}}}},
    {"MOVSW backward with DF", k86, {0xA5}, {{R::kSI, 0x10}, {R::kDI, 0x20}},
     {{kDataSegment, 0x10, {0x34, 0x12}}},
     {{R::kSI, 0x0E}, {R::kDI, 0x1E}}, {{kExtraSegment, 0x20, {0x34, 0x12}}}, 0xF002 | kFlagDF},
    {"MOVSW at offset FFFF takes its high byte from offset 0", k86, {0xA5},
     {{R::kSI, 0xFFFF}, {R::kDI, 0x20}},
     {{kDataSegment, 0xFFFF, {0x34}}, {kDataSegment, 0x0000, {0x12}}},
     {{R::kSI, 0x0001}, {R::kDI, 0x22}}, {{kExtraSegment, 0x20, {0x34, 0x12}}}},
    {"REP MOVSB copies CX bytes", k86, {0xF3, 0xA4}, {{R::kSI, 0x10}, {R::kDI, 0x20}, {R::kCX, 3}},
     {{kDataSegment, 0x10, {1, 2, 3, 4}}},
     {{R::kSI, 0x13}, {R::kDI, 0x23}, {R::kCX, 0}, {R::kIP, 0x102}},
     {{kExtraSegment, 0x20, {1, 2, 3, 0}}}},
    {"REP MOVSW with CX 0 moves nothing", k86, {0xF3, 0xA5},
     {{R::kSI, 0x10}, {R::kDI, 0x20}, {R::kCX, 0}}, {{kDataSegment, 0x10, {1, 2}}},
     {{R::kSI, 0x10}, {R::kDI, 0x20}, {R::kIP, 0x102}}, {{kExtraSegment, 0x20, {0, 0}}}},
    {"REPNE MOVSB repeats as REP does", k86, {0xF2, 0xA4},
     {{R::kSI, 0x10}, {R::kDI, 0x20}, {R::kCX, 2}}, {{kDataSegment, 0x10, {7, 8}}},
     {{R::kCX, 0}}, {{kExtraSegment, 0x20, {7, 8}}}},
    {"ES: REP MOVSW reads through ES", k86, {0x26, 0xF3, 0xA5},
     {{R::kSI, 0x10}, {R::kDI, 0x20}, {R::kCX, 2}},
     {{kExtraSegment, 0x10, {1, 2, 3, 4}}, {kDataSegment, 0x10, {9, 9, 9, 9}}},
     {{R::kSI, 0x14}, {R::kDI, 0x24}, {R::kCX, 0}, {R::kIP, 0x103}},
     {{kExtraSegment, 0x20, {1, 2, 3, 4}}}},
    {"REP CS: MOVSB, prefixes in the other order", k86, {0xF3, 0x2E, 0xA4},
     {{R::kSI, 0x0100}, {R::kDI, 0x20}, {R::kCX, 3}}, {},
     {{R::kCX, 0}, {R::kIP, 0x103}}, {{kExtraSegment, 0x20, {0xF3, 0x2E, 0xA4}}}},
    {"MOVSB on the 80186", k186, {0xA4}, {{R::kSI, 0x10}, {R::kDI, 0x20}},
     {{kDataSegment, 0x10, {0x41}}}, {{R::kSI, 0x11}, {R::kDI, 0x21}},
     {{kExtraSegment, 0x20, {0x41}}}},
    {"POP CS on the 8086", k86, {0x0F}, {{R::kSP, 0x00FE}},
     {{kStackSegment, 0x00FE, {0x34, 0x12}}},
     {{R::kCS, 0x1234}, {R::kIP, 0x0101}, {R::kSP, 0x0100}}, {}},
};

const Case k80186Cases[] = {
    {"PUSH Iw", k186, {0x68, 0x34, 0x12}, {}, {},
     {{R::kSP, 0x00FE}, {R::kIP, 0x103}}, {{kStackSegment, 0x00FE, {0x34, 0x12}}},
     0xF002 | kFlagCF, kAllArith, 0xF002 | kFlagCF},
    {"PUSH Ib is sign-extended", k186, {0x6A, 0x80}, {}, {},
     {{R::kSP, 0x00FE}, {R::kIP, 0x102}}, {{kStackSegment, 0x00FE, {0x80, 0xFF}}}},
    {"PUSHA stores the SP it started with", k186, {0x60},
     {{R::kAX, 1}, {R::kCX, 2}, {R::kDX, 3}, {R::kBX, 4}, {R::kBP, 6}, {R::kSI, 7}, {R::kDI, 8}},
     {}, {{R::kSP, 0x00F0}},
     {{kStackSegment, 0x00F0, {8, 0, 7, 0, 6, 0, 0x00, 0x01, 4, 0, 3, 0, 2, 0, 1, 0}}},
     0xF8D7, kAllArith, 0xF8D7},
    {"POPA skips the saved SP", k186, {0x61}, {{R::kSP, 0x00F0}},
     {{kStackSegment, 0x00F0, {8, 0, 7, 0, 6, 0, 0x99, 0x99, 4, 0, 3, 0, 2, 0, 1, 0}}},
     {{R::kAX, 1}, {R::kCX, 2}, {R::kDX, 3}, {R::kBX, 4}, {R::kSP, 0x0100}, {R::kBP, 6},
      {R::kSI, 7}, {R::kDI, 8}}, {}},
    {"IMUL Gv,Ev,Iw that overflows 16 bits", k186, {0x69, 0xC3, 0x2C, 0x01}, {{R::kBX, 200}}, {},
     {{R::kAX, 0xEA60}, {R::kIP, 0x104}}, {}, 0xF002, kFlagCF | kFlagOF, kFlagCF | kFlagOF},
    {"IMUL Gv,Ev,Ib with a negative immediate", k186, {0x6B, 0xC3, 0xF9}, {{R::kBX, 5}}, {},
     {{R::kAX, 0xFFDD}}, {}, 0xF002 | kFlagCF | kFlagOF, kFlagCF | kFlagOF, 0},
    {"IMUL Gv,Ev,Ib with a memory operand", k186, {0x6B, 0x0F, 0x03}, {{R::kBX, 0x10}},
     {{kDataSegment, 0x10, {0x00, 0x10}}}, {{R::kCX, 0x3000}}, {}, 0xF002,
     kFlagCF | kFlagOF, 0},
    {"IMUL by -32768 of -1 does not fit", k186, {0x69, 0xD1, 0x00, 0x80}, {{R::kCX, 0xFFFF}}, {},
     {{R::kDX, 0x8000}}, {}, 0xF002, kFlagCF | kFlagOF, kFlagCF | kFlagOF},
    {"SHL Eb,Ib", k186, {0xC0, 0xE0, 0x03}, {{R::kAX, 0x0031}}, {},
     {{R::kAX, 0x0088}, {R::kIP, 0x103}}, {}, 0xF002,
     kFlagCF | kFlagSF | kFlagZF | kFlagPF, kFlagCF | kFlagSF | kFlagPF},
    {"ROR Ev,Ib", k186, {0xC1, 0xC8, 0x04}, {{R::kAX, 0x123F}}, {},
     {{R::kAX, 0xF123}}, {}, 0xF002, kFlagCF, kFlagCF},
    {"SAR Ev,Ib counts the low five bits only", k186, {0xC1, 0xF8, 0x21}, {{R::kAX, 0x8001}}, {},
     {{R::kAX, 0xC000}}, {}, 0xF002,
     kFlagCF | kFlagOF | kFlagSF | kFlagZF | kFlagPF, kFlagCF | kFlagSF | kFlagPF},
    {"SHL Ev,CL counts the low five bits only", k186, {0xD3, 0xE0},
     {{R::kAX, 0x4000}, {R::kCX, 0x21}}, {}, {{R::kAX, 0x8000}}, {}, 0xF002,
     kFlagCF | kFlagOF | kFlagSF | kFlagZF | kFlagPF, kFlagOF | kFlagSF | kFlagPF},
    {"SHL Ev,CL on the 8086 takes the whole count", k86, {0xD3, 0xE0},
     {{R::kAX, 0x4000}, {R::kCX, 0x21}}, {}, {{R::kAX, 0x0000}}, {}, 0xF002,
     kFlagCF | kFlagSF | kFlagZF | kFlagPF, kFlagZF | kFlagPF},
    {"SHR Eb,CL with a count of 32 changes nothing", k186, {0xD2, 0xE8},
     {{R::kAX, 0x00F0}, {R::kCX, 0x20}}, {}, {{R::kAX, 0x00F0}}, {}, 0xF8D7, kAllArith, 0xF8D7},
    {"INSB", k186, {0x6C}, {{R::kDX, 0x1234}, {R::kDI, 0x40}}, {},
     {{R::kDI, 0x41}, {R::kIP, 0x101}}, {{kExtraSegment, 0x40, {0x6E}}}},
    {"REP INSW reads low byte then high byte", k186, {0xF3, 0x6D},
     {{R::kDX, 0x1234}, {R::kDI, 0x40}, {R::kCX, 2}}, {},
     {{R::kDI, 0x44}, {R::kCX, 0}}, {{kExtraSegment, 0x40, {0x6E, 0x6F, 0x6E, 0x6F}}}},
    {"INSB ignores a segment override", k186, {0x2E, 0x6C}, {{R::kDX, 0x1234}, {R::kDI, 0x40}},
     {}, {{R::kDI, 0x41}}, {{kExtraSegment, 0x40, {0x6E}}}},
    {"OUTSB", k186, {0x6E}, {{R::kDX, 0x03F8}, {R::kSI, 0x10}}, {{kDataSegment, 0x10, {0xAB}}},
     {{R::kSI, 0x11}}, {}, 0xF002, 0, 0, {{0x03F8, 0xAB}}},
    {"ES: OUTSW", k186, {0x26, 0x6F}, {{R::kDX, 0x0300}, {R::kSI, 0x10}},
     {{kExtraSegment, 0x10, {0xCD, 0xEF}}}, {{R::kSI, 0x12}}, {}, 0xF002, 0, 0,
     {{0x0300, 0xCD}, {0x0301, 0xEF}}},
    {"ENTER Iw,0", k186, {0xC8, 0x06, 0x00, 0x00}, {{R::kBP, 0x1111}}, {},
     {{R::kBP, 0x00FE}, {R::kSP, 0x00F8}, {R::kIP, 0x104}},
     {{kStackSegment, 0x00FE, {0x11, 0x11}}}, 0xF8D7, kAllArith, 0xF8D7},
    {"ENTER Iw,2 copies the outer frame pointer", k186, {0xC8, 0x04, 0x00, 0x02},
     {{R::kBP, 0x0080}}, {{kStackSegment, 0x007E, {0xAA, 0xAA}}},
     {{R::kBP, 0x00FE}, {R::kSP, 0x00F6}},
     {{kStackSegment, 0x00FA, {0xFE, 0x00, 0xAA, 0xAA, 0x80, 0x00}}}},
    {"LEAVE", k186, {0xC9}, {{R::kBP, 0x00F0}}, {{kStackSegment, 0x00F0, {0x34, 0x12}}},
     {{R::kBP, 0x1234}, {R::kSP, 0x00F2}, {R::kIP, 0x101}}, {}},
    {"BOUND within the bounds", k186, {0x62, 0x07}, {{R::kAX, 5}, {R::kBX, 0x10}},
     {{kDataSegment, 0x10, {0xF0, 0xFF, 0x10, 0x00}}}, {{R::kIP, 0x102}, {R::kSP, 0x0100}}, {}},
    {"BOUND above the upper bound raises INT 5", k186, {0x62, 0x07},
     {{R::kAX, 0x11}, {R::kBX, 0x10}}, {{kDataSegment, 0x10, {0xF0, 0xFF, 0x10, 0x00}}},
     Entered(kBoundVector), {ReturnFrame(0x100)}},
    {"BOUND compares signed", k186, {0x62, 0x07}, {{R::kAX, 0x8000}, {R::kBX, 0x10}},
     {{kDataSegment, 0x10, {0xF0, 0xFF, 0x10, 0x00}}}, Entered(kBoundVector),
     {ReturnFrame(0x100)}},
    {"DIV by zero leaves IP after the instruction", k186, {0xF6, 0xF3}, {{R::kAX, 0x1234}}, {},
     Entered(kDivideErrorVector), {ReturnFrame(0x102)}},
    {"SALC on the 80186", k186, {0xD6}, {{R::kAX, 0x1200}}, {}, {{R::kAX, 0x12FF}}, {},
     0xF002 | kFlagCF},
    // Opcodes the 80186 does not have: INT 6 with the return address on the opcode,
    // prefixes included.
    {"0F", k186, {0x0F}, {}, {}, Entered(kInvalidOpcodeVector), {ReturnFrame(0x100)}},
    {"CS: 0F", k186, {0x2E, 0x0F}, {}, {}, Entered(kInvalidOpcodeVector), {ReturnFrame(0x100)}},
    {"63", k186, {0x63, 0x00}, {}, {}, Entered(kInvalidOpcodeVector), {ReturnFrame(0x100)}},
    {"66", k186, {0x66, 0x90}, {}, {}, Entered(kInvalidOpcodeVector), {ReturnFrame(0x100)}},
    {"8F /1", k186, {0x8F, 0xC8}, {}, {}, Entered(kInvalidOpcodeVector), {ReturnFrame(0x100)}},
    {"C6 /1", k186, {0xC6, 0xC8, 0x00}, {}, {}, Entered(kInvalidOpcodeVector),
     {ReturnFrame(0x100)}},
    {"FE /2", k186, {0xFE, 0xD0}, {}, {}, Entered(kInvalidOpcodeVector), {ReturnFrame(0x100)}},
    {"FF /7", k186, {0xFF, 0xF8}, {}, {}, Entered(kInvalidOpcodeVector), {ReturnFrame(0x100)}},
    {"LEA with a register operand", k186, {0x8D, 0xC0}, {}, {}, Entered(kInvalidOpcodeVector),
     {ReturnFrame(0x100)}},
    {"LES with a register operand", k186, {0xC4, 0xC0}, {}, {}, Entered(kInvalidOpcodeVector),
     {ReturnFrame(0x100)}},
    // The same bytes on the 8086, where they are aliases.
    {"60 is JO on the 8086", k86, {0x60, 0x10}, {}, {}, {{R::kIP, 0x112}}, {}, 0xF002 | kFlagOF},
    {"C0 is RET Iw on the 8086", k86, {0xC0, 0x04, 0x00}, {},
     {{kStackSegment, 0x0100, {0x34, 0x12}}}, {{R::kIP, 0x1234}, {R::kSP, 0x0106}}, {}},
    {"C8 is RETF Iw on the 8086", k86, {0xC8, 0x02, 0x00}, {},
     {{kStackSegment, 0x0100, {0x34, 0x12, 0x78, 0x56}}},
     {{R::kIP, 0x1234}, {R::kCS, 0x5678}, {R::kSP, 0x0106}}, {}},
};

// What the 286 and 386 do in real mode that neither the 286 recordings nor the comparison
// with Unicorn cover: the end of a segment, the machine status word, FLAGS bits 12-15.
const Case kLaterModelCases[] = {
    {"a word at offset FFFF raises INT 0Dh on the 386", k386, {0x8B, 0x07}, {{R::kBX, 0xFFFF}},
     {}, Entered(kSegmentOverrunVector), {ReturnFrame(0x100)}},
    {"a 32-bit address past FFFF raises INT 0Dh", k386, {0x67, 0x8A, 0x05, 0x00, 0x00, 0x01, 0x00},
     {}, {}, Entered(kSegmentOverrunVector), {ReturnFrame(0x100)}},
    {"a near jump past FFFF raises INT 0Dh", k386, {0x66, 0xE9, 0x00, 0x00, 0x01, 0x00}, {}, {},
     Entered(kSegmentOverrunVector), {ReturnFrame(0x100)}},
    {"a PUSH that would cross offset FFFF leaves SP as it was", k286, {0x50}, {{R::kSP, 0x0001}},
     {}, {{R::kCS, kHandlerSegment}, {R::kSP, 0xFFFB}}, {}},
    {"an instruction of 11 bytes raises INT 0Dh on the 286", k286,
     {0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0xC7, 0x06, 0x34, 0x12, 0x78, 0x56}, {}, {},
     Entered(kSegmentOverrunVector), {ReturnFrame(0x100), {kDataSegment, 0x1234, {0, 0}}}},
    {"the same instruction of 10 bytes runs", k286,
     {0x2E, 0x2E, 0x2E, 0x2E, 0xC7, 0x06, 0x34, 0x12, 0x78, 0x56}, {}, {}, {{R::kIP, 0x10A}},
     {{kCodeSegment, 0x1234, {0x78, 0x56}}}},
    {"a divide error returns to the DIV on the 286", k286, {0xF6, 0xF3}, {{R::kAX, 0x1234}}, {},
     Entered(kDivideErrorVector), {ReturnFrame(0x100)}},
    {"SMSW on the 286 reads the unused bits as set", k286, {0x0F, 0x01, 0xE0}, {}, {},
     {{R::kAX, 0xFFF0}, {R::kIP, 0x103}}, {}},
    {"SMSW on the 386 reads CR0", k386, {0x0F, 0x01, 0xE0}, {{R::kAX, 0x1234}}, {},
     {{R::kAX, 0x0000}}, {}},
    {"66 is not an instruction of the 286", k286, {0x66, 0x90}, {}, {},
     Entered(kInvalidOpcodeVector), {ReturnFrame(0x100)}},
    {"POPF keeps bits 12-15 clear on the 286", k286, {0x9D}, {},
     {{kStackSegment, testing::kStackTop, {0xD5, 0xF0}}}, {}, {}, 0x0002, 0xFFFF, 0x00D7},
    {"POPF sets IOPL and NT on the 386, never bit 15", k386, {0x9D}, {},
     {{kStackSegment, testing::kStackTop, {0xD5, 0xF0}}}, {}, {}, 0x0002, 0xFFFF, 0x70D7},
};
// clang-format on

void Check(const Case& c) {
  SCOPED_TRACE(std::string(c.name) + " [" + HexBytes(c.code) + "]");
  Bench bench(c.model);
  bench.LoadCode(c.code);
  Registers& r = bench.cpu.regs();
  r.flags = c.flags_in;
  for (const Value& v : c.in) RegisterOf(r, v.reg) = v.value;
  for (const Bytes& b : c.memory_in) bench.Poke(b.segment, b.offset, b.bytes);

  EXPECT_EQ(bench.cpu.Step(), 1u);

  for (const Value& v : c.out) {
    EXPECT_EQ(RegisterOf(r, v.reg), v.value) << NameOf(v.reg);
  }
  for (const Bytes& b : c.memory_out) {
    EXPECT_EQ(HexBytes(bench.Peek(b.segment, b.offset, b.bytes.size())), HexBytes(b.bytes))
        << "memory at " << std::hex << b.segment << ":" << b.offset;
  }
  EXPECT_EQ(r.flags & c.flags_mask, c.flags_out) << "flags " << std::hex << r.flags;
  ASSERT_EQ(bench.host.outs.size(), c.ports_out.size());
  for (size_t i = 0; i < c.ports_out.size(); ++i) {
    EXPECT_EQ(bench.host.outs[i].first, c.ports_out[i].port);
    EXPECT_EQ(bench.host.outs[i].second, c.ports_out[i].value);
  }
}

TEST(CpuInstructions, StringMovesAndPopCs) {
  for (const Case& c : kStringCases) Check(c);
}

TEST(CpuInstructions, The80186Additions) {
  for (const Case& c : k80186Cases) Check(c);
}

TEST(CpuInstructions, The286And386InRealMode) {
  for (const Case& c : kLaterModelCases) Check(c);
}

// Setting PE is refused with a message; with EM set, an ESC opcode raises INT 7.
TEST(CpuInstructions, TheMachineStatusWordOfThe386) {
  Bench bench(k386);
  bench.LoadCode({0x0F, 0x01, 0xF0,  // LMSW AX (AX = 5: PE and EM)
                  0x0F, 0x01, 0xE3,  // SMSW BX
                  0xD8, 0xC1});      // FADD ST,ST(1)
  bench.cpu.regs().ax() = 0x0005;
  EXPECT_EQ(bench.cpu.Execute(3), 3u);
  ASSERT_EQ(bench.host.unsupported.size(), 1u);
  EXPECT_NE(bench.host.unsupported[0].find("protected mode"), std::string::npos);
  EXPECT_EQ(bench.cpu.regs().bx(), 0x0004) << "PE stays clear, EM is set";
  EXPECT_EQ(bench.cpu.regs().cs(), kHandlerSegment);
  EXPECT_EQ(bench.cpu.regs().ip, testing::HandlerOffset(kNoCoprocessorVector));
  EXPECT_EQ(bench.Peek(kStackSegment, testing::kStackTop - 6, 2),
            (std::vector<uint8_t>{0x06, 0x01}))
      << "INT 7 returns to the ESC opcode";
}

}  // namespace
}  // namespace vpc
