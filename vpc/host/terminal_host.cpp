#include "vpc/host/terminal_host.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "vpc/bios/keyboard.h"
#include "vpc/bios/typing.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/devices/pit.h"
#include "vpc/host/input.h"
#include "vpc/host/renderer.h"
#include "vpc/host/screen.h"
#include "vpc/host/terminal.h"
#include "vpc/mouse/mouse.h"
#include "vpc/picture/frame.h"

namespace vpc::host {

namespace {

// At most about sixty frames a second, and thirty of a graphics mode.
constexpr uint64_t kFrameIntervalUs = 16667;
constexpr uint64_t kBellIntervalUs = 500000;
constexpr uint64_t kGraphicsIntervalUs = 33333;
// A VGA blinks text every 16 of its 70 frames a second: 228 ms on, 228 ms off.
constexpr uint64_t kBlinkHalfPeriodUs = 228000;
// The mouse driver's virtual screen is 640 pixels wide and 8 pixels to a row.
constexpr int kVirtualWidth = 640;
constexpr int kPixelsPerRow = 8;
constexpr size_t kReadChunk = 4096;
// Longest a mouse event waits for the program to see the button change before it.
constexpr uint64_t kMouseHoldUs = 100000;
// Keys kept while the terminal is too small; what comes beyond is dropped, as a full
// keyboard buffer drops keys.
constexpr size_t kMaxWaitingKeys = 64;

// Input the PC itself would act on, as opposed to the host's own keys and answers.
bool IsPcKey(InputKind kind) {
  return kind == InputKind::kKey || kind == InputKind::kCtrlBreak || kind == InputKind::kBreakKey;
}

uint64_t HostNowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

std::string SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "signal " + std::to_string(signal_number);
  }
}

class TerminalHost final : public HostLink {
 public:
  TerminalHost(Machine& machine, Terminal& terminal, const TerminalOptions& options,
               const RenderOptions& render)
      : machine_(machine),
        terminal_(terminal),
        options_(options),
        renderer_(render),
        graphics_(options.graphics.value_or(GraphicsMode::kBlocks), render.colour) {
    UpdateSize();
  }

  void WaitForInput(Machine& /*machine*/, uint64_t deadline_us) override { Wait(deadline_us); }
  void Sleep(Machine& /*machine*/, uint64_t deadline_us) override { Wait(deadline_us); }
  void Pump(Machine& /*machine*/) override {
    HandleSignals();
    // A program that never waits for input still gets held mouse events, a little late.
    if (!held_.empty() && HostNowUs() >= held_since_us_ + kMouseHoldUs) ReleaseHeld();
    ReadInput();
    ExpireEscape(HostNowUs());
    Render(HostNowUs(), false);
    DeliverWaitingKeys();
  }

  // Draws the whole screen now.
  void Redraw() {
    Invalidate();
    Render(HostNowUs(), true);
  }

  bool quit() const { return quit_; }
  int terminate_signal() const { return terminate_signal_; }
  bool terminal_gone() const { return gone_; }

 private:
  void Wait(uint64_t deadline_us) {
    uint64_t machine_now = machine_.clock().now_us();
    uint64_t span = deadline_us > machine_now ? deadline_us - machine_now : 0;
    uint64_t end = HostNowUs() + span;
    for (;;) {
      HandleSignals();
      // The program has looked at the mouse since the last button change: the next may come.
      bool delivered = ReleaseHeld();
      delivered = ReadInput() || delivered;
      uint64_t now = HostNowUs();
      delivered = ExpireEscape(now) || delivered;
      Render(now, false);
      delivered = DeliverWaitingKeys() || delivered;
      if (delivered || now >= end) return;
      uint64_t wake = end;
      if (decoder_.pending()) wake = std::min(wake, decoder_.deadline_us());
      if (frame_waiting_) wake = std::min(wake, last_frame_us_ + kFrameIntervalUs);
      if (blinking_) wake = std::min(wake, (now / kBlinkHalfPeriodUs + 1) * kBlinkHalfPeriodUs);
      if (wake > now) terminal_.Wait(wake - now);
    }
  }

