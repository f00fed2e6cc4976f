// vorkmag in a real terminal: tmux runs it on the test magazine, keys go in with
// send-keys and capture-pane shows what the terminal displays; afterwards the terminal's
// modes and settings must be back, whether the magazine ended or was sent SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/shell_util.h"

namespace {

using vork::testing::Output;
using vork::testing::ReadFile;

namespace fs = std::filesystem;

constexpr auto kWaitLimit = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

class VorkmagTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "tmux is not installed: the end-to-end terminal test needs it";
    }
    char dir_template[] = "/tmp/vorkmag-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    fs::create_directory(dir_ / "magazine");
    for (const auto& entry : fs::directory_iterator(VORK_TEST_MAGAZINE)) {
      fs::copy_file(entry.path(), dir_ / "magazine" / entry.path().filename());
    }
    socket_ = "vorkmag-" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string Tmux(const std::string& arguments) {
    return Output("tmux -L " + socket_ + " " + arguments + " 2>&1");
  }

  // Runs vorkmag on the magazine (with `arguments`) in a shell that records the
  // terminal settings before and after it and its exit status, then keeps the pane open.
  void Start(const std::string& arguments = "") {
    std::string d = dir_.string();
    std::ofstream script(dir_ / "run.sh");
    // A crash signal the test sends leaves no core file.
    script << "ulimit -c 0\n"
           << "cd " << d << "/magazine\n"
           << "stty -g > " << d << "/before\n"
           << "sh -c 'echo $$ > " << d << "/pid; exec env COLORTERM=truecolor " << VORKMAG_PATH
           << " " << arguments << "'\n"
           << "echo \"exit=$?\"\n"
           << "stty -g > " << d << "/after\n"
           << "sleep 600\n";
    script.close();
    Tmux("-f /dev/null new-session -d -x 90 -y 28 -s t 'sh " + d + "/run.sh'");
  }

  std::string Screen() { return Tmux("capture-pane -p -t t"); }
  std::string Flags() {
    return Tmux(
        "display -p -t t 'alt=#{alternate_on} cursor=#{cursor_flag} any=#{mouse_any_flag} "
        "sgr=#{mouse_sgr_flag}'");
  }
  void Keys(const std::string& keys) { Tmux("send-keys -t t " + keys); }

  bool WaitFor(const std::function<bool()>& ok) {
    auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < end) {
      if (ok()) return true;
      std::this_thread::sleep_for(kPollInterval);
    }
    return false;
  }
  bool WaitForText(const std::string& text) {
    return WaitFor([&] { return Screen().find(text) != std::string::npos; });
  }

  void ExpectRestored(const std::string& exit_line) {
    ASSERT_TRUE(WaitForText(exit_line)) << Screen();
    EXPECT_TRUE(WaitFor([&] {
      return Flags().find("alt=0 cursor=1 any=0 sgr=0") != std::string::npos;
    })) << Flags();
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir_ / "after").empty(); }));
    EXPECT_EQ(ReadFile(dir_ / "before"), ReadFile(dir_ / "after")) << "stty settings differ";
  }

  // The menus over the logo, an opened pull-down and the quit dialog, in that order.
  void WalkToTheDialog() {
    ASSERT_TRUE(WaitForText("VORK.CHR")) << Screen();  // the intro's page
    Keys("Space");
    ASSERT_TRUE(WaitForText("Misc.  Games  Anarchy  BBSPrograms  VorK  ADDs  ADDs  GIFs  QUIT"))
        << Screen();
    EXPECT_TRUE(WaitForText("QZLOGO.CHR")) << Screen();
    EXPECT_TRUE(WaitFor([&] { return Flags().find("alt=1") != std::string::npos; })) << Flags();
    // The break key ends only an entry that runs: at the bar it opens nothing.
    Keys("C-]");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Screen().find("╔"), std::string::npos) << Screen();
    Keys("Down");
    ASSERT_TRUE(WaitForText("║  VorK Notice      ║")) << Screen();
    Keys("Right");
    ASSERT_TRUE(WaitForText("║  F-29 Retaliator   ║")) << Screen();
    Keys("Escape");
    ASSERT_TRUE(WaitForText("Use Arrow keys to switch, and then  press ENTER to Select."))
        << Screen();
    EXPECT_TRUE(WaitForText("║ Quit-ANSI ║")) << Screen();
    EXPECT_TRUE(WaitForText("║ Cancel ║")) << Screen();
  }

  fs::path dir_;
  std::string socket_;
};

TEST_F(VorkmagTerminal, MenusAndDialogThenQuitFastRestoresTheTerminal) {
  Start();
  WalkToTheDialog();
  Keys("Right Enter");  // Quit Fast
  ExpectRestored("exit=0");
  EXPECT_TRUE(fs::exists(dir_ / "magazine" / "QZLOGO.CHR"));
  EXPECT_FALSE(fs::exists(dir_ / "magazine" / "MAIN.COM"));
}

