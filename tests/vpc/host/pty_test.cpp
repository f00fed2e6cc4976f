// RunInTerminal on a pseudo-terminal whose other end the test plays: what the front end
// asks of the terminal, how it answers the kitty keyboard query, and the terminal's
// state after a normal end, a crash and termination signals.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/pc.h"
#include "vpc/board/machine.h"
#include "vpc/host/terminal.h"
#include "vpc/host/terminal_host.h"

namespace vpc::host {
namespace {

constexpr auto kWaitLimit = std::chrono::seconds(5);
constexpr const char* kRestore = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
constexpr const char* kKittyQuery = "\x1b[?u\x1b[c";
constexpr const char* kAttributesQuery = "\x1b[c";
constexpr const char* kAttributesAnswer = "\x1b[?62;22c";
constexpr const char* kColourQuery = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\";
constexpr const char* kKittyPush = "\x1b[>11u";
constexpr const char* kKittyPop = "\x1b[<u";

std::string Visible(const std::string& bytes) {
  std::string text;
  for (char c : bytes) text += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return text;
}

constexpr uint16_t kEscapeKey = 0x011B;

// A key from INT 16h (waits for one).
uint16_t ReadKey() {
  pc::Regs r;
  r.ax = 0x1000;
  pc::Int(0x16, r);
  return r.ax;
}

// Reads keys until Escape; its exit status is 7.
int UntilEscape() {
  while (ReadKey() != kEscapeKey) {
  }
  return 7;
}

// Three beeps of the speaker in a row (channel 2 at 1000 Hz through port 61h), then
// UntilEscape.
int BeepsThenEscape() {
  pc::Out(0x43, 0xB6);
  pc::Out(0x42, 0xA9);
  pc::Out(0x42, 0x04);
  for (int beep = 0; beep < 3; ++beep) {
    pc::Out(0x61, 0x03);
    pc::Out(0x61, 0x00);
  }
  return UntilEscape();
}

class Pty {
 public:
  Pty() {
    struct winsize size {};
    size.ws_col = 80;
    size.ws_row = 25;
    ok_ = openpty(&master_, &slave_, nullptr, nullptr, &size) == 0;
    if (ok_) tcgetattr(slave_, &original_);
  }
  ~Pty() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return ok_; }
  int slave() const { return slave_; }

  // Collects what arrives for up to `limit`, until `until` appears in all output.
  bool ReadUntil(const std::string& until, std::chrono::milliseconds limit = kWaitLimit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (output_.find(until) != std::string::npos) return true;
      ReadSome(20);
    }
    return output_.find(until) != std::string::npos;
  }
  void ReadSome(int timeout_ms) {
    struct pollfd in {
      master_, POLLIN, 0
    };
    if (poll(&in, 1, timeout_ms) <= 0) return;
    char buffer[8192];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) output_.append(buffer, static_cast<size_t>(n));
  }
  void Send(const std::string& bytes) {
    ssize_t ignored = write(master_, bytes.data(), bytes.size());
    (void)ignored;
  }
  const std::string& output() const { return output_; }
  void Resize(int columns, int rows) {
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // Bytes sent by the terminal side that nobody has read: what a shell would get next.
  int PendingInput() const {
    int count = 0;
    ioctl(slave_, FIONREAD, &count);
    return count;
  }

  // Whether the slave's settings are those it had before the front end took it over.
  bool SettingsRestored() const {
    struct termios now {};
    tcgetattr(slave_, &now);
    return now.c_lflag == original_.c_lflag && now.c_iflag == original_.c_iflag &&
           now.c_oflag == original_.c_oflag && now.c_cc[VMIN] == original_.c_cc[VMIN];
  }

 private:
  bool ok_ = false;
  int master_ = -1;
  int slave_ = -1;
  struct termios original_ {};
  std::string output_;
};

TerminalOptions OptionsFor(const Pty& pty,
                           std::optional<ColourMode> colour = ColourMode::kTrueColour) {
  TerminalOptions options;
  options.colour = colour;
  options.input_fd = pty.slave();
  options.output_fd = pty.slave();
  options.print_last_screen = false;
  options.program_name = "pty_test";
  return options;
}

