// The magazine front end on the virtual PC, driven by scripted keys on a test magazine
// whose entries write their own file names into video memory.
#include "shell/shell.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "command/command.h"
#include "platform/dos.h"
#include "vpc/bios/keyboard.h"
#include "vpc/bios/typing.h"
#include "vpc/bios/video.h"
#include "vpc/board/machine.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/dos/kernel.h"
#include "vpc/frontend/start.h"
#include "vpc/script/scenario.h"

namespace {

namespace fs = std::filesystem;
using vpc::Machine;
using vpc::Registers;

// One thing that happened, in order: a command line the interpreter received (with the
// screen as it was then) or a key the front end read.
struct Event {
  enum class Kind { kLine, kKey } kind;
  std::string line;
  uint16_t key = 0;
  std::vector<uint8_t> screen;  // the screen when the interpreter started or the key was read
  bool logo_stored = false;     // kKey: QZLOGO.CHR was on the disk when the key was read
};

std::set<std::string> Files(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

struct MagazineRun {
  std::vector<Event> events;
  vpc::script::RunResult result;
  std::set<std::string> files_before;
  std::set<std::string> files_after;

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const Event& e : events) {
      if (e.kind == Event::Kind::kLine) lines.push_back(e.line);
    }
    return lines;
  }
  // The screens at the keys the front end read after the n-th one.
  std::vector<std::vector<uint8_t>> ScreensAtKeysAfter(size_t n) const {
    std::vector<std::vector<uint8_t>> out;
    size_t keys = 0;
    for (const Event& e : events) {
      if (e.kind != Event::Kind::kKey) continue;
      if (keys++ >= n) out.push_back(e.screen);
    }
    return out;
  }
  // The events after the n-th key the front end read, as "line" texts and "KEY" marks.
  std::vector<std::string> TimelineAfterKey(size_t n) const {
    std::vector<std::string> out;
    size_t keys = 0;
    for (const Event& e : events) {
      if (keys >= n) out.push_back(e.kind == Event::Kind::kLine ? e.line : "KEY");
      if (e.kind == Event::Kind::kKey) ++keys;
    }
    return out;
  }
  const Event* LineEvent(const std::string& line, int occurrence = 0) const {
    for (const Event& e : events) {
      if (e.kind == Event::Kind::kLine && e.line == line && occurrence-- == 0) return &e;
    }
    return nullptr;
  }
};

