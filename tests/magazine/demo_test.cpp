// The demo issue in the running magazine: every entry of every menu is opened, each of
// its pages must appear, the quit dialog opens and cancels, and the QUIT exit ends the
// magazine with every file under its stored name again; Quit-ANSI shows the closing
// screen, which asks for the key the front end waits for.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "command/command.h"
#include "shell/shell.h"
#include "vpc/board/machine.h"
#include "vpc/dos/kernel.h"
#include "vpc/script/scenario.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
  int menu, item;
  std::vector<std::string> pages;  // stored names of the programs it shows, in order
};

// clang-format off
const Entry kEntries[] = {
  {1, 1, {"QZNEWS1"}}, {1, 2, {"QZNEWS2"}}, {1, 3, {"QZNEWS3"}}, {1, 4, {"QZNEWS4", "QZNEWS5"}},
  {1, 5, {"CREDITS"}},
  {2, 1, {"GAME1"}}, {2, 2, {"GAME2"}}, {2, 3, {"GAME3"}}, {2, 4, {"GAME4"}}, {2, 5, {"GAME5"}},
  {2, 6, {"GAME6"}}, {2, 7, {"GAME7"}}, {2, 8, {"GAME9"}}, {2, 9, {"GAME10"}}, {2, 10, {"GAME11"}},
  {3, 1, {"QZBOMB1", "QZBOMB2"}}, {3, 2, {"QZBOMB3", "QZBOMB4"}}, {3, 3, {"QZBOMB5", "QZBOMB6"}},
  {3, 4, {"QZBOMB7", "QZBOMB8"}},
  {4, 1, {"BBSPROG1"}}, {4, 2, {"BBSPROG2"}}, {4, 3, {"BBSPROG3"}},
  {5, 1, {"AFRAID"}}, {5, 2, {"QZSITES"}}, {5, 3, {"QZAPPLY"}},
  {6, 1, {"QZADD1"}},
  {7, 1, {"QZLDADD1"}}, {7, 2, {"QZLDADD2"}}, {7, 3, {"QZLDADD3"}}, {7, 4, {"QZLDADD4"}},
  {7, 5, {"QZLDADD5"}}, {7, 6, {"QZLDADD6"}},
};
// clang-format on

