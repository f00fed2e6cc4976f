// The INT 21h services around the files: drive figures and parameter blocks, DOS's
// tables, country information, truename, extended open, the PSP services and the
// answers of a DOS without a network or long names.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/vpc/dos/dos_test_util.h"

namespace vpc::dos {
namespace {

using testing::Carry;
using testing::DosMachine;

std::string Hex(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

TEST(System, RegisterServicesAnswerAsDos5) {
  struct Case {
    const char* what;
    uint16_t ax, bx, cx, dx;
    bool carry;
    std::optional<uint16_t> ax_out, bx_out, cx_out, dx_out;
  };
  const Case cases[] = {
      {"AUX input with nothing attached reads the end of a file", 0x0300, 0, 0, 0, false, 0x031A},
      {"allocation of A: (no such drive)", 0x1C00, 0, 0, 1, false, 0x1CFF},
      {"parameters of A: (no such drive)", 0x3200, 0, 0, 1, false, 0x32FF},
      {"parameters of Z:", 0x3200, 0, 0, 26, false, 0x3200, 0x00A1},
      {"the switch character", 0x3700, 0, 0, 0, false, 0x3700, {}, {}, 0x002F},
      {"devices are found in every directory", 0x3702, 0, 0, 0, false, 0x3700, {}, {}, 0x00FF},
      {"country 1 is the one there is", 0x3801, 0, 0, 0x0400, false, 0x0001, 0x0001},
      {"country 49 is not", 0x3831, 0, 0, 0x0400, true, 0x0002},
      {"setting country 1", 0x3801, 0, 0, 0xFFFF, false},
      {"yes", 0x6523, 0, 0, 'y', false, 0x0001},
      {"no", 0x6523, 0, 0, 'N', false, 0x0000},
      {"neither yes nor no", 0x6523, 0, 0, 'x', false, 0x0002},
      {"a small a umlaut in capitals", 0x6520, 0, 0, 0x84, false, {}, {}, {}, 0x008E},
      {"a small e acute in capitals", 0x6520, 0, 0, 0x82, false, {}, {}, {}, 0x0090},
      {"a small a grave loses its accent", 0x6520, 0, 0, 0x85, false, {}, {}, {}, 0x0041},
      {"the lower case table DOS 5 lacks", 0x6503, 0xFFFF, 5, 0xFFFF, true, 0x0001},
      {"a buffer too small", 0x6502, 0xFFFF, 4, 0xFFFF, true, 0x0001},
      {"code page 850 is not prepared", 0x6502, 850, 5, 0xFFFF, true, 0x0002},
      {"the code page", 0x6601, 0, 0, 0, false, {}, 437, {}, 437},
      {"setting code page 437", 0x6602, 437, 0, 0, false},
      {"setting code page 850", 0x6602, 850, 0, 0, true, 0x0002},
      {"no double-byte characters", 0x6300, 0, 0, 0, false, 0x6300},
      {"commit of standard output", 0x6800, 1, 0, 0, false},
      {"commit of a closed handle", 0x6800, 9, 0, 0, true, 0x0006},
      {"long-name directory listing", 0x714E, 0, 0, 0, true, 0x7100},
      {"long-name version of truename", 0x7160, 0, 0, 0, true, 0x7100},
      {"network server call", 0x5D00, 0, 0, 0, true, 0x0001},
      {"no machine name", 0x5E00, 0, 0xFFFF, 0, true, 0x0001},
      {"no printer setup", 0x5E02, 0, 0, 0, true, 0x0001},
      {"no redirections", 0x5F02, 0, 0, 0, true, 0x0001},
      {"enabling C:", 0x5F07, 0, 0, 2, false},
      {"enabling A:", 0x5F07, 0, 0, 0, true, 0x000F},
      {"extended open of another kind", 0x6C01, 0, 0, 1, true, 0x0001},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    Registers r = dos.Int21(c.ax, c.bx, c.cx, c.dx, 0, dos.Put("", 0x100));
    EXPECT_EQ(Carry(r), c.carry) << c.what;
    if (c.ax_out) {
      EXPECT_EQ(Hex(r.ax()), Hex(*c.ax_out)) << c.what;
    }
    if (c.bx_out) {
      EXPECT_EQ(Hex(r.bx()), Hex(*c.bx_out)) << c.what;
    }
    if (c.cx_out) {
      EXPECT_EQ(Hex(r.cx()), Hex(*c.cx_out)) << c.what;
    }
    if (c.dx_out) {
      EXPECT_EQ(Hex(r.dx()), Hex(*c.dx_out)) << c.what;
    }
  }
}

TEST(System, PrinterAndAuxOutputGoNowhere) {
  DosMachine dos;
  dos.Int21(0x0400, 0, 0, 'a');
  dos.Int21(0x0500, 0, 0, 'b');
  EXPECT_EQ(dos.console, "");
  EXPECT_EQ(dos.dir.Listing().size(), 0u);
}

// 1Bh, 1Ch, 36h and the parameter blocks all tell of one drive: the folder's own size.
TEST(System, DriveFiguresAgreeWithEachOtherAndTheChainOfBlocks) {
  DosMachine dos;
  Memory& m = dos.machine.memory();
  Registers space = dos.Int21(0x3600, 0, 0, 0);
  Registers alloc = dos.Int21(0x1B00);
  Registers alloc_c = dos.Int21(0x1C00, 0, 0, 3);
  for (const Registers* r : {&alloc, &alloc_c}) {
    EXPECT_EQ(r->al(), space.ax());
    EXPECT_EQ(r->cx(), space.cx());
    EXPECT_EQ(r->dx(), space.dx());
    EXPECT_EQ(m.Read8(r->ds(), r->bx()), 0xF8);  // the media byte of a fixed disk
  }
  Registers dpb = dos.Int21(0x1F00);
  ASSERT_EQ(dpb.al(), 0);
  const uint16_t seg = dpb.ds(), c = dpb.bx();
  EXPECT_EQ(m.Read8(seg, c), kDriveC);
  EXPECT_EQ(m.Read16(seg, c + 0x02), space.cx());
  EXPECT_EQ(m.Read8(seg, c + 0x04) + 1, space.ax());
  EXPECT_EQ(1u << m.Read8(seg, c + 0x05), space.ax());
  EXPECT_EQ(m.Read16(seg, c + 0x0D), std::min(space.dx() + 1, 0xFFFF));
  EXPECT_EQ(m.Read16(seg, c + 0x1F), space.bx());
  // The list of lists starts the chain: C:, then Z:, then the end.
  Registers lists = dos.Int21(0x5200);
  EXPECT_EQ(m.Read32(Linear(lists.es(), lists.bx())), (uint32_t{seg} << 16) | c);
  const uint32_t next = m.Read32(Linear(seg, c + 0x19));
  Registers z = dos.Int21(0x3200, 0, 0, 26);
  EXPECT_EQ(next, (uint32_t{z.ds()} << 16) | z.bx());
  EXPECT_EQ(m.Read8(z.ds(), z.bx()), kDriveZ);
  EXPECT_EQ(m.Read32(Linear(z.ds(), z.bx() + 0x19)), 0xFFFFFFFFu);
  // The list's first MCB word starts a chain that walks to its end.
  uint16_t mcb = m.Read16(lists.es(), lists.bx() - 2);
  int blocks = 0;
  while (m.Read8(mcb, 0) == 'M' && blocks < 1000) {
    mcb = static_cast<uint16_t>(mcb + 1 + m.Read16(mcb, 3));
    ++blocks;
  }
  EXPECT_EQ(m.Read8(mcb, 0), 'Z');
}

// InDOS, the critical error flag before it, and the swappable data area that holds both.
TEST(System, TheInDosFlagLiesInTheSwappableDataArea) {
  DosMachine dos;
  Memory& m = dos.machine.memory();
  Registers in_dos = dos.Int21(0x3400);
  EXPECT_EQ(m.Read8(in_dos.es(), in_dos.bx()), 0);
  EXPECT_EQ(m.Read8(in_dos.es(), in_dos.bx() - 1), 0);
  Registers sda = dos.Int21(0x5D06);
  ASSERT_FALSE(Carry(sda));
  EXPECT_EQ(sda.ds(), in_dos.es());
  EXPECT_EQ(sda.si() + 1, in_dos.bx());
  EXPECT_GE(sda.cx(), 0x18);
  EXPECT_EQ(m.Read16(sda.ds(), sda.si() + 0x10), dos.kernel->current_psp());
  EXPECT_EQ(m.Read8(sda.ds(), sda.si() + 0x16), kDriveC);
}

TEST(System, CountryInformationIsTheUnitedStatesOnCodePage437) {
  DosMachine dos;
  Memory& m = dos.machine.memory();
  const uint16_t buffer = dos.Put(std::string(64, 'x'), 0x100);
  Registers r = dos.Int21(0x3800, 0, 0, buffer);
  ASSERT_FALSE(Carry(r));
  EXPECT_EQ(r.bx(), 1);
  const std::string info = dos.Get(buffer, 34);
  EXPECT_EQ(info.substr(0, 2), std::string("\0\0", 2));  // month, day, year
  EXPECT_EQ(info.substr(2, 5), std::string("$\0\0\0\0", 5));
  EXPECT_EQ(info.substr(7, 8), std::string(",\0.\0-\0:\0", 8));
  EXPECT_EQ(info[0x0F], 0);  // the currency symbol before the amount
  EXPECT_EQ(info[0x10], 2);
  EXPECT_EQ(info[0x11], 0);  // a 12-hour clock
  EXPECT_EQ(info.substr(0x16, 2), std::string(",\0", 2));
  EXPECT_EQ(m.Read16(dos.segment(), buffer + 0x14), kRomSegment);

  // 6501h: the same table after the country's and the code page's numbers.
  const uint16_t extended = dos.Put(std::string(64, 'x'), 0x180);
  r = dos.Int21(0x6501, 0xFFFF, 64, 0xFFFF, 0, extended);
  ASSERT_FALSE(Carry(r));
  EXPECT_EQ(r.cx(), 41);
  EXPECT_EQ(m.Read8(dos.segment(), extended), 1);
  EXPECT_EQ(m.Read16(dos.segment(), extended + 1), 38);
  EXPECT_EQ(m.Read16(dos.segment(), extended + 3), 1);
  EXPECT_EQ(m.Read16(dos.segment(), extended + 5), 437);
  EXPECT_EQ(dos.Get(extended + 7, 34), info);

  // The tables 65h points at.
  auto table = [&](uint8_t which) {
    Registers t = dos.Int21(static_cast<uint16_t>(0x6500 | which), 0xFFFF, 5, 0xFFFF, 0, extended);
    EXPECT_FALSE(Carry(t)) << int{which};
    EXPECT_EQ(m.Read8(dos.segment(), extended), which);
    return std::pair<uint16_t, uint16_t>(m.Read16(dos.segment(), extended + 3),
                                         m.Read16(dos.segment(), extended + 1));
  };
  auto [upper_seg, upper] = table(2);
  EXPECT_EQ(m.Read16(upper_seg, upper), 0x80);
  EXPECT_EQ(m.Read8(upper_seg, upper + 2 + (0x81 - 0x80)), 0x9A);  // u umlaut
  EXPECT_EQ(m.Read8(upper_seg, upper + 2 + (0xA4 - 0x80)), 0xA5);  // n tilde
  auto [term_seg, term] = table(5);
  EXPECT_EQ(m.Read8(term_seg, term + 9), 14);  // characters that end a name
  auto [collate_seg, collate] = table(6);
  EXPECT_EQ(m.Read16(collate_seg, collate), 0x100);
  EXPECT_EQ(m.Read8(collate_seg, collate + 2 + 'a'), 'A');
  EXPECT_EQ(m.Read8(collate_seg, collate + 2 + 0x8E), 'A');  // A umlaut sorts with A
  auto [dbcs_seg, dbcs] = table(7);
  EXPECT_EQ(m.Read16(dbcs_seg, dbcs), 0);

  // Capitals of a string in place, counted and to its NUL.
  const uint16_t text = dos.Put("abc\x81z", 0x40);
  dos.Int21(0x6521, 0, 3, text);
  EXPECT_EQ(dos.Get(text, 5), "ABC\x81z");
  dos.Int21(0x6522, 0, 0, text);
  EXPECT_EQ(dos.Get(text, 5), "ABC\x9AZ");
}

TEST(System, TruenameGivesTheFullCanonicalName) {
  struct Case {
    const char* path;
    const char* truename;  // nullptr: refused with error 3
  };
  const Case cases[] = {
      {"foo.txt", "C:\\SUB\\FOO.TXT"},
      {"\\foo.txt", "C:\\FOO.TXT"},
      {"..\\a\\..\\b.c", "C:\\B.C"},
      {"c:", "C:\\SUB"},
      {"*.*", "C:\\SUB\\????????.???"},
      {"longfilename.text", "C:\\SUB\\LONGFILE.TEX"},
      {"nul", "C:/NUL"},
      {"z:temp/x", "Z:\\TEMP\\X"},
      {"q:x", nullptr},
      {"a\\\\b", nullptr},
      {"..\\..\\x", nullptr},
  };
  DosMachine dos;
  ASSERT_FALSE(Carry(dos.Int21(0x3900, 0, 0, dos.Put("SUB"))));
  ASSERT_FALSE(Carry(dos.Int21(0x3B00, 0, 0, dos.Put("SUB"))));
  for (const Case& c : cases) {
    const uint16_t out = dos.Put(std::string(127, '#'), 0x100);
    Registers r = dos.Int21(0x6000, 0, 0, 0, dos.Put(c.path), out);
    if (!c.truename) {
      EXPECT_TRUE(Carry(r)) << c.path;
      EXPECT_EQ(r.ax(), 3) << c.path;
      continue;
    }
    EXPECT_FALSE(Carry(r)) << c.path;
    EXPECT_EQ(dos.Get(out, std::string(c.truename).size() + 1), std::string(c.truename) + '\0')
        << c.path;
  }
}

TEST(System, ExtendedOpenActsOnWhetherTheFileIsThere) {
  struct Case {
    bool exists;
    uint16_t mode, action;
    std::optional<uint16_t> status;  // CX; nothing: refused
    uint16_t error;
    const char* contents;  // afterwards; nullptr: no file
  };
  const Case cases[] = {
      {true, 0x0002, 0x01, 1, 0, "old"},     {true, 0x0002, 0x02, 3, 0, ""},
      {true, 0x0000, 0x11, 1, 0, "old"},     {true, 0x0002, 0x10, {}, 80, "old"},
      {false, 0x0002, 0x10, 2, 0, ""},       {false, 0x0002, 0x12, 2, 0, ""},
      {false, 0x0002, 0x01, {}, 2, nullptr}, {false, 0x0002, 0x00, {}, 1, nullptr},
      {false, 0x0002, 0x13, {}, 1, nullptr}, {false, 0x0003, 0x10, {}, 12, nullptr},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    if (c.exists) dos.dir.Write("F.TXT", "old");
    const std::string what = (c.exists ? "there, " : "missing, ") + Hex(c.action);
    Registers r = dos.Int21(0x6C00, c.mode, 0, c.action, dos.Put("f.txt"));
    ASSERT_EQ(Carry(r), !c.status) << what;
    if (c.status) {
      EXPECT_EQ(r.cx(), *c.status) << what;
      dos.Int21(0x3E00, r.ax());
    } else {
      EXPECT_EQ(r.ax(), c.error) << what;
    }
    EXPECT_EQ(dos.dir.Exists("F.TXT"), c.contents != nullptr) << what;
    if (c.contents) {
      EXPECT_EQ(dos.dir.Read("F.TXT"), c.contents) << what;
    }
    EXPECT_EQ(dos.kernel->open_files(), 3) << what;
  }
}

// 55h makes a child PSP that inherits the handles and becomes current; 26h copies the
// current one with a handle table of its own.
TEST(System, PspsAreMadeForProgramsThatLoadTheirOwn) {
  DosMachine dos;
  Memory& m = dos.machine.memory();
  const uint16_t parent = dos.kernel->current_psp();
  Registers block = dos.Int21(0x4800, 0x20);
  ASSERT_FALSE(Carry(block));
  const uint16_t child = block.ax();
  dos.Int21(0x5500, 0, 0, child, static_cast<uint16_t>(child + 0x20));
  EXPECT_EQ(dos.Int21(0x6200).bx(), child);
  EXPECT_EQ(m.Read16(child, psp::kParent), parent);
  EXPECT_EQ(m.Read16(child, psp::kTopOfMemory), child + 0x20);
  EXPECT_EQ(m.Read16(child, psp::kEnvironment), m.Read16(parent, psp::kEnvironment));
  EXPECT_EQ(dos.Int21(0x4400, 1).dx(), 0x80D3);  // standard output, inherited
  dos.Int21(0x5000, parent);

  Registers copy_block = dos.Int21(0x4800, 0x10);
  const uint16_t copy = copy_block.ax();
  dos.Int21(0x2600, 0, 0, copy);
  EXPECT_EQ(dos.Int21(0x6200).bx(), parent);
  EXPECT_EQ(m.Read16(copy, psp::kHandlePointer + 2), copy);
  EXPECT_EQ(m.Read16(copy, psp::kHandlePointer), psp::kHandles);
  EXPECT_EQ(m.Read8(copy, psp::kHandles + 1), m.Read8(parent, psp::kHandles + 1));
  EXPECT_EQ(m.Read16(copy, psp::kEnvironment), m.Read16(parent, psp::kEnvironment));
}

// DOSSVC.COM prints what the services around the files answer. DOSBox 0.74 prints the
// same but where it strays from DOS: it leaves 84h (a umlaut) as it is where the United
// States table gives 8Eh, and keeps the wildcards of "*.*" in its truename (DOS gives
// the name as a directory search has it, "????????.???").
TEST(System, TheServicesAroundTheFilesAnswerAsDosboxDoes) {
  DosMachine dos;
  dos.AddProgram("dossvc.com", "DOSSVC.COM");
  EXPECT_EQ(dos.Run("DOSSVC.COM"), 0);
  EXPECT_EQ(dos.console,
            "38 0001 000024000000002C002E002D003A00000200 2C0000000000000000000000 \r\n"
            "65 -0029 0126000100B501 8E 5A \r\n"
            "misc -01B5 01B5 00 2F C7100 CFF \r\n"
            "60 C:\\FOO.TXT C:\\X.Y C:\\????????.??? E0003 \r\n"
            "6C -0002 C0050 -0001 -0003 -0003 C0001 \r\n"
            "32 00 02 \r\n");
  EXPECT_EQ(dos.dir.Listing(), std::set<std::string>{"DOSSVC.COM"});
}

// LOADRUN.COM loads HELLO.COM with 4B01h and starts it itself. DOSBox prints the same,
// but for the word on the child's stack, which it leaves FFFF: DOS puts the AX a
// program starts with there, 0000 for the two valid FCBs.
TEST(System, LoadWithoutRunningHandsTheProgramToItsLoader) {
  DosMachine dos;
  dos.AddProgram("loadrun.com", "LOADRUN.COM");
  dos.AddProgram("hello.com", "HELLO.COM");
  EXPECT_EQ(dos.Run("LOADRUN.COM"), 0);
  EXPECT_EQ(dos.console,
            "load y0100 0000 \r\n"
            "Hello from DOS\r\n"
            "through a handle!\r\n"
            " a:b\r\n"
            "back 0007 y\r\n");
  EXPECT_TRUE(dos.kernel->arena().Intact());
  EXPECT_EQ(dos.kernel->open_files(), 3);
}

}  // namespace
}  // namespace vpc::dos