// Character and attribute of a dump's cell, rows and columns counted from 1.
uint8_t Char(const std::vector<uint8_t>& screen, int row, int column) {
  return screen[((row - 1) * 80 + column - 1) * 2];
}
uint8_t Attr(const std::vector<uint8_t>& screen, int row, int column) {
  return screen[((row - 1) * 80 + column - 1) * 2 + 1];
}
std::string Text(const std::vector<uint8_t>& screen, int row, int column, int count) {
  std::string text;
  for (int c = column; c < column + count; ++c) text += static_cast<char>(Char(screen, row, c));
  return text;
}
bool RowHolds(const std::vector<uint8_t>& screen, int row, const std::string& text) {
  return Text(screen, row, 1, 80).find(text) != std::string::npos;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id too: the same test may run at the same time from another build.
    dir_ = fs::path(::testing::TempDir()) /
           ("magazine-" + std::to_string(::getpid()) + "-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& entry : fs::directory_iterator(VORK_TEST_MAGAZINE)) {
      fs::copy_file(entry.path(), dir_ / entry.path().filename());
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the front end under `scenario` and records what happened.
  MagazineRun RunMagazine(const std::string& scenario_text, vpc::MachineOptions options = {},
                          const std::vector<uint16_t>& keys_before = {}) {
    MagazineRun run;
    run.files_before = Files(dir_);
    vpc::script::Scenario scenario;
    std::string error;
    EXPECT_TRUE(vpc::script::Scenario::Parse(scenario_text, &scenario, &error)) << error;
    Machine machine(options);
    vpc::MachineScope scope(machine);
    vpc::dos::Kernel* kernel =
        vpc::dos::Kernel::Install(machine, dir_.string(), command::InterpreterMain, &error);
    EXPECT_NE(kernel, nullptr) << error;
    if (kernel == nullptr) return run;
    kernel->AddNativeProgram(vpc::dos::kInterpreterPath, [&] {
      char tail[128];
      platform::DosCommandTail(tail, sizeof tail);
      std::string line = tail;
      line = line.substr(line.find("/C") + 2);
      if (!line.empty() && line[0] == ' ') line.erase(0, 1);
      run.events.push_back({Event::Kind::kLine, line, 0, vpc::script::DumpScreen(machine)});
      return command::InterpreterMain();
    });
    // Keys the front end reads (the test entries and the interpreter read none).
    machine.InstallVector(0x16, "recording keyboard", [&](Registers& r) {
      uint8_t service = r.ah();
      machine.keyboard().Service(r);
      if (service == 0x00 || service == 0x10) {
        run.events.push_back({Event::Kind::kKey, "", r.ax(), vpc::script::DumpScreen(machine),
                              fs::exists(dir_ / "QZLOGO.CHR")});
      }
    });
    for (uint16_t key : keys_before) vpc::TypeCode(machine.keyboard_controller(), key);
    vpc::script::Runner runner(machine, scenario);
    // The magazine's block is the one vorkmag gives it, near data and all.
    run.result = runner.Run([&] {
      return kernel->StartNative("VORKMAG.EXE", shell::ShellMain, "",
                                 vpc::frontend::kMagazineParagraphs);
    });
    run.files_after = Files(dir_);
    EXPECT_TRUE(run.result.ok) << run.result.error;
    return run;
  }

  fs::path dir_;
};

const std::vector<std::string> kStartupLines = {"REN VORK.CHR INTRO.COM", "REN QZLOGO.CHR MAIN.COM",
                                                "INTRO.COM|REN INTRO.COM VORK.CHR", "MAIN.COM"};

// The keys that choose menu m, item i from the bar: Down opens menu 1, Right moves on.
std::string ChooseKeys(int menu, int item) {
  std::string keys = "key Down";
  for (int m = 1; m < menu; ++m) keys += " Right";
  for (int i = 1; i < item; ++i) keys += " Down";
  return keys + " Enter\n";
}

struct EntryCase {
  int menu, item;
  // The lines after the choice, with KEY where the front end waits for a key.
  std::vector<std::string> timeline;
  // The page on the screen at each of those waits: the stored name of the program shown.
  std::vector<std::string> pages;
};

std::vector<EntryCase> LauncherCases() {
  auto simple = [](int menu, int item, const std::string& stored, const std::string& run) {
    return EntryCase{
        menu,
        item,
        {"REN " + stored + " " + run + "|" + run + "|REN " + run + " " + stored, "KEY", "MAIN.COM"},
        {stored}};
  };
  return {
      simple(1, 1, "QZNEWS1.CHR", "NOTICE.COM"),
      simple(1, 2, "QZNEWS2.CHR", "NOTICE2.COM"),
      simple(1, 3, "QZNEWS3.CHR", "NOTICE3.COM"),
      {1,
       4,
       {"REN QZNEWS4.CHR NOTICE4A.COM|REN QZNEWS5.CHR NOTICE4B.COM", "NOTICE4A.COM", "KEY",
        "NOTICE4B.COM", "REN NOTICE4A.COM QZNEWS4.CHR|REN NOTICE4B.COM QZNEWS5.CHR", "KEY",
        "MAIN.COM"},
       {"QZNEWS4.CHR", "QZNEWS5.CHR"}},
      simple(1, 5, "CREDITS.CHR", "CREDIT.COM"),
      simple(2, 1, "GAME1.CHR", "F29.COM"),
      simple(2, 2, "GAME2.CHR", "TENNIS.COM"),
      simple(2, 3, "GAME3.CHR", "VIKING.COM"),
      simple(2, 4, "GAME4.CHR", "NO.COM"),
      simple(2, 5, "GAME5.CHR", "MIGHTY.COM"),
      simple(2, 6, "GAME6.CHR", "OPERATE.COM"),
      simple(2, 7, "GAME7.CHR", "FATAL.COM"),
      simple(2, 8, "GAME9.CHR", "PICK.COM"),
      simple(2, 9, "GAME10.CHR", "RAJ.COM"),
      simple(2, 10, "GAME11.CHR", "COMBAT.COM"),
      {3,
       1,
       {"REN QZBOMB1.CHR BOMB1.COM|BOMB1.COM|REN BOMB1.COM QZBOMB1.CHR", "KEY",
        "REN QZBOMB2.CHR BOMB2.COM|BOMB2.COM|REN BOMB2.COM QZBOMB2.CHR", "KEY", "MAIN.COM"},
       {"QZBOMB1.CHR", "QZBOMB2.CHR"}},
      {3,
       2,
       {"REN QZBOMB3.CHR BOMB3.COM|REN QZBOMB4.CHR BOMB4.COM", "BOMB3.COM", "KEY",
        "BOMB4.COM|REN BOMB4.COM QZBOMB4.CHR|REN BOMB3.COM QZBOMB3.CHR", "KEY", "MAIN.COM"},
       {"QZBOMB3.CHR", "QZBOMB4.CHR"}},
      {3,
       3,
       {"REN QZBOMB5.CHR BOMB5.COM|REN QZBOMB6.CHR BOMB6.COM", "BOMB5.COM", "KEY",
        "BOMB6.COM|REN BOMB5.COM QZBOMB5.CHR|REN BOMB6.COM QZBOMB6.CHR", "KEY", "MAIN.COM"},
       {"QZBOMB5.CHR", "QZBOMB6.CHR"}},
      {3,
       4,
       {"REN QZBOMB7.CHR BOMB7.COM|REN QZBOMB8.CHR BOMB8.COM", "BOMB7.COM", "KEY",
        "BOMB8.COM|REN BOMB7.COM QZBOMB7.CHR|REN BOMB8.COM QZBOMB8.CHR", "KEY", "MAIN.COM"},
       {"QZBOMB7.CHR", "QZBOMB8.CHR"}},
      simple(4, 1, "BBSPROG1.CHR", "LSD.COM"),
      simple(4, 2, "BBSPROG2.CHR", "CELERITY.COM"),
      simple(4, 3, "BBSPROG3.CHR", "VISION.COM"),
      simple(5, 1, "AFRAID.CHR", "MEMBERS.COM"),
      simple(5, 2, "QZSITES.CHR", "SITES.COM"),
      simple(5, 3, "QZAPPLY.CHR", "APPLY.COM"),
      simple(6, 1, "QZADD1.CHR", "ADD1.COM"),
      simple(7, 1, "QZLDADD1.CHR", "LD1.COM"),
      simple(7, 2, "QZLDADD2.CHR", "LD2.COM"),
      simple(7, 3, "QZLDADD3.CHR", "LD3.COM"),
      simple(7, 4, "QZLDADD4.CHR", "LD4.COM"),
      simple(7, 5, "QZLDADD5.CHR", "LD5.COM"),
      simple(7, 6, "QZLDADD6.CHR", "LD6.COM"),
  };
}

TEST_F(ShellTest, EveryLauncherEntryRunsItsLinesWithItsWaitsAndRestoresNames) {
  for (const EntryCase& c : LauncherCases()) {
    SCOPED_TRACE(::testing::Message() << "menu " << c.menu << " item " << c.item);
    TearDown();
    SetUp();
    std::string scenario = "key Space\n" + ChooseKeys(c.menu, c.item);
    for (const std::string& step : c.timeline) {
      if (step == "KEY") scenario += "key w\n";
    }
    scenario += "dump after\n";
    MagazineRun run = RunMagazine(scenario);
    std::vector<std::string> lines = run.Lines();
    ASSERT_GE(lines.size(), kStartupLines.size());
    EXPECT_TRUE(std::equal(kStartupLines.begin(), kStartupLines.end(), lines.begin()));
    // Keys read: Space (after the intro), then the keys of the choice.
    size_t choice_keys = 2 + static_cast<size_t>(c.menu - 1) + static_cast<size_t>(c.item - 1);
    EXPECT_EQ(run.TimelineAfterKey(1 + choice_keys), c.timeline);

    // Menu 1 hides the bar before its first command; the others leave it on row 1.
    const Event* first = run.LineEvent(c.timeline[0]);
    ASSERT_NE(first, nullptr);
    if (c.menu == 1) {
      EXPECT_EQ(Char(first->screen, 1, 1), 0);
      EXPECT_EQ(Attr(first->screen, 1, 40), 0);
    } else {
      EXPECT_EQ(Text(first->screen, 1, 2, 5), "Misc.");
      EXPECT_EQ(Attr(first->screen, 1, 40), 0x47);
    }
    // Each page appeared and stood on the screen while the front end waited for its key.
    std::vector<std::vector<uint8_t>> waits = run.ScreensAtKeysAfter(1 + choice_keys);
    ASSERT_EQ(waits.size(), c.pages.size());
    for (size_t i = 0; i < c.pages.size(); ++i) {
      EXPECT_EQ(Text(waits[i], 13, 31, static_cast<int>(c.pages[i].size())), c.pages[i]);
    }
    // Every entry has its stored name again; the logo keeps its run name meanwhile.
    std::set<std::string> expected = run.files_before;
    expected.erase("QZLOGO.CHR");
    expected.insert("MAIN.COM");
    EXPECT_EQ(run.files_after, expected);
  }
}

TEST_F(ShellTest, MenuEightPrintsItsMessageAtThePrintPositionWithoutAWait) {
  MagazineRun run = RunMagazine("key Space\n" + ChooseKeys(8, 1) + "dump after\n");
  EXPECT_EQ(run.TimelineAfterKey(1 + 2 + 7), std::vector<std::string>{"MAIN.COM"});
  const Event* logo_again = run.LineEvent("MAIN.COM", 1);
  ASSERT_NE(logo_again, nullptr);
  // The logo left the cursor at row 24, column 1: the message went there and the line
  // break scrolled rows 1 to 24 up by one.
  EXPECT_EQ(Text(logo_again->screen, 23, 1, 35), "Sorry. VGA Gifs will be in shortly.");
}

TEST_F(ShellTest, QuitExitRunsTheClosingProgramAndGivesTheLogoItsNameBeforeTheLastKey) {
  MagazineRun run = RunMagazine("key Space\n" + ChooseKeys(9, 1) + "dump closing\nkey q\n");
  EXPECT_EQ(run.TimelineAfterKey(1 + 2 + 8),
            (std::vector<std::string>{"REN LOG.CHR QUIT.COM|QUIT.COM|REN QUIT.COM LOG.CHR",
                                      "REN MAIN.COM QZLOGO.CHR", "KEY"}));
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.back().kind, Event::Kind::kKey);
  EXPECT_TRUE(run.events.back().logo_stored);
  EXPECT_TRUE(run.result.program_ended);
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.files_after, run.files_before);
  // The screen stays as the closing program left it: its name, the bar still on row 1.
  ASSERT_EQ(run.result.dumps.size(), 1u);
  EXPECT_EQ(Text(run.result.dumps[0], 13, 31, 7), "LOG.CHR");
  EXPECT_EQ(Attr(run.result.dumps[0], 1, 40), 0x47);
}