  void Invalidate() {
    renderer_.Invalidate();
    invalid_ = true;
  }

  void UpdateSize() {
    int columns = 0, rows = 0;
    if (terminal_.Size(&columns, &rows)) {
      columns_ = columns;
      rows_ = rows;
    }
  }

  void Render(uint64_t now, bool force) {
    RingForBeeps(now);
    if (picture::GraphicsShown(machine_)) {
      RenderGraphics(now, force);
      return;
    }
    if (showing_graphics_) {
      std::string out;
      graphics_.Clear(&out);
      Send(out);
      showing_graphics_ = false;
      Invalidate();
    }
    ScreenImage image = CaptureScreen(machine_);
    bool same = !invalid_ && image == last_image_;
    if (!same) blinking_ = HasBlinkingCells(image, renderer_.options());
    bool blink_on = !blinking_ || (now / kBlinkHalfPeriodUs) % 2 == 0;
    if (same && blink_on == last_blink_on_) {
      frame_waiting_ = false;
      return;
    }
    if (!force && now < last_frame_us_ + kFrameIntervalUs) {
      frame_waiting_ = true;
      return;
    }
    std::string out;
    renderer_.Render(image, columns_, rows_, blink_on, &out);
    if (!out.empty()) Send(out);
    if (renderer_.cursor_shaped()) terminal_.NoteCursorShaped();
    last_image_ = image;
    last_blink_on_ = blink_on;
    last_frame_us_ = now;
    invalid_ = false;
    frame_waiting_ = false;
  }

  // A tone that began since the last look rings the bell, no more than twice a second.
  void RingForBeeps(uint64_t now) {
    uint64_t started = machine_.pit().tones_started();
    if (started == tones_seen_) return;
    tones_seen_ = started;
    if (!options_.bell || (rung_ && now < last_bell_us_ + kBellIntervalUs)) return;
    rung_ = true;
    last_bell_us_ = now;
    if (!gone_ && !terminal_.Write("\a")) Gone();
  }

  void RenderGraphics(uint64_t now, bool force) {
    if (!force && now < last_frame_us_ + kGraphicsIntervalUs) {
      frame_waiting_ = true;
      return;
    }
    if (!showing_graphics_ || invalid_) graphics_.Invalidate();
    picture::RenderFrame(machine_, machine_.clock().now_us(), &frame_);
    MouseDriver& mouse = machine_.mouse();
    if (mouse.present() && mouse.cursor_shown() && options_.mouse) {
      picture::DrawMouseArrow(&frame_, mouse.x() * frame_.width / kVirtualWidth,
                              std::min(mouse.y(), frame_.height - 1));
    }
    int cell_width = 0, cell_height = 0;
    terminal_.CellPixels(&cell_width, &cell_height);
    std::string out;
    graphics_.Render(frame_, columns_, rows_, cell_width, cell_height, &out);
    if (!out.empty()) Send(out);
    showing_graphics_ = true;
    invalid_ = false;
    frame_waiting_ = false;
    last_frame_us_ = now;
  }

  // The terminal's answers to the start-up queries choose how graphics are shown.
  void Answered(const InputEvent& event) {
    if (event.kind == InputKind::kGraphicsReply) {
      kitty_graphics_ = event.code != 0;
      return;
    }
    if (options_.graphics) return;
    GraphicsMode mode = ChooseGraphics(kitty_graphics_, (event.code & kAttributeSixel) != 0);
    if (mode == graphics_.mode()) return;
    std::string out;
    graphics_.Clear(&out);
    if (showing_graphics_) Send(out);
    graphics_ = GraphicsRenderer(mode, renderer_.options().colour);
    Invalidate();
  }

  void Send(const std::string& bytes) {
    if (gone_) return;
    if (!terminal_.WriteFrame(bytes)) Gone();
  }

  [[noreturn]] void Gone() {
    gone_ = true;
    throw MachineStop("the terminal has gone away");
  }

