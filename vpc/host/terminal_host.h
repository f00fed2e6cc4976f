// The PC's screen, keyboard and mouse on a Linux terminal: RunInTerminal takes the
// terminal over, connects it to a machine as the machine's host, runs a native program
// (the code that runs the DOS side) and gives the terminal back on every way out.
#ifndef VORK_VPC_HOST_TERMINAL_HOST_H_
#define VORK_VPC_HOST_TERMINAL_HOST_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vpc/board/machine.h"
#include "vpc/frontend/input_gate.h"
#include "vpc/host/graphics.h"
#include "vpc/host/input.h"
#include "vpc/host/palette.h"

namespace vpc::host {

struct TerminalOptions {
  // Unset: chosen from COLORTERM and TERM.
  std::optional<ColourMode> colour;
  // Attribute bit 7 gives a bright background instead of blinking.
  bool bright_backgrounds = false;
  // How graphics modes are shown; unset: kitty graphics, else sixel, else blocks, by
  // what the terminal answers.
  std::optional<GraphicsMode> graphics;
  // Mouse reports from the terminal, for the PC's mouse driver.
  bool mouse = true;
  // The terminal's bell for the PC speaker's beeps (at most twice a second), where no
  // sound device plays them.
  bool bell = true;
  // The PC's sound on the host's sound device (--audio auto); false: none.
  bool audio = true;
  // What the break host key does; unset: the PC's Ctrl-Break (TypeCtrlBreak).
  std::function<void()> on_break_key;
  // Print the last PC screen into the normal terminal after the program has ended.
  bool print_last_screen = true;
  // The terminal's descriptors; -1: the process's own terminal.
  int input_fd = -1;
  int output_fd = -1;
  // Starts the messages written to standard error.
  std::string program_name = "vorkmag";
};

// Exit status when the terminal cannot be used or the machine stops with an error (the
// message is on standard error); the quit key gives 0, a terminating signal 128 + its
// number, and otherwise the program's own status comes back. 70 is EX_SOFTWARE of
// sysexits.h, apart from the DOS return codes 0 and 1 that programs commonly end with.
inline constexpr int kTerminalFailed = 70;

// Runs `program` with `machine` shown in the terminal (the machine is made current for
// it, and the terminal is its HostLink meanwhile). Returns the exit status.
int RunInTerminal(Machine& machine, const std::function<int()>& program,
                  const TerminalOptions& options);

// What the front end's gate needs to know of a decoded terminal event: keys for the PC
// wait while the terminal is too small, mouse reports carry buttons.
frontend::InputInfo InfoOf(const InputEvent& event);

enum class OptionResult : uint8_t { kNotOurs, kTaken, kBad };

// Takes one command-line argument if it is an option of the terminal front end:
// --colour=auto|truecolor|256|16 (also --color), --graphics=auto|kitty|sixel|blocks,
// --bright-backgrounds, --no-mouse, --quiet, --audio=auto|none. A bad
// value gives kBad with a message in `error`.
OptionResult ParseTerminalOption(std::string_view argument, TerminalOptions* options,
                                 std::string* error);

// Help text lines (without line ends) for those options and for the two host keys.
std::vector<std::string> TerminalOptionHelp();
std::vector<std::string> HostKeyHelp();

}  // namespace vpc::host

#endif  // VORK_VPC_HOST_TERMINAL_HOST_H_
