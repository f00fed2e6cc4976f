#include "app/options.h"

#include <algorithm>

#include "tools/cli/cli.h"
#include "vpc/core/memory.h"
#include "vpc/board/speed.h"

namespace vorkmag {

namespace {

const char kDescription[] =
    "Runs the VorK magazine, or one of its DOS programs, on a virtual PC in this\n"
    "terminal. With no options it runs the magazine in the current folder.\n";

// Bound to the app's options while it parses.
struct Values {
  std::string run;
  std::string cpu = "386";
  std::string fpu = "387";
  std::string speed;
  std::string colour;
  std::string graphics;
  std::string ems = "on";
  bool no_mouse = false;
  bool quiet = false;
  std::string audio = "auto";
};

std::unique_ptr<CLI::App> MakeVorkmagApp(Options* o, Values* v) {
  auto app = vork::cli::MakeApp("vorkmag", kDescription);
  CLI::Option* demo = app->add_flag(
      "--demo", o->demo, "run a fresh scratch copy in memory of the built-in demo issue");
  CLI::Option* dir = app->add_option("--dir", o->dir, "the magazine folder, drive C: (default: .)")
                         ->type_name("DIR");
  demo->excludes(dir);
  CLI::Option* run = app->add_option("--run", v->run,
                                     "run one DOS program of the magazine folder; the\n"
                                     "arguments after it are the program's")
                         ->type_name("PROGRAM [ARG]...");
  CLI::Option* command = app->add_option("--command", o->command_line,
                                         "run LINE through the built-in command interpreter,\n"
                                         "as COMMAND /C LINE would")
                             ->type_name("LINE");
  run->excludes(command);
  app->add_option("--script", o->script, "run headless, driven by the scenario FILE")
      ->type_name("FILE");
  app->add_option("--trace", o->trace,
                  "append every command line the interpreter receives\n"
                  "to FILE, one a line")
      ->type_name("FILE");
  app->add_flag("--mono", o->mono, "a monochrome display adapter");
  app->add_flag("--no-mouse", v->no_mouse, "no mouse driver and no mouse reports");
  app->add_option(
         "--cpu", v->cpu,
         "the processor in real mode, one of\n8086|80186|286|386|486|pentium (default: 386)")
      ->type_name("MODEL");
  app->add_option("--memory", o->memory_mb,
                  "the PC's memory in MiB, 1 to 64 (default: 16); the 8086\n"
                  "and 80186 address 1 MiB of it, the 286 16 MiB")
      ->type_name("MB");
  app->add_option("--ems", v->ems, "EMS memory with its page frame at E000h (default: on)")
      ->type_name("on|off");
  app->add_option("--fpu", v->fpu, "the coprocessor beside a 386: 387 (the default) or\nnone")
      ->type_name("none|387");
  app->add_flag("--dos-high", o->dos_high,
                "DOS loaded high, in the HMA, as DOS=HIGH does: 2 KB more\n"
                "conventional memory (needs XMS: not on the 8086 or 80186)");
  app->add_option("--speed", v->speed,
                  "how fast the PC runs: xt (8088, 4.77 MHz), at (286,\n"
                  "8 MHz), 386sx (16 MHz), 386dx (33 MHz), 486dx2\n"
                  "(66 MHz), pentium (100 MHz), a clock rate (25mhz),\n"
                  "an instruction rate (3000kips: 3,000 instructions\n"
                  "a millisecond) or max (as fast as this computer\n"
                  "goes); default: the typical PC of --cpu (8086 xt,\n"
                  "80186 and 286 at, 386 386dx, 486 486dx2, pentium\n"
                  "pentium)")
      ->type_name("SPEED");
  app->add_option("--colour,--color", v->colour,
                  "colours: auto (COLORTERM, the terminal's answer,\nTERM), truecolor, 256 or 16")
      ->type_name("MODE");
  app->add_option("--graphics", v->graphics,
                  "graphics modes as: auto (what the terminal offers),\nkitty, sixel or blocks")
      ->type_name("FORM");
  app->add_flag("--bright-backgrounds", o->terminal.bright_backgrounds,
                "attribute bit 7 gives a bright background instead\nof blinking");
  app->add_flag("--quiet", v->quiet,
                "no terminal bell for the PC speaker's beeps (it rings\n"
                "for them where no sound device plays them)");
  app->add_option("--audio", v->audio,
                  "the PC's sound on this computer's sound device: auto\n"
                  "(opened at the first sound, where there is one) or none")
      ->type_name("auto|none");
  app->add_option("--audio-file", o->audio_file,
                  "write every sound the PC makes to FILE.wav (48 kHz\n"
                  "stereo, in the PC's time; also with --script)")
      ->type_name("FILE.wav");
  return app;
}

// The index of the --run that ends vorkmag's own options, or args.size(): the first one
// that is not the value of an option before it.
size_t FindRun(CLI::App& app, const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--run" || arg.rfind("--run=", 0) == 0) return i;
    if (arg.rfind("--", 0) != 0 || arg.find('=') != std::string::npos) continue;
    const CLI::Option* option = app.get_option_no_throw(arg);
    if (option != nullptr && option->get_items_expected_min() > 0) ++i;
  }
  return args.size();
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error) {
  Options o;
  Values v;
  std::unique_ptr<CLI::App> app = MakeVorkmagApp(&o, &v);
  // Everything after --run PROGRAM belongs to the program; CLI11 sees only --run=PROGRAM.
  size_t run_at = FindRun(*app, args);
  std::vector<std::string> own(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(run_at));
  if (run_at < args.size()) {
    const std::string& arg = args[run_at];
    size_t rest = run_at + 1;
    if (arg == "--run") {
      if (rest >= args.size()) {
        *error = "--run needs a value: the program to run";
        return false;
      }
      own.push_back("--run=" + args[rest++]);
    } else {
      own.push_back(arg);
    }
    o.args.assign(args.begin() + static_cast<std::ptrdiff_t>(rest), args.end());
  }
  // A value-taking option last with nothing after it, said plainly.
  if (!own.empty()) {
    const CLI::Option* last = app->get_option_no_throw(own.back());
    if (last != nullptr && last->get_items_expected_min() > 0) {
      *error = own.back() + " needs a value (" + last->get_type_name() + ")";
      return false;
    }
  }
  vork::cli::ParseResult parsed = vork::cli::Parse(*app, own);
  switch (parsed.kind) {
    case vork::cli::ParseResult::Kind::kError: *error = parsed.text; return false;
    case vork::cli::ParseResult::Kind::kHelp: o.mode = Mode::kHelp; break;
    case vork::cli::ParseResult::Kind::kVersion: o.mode = Mode::kVersion; break;
    case vork::cli::ParseResult::Kind::kGo: break;
  }
  o.text = o.mode == Mode::kHelp ? HelpText() : parsed.text;
  if (o.mode != Mode::kMagazine) {
    *options = std::move(o);
    return true;
  }
  o.dir_given = app->count("--dir") > 0;
  o.mouse = !v.no_mouse;
  if (app->count("--run") > 0) {
    o.mode = Mode::kRun;
    o.program = v.run;
    if (o.program.empty()) {
      *error = "--run needs the name of a program";
      return false;
    }
  } else if (app->count("--command") > 0) {
    o.mode = Mode::kCommand;
  }
  if (o.dir.empty()) {
    *error = "--dir needs a folder";
    return false;
  }
  const std::optional<vpc::CpuModel> model = vpc::CpuModelFromName(v.cpu);
  if (!model) {
    *error = "--cpu takes 8086, 80186, 286, 386, 486 or pentium, not \"" + v.cpu + "\"";
    return false;
  }
  o.cpu = *model;
  if (o.memory_mb < 1 || o.memory_mb > vpc::kMaxMemoryMb) {
    *error = "--memory takes 1 to " + std::to_string(vpc::kMaxMemoryMb) + " (MiB), not " +
             std::to_string(o.memory_mb);
    return false;
  }
  if (v.ems != "on" && v.ems != "off") {
    *error = "--ems takes on or off, not \"" + v.ems + "\"";
    return false;
  }
  o.ems = v.ems == "on";
  if (v.fpu != "none" && v.fpu != "387") {
    *error = "--fpu takes none or 387, not \"" + v.fpu + "\"";
    return false;
  }
  o.fpu = v.fpu == "none" ? vpc::Coprocessor::kNone : vpc::Coprocessor::k387;
  const vpc::Coprocessor socket = vpc::CoprocessorOf(o.cpu);
  if (app->count("--fpu") > 0 && o.fpu == vpc::Coprocessor::k387 &&
      socket == vpc::Coprocessor::kNone) {
    *error = std::string("--fpu 387: the ") + vpc::CpuModelName(o.cpu) +
             " takes no coprocessor here (a 386 does)";
    return false;
  }
  if (o.fpu == vpc::Coprocessor::kNone && socket == vpc::Coprocessor::kBuiltIn) {
    *error =
        std::string("--fpu none: the ") + vpc::CpuModelName(o.cpu) + " has its coprocessor on chip";
    return false;
  }
  o.speed = vpc::DefaultSpeed(o.cpu);
  if (app->count("--speed") > 0) {
    const std::optional<vpc::Speed> speed = vpc::ParseSpeed(v.speed);
    if (!speed) {
      *error = std::string("--speed takes ") + vpc::kSpeedValues + ", not \"" + v.speed + "\"";
      return false;
    }
    o.speed = *speed;
  }
  if (app->count("--colour") > 0 &&
      vpc::host::ParseTerminalOption("--colour=" + v.colour, &o.terminal, error) !=
          vpc::host::OptionResult::kTaken) {
    return false;
  }
  if (app->count("--graphics") > 0 &&
      vpc::host::ParseTerminalOption("--graphics=" + v.graphics, &o.terminal, error) !=
          vpc::host::OptionResult::kTaken) {
    return false;
  }
  o.terminal.bell = !v.quiet;
  if (vpc::host::ParseTerminalOption("--audio=" + v.audio, &o.terminal, error) !=
      vpc::host::OptionResult::kTaken) {
    *error = "--audio takes auto or none, not \"" + v.audio + "\"";
    return false;
  }
  if (app->count("--audio-file") > 0 && o.audio_file.empty()) {
    *error = "--audio-file needs a file name (FILE.wav)";
    return false;
  }
  *options = std::move(o);
  return true;
}

std::string HelpText() {
  Options o;
  Values v;
  std::string text = MakeVorkmagApp(&o, &v)->help();
  while (text.size() > 1 && text[text.size() - 2] == '\n') text.pop_back();
  text += "\nKeys of the terminal front end (DOS programs do not see them):\n";
  // In the options' column: the key's name, then what it does.
  for (const std::string& line : vpc::host::HostKeyHelp()) {
    size_t name = line.find_first_not_of(' ');
    size_t gap = line.find(' ', name);
    size_t what = line.find_first_not_of(' ', gap);
    if (name == std::string::npos || what == std::string::npos) continue;
    std::string key = "  " + line.substr(name, gap - name);
    key.resize(std::max(key.size() + 1, vork::cli::kOptionColumn), ' ');
    text += key + line.substr(what) + "\n";
  }
  text +=
      "  Ctrl-C is the PC's own key: DOS programs get it as on a PC.\n"
      "\n"
      "Without a terminal (output to a pipe) --run and --command use a plain line-mode\n"
      "console.\n"
      "\n"
      "Exit status:\n"
      "  0-255  the DOS program's return code, passed through (the magazine's orderly\n"
      "         ways out give 0)\n"
      "  64     a bad command line, also a folder or file named on it that is of the\n"
      "         wrong kind (--dir a file; --script a folder, a pipe or a device)\n"
      "  65     the scenario file has a line vorkmag does not understand\n"
      "  66     a folder, file or program named on it is missing, or the folder holds\n"
      "         no issue\n"
      "  70     the virtual PC stopped on an error (the message says which)\n"
      "  73     the trace file or the sound capture cannot be written\n"
      "  128+N  ended by signal N\n"
      "vorkmag's own statuses always come with a message on standard error.\n";
  return text;
}

}  // namespace vorkmag
