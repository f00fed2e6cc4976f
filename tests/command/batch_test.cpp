// Batch files and the interactive prompt of the interpreter. The batch constructs DOSBox
// 0.74's shell also has (parameters, SHIFT, IF, GOTO, CALL, SET and %VAR%, @ and ECHO
// OFF) print here what they print there, checked with ../shared/tools/dosbox-screen,
// but for two things where MS-DOS is followed: DOSBox starts an @ line with the blank
// line of a prompt it then does not show, and words "Label not found" its own way. FOR,
// which DOSBox lacks, PAUSE and ERRORLEVEL follow the MS-DOS 5 User's Guide and Reference.
#include <gtest/gtest.h>

#include <string>

#include "command/command.h"
#include "tests/vpc/dos/dos_test_util.h"

namespace vpc::dos {
namespace {

using testing::DosMachine;

// Every construct, each line saying what it saw.
const char kEvery[] =
    "@ECHO OFF\r\n"
    "REM every construct of a batch file\r\n"
    "ECHO [%0] [%1] [%2] [%3]\r\n"
    "SET GREETING=hi there\r\n"
    "ECHO %GREETING%, 100%% sure%UNSET%\r\n"
    "IF \"%1\"==\"one\" ECHO first is one\r\n"
    "IF NOT \"%2\"==\"one\" ECHO second is not one\r\n"
    "IF \"%2\"==\"one\" ECHO wrong\r\n"
    "IF EXIST DATA.TXT ECHO data is there\r\n"
    "IF NOT EXIST NONE.TXT ECHO none is not\r\n"
    "IF EXIST NONE.TXT ECHO wrong\r\n"
    "HELLO >NUL\r\n"
    "IF ERRORLEVEL 7 ECHO level 7 or more\r\n"
    "IF NOT ERRORLEVEL 8 ECHO below 8\r\n"
    "IF ERRORLEVEL 8 ECHO wrong\r\n"
    "FOR %%F IN (a b,c) DO ECHO item %%F\r\n"
    "FOR %%F IN (*.TXT) DO TYPE %%F\r\n"
    "SHIFT\r\n"
    "ECHO after shift [%0] [%1]\r\n"
    "CALL INNER %1 x\r\n"
    "ECHO back from inner\r\n"
    "GOTO skip\r\n"
    "ECHO wrong\r\n"
    "  :SKIP\r\n"
    "PAUSE\r\n"
    "ECHO ON\r\n"
    "ECHO shown with its prompt\r\n"
    "@ECHO OFF\r\n"
    "IF \"\"==\"\" GOTO nowhere\r\n"
    "ECHO wrong\r\n";
const char kInner[] = "ECHO inner got [%1] [%2]\r\n";
const char kData[] = "data\r\n";
const char kEveryOutput[] =
    "[EVERY] [one] [two] [three]\r\n"
    "hi there, 100% sure\r\n"
    "first is one\r\n"
    "second is not one\r\n"
    "data is there\r\n"
    "none is not\r\n"
    "!\r\n"  // HELLO's INT 29h output, which no redirection takes
    "level 7 or more\r\n"
    "below 8\r\n"
    "item a\r\n"
    "item b\r\n"
    "item c\r\n"
    "data\r\n"
    "after shift [one] [two]\r\n"
    "inner got [two] [x]\r\n"
    "back from inner\r\n"
    "Press any key to continue . . .\r\n"
    "\r\n"
    "C:\\>ECHO shown with its prompt\r\n"
    "shown with its prompt\r\n"
    "Label not found\r\n";

void Fill(DosMachine& dos) {
  dos.dir.Write("EVERY.BAT", kEvery);
  dos.dir.Write("INNER.BAT", kInner);
  dos.dir.Write("DATA.TXT", kData);
  dos.AddProgram("hello.com", "HELLO.COM");
}

TEST(BatchFiles, EveryConstructDoesWhatDosDoes) {
  // From a program's COMMAND /C, by name and by its full name.
  for (const char* line : {"EVERY one two three", "every.bat one two three"}) {
    DosMachine dos;
    Fill(dos);
    dos.kernel->InjectConsoleInput(" ");
    std::string want = kEveryOutput;
    if (line[0] == 'e') want.replace(1, 5, "every.bat");
    EXPECT_EQ(dos.Run(kInterpreterPath, std::string(" /C ") + line), 7) << line;
    EXPECT_EQ(dos.console, want) << line;
    EXPECT_EQ(dos.kernel->open_files(), 3);
  }
}

TEST(BatchFiles, EchoOnShowsEachLineAfterThePromptAndAChainedFileDoesNotComeBack) {
  DosMachine dos;
  dos.dir.Write("FIRST.BAT", "ECHO one\r\nPROMPT $N$G\r\nSECOND two\r\nECHO never\r\n");
  dos.dir.Write("SECOND.BAT", "@ECHO %1\r\n");
  dos.Run(kInterpreterPath, " /C FIRST");
  EXPECT_EQ(dos.console,
            "\r\nC:\\>ECHO one\r\none\r\n"
            "\r\nC:\\>PROMPT $N$G\r\n"
            "\r\nC>SECOND two\r\ntwo\r\n");
}

// A magazine entry renames a stored program to run it; a batch file runs the same way.
TEST(BatchFiles, RunAsAMagazineEntry) {
  DosMachine dos;
  dos.dir.Write("GAME1.CHR", "@ECHO OFF\r\nECHO ran>OUT.TXT\r\n");
  dos.Run(kInterpreterPath, " /C REN GAME1.CHR RUN.BAT|RUN.BAT|REN RUN.BAT GAME1.CHR");
  EXPECT_EQ(dos.console, "");
  EXPECT_EQ(dos.dir.Read("OUT.TXT"), "ran\r\n");
  EXPECT_TRUE(dos.dir.Exists("GAME1.CHR"));
  EXPECT_FALSE(dos.dir.Exists("RUN.BAT"));
}

// The prompt: F3 and F1 take the last line as a template, Up and Down step through the
// lines typed before, Escape drops a line, and the environment lasts from one command to
// the next until EXIT.
TEST(Prompt, EditsLinesWithTemplateAndHistory) {
  const std::string kF1 = std::string("\0\x3B", 2);
  const std::string kF3 = std::string("\0\x3D", 2);
  const std::string kUp = std::string("\0\x48", 2);
  const std::string kDown = std::string("\0\x50", 2);
  struct Case {
    std::string keys;
    std::string console;
  };
  const Case cases[] = {
      {"echo abc\r" + kF3 + "\r", "echo abc\r\nabc\r\n\r\nC:\\>echo abc\r\nabc\r\n"},
      {"echo abc\r" + kF1 + kF1 + "ho\r", "echo abc\r\nabc\r\n\r\nC:\\>echo\r\nECHO is on\r\n"},
      {"echo one\recho two\r" + kUp + kUp + "\r",
       "echo one\r\none\r\n\r\nC:\\>echo two\r\ntwo\r\n\r\nC:\\>echo two\b \b\b \b\b \b\b \b\b "
       "\b\b \b\b \b\b \becho one\r\none\r\n"},
      {"echo one\r" + kUp + kDown + "ver\r",
       "echo one\r\none\r\n\r\nC:\\>echo one\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \bver\r\n"
       "\r\nMS-DOS Version 5.00\r\n\r\n"},
      {"junk\x1B"
       "echp\bo ok\r",
       "junk\\\r\nechp\b \bo ok\r\nok\r\n"},
      {"set x=1\rset x\rcd sub\rcd\r",
       "set x=1\r\n\r\nC:\\>set x\r\nSyntax error\r\n"
       "\r\nC:\\>cd sub\r\n\r\nC:\\SUB>cd\r\nC:\\SUB\r\n"},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    std::filesystem::create_directories(dos.dir.Path("SUB"));
    dos.kernel->InjectConsoleInput(c.keys + "exit\r");
    EXPECT_EQ(dos.Run(kInterpreterPath, ""), 0);
    EXPECT_EQ(dos.console, "\r\nC:\\>" + c.console + "\r\nC:\\" +
                               (c.keys.find("cd sub") != std::string::npos ? "SUB" : "") +
                               ">exit\r\n")
        << c.keys;
  }
}

TEST(Prompt, EndsWithTheInputAndRunsABatchFileInItself) {
  DosMachine dos;
  dos.dir.Write("SETS.BAT", "@SET FROM=batch\r\n");
  // A batch file run at the prompt changes the prompt's own environment.
  dos.kernel->InjectConsoleInput("sets\rset\r");
  // With no more keys the end of the input comes: the prompt ends.
  struct Ended : testing::Watchdog {
    bool InputEnded() const override { return true; }
  } ended;
  dos.machine.SetHost(&ended);
  dos.Run(kInterpreterPath, "");
  EXPECT_EQ(dos.console,
            "\r\nC:\\>sets\r\n\r\nC:\\>set\r\nCOMSPEC=Z:\\COMMAND.COM\r\nPATH=Z:\\\r\n"
            "TEMP=Z:\\TEMP\r\nBLASTER=A220 I7 D1 H5 T6\r\nFROM=batch\r\n\r\nC:\\>\r\n");
}

}  // namespace
}  // namespace vpc::dos