// Runs `program` in the terminal on a thread of its own while `play` acts as the
// terminal; returns the exit status.
int RunWith(Pty& pty, const std::function<int()>& program, const std::function<void()>& play,
            const TerminalOptions& options) {
  MachineOptions machine_options;
  machine_options.virtual_clock = false;
  Machine machine(machine_options);
  int status = -1;
  std::thread run([&] { status = RunInTerminal(machine, program, options); });
  play();
  run.join();
  pty.ReadSome(50);
  return status;
}

int RunWith(Pty& pty, const std::function<int()>& program, const std::function<void()>& play) {
  return RunWith(pty, program, play, OptionsFor(pty));
}

TEST(TerminalOnPty, KittyKeyboardIsPushedWhenTheTerminalAnswersAndPoppedAtTheEnd) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  int status = RunWith(pty, UntilEscape, [&] {
    ASSERT_TRUE(pty.ReadUntil(kKittyQuery)) << Visible(pty.output());
    pty.Send("\x1b[?0u\x1b[?62;22c");
    ASSERT_TRUE(pty.ReadUntil(kKittyPush)) << Visible(pty.output());
    // kitty's Escape: no wait for more bytes.
    pty.Send("\x1b[27u");
    ASSERT_TRUE(pty.ReadUntil(kRestore)) << Visible(pty.output());
  });
  EXPECT_EQ(status, 7);
  const std::string& out = pty.output();
  size_t push = out.find(kKittyPush);
  size_t pop = out.find(kKittyPop);
  ASSERT_NE(pop, std::string::npos) << Visible(out);
  EXPECT_LT(push, pop);
  EXPECT_LT(pop, out.find(kRestore));
  EXPECT_TRUE(pty.SettingsRestored());
}

// Beeps in quick succession ring the bell once; --quiet keeps it silent.
TEST(TerminalOnPty, BeepsRingTheBellAtMostTwiceASecond) {
  for (bool bell : {true, false}) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    TerminalOptions options = OptionsFor(pty);
    options.bell = bell;
    int status = RunWith(
        pty, BeepsThenEscape,
        [&] {
          ASSERT_TRUE(pty.ReadUntil(kKittyQuery)) << Visible(pty.output());
          pty.Send("\x1b[?62;22c");
          // Long enough for frames to go out after the beeps.
          pty.ReadSome(200);
          pty.Send("\x1b");
          ASSERT_TRUE(pty.ReadUntil(kRestore)) << Visible(pty.output());
        },
        options);
    EXPECT_EQ(status, 7);
    const std::string& out = pty.output();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), bell ? 1 : 0) << "bell " << bell;
  }
}

