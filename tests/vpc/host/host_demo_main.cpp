// The test program for the terminal front end: the menu demo on a virtual PC in this
// terminal. Arguments are the front end's options.
#include <cstdio>
#include <string>

#include "tests/vpc/host/menu_demo.h"
#include "vpc/board/machine.h"
#include "vpc/host/terminal_host.h"

int main(int argc, char** argv) {
  vpc::host::TerminalOptions options;
  options.program_name = "host_demo";
  for (int i = 1; i < argc; ++i) {
    std::string error;
    switch (vpc::host::ParseTerminalOption(argv[i], &options, &error)) {
      case vpc::host::OptionResult::kTaken: continue;
      case vpc::host::OptionResult::kBad:
        std::fprintf(stderr, "host_demo: %s\n", error.c_str());
        return 2;
      case vpc::host::OptionResult::kNotOurs:
        std::fprintf(stderr, "host_demo: unknown argument %s\nOptions:\n", argv[i]);
        for (const std::string& line : vpc::host::TerminalOptionHelp()) {
          std::fprintf(stderr, "%s\n", line.c_str());
        }
        std::fprintf(stderr, "Keys:\n");
        for (const std::string& line : vpc::host::HostKeyHelp()) {
          std::fprintf(stderr, "%s\n", line.c_str());
        }
        return 2;
    }
  }
  vpc::MachineOptions machine_options;
  machine_options.virtual_clock = false;
  machine_options.mouse = options.mouse;
  vpc::Machine machine(machine_options);
  return vpc::host::RunInTerminal(machine, vpc::host::demo::MenuDemo, options);
}