// A signal from outside, a crash or the host's quit key: the terminal and the issue's
// names are back.
TEST_F(VorkmagTerminal, SignalsAndTheQuitKeyRestoreTheTerminalAndTheIssue) {
  struct Way {
    const char* name;
    int signal_number;  // 0: the quit key
    const char* exit_line;
  };
  const Way ways[] = {
      {"SIGTERM", SIGTERM, "exit=143"},
      {"SIGHUP", SIGHUP, "exit=129"},
      {"Ctrl-\\", 0, "exit=0"},
      // The crash handlers pass the signal on, to the default action or a sanitizer.
      {"SIGSEGV", SIGSEGV, "exit="},
  };
  const std::string first_socket = socket_;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // A tmux server of its own for each run: the last one may still be going away.
    socket_ = first_socket + "-" + std::to_string(&way - ways);
    fs::remove(dir_ / "after");
    fs::remove(dir_ / "pid");
    Start();
    WalkToTheDialog();
    // Never signal a process number that a run before left behind.
    if (HasFatalFailure()) return;
    EXPECT_TRUE(fs::exists(dir_ / "magazine" / "MAIN.COM"));
    pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(dir_ / "pid").c_str()));
    ASSERT_GT(pid, 0);
    if (way.signal_number != 0) {
      kill(pid, way.signal_number);
    } else {
      Keys("'C-\\'");
    }
    ExpectRestored(way.exit_line);
    EXPECT_TRUE(fs::exists(dir_ / "magazine" / "QZLOGO.CHR"));
    EXPECT_FALSE(fs::exists(dir_ / "magazine" / "MAIN.COM"));
    Tmux("kill-server");
  }
}

// An entry whose timer handler never returns (cli; jmp $), entered while it waits for a
// key: the break key ends it and the menus answer again, the quit key and SIGTERM leave,
// and the issue's names are back.
TEST_F(VorkmagTerminal, AnEntryTrappedInItsTimerHandlerStillHearsTheHostKeys) {
  fs::copy_file(fs::path(VORK_TEST_PROGRAMS_DIR) / "deaf.com", dir_ / "magazine" / "GAME1.CHR",
                fs::copy_options::overwrite_existing);
  struct Way {
    const char* name;
    int signal_number;  // 0: the key
    const char* key;
    const char* exit_line;
  };
  const Way ways[] = {
      {"Ctrl-]", 0, "C-]", "exit=0"},
      {"Ctrl-\\", 0, "'C-\\'", "exit=0"},
      {"SIGTERM", SIGTERM, "", "exit=143"},
  };
  const std::string first_socket = socket_;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    socket_ = first_socket + "-trap-" + std::to_string(&way - ways);
    fs::remove(dir_ / "after");
    fs::remove(dir_ / "pid");
    Start();
    ASSERT_TRUE(WaitForText("VORK.CHR")) << Screen();
    Keys("Space");
    ASSERT_TRUE(WaitForText("Misc.  Games")) << Screen();
    Keys("Down");
    ASSERT_TRUE(WaitForText("║  VorK Notice      ║")) << Screen();
    Keys("Right");
    ASSERT_TRUE(WaitForText("║  F-29 Retaliator   ║")) << Screen();
    Keys("Enter");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "magazine" / "F29.COM"); }));
    // Long enough for the timer's first tick to enter the handler.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (way.signal_number != 0) {
      pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(dir_ / "pid").c_str()));
      ASSERT_GT(pid, 0);
      kill(pid, way.signal_number);
    } else {
      Keys(way.key);
    }
    if (std::string(way.key) == "C-]") {
      // The entry has ended: the launcher's key, then the menus.
      ASSERT_TRUE(WaitFor([&] { return !fs::exists(dir_ / "magazine" / "F29.COM"); }));
      EXPECT_TRUE(WaitFor([&] {
        Keys("Down");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return Screen().find("║  VorK Notice      ║") != std::string::npos;
      })) << Screen();
      Keys("Escape");
      ASSERT_TRUE(WaitForText("║ Quit-ANSI ║")) << Screen();
      Keys("Right Enter");  // Quit Fast
    }
    ExpectRestored(way.exit_line);
    EXPECT_TRUE(fs::exists(dir_ / "magazine" / "GAME1.CHR"));
    EXPECT_FALSE(fs::exists(dir_ / "magazine" / "F29.COM"));
    Tmux("kill-server");
  }
}

// tmux sends no key releases: a tapped key stays down long enough for a program that
// reads port 60h once a timer tick, as games do, to see its press.
TEST_F(VorkmagTerminal, ATappedKeyIsDownForAProgramThatReadsPort60hOnceATick) {
  fs::copy_file(fs::path(VORK_TEST_PROGRAMS_DIR) / "tap60.com", dir_ / "magazine" / "TAP60.COM");
  Start("--run TAP60.COM");
  ASSERT_TRUE(WaitForText("ready")) << Screen();
  Keys("a");
  EXPECT_TRUE(WaitForText("exit=1")) << Screen();
}

}  // namespace
