// What each instruction form costs in clocks on each model, beside the opcode table
// (opcodes.h) and keyed as its rows are. The counts are the Intel data sheets' for the
// iAPX 86/88, 80186, 80286 and 80386 in real mode: best cases, without wait states or the
// prefetch queue; the middle of the range where the count depends on the operands
// (MUL, DIV, BSF); the 8086's memory forms without the effective address, which
// EffectiveAddressClocks adds; "+m" of the 286 and 386 (the next instruction's bytes,
// fetched again after a transfer) taken as one.
//
// A model without a column of its own (a zero column) costs what the 386 does, so a
// later model's column can be filled in row by row.
#ifndef VORK_VPC_CPU_CLOCKS_H_
#define VORK_VPC_CPU_CLOCKS_H_

#include <algorithm>
#include <array>
#include <cstdint>

#include "vpc/cpu/opcodes.h"

namespace vpc::interp {

// What a form costs on one model. kPlain: `reg` for the register form (or a form without
// ModRM), `mem` for the memory form. kBranch: `reg` taken, `mem` not taken. kString:
// `reg` alone, `mem` each element under REP, `extra` REP's start. kByCount (shifts by CL
// or an immediate): `reg` and `mem` plus `extra` for each bit of the count.
struct Clocks {
  uint16_t reg = 0;
  uint16_t mem = 0;
  uint16_t extra = 0;
  constexpr bool empty() const { return reg == 0 && mem == 0 && extra == 0; }
};

enum class ClockKind : uint8_t { kPlain, kBranch, kString, kByCount };

// The models with a column: the 8086 (and 8088), 80186, 80286 and 80386.
inline constexpr size_t kClockColumns = 4;

struct ClockRow {
  uint16_t code;
  uint8_t count;
  uint8_t regs;
  ClockKind kind;
  std::array<Clocks, kClockColumns> on;
};

namespace clock_rows {
using enum ClockKind;
constexpr uint8_t kAll = 0xFF;
// The next instruction's part of a 286's or 386's transfer.
constexpr uint16_t m = 1;

// clang-format off
//                                                       8086          80186         80286             80386
inline constexpr ClockRow kRows[] = {
    // The ALU's two-operand forms: op Eb,Gb / Ev,Gv, op Gb,Eb / Gv,Ev, op AL,Ib / AX,Iv
    {0x00, 2, kAll, kPlain, {{{3, 16},     {3, 10},      {2, 7},           {2, 7}}}},
    {0x02, 2, kAll, kPlain, {{{3, 9},      {3, 10},      {2, 7},           {2, 6}}}},
    {0x04, 2, kAll, kPlain, {{{4},         {3},          {3},              {2}}}},
    {0x08, 2, kAll, kPlain, {{{3, 16},     {3, 10},      {2, 7},           {2, 7}}}},
    {0x0A, 2, kAll, kPlain, {{{3, 9},      {3, 10},      {2, 7},           {2, 6}}}},
    {0x0C, 2, kAll, kPlain, {{{4},         {3},          {3},              {2}}}},
    {0x10, 2, kAll, kPlain, {{{3, 16},     {3, 10},      {2, 7},           {2, 7}}}},
    {0x12, 2, kAll, kPlain, {{{3, 9},      {3, 10},      {2, 7},           {2, 6}}}},
    {0x14, 2, kAll, kPlain, {{{4},         {3},          {3},              {2}}}},
    {0x18, 2, kAll, kPlain, {{{3, 16},     {3, 10},      {2, 7},           {2, 7}}}},
    {0x1A, 2, kAll, kPlain, {{{3, 9},      {3, 10},      {2, 7},           {2, 6}}}},
    {0x1C, 2, kAll, kPlain, {{{4},         {3},          {3},              {2}}}},
    {0x20, 2, kAll, kPlain, {{{3, 16},     {3, 10},      {2, 7},           {2, 7}}}},
    {0x22, 2, kAll, kPlain, {{{3, 9},      {3, 10},      {2, 7},           {2, 6}}}},
    {0x24, 2, kAll, kPlain, {{{4},         {3},          {3},              {2}}}},
    {0x28, 2, kAll, kPlain, {{{3, 16},     {3, 10},      {2, 7},           {2, 7}}}},
    {0x2A, 2, kAll, kPlain, {{{3, 9},      {3, 10},      {2, 7},           {2, 6}}}},
    {0x2C, 2, kAll, kPlain, {{{4},         {3},          {3},              {2}}}},
    {0x30, 2, kAll, kPlain, {{{3, 16},     {3, 10},      {2, 7},           {2, 7}}}},
    {0x32, 2, kAll, kPlain, {{{3, 9},      {3, 10},      {2, 7},           {2, 6}}}},
    {0x34, 2, kAll, kPlain, {{{4},         {3},          {3},              {2}}}},
    {0x38, 2, kAll, kPlain, {{{3, 9},      {3, 10},      {2, 7},           {2, 5}}}},
    {0x3A, 2, kAll, kPlain, {{{3, 9},      {3, 10},      {2, 6},           {2, 6}}}},
    {0x3C, 2, kAll, kPlain, {{{4},         {3},          {3},              {2}}}},
    // PUSH and POP of the segment registers, POP CS
    {0x06, 1, kAll, kPlain, {{{10},        {9},          {3},              {2}}}},
    {0x0E, 1, kAll, kPlain, {{{10},        {9},          {3},              {2}}}},
    {0x16, 1, kAll, kPlain, {{{10},        {9},          {3},              {2}}}},
    {0x1E, 1, kAll, kPlain, {{{10},        {9},          {3},              {2}}}},
    {0x07, 1, kAll, kPlain, {{{8},         {8},          {5},              {7}}}},
    {0x0F, 1, kAll, kPlain, {{{8},         {8},          {5},              {7}}}},
    {0x17, 1, kAll, kPlain, {{{8},         {8},          {5},              {7}}}},
    {0x1F, 1, kAll, kPlain, {{{8},         {8},          {5},              {7}}}},
    // Segment overrides; the 386's FS, GS and size prefixes; LOCK; REP, whose cost is the
    // string's
    {0x26, 1, kAll, kPlain, {{{2},         {2},          {0},              {0}}}},
    {0x2E, 1, kAll, kPlain, {{{2},         {2},          {0},              {0}}}},
    {0x36, 1, kAll, kPlain, {{{2},         {2},          {0},              {0}}}},
    {0x3E, 1, kAll, kPlain, {{{2},         {2},          {0},              {0}}}},
    {0x64, 4, kAll, kPlain, {{{0},         {0},          {0},              {0}}}},
    {0xF0, 2, kAll, kPlain, {{{2},         {2},          {0},              {0}}}},
    {0xF2, 2, kAll, kPlain, {{{0},         {0},          {0},              {0}}}},
    // BCD
    {0x27, 1, kAll, kPlain, {{{4},         {4},          {3},              {4}}}},
    {0x2F, 1, kAll, kPlain, {{{4},         {4},          {3},              {4}}}},
    {0x37, 1, kAll, kPlain, {{{4},         {8},          {3},              {4}}}},
    {0x3F, 1, kAll, kPlain, {{{4},         {7},          {3},              {4}}}},
    {0xD4, 1, kAll, kPlain, {{{83},        {19},         {16},             {17}}}},
    {0xD5, 1, kAll, kPlain, {{{60},        {15},         {14},             {19}}}},
    // INC, DEC, PUSH and POP of a register
    {0x40, 16, kAll, kPlain, {{{2},        {3},          {2},              {2}}}},
    {0x50, 8, kAll, kPlain, {{{11},        {10},         {3},              {2}}}},
    {0x58, 8, kAll, kPlain, {{{8},         {10},         {5},              {4}}}},
    // The 80186's additions
    {0x60, 1, kAll, kPlain, {{{0},         {36},         {17},             {18}}}},
    {0x61, 1, kAll, kPlain, {{{0},         {51},         {19},             {24}}}},
    {0x62, 1, kAll, kPlain, {{{0, 0},      {35, 35},     {13, 13},         {10, 10}}}},
    {0x63, 1, kAll, kPlain, {{{0},         {0},          {10, 11},         {10, 11}}}},
    {0x68, 1, kAll, kPlain, {{{0},         {10},         {3},              {2}}}},
    {0x6A, 1, kAll, kPlain, {{{0},         {10},         {3},              {2}}}},
    {0x69, 1, kAll, kPlain, {{{0},         {23, 30},     {21, 24},         {16, 19}}}},
    {0x6B, 1, kAll, kPlain, {{{0},         {23, 30},     {21, 24},         {16, 19}}}},
    {0x6C, 2, kAll, kString, {{{0},        {14, 8, 8},   {5, 4, 5},        {15, 6, 13}}}},
    {0x6E, 2, kAll, kString, {{{0},        {14, 8, 8},   {5, 4, 5},        {14, 5, 12}}}},
    {0xC8, 1, kAll, kPlain, {{{0},         {15},         {11},             {10}}}},
    {0xC9, 1, kAll, kPlain, {{{0},         {8},          {5},              {4}}}},
    // Jcc short: taken, not taken
    {0x70, 16, kAll, kBranch, {{{16, 4},   {13, 4},      {7 + m, 3},       {7 + m, 3}}}},
    // The immediate group: ADD OR ADC SBB AND SUB XOR, then CMP
    {0x80, 4, 0x7F, kPlain, {{{4, 17},     {4, 16},      {3, 7},           {2, 7}}}},
    {0x80, 4, 0x80, kPlain, {{{4, 10},     {3, 10},      {3, 6},           {2, 5}}}},
    // TEST, XCHG, MOV, LEA, POP Ev
    {0x84, 2, kAll, kPlain, {{{3, 9},      {3, 10},      {2, 6},           {2, 5}}}},
    {0x86, 2, kAll, kPlain, {{{4, 17},     {4, 17},      {3, 5},           {3, 5}}}},
    {0x88, 2, kAll, kPlain, {{{2, 9},      {2, 12},      {2, 3},           {2, 2}}}},
    {0x8A, 2, kAll, kPlain, {{{2, 8},      {2, 9},       {2, 5},           {2, 4}}}},
    {0x8C, 1, kAll, kPlain, {{{2, 9},      {2, 11},      {2, 3},           {2, 2}}}},
    {0x8D, 1, kAll, kPlain, {{{2, 2},      {6, 6},       {3, 3},           {2, 2}}}},
    {0x8E, 1, kAll, kPlain, {{{2, 8},      {2, 9},       {2, 5},           {2, 5}}}},
    {0x8F, 1, kAll, kPlain, {{{8, 17},     {10, 20},     {5, 5},           {4, 5}}}},
    // NOP and XCHG AX,r; CBW, CWD
    {0x90, 8, kAll, kPlain, {{{3},         {3},          {3},              {3}}}},
    {0x98, 1, kAll, kPlain, {{{2},         {2},          {2},              {3}}}},
    {0x99, 1, kAll, kPlain, {{{5},         {4},          {2},              {2}}}},
    // CALL far, WAIT, PUSHF, POPF, SAHF, LAHF
    {0x9A, 1, kAll, kPlain, {{{28},        {23},         {13 + m},         {17 + m}}}},
    {0x9B, 1, kAll, kPlain, {{{3},         {6},          {3},              {6}}}},
    {0x9C, 1, kAll, kPlain, {{{10},        {9},          {3},              {4}}}},
    {0x9D, 1, kAll, kPlain, {{{8},         {8},          {5},              {5}}}},
    {0x9E, 1, kAll, kPlain, {{{4},         {3},          {2},              {3}}}},
    {0x9F, 1, kAll, kPlain, {{{4},         {2},          {2},              {2}}}},
    // MOV between the accumulator and memory at an offset
    {0xA0, 2, kAll, kPlain, {{{10},        {8},          {5},              {4}}}},
    {0xA2, 2, kAll, kPlain, {{{10},        {9},          {3},              {2}}}},
    // The strings: alone, each element under REP, REP's start
    {0xA4, 2, kAll, kString, {{{18, 17, 9}, {14, 8, 8},  {5, 4, 5},        {7, 4, 5}}}},
    {0xA6, 2, kAll, kString, {{{22, 22, 9}, {22, 22, 5}, {8, 9, 5},        {10, 9, 5}}}},
    {0xAA, 2, kAll, kString, {{{11, 10, 9}, {10, 9, 6},  {3, 3, 4},        {4, 5, 5}}}},
    {0xAC, 2, kAll, kString, {{{12, 13, 9}, {12, 11, 6}, {5, 4, 5},        {5, 6, 5}}}},
    {0xAE, 2, kAll, kString, {{{15, 15, 9}, {15, 15, 5}, {7, 8, 5},        {7, 8, 5}}}},
    {0xA8, 2, kAll, kPlain, {{{4},         {3},          {3},              {2}}}},
    // MOV of an immediate to a register
    {0xB0, 16, kAll, kPlain, {{{4},        {3},          {2},              {2}}}},
    // The shift groups by an immediate, by 1 and by CL
    {0xC0, 2, kAll, kByCount, {{{0},       {5, 17, 1},   {5, 8, 1},        {3, 7, 0}}}},
    {0xD0, 2, kAll, kPlain, {{{2, 15},     {2, 15},      {2, 7},           {3, 7}}}},
    {0xD2, 2, kAll, kByCount, {{{8, 20, 4}, {5, 17, 1},  {5, 8, 1},        {3, 7, 0}}}},
    // Returns, LES, LDS, MOV Ev,Iv
    {0xC2, 1, kAll, kPlain, {{{12},        {18},         {11 + m},         {10 + m}}}},
    {0xC3, 1, kAll, kPlain, {{{8},         {16},         {11 + m},         {10 + m}}}},
    {0xC4, 2, kAll, kPlain, {{{16, 16},    {18, 18},     {7, 7},           {7, 7}}}},
    {0xC6, 2, kAll, kPlain, {{{4, 10},     {4, 12},      {2, 3},           {2, 2}}}},
    {0xCA, 1, kAll, kPlain, {{{17},        {25},         {15 + m},         {18 + m}}}},
    {0xCB, 1, kAll, kPlain, {{{18},        {22},         {15 + m},         {18 + m}}}},
    // Interrupts: INT 3, INT n, INTO (taken, not), IRET
    {0xCC, 1, kAll, kPlain, {{{52},        {45},         {23 + m},         {33}}}},
    {0xCD, 1, kAll, kPlain, {{{51},        {47},         {23 + m},         {37}}}},
    {0xCE, 1, kAll, kBranch, {{{53, 4},    {48, 4},      {24 + m, 3},      {35, 3}}}},
    {0xCF, 1, kAll, kPlain, {{{24},        {28},         {17 + m},         {22}}}},
    // SALC, XLAT, the coprocessor's escapes (without one)
    {0xD6, 1, kAll, kPlain, {{{3},         {3},          {3},              {3}}}},
    {0xD7, 1, kAll, kPlain, {{{11},        {11},         {5},              {5}}}},
    {0xD8, 8, kAll, kPlain, {{{2, 8},      {6, 6},       {2, 2},           {2, 2}}}},
    // LOOPNZ, LOOPZ, LOOP, JCXZ: taken, not taken
    {0xE0, 1, kAll, kBranch, {{{19, 5},    {16, 6},      {8 + m, 4},       {11 + m, 11}}}},
    {0xE1, 1, kAll, kBranch, {{{18, 6},    {16, 6},      {8 + m, 4},       {11 + m, 11}}}},
    {0xE2, 1, kAll, kBranch, {{{17, 5},    {15, 5},      {8 + m, 4},       {11 + m, 11}}}},
    {0xE3, 1, kAll, kBranch, {{{18, 6},    {16, 5},      {8 + m, 4},       {9 + m, 5}}}},
    // IN and OUT at a port number, then at DX
    {0xE4, 2, kAll, kPlain, {{{10},        {10},         {5},              {12}}}},
    {0xE6, 2, kAll, kPlain, {{{10},        {9},          {3},              {10}}}},
    {0xEC, 2, kAll, kPlain, {{{8},         {8},          {5},              {13}}}},
    {0xEE, 2, kAll, kPlain, {{{8},         {7},          {3},              {11}}}},
    // CALL near, JMP near, far and short
    {0xE8, 1, kAll, kPlain, {{{19},        {15},         {7 + m},          {7 + m}}}},
    {0xE9, 1, kAll, kPlain, {{{15},        {14},         {7 + m},          {7 + m}}}},
    {0xEA, 1, kAll, kPlain, {{{15},        {14},         {11 + m},         {12 + m}}}},
    {0xEB, 1, kAll, kPlain, {{{15},        {14},         {7 + m},          {7 + m}}}},
    // HLT, CMC, the flag instructions
    {0xF4, 1, kAll, kPlain, {{{2},         {2},          {2},              {5}}}},
    {0xF5, 1, kAll, kPlain, {{{2},         {2},          {2},              {2}}}},
    {0xF8, 2, kAll, kPlain, {{{2},         {2},          {2},              {2}}}},
    {0xFA, 1, kAll, kPlain, {{{2},         {2},          {3},              {3}}}},
    {0xFB, 1, kAll, kPlain, {{{2},         {2},          {2},              {3}}}},
    {0xFC, 2, kAll, kPlain, {{{2},         {2},          {2},              {2}}}},
    // Group 3: TEST, NOT, NEG, MUL, IMUL, DIV, IDIV, bytes then words
    {0xF6, 1, 0x03, kPlain, {{{5, 11},     {4, 10},      {3, 6},           {2, 5}}}},
    {0xF6, 1, 0x0C, kPlain, {{{3, 16},     {3, 10},      {2, 7},           {2, 6}}}},
    {0xF6, 1, 0x10, kPlain, {{{74, 80},    {27, 33},     {13, 16},         {12, 15}}}},
    {0xF6, 1, 0x20, kPlain, {{{89, 95},    {27, 33},     {13, 16},         {12, 15}}}},
    {0xF6, 1, 0x40, kPlain, {{{85, 91},    {29, 35},     {14, 17},         {14, 17}}}},
    {0xF6, 1, 0x80, kPlain, {{{107, 113},  {48, 54},     {17, 20},         {19, 22}}}},
    {0xF7, 1, 0x03, kPlain, {{{5, 11},     {4, 10},      {3, 6},           {2, 5}}}},
    {0xF7, 1, 0x0C, kPlain, {{{3, 16},     {3, 10},      {2, 7},           {2, 6}}}},
    {0xF7, 1, 0x10, kPlain, {{{126, 132},  {36, 42},     {21, 24},         {16, 19}}}},
    {0xF7, 1, 0x20, kPlain, {{{141, 147},  {36, 42},     {21, 24},         {16, 19}}}},
    {0xF7, 1, 0x40, kPlain, {{{153, 159},  {38, 44},     {22, 25},         {22, 25}}}},
    {0xF7, 1, 0x80, kPlain, {{{175, 181},  {57, 63},     {25, 28},         {27, 30}}}},
    // Groups 4 and 5: INC, DEC; CALL and JMP near and far through a register or memory;
    // PUSH Ev
    {0xFE, 2, 0x03, kPlain, {{{3, 15},     {3, 15},      {2, 7},           {2, 6}}}},
    {0xFF, 1, 0x04, kPlain, {{{16, 21},    {13, 19},     {7 + m, 11 + m},  {7 + m, 10 + m}}}},
    {0xFF, 1, 0x08, kPlain, {{{37, 37},    {38, 38},     {16 + m, 16 + m}, {22 + m, 22 + m}}}},
    {0xFF, 1, 0x10, kPlain, {{{11, 18},    {11, 17},     {7 + m, 11 + m},  {7 + m, 10 + m}}}},
    {0xFF, 1, 0x20, kPlain, {{{24, 24},    {26, 26},     {15 + m, 15 + m}, {17 + m, 17 + m}}}},
    {0xFF, 1, 0x40, kPlain, {{{11, 16},    {10, 16},     {3, 5},           {2, 5}}}},

    // The 0F page
    {0x0F00, 1, kAll, kPlain, {{{0},       {0},          {2, 3},           {2, 2}}}},
    {0x0F01, 1, 0x0F, kPlain, {{{0},       {0},          {11, 11},         {11, 11}}}},
    {0x0F01, 1, 0x10, kPlain, {{{0},       {0},          {2, 3},           {2, 3}}}},
    {0x0F01, 1, 0x40, kPlain, {{{0},       {0},          {3, 6},           {10, 13}}}},
    {0x0F02, 2, kAll, kPlain, {{{0},       {0},          {14, 16},         {15, 16}}}},
    {0x0F05, 1, kAll, kPlain, {{{0},       {0},          {195},            {0}}}},
    {0x0F06, 1, kAll, kPlain, {{{0},       {0},          {2},              {5}}}},
    {0x0F07, 1, kAll, kPlain, {{{0},       {0},          {0},              {0}}}},
    {0x0F20, 1, kAll, kPlain, {{{0},       {0},          {0},              {6}}}},
    {0x0F21, 1, kAll, kPlain, {{{0},       {0},          {0},              {22}}}},
    {0x0F22, 1, kAll, kPlain, {{{0},       {0},          {0},              {10}}}},
    {0x0F23, 2, kAll, kPlain, {{{0},       {0},          {0},              {22}}}},
    {0x0F26, 1, kAll, kPlain, {{{0},       {0},          {0},              {12}}}},
    {0x0F80, 16, kAll, kBranch, {{{0},     {0},          {0},              {7 + m, 3}}}},
    {0x0F90, 16, kAll, kPlain, {{{0},      {0},          {0},              {4, 5}}}},
    {0x0FA0, 1, kAll, kPlain, {{{0},       {0},          {0},              {2}}}},
    {0x0FA8, 1, kAll, kPlain, {{{0},       {0},          {0},              {2}}}},
    {0x0FA1, 1, kAll, kPlain, {{{0},       {0},          {0},              {7}}}},
    {0x0FA9, 1, kAll, kPlain, {{{0},       {0},          {0},              {7}}}},
    {0x0FA3, 1, kAll, kPlain, {{{0},       {0},          {0},              {3, 12}}}},
    {0x0FAB, 1, kAll, kPlain, {{{0},       {0},          {0},              {6, 13}}}},
    {0x0FB3, 1, kAll, kPlain, {{{0},       {0},          {0},              {6, 13}}}},
    {0x0FBB, 1, kAll, kPlain, {{{0},       {0},          {0},              {6, 13}}}},
    {0x0FBA, 1, 0x10, kPlain, {{{0},       {0},          {0},              {3, 6}}}},
    {0x0FBA, 1, 0xE0, kPlain, {{{0},       {0},          {0},              {6, 8}}}},
    {0x0FA4, 2, kAll, kPlain, {{{0},       {0},          {0},              {3, 7}}}},
    {0x0FAC, 2, kAll, kPlain, {{{0},       {0},          {0},              {3, 7}}}},
    {0x0FAF, 1, kAll, kPlain, {{{0},       {0},          {0},              {16, 19}}}},
    {0x0FB2, 1, kAll, kPlain, {{{0},       {0},          {0},              {7, 7}}}},
    {0x0FB4, 2, kAll, kPlain, {{{0},       {0},          {0},              {7, 7}}}},
    {0x0FB6, 2, kAll, kPlain, {{{0},       {0},          {0},              {3, 6}}}},
    {0x0FBE, 2, kAll, kPlain, {{{0},       {0},          {0},              {3, 6}}}},
    {0x0FBC, 2, kAll, kPlain, {{{0},       {0},          {0},              {34, 37}}}},
    // The 486's and the Pentium's forms, from the i486 and Pentium manuals, in the last
    // column, which the later models are costed by.
    {0x0F01, 1, 0x80, kPlain, {{{0},       {0},          {0},              {12, 12}}}},
    {0x0F08, 1, kAll, kPlain, {{{0},       {0},          {0},              {4}}}},
    {0x0F09, 1, kAll, kPlain, {{{0},       {0},          {0},              {5}}}},
    {0x0F30, 1, kAll, kPlain, {{{0},       {0},          {0},              {30}}}},
    {0x0F31, 1, kAll, kPlain, {{{0},       {0},          {0},              {6}}}},
    {0x0F32, 1, kAll, kPlain, {{{0},       {0},          {0},              {20}}}},
    {0x0FA2, 1, kAll, kPlain, {{{0},       {0},          {0},              {14}}}},
    {0x0FB0, 2, kAll, kPlain, {{{0},       {0},          {0},              {6, 8}}}},
    {0x0FC0, 2, kAll, kPlain, {{{0},       {0},          {0},              {3, 4}}}},
    {0x0FC7, 1, 0x02, kPlain, {{{0},       {0},          {0},              {10, 10}}}},
    {0x0FC8, 8, kAll, kPlain, {{{0},       {0},          {0},              {1}}}},
};
// clang-format on
}  // namespace clock_rows

inline constexpr std::span<const ClockRow> kClockRows = clock_rows::kRows;

// The column a model is costed by: its own, or the 386's while it has none.
constexpr const Clocks& ColumnOf(const ClockRow& row, CpuModel model) {
  const size_t n = static_cast<size_t>(model);
  if (n < kClockColumns && !row.on[n].empty()) return row.on[n];
  return row.on[kClockColumns - 1];
}

// The index in kClockRows of the row of the form at `code` (0F00-0FFF: the 0F page) with
// ModRM reg field `reg`; kClockRows.size() for none.
constexpr size_t FindClockRow(uint16_t code, uint8_t reg) {
  for (size_t n = 0; n < kClockRows.size(); ++n) {
    const ClockRow& row = kClockRows[n];
    if (code >= row.code && code < row.code + row.count && ((row.regs >> reg) & 1) != 0) return n;
  }
  return kClockRows.size();
}

// The 8086's clocks for working out a memory operand's address from a ModRM byte (its
// mod and r/m fields): 0 for a register.
constexpr uint16_t EffectiveAddressClocks(uint8_t modrm) {
  const unsigned mod = modrm >> 6;
  const unsigned rm = modrm & 7;
  if (mod == 3) return 0;
  if (mod == 0 && rm == 6) return 6;  // a displacement alone
  // BX+SI and BP+DI take 7, BX+DI and BP+SI 8; one base or index 5; a displacement
  // adds 4.
  constexpr uint16_t kBase[8] = {7, 8, 8, 7, 5, 5, 5, 5};
  return static_cast<uint16_t>(kBase[rm] + (mod != 0 ? 4 : 0));
}

// Every form the opcode table has on a model (protected-mode forms and those the PC does
// not emulate aside, which raise INT 6) has a count there.
constexpr bool EveryFormCosts() {
  for (const Opcode& op : kOpcodes) {
    if ((op.traits & (kProtectedMode | kNotEmulated)) != 0) continue;
    for (unsigned n = 0; n < op.count; ++n) {
      for (unsigned reg = 0; reg < 8; ++reg) {
        if (((op.regs >> reg) & 1) == 0) continue;
        const size_t row = FindClockRow(static_cast<uint16_t>(op.code + n), static_cast<uint8_t>(reg));
        if (row == kClockRows.size()) return false;
        if (op.traits & kPrefix) continue;
        // The models past the columns are costed by the last one.
        const unsigned last = std::min<unsigned>(static_cast<unsigned>(op.last), kClockColumns - 1);
        for (unsigned model = static_cast<unsigned>(op.first); model <= last; ++model) {
          if (kClockRows[row].on[model].empty()) return false;
        }
      }
    }
  }
  return true;
}
static_assert(EveryFormCosts());

// What one instruction costs, as its bytes and CL tell before it runs; the rest (a
// branch taken or not, the elements a REP string did) comes from what it did.
struct InstructionCost {
  uint32_t clocks = 0;       // prefixes and the form (not taken, for a branch)
  uint16_t taken = 0;        // more when a branch is taken
  uint16_t per_element = 0;  // a REP string: each element
  uint8_t length = 0;        // a branch: its bytes, prefixes included
  bool branch = false;
  bool rep = false;

  // The whole cost, from where the instruction went on (`next_ip`, when it started at
  // `ip`) and the string elements it did.
  uint32_t After(uint16_t ip, uint16_t next_ip, uint32_t elements) const {
    uint32_t total = clocks + per_element * elements;
    if (branch && next_ip != static_cast<uint16_t>(ip + length)) total += taken;
    return total;
  }
};

// Looks at the instruction at `ip` of the code segment `code` (64 KiB indexed by IP),
// with `cl` the count a shift by CL takes.
InstructionCost CostAt(CpuModel model, const uint8_t* code, uint16_t ip, uint8_t cl);

// The clocks of a block's operation, as the block decoder made it: `code` its bytes, and
// whether it left the block (a taken branch, a transfer).
uint32_t BlockOpClocks(CpuModel model, const uint8_t* code, uint16_t ip, bool taken);

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_CLOCKS_H_
