// The FCB services: FCBFILE.COM against DOSBox's screen, and the PSP's FCBs a program
// starts with.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/vpc/dos/dos_test_util.h"

namespace vpc::dos {
namespace {

using testing::Carry;
using testing::DosMachine;

// DOSBox 0.74 (through the shared dosbox-screen, "FCBFILE C:ONE.TXT two.*") prints the
// same screen but for these, where it strays from DOS:
//   rnd   a block read that meets the end after three records leaves CX at 0005 (DOS
//         gives the records read, 0003)
//   ren   a rename with '?' in the names fails (FF): DOSBox renames single files only,
//         so nothing ends in .BAK and "del" finds no DONE?.BAK (FF) but deletes the
//         TEST?.DAT the renames left (00)
//   29h   "a:x" leaves drive 00 (DOS keeps the number it parsed, so that EXEC can tell
//         an FCB's drive is not there); "longfilename.text" stops after LONGFILE and
//         "a*b.c" after the '*' (DOS passes over the rest of a full field to the
//         terminator: LONGFILETEX, A???????C); "z:" under AL=06h blanks the name (bit 2
//         keeps the name when the text gives none); "  +  tab.x" under AL=01h stops at
//         the '+' (DOS passes blanks, one separator, blanks)
const char kFcbScreen[] =
    "psp 0000 03 ONE     TXT 00 TWO     ??? \r\n"
    "make 00 00 00 00 00 00 00 00 \r\n"
    "open 00 0080 0030 0000 03 \r\n"
    "seq 00 A00 B00 C01 -03 \r\n"
    "rnd 00 B01 0002 01 0003 C0003 00 00 Q00 \r\n"
    "size 00 0003 00 0007 FF \r\n"
    "find TEST1   DAT TEST2   DAT FF \r\n"
    "xfind 00 FF 20 03 TEST1   DAT \r\n"
    "ren 00 00 FF DONE1   BAK DONE3   BAK FF \r\n"
    "del 00 FF FF FF \r\n"
    "00 03 FOO     TXT 0B |FF 01 X           03 \r\n"
    "01 00 ??????????? 03 |00 00             01 \r\n"
    "00 00             00 |00 00             01 \r\n"
    "00 00 LONGFILETEX 11 |00 03 NEW     EXT 03 \r\n"
    "00 03 OLDNAMEXC   02 |00 1A OLDNAMEX    02 \r\n"
    "01 00 FO?     T?? 06 |00 00 TAB     X   0A \r\n"
    "00 03 ABC         04 |01 00 A???????C   05 \r\n";

TEST(Fcb, TheFcbProgramWorksItsFilesAsDosDoes) {
  DosMachine dos;
  dos.AddProgram("fcbfile.com", "FCBFILE.COM");
  EXPECT_EQ(dos.Run("FCBFILE.COM", " C:ONE.TXT two.*"), 0);
  EXPECT_EQ(dos.console, kFcbScreen);
  // Every file it made is gone again, and no FCB left anything open.
  EXPECT_EQ(dos.dir.Listing(), std::set<std::string>{"FCBFILE.COM"});
  EXPECT_EQ(dos.kernel->open_files(), 3);
}

// The program prints AX and the two FCBs on its first line: AL and AH say FFh for an
// FCB whose drive is not there.
TEST(Fcb, ProgramsStartWithTheirTailsFirstTwoWordsInTheirFcbs) {
  struct Case {
    const char* tail;
    const char* first_line;
  };
  const Case cases[] = {
      {"", "psp 0000 00             00             "},
      {" a:one.txt", "psp 00FF 01 ONE     TXT 00             "},
      {" z:x q:y", "psp FF00 1A X           11 Y           "},
      {" /w  *.c", "psp 0000 00             00 ????????C   "},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    dos.AddProgram("fcbfile.com", "FCBFILE.COM");
    dos.Run("FCBFILE.COM", c.tail);
    EXPECT_EQ(dos.console.substr(0, dos.console.find("\r\n")), c.first_line) << c.tail;
  }
}

// FCBs built in the transfer area, parsed with 29h as programs build them.
class FcbCalls {
 public:
  explicit FcbCalls(DosMachine& dos) : dos_(dos) {}
  // An FCB (extended with `attributes` when given) for `name` at `offset`; its address.
  uint16_t Make(const std::string& name, uint16_t offset = 0x100, int attributes = -1) {
    uint16_t at = dos_.Put(std::string(44, '\0'), offset);
    uint16_t fcb = at;
    if (attributes >= 0) {
      dos_.machine.memory().Write8(dos_.segment(), at, 0xFF);
      dos_.machine.memory().Write8(dos_.segment(), static_cast<uint16_t>(at + 6),
                                   static_cast<uint8_t>(attributes));
      fcb = static_cast<uint16_t>(at + 7);
    }
    dos_.Int21(0x2900, 0, 0, 0, dos_.Put(name, 0x40), fcb);
    return at;
  }
  // A rename's FCB: `from` and `to` at 11h.
  uint16_t MakeRename(const std::string& from, const std::string& to) {
    uint16_t fcb = Make(from);
    dos_.Int21(0x2900, 0, 0, 0, dos_.Put(to, 0x40), static_cast<uint16_t>(fcb + 0x10));
    return fcb;
  }
  uint8_t Call(uint8_t function, uint16_t fcb, uint16_t cx = 0) {
    return dos_.Int21(static_cast<uint16_t>(function << 8), 0, cx, fcb).al();
  }
  void Set16(uint16_t fcb, uint16_t field, uint16_t value) {
    dos_.machine.memory().Write16(dos_.segment(), static_cast<uint16_t>(fcb + field), value);
  }
  uint32_t Get32(uint16_t fcb, uint16_t field) {
    return dos_.machine.memory().Read32(Linear(dos_.segment(), static_cast<uint16_t>(fcb + field)));
  }

