// vorkmag's command line: option parsing, and the program run end to end on a folder.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>

#include "app/options.h"
#include "tests/support/shell_util.h"
#include "tests/vpc/dos/dos_test_util.h"

namespace vorkmag {
namespace {

using vpc::dos::testing::ReadHostFile;
using vpc::dos::testing::TempDir;

TEST(Options, ParseIntoModesAndSettings) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    Mode mode;
    std::string detail;  // program, line or the error's start
  };
  const Case cases[] = {
      {{"--run", "F29.COM", "/x", "--mono"}, true, Mode::kRun, "F29.COM"},
      {{"--run=F29.COM"}, true, Mode::kRun, "F29.COM"},
      {{"--command", "REN A B|TYPE B"}, true, Mode::kCommand, "REN A B|TYPE B"},
      {{"--command=TYPE X"}, true, Mode::kCommand, "TYPE X"},
      {{"--prompt", "--mono"}, true, Mode::kPrompt, ""},
      {{"--prompt", "--command", "X"}, false, Mode::kMagazine, "--command excludes --prompt"},
      {{"--help"}, true, Mode::kHelp, ""},
      {{"-h"}, true, Mode::kHelp, ""},
      {{"--version"}, true, Mode::kVersion, ""},
      {{}, true, Mode::kMagazine, ""},
      {{"--run"}, false, Mode::kMagazine, "--run needs a value"},
      {{"--cpu", "686"},
       false,
       Mode::kMagazine,
       "--cpu takes 8086, 80186, 286, 386, 486 or pentium"},
      {{"--cpu=686"}, false, Mode::kMagazine, "--cpu takes 8086, 80186, 286, 386, 486 or pentium"},
      {{"--memory", "65"}, false, Mode::kMagazine, "--memory takes 1 to 64 (MiB), not 65"},
      {{"--memory=0"}, false, Mode::kMagazine, "--memory takes 1 to 64 (MiB), not 0"},
      {{"--ems", "maybe"}, false, Mode::kMagazine, "--ems takes on or off, not \"maybe\""},
      {{"--fpu", "287"}, false, Mode::kMagazine, "--fpu takes none or 387, not \"287\""},
      {{"--sound", "gus"},
       false,
       Mode::kMagazine,
       "--sound takes sb16, sbpro, sb2 or none, not \"gus\""},
      {{"--cpu", "286", "--fpu", "387"},
       false,
       Mode::kMagazine,
       "--fpu 387: the 286 takes no coprocessor here"},
      {{"--cpu", "286"}, true, Mode::kMagazine, ""},
      {{"--colour", "12"}, false, Mode::kMagazine, "unknown colour mode \"12\""},
      {{"--frobnicate"}, false, Mode::kMagazine, "unknown option \"--frobnicate\""},
      {{"magazine"}, false, Mode::kMagazine, "unexpected operand \"magazine\""},
      {{"--dir"}, false, Mode::kMagazine, "--dir needs a value"},
      {{"--mono", "--script"}, false, Mode::kMagazine, "--script needs a value"},
      {{"--demo", "--dir", "D"}, false, Mode::kMagazine, "--demo excludes --dir"},
      {{"--dir=D", "--demo"}, false, Mode::kMagazine, "--demo excludes --dir"},
      {{"--command", "X", "--run", "A"}, false, Mode::kMagazine, "--run excludes --command"},
  };
  for (const Case& c : cases) {
    Options options;
    std::string error;
    std::string where;
    for (const std::string& arg : c.args) where += arg + " ";
    ASSERT_EQ(ParseOptions(c.args, &options, &error), c.ok) << where << ": " << error;
    if (!c.ok) {
      EXPECT_EQ(error.substr(0, c.detail.size()), c.detail) << where;
      continue;
    }
    EXPECT_EQ(options.mode, c.mode) << where;
    if (c.mode == Mode::kRun) {
      EXPECT_EQ(options.program, c.detail);
    }
    if (c.mode == Mode::kCommand) {
      EXPECT_EQ(options.command_line, c.detail);
    }
  }
}

