// The page's program: the magazine on the virtual PC, with the demo issue built in or an
// issue the reader opened. The page calls vork_run once; it runs the magazine, and after
// it has ended, or on Restart, runs it again on the same drive C:.
#include <emscripten.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/demo.h"
#include "command/command.h"
#include "shell/shell.h"
#include "vpc/bios/keyboard.h"
#include "vpc/bios/typing.h"
#include "vpc/bios/video.h"
#include "vpc/board/machine.h"
#include "vpc/core/cp437.h"
#include "vpc/board/speed.h"
#include "vpc/cpu/bare_cpu.h"
#include "vpc/cpu/cpu.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/dos/kernel.h"
#include "vpc/frontend/start.h"
#include "vpc/sound/mixer.h"
#include "vpc/web/issue.h"
#include "vpc/web/page.h"
#include "vpc/web/sound.h"
#include "vpc/web/web_host.h"

namespace {

struct PageState {
  std::unique_ptr<vpc::dos::Drive> issue;
  // An issue opened while the magazine runs; it takes over at the restart.
  std::unique_ptr<vpc::dos::Drive> next_issue;
  std::vector<vpc::web::IssueFile> picked;
  // Bytes of the files picked so far, and whether one was refused as too much.
  uint64_t picked_bytes = 0;
  bool picked_too_big = false;
  std::string issue_message;
  vpc::Machine* machine = nullptr;
  std::string screen;
  // The PC's sound to the page's worklet; it outlives every run of the magazine.
  vpc::web::PageSound sound{
      [](std::span<const int16_t> frames) {
        vpc::web::PageSoundFrames(frames.data(), frames.size() / 2);
      },
      [] { vpc::web::PageSoundQuiet(); }};
};

PageState& State() {
  static PageState state;
  return state;
}

std::unique_ptr<vpc::dos::Drive> DemoIssue() {
  std::vector<vpc::web::IssueFile> files;
  for (size_t i = 0; i < vorkmag::kDemoFileCount; ++i) {
    const vorkmag::DemoFile& file = vorkmag::kDemoFiles[i];
    files.push_back({file.name, std::vector<uint8_t>(file.bytes, file.bytes + file.size), 0});
  }
  vpc::web::IssueImage image;
  std::string error;
  vpc::web::BuildIssue(files, &image, &error);
  return std::move(image.drive);
}

// One run of the magazine on `drive`, until it has ended and the reader asks for the next
// run, or the reader restarts it.
void RunOnce(vpc::dos::Drive& drive) {
  vpc::frontend::MagazineStart start;
  start.machine.virtual_clock = false;
  // The typical PC of the processor, as vorkmag's default.
  start.machine.speed = vpc::DefaultSpeed(start.machine.cpu);
  start.drive = vpc::web::ShareDrive(drive);
  start.main = shell::ShellMain;
  start.interpreter = command::InterpreterMain;
  vpc::frontend::StartMagazine(
      std::move(start), [](vpc::frontend::Session& session, const std::function<int()>& program) {
        vpc::Machine& machine = session.machine;
        vpc::dos::Kernel* kernel = &session.kernel;
        // The Break button ends the running DOS program, as a hung article must never trap
        // the reader; with none running it is the PC's Ctrl-Break.
        vpc::web::WebHost host(machine, [&] {
          if (kernel->RequestBreak()) return;
          std::vector<vpc::KeyEvent> keys;
          vpc::TypeCtrlBreak(&keys);
          machine.keyboard_controller().Keys(keys);
        });
        machine.SetHost(&host);
        host.SetSound(&State().sound);
        machine.mixer().AddSink(&State().sound);
        State().machine = &machine;
        // The run is over: the page's audio stops with it.
        auto leave = [&] {
          State().machine = nullptr;
          machine.mixer().RemoveSink(&State().sound);
          State().sound.Silent();
          machine.SetHost(nullptr);
        };
        std::string message;
        try {
          vpc::web::PageStatus(true, "");
          vpc::web::PageSpeed(vpc::SpeedNote(machine.speed()));
          host.ShowNow();
          int status = program();
          message = "The magazine has ended (exit code " + std::to_string(status) + ").";
        } catch (const vpc::web::RestartRequest&) {
          leave();
          return 0;
        } catch (const std::exception& e) {
          message = std::string("The machine stopped: ") + e.what();
        }
        host.ShowNow();
        vpc::web::PageStatus(false, message + " Restart runs it again.");
        host.WaitForRestart();
        leave();
        return 0;
      });
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void vork_run() {
  PageState& state = State();
  state.issue = DemoIssue();
  for (;;) {
    if (state.next_issue) state.issue = std::move(state.next_issue);
    RunOnce(*state.issue);
  }
}

// Opening an issue: begin, one add for each picked file, then open.
EMSCRIPTEN_KEEPALIVE void vork_issue_begin() {
  PageState& state = State();
  state.picked.clear();
  state.picked_bytes = 0;
  state.picked_too_big = false;
}

// The most bytes of files an issue may have, in MiB, for the page to check first.
EMSCRIPTEN_KEEPALIVE int vork_issue_limit_mib() {
  return static_cast<int>(vpc::web::kMaxIssueBytes >> 20);
}

// Takes a file of the issue being picked. One that would take the issue past what a page
// holds is not copied: the issue is then refused when it is opened.
EMSCRIPTEN_KEEPALIVE void vork_issue_add(const char* path, const uint8_t* bytes, int size,
                                         double modified_unix_s) {
  PageState& state = State();
  if (size < 0 || state.picked_too_big ||
      state.picked_bytes + static_cast<uint64_t>(size) > vpc::web::kMaxIssueBytes) {
    state.picked_too_big = true;
    return;
  }
  state.picked_bytes += static_cast<uint64_t>(size);
  state.picked.push_back(
      {path, std::vector<uint8_t>(bytes, bytes + size), static_cast<int64_t>(modified_unix_s)});
}

// Builds drive C: from the picked files; returns an empty text when the issue takes over
// at the next restart, else the reason it cannot, and then what was left out.
EMSCRIPTEN_KEEPALIVE const char* vork_issue_open() {
  PageState& state = State();
  vpc::web::IssueImage image;
  std::string error;
  bool ok = false;
  if (state.picked_too_big) {
    error = "it holds more than a page holds (" + std::to_string(vpc::web::kMaxIssueBytes >> 20) +
            " MiB)";
  } else {
    ok = vpc::web::BuildIssue(state.picked, &image, &error);
  }
  state.picked.clear();
  state.picked_bytes = 0;
  state.picked_too_big = false;
  state.issue_message = ok ? "" : "cannot open the issue: " + error;
  for (const std::string& line : image.skipped) state.issue_message += "\n" + line;
  if (ok) state.next_issue = std::move(image.drive);
  return state.issue_message.c_str();
}

// The text screen's characters, for the page's tests: a line for each row of the
// displayed page; empty while no machine runs.
EMSCRIPTEN_KEEPALIVE const char* vork_screen() {
  PageState& state = State();
  state.screen.clear();
  if (state.machine == nullptr) return "";
  vpc::Machine& machine = *state.machine;
  vpc::VideoBios& video = machine.video();
  int columns = video.columns();
  for (int row = 0; row < video.rows(); ++row) {
    for (int column = 0; column < columns; ++column) {
      uint16_t offset = static_cast<uint16_t>(video.display_start() + (row * columns + column) * 2);
      state.screen += vpc::Cp437ToUtf8(machine.memory().Read8(video.segment(), offset));
    }
    state.screen += '\n';
  }
  return state.screen.c_str();
}

// The page's audio has started (after the reader's first click or key): from now on the
// PC's sound goes to it.
EMSCRIPTEN_KEEPALIVE void vork_sound_listen(int listening) {
  State().sound.SetListening(listening != 0);
}

// How often the running code has waited for input (the tests' sign of an idle PC).
EMSCRIPTEN_KEEPALIVE double vork_status() {
  PageState& state = State();
  return state.machine == nullptr ? -1.0 : static_cast<double>(state.machine->input_waits());
}

// The CPU benchmark's instruction mix run for about `run_ms` on the page's processor, as
// the native benchmark runs it; returns millions of instructions a second.
EMSCRIPTEN_KEEPALIVE double vork_cpu_mips(const uint8_t* program, int size, double run_ms) {
  constexpr uint64_t kSliceInstructions = 1000000;
  vpc::BareCpu cpu(program, static_cast<size_t>(size), vpc::CpuModel::k80186);
  uint64_t executed = 0;
  double start = emscripten_get_now();
  double elapsed = 0;
  while (elapsed < run_ms) {
    executed += cpu.Execute(kSliceInstructions);
    elapsed = emscripten_get_now() - start;
  }
  return static_cast<double>(executed) / (elapsed * 1000.0);
}

}  // extern "C"

int main() {
  return 0;
}