std::vector<std::string> SourceLines(const std::string& name) {
  std::ifstream in(std::string(VORK_DEMO_SOURCES) + "/" + name + ".TXT", std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A page of the demo issue has its title on its fourth line.
std::string TitleOf(const std::string& name) {
  std::vector<std::string> lines = SourceLines(name);
  return lines.size() > 3 ? lines[3] : "";
}
bool Pages(const std::string& name) {
  return SourceLines(name).size() > 25;
}

std::string Row(const std::vector<uint8_t>& dump, int row) {
  std::string text;
  for (int column = 0; column < 80; ++column)
    text += static_cast<char>(dump[((row - 1) * 80 + column) * 2]);
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

std::set<std::string> Files(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// Runs the magazine on the issue in `dir`, driven by `scenario`.
vpc::script::RunResult RunDemo(const fs::path& dir, const std::string& scenario) {
  vpc::script::Scenario parsed;
  std::string error;
  vpc::script::RunResult failed;
  failed.ok = false;
  if (!vpc::script::Scenario::Parse(scenario, &parsed, &error)) {
    failed.error = error;
    return failed;
  }
  vpc::Machine machine;
  vpc::MachineScope scope(machine);
  vpc::dos::Kernel* kernel =
      vpc::dos::Kernel::Install(machine, dir.string(), command::InterpreterMain, &error);
  if (kernel == nullptr) {
    failed.error = error;
    return failed;
  }
  vpc::script::Runner runner(machine, parsed);
  return runner.Run([&] { return kernel->StartNative("VORKMAG.EXE", shell::ShellMain); });
}

TEST(DemoIssue, EveryEntryShowsItsPagesAndTheMagazineEndsWithItsFilesInPlace) {
  // The process id too: the same test may run at the same time from another build.
  fs::path dir = fs::path(::testing::TempDir()) / ("demo-issue-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::copy(VORK_DEMO_DIR, dir);
  std::set<std::string> before = Files(dir);
  ASSERT_TRUE(before.count("QZLOGO.CHR") && before.count("VORK.CHR") && before.count("LOG.CHR") &&
              before.count("quit.ans"));

  // The scenario: past the intro, then every entry; a dump of each page while it waits.
  std::string scenario = "dump intro\nkey Space\ndump logo\n";
  std::vector<std::string> expected_titles;
  for (const Entry& entry : kEntries) {
    scenario += "key Down";
    for (int m = 1; m < entry.menu; ++m) scenario += " Right";
    for (int i = 1; i < entry.item; ++i) scenario += " Down";
    scenario += " Enter\n";
    for (const std::string& page : entry.pages) {
      scenario += "dump " + page + "\n";
      expected_titles.push_back(TitleOf(page));
      // A page longer than the screen is read with the paging keys and left with Escape,
      // which the front end's own wait takes too: the next key opens the menus. A page of
      // one screen stays until the front end's wait takes a key.
      if (Pages(page)) {
        scenario += "key PgDn\ndump " + page + "-more\nkey Esc\n";
      } else {
        scenario += "key w\n";
      }
    }
  }
  scenario += "key Down Esc\ndump dialog\nkey Enter\ndump cancelled\n";
  scenario += "key Down Left Enter\ndump LOG\nkey q\ndump end\n";

  vpc::script::RunResult result = RunDemo(dir, scenario);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.program_ended);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(result.not_reached.empty());

  const std::vector<std::vector<uint8_t>>& dumps = result.dumps;
  size_t at = 0;
  ASSERT_GT(dumps.size(), 2u);
  EXPECT_NE(Row(dumps[at++], 23).find("Press a key to open the magazine"), std::string::npos);
  EXPECT_EQ(Row(dumps[at], 1).substr(0, 6), " Misc.");
  EXPECT_NE(Row(dumps[at++], 23).find("Down arrow or mouse: menus"), std::string::npos);
  for (const Entry& entry : kEntries) {
    for (const std::string& page : entry.pages) {
      SCOPED_TRACE(page);
      ASSERT_LT(at, dumps.size());
      EXPECT_EQ(Row(dumps[at], 4), TitleOf(page));
      if (!Pages(page)) {
        ++at;
        continue;
      }
      // 24 rows a screenful over the prompt: one page down shows the source's rows from
      // 25 on at the top.
      size_t screens = (SourceLines(page).size() + 23) / 24;
      EXPECT_EQ(Row(dumps[at++], 25).substr(0, 9), "-- 1/" + std::to_string(screens) + " --");
      ASSERT_LT(at, dumps.size());
      std::vector<std::string> lines = SourceLines(page);
      EXPECT_EQ(Row(dumps[at], 1), lines[24].substr(0, lines[24].find_last_not_of(' ') + 1));
      EXPECT_EQ(Row(dumps[at++], 25).substr(0, 9), "-- 2/" + std::to_string(screens) + " --");
    }
  }
  ASSERT_EQ(dumps.size(), at + 4);
  EXPECT_NE(Row(dumps[at++], 10).find("Use Arrow keys to switch"), std::string::npos);
  EXPECT_EQ(Row(dumps[at++], 1).substr(0, 6), " Misc.");
  EXPECT_EQ(Row(dumps[at++], 4), TitleOf("LOG"));
  EXPECT_EQ(Files(dir), before);
  fs::remove_all(dir);
}

// After Quit-ANSI the front end waits for a key: the closing screen fills the screen in
// the magazine's blue and its last line asks for that key.
TEST(DemoIssue, TheClosingScreenAsksForTheKeyTheFrontEndWaitsFor) {
  fs::path dir = fs::path(::testing::TempDir()) / "demo-closing";
  fs::remove_all(dir);
  fs::copy(VORK_DEMO_DIR, dir);
  // The dialog starts on Cancel; Quit-ANSI is to its left.
  vpc::script::RunResult result =
      RunDemo(dir, "key Space\nkey Down Esc\nkey Left Enter\ndump closing\nkey x\n");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.program_ended);
  ASSERT_EQ(result.dumps.size(), 1u);
  const std::vector<uint8_t>& closing = result.dumps[0];
  int last_row = 0;
  for (int row = 1; row <= 25; ++row) {
    if (!Row(closing, row).empty()) last_row = row;
  }
  EXPECT_NE(Row(closing, last_row).find("Press any key"), std::string::npos)
      << Row(closing, last_row);
  EXPECT_NE(Row(closing, 7).find("Thanks for reading VorK."), std::string::npos);
  for (int cell = 0; cell < 80 * 25; ++cell) {
    ASSERT_EQ(closing[cell * 2 + 1] >> 4, 1)
        << "row " << cell / 80 + 1 << " column " << cell % 80 + 1 << " is not on blue";
  }
  fs::remove_all(dir);
}

}  // namespace