// Every option that takes a value takes it as --name VALUE and as --name=VALUE.
TEST(Options, ValuesComeInBothForms) {
  for (bool joined : {false, true}) {
    std::vector<std::string> args;
    auto add = [&](const std::string& name, const std::string& value) {
      if (joined) {
        args.push_back(name + "=" + value);
      } else {
        args.push_back(name);
        args.push_back(value);
      }
    };
    add("--dir", "/m");
    add("--cpu", "386");
    add("--fpu", "none");
    add("--sound", "sb2");
    add("--colour", "16");
    add("--trace", "t.log");
    add("--script", "s.txt");
    args.push_back("--no-mouse");
    args.push_back("--bright-backgrounds");
    add("--run", "A.COM");
    args.push_back("--mono");
    args.push_back("x");
    Options options;
    std::string error;
    ASSERT_TRUE(ParseOptions(args, &options, &error)) << error;
    SCOPED_TRACE(joined ? "--name=VALUE" : "--name VALUE");
    EXPECT_EQ(options.dir, "/m");
    EXPECT_TRUE(options.dir_given);
    EXPECT_EQ(options.cpu, vpc::CpuModel::k80386);
    EXPECT_EQ(options.fpu, vpc::Coprocessor::kNone);
    EXPECT_EQ(options.sound, vpc::SoundCard::kSb2);
    EXPECT_EQ(options.terminal.colour, vpc::host::ColourMode::k16);
    EXPECT_TRUE(options.terminal.bright_backgrounds);
    EXPECT_FALSE(options.mouse);
    EXPECT_EQ(options.trace, "t.log");
    EXPECT_EQ(options.script, "s.txt");
    EXPECT_EQ(options.program, "A.COM");
    // What follows the program is its own: --mono here is an argument of A.COM.
    EXPECT_FALSE(options.mono);
    EXPECT_EQ(options.args, (std::vector<std::string>{"--mono", "x"}));
  }
  // An option given again overrides.
  Options twice;
  std::string twice_error;
  ASSERT_TRUE(ParseOptions({"--dir", "a", "--colour=256", "--dir=b", "--color", "16"}, &twice,
                           &twice_error))
      << twice_error;
  EXPECT_EQ(twice.dir, "b");
  EXPECT_EQ(twice.terminal.colour, vpc::host::ColourMode::k16);
  // A --run that is the value of an option before it does not end vorkmag's options.
  Options options;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--trace", "--run", "--mono"}, &options, &error)) << error;
  EXPECT_EQ(options.trace, "--run");
  EXPECT_TRUE(options.mono);
  EXPECT_EQ(options.mode, Mode::kMagazine);
}

struct Outcome {
  int status;
  std::string output;
};

