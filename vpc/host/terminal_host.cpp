#include "vpc/host/terminal_host.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vpc/bios/keyboard.h"
#include "vpc/bios/typing.h"
#include "vpc/board/speed.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/devices/pit.h"
#include "vpc/frontend/front_end.h"
#include "vpc/frontend/pointer.h"
#include "vpc/frontend/typed_keys.h"
#include "vpc/host/audio_out.h"
#include "vpc/host/input.h"
#include "vpc/host/renderer.h"
#include "vpc/host/screen.h"
#include "vpc/host/terminal.h"
#include "vpc/mouse/mouse.h"
#include "vpc/picture/frame.h"
#include "vpc/sound/mixer.h"

namespace vpc::host {

namespace {

constexpr uint64_t kBellIntervalUs = 500000;
constexpr size_t kReadChunk = 4096;

// Input the PC itself would act on, as opposed to the host's own keys and answers.
bool IsPcKey(InputKind kind) {
  return kind == InputKind::kKey || kind == InputKind::kCtrlBreak || kind == InputKind::kBreakKey;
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

// The terminal's part of the front end: bytes in, decoded into events; escapes out.
class TerminalHost final : public frontend::FrontEnd {
 public:
  TerminalHost(Machine& machine, Terminal& terminal, const TerminalOptions& options,
               const RenderOptions& render, const AudioOut* audio)
      : FrontEnd(machine, frontend::kTerminalPacing),
        machine_(machine),
        audio_(audio),
        terminal_(terminal),
        options_(options),
        renderer_(render),
        graphics_(options.graphics.value_or(GraphicsMode::kBlocks), render.colour),
        queue_(gate()) {
    UpdateSize();
  }

  // Draws the whole screen now.
  void Redraw() {
    Invalidate();
    ShowNow();
  }

  bool quit() const { return quit_; }
  int terminate_signal() const { return terminate_signal_; }
  bool terminal_gone() const { return gone_; }

 private:
  bool TakeInput(uint64_t now_us) override {
    HandleSignals();
    RingForBeeps(now_us);
    ReadInput();
    ExpireEscape(NowUs());
    std::vector<KeyEvent> released;
    typed_.ReleaseDue(NowUs(), &released);
    if (!released.empty()) machine_.keyboard_controller().Keys(released);
    const bool delivered =
        queue_.Flush(NowUs(), [this](const InputEvent& event) { return Deliver(event); });
    return delivered || !released.empty();
  }

  void Idle(uint64_t us) override { terminal_.Wait(us); }

  // A lone Escape to give up on, or a typed key to let go of.
  uint64_t OwnDeadlineUs() const override {
    const uint64_t escape = decoder_.pending() ? decoder_.deadline_us() : frontend::kNeverUs;
    return std::min(escape, typed_.release_us());
  }

  frontend::ScreenNeed Inspect(const frontend::Look& look) override {
    frontend::ScreenNeed need;
    // A graphics renderer sends only what changed: each frame of a picture is a look.
    if (look.graphics || showing_graphics_) {
      need.changed = true;
      return need;
    }
    image_ = CaptureScreen(machine_);
    bool same = !invalid_ && image_ == last_image_;
    if (!same) blinking_ = HasBlinkingCells(image_, renderer_.options());
    blink_on_ = !blinking_ || look.blink.text_on;
    need.changed = !same || blink_on_ != last_blink_on_;
    need.text_blinks = blinking_;
    return need;
  }

  void Show(const frontend::Look& look) override {
    if (look.graphics) {
      RenderGraphics();
      return;
    }
    if (showing_graphics_) {
      std::string out;
      graphics_.Clear(&out);
      Send(out);
      showing_graphics_ = false;
      Invalidate();
      image_ = CaptureScreen(machine_);
      blinking_ = HasBlinkingCells(image_, renderer_.options());
      blink_on_ = !blinking_ || look.blink.text_on;
    }
    std::string out;
    renderer_.Render(image_, columns_, rows_, blink_on_, &out);
    if (!out.empty()) Send(out);
    if (renderer_.cursor_shaped()) terminal_.NoteCursorShaped();
    last_image_ = image_;
    last_blink_on_ = blink_on_;
    invalid_ = false;
    queue_.SetScreenHidden(renderer_.showing_message());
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

  // A tone that began since the last look rings the bell, no more than twice a second.
  void RingForBeeps(uint64_t now) {
    uint64_t started = machine_.pit().tones_started();
    if (started == tones_seen_) return;
    if (audio_ != nullptr && !audio_->unavailable()) {
      // A sound device plays the beeps themselves; until the first sound has tried to
      // open it, whether it can is not known yet, and the beep waits for the answer.
      if (audio_->opened()) tones_seen_ = started;
      return;
    }
    tones_seen_ = started;
    if (!options_.bell || (rung_ && now < last_bell_us_ + kBellIntervalUs)) return;
    rung_ = true;
    last_bell_us_ = now;
    if (!gone_ && !terminal_.Write("\a")) Gone();
  }

  void RenderGraphics() {
    if (!showing_graphics_ || invalid_) graphics_.Invalidate();
    picture::RenderFrame(machine_, NowUs(), &frame_);
    MouseDriver& mouse = machine_.mouse();
    if (mouse.present() && mouse.cursor_shown() && options_.mouse) {
      picture::DrawMouseArrow(&frame_, mouse.x() * frame_.width / frontend::kDriverWidth,
                              std::min(mouse.y(), frame_.height - 1));
    }
    int cell_width = 0, cell_height = 0;
    terminal_.CellPixels(&cell_width, &cell_height);
    std::string out;
    graphics_.Render(frame_, columns_, rows_, cell_width, cell_height, &out);
    if (!out.empty()) Send(out);
    showing_graphics_ = true;
    invalid_ = false;
    queue_.SetScreenHidden(false);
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

  // Reads whatever the terminal sent into the queue.
  void ReadInput() {
    char buffer[kReadChunk];
    for (;;) {
      ssize_t n = terminal_.ReadAvailable(buffer, sizeof buffer);
      if (n < 0) Gone();
      if (n == 0) break;
      events_.clear();
      decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), NowUs(), &events_);
      Queue();
      if (static_cast<size_t>(n) < sizeof buffer) break;
    }
  }

  void ExpireEscape(uint64_t now) {
    if (!decoder_.pending() || now < decoder_.deadline_us()) return;
    events_.clear();
    decoder_.Expire(now, &events_);
    Queue();
  }

  void Queue() {
    for (InputEvent& event : events_) queue_.Push(event, InfoOf(event));
  }

  // Hands one decoded event to the machine, or acts on it as the host's own; true when
  // the machine got input.
  bool Deliver(const InputEvent& event) {
    switch (event.kind) {
      case InputKind::kKey: {
        // The terminal sends no releases: the key is held for a while (TypedKeys).
        std::vector<KeyEvent> typed, keys;
        KeyEventsOf(event, &typed);
        typed_.Type(event.code, typed, NowUs(), &keys);
        machine_.keyboard_controller().Keys(keys);
        return true;
      }
      case InputKind::kKeyDown:
      case InputKind::kKeyUp:
      case InputKind::kCtrlBreak: {
        std::vector<KeyEvent> keys;
        typed_.ReleaseAll(&keys);
        KeyEventsOf(event, &keys);
        machine_.keyboard_controller().Keys(keys);
        return true;
      }
      case InputKind::kBreakKey:
        LetGoOfTypedKey();
        if (options_.on_break_key) {
          options_.on_break_key();
        } else {
          std::vector<KeyEvent> keys;
          TypeCtrlBreak(&keys);
          machine_.keyboard_controller().Keys(keys);
        }
        return true;
      case InputKind::kQuitKey: quit_ = true; throw MachineStop("left with the quit key");
      case InputKind::kSuspend: Suspend(); return false;
      case InputKind::kSlowerKey:
      case InputKind::kFasterKey: {
        const Speed& now = machine_.speed();
        machine_.SetSpeed(event.kind == InputKind::kSlowerKey ? SlowerSpeed(now) : FasterSpeed(now));
        // The note goes on the terminal's title, where it leaves the PC's screen alone.
        terminal_.Write("\x1b]2;vorkmag: speed " + SpeedNote(machine_.speed()) + "\x07");
        return false;
      }
      case InputKind::kMouse: return Mouse(event);
      case InputKind::kKittyFlags:
        terminal_.EnableKittyKeyboard();
        decoder_.SetKeyEvents(terminal_.kitty_keyboard());
        return false;
      case InputKind::kDeviceAttributes:
        terminal_.AnswerCame();
        Answered(event);
        return false;
      case InputKind::kGraphicsReply: Answered(event); return false;
      case InputKind::kColourReport:
        // Only an answer to the query counts: --colour has the last word.
        if (event.code != 0 && !options_.colour &&
            renderer_.options().colour != ColourMode::kTrueColour) {
          renderer_.SetColourMode(ColourMode::kTrueColour);
          invalid_ = true;
        }
        return false;
    }
    return false;
  }

  void LetGoOfTypedKey() {
    std::vector<KeyEvent> keys;
    typed_.ReleaseAll(&keys);
    if (!keys.empty()) machine_.keyboard_controller().Keys(keys);
  }

  bool Mouse(const InputEvent& event) {
    if (!options_.mouse) return false;
    if (showing_graphics_) {
      // Over a picture: the cell's share of the area the picture takes.
      const CellArea& area = graphics_.area();
      frontend::ScreenShape shape{true, 0, 0, frame_.height};
      return frontend::DeliverPointer(machine_,
                                      frontend::CellPlace(event.column, event.row, area.column,
                                                          area.row, area.columns, area.rows),
                                      shape, event.buttons);
    }
    if (renderer_.showing_message()) return false;
    frontend::ScreenShape shape{false, last_image_.columns, last_image_.rows, 0};
    return frontend::DeliverPointer(
        machine_,
        frontend::CellPlace(event.column, event.row, renderer_.origin_column(),
                            renderer_.origin_row(), last_image_.columns, last_image_.rows),
        shape, event.buttons);
  }

  Machine& machine_;
  const AudioOut* audio_;
  Terminal& terminal_;
  const TerminalOptions& options_;
  Renderer renderer_;
  GraphicsRenderer graphics_;
  picture::Frame frame_;
  bool showing_graphics_ = false;
  bool kitty_graphics_ = false;
  InputDecoder decoder_;
  frontend::TypedKeys typed_;
  std::vector<InputEvent> events_;
  frontend::InputQueue<InputEvent> queue_;
  int columns_ = kMaxScreenColumns;
  int rows_ = kScreenRows;
  // The screen at the last look, and what the terminal shows.
  ScreenImage image_ = BlankScreen();
  bool blink_on_ = true;
  ScreenImage last_image_ = BlankScreen();
  bool last_blink_on_ = true;
  bool invalid_ = true;
  bool blinking_ = false;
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

frontend::InputInfo InfoOf(const InputEvent& event) {
  frontend::InputInfo info;
  info.pc_key = IsPcKey(event.kind);
  if (event.kind == InputKind::kMouse) info.buttons = event.buttons;
  return info;
}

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

  // The device opens at the first sound, through the mixer's listeners.
  std::unique_ptr<AudioOut> audio;
  if (options.audio) {
    audio = std::make_unique<AudioOut>();
    machine.mixer().AddSink(audio.get());
  }
  TerminalHost host(machine, terminal, options, render, audio.get());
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
  if (audio) machine.mixer().RemoveSink(audio.get());
  ScreenImage last = CaptureScreen(machine);
  terminal.Leave();
  if (options.print_last_screen && !host.terminal_gone()) terminal.Write(ScreenText(last, render));
  terminal.Close();
  if (!failure.empty()) Complain(options, failure);
  if (audio && audio->unavailable()) Complain(options, "no sound: " + audio->why_not());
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
  if (argument == "--audio=auto" || argument == "--audio=none") {
    options->audio = argument == "--audio=auto";
    return OptionResult::kTaken;
  }
  if (argument.substr(0, 8) == "--audio=") {
    *error = "unknown sound output \"" + std::string(argument.substr(8)) + "\" (auto or none)";
    return OptionResult::kBad;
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
      "  --audio=OUT           the PC's sound: auto (the sound device, if there is one)",
      "                        or none",
  };
}

std::vector<std::string> HostKeyHelp() {
  return {
      std::string("  ") + kBreakKeyName +
          "                ends the running DOS program, as Ctrl-Break would",
      std::string("  ") + kQuitKeyName + "                leaves at once, the terminal restored",
      std::string("  ") + kSlowerKeyName + "         steps the PC's speed down: max, 386dx, 386sx, at, xt",
      std::string("  ") + kFasterKeyName + "         steps it up; the terminal's title names the new speed",
      "  Ctrl-C                is not one of them: it is the PC's own key, for DOS programs",
  };
}

}  // namespace vpc::host