 private:
  DosMachine& dos_;
};

// What each service answers in AL when it cannot do its work.
TEST(Fcb, ServicesThatCannotDoTheirWorkAnswerInAl) {
  struct Case {
    const char* what;
    uint8_t function;
    const char* name;
    uint8_t al;
  };
  const Case cases[] = {
      {"open of a missing file", 0x0F, "NONE.DAT", 0xFF},
      {"open with a wildcard", 0x0F, "RO?.DAT", 0xFF},
      {"open of a folder", 0x0F, "SUB", 0xFF},
      {"open on a drive that is not there", 0x0F, "A:RO.DAT", 0xFF},
      {"create over a read-only file", 0x16, "RO.DAT", 0xFF},
      {"create in Z:'s root", 0x16, "Z:NEW.DAT", 0xFF},
      {"create under a device's name", 0x16, "NUL.DAT", 0x00},
      {"close of a file never opened, missing", 0x10, "NONE.DAT", 0xFF},
      {"close of a file never opened, there", 0x10, "RO.DAT", 0x00},
      {"delete of read-only files only", 0x13, "RO*.DAT", 0xFF},
      {"delete of nothing", 0x13, "NONE.*", 0xFF},
      {"search for nothing", 0x11, "NONE.*", 0xFF},
      {"search on a drive that is not there", 0x11, "B:*.*", 0xFF},
      {"size of a missing file", 0x23, "NONE.DAT", 0xFF},
      {"sequential read of a missing file", 0x14, "NONE.DAT", 0x01},
      {"random read of a missing file", 0x21, "NONE.DAT", 0x01},
      {"random write to a read-only file", 0x22, "RO.DAT", 0x01},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    dos.dir.Write("RO.DAT", "keep");
    dos.Int21(0x4301, 0, kAttrReadOnly, dos.Put("RO.DAT"));
    dos.Int21(0x3900, 0, 0, dos.Put("SUB"));
    FcbCalls fcb(dos);
    EXPECT_EQ(fcb.Call(c.function, fcb.Make(c.name)), c.al) << c.what;
    EXPECT_EQ(dos.dir.Read("RO.DAT"), "keep") << c.what;
    EXPECT_TRUE(dos.dir.Exists("SUB")) << c.what;
  }
}

TEST(Fcb, RenamesWithWildcardsKeepTheOldNamesCharactersUnderQuestionMarks) {
  struct Case {
    const char* from;
    const char* to;
    uint8_t al;
    std::set<std::string> after;
  };
  const Case cases[] = {
      {"*.TXT", "*.BAK", 0x00, {"A.BAK", "BB.BAK", "C.DOC", "LONGNAME.BAK"}},
      // '?' matches the blanks that pad a short name, and keeps them.
      {"??.TXT", "X?.TXT", 0x00, {"X.TXT", "XB.TXT", "C.DOC", "LONGNAME.TXT"}},
      {"LONGNAME.TXT", "????.*", 0x00, {"A.TXT", "BB.TXT", "C.DOC", "LONG.TXT"}},
      // The first match would become C.DOC, which is there: nothing is replaced.
      {"A.TXT", "C.DOC", 0xFF, {"A.TXT", "BB.TXT", "C.DOC", "LONGNAME.TXT"}},
      // A.TXT became C.TXT; BB.TXT would too, and the rename stops there.
      {"*.TXT", "C.*", 0xFF, {"BB.TXT", "C.DOC", "C.TXT", "LONGNAME.TXT"}},
      {"*.XYZ", "*.BAK", 0xFF, {"A.TXT", "BB.TXT", "C.DOC", "LONGNAME.TXT"}},
      {"A.TXT", "CON", 0xFF, {"A.TXT", "BB.TXT", "C.DOC", "LONGNAME.TXT"}},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    for (const char* name : {"A.TXT", "BB.TXT", "C.DOC", "LONGNAME.TXT"}) dos.dir.Write(name, name);
    FcbCalls fcb(dos);
    EXPECT_EQ(fcb.Call(0x17, fcb.MakeRename(c.from, c.to)), c.al) << c.from << " " << c.to;
    EXPECT_EQ(dos.dir.Listing(), c.after) << c.from << " " << c.to;
  }
}

// Wildcard deletes and renames see only what DOS sees: links out of the folder, and
// names DOS cannot spell, are left alone, and so is what a link points at.
TEST(Fcb, WildcardDeletesAndRenamesLeaveWhatDosCannotSee) {
  DosMachine dos;
  testing::TempDir outside;
  outside.Write("SECRET.DAT", "secret");
  ASSERT_EQ(::symlink(outside.Path("SECRET.DAT").c_str(), dos.dir.Path("LINK.DAT").c_str()), 0);
  dos.dir.Write("long name.dat", "host");
  dos.dir.Write("PLAIN.DAT", "plain");
  dos.dir.Write("OTHER.DAT", "other");
  FcbCalls fcb(dos);
  EXPECT_EQ(fcb.Call(0x17, fcb.MakeRename("*.DAT", "*.OLD")), 0x00);
  EXPECT_TRUE(dos.dir.Exists("LINK.DAT"));
  EXPECT_FALSE(dos.dir.Exists("LINK.OLD"));
  EXPECT_TRUE(dos.dir.Exists("OTHER.OLD"));
  EXPECT_TRUE(dos.dir.Exists("PLAIN.OLD"));
  EXPECT_EQ(fcb.Call(0x13, fcb.Make("*.*")), 0x00);
  EXPECT_TRUE(dos.dir.Exists("LINK.DAT"));
  EXPECT_FALSE(dos.dir.Exists("OTHER.OLD"));
  EXPECT_FALSE(dos.dir.Exists("PLAIN.OLD"));
  EXPECT_EQ(outside.Read("SECRET.DAT"), "secret");
  EXPECT_EQ(dos.dir.Read("long name.dat"), "host");
}

TEST(Fcb, ExtendedFcbsFindFoldersAndNormalOnesDoNot) {
  DosMachine dos;
  dos.dir.Write("FILE.TXT", "x");
  dos.Int21(0x3900, 0, 0, dos.Put("SUB"));
  FcbCalls fcb(dos);
  const uint16_t dta = dos.Put(std::string(64, '\0'), 0x180);
  dos.Int21(0x1A00, 0, 0, dta);
  auto names = [&](uint16_t search, bool extended) {
    std::string found;
    for (uint8_t f = 0x11; fcb.Call(f, search) == 0; f = 0x12) {
      found += dos.Get(static_cast<uint16_t>(dta + (extended ? 8 : 1)), 11) + "|";
    }
    return found;
  };
  EXPECT_EQ(names(fcb.Make("*.*"), false), "FILE    TXT|");
  EXPECT_EQ(names(fcb.Make("*.*", 0x100, kAttrDirectory), true), "FILE    TXT|SUB        |");
  // An extended search's DTA: the head with the entry's attributes, then the entry.
  fcb.Call(0x11, fcb.Make("SUB", 0x100, kAttrDirectory));
  EXPECT_EQ(dos.Get(dta, 8), std::string("\xFF\0\0\0\0\0\x10\x03", 8));
  EXPECT_EQ(static_cast<uint8_t>(dos.Get(static_cast<uint16_t>(dta + 8 + 11), 1)[0]),
            kAttrDirectory);
}

TEST(Fcb, RecordsMoveAsTheirSizeAndTheRandomFieldSay) {
  DosMachine dos;
  dos.dir.Write("DATA.BIN", std::string(1000, 'd'));
  FcbCalls fcb(dos);
  const uint16_t dta = dos.Put(std::string(0x200, '\0'), 0x300);
  dos.Int21(0x1A00, 0, 0, dta);
  const uint16_t f = fcb.Make("DATA.BIN");
  ASSERT_EQ(fcb.Call(0x0F, f), 0x00);
  EXPECT_EQ(fcb.Get32(f, 0x10), 1000u);
  // Records of 64 bytes and more take three bytes of the random field: the fourth is not
  // counted.
  fcb.Set16(f, 0x0E, 100);
  fcb.Set16(f, 0x21, 9);
  fcb.Set16(f, 0x23, 0xFF00);
  EXPECT_EQ(fcb.Call(0x21, f), 0x00);
  // Record 9 of 100 bytes ends at 1000; record 10 is past the end.
  fcb.Set16(f, 0x21, 10);
  EXPECT_EQ(fcb.Call(0x21, f), 0x01);
  // A block write of no records cuts the file at the random record.
  fcb.Set16(f, 0x21, 3);
  fcb.Set16(f, 0x23, 0);
  EXPECT_EQ(fcb.Call(0x28, f, 0), 0x00);
  EXPECT_EQ(fcb.Get32(f, 0x10), 300u);
  EXPECT_EQ(dos.dir.Read("DATA.BIN").size(), 300u);
  // A record that would run past the end of the DTA's segment is not read at all.
  dos.Int21(0x1A00, 0, 0, 0xFFC0);
  fcb.Set16(f, 0x21, 0);
  EXPECT_EQ(fcb.Call(0x21, f), 0x02);
  EXPECT_EQ(fcb.Call(0x10, f), 0x00);
}

// FCBs work in each drive's current directory; a record that does not fit on the disk
// is a full disk.
TEST(Fcb, AWriteToAFullDiskAnswersOne) {
  DosMachine dos;
  ASSERT_FALSE(Carry(dos.Int21(0x3B00, 0, 0, dos.Put("Z:\\TEMP"))));
  dos.kernel->z_drive().SetCapacity(100);
  FcbCalls fcb(dos);
  const uint16_t dta = dos.Put(std::string(0x80, 'w'), 0x300);
  dos.Int21(0x1A00, 0, 0, dta);
  const uint16_t f = fcb.Make("Z:FULL.DAT");
  ASSERT_EQ(fcb.Call(0x16, f), 0x00);
  fcb.Set16(f, 0x0E, 60);
  EXPECT_EQ(fcb.Call(0x15, f), 0x00);
  EXPECT_EQ(fcb.Call(0x15, f), 0x01);
  EXPECT_EQ(fcb.Call(0x10, f), 0x00);
  EXPECT_EQ(dos.dir.Listing().size(), 0u);
}

// An FCB may name a device: what goes to CON is on the screen.
TEST(Fcb, AnFcbOnConWritesToTheScreen) {
  DosMachine dos;
  FcbCalls fcb(dos);
  const uint16_t dta = dos.Put("hi!\r\n", 0x300);
  dos.Int21(0x1A00, 0, 0, dta);
  const uint16_t f = fcb.Make("CON");
  ASSERT_EQ(fcb.Call(0x0F, f), 0x00);
  fcb.Set16(f, 0x0E, 5);
  EXPECT_EQ(fcb.Call(0x15, f), 0x00);
  EXPECT_EQ(fcb.Call(0x10, f), 0x00);
  EXPECT_EQ(dos.console, "hi!\r\n");
  EXPECT_EQ(dos.dir.Listing().size(), 0u);
}

}  // namespace
}  // namespace vpc::dos