TEST(TerminalOnPty, WithoutKittyALoneEscapeIsTakenAfterItsWait) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  int status = RunWith(pty, UntilEscape, [&] {
    ASSERT_TRUE(pty.ReadUntil(kKittyQuery)) << Visible(pty.output());
    pty.Send("\x1b[?62;22c");
    pty.Send("\x1b");
    ASSERT_TRUE(pty.ReadUntil(kRestore)) << Visible(pty.output());
  });
  EXPECT_EQ(status, 7);
  const std::string& out = pty.output();
  EXPECT_EQ(out.find(kKittyPush), std::string::npos) << Visible(out);
  EXPECT_EQ(out.find(kKittyPop), std::string::npos) << Visible(out);
  std::string modes = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[?1002h\x1b[?1003h\x1b[?1006h";
  EXPECT_EQ(out.rfind(modes, 0), 0u) << Visible(out);
  size_t mouse_off = out.find("\x1b[?1006l\x1b[?1003l\x1b[?1002l");
  ASSERT_NE(mouse_off, std::string::npos) << Visible(out);
  EXPECT_LT(mouse_off, out.find(kRestore)) << Visible(out);
  EXPECT_TRUE(pty.SettingsRestored());
}

TEST(TerminalOnPty, QuitKeyEndsTheProgramWithStatusZero) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  int status = RunWith(pty, UntilEscape, [&] {
    ASSERT_TRUE(pty.ReadUntil(kKittyQuery));
    pty.Send("\x1c");
    ASSERT_TRUE(pty.ReadUntil(kRestore)) << Visible(pty.output());
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(pty.SettingsRestored());
}

// Follows the modes a terminal is put in (private modes, the kitty keyboard stack, the
// cursor shape) through all the front end wrote; returns what went wrong: a mode turned
// off that was off, or a mode not back as the terminal had it at the end.
std::string ModeFaults(const std::string& out) {
  // Modes that terminals start with on: autowrap and the visible cursor.
  const std::set<int> on_at_start = {7, 25};
  std::set<int> set_modes = on_at_start;
  int kitty_pushed = 0;
  bool shaped = false;
  std::string faults;
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '\x1b' || out[i + 1] != '[') continue;
    size_t j = i + 2;
    char marker = 0;
    if (j < out.size() && (out[j] == '?' || out[j] == '>' || out[j] == '<')) marker = out[j++];
    int value = -1;
    while (j < out.size() && out[j] >= '0' && out[j] <= '9') {
      value = (value < 0 ? 0 : value * 10) + (out[j++] - '0');
    }
    if (j >= out.size()) break;
    std::string at = " at byte " + std::to_string(i) + ";";
    if (marker == '?' && (out[j] == 'h' || out[j] == 'l')) {
      if (out[j] == 'h') {
        set_modes.insert(value);
      } else if (set_modes.erase(value) == 0) {
        faults += " mode " + std::to_string(value) + " turned off while off" + at;
      }
    } else if (marker == '>' && out[j] == 'u') {
      ++kitty_pushed;
    } else if (marker == '<' && out[j] == 'u') {
      if (kitty_pushed-- == 0) faults += " kitty keyboard popped but not pushed" + at;
    } else if (marker == 0 && j + 1 < out.size() && out[j] == ' ' && out[j + 1] == 'q') {
      if (value > 0) shaped = true;
      if (value <= 0 && !shaped) faults += " cursor shape reset but never set" + at;
    }
  }
  for (int mode : set_modes) {
    if (on_at_start.count(mode) == 0) faults += " mode " + std::to_string(mode) + " left on;";
  }
  for (int mode : on_at_start) {
    if (set_modes.count(mode) == 0) faults += " mode " + std::to_string(mode) + " left off;";
  }
  if (kitty_pushed > 0) faults += " kitty keyboard left pushed;";
  return faults;
}

// The exit sequence undoes exactly what was set, whatever the terminal answered.
TEST(TerminalOnPty, LeavingUndoesOnlyWhatWasSet) {
  struct Case {
    const char* what;
    bool mouse;
    const char* answers;
  };
  const Case cases[] = {
      {"mouse, kitty answers", true, "\x1b[?0u\x1b[?62;22c"},
      {"mouse, no kitty", true, "\x1b[?62;22c"},
      {"no mouse, kitty answers", false, "\x1b[?0u\x1b[?62;22c"},
      {"no mouse, no answer at all", false, ""},
  };
  for (const Case& c : cases) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    TerminalOptions options = OptionsFor(pty);
    options.mouse = c.mouse;
    int status = RunWith(
        pty, UntilEscape,
        [&] {
          ASSERT_TRUE(pty.ReadUntil(kAttributesQuery)) << c.what;
          pty.Send(c.answers);
          // Some frames, so that synchronized updates come and go before the end.
          pty.Send("x");
          std::this_thread::sleep_for(std::chrono::milliseconds(60));
          pty.Send("\x1b[27u");
          ASSERT_TRUE(pty.ReadUntil(kRestore)) << c.what << ": " << Visible(pty.output());
        },
        options);
    EXPECT_EQ(status, 7) << c.what;
    EXPECT_EQ(ModeFaults(pty.output()), "") << c.what << ": " << Visible(pty.output());
    EXPECT_NE(pty.output().find("\x1b[?2026h"), std::string::npos) << c.what;
  }
}

// However late the terminal answers the start-up queries, the answers (and keys typed
// meanwhile) are not left for the shell; a terminal that never answers delays the end
// only briefly.
TEST(TerminalOnPty, AnswersAndKeysDoNotReachTheShell) {
  for (int delay_ms : {0, 80, 200, -1}) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    auto start = std::chrono::steady_clock::now();
    int status = RunWith(
        pty, [] { return 3; },
        [&] {
          ASSERT_TRUE(pty.ReadUntil(kAttributesQuery)) << delay_ms;
          pty.Send("ls\r");
          if (delay_ms < 0) return;
          // The answer to the start-up query, then to the one sent with the restore.
          std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
          pty.Send(kAttributesAnswer);
          ASSERT_TRUE(pty.ReadUntil(std::string(kRestore) + kAttributesQuery)) << delay_ms;
          std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
          pty.Send(kAttributesAnswer);
        });
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, 3) << delay_ms;
    // What the terminal still sends after the end is the shell's; nothing of ours waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pty.PendingInput(), 0) << "answers " << delay_ms << " ms late";
    EXPECT_TRUE(pty.SettingsRestored()) << delay_ms;
    EXPECT_LT(took, std::chrono::seconds(2)) << delay_ms;
  }
}

