// PROBE.COM in DOSBox: the real-mode build (start-up, pc.h, the linker script) works on a
// PC, and FEED.COM feeds keys at the program's input waits and dumps the screens there. On
// the virtual PC's 8086 and 80186 the start-up refuses to run. A NASM program of 386 code
// gives the same screen on the virtual PC's 386 as in DOSBox.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/dosbuild/dosbox_run.h"
#include "vpc/script/scenario.h"

namespace dosbuild_test {
namespace {

constexpr uint8_t kText = 0x07;
constexpr uint8_t kTitle = 0x1E;
constexpr uint8_t kFullBlock = 0xDB;

struct Line {
  int row;
  const char* text;
};

// PROBE.COM's screen: the rows it has written so far, the cursor where the video BIOS put
// it (row 9, column 10, counted from 0) or where DOS left it after its "$" string.
std::vector<uint8_t> ProbeScreen(std::initializer_list<Line> lines, int cursor_column) {
  std::vector<uint8_t> screen(vpc::script::kDumpSize);
  for (size_t cell = 0; cell < 2000; ++cell) {
    screen[cell * 2] = ' ';
    screen[cell * 2 + 1] = kText;
  }
  for (const Line& line : lines) {
    for (int i = 0; line.text[i] != '\0'; ++i) {
      screen[(line.row * 80 + i) * 2] = static_cast<uint8_t>(line.text[i]);
    }
  }
  for (int i = 0; i < 10; ++i) screen[i * 2 + 1] = kTitle;
  for (int colour = 0; colour < 16; ++colour) {
    screen[(80 + colour) * 2] = kFullBlock;
    screen[(80 + colour) * 2 + 1] = static_cast<uint8_t>(colour);
  }
  screen[4000] = static_cast<uint8_t>(cursor_column);
  screen[4001] = 9;
  screen[4002] = 3;
  return screen;
}

const std::vector<uint8_t> kBeforeKeys = ProbeScreen({{0, "VORK PROBE"},
                                                      {2, "CURSOR  090A"},
                                                      {3, "PSP     OK"},
                                                      {4, "CTOR    OK"},
                                                      {5, "BSS     OK"},
                                                      {6, "MEMORY  OK"},
                                                      {7, "KEY"}},
                                                     10);
const std::vector<uint8_t> kAfterFirstKey = ProbeScreen({{0, "VORK PROBE"},
                                                         {2, "CURSOR  090A"},
                                                         {3, "PSP     OK"},
                                                         {4, "CTOR    OK"},
                                                         {5, "BSS     OK"},
                                                         {6, "MEMORY  OK"},
                                                         {7, "KEY     1E61"}},
                                                        10);
const std::vector<uint8_t> kFinal = ProbeScreen({{0, "VORK PROBE"},
                                                 {2, "CURSOR  090A"},
                                                 {3, "PSP     OK"},
                                                 {4, "CTOR    OK"},
                                                 {5, "BSS     OK"},
                                                 {6, "MEMORY  OK"},
                                                 {7, "KEY     1E61"},
                                                 {8, "POLLED  011B"},
                                                 {9, "          DONE"},
                                                 {10, "FILE    OK"}},
                                                14);

struct ProbeCase {
  const char* name;
  const char* scenario;
  std::vector<std::vector<uint8_t>> dumps;
  const char* report;
  bool file_written;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProbeInDosbox, KeysAtInputWaitsAndDumps) {
  const ProbeCase cases[] = {
      {"a key at the blocking read, one at the polls; a mouse move gives no key",
       "dump read.bin\nmouse 1 1\nkey a\ndump polls.bin\nkey Esc\ndump end.bin\n",
       {kBeforeKeys, kAfterFirstKey, kFinal},
       "not-reached 0 flags 0",
       true},
      {"two keys of one line both wait in the buffer",
       "dump read.bin\nkey a Esc\ndump end.bin\n",
       {kBeforeKeys, kFinal},
       "not-reached 0 flags 0",
       true},
      {"a script that ends while the program waits ends the program",
       "dump read.bin\n",
       {kBeforeKeys},
       "not-reached 0 flags 3",
       false},
      {"lines after the program's end: dumps show the last screen, keys are not reached",
       "key a\nkey Esc\nkey x\ndump late.bin\n",
       {kFinal},
       "not-reached 1 flags 0",
       true},
  };
  for (const ProbeCase& c : cases) {
    TempDir drive_c("probe-c");
    ReplaySetup setup;
    setup.drive_c = drive_c.path();
    setup.programs = {"PROBE.COM"};
    setup.program = "D:\\PROBE.COM";
    Replay replay = ReplayInDosbox(c.scenario, setup);
    ASSERT_TRUE(replay.ok) << c.name << ": " << replay.error;
    EXPECT_EQ(replay.report, c.report) << c.name;
    ASSERT_EQ(replay.dumps.size(), c.dumps.size()) << c.name;
    for (size_t i = 0; i < c.dumps.size(); ++i) {
      ASSERT_EQ(replay.dumps[i].size(), vpc::script::kDumpSize) << c.name << ", dump " << i + 1;
      EXPECT_EQ(vpc::script::DumpText(replay.dumps[i]), vpc::script::DumpText(c.dumps[i]))
          << c.name << ", dump " << i + 1 << "\n"
          << c.scenario;
    }
    std::filesystem::path file = drive_c.path() / "PROBE.TXT";
    EXPECT_EQ(std::filesystem::exists(file), c.file_written) << c.name;
    if (c.file_written) {
      EXPECT_EQ(ReadFile(file), "written by PROBE.COM\r\n") << c.name;
    }
  }
}

TEST(ProbeOnOlderProcessors, TheStartUpSaysItNeedsA386) {
  for (const char* cpu : {"8086", "80186"}) {
    TempDir drive_c("probe-old");
    std::filesystem::copy_file(DosBuildDir() / "PROBE.COM", drive_c.path() / "PROBE.COM");
    std::filesystem::path output = drive_c.path() / "output.txt";
    std::string command = std::string(VORK_VORKMAG) + " --cpu " + cpu + " --dir '" +
                          drive_c.path().string() + "' --run PROBE.COM >'" + output.string() +
                          "' 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << cpu;
    EXPECT_EQ(WEXITSTATUS(status), 9) << cpu;
    EXPECT_EQ(ReadFile(output), "This program needs a 386 or later.\r\n") << cpu;
    EXPECT_FALSE(std::filesystem::exists(drive_c.path() / "PROBE.TXT")) << cpu;
  }
}

TEST(I386Program, TheVirtualPcs386ShowsWhatDosboxShows) {
  TempDir vpc_c("i386-vpc");
  TempDir dos_c("i386-dos");
  TempDir work("i386-work");
  std::filesystem::copy_file(VORK_I386_COM, vpc_c.path() / "I386.COM");
  std::filesystem::copy_file(VORK_I386_COM, dos_c.path() / "I386.COM");
  const std::filesystem::path dump = work.path() / "vpc.bin";
  const std::filesystem::path script = work.path() / "scenario.txt";
  std::ofstream(script) << "dump " << dump.string() << "\n";
  const std::filesystem::path output = work.path() / "output.txt";
  const std::string command = std::string(VORK_VORKMAG) + " --cpu 386 --dir '" +
                              vpc_c.path().string() + "' --script '" + script.string() +
                              "' --run I386.COM >'" + output.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(output);
  const std::string vpc_screen = ReadFile(dump);

  ReplaySetup setup;
  setup.drive_c = dos_c.path();
  setup.program = "C:\\I386.COM";
  Replay dos = ReplayInDosbox("dump end.bin\n", setup);
  ASSERT_TRUE(dos.ok) << dos.error;
  ASSERT_EQ(dos.dumps.size(), 1u);
  ASSERT_EQ(vpc_screen.size(), vpc::script::kDumpSize);
  EXPECT_EQ(vpc::script::DumpText(std::vector<uint8_t>(vpc_screen.begin(), vpc_screen.end())),
            vpc::script::DumpText(dos.dumps[0]))
      << "left: the virtual PC's 386, right: DOSBox";
}

}  // namespace
}  // namespace dosbuild_test