// Runs vorkmag with `args` (shell words) with standard input from `input` (no input
// unless told); its status and its output. A `wrapper` (shell words ending where
// vorkmag's path goes) runs it.
Outcome Vorkmag(const std::string& args, const std::string& input = "/dev/null",
                const std::string& wrapper = "") {
  std::string command = wrapper + std::string(VORKMAG_PATH) + " " + args + " <" + input + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  Outcome outcome{-1, ""};
  if (pipe == nullptr) return outcome;
  char buffer[512];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
  int status = ::pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(Vorkmag, RunsProgramsAndCommandLinesAndSaysWhatWentWrong) {
  TempDir dir;
  dir.Write("HELLO.COM", ReadHostFile(std::string(VORK_TEST_PROGRAMS_DIR) + "/hello.com"));
  dir.Write("A.TXT", "text\r\n");
  dir.Write("RUN.TXT", "wait\n");
  std::string at = " --dir " + dir.path() + " ";
  struct Case {
    std::string args;
    int status;
    std::string output;  // what the output starts with
  };
  const Case cases[] = {
      {at + "--run HELLO.COM one two", 7, "Hello from DOS\r\nthrough a handle!\r\n one two\r\n"},
      {at + "--command 'TYPE A.TXT|TYPE A.TXT'", 0, "text\r\n"},
      {at + "--command 'REN NONE B'", 0, "Duplicate file name or file not found\r\n"},
      {at + "--command 'DIR /B'", 0, "A.TXT\r\nHELLO.COM\r\nRUN.TXT\r\n"},
      {at + "--run NONE.COM", 66, "vorkmag: cannot run NONE.COM: file not found"},
      {"--dir /no/such/folder --run HELLO.COM", 66,
       "vorkmag: the magazine folder /no/such/folder: No such file or directory"},
      {"--dir " + dir.Path("A.TXT") + " --run HELLO.COM", 64,
       "vorkmag: the magazine folder " + dir.Path("A.TXT") + " is a file, not a folder"},
      {at + "--script /etc", 64, "vorkmag: the scenario /etc is a folder, not a file"},
      {at + "--script /dev/null", 64, "vorkmag: the scenario /dev/null is a device, not a file"},
      {at + "--script " + dir.Path("NONE.TXT"), 66,
       "vorkmag: the scenario " + dir.Path("NONE.TXT")},
      // A folder with no issue in it: what to do instead, before any PC starts.
      {at + "--script " + dir.Path("RUN.TXT"), 66,
       "vorkmag: no magazine issue in " + dir.path() + ": it holds none of\n  VORK.CHR"},
      // A trace that cannot be written stops the run at its first line.
      {at + "--trace /dev/full --command 'TYPE A.TXT'", 73,
       "vorkmag: cannot write the trace file /dev/full: No space left on device"},
      {at + "--trace /dev/full --command 'TYPE A.TXT' --script " + dir.Path("RUN.TXT"), 73,
       "vorkmag: cannot write the trace file /dev/full: No space left on device"},
      {"--bogus", 64, "vorkmag: unknown option \"--bogus\""},
      {"--version", 0, "vorkmag 0."},
      {"--help", 0, "Runs the VorK magazine"},
  };
  for (const Case& c : cases) {
    Outcome got = Vorkmag(c.args);
    EXPECT_EQ(got.status, c.status) << c.args << "\n" << got.output;
    EXPECT_EQ(got.output.substr(0, c.output.size()), c.output) << c.args;
  }
}

// The front end and the interpreter live in upper memory: a program finds the same
// conventional memory however it is started, more than DOSBox leaves (block 9E6D free 9E2C).
TEST(Vorkmag, AProgramFindsAllButDosOwnCornerOfConventionalMemory) {
  TempDir dir;
  for (const auto& entry : std::filesystem::directory_iterator(VORK_TEST_MAGAZINE)) {
    dir.Write(entry.path().filename().string(), ReadHostFile(entry.path().string()));
  }
  std::string probe = ReadHostFile(std::string(VORK_TEST_PROGRAMS_DIR) + "/memfree.com");
  dir.Write("MEMFREE.COM", probe);
  // The first entry of the first menu is the probe.
  dir.Write("QZNEWS1.CHR", probe);
  dir.Write("MENU.TXT", "key Space\nkey Down Enter\ndump " + dir.Path("entry.txt") + "\n");
  const std::string kFigures = "block 9EF7 free 9EB6";
  std::string at = "--dir " + dir.path() + " ";
  for (const char* how : {"--run MEMFREE.COM", "--command MEMFREE"}) {
    Outcome got = Vorkmag(at + how);
    EXPECT_EQ(got.output.substr(0, kFigures.size()), kFigures) << how << "\n" << got.output;
  }
  // DOS loaded high leaves 2,304 bytes more; without an HMA it says so and stays low.
  EXPECT_EQ(Vorkmag(at + "--dos-high --run MEMFREE.COM").output, "block 9F87 free 9F46\r\n");
  EXPECT_EQ(Vorkmag(at + "--dos-high --cpu 8086 --run MEMFREE.COM").output,
            "vorkmag: HMA not available: loading DOS low\n" + kFigures + "\r\n");
  Outcome menus = Vorkmag(at + "--script " + dir.Path("MENU.TXT"));
  EXPECT_EQ(menus.status, 0) << menus.output;
  EXPECT_NE(dir.Read("entry.txt").find(kFigures), std::string::npos) << dir.Read("entry.txt");
}

// The scenario must be a regular file; a pipe would be read without end.
TEST(Vorkmag, RefusesAPipeAsTheScenario) {
  TempDir dir;
  std::string fifo = dir.Path("PIPE");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Outcome got = Vorkmag("--dir " + dir.path() + " --command 'REN A B' --script " + fifo);
  EXPECT_EQ(got.status, 64);
  EXPECT_EQ(got.output, "vorkmag: the scenario " + fifo + " is a pipe, not a file\n");
}

// The help tells every option in one column and the exit statuses.
TEST(Vorkmag, HelpGoesToStandardOutputWithTheStatuses) {
  std::string command = std::string(VORKMAG_PATH) + " --help 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string help;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) help.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0);
  for (const char* part : {"--dir DIR", "--run PROGRAM [ARG]...", "--colour,--color MODE",
                           "Exit status:", "64 ", "Ctrl-\\"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part << " in\n" << help;
  }
  size_t column = std::string::npos;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) != 0) continue;
    size_t text = line.find_first_not_of(' ', line.find("  ", 2));
    if (column == std::string::npos) column = text;
    EXPECT_EQ(text, column) << line;
  }
}