  void HandleSignals() {
    PendingSignals signals = terminal_.TakeSignals();
    if (signals.terminate != 0) {
      terminate_signal_ = signals.terminate;
      if (signals.terminate == SIGHUP) gone_ = true;
      throw MachineStop("ended by " + SignalName(signals.terminate));
    }
    if (signals.stop) Suspend();
    if (signals.resumed) {
      terminal_.Reassert();
      UpdateSize();
      Redraw();
    }
    if (signals.resized) {
      UpdateSize();
      Redraw();
    }
  }

  void Suspend() {
    terminal_.Suspend();
    UpdateSize();
    Redraw();
  }

  // Reads and hands on whatever the terminal sent; true when the machine got input.
  bool ReadInput() {
    bool delivered = false;
    char buffer[kReadChunk];
    for (;;) {
      ssize_t n = terminal_.ReadAvailable(buffer, sizeof buffer);
      if (n < 0) Gone();
      if (n == 0) break;
      events_.clear();
      decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), HostNowUs(), &events_);
      delivered = Deliver() || delivered;
      if (static_cast<size_t>(n) < sizeof buffer) break;
    }
    return delivered;
  }

  bool ExpireEscape(uint64_t now) {
    if (!decoder_.pending() || now < decoder_.deadline_us()) return false;
    events_.clear();
    decoder_.Expire(now, &events_);
    return Deliver();
  }

  // Keys typed while the terminal was too small, once the screen shows again.
  bool DeliverWaitingKeys() {
    if (waiting_keys_.empty() || renderer_.showing_message()) return false;
    events_.assign(waiting_keys_.begin(), waiting_keys_.end());
    waiting_keys_.clear();
    return Deliver();
  }

  bool ReleaseHeld() {
    if (held_.empty()) return false;
    events_.assign(held_.begin(), held_.end());
    held_.clear();
    return Deliver();
  }

  // Hands the decoded events to the machine. The mouse driver keeps only the present
  // state, and programs poll it: a press and its release in one read would leave no
  // trace, so after a change of buttons the rest waits until the program waits again.
  bool Deliver() {
    bool delivered = false;
    bool buttons_changed = false;
    for (size_t i = 0; i < events_.size(); ++i) {
      const InputEvent& event = events_[i];
      // While the terminal is too small the reader cannot see what keys would do: they
      // wait, in order, for the screen to show again (the quit key still leaves).
      if (renderer_.showing_message() && IsPcKey(event.kind)) {
        if (waiting_keys_.size() < kMaxWaitingKeys) waiting_keys_.push_back(event);
        continue;
      }
      if (!held_.empty()) {
        held_.push_back(event);
        continue;
      }
      if (event.kind == InputKind::kMouse && event.buttons != buttons_) {
        if (buttons_changed) {
          held_since_us_ = HostNowUs();
          held_.push_back(event);
          continue;
        }
        buttons_changed = true;
      }
      switch (event.kind) {
        case InputKind::kKey:
        case InputKind::kKeyDown:
        case InputKind::kKeyUp:
        case InputKind::kCtrlBreak: {
          std::vector<KeyEvent> keys;
          KeyEventsOf(event, &keys);
          machine_.keyboard_controller().Keys(keys);
          delivered = true;
          break;
        }
        case InputKind::kBreakKey:
          if (options_.on_break_key) {
            options_.on_break_key();
          } else {
            std::vector<KeyEvent> keys;
            TypeCtrlBreak(&keys);
            machine_.keyboard_controller().Keys(keys);
          }
          delivered = true;
          break;
        case InputKind::kQuitKey: quit_ = true; throw MachineStop("left with the quit key");
        case InputKind::kSuspend: Suspend(); break;
        case InputKind::kMouse: delivered = Mouse(event) || delivered; break;
        case InputKind::kKittyFlags:
          terminal_.EnableKittyKeyboard();
          decoder_.SetKeyEvents(terminal_.kitty_keyboard());
          break;
        case InputKind::kDeviceAttributes:
          terminal_.AnswerCame();
          Answered(event);
          break;
        case InputKind::kGraphicsReply: Answered(event); break;
        case InputKind::kColourReport:
          // Only an answer to the query counts: --colour has the last word.
          if (event.code != 0 && !options_.colour &&
              renderer_.options().colour != ColourMode::kTrueColour) {
            renderer_.SetColourMode(ColourMode::kTrueColour);
            invalid_ = true;
          }
          break;
      }
    }
    return delivered;
  }

  bool Mouse(const InputEvent& event) {
    if (!options_.mouse) return false;
    if (showing_graphics_) {
      // Over a picture: the cell's share of the picture, in the driver's coordinates
      // (640 across, the mode's lines down).
      const CellArea& area = graphics_.area();
      if (area.columns <= 0 || area.rows <= 0) return false;
      int column = std::clamp(event.column - area.column, 0, area.columns - 1);
      int row = std::clamp(event.row - area.row, 0, area.rows - 1);
      MouseDriver& mouse = machine_.mouse();
      mouse.HostMove(column * kVirtualWidth / area.columns, row * frame_.height / area.rows);
      mouse.HostButtons(event.buttons);
      buttons_ = event.buttons;
      return true;
    }
    if (renderer_.showing_message()) return false;
    int columns = last_image_.columns;
    int column = std::clamp(event.column - renderer_.origin_column(), 0, columns - 1);
    int row = std::clamp(event.row - renderer_.origin_row(), 0, last_image_.rows - 1);
    MouseDriver& mouse = machine_.mouse();
    mouse.HostMove(column * (kVirtualWidth / columns), row * kPixelsPerRow);
    mouse.HostButtons(event.buttons);
    buttons_ = event.buttons;
    return true;
  }

  Machine& machine_;
  Terminal& terminal_;
  const TerminalOptions& options_;
  Renderer renderer_;
  GraphicsRenderer graphics_;
  picture::Frame frame_;
  bool showing_graphics_ = false;
  bool kitty_graphics_ = false;
  InputDecoder decoder_;
  std::vector<InputEvent> events_;
  // Events that wait for the program to see a change of mouse buttons.
  std::deque<InputEvent> held_;
  // Keys that wait for a terminal large enough to show the screen.
  std::deque<InputEvent> waiting_keys_;
  uint64_t held_since_us_ = 0;
  uint16_t buttons_ = 0;
  int columns_ = kMaxScreenColumns;
  int rows_ = kScreenRows;
  ScreenImage last_image_ = BlankScreen();
  bool last_blink_on_ = true;
  bool invalid_ = true;
  bool blinking_ = false;
  bool frame_waiting_ = false;
  uint64_t last_frame_us_ = 0;
  uint64_t tones_seen_ = 0;
  bool rung_ = false;
  uint64_t last_bell_us_ = 0;
  bool quit_ = false;
  int terminate_signal_ = 0;
  bool gone_ = false;
};