// Resets the mouse driver, then says it is ready with an 'R', so that the reset cannot
// clear a press the test sends after it.
void ResetMouseThenSayReady() {
  pc::Regs reset;
  reset.ax = 0x0000;
  pc::Int(0x33, reset);
  pc::Regs ready;
  ready.ax = 0x0E00 | 'R';
  pc::Int(0x10, ready);
}

// A position read (service 03h): whether the left button reads as down.
bool LeftButtonDown() {
  pc::Regs read;
  read.ax = 0x0003;
  pc::Int(0x33, read);
  return (read.bx & 1) != 0;
}

// Polls the keyboard without looking at the mouse until a key comes (5 s at most), then
// reads the mouse once: a tap that came and went meanwhile must read as a press.
// Status 1: it did.
int TapWhileBusyWithTheKeyboard() {
  ResetMouseThenSayReady();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    pc::Regs key;
    key.ax = 0x0100;
    pc::Int(0x16, key);
    if (!key.zero()) break;
  }
  return LeftButtonDown() ? 1 : 0;
}

// Waits (5 s at most) for the left button as a menu does, polling the keyboard too; once
// it reads as down, stays busy without reading the position, as a menu does while it
// closes a pull-down, until the driver has counted the release; then reads again, as the
// menu does to see which title is under the press. Status 1: the press was seen twice.
int PressSeenAgainAfterItsRelease() {
  ResetMouseThenSayReady();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool down = false;
  while (!down && std::chrono::steady_clock::now() < end) {
    pc::Regs key;
    key.ax = 0x0100;
    pc::Int(0x16, key);
    down = LeftButtonDown();
  }
  if (!down) return 2;
  for (bool released = false; !released && std::chrono::steady_clock::now() < end;) {
    pc::Regs releases;
    releases.ax = 0x0006;
    releases.bx = 0;
    pc::Int(0x33, releases);
    released = releases.bx != 0;
  }
  return LeftButtonDown() ? 1 : 0;
}

// Plays the terminal up to the program's 'R'.
void AnswerUntilReady(Pty& pty) {
  ASSERT_TRUE(pty.ReadUntil(kAttributesQuery));
  pty.Send(kAttributesAnswer);
  ASSERT_TRUE(pty.ReadUntil("R")) << Visible(pty.output());
}

TEST(TerminalOnPty, ATapInOneReadIsAPress) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  int status = RunWith(pty, TapWhileBusyWithTheKeyboard, [&] {
    AnswerUntilReady(pty);
    // Press and release back to back, as a touchpad tap comes; the key long after.
    pty.Send("\x1b[<0;5;3M\x1b[<0;5;3m");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty.Send("k");
  });
  EXPECT_EQ(status, 1);
}

// A terminal may send a click's release a moment after its press, so that the front end
// reads them apart while the program is busy between two looks at the mouse.
TEST(TerminalOnPty, AClickWhoseReleaseComesApartIsSeenTwice) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  int status = RunWith(pty, PressSeenAgainAfterItsRelease, [&] {
    AnswerUntilReady(pty);
    pty.Send("\x1b[<0;5;3M");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pty.Send("\x1b[<0;5;3m");
  });
  EXPECT_EQ(status, 1) << "2: the press never read as down; 0: the release ended it at once";
}

// Prints each key's character with the BIOS teletype until Escape.
int EchoUntilEscape() {
  for (uint16_t key = ReadKey(); key != kEscapeKey; key = ReadKey()) {
    pc::Regs out;
    out.ax = static_cast<uint16_t>(0x0E00 | (key & 0xFF));
    pc::Int(0x10, out);
  }
  return 7;
}