TEST(Vorkmag, TracesTheInterpretersLinesAndRunsScenariosHeadless) {
  TempDir dir;
  dir.Write("KEYS.COM", ReadHostFile(std::string(VORK_TEST_PROGRAMS_DIR) + "/keys.com"));
  dir.Write("RUN.TXT", "text \"hi\"\nkey Enter\nkey q\n");
  std::string trace = dir.Path("trace.log");
  Outcome got = Vorkmag("--dir " + dir.path() + " --trace " + trace +
                        " --command 'KEYS|REN A B' --script " + dir.Path("RUN.TXT"));
  EXPECT_EQ(got.status, 'q') << got.output;
  EXPECT_EQ(ReadHostFile(trace), "KEYS|REN A B\n");
}

// A program steered by a held key: the scenario holds Shift and lets it go.
TEST(Vorkmag, AScenarioHoldsAndLetsGoOfShift) {
  TempDir dir;
  dir.Write("SHIFT.COM", ReadHostFile(std::string(VORK_TEST_PROGRAMS_DIR) + "/shift.com"));
  dir.Write("RUN.TXT", "down LShift\nup LShift\n");
  Outcome got = Vorkmag("--dir " + dir.path() + " --command SHIFT --script " + dir.Path("RUN.TXT"));
  EXPECT_EQ(got.status, 'S') << got.output;
}

TEST(Vorkmag, AProgramWaitingForKeysAfterInputEndedIsStopped) {
  TempDir dir;
  dir.Write("KEYS.COM", ReadHostFile(std::string(VORK_TEST_PROGRAMS_DIR) + "/keys.com"));
  Outcome got = Vorkmag("--dir " + dir.path() + " --run KEYS.COM");
  EXPECT_EQ(got.status, 70);
  EXPECT_NE(got.output.find("standard input ended while the program waited for a key"),
            std::string::npos)
      << got.output;
}

TEST(Vorkmag, AProgramReadingPipedInputThroughDosReadsItsEnd) {
  const std::string inputs[] = {"a\nb\n", "a\nb", ""};
  for (const std::string& input : inputs) {
    TempDir dir, elsewhere;
    dir.Write("CAT.COM", ReadHostFile(std::string(VORK_TEST_PROGRAMS_DIR) + "/cat.com"));
    elsewhere.Write("input", input);
    Outcome got =
        Vorkmag("--dir " + dir.path() + " --command 'CAT.COM > OUT.TXT'", elsewhere.Path("input"));
    std::string expected;
    for (char ch : input) expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(got.status, 0) << input << "\n" << got.output;
    EXPECT_EQ(got.output.find("standard input ended"), std::string::npos) << got.output;
    EXPECT_EQ(dir.Read("OUT.TXT"), expected) << input;
  }
}

// --prompt without a terminal reads its command lines from standard input and ends with
// it (or at EXIT); the magazine folder is drive C: and batch files run there.
TEST(Vorkmag, ThePromptTakesLinesFromStandardInput) {
  TempDir dir, elsewhere;
  dir.Write("GO.BAT", "@ECHO OFF\r\nMD NEW\r\nECHO made %1\r\n");
  struct Case {
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"go it\ncd new\ncd\n",
       "\r\nC:\\>go it\r\nmade it\r\n\r\nC:\\>cd new\r\n\r\nC:\\NEW>cd\r\nC:\\NEW\r\n"
       "\r\nC:\\NEW>\r\n"},
      {"exit\necho never\n", "\r\nC:\\>exit\r\n"},
  };
  for (const Case& c : cases) {
    elsewhere.Write("input", c.input);
    Outcome got = Vorkmag("--dir " + dir.path() + " --prompt", elsewhere.Path("input"));
    EXPECT_EQ(got.status, 0) << got.output;
    EXPECT_EQ(got.output, c.output) << c.input;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path("NEW")));
  // --command runs the batch file too.
  std::filesystem::remove_all(dir.Path("NEW"));
  EXPECT_EQ(Vorkmag("--dir " + dir.path() + " --command 'GO again'").output, "made again\r\n");
}

