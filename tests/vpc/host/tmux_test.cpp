// The terminal front end in a real terminal: tmux runs the menu demo (or, with
// VORK_TERMINAL_PROGRAM, another program that shows the same menus), keys go in with
// send-keys, and capture-pane shows what the terminal displays. Checks that the
// terminal's modes and settings come back after the program ends, after the quit key,
// after SIGTERM and around a suspension.
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/shell_util.h"

namespace {

using vork::testing::Output;
using vork::testing::Quote;
using vork::testing::ReadFile;

// Bounded waits: long enough for a loaded machine, short enough that a fault shows soon.
constexpr auto kWaitLimit = std::chrono::seconds(5);
constexpr auto kPollInterval = std::chrono::milliseconds(40);

std::string Program() {
  const char* program = std::getenv("VORK_TERMINAL_PROGRAM");
  return program != nullptr ? program : VORK_HOST_DEMO_PATH;
}

class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "tmux is not installed: the end-to-end terminal test needs it";
    }
    char dir_template[] = "/tmp/vork-host-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    socket_ = "vork-host-" + std::to_string(getpid()) + "-" + dir_.filename().string();
  }

  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string Tmux(const std::string& arguments) {
    return Output("tmux -L " + socket_ + " " + arguments + " 2>&1");
  }

  // Starts the program in a shell that records the terminal settings before and after
  // it and the program's exit status, then keeps the pane open.
  void Start(const std::string& arguments = "", int columns = 80, int rows = 25) {
    std::string d = dir_.string();
    std::ofstream script(dir_ / "run.sh");
    script << "stty -g > " << d << "/before\n"
           << "sh -c 'echo $$ > " << d << "/pid; exec env COLORTERM=truecolor " << Program() << " "
           << arguments << "'\n"
           << "echo \"exit=$?\"\n"
           << "stty -g > " << d << "/after\n"
           << "sleep 600\n";
    script.close();
    Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " -s t " + Quote("sh " + d + "/run.sh"));
    ASSERT_TRUE(WaitFor("the menu bar", [](const std::string& s) {
      return s.find("File  Edit  Help") != std::string::npos &&
             s.find("VORK TERMINAL TEST") != std::string::npos;
    })) << Screen();
  }

  std::string Screen() { return Tmux("capture-pane -p -t t"); }
  std::string Line(int row) {
    std::stringstream lines(Screen());
    std::string line;
    for (int i = 0; i <= row && std::getline(lines, line); ++i) {
    }
    return line;
  }
  std::string Flags() {
    return Tmux(
        "display -p -t t "
        "'alt=#{alternate_on} cursor=#{cursor_flag} any=#{mouse_any_flag} "
        "button=#{mouse_button_flag} sgr=#{mouse_sgr_flag} wrap=#{wrap_flag}'");
  }
  std::string CursorAt() { return Tmux("display -p -t t '#{cursor_x},#{cursor_y}'"); }
  void Keys(const std::string& keys) { Tmux("send-keys -t t " + keys); }
  void Bytes(const std::string& hex) { Tmux("send-keys -t t -H " + hex); }

  bool WaitFor(const std::string& what, const std::function<bool(const std::string&)>& ok) {
    auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < end) {
      if (ok(Screen())) return true;
      std::this_thread::sleep_for(kPollInterval);
    }
    last_wait_ = what;
    return false;
  }
  bool WaitForText(const std::string& text) {
    return WaitFor(text, [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  bool WaitForFlags(const std::string& flags) {
    auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < end) {
      if (Flags().find(flags) != std::string::npos) return true;
      std::this_thread::sleep_for(kPollInterval);
    }
    return false;
  }

  pid_t ProgramPid() { return static_cast<pid_t>(std::atoi(ReadFile(dir_ / "pid").c_str())); }

  // After the program has ended: the exit status shown, the modes off, the settings back.
  void ExpectRestored(const std::string& exit_line) {
    ASSERT_TRUE(WaitForText(exit_line)) << Screen();
    EXPECT_TRUE(WaitForFlags("alt=0 cursor=1 any=0 button=0 sgr=0 wrap=1")) << Flags();
    ASSERT_TRUE(WaitFor("settings", [&](const std::string&) {
      return std::filesystem::exists(dir_ / "after") && !ReadFile(dir_ / "after").empty();
    }));
    EXPECT_EQ(ReadFile(dir_ / "before"), ReadFile(dir_ / "after")) << "stty settings differ";
  }

  std::filesystem::path dir_;
  std::string socket_;
  std::string last_wait_;
};

TEST_F(TmuxTest, MenuTakesKeysInTheFormsTerminalsSend) {
  Start();
  EXPECT_TRUE(WaitForFlags("alt=1 cursor=0 any=1")) << Flags();
  EXPECT_NE(Flags().find("sgr=1"), std::string::npos) << Flags();
  EXPECT_NE(Flags().find("wrap=0"), std::string::npos) << Flags();

  Keys("Down");
  ASSERT_TRUE(WaitForText("║ Open")) << Screen();
  // The terminal's cursor keys are the PC's grey ones: E0 for a character.
  EXPECT_TRUE(WaitForText("Key 50E0")) << Screen();
  EXPECT_EQ(Line(1).rfind("▒╔══", 0), 0u) << Screen();
  Keys("Escape");
  ASSERT_TRUE(WaitForText("Key 011B")) << Screen();
  EXPECT_TRUE(WaitFor("the pull-down closed", [](const std::string& s) {
    return s.find("║ Open") == std::string::npos;
  })) << Screen();

  struct Sent {
    const char* what;
    std::string hex;
    const char* status;
  };
  const Sent keys[] = {
      {"Ctrl-Up, xterm", "1b 5b 31 3b 35 41", "Key 8DE0"},
      {"F1, SS3", "1b 4f 50", "Key 3B00"},
      {"F1, Linux console", "1b 5b 5b 41", "Key 3B00"},
      {"F12, VT220", "1b 5b 32 34 7e", "Key 8600"},
      {"Shift-F3, rxvt", "1b 5b 32 35 7e", "Key 5600"},
      {"Alt-X", "1b 78", "Key 2D00"},
      {"Ctrl-C", "03", "Key 2E03"},
      {"kitty Ctrl-A", "1b 5b 39 37 3b 35 75", "Key 1E01"},
      {"CP437 letter", "c3 a9", "Key 0082"},
      {"PgDn", "1b 5b 36 7e", "Key 51E0"},
  };
  for (const Sent& key : keys) {
    Bytes(key.hex);
    EXPECT_TRUE(WaitForText(key.status)) << key.what << "\n" << Screen();
  }
}

TEST_F(TmuxTest, MouseClickOpensAndClosesThePullDown) {
  Start();
  // Press and release on "File" (column 3, row 1 in the report's count from 1).
  Bytes("1b 5b 3c 30 3b 33 3b 31 4d");
  ASSERT_TRUE(WaitForText("║ Open")) << Screen();
  EXPECT_TRUE(WaitForText("Mouse 02,00 1")) << Screen();
  Bytes("1b 5b 3c 30 3b 33 3b 31 6d");
  EXPECT_TRUE(WaitForText("Mouse 02,00 0")) << Screen();
  // Motion with no button, then a click far away closes it.
  Bytes("1b 5b 3c 33 35 3b 36 31 3b 32 31 4d");
  EXPECT_TRUE(WaitForText("Mouse 60,20 0")) << Screen();
  Bytes("1b 5b 3c 30 3b 36 31 3b 32 31 4d 1b 5b 3c 30 3b 36 31 3b 32 31 6d");
  EXPECT_TRUE(WaitFor("the pull-down closed", [](const std::string& s) {
    return s.find("║ Open") == std::string::npos;
  })) << Screen();
}

TEST_F(TmuxTest, DialogShowsTheCursorWhereTheBiosHasIt) {
  Start();
  Keys("d");
  ASSERT_TRUE(WaitForText("Leave the test?")) << Screen();
  EXPECT_TRUE(WaitForFlags("cursor=1")) << Flags();
  EXPECT_EQ(CursorAt(), "30,12\n");
  Keys("Enter");
  EXPECT_TRUE(WaitForFlags("cursor=0")) << Flags();
  EXPECT_TRUE(WaitFor("the dialog closed", [](const std::string& s) {
    return s.find("Leave the test?") == std::string::npos;
  })) << Screen();
}

TEST_F(TmuxTest, ProgramEndLeavesItsLastScreenInTheNormalTerminal) {
  Start();
  Keys("Down");
  ASSERT_TRUE(WaitForText("║ Open")) << Screen();
  Keys("Escape");
  ASSERT_TRUE(WaitForText("Key 011B")) << Screen();
  Keys("q");
  ExpectRestored("exit=0");
  EXPECT_NE(Screen().find("VORK TERMINAL TEST"), std::string::npos) << Screen();
}

TEST_F(TmuxTest, QuitKeyLeavesAtOnceFromADialog) {
  Start();
  Keys("d");
  ASSERT_TRUE(WaitForText("Leave the test?")) << Screen();
  Bytes("1c");
  ExpectRestored("exit=0");
  EXPECT_NE(Screen().find("Leave the test?"), std::string::npos)
      << "the last screen is printed into the normal terminal\n"
      << Screen();
}

TEST_F(TmuxTest, BreakKeyEndsTheProgramAsCtrlBreak) {
  Start();
  Bytes("1d");
  ExpectRestored("exit=1");
}

TEST_F(TmuxTest, SigtermRestoresTheTerminal) {
  Start();
  Keys("Down");
  ASSERT_TRUE(WaitForText("║ Open")) << Screen();
  ASSERT_EQ(kill(ProgramPid(), SIGTERM), 0);
  ExpectRestored("exit=143");
}

TEST_F(TmuxTest, SmallTerminalShowsAMessageAndLosesNothing) {
  Start();
  Tmux("resize-window -t t -x 60 -y 20");
  ASSERT_TRUE(WaitForText("Terminal too small")) << Screen();
  EXPECT_TRUE(WaitForText("60x20")) << Screen();
  Keys("Down");
  Tmux("resize-window -t t -x 100 -y 30");
  ASSERT_TRUE(WaitForText("║ Open")) << Screen();
  // Centred: ten columns and two rows of border around the screen.
  EXPECT_EQ(Line(2), std::string(10, ' ') + " File  Edit  Help") << Screen();
  EXPECT_TRUE(WaitForText("Key 50E0")) << Screen();
}

// Ctrl-Z needs a shell with job control: an orphaned process group would not stop.
TEST_F(TmuxTest, SuspendRestoresTheTerminalAndFgRedraws) {
  if (std::system("command -v bash > /dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
  std::string d = dir_.string();
  Tmux("-f /dev/null new-session -d -x 80 -y 25 -s t 'env PS1=ready: bash --norc --noprofile -i'");
  ASSERT_TRUE(WaitForText("ready:")) << Screen();
  Tmux("send-keys -t t -l " +
       Quote("stty -g > " + d + "/before; COLORTERM=truecolor " + Program()));
  Keys("Enter");
  ASSERT_TRUE(WaitForText("VORK TERMINAL TEST")) << Screen();
  Bytes("1a");
  ASSERT_TRUE(WaitForText("Stopped")) << Screen();
  EXPECT_TRUE(WaitForFlags("alt=0 cursor=1 any=0 button=0 sgr=0 wrap=1")) << Flags();
  // A stopped job ends its command line; fg gives its exit status when it ends.
  Tmux("send-keys -t t -l " + Quote("fg; echo exit=$?; stty -g > " + d + "/after"));
  Keys("Enter");
  EXPECT_TRUE(WaitForFlags("alt=1 cursor=0 any=1")) << Flags();
  EXPECT_TRUE(WaitForText("VORK TERMINAL TEST")) << Screen();
  Keys("Down");
  EXPECT_TRUE(WaitForText("║ Open")) << Screen();
  Keys("Escape");
  EXPECT_TRUE(WaitForText("Key 011B")) << Screen();
  Keys("q");
  ExpectRestored("exit=0");
}

TEST_F(TmuxTest, NoMouseLeavesReportingOff) {
  Start("--no-mouse");
  EXPECT_TRUE(WaitForFlags("alt=1 cursor=0 any=0 button=0 sgr=0")) << Flags();
  Keys("q");
  ExpectRestored("exit=0");
}

}  // namespace
