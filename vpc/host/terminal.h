// The terminal the PC runs in: raw input, the alternate screen, mouse and keyboard
// reporting, and their restoration on every way out: a normal end, the signals that end
// or stop the process, and crashes (through an async-signal-safe handler).
#ifndef VORK_VPC_HOST_TERMINAL_H_
#define VORK_VPC_HOST_TERMINAL_H_

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vpc::host {

// What arrived by signal since the last look.
struct PendingSignals {
  int terminate = 0;     // SIGINT, SIGTERM, SIGHUP or SIGQUIT: its number
  bool stop = false;     // SIGTSTP
  bool resumed = false;  // SIGCONT
  bool resized = false;  // SIGWINCH
};

// After a terminating signal the process gets this long to end in order; then the
// terminal is restored from the signal handler and the process exits.
inline constexpr unsigned kTerminateGraceSeconds = 3;

// One terminal per process at a time: signal handlers restore it.
class Terminal {
 public:
  Terminal() = default;
  ~Terminal() { Close(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Opens the terminal on the given descriptors, or with -1 on standard input and output
  // when both are terminals and on /dev/tty otherwise, and installs the signal handlers.
  bool Open(int input_fd, int output_fd, std::string* error);
  // Raw mode, the alternate screen, autowrap off, the cursor hidden, and with `mouse`
  // any-motion mouse reports in SGR form; asks whether the kitty keyboard protocol is
  // there (the answer comes as input).
  bool Enter(bool mouse, std::string* error);
  // Restores the modes and the terminal settings found at Enter.
  void Leave();
  // Leaves, puts the signal handlers back and closes what Open opened.
  void Close();
  // Ctrl-Z: stops the process with the terminal restored; takes it over again when the
  // process continues.
  void Suspend();
  // After the process was stopped from outside and continued: raw mode and modes again.
  void Reassert();
  // Turns on kitty's disambiguated key reports; Leave turns them off again.
  void EnableKittyKeyboard();
  bool kitty_keyboard() const { return kitty_; }

  // Writes all of `bytes`; false when the terminal has gone away.
  bool Write(std::string_view bytes);
  // Reads what has arrived without waiting: the count, 0 for nothing, -1 when the
  // terminal has gone away.
  ssize_t ReadAvailable(char* buffer, size_t size);
  // Waits up to `timeout_us` for input or a signal.
  void Wait(uint64_t timeout_us);
  // The terminal's size in cells; false when it cannot say.
  bool Size(int* columns, int* rows) const;
  // The size of one cell in pixels; false when the terminal does not say.
  bool CellPixels(int* width, int* height) const;

  PendingSignals TakeSignals();

  bool entered() const { return entered_; }

 private:
  void BuildRestore();

  bool open_ = false;
  bool entered_ = false;
  bool owns_fd_ = false;
  bool mouse_ = false;
  bool kitty_ = false;
  bool asked_kitty_ = false;
  int input_fd_ = -1;
  int output_fd_ = -1;
  struct termios saved_ {};
  struct termios raw_ {};
};

}  // namespace vpc::host

#endif  // VORK_VPC_HOST_TERMINAL_H_