// A program that sets the timer to 100 Hz counts 100 of its ticks in a second of the
// real-time clock (not the 20 a slow run of the processor would let through), however
// it waits: with its output to a pipe (the line console) and in
// a terminal (a pty, where vorkmag runs its terminal and the count goes to a file).
TEST(Vorkmag, ATimerSetTo100HzTicks100TimesASecondThroughAPipeAndInATerminal) {
  TempDir dir;
  dir.Write("RATE.COM", ReadHostFile(std::string(VORK_TEST_PROGRAMS_DIR) + "/rate.com"));
  const bool have_script = std::system("command -v script > /dev/null 2>&1") == 0;
  struct Case {
    const char* mode;
    bool terminal;
  };
  // Through a pipe standard input has ended, which a program that polls for keys is
  // not given long to outlive; in the terminal the keyboard is there.
  const Case cases[] = {{"H", false}, {"B", false}, {"P", false}, {"H", true}, {"K", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.terminal ? " in a terminal" : " through a pipe"));
    if (c.terminal && !have_script) {
      ADD_FAILURE() << "script (util-linux) is missing: the terminal case needs it";
      continue;
    }
    std::string counted;
    if (c.terminal) {
      dir.Write("OUT.TXT", "");
      const std::string line = std::string(VORKMAG_PATH) + " --dir " + dir.path() +
                               " --command 'RATE " + c.mode + " > OUT.TXT'";
      const std::string command = "timeout 30 script -qec " + vork::testing::Quote(line) +
                                  " /dev/null </dev/null >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0);
      counted = dir.Read("OUT.TXT");
    } else {
      Outcome got = Vorkmag("--dir " + dir.path() + " --run RATE.COM " + c.mode);
      EXPECT_EQ(got.status, 0) << got.output.substr(0, 200);
      counted = got.output.substr(got.output.size() > 12 ? got.output.size() - 12 : 0);
    }
    int ticks = -1;
    const size_t digits = counted.find_first_of("0123456789");
    if (digits != std::string::npos) ticks = std::atoi(counted.c_str() + digits);
    // A host busy elsewhere gets ticks to the program late, some past the second's end
    // and some from before its start: only a count far from 100 is wrong.
    EXPECT_GE(ticks, 70) << counted;
    EXPECT_LE(ticks, 120) << counted;
  }
}

// A folder the magazine cannot write runs as a scratch copy in memory, and vorkmag says
// so first; the folder stays as it was. Names that a run cut short left changed (here
// HELLO.COM as OLD.COM) are put back in the copy.
TEST(Vorkmag, AnUnwritableIssueFolderRunsOnAScratchCopyAndSaysSo) {
  TempDir dir;
  dir.Write("OLD.COM", ReadHostFile(std::string(VORK_TEST_PROGRAMS_DIR) + "/hello.com"));
  dir.Write(".vorkmag-renames.1", "vorkmag renames 1\nissue 0 0\n+\tHELLO.COM\tOLD.COM\n");
  std::set<std::string> before = dir.Listing();
  std::string d = dir.path();
  bool namespaces = std::system("unshare --user --map-root-user --mount true >/dev/null 2>&1") == 0;
  struct Case {
    const char* how;
    bool possible;
    std::string wrapper;  // makes the folder read-only, then runs vorkmag
  };
  const Case cases[] = {
      // Permissions stop everyone but root.
      {"no write permission", ::geteuid() != 0, "chmod 555 " + d + " && "},
      // A read-only mount stops root too.
      {"a read-only mount", namespaces,
       "unshare --user --map-root-user --mount sh -c 'mount --bind -o ro " + d + " " + d +
           " && exec \"$0\" \"$@\"' "},
  };
  for (const Case& c : cases) {
    if (!c.possible) {
      std::printf("skipped: a folder made read-only by %s\n", c.how);
      continue;
    }
    Outcome got =
        Vorkmag("--dir " + d + " --command 'REN HELLO.COM HI.COM|HI.COM'", "/dev/null", c.wrapper);
    ::chmod(d.c_str(), 0755);
    EXPECT_EQ(got.status, 7) << c.how << "\n" << got.output;
    std::string notice = "vorkmag: the issue folder " + d + " cannot be written (";
    EXPECT_EQ(got.output.substr(0, notice.size()), notice) << c.how << "\n" << got.output;
    EXPECT_NE(got.output.find("runs on a scratch copy in memory"), std::string::npos) << c.how;
    EXPECT_NE(got.output.find("OLD.COM is HELLO.COM again, in the copy only"), std::string::npos)
        << c.how << "\n"
        << got.output;
    EXPECT_NE(got.output.find("Hello from DOS\r\nthrough a handle!"), std::string::npos)
        << c.how << "\n"
        << got.output;
    EXPECT_EQ(dir.Listing(), before) << c.how;
  }
}

