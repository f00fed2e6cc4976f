// The FCB services: FCBFILE.COM against DOSBox's screen, and the PSP's FCBs a program
// starts with.
#include <gtest/gtest.h>

#include <string>

#include "tests/vpc/dos/dos_test_util.h"

namespace vpc::dos {
namespace {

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

}  // namespace
}  // namespace vpc::dos
