#include "app/run.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include "app/demo.h"
#include "app/issue.h"
#include "app/line_console.h"
#include "app/rename_journal.h"
#include "command/command.h"
#include "platform/dos.h"
#include "shell/shell.h"
#include "tools/cli/cli.h"
#include "vpc/bios/keyboard.h"
#include "vpc/bios/typing.h"
#include "vpc/board/machine.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/dos/kernel.h"
#include "vpc/frontend/start.h"
#include "vpc/host/terminal_host.h"
#include "vpc/script/scenario.h"
#include "vpc/sound/mixer.h"
#include "vpc/sound/wav.h"

namespace vorkmag {

namespace {

using vork::cli::kCantCreate;
using vork::cli::kDataError;
using vork::cli::kNoInput;
using vork::cli::kSoftware;
using vork::cli::kUsage;

// A message of vorkmag's own on standard error, and the status to leave with.
int Fail(int status, const std::string& message) {
  std::cerr << "vorkmag: " << message << "\n";
  return status;
}

// The files by which the front end finds an issue: the intro, the logo, and the logo
// under the name it has while the magazine runs.
const char* const kIssueMarks[] = {"VORK.CHR", "QZLOGO.CHR", "MAIN.COM"};

// Whether `dir` holds any of them, named in any case as the virtual PC's drive C: does.
bool HoldsAnIssue(const std::string& dir) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const char* mark : kIssueMarks) {
      if (name == mark) return true;
    }
  }
  return false;
}

std::string NoIssueMessage(const std::string& dir, bool dir_given) {
  std::string where =
      dir_given ? dir : "this folder (" + std::filesystem::weakly_canonical(dir).string() + ")";
  return "no magazine issue in " + where +
         ": it holds none of\n"
         "  VORK.CHR, QZLOGO.CHR and MAIN.COM. To read one:\n"
         "  vorkmag --demo           the demo issue built into vorkmag\n"
         "  vorkmag --dir FOLDER     the issue in FOLDER\n"
         "  vorkmag --help           all the options";
}

std::string TailOf(const std::vector<std::string>& args) {
  std::string tail;
  for (const std::string& arg : args) tail += " " + arg;
  return tail;
}

// The program the first process runs: EXEC of the DOS program or of the interpreter.
// Returns the child's return code, or -1 when it could not be started.
int ExecChild(const std::string& path, const std::string& tail, uint16_t* error) {
  platform::DosResult result =
      platform::DosExec(path.c_str(), tail.data(), static_cast<int>(tail.size()));
  if (!result.ok()) {
    *error = result.error;
    return -1;
  }
  return platform::DosReturnCode() & 0xFF;
}

std::string ExecError(uint16_t error) {
  switch (error) {
    case platform::kDosFileNotFound: return "file not found";
    case platform::kDosPathNotFound: return "path not found";
    case platform::kDosAccessDenied: return "access denied";
    case platform::kDosNotEnoughMemory: return "program too big to fit in memory";
    case platform::kDosBadFormat: return "not a valid program";
    default: return "DOS error " + std::to_string(error);
  }
}

}  // namespace

