// Terminal modes from the xterm control sequence list: 1049 (alternate screen with saved
// cursor), 7 (autowrap), 25 (cursor), 1002/1003 (button and any-motion mouse tracking),
// 1006 (SGR mouse reports), 2026 (synchronized output), DECSCUSR 0 (default cursor), the
// kitty keyboard protocol's CSI ? u query, CSI > 11 u push and CSI < u pop, DECRQSS for
// SGR (DCS $ q m ST, answered DCS 1 $ r ... m ST) and DA1 (CSI c, answered CSI ? ... c).
#include "vpc/host/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "vpc/host/graphics.h"

namespace vpc::host {

namespace {

constexpr const char* kEnterModes = "\x1b[?1049h\x1b[?7l\x1b[?25l";
constexpr const char* kMouseOn = "\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l";
// The kitty query goes before DA1: a terminal that answers only the second has no kitty
// keyboard protocol.
constexpr const char* kAskKitty = "\x1b[?u";
// Sets a direct colour and asks which SGR is in force: a terminal without 24-bit colour
// reports another colour or none.
constexpr const char* kAskColour = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
// DA1, which every terminal answers, and answers after what came before it: once its
// answer is in, so are those of the queries before it and whatever was sent before.
constexpr const char* kAskAttributes = "\x1b[c";
// Flags 1 (disambiguate), 2 (report event types) and 8 (report all keys as escape
// codes): every press, repeat and release arrives, the modifier keys' own included.
constexpr const char* kKittyPush = "\x1b[>11u";
constexpr const char* kKittyPop = "\x1b[<u";
constexpr const char* kLeaveModes = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
constexpr const char* kCursorShapeReset = "\x1b[0 q";
constexpr const char* kSyncEnd = "\x1b[?2026l";
// How long the restore waits for the terminal's answers before it discards pending input;
// the signal handler waits less, as the process was asked to end.
constexpr int kAnswerWaitMs = 300;
constexpr int kHandlerAnswerWaitMs = 150;
// How long a write may wait for a terminal that takes no output before it counts as gone.
constexpr int kWriteWaitMs = 5000;

constexpr int kTerminateSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kNoticeSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// What the signal handlers need, in storage they can reach without allocating.
struct SignalState {
  volatile sig_atomic_t active = 0;  // the terminal is taken over
  int input_fd = -1;
  int output_fd = -1;
  struct termios saved {};
  char restore[160] = {};
  volatile sig_atomic_t restore_length = 0;
  // A frame is being written: its synchronized update is open.
  volatile sig_atomic_t in_frame = 0;
  // DA1 answers the terminal still owes.
  volatile sig_atomic_t answers_owed = 0;
  int wake[2] = {-1, -1};
  volatile sig_atomic_t terminate = 0;
  volatile sig_atomic_t stop = 0;
  volatile sig_atomic_t resumed = 0;
  volatile sig_atomic_t resized = 0;
  struct sigaction previous[NSIG] = {};
  bool installed = false;
};

SignalState g_signals;
void (*g_last_words)() = nullptr;

void WakeUp() {
  if (g_signals.wake[1] < 0) return;
  char byte = 1;
  ssize_t ignored = write(g_signals.wake[1], &byte, 1);
  (void)ignored;
}

int ElapsedMs(const struct timespec& since) {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int>((now.tv_sec - since.tv_sec) * 1000 +
                          (now.tv_nsec - since.tv_nsec) / 1000000);
}

// Reads and drops input until the DA1 answers owed (CSI ? ... c) have come, for at most
// `limit_ms`, so that no answer arrives after the restore and lands in the shell. Only
// poll(), read() and clock_gettime(): it runs in signal handlers too.
void AwaitAnswers(int fd, int limit_ms) {
  struct timespec start {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  // 0: outside an answer; 1: after ESC; 2: after ESC [; 3: inside ESC [ ? parameters.
  int state = 0;
  char buffer[256];
  while (g_signals.answers_owed > 0) {
    int left_ms = limit_ms - ElapsedMs(start);
    if (left_ms <= 0) return;
    struct pollfd in {
      fd, POLLIN, 0
    };
    int ready = poll(&in, 1, left_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (in.revents & POLLIN) == 0) return;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buffer[i];
      if (c == '\x1b') {
        state = 1;
      } else if (state == 1) {
        state = c == '[' ? 2 : 0;
      } else if (state == 2) {
        state = c == '?' ? 3 : 0;
      } else if (state == 3) {
        if (c == 'c') {
          g_signals.answers_owed = g_signals.answers_owed - 1;
          state = 0;
        } else if (!((c >= '0' && c <= '9') || c == ';')) {
          state = 0;
        }
      }
    }
  }
}

void WriteFromHandler(const char* bytes, size_t size) {
  ssize_t ignored = write(g_signals.output_fd, bytes, size);
  (void)ignored;
}

// Async-signal-safe: write(), the bounded wait for answers and tcsetattr() only.
void RestoreFromHandler() {
  if (!g_signals.active) return;
  g_signals.active = 0;
  if (g_signals.in_frame) WriteFromHandler(kSyncEnd, std::strlen(kSyncEnd));
  WriteFromHandler(g_signals.restore, static_cast<size_t>(g_signals.restore_length));
  WriteFromHandler(kAskAttributes, std::strlen(kAskAttributes));
  g_signals.answers_owed = g_signals.answers_owed + 1;
  AwaitAnswers(g_signals.input_fd, kHandlerAnswerWaitMs);
  // Keys typed meanwhile and anything else unread are dropped, not left for the shell.
  tcsetattr(g_signals.input_fd, TCSAFLUSH, &g_signals.saved);
}

// Ends the process from a signal handler, the terminal restored and the last words said.
[[noreturn]] void EndFromHandler(int status) {
  RestoreFromHandler();
  if (g_last_words != nullptr) g_last_words();
  _exit(status);
}

void OnTerminate(int signal_number) {
  if (g_signals.terminate != 0) {
    // A second request while the first is still being served: end now.
    EndFromHandler(128 + signal_number);
  }
  g_signals.terminate = signal_number;
  alarm(kTerminateGraceSeconds);
  WakeUp();
}

void OnAlarm(int) {
  if (g_signals.terminate == 0) return;
  EndFromHandler(128 + g_signals.terminate);
}

void OnNotice(int signal_number) {
  if (signal_number == SIGTSTP) g_signals.stop = 1;
  if (signal_number == SIGCONT) g_signals.resumed = 1;
  if (signal_number == SIGWINCH) g_signals.resized = 1;
  WakeUp();
}

void OnCrash(int signal_number, siginfo_t* info, void*) {
  RestoreFromHandler();
  // Hand the signal on to whoever had it before (the default: a core dump; under the
  // sanitizers: their report). A fault repeats when the instruction runs again.
  sigaction(signal_number, &g_signals.previous[signal_number], nullptr);
  if (info == nullptr || info->si_code <= 0 || signal_number == SIGABRT) raise(signal_number);
}

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, &g_signals.previous[signal_number]);
}

