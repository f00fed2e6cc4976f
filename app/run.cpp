#include "app/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "app/demo.h"
#include "app/line_console.h"
#include "command/command.h"
#include "platform/dos.h"
#include "shell/shell.h"
#include "vpc/bios/keyboard.h"
#include "vpc/dos/kernel.h"
#include "vpc/host/terminal_host.h"
#include "vpc/machine/machine.h"
#include "vpc/script/scenario.h"

namespace vorkmag {

namespace {

constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;

int Usage(const std::string& message) {
  std::cerr << "vorkmag: " << message << "\n";
  return kUsageStatus;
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
  DemoCopy demo;
  std::string dir = options.dir;
  if (options.demo) {
    if (!demo.Create(&error)) {
      std::cerr << "vorkmag: " << error << "\n";
      return kFailureStatus;
    }
    dir = demo.dir();
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Usage("the magazine directory " + dir + " does not exist");
  }
  vpc::script::Scenario scenario;
  bool headless = !options.script.empty();
  if (headless && !vpc::script::Scenario::Load(options.script, &scenario, &error)) {
    return Usage(error);
  }
  bool terminal = !headless && ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
  if (options.mode == Mode::kMagazine && !headless && !terminal) {
    return Usage("the magazine needs a terminal; use --script FILE to run it headless");
  }
  std::unique_ptr<std::ofstream> trace;
  if (!options.trace.empty()) {
    trace = std::make_unique<std::ofstream>(options.trace, std::ios::app);
    if (!*trace) return Usage("cannot write the trace file " + options.trace);
  }

  vpc::MachineOptions machine_options;
  machine_options.adapter = options.mono ? vpc::Adapter::kMono : vpc::Adapter::kColour;
  machine_options.mouse = options.mouse;
  machine_options.cpu = options.cpu;
  machine_options.virtual_clock = headless;
  vpc::Machine machine(machine_options);
  vpc::MachineScope scope(machine);
  vpc::dos::Kernel* kernel = vpc::dos::Kernel::Install(machine, dir, &error);
  if (kernel == nullptr) return Usage(error);
  if (trace) {
    kernel->AddNativeProgram(vpc::dos::kInterpreterPath, [&trace] {
      char tail[128];
      platform::DosCommandTail(tail, sizeof tail);
      std::string line = tail;
      size_t start = line.find_first_not_of(" \t");
      if (start != std::string::npos && line.compare(start, 2, "/C") == 0)
        line = line.substr(start + 2);
      if (!line.empty() && line[0] == ' ') line.erase(0, 1);
      *trace << line << "\n" << std::flush;
      return command::InterpreterMain();
    });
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
    return Usage("the command line is longer than DOS takes (127 characters)");
  }
  uint16_t exec_error = 0;
  auto program = [&] {
    if (options.mode == Mode::kMagazine)
      return kernel->StartNative("VORKMAG.EXE", shell::ShellMain);
    return kernel->StartNative("VORKMAG.EXE", [&] {
      int code = ExecChild(path, tail, &exec_error);
      return code < 0 ? 0 : code;
    });
  };

  int status = 0;
  if (headless) {
    vpc::script::Runner runner(machine, scenario, ".");
    vpc::script::RunResult result = runner.Run(program);
    for (const std::string& line : result.not_reached) std::cerr << "vorkmag: " << line << "\n";
    if (!result.ok) {
      std::cerr << "vorkmag: " << result.error << "\n";
      return kFailureStatus;
    }
    status = result.exit_status;
  } else if (terminal) {
    vpc::host::TerminalOptions terminal_options = options.terminal;
    terminal_options.mouse = terminal_options.mouse && options.mouse;
    // The host's break key ends the running DOS program, as a hung article must never
    // trap the reader. At the magazine's own menus it does nothing; with --run and
    // --command and no program of its own running it is the PC's Ctrl-Break.
    terminal_options.on_break_key = [&] {
      if (!kernel->RequestBreak() && options.mode != Mode::kMagazine) {
        machine.keyboard().TypeBreak();
      }
    };
    status = vpc::host::RunInTerminal(machine, program, terminal_options);
  } else {
    LineConsole console(STDIN_FILENO, STDOUT_FILENO);
    kernel->SetConsoleTap([&console](uint8_t byte) { console.Output(byte); });
    machine.SetHost(&console);
    try {
      status = program();
    } catch (const vpc::MachineStop& stop) {
      console.Flush();
      machine.SetHost(nullptr);
      std::cerr << "\nvorkmag: " << stop.what() << "\n";
      return kFailureStatus;
    }
    console.Flush();
    machine.SetHost(nullptr);
  }
  if (exec_error != 0) {
    std::string name = options.mode == Mode::kRun ? options.program : "the command interpreter";
    return Usage("cannot run " + name + ": " + ExecError(exec_error));
  }
  return status;
}

int Main(const std::vector<std::string>& args) {
  Options options;
  std::string error;
  if (!ParseOptions(args, &options, &error)) return Usage(error + " (see vorkmag --help)");
  if (options.mode == Mode::kHelp) {
    std::cout << HelpText();
    return 0;
  }
  if (options.mode == Mode::kVersion) {
    std::cout << VersionText();
    return 0;
  }
  return Run(options);
}

}  // namespace vorkmag