void Complain(const TerminalOptions& options, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", options.program_name.c_str(), message.c_str());
}

}  // namespace

int RunInTerminal(Machine& machine, const std::function<int()>& program,
                  const TerminalOptions& options) {
  // Colours: the option, else COLORTERM, else the terminal's answer, else TERM.
  const char* colorterm = std::getenv("COLORTERM");
  const char* term = std::getenv("TERM");
  RenderOptions render;
  render.colour = options.colour ? *options.colour : DetectColourMode(colorterm, term);
  render.bright_backgrounds = options.bright_backgrounds;
  bool ask_colour = !options.colour && ColourModeWorthAsking(colorterm, term);

  Terminal terminal;
  std::string error;
  if (!terminal.Open(options.input_fd, options.output_fd, &error) ||
      !terminal.Enter(options.mouse, ask_colour, &error)) {
    terminal.Close();
    Complain(options, error);
    return kTerminalFailed;
  }

  TerminalHost host(machine, terminal, options, render);
  HostLink* previous = machine.host();
  machine.SetHost(&host);
  int status = 0;
  std::string failure;
  {
    MachineScope scope(machine);
    try {
      host.Redraw();
      status = program();
    } catch (const MachineStop& stop) {
      if (host.quit()) {
        status = 0;
      } else if (host.terminate_signal() != 0) {
        status = 128 + host.terminate_signal();
      } else {
        failure = stop.what();
        status = kTerminalFailed;
      }
    } catch (const std::exception& e) {
      failure = e.what();
      status = kTerminalFailed;
    } catch (...) {
      failure = "the machine stopped with an unknown error";
      status = kTerminalFailed;
    }
  }
  machine.SetHost(previous);
  ScreenImage last = CaptureScreen(machine);
  terminal.Leave();
  if (options.print_last_screen && !host.terminal_gone()) terminal.Write(ScreenText(last, render));
  terminal.Close();
  if (!failure.empty()) Complain(options, failure);
  if (host.terminate_signal() != 0) {
    Complain(options, "ended by " + SignalName(host.terminate_signal()));
  }
  return status;
}