// The quit dialog's window and its buttons, with `current` highlighted.
void ExpectDialog(const std::vector<uint8_t>& screen, int current) {
  EXPECT_EQ(Char(screen, 8, 10), 0xC9);
  EXPECT_EQ(Char(screen, 8, 78), 0xBB);
  EXPECT_EQ(Char(screen, 18, 10), 0xC8);
  EXPECT_EQ(Char(screen, 18, 78), 0xBC);
  EXPECT_EQ(Attr(screen, 8, 10), 0x74);
  EXPECT_EQ(Text(screen, 10, 11, 60),
            " Use Arrow keys to switch, and then  press ENTER to Select. ");
  struct Box {
    int left, right;
    const char* caption;
  };
  const Box boxes[] = {{16, 28, "Quit-ANSI"}, {38, 47, "Cancel"}, {59, 71, "Quit Fast"}};
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(boxes[b].caption);
    EXPECT_EQ(
        Text(screen, 15, boxes[b].left + 2, static_cast<int>(std::string(boxes[b].caption).size())),
        boxes[b].caption);
    uint8_t expected = b + 1 == current ? 0x79 : 0x71;
    EXPECT_EQ(Attr(screen, 14, boxes[b].left), expected);
    EXPECT_EQ(Attr(screen, 16, boxes[b].right), expected);
  }
  EXPECT_EQ(Char(screen, 1, 1), 0x20);  // rows 1-24 were cleared, the bar hidden
  EXPECT_EQ(Attr(screen, 1, 1), 0x07);
}