void InstallHandlers() {
  if (g_signals.installed) return;
  for (int s : kTerminateSignals) Install(s, OnTerminate);
  for (int s : kNoticeSignals) Install(s, OnNotice);
  Install(SIGALRM, OnAlarm);
  for (int s : kCrashSignals) {
    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    sigaction(s, &action, &g_signals.previous[s]);
  }
  g_signals.installed = true;
}

void UninstallHandlers() {
  if (!g_signals.installed) return;
  for (int s : kTerminateSignals) sigaction(s, &g_signals.previous[s], nullptr);
  for (int s : kNoticeSignals) sigaction(s, &g_signals.previous[s], nullptr);
  for (int s : kCrashSignals) sigaction(s, &g_signals.previous[s], nullptr);
  sigaction(SIGALRM, &g_signals.previous[SIGALRM], nullptr);
  g_signals.installed = false;
}

std::string ErrnoText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

void SetLastWords(void (*last_words)()) {
  g_last_words = last_words;
}

bool Terminal::Open(int input_fd, int output_fd, std::string* error) {
  if (open_) return true;
  if (input_fd < 0 || output_fd < 0) {
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
      input_fd = STDIN_FILENO;
      output_fd = STDOUT_FILENO;
    } else {
      int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        *error =
            "the PC screen needs a terminal, and there is none (" + ErrnoText("/dev/tty") + ")";
        return false;
      }
      input_fd = output_fd = fd;
      owns_fd_ = true;
    }
  }
  if (!isatty(input_fd) || tcgetattr(input_fd, &saved_) != 0) {
    *error = "the PC screen needs a terminal: " + ErrnoText("reading its settings");
    if (owns_fd_) close(input_fd);
    owns_fd_ = false;
    return false;
  }
  input_fd_ = input_fd;
  output_fd_ = output_fd;
  if (g_signals.wake[0] < 0 && pipe2(g_signals.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_signals.wake[0] = g_signals.wake[1] = -1;
  }
  g_signals.terminate = 0;
  g_signals.stop = 0;
  g_signals.resumed = 0;
  g_signals.resized = 0;
  g_signals.in_frame = 0;
  g_signals.answers_owed = 0;
  g_signals.input_fd = input_fd_;
  g_signals.output_fd = output_fd_;
  g_signals.saved = saved_;
  InstallHandlers();
  open_ = true;
  return true;
}