int Run(const Options& options) {
  std::string error;
  const std::string& dir = options.dir;
  // Declared first so that it goes last: the names are put back after the machine.
  RenameJournal journal;
  Issue issue;
  // What the reader is told before the run and, since a terminal run hides it, again
  // after it.
  std::vector<std::string> notices;
  for (const std::string& path : RemoveStaleDemoCopies())
    notices.push_back("removed " + path + ", a copy of the demo issue an earlier run left");
  if (!options.demo) {
    vork::cli::PathProblem problem = vork::cli::CheckFolder("the magazine folder", dir);
    if (!problem.ok()) return Fail(problem.status, problem.message);
  }
  vpc::script::Scenario scenario;
  bool headless = !options.script.empty();
  if (headless) {
    // Only a regular file: a folder, a pipe or a device would be read without end or fail
    // with a message about something else.
    vork::cli::PathProblem problem = vork::cli::CheckFile("the scenario", options.script);
    if (!problem.ok()) return Fail(problem.status, problem.message);
    if (!vpc::script::Scenario::Load(options.script, &scenario, &error)) {
      return Fail(kDataError, error);
    }
  }
  if (options.demo) {
    issue.drive = MakeDemoDrive();
  } else {
    if (options.mode == Mode::kMagazine && !HoldsAnIssue(dir)) {
      return Fail(kNoInput, NoIssueMessage(dir, options.dir_given));
    }
    bool magazine = options.mode == Mode::kMagazine;
    // Two runs that rename in one folder would each take the other's renames for their
    // own: a second run, whatever its mode, reads a copy.
    const long live_run = RenameJournal::LiveRunOn(dir);
    if (!OpenIssue(dir, magazine ? &journal : nullptr, &issue, &error, live_run)) {
      return Fail(kNoInput, error);
    }
    if (!journal.Open(dir, &error)) return Fail(kCantCreate, error);
    bool scratch = !issue.read_only.empty() || issue.shared_with != 0;
    if (!issue.read_only.empty()) {
      notices.push_back("the issue folder " + dir + " cannot be written (" + issue.read_only +
                        "), so the issue runs on a scratch copy in memory: nothing it changes "
                        "is kept");
    } else if (scratch) {
      notices.push_back("the issue folder " + dir + " is being read by another vorkmag (process " +
                        std::to_string(issue.shared_with) +
                        "), so this one runs on a scratch copy in memory: nothing it changes "
                        "is kept");
    }
    for (const std::string& line : journal.RecoverEnded(scratch ? issue.drive.get() : nullptr))
      notices.push_back("a run that was cut short had left the issue changed: " + line);
    for (const std::string& line : journal.unread()) notices.push_back(line);
    if (magazine && !scratch) journal.Guard();
  }
  for (const std::string& notice : notices) std::cerr << "vorkmag: " << notice << "\n";
  bool terminal = !headless && ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
  if (options.mode == Mode::kMagazine && !headless && !terminal) {
    return Fail(kUsage, "the magazine needs a terminal; use --script FILE to run it headless");
  }
  std::unique_ptr<std::ofstream> trace;
  if (!options.trace.empty()) {
    trace = std::make_unique<std::ofstream>(options.trace, std::ios::app);
    if (!*trace) return Fail(kCantCreate, "cannot write the trace file " + options.trace);
  }

  // The capture is made before the run, so that a name that cannot be written stops it
  // before anything happens.
  vpc::WavWriter capture;
  if (!options.audio_file.empty()) {
    std::string error;
    if (!capture.Open(options.audio_file, &error)) return Fail(kCantCreate, error);
  }

  std::string path, tail;
  if (options.mode == Mode::kRun) {
    path =
        options.program.find(':') == std::string::npos ? "C:\\" + options.program : options.program;
    tail = TailOf(options.args);
  } else if (options.mode == Mode::kCommand) {
    path = vpc::dos::kInterpreterPath;
    tail = " /C " + options.command_line;
  }
  if (tail.size() > static_cast<size_t>(platform::kDosTailMax)) {
    return Fail(kUsage, "the command line is longer than DOS takes (127 characters)");
  }

  vpc::frontend::MagazineStart start;
  start.machine.adapter = options.mono ? vpc::Adapter::kMono : vpc::Adapter::kColour;
  start.machine.mouse = options.mouse;
  start.machine.cpu = options.cpu;
  start.machine.memory_mb = options.memory_mb;
  start.machine.ems = options.ems;
  start.machine.coprocessor = options.fpu;
  start.machine.virtual_clock = headless;
  start.dos_high = options.dos_high;
  // What DOS of the time said when DOS=HIGH found no HMA.
  start.dos_low = [] { std::cerr << "vorkmag: HMA not available: loading DOS low\n"; };
  start.machine.speed = options.speed;
  start.drive = std::move(issue.drive);
  start.interpreter = command::InterpreterMain;
  // A trace that cannot be written stops the run at the first line lost.
  std::string trace_failure;
  if (trace) {
    start.prepare = [&trace, &trace_failure, &options](vpc::frontend::Session& session) {
      session.kernel.AddNativeProgram(
          vpc::dos::kInterpreterPath,
          [&trace, &trace_failure, &options] {
            char tail[128];
            platform::DosCommandTail(tail, sizeof tail);
            std::string line = tail;
            size_t start = line.find_first_not_of(" \t");
            if (start != std::string::npos && line.compare(start, 2, "/C") == 0)
              line = line.substr(start + 2);
            if (!line.empty() && line[0] == ' ') line.erase(0, 1);
            errno = 0;
            *trace << line << "\n" << std::flush;
            if (!*trace) {
              trace_failure = "cannot write the trace file " + options.trace +
                              (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
              throw vpc::MachineStop(trace_failure);
            }
            return command::InterpreterMain();
          },
          vpc::dos::kInterpreterParagraphs);
    };
  }
  if (capture.open()) {
    // The capture hears everything from the machine's start to its end.
    start.prepare = [prepare = std::move(start.prepare), &capture](vpc::frontend::Session& session) {
      session.machine.mixer().AddSink(&capture);
      if (prepare) prepare(session);
    };
  }
  uint16_t exec_error = 0;
  if (options.mode == Mode::kMagazine) {
    start.main = shell::ShellMain;
  } else {
    start.main = [&] {
      int code = ExecChild(path, tail, &exec_error);
      return code < 0 ? 0 : code;
    };
  }

  int status = 0;
  if (headless) {
    vpc::script::RunResult result = vpc::script::RunScenario(std::move(start), scenario, ".");
    for (const std::string& line : result.not_reached) std::cerr << "vorkmag: " << line << "\n";
    if (!trace_failure.empty()) return Fail(kCantCreate, trace_failure);
    if (!result.ok) return Fail(kSoftware, result.error);
    status = result.exit_status;
  } else if (terminal) {
    status = vpc::frontend::StartMagazine(
        std::move(start),
        [&](vpc::frontend::Session& session, const std::function<int()>& program) {
          vpc::host::TerminalOptions terminal_options = options.terminal;
          terminal_options.mouse = terminal_options.mouse && options.mouse;
          vpc::Machine& machine = session.machine;
          vpc::dos::Kernel* kernel = &session.kernel;
          // The host's break key ends the running DOS program, as a hung article must
          // never trap the reader. At the magazine's own menus it does nothing; with --run
          // and --command and no program of its own running it is the PC's Ctrl-Break.
          terminal_options.on_break_key = [&] {
            if (!kernel->RequestBreak() && options.mode != Mode::kMagazine) {
              std::vector<vpc::KeyEvent> keys;
              vpc::TypeCtrlBreak(&keys);
              machine.keyboard_controller().Keys(keys);
            }
          };
          return vpc::host::RunInTerminal(machine, program, terminal_options);
        });
    for (const std::string& notice : notices) std::cerr << "vorkmag: " << notice << "\n";
    // The terminal has said why already.
    if (!trace_failure.empty()) return kCantCreate;
  } else {
    // No terminal: the console's bytes go to standard output, lines come from standard
    // input.
    bool stopped = false;
    std::string why;
    status = vpc::frontend::StartMagazine(
        std::move(start),
        [&](vpc::frontend::Session& session, const std::function<int()>& program) {
          LineConsole console(STDIN_FILENO, STDOUT_FILENO);
          session.kernel.SetConsoleTap([&console](uint8_t byte) { console.Output(byte); });
          session.machine.SetHost(&console);
          int code = 0;
          try {
            code = program();
          } catch (const vpc::MachineStop& stop) {
            stopped = true;
            why = stop.what();
          }
          console.Flush();
          session.machine.SetHost(nullptr);
          return code;
        });
    if (stopped && !trace_failure.empty()) return Fail(kCantCreate, trace_failure);
    if (stopped) {
      std::cerr << "\n";
      return Fail(kSoftware, why);
    }
  }
  if (!journal.refused().empty()) std::cerr << "vorkmag: " << journal.refused() << "\n";
  if (std::string error; !capture.Close(&error)) return Fail(kCantCreate, error);
  if (exec_error != 0) {
    std::string name = options.mode == Mode::kRun ? options.program : "the command interpreter";
    return Fail(kNoInput, "cannot run " + name + ": " + ExecError(exec_error));
  }
  return status;
}

int Main(const std::vector<std::string>& args) {
  Options options;
  std::string error;
  if (!ParseOptions(args, &options, &error)) return Fail(kUsage, error + " (see vorkmag --help)");
  if (options.mode == Mode::kHelp || options.mode == Mode::kVersion) {
    std::cout << options.text;
    return 0;
  }
  return Run(options);
}

}  // namespace vorkmag