TEST_F(ShellTest, QuitFastClearsTheScreenRestoresTheLogoAndEnds) {
  MagazineRun run =
      RunMagazine("key Space Down Esc\ndump dialog\nkey Right\ndump moved\nkey Enter\ndump end\n");
  ASSERT_EQ(run.result.dumps.size(), 3u);
  ExpectDialog(run.result.dumps[0], 2);
  ExpectDialog(run.result.dumps[1], 3);
  const std::vector<uint8_t>& end = run.result.dumps[2];
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(Text(end, row, 1, 80), std::string(80, ' ')) << row;
    EXPECT_EQ(Attr(end, row, 80), 0x07);
  }
  EXPECT_EQ(end[4000], 0);  // cursor column
  EXPECT_EQ(end[4001], 0);  // cursor row
  EXPECT_EQ(run.Lines().back(), "ren MAIN.COM QZLOGO.CHR");
  EXPECT_TRUE(run.result.program_ended);
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.files_after, run.files_before);
}

TEST_F(ShellTest, QuitAnsiTypesTheScreenBelowTheDialogThenEnds) {
  MagazineRun run =
      RunMagazine("key Space Down Esc Left\ndump dialog\nkey Enter\ndump ansi\nkey x\ndump end\n");
  ASSERT_EQ(run.result.dumps.size(), 3u);
  ExpectDialog(run.result.dumps[0], 1);
  const std::vector<uint8_t>& ansi = run.result.dumps[1];
  EXPECT_EQ(Text(ansi, 21, 1, 31), "Goodbye from the test magazine.");
  EXPECT_EQ(Attr(ansi, 21, 1), 0x0E);  // bold yellow from the ANSI file
  EXPECT_EQ(Char(ansi, 8, 10), 0xC9);  // the dialog stays while the screen is shown
  std::vector<std::string> lines = run.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "type quit.ans");
  EXPECT_EQ(lines.back(), "ren MAIN.COM QZLOGO.CHR");
  const std::vector<uint8_t>& end = run.result.dumps[2];
  EXPECT_EQ(Text(end, 21, 1, 20), std::string(20, ' '));
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.files_after, run.files_before);
}