// COLORTERM decides first; without it the terminal is asked, and its answer decides
// between 24-bit colour and what TERM allows (256 colours for xterm); --colour overrides
// everything and nothing is asked.
TEST(TerminalOnPty, ColourDepthFromTheEnvironmentTheTerminalsAnswerAndTheOption) {
  struct Case {
    const char* what;
    const char* colorterm;  // null: unset
    std::optional<ColourMode> option;
    const char* answer;
    const char* colour_after;
  };
  const char* kKept = "\x1bP1$r0;48:2::1:2:3m\x1b\\";
  const Case cases[] = {
      {"keeps direct colour", nullptr, std::nullopt, kKept, "38;2;"},
      {"reports the nearest indexed colour", nullptr, std::nullopt, "\x1bP1$r0;48;5;16m\x1b\\",
       "38;5;"},
      {"does not know the request", nullptr, std::nullopt, "", "38;5;"},
      {"COLORTERM says truecolor", "truecolor", std::nullopt, "", "38;2;"},
      {"--colour 256", nullptr, ColourMode::k256, kKept, "38;5;"},
  };
  const char* saved_colorterm = std::getenv("COLORTERM");
  const char* saved_term = std::getenv("TERM");
  std::string colorterm = saved_colorterm ? saved_colorterm : "";
  std::string term = saved_term ? saved_term : "";
  setenv("TERM", "xterm", 1);
  for (const Case& c : cases) {
    if (c.colorterm) {
      setenv("COLORTERM", c.colorterm, 1);
    } else {
      unsetenv("COLORTERM");
    }
    bool asked = c.colorterm == nullptr && !c.option;
    Pty pty;
    ASSERT_TRUE(pty.ok());
    size_t answered_at = 0;
    RunWith(
        pty, EchoUntilEscape,
        [&] {
          ASSERT_TRUE(pty.ReadUntil(kAttributesQuery)) << c.what;
          EXPECT_EQ(pty.output().find(kColourQuery) != std::string::npos, asked)
              << c.what << ": " << Visible(pty.output());
          answered_at = pty.output().size();
          pty.Send(std::string(c.answer) + kAttributesAnswer);
          std::this_thread::sleep_for(std::chrono::milliseconds(60));
          // A key that puts a character on the screen, in the colour mode now in force.
          pty.Send("x");
          std::this_thread::sleep_for(std::chrono::milliseconds(60));
          pty.Send("\x1b[27u");
          ASSERT_TRUE(pty.ReadUntil(kRestore)) << c.what;
        },
        OptionsFor(pty, c.option));
    std::string after = pty.output().substr(answered_at);
    EXPECT_NE(after.find(c.colour_after), std::string::npos) << c.what << ": " << Visible(after);
    const char* other = std::string(c.colour_after) == "38;2;" ? "38;5;" : "38;2;";
    EXPECT_EQ(after.find(other), std::string::npos) << c.what << ": " << Visible(after);
  }
  if (saved_colorterm) {
    setenv("COLORTERM", colorterm.c_str(), 1);
  } else {
    unsetenv("COLORTERM");
  }
  if (saved_term) {
    setenv("TERM", term.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

// Reads keys until Escape; returns the first.
int FirstKeyBeforeEscape() {
  uint16_t first = ReadKey();
  uint16_t key = first;
  while (key != kEscapeKey) key = ReadKey();
  return first;
}

TEST(TerminalOnPty, KeysWaitWhileTheTerminalIsTooSmall) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  pty.Resize(40, 10);
  std::atomic<bool> ended{false};
  int status = RunWith(
      pty,
      [&] {
        int first = FirstKeyBeforeEscape();
        ended = true;
        return first == 0x1E61 ? 9 : 1;
      },
      [&] {
        ASSERT_TRUE(pty.ReadUntil("Terminal too small")) << Visible(pty.output());
        pty.Send("a\x1b[27u");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(ended) << "keys acted on while the screen could not be seen";
        pty.Resize(80, 25);
        kill(getpid(), SIGWINCH);
        ASSERT_TRUE(pty.ReadUntil(kRestore)) << Visible(pty.output());
      });
  EXPECT_EQ(status, 9);
}

// The front end in a child process, so that it may crash or be killed; returns the wait
// status once the child has ended.
int RunInChild(Pty& pty, const std::function<int()>& program,
               const std::function<void(pid_t)>& play) {
  pid_t child = fork();
  if (child == 0) {
    MachineOptions machine_options;
    machine_options.virtual_clock = false;
    Machine machine(machine_options);
    _exit(RunInTerminal(machine, program, OptionsFor(pty)));
  }
  play(child);
  int wait_status = 0;
  auto end = std::chrono::steady_clock::now() + kWaitLimit;
  while (waitpid(child, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(child, SIGKILL);
      waitpid(child, &wait_status, 0);
      ADD_FAILURE() << "the child did not end";
      break;
    }
    pty.ReadSome(20);
  }
  pty.ReadSome(50);
  return wait_status;
}

TEST(TerminalOnPty, CrashRestoresTheTerminalAndPassesTheSignalOn) {
  for (int crash : {SIGABRT, SIGSEGV}) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    int wait_status = RunInChild(
        pty,
        [crash] {
          raise(crash);
          return 0;
        },
        [](pid_t) {});
    EXPECT_NE(pty.output().find(kRestore), std::string::npos)
        << "signal " << crash << ": " << Visible(pty.output());
    EXPECT_TRUE(pty.SettingsRestored()) << "signal " << crash;
    // The previous handler got the signal: the default one, or a sanitizer's report.
    EXPECT_TRUE(WIFSIGNALED(wait_status) ||
                (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) != 0))
        << "signal " << crash << ": wait status " << wait_status;
  }
}

