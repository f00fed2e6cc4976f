// RunInTerminal on a pseudo-terminal whose other end the test plays: what the front end
// asks of the terminal, how it answers the kitty keyboard query, and the terminal's
// state after a normal end, a crash and termination signals.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/pc.h"
#include "vpc/host/terminal_host.h"
#include "vpc/machine/machine.h"

namespace vpc::host {
namespace {

constexpr auto kWaitLimit = std::chrono::seconds(5);
constexpr const char* kRestore = "\x1b[?2026l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";
constexpr const char* kKittyQuery = "\x1b[?u\x1b[c";
constexpr const char* kKittyPush = "\x1b[>11u";
constexpr const char* kKittyPop = "\x1b[<u";

std::string Visible(const std::string& bytes) {
  std::string text;
  for (char c : bytes) text += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return text;
}

// Reads keys with INT 16h until Escape; its exit status is 7.
int UntilEscape() {
  for (;;) {
    pc::Regs r;
    r.ax = 0x1000;
    pc::Int(0x16, r);
    if (r.ax == 0x011B) return 7;
  }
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

TerminalOptions OptionsFor(const Pty& pty) {
  TerminalOptions options;
  options.colour = ColourMode::kTrueColour;
  options.input_fd = pty.slave();
  options.output_fd = pty.slave();
  options.print_last_screen = false;
  options.program_name = "pty_test";
  return options;
}

// Runs `program` in the terminal on a thread of its own while `play` acts as the
// terminal; returns the exit status.
int RunWith(Pty& pty, const std::function<int()>& program, const std::function<void()>& play,
            bool bell = true) {
  MachineOptions machine_options;
  machine_options.virtual_clock = false;
  Machine machine(machine_options);
  int status = -1;
  TerminalOptions options = OptionsFor(pty);
  options.bell = bell;
  std::thread run([&] { status = RunInTerminal(machine, program, options); });
  play();
  run.join();
  pty.ReadSome(50);
  return status;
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
        bell);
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
  EXPECT_NE(out.find("\x1b[?1006l\x1b[?1003l\x1b[?1002l" + std::string(kRestore)),
            std::string::npos)
      << Visible(out);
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

TEST(TerminalOnPty, TerminationThatIsNotHonouredEndsBoundedly) {
  // A second signal ends the process at once; a single one after the grace period.
  for (int signals : {2, 1}) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    int wait_status = RunInChild(pty, Stubborn, [&](pid_t child) {
      ASSERT_TRUE(pty.ReadUntil(kKittyQuery));
      for (int i = 0; i < signals; ++i) {
        kill(child, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    ASSERT_TRUE(WIFEXITED(wait_status)) << signals << " signals: wait status " << wait_status;
    EXPECT_EQ(WEXITSTATUS(wait_status), 128 + SIGTERM) << signals << " signals";
    EXPECT_NE(pty.output().find(kRestore), std::string::npos) << Visible(pty.output());
    EXPECT_TRUE(pty.SettingsRestored()) << signals << " signals";
  }
}

}  // namespace
}  // namespace vpc::host