TEST_F(ShellTest, CancelPutsTheBlankRowsBackAndANewEscapeOpensAFreshDialog) {
  MagazineRun run = RunMagazine(
      "key Space Down Esc Right Right\n"  // Cancel, Quit Fast, wraps to Quit-ANSI
      "dump wrapped\n"
      "key Right Enter\n"  // back on Cancel, chosen
      "dump menus\n"
      "key Down Esc\n"
      "dump again\n");
  ASSERT_EQ(run.result.dumps.size(), 3u);
  ExpectDialog(run.result.dumps[0], 1);
  // After Cancel the main loop ran the logo again; at that moment rows 1-24 were blank.
  const Event* logo = run.LineEvent("MAIN.COM", 1);
  ASSERT_NE(logo, nullptr);
  for (int row = 1; row <= 24; ++row)
    EXPECT_EQ(Text(logo->screen, row, 1, 80), std::string(80, ' ')) << row;
  EXPECT_EQ(Text(run.result.dumps[1], 1, 2, 5), "Misc.");
  ExpectDialog(run.result.dumps[2], 2);
  EXPECT_FALSE(run.result.program_ended);
}

TEST_F(ShellTest, EscapeInTheDialogMakesQuitFastCurrentAndLeftWrapsToIt) {
  MagazineRun run =
      RunMagazine("key Space Down Esc Esc\ndump escaped\nkey Left Left\ndump wrapped\n");
  ASSERT_EQ(run.result.dumps.size(), 2u);
  ExpectDialog(run.result.dumps[0], 3);
  ExpectDialog(run.result.dumps[1], 1);
}

// Each opening of the dialog puts its strings in the magazine's near data; cancelling it
// must give them back, or a reader who keeps changing their mind runs out of memory.
TEST_F(ShellTest, TheDialogCancelledAgainAndAgainStillOpens) {
  std::string scenario = "key Space\n";
  for (int i = 0; i < 150; ++i) scenario += "key Down Esc Enter\n";
  MagazineRun run = RunMagazine(scenario + "key Down Esc\ndump dialog\n");
  ASSERT_EQ(run.result.dumps.size(), 1u);
  ExpectDialog(run.result.dumps[0], 2);
  EXPECT_FALSE(run.result.program_ended);
}