OptionResult ParseTerminalOption(std::string_view argument, TerminalOptions* options,
                                 std::string* error) {
  if (argument == "--no-mouse") {
    options->mouse = false;
    return OptionResult::kTaken;
  }
  if (argument == "--quiet") {
    options->bell = false;
    return OptionResult::kTaken;
  }
  if (argument == "--bright-backgrounds") {
    options->bright_backgrounds = true;
    return OptionResult::kTaken;
  }
  constexpr std::string_view kGraphics = "--graphics=";
  if (argument.substr(0, kGraphics.size()) == kGraphics) {
    std::string_view value = argument.substr(kGraphics.size());
    if (value == "auto") {
      options->graphics.reset();
    } else if (value == "kitty") {
      options->graphics = GraphicsMode::kKitty;
    } else if (value == "sixel") {
      options->graphics = GraphicsMode::kSixel;
    } else if (value == "blocks") {
      options->graphics = GraphicsMode::kBlocks;
    } else {
      *error =
          "unknown graphics form \"" + std::string(value) + "\" (auto, kitty, sixel or blocks)";
      return OptionResult::kBad;
    }
    return OptionResult::kTaken;
  }
  for (std::string_view name : {"--colour", "--color"}) {
    if (argument.substr(0, name.size()) != name) continue;
    std::string_view rest = argument.substr(name.size());
    if (rest.empty() || rest[0] != '=') {
      if (!rest.empty()) continue;
      *error = std::string(name) + " needs a value: auto, truecolor, 256 or 16";
      return OptionResult::kBad;
    }
    std::string_view value = rest.substr(1);
    if (value == "auto") {
      options->colour.reset();
    } else if (value == "truecolor" || value == "truecolour" || value == "24bit") {
      options->colour = ColourMode::kTrueColour;
    } else if (value == "256") {
      options->colour = ColourMode::k256;
    } else if (value == "16") {
      options->colour = ColourMode::k16;
    } else {
      *error = "unknown colour mode \"" + std::string(value) + "\" (auto, truecolor, 256 or 16)";
      return OptionResult::kBad;
    }
    return OptionResult::kTaken;
  }
  return OptionResult::kNotOurs;
}

std::vector<std::string> TerminalOptionHelp() {
  return {
      "  --colour=MODE         colours: auto (COLORTERM, the terminal's answer, TERM),",
      "                        truecolor, 256 or 16",
      "  --graphics=FORM       graphics modes as: auto (what the terminal offers), kitty,",
      "                        sixel or blocks",
      "  --bright-backgrounds  attribute bit 7 gives a bright background instead of blinking",
      "  --no-mouse            leave the terminal's mouse reporting off",
      "  --quiet               no terminal bell for the PC speaker's beeps",
  };
}

std::vector<std::string> HostKeyHelp() {
  return {
      std::string("  ") + kBreakKeyName +
          "                ends the running DOS program, as Ctrl-Break would",
      std::string("  ") + kQuitKeyName + "                leaves at once, the terminal restored",
      "  Ctrl-C                is not one of them: it is the PC's own key, for DOS programs",
  };
}

}  // namespace vpc::host
