// The interpreter's internal commands, its batch files and its prompt, with their output
// as DOS prints it. Where DOSBox 0.74's own shell has the command and prints the same
// (CD's display, ECHO, SET's list, PATH's display, and every batch construct but FOR,
// which it lacks), the expected text was checked against it with
// ../shared/tools/dosbox-screen. The rest follows the MS-DOS 5 User's Guide and
// Reference and, for DIR's layout with thousands separators and for MOVE, MS-DOS 6.22;
// where DOSBox words a message differently ("ECHO is off." with a period, its own DIR
// and COPY lines) MS-DOS's wording is taken.
#include <gtest/gtest.h>
#include <utime.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <map>

#include "command/command.h"
#include "tests/vpc/dos/dos_test_util.h"

namespace vpc::dos {
namespace {

using testing::DosMachine;
using testing::ReadHostFile;

using Files = std::map<std::string, std::string>;
constexpr char kFolder[] = "<dir>";
// A file that is one of the test programs.
constexpr char kProgram[] = "program:";

// Every file and folder of the magazine folder, a folder as kFolder.
Files FolderOf(DosMachine& dos) {
  Files files;
  for (const std::string& name : dos.dir.Listing()) {
    bool folder = std::filesystem::is_directory(dos.dir.Path(name));
    files[name] = folder ? kFolder : dos.dir.Read(name);
  }
  return files;
}

// 1 March 1994, 12:00 local time, as the drive turns host times into DOS's.
void SetTime(const std::string& path) {
  std::tm local = {};
  local.tm_year = 94;
  local.tm_mon = 2;
  local.tm_mday = 1;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  utimbuf times = {std::mktime(&local), std::mktime(&local)};
  ::utime(path.c_str(), &times);
}

void Fill(DosMachine& dos, const Files& files) {
  for (const auto& [name, content] : files) {
    if (content == kFolder) {
      std::filesystem::create_directories(dos.dir.Path(name));
    } else if (content.rfind(kProgram, 0) == 0) {
      dos.AddProgram(content.substr(sizeof kProgram - 1), name);
    } else {
      dos.dir.Write(name, content);
    }
  }
  for (const std::string& name : dos.dir.Listing()) SetTime(dos.dir.Path(name));
}

// Runs each line of `lines` as COMMAND /C does, one after another on one machine; the
// console, with the free bytes (the host's) as "N" and hundredths of seconds as "hh".
std::string RunLines(DosMachine& dos, const std::string& lines, const std::string& input = "") {
  if (!input.empty()) dos.kernel->InjectConsoleInput(input);
  size_t at = 0;
  while (at <= lines.size()) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    dos.Run(kInterpreterPath, " /C " + lines.substr(at, end - at));
    at = end + 1;
  }
  std::string console = dos.console;
  const std::string kFreeText = " bytes free";
  for (size_t at = console.find(kFreeText); at != std::string::npos;
       at = console.find(kFreeText, at + 1)) {
    size_t start = at;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(console[start - 1])) ||
                         console[start - 1] == ',')) {
      --start;
    }
    console.replace(start, at - start, "N");
    at = start + 1;
  }
  // The clock counts in ticks of 55 ms: a time set reads back a little later.
  auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(console[i])) != 0; };
  for (size_t at = 0; at + 6 < console.size(); ++at) {
    if (console[at] == ':' && digit(at + 1) && digit(at + 2) && console[at + 3] == '.' &&
        digit(at + 4) && digit(at + 5) && (console[at + 6] == 'a' || console[at + 6] == 'p')) {
      console.replace(at + 4, 2, "hh");
    }
  }
  return console;
}

const Files kTree = {{"A.TXT", "hello"},
                     {"BIG.DAT", std::string(12345, 'x')},
                     {"SUB", kFolder},
                     {"SUB/INNER.TXT", "in"}};

const char kVolume[] = "\r\n Volume in drive C has no label\r\n";
const char kFree[] = "                   N bytes free\r\n";

