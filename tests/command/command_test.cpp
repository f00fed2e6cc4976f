// The command interpreter behind Z:\COMMAND.COM: REN, TYPE, programs, pipes through
// temporary files, redirection, and its messages as MS-DOS 5 words them.
#include "command/command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "tests/vpc/dos/dos_test_util.h"
#include "vpc/script/scenario.h"

namespace vpc::dos {
namespace {

using testing::DosMachine;
using testing::ReadHostFile;

using Files = std::map<std::string, std::string>;

// Runs `line` as COMMAND /C does on a folder holding `files` (a value starting with '@'
// names a test program to copy there); returns the interpreter's code.
int RunLine(DosMachine& dos, const std::string& line, const Files& files) {
  for (const auto& [name, content] : files) {
    if (!content.empty() && content[0] == '@') {
      dos.AddProgram(content.substr(1), name);
    } else {
      dos.dir.Write(name, content);
    }
  }
  return dos.Run(kInterpreterPath, " /C " + line);
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

Files FolderOf(DosMachine& dos) {
  Files files;
  for (const std::string& name : dos.dir.Listing()) {
    bool folder = std::filesystem::is_directory(dos.dir.Path(name));
    files[name] = folder ? "" : dos.dir.Read(name);
  }
  return files;
}

TEST(Interpreter, CommandsDoWhatMsDosDoesAndSayWhatItSays) {
  const std::string hello = ReadHostFile(testing::ProgramsDir() + "/hello.com");
  const std::string hello_text = "Hello from DOS\r\nthrough a handle!\r\n";
  struct Case {
    std::string line;
    Files before;
    std::string console;
    Files after;  // "@hello" stands for the program's bytes
  };
  const Case cases[] = {
      {"REN A.TXT B.TXT", {{"A.TXT", "a"}}, "", {{"B.TXT", "a"}}},
      {"ren a.txt b.txt", {{"A.TXT", "a"}}, "", {{"B.TXT", "a"}}},
      {"RENAME A.TXT C.TXT", {{"A.TXT", "a"}}, "", {{"C.TXT", "a"}}},
      {"REN SUB\\A.TXT B.TXT", {{"SUB/A.TXT", "a"}}, "", {{"SUB", ""}, {"SUB/B.TXT", "a"}}},
      {"REN NONE.TXT B.TXT", {}, "Duplicate file name or file not found\r\n", {}},
      {"REN A.TXT B.TXT",
       {{"A.TXT", "a"}, {"B.TXT", "b"}},
       "Duplicate file name or file not found\r\n",
       {{"A.TXT", "a"}, {"B.TXT", "b"}}},
      {"REN A.TXT", {{"A.TXT", "a"}}, "Required parameter missing\r\n", {{"A.TXT", "a"}}},
      {"REN", {}, "Required parameter missing\r\n", {}},
      {"REN A.TXT B.TXT C.TXT",
       {{"A.TXT", "a"}},
       "Too many parameters - C.TXT\r\n",
       {{"A.TXT", "a"}}},
      {"REN A.TXT SUB\\B.TXT", {{"A.TXT", "a"}}, "Invalid parameter\r\n", {{"A.TXT", "a"}}},
      {"REN NOTES.TXT CON",
       {{"NOTES.TXT", "n"}},
       "Duplicate file name or file not found\r\n",
       {{"NOTES.TXT", "n"}}},
      {"REN NOTES.TXT nul.doc",
       {{"NOTES.TXT", "n"}},
       "Duplicate file name or file not found\r\n",
       {{"NOTES.TXT", "n"}}},
      {"TYPE A.TXT",
       {{"A.TXT",
         "abc\r\n\x1A"
         "def"}},
       "abc\r\n",
       {{"A.TXT",
         "abc\r\n\x1A"
         "def"}}},
      {"type nofile.txt", {}, "File not found - nofile.txt\r\n", {}},
      {"TYPE", {}, "Required parameter missing\r\n", {}},
      {"FOO", {}, "Bad command or file name\r\n", {}},
      {"GAME1.CHR",
       {{"GAME1.CHR", "@hello.com"}},
       "Bad command or file name\r\n",
       {{"GAME1.CHR", "@hello"}}},
      {"hello", {{"HELLO.COM", "@hello.com"}}, hello_text + "\r\n", {{"HELLO.COM", "@hello"}}},
      {"HELLO.COM x",
       {{"HELLO.COM", "@hello.com"}},
       hello_text + " x\r\n",
       {{"HELLO.COM", "@hello"}}},
      // In a pipe a program's standard output goes to the next command; INT 29h does not.
      {"REN GAME1.CHR F29.COM|F29.COM|REN F29.COM GAME1.CHR",
       {{"GAME1.CHR", "@hello.com"}},
       "!\r\n",
       {{"GAME1.CHR", "@hello"}}},
      {"REN GAME1.CHR F29.COM|F29.COM|REN F29.COM GAME1.CHR",
       {},
       "Duplicate file name or file not found\r\nBad command or file name\r\n"
       "Duplicate file name or file not found\r\n",
       {}},
      // The first program's output is the second one's input: KEYS reads a line of it.
      {"HELLO|KEYS",
       {{"HELLO.COM", "@hello.com"}, {"KEYS.COM", "@keys.com"}},
       "!\r\n\r\nHello from DOS",
       {{"HELLO.COM", "@hello"}, {"KEYS.COM", "@keys"}}},
      {"ECHO hi|TYPE A.TXT", {{"A.TXT", "a"}}, "a", {{"A.TXT", "a"}}},
      // The longest pipeline a line holds runs every stage.
      {"ECHO hi" + Repeat("|C", 55) + ">O.TXT",
       {{"C.COM", "@cat.com"}},
       "",
       {{"C.COM", "@cat"}, {"O.TXT", "hi\r\n"}}},
      // As in MS-DOS, the blank before the ">" is part of what ECHO prints.
      {"ECHO hello > OUT.TXT", {}, "", {{"OUT.TXT", "hello \r\n"}}},
      {"ECHO two>>OUT.TXT", {{"OUT.TXT", "one\r\n"}}, "", {{"OUT.TXT", "one\r\ntwo\r\n"}}},
      {"TYPE <A.TXT B.TXT",
       {{"A.TXT", "a"}, {"B.TXT", "b"}},
       "b",
       {{"A.TXT", "a"}, {"B.TXT", "b"}}},
      {"TYPE A.TXT > B.TXT", {{"A.TXT", "a"}}, "", {{"A.TXT", "a"}, {"B.TXT", "a"}}},
      {"KEYS < NONE.TXT",
       {{"KEYS.COM", "@keys.com"}},
       "File not found\r\n",
       {{"KEYS.COM", "@keys"}}},
      {"ECHO", {}, "ECHO is on\r\n", {}},
      {"REM nothing", {}, "", {}},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    RunLine(dos, c.line, c.before);
    EXPECT_EQ(dos.console, c.console) << c.line;
    Files expected;
    for (auto [name, content] : c.after) {
      if (!content.empty() && content[0] == '@')
        content = ReadHostFile(testing::ProgramsDir() + "/" + content.substr(1) + ".com");
      expected[name] = content;
    }
    EXPECT_EQ(FolderOf(dos), expected) << c.line;
    // Pipes leave no temporary file behind, and no handle open.
    EXPECT_EQ(dos.kernel->z_drive().file_count(), 1u) << c.line;
    EXPECT_EQ(dos.kernel->open_files(), 3) << c.line;
  }
}

TEST(Interpreter, ItsCodeIsTheLastProgramsAndProgramsComeFromThePathToo) {
  DosMachine dos;
  EXPECT_EQ(RunLine(dos, "HELLO", {{"HELLO.COM", "@hello.com"}}), 7);
  // PATH is Z:\, where the interpreter itself lives.
  DosMachine again;
  EXPECT_EQ(RunLine(again, "COMMAND /C HELLO", {{"HELLO.COM", "@hello.com"}}), 7);
  EXPECT_EQ(again.console, "Hello from DOS\r\nthrough a handle!\r\n\r\n");
}

// MEM on two known machines: a 386 with 16 MiB, XMS and EMS, where upper memory stops at
// the EMS frame, and an XT with neither, where it runs on to the ROM. Upper memory holds
// the kernel, the test's program and the interpreter.
TEST(Interpreter, MemReportsTheMemoryAsMsDos6Does) {
  const std::string kHead =
      "\r\n"
      "Memory Type        Total  =   Used  +   Free\r\n"
      "----------------  -------   -------   -------\r\n"
      "Conventional         640K        4K      636K\r\n";
  const std::string kRule = "----------------  -------   -------   -------\r\n";
  const std::string kLargest = "Largest executable program size       636K (651,232 bytes)\r\n";
  struct Case {
    const char* what;
    MachineOptions options;
    std::string report;
  };
  MachineOptions at;
  MachineOptions xt;
  xt.cpu = CpuModel::k8086;
  const Case cases[] = {
      {"386, 16 MiB",
       at,
       kHead +
           "Upper                 96K       82K       14K\r\n"
           "Reserved             288K      288K        0K\r\n"
           "Extended (XMS)    15,360K       64K   15,296K\r\n" +
           kRule +
           "Total memory      16,384K      438K   15,946K\r\n"
           "\r\n"
           "Total under 1 MB     736K       86K      650K\r\n"
           "\r\n"
           "Total Expanded (EMS)                15,296K (15,663,104 bytes)\r\n"
           "Free Expanded (EMS)                 15,296K (15,663,104 bytes)\r\n"
           "\r\n" +
           kLargest + "Largest free upper memory block        14K  (13,952 bytes)\r\n"},
      {"8086",
       xt,
       kHead +
           "Upper                160K       82K       78K\r\n"
           "Reserved             224K      224K        0K\r\n"
           "Extended               0K        0K        0K\r\n" +
           kRule +
           "Total memory       1,024K      310K      714K\r\n"
           "\r\n"
           "Total under 1 MB     800K       86K      714K\r\n"
           "\r\n" +
           kLargest + "Largest free upper memory block        78K  (79,488 bytes)\r\n"},
  };
  for (const Case& c : cases) {
    DosMachine dos(c.options);
    RunLine(dos, "MEM > MEM.TXT", {});
    EXPECT_EQ(dos.dir.Read("MEM.TXT"), c.report) << c.what;
    // The largest executable program is what EXEC gives a .COM program.
    dos.AddProgram("memfree.com");
    dos.Run("C:\\MEMFREE.COM");
    EXPECT_EQ(dos.console.substr(0, 10), "block 9EF7") << c.what << "\n" << dos.console;
  }
}

TEST(Interpreter, TypeToAFullDiskSaysSo) {
  DosMachine dos;
  dos.kernel->z_drive().SetCapacity(3);
  RunLine(dos, "TYPE A.TXT > Z:\\TEMP\\OUT.TXT", {{"A.TXT", "hello"}});
  EXPECT_EQ(dos.console, "Insufficient disk space\r\n");
  EXPECT_EQ(dos.kernel->open_files(), 3);
}

TEST(Interpreter, WithoutSlashCItRunsNothing) {
  DosMachine dos;
  EXPECT_EQ(dos.Run(kInterpreterPath, " HELLO"), 0);
  EXPECT_EQ(dos.console, "");
}

std::string SharedDir() {
  const char* dir = std::getenv("VORK_SHARED_DIR");
  return dir != nullptr && *dir != '\0' ? dir : VORK_DEFAULT_SHARED_DIR;
}

// TYPE of an ANSI art file leaves, cell for cell, the screen DOSBox leaves (the
// reference screens of the console tests; TYPE itself stops at the file's 0x1A).
TEST(Interpreter, TypeOfAnsiArtGivesDosboxsScreen) {
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SharedDir() + "/ansi-art")) {
    if (entry.path().extension() != ".ans") continue;
    std::string name = entry.path().stem().string();
    std::string golden = ReadHostFile(std::string(VORK_ANSI_GOLDEN_DIR) + "/" + name + ".bin");
    ASSERT_EQ(golden.size(), script::kDumpSize) << "no reference screen for " << name;
    std::vector<uint8_t> want(golden.begin(), golden.end());
    // DOSBox prints ESC[?33l as "33l" where ANSI.SYS prints nothing (see the console's
    // golden test).
    if (name == "gj-ansilove") {
      for (int i = 0; i < 3; ++i) {
        want[i * 2] = ' ';
        want[i * 2 + 1] = 0x07;
      }
    }
    DosMachine dos;
    RunLine(dos, "TYPE ART.ANS", {{"ART.ANS", ReadHostFile(entry.path().string())}});
    std::vector<uint8_t> got = script::DumpScreen(dos.machine);
    int differing = 0;
    for (size_t i = 0; i < script::kDumpSize; ++i) differing += got[i] != want[i] ? 1 : 0;
    EXPECT_EQ(differing, 0) << name << ":\n" << script::DumpText(got);
    ++compared;
  }
  EXPECT_GT(compared, 0) << "no ANSI art in " << SharedDir();
}

// Art whose lines end with a bare LF stands straight under TYPE, as DOSBox shows it: the
// console starts each such line at the left edge (DOSBox: rows "AB", "CD", " EF").
TEST(Interpreter, TypeOfArtWithBareLineFeedsStandsStraight) {
  DosMachine dos;
  RunLine(dos, "TYPE A.ANS", {{"A.ANS", "\x1b[1;33mAB\nCD\n\x1b[0;44m EF\n"}});
  std::vector<uint8_t> got = script::DumpScreen(dos.machine);
  const char* rows[] = {"AB", "CD", " EF"};
  const uint8_t attributes[] = {0x0E, 0x0E, 0x17};
  for (int row = 0; row < 3; ++row) {
    std::string text;
    for (int column = 0; column < 3; ++column)
      text += static_cast<char>(got[(row * 80 + column) * 2]);
    EXPECT_EQ(text.substr(0, std::string(rows[row]).size()), rows[row]) << "row " << row;
    EXPECT_EQ(got[row * 160 + 1], attributes[row]) << "row " << row;
  }
}

}  // namespace
}  // namespace vpc::dos
