// vorkmag's command line: option parsing, and the program run end to end on a folder.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "app/options.h"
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
      {{"--command", "REN A B|TYPE B"}, true, Mode::kCommand, "REN A B|TYPE B"},
      {{"--command=TYPE X"}, true, Mode::kCommand, "TYPE X"},
      {{"--help"}, true, Mode::kHelp, ""},
      {{"--version"}, true, Mode::kVersion, ""},
      {{}, true, Mode::kMagazine, ""},
      {{"--run"}, false, Mode::kMagazine, "--run needs a value"},
      {{"--cpu", "486"}, false, Mode::kMagazine, "--cpu takes 8086, 80186, 286 or 386"},
      {{"--frobnicate"}, false, Mode::kMagazine, "unknown option \"--frobnicate\""},
      {{"--dir"}, false, Mode::kMagazine, "--dir needs a value"},
  };
  for (const Case& c : cases) {
    Options options;
    std::string error;
    std::string where = c.args.empty() ? "(none)" : c.args[0];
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
  Options options;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--dir", "/m", "--cpu", "8086", "--no-mouse", "--trace", "t.log",
                            "--script", "s.txt", "--run", "A.COM", "--mono", "x"},
                           &options, &error));
  EXPECT_EQ(options.dir, "/m");
  EXPECT_EQ(options.cpu, vpc::CpuModel::k8086);
  EXPECT_FALSE(options.mouse);
  EXPECT_EQ(options.trace, "t.log");
  EXPECT_EQ(options.script, "s.txt");
  // What follows the program is its own: --mono here is an argument of A.COM.
  EXPECT_FALSE(options.mono);
  EXPECT_EQ(options.args, (std::vector<std::string>{"--mono", "x"}));
}

struct Outcome {
  int status;
  std::string output;
};

// Runs vorkmag with `args` (shell words) on no input; its status and its output.
Outcome Vorkmag(const std::string& args) {
  std::string command = std::string(VORKMAG_PATH) + " " + args + " </dev/null 2>&1";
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
      {at + "--run NONE.COM", 2, "vorkmag: cannot run NONE.COM: file not found"},
      {"--dir /no/such/folder --run HELLO.COM", 2,
       "vorkmag: the magazine directory /no/such/folder"},
      {"--bogus", 2, "vorkmag: unknown option \"--bogus\""},
      {"--version", 0, "vorkmag "},
      {"--help", 0, "Usage: vorkmag"},
  };
  for (const Case& c : cases) {
    Outcome got = Vorkmag(c.args);
    EXPECT_EQ(got.status, c.status) << c.args << "\n" << got.output;
    EXPECT_EQ(got.output.substr(0, c.output.size()), c.output) << c.args;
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
  EXPECT_EQ(got.status, 1);
  EXPECT_NE(got.output.find("standard input ended while the program waited for a key"),
            std::string::npos)
      << got.output;
}

}  // namespace
}  // namespace vorkmag