TEST(InternalCommands, PrintAndDoWhatDosDoes) {
  struct Case {
    std::string lines;  // one command a line, each run by COMMAND /C
    Files before;
    std::string input;  // keys typed
    std::string console;
    Files after;
  };
  const std::string head = std::string(kVolume) + " Directory of C:\\\r\n\r\n";
  const std::string a_line = "A        TXT             5 03-01-94  12:00p\r\n";
  const std::string big_line = "BIG      DAT        12,345 03-01-94  12:00p\r\n";
  const std::string sub_line = "SUB          <DIR>         03-01-94  12:00p\r\n";
  const Case cases[] = {
      // DIR: MS-DOS 6.22's layout.
      {"DIR", kTree, "",
       head + a_line + big_line + sub_line + "        2 file(s)         12,350 bytes\r\n" + kFree,
       kTree},
      {"DIR /W", kTree, "",
       head + "A.TXT           BIG.DAT         [SUB]           \r\n" +
           "        2 file(s)         12,350 bytes\r\n" + kFree,
       kTree},
      {"dir sub", kTree, "",
       std::string(kVolume) + " Directory of C:\\SUB\r\n\r\n" +
           ".            <DIR>         03-01-94  12:00p\r\n" +
           "..           <DIR>         03-01-94  12:00p\r\n" +
           "INNER    TXT             2 03-01-94  12:00p\r\n" +
           "        1 file(s)              2 bytes\r\n" + kFree,
       kTree},
      // A name without an extension lists every extension of it.
      {"DIR BIG", kTree, "", head + big_line + "        1 file(s)         12,345 bytes\r\n" + kFree,
       kTree},
      {"DIR NONE.TXT", kTree, "", head + "File not found\r\n", kTree},
      {"DIR /S", kTree, "",
       head + a_line + big_line + sub_line + "        2 file(s)         12,350 bytes\r\n" +
           "\r\n Directory of C:\\SUB\r\n\r\n" + ".            <DIR>         03-01-94  12:00p\r\n" +
           "..           <DIR>         03-01-94  12:00p\r\n" +
           "INNER    TXT             2 03-01-94  12:00p\r\n" +
           "        1 file(s)              2 bytes\r\n" + "\r\n     Total files listed:\r\n" +
           "        3 file(s)         12,352 bytes\r\n" + kFree,
       kTree},
      {"DIR /B", kTree, "", "A.TXT\r\nBIG.DAT\r\nSUB\r\n", kTree},
      {"DIR /S /B", kTree, "", "C:\\A.TXT\r\nC:\\BIG.DAT\r\nC:\\SUB\r\nC:\\SUB\\INNER.TXT\r\n",
       kTree},
      {"DIR /B /O-S", kTree, "", "BIG.DAT\r\nA.TXT\r\nSUB\r\n", kTree},
      {"DIR /B /OG", kTree, "", "SUB\r\nA.TXT\r\nBIG.DAT\r\n", kTree},
      {"DIR /B /A:D", kTree, "", "SUB\r\n", kTree},
      {"DIR /B /A-D", kTree, "", "A.TXT\r\nBIG.DAT\r\n", kTree},
      {"DIR /Z", kTree, "", "Invalid switch - Z\r\n", kTree},
      {"DIR /O:Q", kTree, "", "Parameter value not allowed - Q\r\n", kTree},

      // CD, MD, RD and TRUENAME.
      {"CD SUB\nCD", kTree, "", "C:\\SUB\r\n", kTree},
      {"CD SUB\nCD..\nCD", kTree, "", "C:\\\r\n", kTree},
      {"CD\\SUB\nTRUENAME inner.txt\nCD \\", kTree, "", "C:\\SUB\\INNER.TXT\r\n", kTree},
      {"TRUENAME SUB\\..\\.\\A.TXT", kTree, "", "C:\\A.TXT\r\n", kTree},
      {"CD NONE", kTree, "", "Invalid directory\r\n", kTree},
      {"CD A.TXT", kTree, "", "Invalid directory\r\n", kTree},
      {"MD NEW", {}, "", "", {{"NEW", kFolder}}},
      {"MKDIR SUB\\DEEP", kTree, "", "",
       [] {
         Files files = kTree;
         files["SUB/DEEP"] = kFolder;
         return files;
       }()},
      {"MD SUB", kTree, "", "Unable to create directory\r\n", kTree},
      {"MD", {}, "", "Required parameter missing\r\n", {}},
      {"RD EMPTY", {{"EMPTY", kFolder}}, "", "", {}},
      {"RD SUB", kTree, "", "Invalid path, not directory,\r\nor directory not empty\r\n", kTree},
      {"RD NONE", {}, "", "Invalid path, not directory,\r\nor directory not empty\r\n", {}},
      {"CD EMPTY\nRD \\EMPTY\nCD \\",
       {{"EMPTY", kFolder}},
       "",
       "Attempt to remove current directory - C:\\EMPTY\r\n",
       {{"EMPTY", kFolder}}},

      // COPY.
      {"COPY A.TXT B.TXT",
       {{"A.TXT", "hello"}},
       "",
       "        1 file(s) copied\r\n",
       {{"A.TXT", "hello"}, {"B.TXT", "hello"}}},
      {"COPY A.TXT A.TXT",
       {{"A.TXT", "hello"}},
       "",
       "File cannot be copied onto itself\r\n        0 file(s) copied\r\n",
       {{"A.TXT", "hello"}}},
      {"COPY A.TXT",
       {{"A.TXT", "hello"}},
       "",
       "File cannot be copied onto itself\r\n        0 file(s) copied\r\n",
       {{"A.TXT", "hello"}}},
      {"COPY SUB\\..\\A.TXT .",
       {{"A.TXT", "hello"}, {"SUB", kFolder}},
       "",
       "File cannot be copied onto itself\r\n        0 file(s) copied\r\n",
       {{"A.TXT", "hello"}, {"SUB", kFolder}}},
      {"COPY NONE.TXT B.TXT",
       {},
       "",
       "File not found - NONE.TXT\r\n        0 file(s) copied\r\n",
       {}},
      {"COPY *.TXT SUB",
       {{"A.TXT", "a"}, {"C.TXT", "c"}, {"D.DAT", "d"}, {"SUB", kFolder}},
       "",
       "A.TXT\r\nC.TXT\r\n        2 file(s) copied\r\n",
       {{"A.TXT", "a"},
        {"C.TXT", "c"},
        {"D.DAT", "d"},
        {"SUB", kFolder},
        {"SUB/A.TXT", "a"},
        {"SUB/C.TXT", "c"}}},
      {"COPY A.TXT SUB\\*.BAK",
       {{"A.TXT", "a"}, {"SUB", kFolder}},
       "",
       "        1 file(s) copied\r\n",
       {{"A.TXT", "a"}, {"SUB", kFolder}, {"SUB/A.BAK", "a"}}},
      // Files joined with "+" are text: each is read up to its Ctrl-Z, and one ends them.
      {"COPY A.TXT+C.TXT D.TXT",
       {{"A.TXT", "hel\x1Axx"}, {"C.TXT", "lo"}},
       "",
       "A.TXT\r\nC.TXT\r\n        1 file(s) copied\r\n",
       {{"A.TXT", "hel\x1Axx"}, {"C.TXT", "lo"}, {"D.TXT", "hello\x1A"}}},
      {"COPY /B A.TXT+C.TXT D.TXT",
       {{"A.TXT", "hel\x1Axx"}, {"C.TXT", "lo"}},
       "",
       "A.TXT\r\nC.TXT\r\n        1 file(s) copied\r\n",
       {{"A.TXT", "hel\x1Axx"}, {"C.TXT", "lo"}, {"D.TXT", "hel\x1Axxlo"}}},
      // Without a destination the first file takes the others.
      {"COPY A.TXT+C.TXT",
       {{"A.TXT", "hel"}, {"C.TXT", "lo"}},
       "",
       "A.TXT\r\nC.TXT\r\n        1 file(s) copied\r\n",
       {{"A.TXT", "hello\x1A"}, {"C.TXT", "lo"}}},
      {"COPY CON E.TXT",
       {},
       "typed\r\x1A\r",
       "typed\r\n^Z\r\n        1 file(s) copied\r\n",
       {{"E.TXT", "typed\r\n"}}},
      {"COPY", {}, "", "Required parameter missing\r\n", {}},

      // DEL and ERASE; *.* asks first.
      {"DEL A.TXT", {{"A.TXT", "a"}, {"B.TXT", "b"}}, "", "", {{"B.TXT", "b"}}},
      {"ERASE *.TXT", {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.DAT", "c"}}, "", "", {{"C.DAT", "c"}}},
      {"DEL NONE.TXT", {}, "", "File not found\r\n", {}},
      {"DEL", {}, "", "Required parameter missing\r\n", {}},
      {"DEL *.*", kTree, "n\r",
       "All files in directory will be deleted!\r\nAre you sure (Y/N)?n\r\n", kTree},
      {"DEL *.*",
       kTree,
       "y\r",
       "All files in directory will be deleted!\r\nAre you sure (Y/N)?y\r\n",
       {{"SUB", kFolder}, {"SUB/INNER.TXT", "in"}}},
      // A directory named alone is every file in it.
      {"DEL SUB",
       kTree,
       "y\r",
       "All files in directory will be deleted!\r\nAre you sure (Y/N)?y\r\n",
       {{"A.TXT", "hello"}, {"BIG.DAT", std::string(12345, 'x')}, {"SUB", kFolder}}},
      {"DEL /P *.TXT",
       {{"A.TXT", "a"}, {"B.TXT", "b"}},
       "y\rn\r",
       "C:\\A.TXT,    Delete (Y/N)?y\r\nC:\\B.TXT,    Delete (Y/N)?n\r\n",
       {{"B.TXT", "b"}}},

      // MOVE (MS-DOS 6) and REN with wildcards.
      {"MOVE A.TXT SUB",
       {{"A.TXT", "a"}, {"SUB", kFolder}},
       "",
       "c:\\a.txt => c:\\sub\\a.txt [ok]\r\n",
       {{"SUB", kFolder}, {"SUB/A.TXT", "a"}}},
      {"MOVE A.TXT B.TXT",
       {{"A.TXT", "a"}, {"B.TXT", "b"}},
       "",
       "c:\\a.txt => c:\\b.txt [ok]\r\n",
       {{"B.TXT", "a"}}},
      {"MOVE NONE.TXT SUB",
       {{"SUB", kFolder}},
       "",
       "File not found - NONE.TXT\r\n",
       {{"SUB", kFolder}}},
      {"REN *.TXT *.BAK",
       {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.DAT", "c"}},
       "",
       "",
       {{"A.BAK", "a"}, {"B.BAK", "b"}, {"C.DAT", "c"}}},
      {"REN ?.TXT ?X.TXT", {{"A.TXT", "a"}}, "", "", {{"AX.TXT", "a"}}},

      // SET, PATH and PROMPT change the interpreter's own environment: the commands of
      // one line share it.
      {"SET", {}, "", "COMSPEC=Z:\\COMMAND.COM\r\nPATH=Z:\\\r\nTEMP=Z:\\TEMP\r\nBLASTER=A220 I7 D1 H5 T6\r\n", {}},
      {"SET x=one two|SET",
       {},
       "",
       "COMSPEC=Z:\\COMMAND.COM\r\nPATH=Z:\\\r\nTEMP=Z:\\TEMP\r\nBLASTER=A220 I7 D1 H5 T6\r\nX=one two\r\n",
       {}},
      {"SET PATH=|SET TEMP=|SET COMSPEC=|SET BLASTER=|SET", {}, "", "", {}},
      {"SET LONG", {}, "", "Syntax error\r\n", {}},
      // A value longer than the environment the interpreter was given moves it.
      {"SET LONG=" + std::string(80, 'v') + "|SET",
       {},
       "",
       "COMSPEC=Z:\\COMMAND.COM\r\nPATH=Z:\\\r\nTEMP=Z:\\TEMP\r\nBLASTER=A220 I7 D1 H5 T6\r\nLONG=" + std::string(80, 'v') +
           "\r\n",
       {}},
      {"PATH", {}, "", "PATH=Z:\\\r\n", {}},
      {"PATH ;|PATH", {}, "", "No Path\r\n", {}},
      {"PATH c:\\bin;z:\\|PATH", {}, "", "PATH=C:\\BIN;Z:\\\r\n", {}},
      {"PROMPT $p$g$$$q$n$b$l|SET",
       {},
       "",
       "COMSPEC=Z:\\COMMAND.COM\r\nPATH=Z:\\\r\nTEMP=Z:\\TEMP\r\nBLASTER=A220 I7 D1 H5 T6\r\nPROMPT=$p$g$$$q$n$b$l\r\n",
       {}},

      // The rest.
      {"VER", {}, "", "\r\nMS-DOS Version 5.00\r\n\r\n", {}},
      {"VOL", {}, "", kVolume, {}},
      {"BREAK\nBREAK ON\nBREAK\nBREAK OFF", {}, "", "BREAK is off\r\nBREAK is on\r\n", {}},
      {"VERIFY ON\nVERIFY\nVERIFY OFF\nVERIFY", {}, "", "VERIFY is on\r\nVERIFY is off\r\n", {}},
      {"BREAK MAYBE", {}, "", "Must specify ON or OFF\r\n", {}},
      {"CTTY COM1", {}, "", "Invalid device\r\n", {}},
      {"ECHO OFF|ECHO", {}, "", "ECHO is off\r\n", {}},
      {"ECHO.", {}, "", "\r\n", {}},
      {"ECHO  two  spaces", {}, "", " two  spaces\r\n", {}},
      {"Z:\nCD\nC:", {}, "", "Z:\\\r\n", {}},
      {"Q:", {}, "", "Invalid drive specification\r\n", {}},
      {"DATE 03-15-1995\nDATE",
       {},
       "\r",
       "Current date is Wed 03-15-1995\r\nEnter new date (mm-dd-yy): \r\n",
       {}},
      {"DATE 13-45-1995", {}, "", "Invalid date\r\n", {}},
      {"TIME 13:45:10\nTIME", {}, "\r", "Current time is  1:45:10.hhp\r\nEnter new time: \r\n", {}},
      {"TIME 25:00", {}, "", "Invalid time\r\n", {}},
      {"EXIT", {}, "", "", {}},
      {"LH /L:1 HELLO",
       {{"HELLO.COM", "program:hello.com"}},
       "",
       "Hello from DOS\r\nthrough a handle!\r\n\r\n",
       {{"HELLO.COM", "program:hello.com"}}},
      // PATH's search takes .COM before .EXE and .EXE before .BAT.
      {"HELLO",
       {{"HELLO.COM", "program:hello.com"}, {"HELLO.BAT", "ECHO batch"}},
       "",
       "Hello from DOS\r\nthrough a handle!\r\n\r\n",
       {{"HELLO.COM", "program:hello.com"}, {"HELLO.BAT", "ECHO batch"}}},
      {"CD SUB\nGREET\nCD \\",
       {{"SUB", kFolder}, {"GREET.BAT", "@ECHO batch"}},
       "",
       "Bad command or file name\r\n",
       {{"SUB", kFolder}, {"GREET.BAT", "@ECHO batch"}}},
      {"PATH C:\\|CD SUB|GREET\nCD \\",
       {{"SUB", kFolder}, {"GREET.BAT", "@ECHO batch"}},
       "",
       "batch\r\n",
       {{"SUB", kFolder}, {"GREET.BAT", "@ECHO batch"}}},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    Fill(dos, c.before);
    EXPECT_EQ(RunLines(dos, c.lines, c.input), c.console) << c.lines;
    Files expected;
    for (auto [name, content] : c.after) {
      if (content.rfind(kProgram, 0) == 0)
        content = ReadHostFile(testing::ProgramsDir() + "/" + content.substr(sizeof kProgram - 1));
      expected[name] = content;
    }
    EXPECT_EQ(FolderOf(dos), expected) << c.lines;
    EXPECT_EQ(dos.kernel->open_files(), 3) << c.lines;
  }
}

}  // namespace
}  // namespace vpc::dos

namespace vpc::dos {
namespace {

// A wildcard reaches only what DOS shows of the folder: not a link that leads out of it,
// nor a file whose name DOS cannot have.
TEST(InternalCommands, WildcardsStayInsideTheFolderAndAmongDosNames) {
  testing::TempDir outside;
  outside.Write("KEEP.TXT", "outside");
  DosMachine dos;
  dos.dir.Write("A.TXT", "a");
  dos.dir.Write("a long name.txt", "long");
  std::filesystem::create_directories(dos.dir.Path("SUB"));
  std::filesystem::create_symlink(outside.Path("KEEP.TXT"), dos.dir.Path("LINK.TXT"));
  std::filesystem::create_directory_symlink(outside.path(), dos.dir.Path("OUT"));
  RunLines(dos, "COPY *.* SUB\nDEL OUT\nDEL *.*", "y\ry\r");
  EXPECT_EQ(outside.Read("KEEP.TXT"), "outside");
  EXPECT_EQ(dos.dir.Read("a long name.txt"), "long");
  EXPECT_FALSE(dos.dir.Exists("A.TXT"));
  EXPECT_EQ(dos.dir.Read("SUB/A.TXT"), "a");
  EXPECT_FALSE(dos.dir.Exists("SUB/LINK.TXT"));
  EXPECT_FALSE(dos.dir.Exists("SUB/a long name.txt"));
}

}  // namespace
}  // namespace vpc::dos