void Terminal::BuildRestore() {
  std::string restore;
  if (mouse_) restore += kMouseOff;
  if (kitty_) restore += kKittyPop;
  if (cursor_shaped_) restore += kCursorShapeReset;
  restore += kLeaveModes;
  // The handler reads the length last, so a half-written text is never sent.
  g_signals.restore_length = 0;
  size_t n = std::min(restore.size(), sizeof g_signals.restore);
  std::memcpy(g_signals.restore, restore.data(), n);
  g_signals.restore_length = static_cast<sig_atomic_t>(n);
}

bool Terminal::Enter(bool mouse, bool ask_colour, std::string* error) {
  if (!open_) {
    *error = "the terminal is not open";
    return false;
  }
  mouse_ = mouse;
  struct termios& raw = raw_;
  raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  // Reads return at once with what is there; waiting is poll()'s business.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  BuildRestore();
  g_signals.active = 1;
  if (tcsetattr(input_fd_, TCSANOW, &raw) != 0) {
    g_signals.active = 0;
    *error = "cannot put the terminal into raw mode: " + ErrnoText("tcsetattr");
    return false;
  }
  entered_ = true;
  std::string modes = kEnterModes;
  if (mouse_) modes += kMouseOn;
  if (kitty_) modes += kKittyPush;
  if (!asked_) {
    // The graphics query goes before the attributes: the DA1 answer then tells that no
    // more answers will come.
    if (!kitty_) {
      modes += kKittyGraphicsQuery;
      modes += kAskKitty;
    }
    if (ask_colour) modes += kAskColour;
    modes += kAskAttributes;
    g_signals.answers_owed = g_signals.answers_owed + 1;
    asked_ = true;
  }
  if (!Write(modes)) {
    *error = "cannot write to the terminal: " + ErrnoText("write");
    Leave();
    return false;
  }
  return true;
}

void Terminal::Leave() {
  if (!entered_) return;
  entered_ = false;
  g_signals.active = 0;
  std::string restore(g_signals.restore, static_cast<size_t>(g_signals.restore_length));
  restore += kAskAttributes;
  g_signals.answers_owed = g_signals.answers_owed + 1;
  if (Write(restore)) AwaitAnswers(input_fd_, kAnswerWaitMs);
  // Discards input that came too late (mouse reports in flight, keys typed while leaving).
  tcsetattr(input_fd_, TCSAFLUSH, &saved_);
  g_signals.answers_owed = 0;
}

void Terminal::AnswerCame() {
  if (g_signals.answers_owed > 0) g_signals.answers_owed = g_signals.answers_owed - 1;
}