// Files under a journal's name that no run wrote: a FIFO does not hold the start up, in
// a folder that can be written or not, and a journal far longer than any run writes (a
// sparse 3 GiB one) is left as it is, unread, with a line for the reader.
TEST(Vorkmag, AFifoOrAHugeFileNamedLikeAJournalNeitherBlocksNorIsRead) {
  bool namespaces = std::system("unshare --user --map-root-user --mount true >/dev/null 2>&1") == 0;
  struct Case {
    const char* what;
    bool fifo;
    bool read_only;
  };
  const Case cases[] = {
      {"a FIFO in a folder that can be written", true, false},
      {"a FIFO in a read-only mount", true, true},
      {"a sparse 3 GiB journal", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.read_only && !namespaces) {
      std::printf("skipped: %s (no user namespaces)\n", c.what);
      continue;
    }
    TempDir dir;
    dir.Write("HELLO.COM", ReadHostFile(std::string(VORK_TEST_PROGRAMS_DIR) + "/hello.com"));
    const std::string journal = dir.Path(".vorkmag-renames.4242");
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0);
    } else {
      dir.Write(".vorkmag-renames.4242", "vorkmag renames 1\nissue 0 0\n");
      ASSERT_EQ(::truncate(journal.c_str(), 3ll << 30), 0);
    }
    std::set<std::string> before = dir.Listing();
    const std::string d = dir.path();
    std::string wrapper = "timeout 20 ";
    if (c.read_only) {
      wrapper += "unshare --user --map-root-user --mount sh -c 'mount --bind -o ro " + d + " " + d +
                 " && exec \"$0\" \"$@\"' ";
    }
    Outcome got = Vorkmag("--dir " + d + " --run HELLO.COM", "/dev/null", wrapper);
    EXPECT_EQ(got.status, 7) << got.output;
    if (!c.fifo) {
      EXPECT_NE(got.output.find("vorkmag: the journal .vorkmag-renames.4242 is 3221225472 bytes "
                                "long, more than any run writes"),
                std::string::npos)
          << got.output;
    }
    EXPECT_EQ(dir.Listing(), before);
  }
}

// The demo issue runs from memory, so that no way out, SIGKILL included, can leave a copy
// of it in the temporary folder; copies that earlier builds left there are removed when
// no process has them open and they have not changed for a minute.
TEST(Vorkmag, TheDemoIssueRunsWithoutACopyOnDiskAndOldCopiesAreRemoved) {
  TempDir tmp, work;
  tmp.Write("vorkmag-demo-aaaaaa/VORK.CHR", "left by a run that was killed");
  tmp.Write("vorkmag-demo-bbbbbb/VORK.CHR", "in use");
  tmp.Write("vorkmag-demo-cccccc/MINE/NOTE.TXT", "not a copy of the demo issue");
  tmp.Write("vorkmag-demo-dddddd/VORK.CHR", "being made by a run that is starting");
  // Copies look settled, as a minute old, except the one being made.
  for (const char* copy : {"vorkmag-demo-aaaaaa", "vorkmag-demo-bbbbbb", "vorkmag-demo-cccccc"}) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 120, 0}};
    ::utimensat(AT_FDCWD, tmp.Path(copy).c_str(), times, 0);
  }
  int held = ::open(tmp.Path("vorkmag-demo-bbbbbb").c_str(), O_RDONLY | O_DIRECTORY);
  work.Write("MENU.TXT", "key Space\nkey Down\ndump " + work.Path("menu.txt") + "\n");
  Outcome got = Vorkmag("--demo --script " + work.Path("MENU.TXT"), "/dev/null",
                        "env TMPDIR=" + tmp.path() + " ");
  ::close(held);
  EXPECT_EQ(got.status, 0) << got.output;
  EXPECT_NE(got.output.find("removed " + tmp.Path("vorkmag-demo-aaaaaa")), std::string::npos)
      << got.output;
  EXPECT_NE(work.Read("menu.txt").find("VorK Notice"), std::string::npos) << work.Read("menu.txt");
  EXPECT_EQ(tmp.Listing(),
            (std::set<std::string>{"vorkmag-demo-bbbbbb", "vorkmag-demo-bbbbbb/VORK.CHR",
                                   "vorkmag-demo-cccccc", "vorkmag-demo-cccccc/MINE",
                                   "vorkmag-demo-cccccc/MINE/NOTE.TXT", "vorkmag-demo-dddddd",
                                   "vorkmag-demo-dddddd/VORK.CHR"}));
}

}  // namespace
}  // namespace vorkmag