TEST_F(ShellTest, StartsWithMainComPresentAndTheLogoAbsent) {
  fs::rename(dir_ / "QZLOGO.CHR", dir_ / "MAIN.COM");
  MagazineRun run = RunMagazine("key Space\ndump menus\n");
  ASSERT_EQ(run.result.dumps.size(), 1u);
  EXPECT_EQ(Text(run.result.dumps[0], 13, 31, 10), "QZLOGO.CHR");  // the logo ran as MAIN.COM
  EXPECT_EQ(Text(run.result.dumps[0], 1, 2, 5), "Misc.");
  EXPECT_EQ(run.files_after, run.files_before);
}

TEST_F(ShellTest, StartsWithNeitherLogoFileAndTheMenusStillWork) {
  fs::remove(dir_ / "QZLOGO.CHR");
  MagazineRun run = RunMagazine("key Space\ndump menus\nkey Down\ndump open\n");
  ASSERT_EQ(run.result.dumps.size(), 2u);
  EXPECT_TRUE(RowHolds(run.result.dumps[0], 2, "Bad command or file name") ||
              RowHolds(run.result.dumps[0], 24, "Bad command or file name"));
  EXPECT_EQ(Text(run.result.dumps[1], 3, 4, 11), "VorK Notice");
  EXPECT_EQ(Attr(run.result.dumps[1], 3, 3), 0x70);  // item 1 highlighted
}

// An entry whose program is missing names it on the console, one line a file, before the
// interpreter's own complaints; a program found under its run name is not missing.
TEST_F(ShellTest, AMissingEntryNamesItsFile) {
  fs::remove(dir_ / "QZSITES.CHR");
  fs::remove(dir_ / "QZBOMB4.CHR");
  fs::rename(dir_ / "QZBOMB3.CHR", dir_ / "BOMB3.COM");
  MagazineRun run = RunMagazine("key Space\n" + ChooseKeys(5, 2) + "dump sites\nkey w\n" +
                                ChooseKeys(3, 2) + "dump bombs\n");
  ASSERT_EQ(run.result.dumps.size(), 2u);
  auto lines_holding = [](const std::vector<uint8_t>& dump, const std::string& text) {
    int count = 0;
    for (int row = 1; row <= 25; ++row) count += RowHolds(dump, row, text) ? 1 : 0;
    return count;
  };
  const std::string missing = " is not in the magazine's folder: this entry has nothing to show.";
  EXPECT_EQ(lines_holding(run.result.dumps[0], "QZSITES.CHR" + missing), 1);
  EXPECT_GE(lines_holding(run.result.dumps[0], "Duplicate file name or file not found"), 1);
  EXPECT_EQ(lines_holding(run.result.dumps[1], "QZBOMB4.CHR" + missing), 1);
  EXPECT_EQ(lines_holding(run.result.dumps[1], "QZBOMB3.CHR" + missing), 0);
  EXPECT_TRUE(RowHolds(run.result.dumps[1], 13, "QZBOMB3.CHR"));  // it ran as BOMB3.COM
}

TEST_F(ShellTest, AKeyTypedDuringTheIntroEndsTheWaitAtOnce) {
  MagazineRun run = RunMagazine("dump first\n", {}, {0x3920});
  // The first time the machine waits for input, the bar is already over the logo.
  ASSERT_EQ(run.result.dumps.size(), 1u);
  EXPECT_EQ(Text(run.result.dumps[0], 1, 2, 5), "Misc.");
  EXPECT_EQ(run.Lines(), kStartupLines);
}

TEST_F(ShellTest, MonochromeAdapterEndsWithIllegalFunctionCallAndTouchesNoFile) {
  MagazineRun run = RunMagazine("dump end\n", vpc::MachineOptions{.adapter = vpc::Adapter::kMono});
  EXPECT_TRUE(run.result.program_ended);
  EXPECT_EQ(run.result.exit_status, 1);
  EXPECT_TRUE(run.Lines().empty());
  EXPECT_EQ(run.files_after, run.files_before);
  ASSERT_EQ(run.result.dumps.size(), 1u);
  EXPECT_TRUE(RowHolds(run.result.dumps[0], 1, "Illegal function call"));
}

}  // namespace
