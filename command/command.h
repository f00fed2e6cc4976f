// The command interpreter, a DOS program of its own (Z:\COMMAND.COM on the virtual PC).
// Started with the tail "/C LINE" it runs LINE and ends: commands joined by "|" run one
// after another, left to right, each one's standard output handed to the next one's
// standard input through a temporary file in the folder TEMP names. Started with no
// tail at all it is the DOS prompt, and with "/K LINE" it runs LINE and then prompts. It
// knows DOS's internal commands (DIR, COPY, DEL, CD, MD, RD, SET and the rest; command/
// shell.h lists them), redirection with <, > and >>, batch files, and runs .COM, .EXE and
// .BAT files from the current directory or the PATH. It reaches files and programs only
// through DOS services.
#ifndef VORK_COMMAND_COMMAND_H_
#define VORK_COMMAND_COMMAND_H_

namespace command {

// The interpreter's entry: reads the command tail from its PSP and returns the return
// code of the last program it ran (0 when it ran none).
int InterpreterMain();

}  // namespace command

#endif  // VORK_COMMAND_COMMAND_H_
