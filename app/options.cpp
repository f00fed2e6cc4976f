#include "app/options.h"

namespace vorkmag {

namespace {

const char kVersion[] = "0.1.0";

// "--name=value" and "--name value" both give the value.
bool TakeValue(const std::vector<std::string>& args, size_t* i, const std::string& name,
               std::string* value, std::string* error) {
  const std::string& arg = args[*i];
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
      arg[name.size()] == '=') {
    *value = arg.substr(name.size() + 1);
    return true;
  }
  if (*i + 1 >= args.size()) {
    *error = name + " needs a value";
    return false;
  }
  *value = args[++*i];
  return true;
}

bool Named(const std::string& arg, const std::string& name) {
  return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      o.mode = Mode::kHelp;
    } else if (arg == "--version") {
      o.mode = Mode::kVersion;
    } else if (arg == "--mono") {
      o.mono = true;
    } else if (arg == "--no-mouse") {
      o.mouse = false;
    } else if (arg == "--demo") {
      o.demo = true;
    } else if (Named(arg, "--run")) {
      if (!TakeValue(args, &i, "--run", &o.program, error)) return false;
      o.mode = Mode::kRun;
      // Everything after the program belongs to it.
      o.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (Named(arg, "--command")) {
      if (!TakeValue(args, &i, "--command", &o.command_line, error)) return false;
      o.mode = Mode::kCommand;
    } else if (Named(arg, "--dir")) {
      if (!TakeValue(args, &i, "--dir", &o.dir, error)) return false;
    } else if (Named(arg, "--script")) {
      if (!TakeValue(args, &i, "--script", &o.script, error)) return false;
    } else if (Named(arg, "--trace")) {
      if (!TakeValue(args, &i, "--trace", &o.trace, error)) return false;
    } else if (Named(arg, "--cpu")) {
      if (!TakeValue(args, &i, "--cpu", &value, error)) return false;
      const std::optional<vpc::CpuModel> model = vpc::CpuModelFromName(value);
      if (!model) {
        *error = "--cpu takes 8086, 80186, 286 or 386, not \"" + value + "\"";
        return false;
      }
      o.cpu = *model;
    } else {
      vpc::host::OptionResult taken = vpc::host::ParseTerminalOption(arg, &o.terminal, error);
      if (taken == vpc::host::OptionResult::kBad) return false;
      if (taken == vpc::host::OptionResult::kNotOurs) {
        *error = "unknown option \"" + arg + "\"";
        return false;
      }
    }
  }
  if (o.mode == Mode::kRun && o.program.empty()) {
    *error = "--run needs the name of a program";
    return false;
  }
  if (o.dir.empty()) {
    *error = "--dir needs a directory";
    return false;
  }
  *options = std::move(o);
  return true;
}

std::string HelpText() {
  std::string text =
      "Usage: vorkmag [OPTION]...\n"
      "Runs the VorK magazine, or one of its DOS programs, on a virtual PC in this\n"
      "terminal. With no options it runs the magazine in the current directory.\n"
      "\n"
      "  --demo                   run a fresh scratch copy of the built-in demo issue\n"
      "  --run PROGRAM [ARGS...]  run one DOS program from the magazine directory\n"
      "  --command \"LINE\"         run LINE through the built-in command interpreter,\n"
      "                           as COMMAND /C LINE would\n"
      "  --dir DIR                the magazine directory, drive C: (default: .)\n"
      "  --script FILE            run headless, driven by the scenario FILE\n"
      "  --mono                   a monochrome display adapter\n"
      "  --no-mouse               no mouse driver\n"
      "  --cpu 8086|80186|286|386 the processor, in real mode (default: 386)\n"
      "  --trace FILE             append every command line the interpreter receives\n"
      "                           to FILE, one per line\n"
      "  --help                   show this help\n"
      "  --version                show the version\n"
      "\n"
      "";
  for (const std::string& line : vpc::host::TerminalOptionHelp()) {
    // --no-mouse is vorkmag's own: no mouse driver and no mouse reports.
    if (line.find("--no-mouse") == std::string::npos) text += line + "\n";
  }
  text += "\nKeys of the terminal front end (DOS programs do not use them):\n";
  for (const std::string& line : vpc::host::HostKeyHelp()) text += line + "\n";
  text +=
      "\nWithout a terminal (output to a pipe) --run and --command use a plain line-mode\n"
      "console. The exit status is the DOS program's return code; 2 means a bad option or\n"
      "a missing directory.\n";
  return text;
}

std::string VersionText() {
  return std::string("vorkmag ") + kVersion + "\n";
}

}  // namespace vorkmag