void Terminal::NoteCursorShaped() {
  if (cursor_shaped_) return;
  cursor_shaped_ = true;
  BuildRestore();
}

bool Terminal::WriteFrame(std::string_view bytes) {
  g_signals.in_frame = 1;
  bool written = Write(bytes);
  g_signals.in_frame = 0;
  return written;
}

void Terminal::Close() {
  if (!open_) return;
  Leave();
  if (g_signals.terminate != 0) alarm(0);
  UninstallHandlers();
  if (owns_fd_) close(input_fd_);
  owns_fd_ = false;
  open_ = false;
  input_fd_ = output_fd_ = -1;
}

void Terminal::EnableKittyKeyboard() {
  if (kitty_ || !entered_) return;
  kitty_ = true;
  BuildRestore();
  Write(kKittyPush);
}

void Terminal::Suspend() {
  Leave();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &default_action, &ours);
  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop_set, nullptr);
  // The process stops here and goes on when it is continued.
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
  std::string ignored;
  Enter(mouse_, false, &ignored);
  // SIGCONT has been handled by now; the terminal is set up afresh already.
  g_signals.stop = 0;
  g_signals.resumed = 0;
}

void Terminal::Reassert() {
  if (!entered_) return;
  // Whoever stopped the process may have changed the settings; the kitty push is still
  // on the terminal's stack and is not pushed again.
  tcsetattr(input_fd_, TCSANOW, &raw_);
  std::string modes = kEnterModes;
  if (mouse_) modes += kMouseOn;
  Write(modes);
}

bool Terminal::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(output_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd out {
        output_fd_, POLLOUT, 0
      };
      if (poll(&out, 1, kWriteWaitMs) > 0) continue;
    }
    return false;
  }
  return true;
}

ssize_t Terminal::ReadAvailable(char* buffer, size_t size) {
  // One look first tells whether there is anything to read or the terminal hung up: an
  // idle machine asks many times a second, and the usual answer, nothing, costs one call.
  struct pollfd in {
    input_fd_, POLLIN, 0
  };
  int ready = 0;
  do {
    ready = poll(&in, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  const bool hung_up = (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  for (;;) {
    ssize_t n = read(input_fd_, buffer, size);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return hung_up ? -1 : 0;
    return -1;
  }
}

void Terminal::Wait(uint64_t timeout_us) {
  struct pollfd fds[2] = {{input_fd_, POLLIN, 0}, {g_signals.wake[0], POLLIN, 0}};
  int count = g_signals.wake[0] >= 0 ? 2 : 1;
  // To the microsecond: a wait for the display's next retrace, which lasts 64 us, must
  // not sleep through it. A timed wait never ends before its time.
  const uint64_t us = std::min<uint64_t>(timeout_us, 60000000);
  const struct timespec timeout {
    static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000 * 1000)
  };
  int n = ppoll(fds, static_cast<nfds_t>(count), &timeout, nullptr);
  if (n > 0 && count == 2 && (fds[1].revents & POLLIN)) {
    char drain[64];
    while (read(g_signals.wake[0], drain, sizeof drain) > 0) {
    }
  }
}

bool Terminal::CellPixels(int* width, int* height) const {
  struct winsize size {};
  if (ioctl(output_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0 ||
      size.ws_xpixel == 0 || size.ws_ypixel == 0) {
    return false;
  }
  *width = size.ws_xpixel / size.ws_col;
  *height = size.ws_ypixel / size.ws_row;
  return *width > 0 && *height > 0;
}

bool Terminal::Size(int* columns, int* rows) const {
  struct winsize size {};
  if (ioctl(output_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return false;
  }
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

PendingSignals Terminal::TakeSignals() {
  PendingSignals pending;
  pending.terminate = g_signals.terminate;
  if (g_signals.stop) {
    g_signals.stop = 0;
    pending.stop = true;
  }
  if (g_signals.resumed) {
    g_signals.resumed = 0;
    pending.resumed = true;
  }
  if (g_signals.resized) {
    g_signals.resized = 0;
    pending.resized = true;
  }
  return pending;
}

}  // namespace vpc::host