// A program that does not let the machine stop: every wait throws again and it goes on.
int Stubborn() {
  for (;;) {
    try {
      UntilEscape();
    } catch (const MachineStop&) {
    }
  }
}

// Where the last words that the handlers say before ending the process go.
int g_last_words_fd = -1;
void SayLastWords() {
  ssize_t ignored = write(g_last_words_fd, "last words", 10);
  (void)ignored;
}

TEST(TerminalOnPty, TerminationThatIsNotHonouredEndsBoundedly) {
  // A second signal ends the process at once; a single one after the grace period. Either
  // way the last words are said after the terminal is restored.
  for (int signals : {2, 1}) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    g_last_words_fd = pty.slave();
    SetLastWords(SayLastWords);
    int wait_status = RunInChild(pty, Stubborn, [&](pid_t child) {
      ASSERT_TRUE(pty.ReadUntil(kKittyQuery));
      for (int i = 0; i < signals; ++i) {
        kill(child, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    ASSERT_TRUE(WIFEXITED(wait_status)) << signals << " signals: wait status " << wait_status;
    EXPECT_EQ(WEXITSTATUS(wait_status), 128 + SIGTERM) << signals << " signals";
    SetLastWords(nullptr);
    size_t restored = pty.output().find(kRestore);
    EXPECT_NE(restored, std::string::npos) << Visible(pty.output());
    EXPECT_NE(pty.output().find("last words", restored), std::string::npos)
        << Visible(pty.output());
    EXPECT_TRUE(pty.SettingsRestored()) << signals << " signals";
  }
}

// A program that never looks at its input, like one stuck in a loop.
int Spin() {
  volatile int turns = 0;
  for (;;) turns = turns + 1;
}

// Ended from the signal handler while nothing reads the terminal: keys typed meanwhile and
// the answers to the queries, early or late, are dropped, not left for the shell.
TEST(TerminalOnPty, ARestoreFromTheSignalHandlerLeavesNothingForTheShell) {
  for (int answer_ms : {0, 60, -1}) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    int wait_status = RunInChild(pty, Spin, [&](pid_t child) {
      ASSERT_TRUE(pty.ReadUntil(kAttributesQuery)) << answer_ms;
      pty.Send("ls\r");
      // A second signal ends the process from the handler at once.
      kill(child, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      kill(child, SIGTERM);
      if (answer_ms < 0) return;
      ASSERT_TRUE(pty.ReadUntil(std::string(kRestore) + kAttributesQuery)) << answer_ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(answer_ms));
      pty.Send(std::string(kAttributesAnswer) + kAttributesAnswer);
    });
    EXPECT_TRUE(WIFEXITED(wait_status)) << answer_ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pty.PendingInput(), 0) << "answers " << answer_ms << " ms late";
    EXPECT_TRUE(pty.SettingsRestored()) << answer_ms;
  }
}

}  // namespace
}  // namespace vpc::host
