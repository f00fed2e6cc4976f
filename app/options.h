// The command line of vorkmag.
#ifndef VORK_APP_OPTIONS_H_
#define VORK_APP_OPTIONS_H_

#include <string>
#include <vector>

#include "vpc/core/clock.h"
#include "vpc/cpu/cpu.h"
#include "vpc/host/terminal_host.h"

namespace vorkmag {

enum class Mode { kMagazine, kRun, kCommand, kHelp, kVersion };

struct Options {
  Mode mode = Mode::kMagazine;
  std::string program;            // --run PROGRAM
  std::vector<std::string> args;  // and what follows it
  std::string command_line;       // --command LINE
  std::string dir = ".";          // drive C:
  bool dir_given = false;         // --dir, rather than the current folder
  std::string script;             // --script FILE: headless
  std::string trace;              // --trace FILE
  std::string audio_file;         // --audio-file FILE.wav: every sound the PC makes
  bool mono = false;
  bool mouse = true;
  vpc::CpuModel cpu = vpc::CpuModel::k80386;
  uint32_t memory_mb = 16;              // --memory MB
  bool ems = true;                      // --ems on|off
  vpc::Coprocessor fpu = vpc::Coprocessor::k387;  // --fpu: a 387 where the model takes one
  bool dos_high = false;                // --dos-high
  // --speed, or the typical PC of --cpu.
  vpc::Speed speed;
  bool demo = false;                    // --demo: a scratch copy of the built-in demo issue
  vpc::host::TerminalOptions terminal;  // --colour, --bright-backgrounds
  std::string text;                     // the help or version text for those modes
};

// Parses argv (without the program name); on a bad command line returns false with a
// message for the user.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

std::string HelpText();

}  // namespace vorkmag

#endif  // VORK_APP_OPTIONS_H_
