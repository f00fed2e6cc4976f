// The inside of the command interpreter: the text helpers every command uses, the
// interpreter's state (echo, the running batch files, the last return code) and the
// internal commands, one group to a file. System code: only DOS services through
// platform/, and no state outside the Shell, so an interpreter that a program it runs
// starts in turn keeps a state of its own.
#ifndef VORK_COMMAND_SHELL_H_
#define VORK_COMMAND_SHELL_H_

#include <stdint.h>

#include "platform/dos.h"

namespace command {

inline constexpr int kLineMax = 127;
inline constexpr int kPathMax = platform::kDosPathMax + 1;
inline constexpr int kMaxWords = 16;
inline constexpr uint16_t kNoHandle = 0xFFFF;
// DOS's message for a drive letter that names no drive, as DIR, CD and VOL print it.
inline constexpr char kInvalidDrive[] = "Invalid drive specification";

// --- text (text.cpp) ---

struct Word {
  const char* start;
  int length;
};

int Length(const char* text);
char Upper(char ch);
bool IsSpace(char ch);
// Characters that separate the parameters of the internal commands.
bool Separates(char ch);
bool SameWord(const Word& word, const char* upper_name);
// Whether `a` and `b` are the same text, letters in any case.
bool SameText(const char* a, const char* b);
// Copies `length` characters to `out` (room for `size` with the NUL), fewer when a NUL
// comes first.
void Copy(char* out, int size, const char* text, int length);
void Append(char* out, int size, const char* text);
void AppendChar(char* out, int size, char ch);
// The words of `text`, split at separators and before each "/"; returns how many there
// are (only the first `max` are kept).
int Words(const char* text, Word* words, int max);
// `value` in decimal, with commas between thousands when `thousands`; its length.
int Number(uint32_t value, bool thousands, char* out);
// Right-aligns `text` in `width` columns.
void PadLeft(char* out, int size, const char* text, int width);
void PadRight(char* out, int size, const char* text, int width);

void Write(uint16_t handle, const char* text, int length);
void Out(const char* text);
void OutLine(const char* text);
// A message of the interpreter's on standard error with its line end, as DOS words it.
void Message(const char* text, const char* detail = nullptr, int detail_length = 0);

// Where a path's name starts (after its last "\", "/" or ":").
int NameStart(const char* path);
bool HasWildcards(const char* text);
bool IsDirectory(const char* path);
// `path` made whole: drive, every directory from the root, "." and ".." gone, in capitals.
// False for a path that leaves the root or a drive DOS lacks.
bool FullPath(const char* path, char* out);

// The switches of a command line: letters found after "/", and what is left.
struct Arguments {
  Word words[kMaxWords];
  int count = 0;
  uint32_t switches = 0;  // bit n: the letter 'A' + n
  Word switch_values[26] = {};
  Word bad_switch = {nullptr, 0};
};
// Splits `rest` into parameters and the switches of `allowed` (capital letters).
void ParseArguments(const char* rest, const char* allowed, Arguments* out);
inline bool Has(const Arguments& args, char letter) {
  return (args.switches & (1u << (letter - 'A'))) != 0;
}

// --- the interpreter (command.cpp) ---

struct Batch;

class Shell {
 public:
  // Runs one line: pipes, redirections and the command.
  void RunLine(const char* line);
  // Runs the batch file at `path`; `tail` is its name as typed (%0) and its parameters.
  // `call` nests it in the running one instead of taking its place.
  void RunBatch(const char* path, const char* tail, bool call);
  // The interactive loop: prompt, line, command, until EXIT or the end of input.
  void Interactive();

  bool echo() const { return echo_; }
  void set_echo(bool on) { echo_ = on; }
  int last_code() const { return last_code_; }
  void set_last_code(int code) { last_code_ = code; }
  void RequestExit() { exit_ = true; }
  bool exiting() const { return exit_; }
  Batch* batch() const { return batch_; }
  bool interactive() const { return interactive_; }
  bool in_for() const { return in_for_; }
  void set_in_for(bool on) { in_for_ = on; }
  // Prints the prompt as PROMPT sets it.
  void ShowPrompt();
  // Runs the program or batch file that `name` finds, with `tail`.
  void RunProgram(const Word& name, const char* tail, bool call);
  // The command of a line, after redirection; runs it.
  void Execute(const char* command);

 private:
  void RunCommand(const char* text, int length);
  bool ReadBatchLine(Batch* batch, char* line);

  bool echo_ = true;
  bool exit_ = false;
  bool interactive_ = false;
  bool in_for_ = false;
  int last_code_ = 0;
  Batch* batch_ = nullptr;
};

// A running batch file: read a line at a time from `position`, as DOS reads it, so that
// the file may change under it.
struct Batch {
  char path[kPathMax];
  char tail[kLineMax + 1];
  Word params[kMaxWords];  // %0 is params[0]
  int param_count;
  int shift;
  uint32_t position;
  bool echo_before;
  Batch* outer;
};

// Expands %0-%9, %VAR% and %% of a batch line into `out`.
void ExpandBatchLine(const Batch& batch, const char* line, char* out, int size);
// Loads `batch`'s parameters from its path and tail.
void SetBatchParameters(Batch* batch, const char* path, const char* tail);

// --- the environment (env.cpp) ---

// Sets NAME to VALUE in the interpreter's environment (an empty value removes it);
// false with "Out of environment space" said when it does not fit.
bool SetVariable(const char* name, const char* value);

// --- the internal commands ---

using CommandFunction = void (*)(Shell& shell, const char* rest);

void Dir(Shell&, const char*);  // dir.cpp

void CopyCommand(Shell&, const char*);  // copy.cpp
void Move(Shell&, const char*);
void Delete(Shell&, const char*);
void Rename(Shell&, const char*);
void Type(Shell&, const char*);

void ChangeDir(Shell&, const char*);  // folders.cpp
void MakeDir(Shell&, const char*);
void RemoveDir(Shell&, const char*);
void TrueName(Shell&, const char*);
void SelectDrive(Shell&, char drive_letter);

void Set(Shell&, const char*);  // env.cpp
void Path(Shell&, const char*);
void Prompt(Shell&, const char*);
void ShowPromptText(const char* format);

// "Sat 12-19-1994" and " 9:05:03.12" as DATE, TIME and the prompt show them.
void FormatDate(const platform::DosDate& date, char* out);
void FormatTime(const platform::DosTime& time, char* out);
// Waits for a key on standard input (PAUSE, DIR /P).
void WaitForKey();
// Asks `question` and reads the answer up to Enter: true for Y, false for N (asked
// again for anything else), and false at the end of input.
bool AskYesNo(const char* question);

void Echo(Shell&, const char*);  // system.cpp
void Clear(Shell&, const char*);
void Version(Shell&, const char*);
void Volume(Shell&, const char*);
void Date(Shell&, const char*);
void Time(Shell&, const char*);
void Break(Shell&, const char*);
void Verify(Shell&, const char*);
void Ctty(Shell&, const char*);
void Exit(Shell&, const char*);
void LoadHigh(Shell&, const char*);
void Remark(Shell&, const char*);
void Memory(Shell&, const char*);

void Call(Shell&, const char*);  // batch.cpp
void If(Shell&, const char*);
void Goto(Shell&, const char*);
void For(Shell&, const char*);
void Shift(Shell&, const char*);
void Pause(Shell&, const char*);

// Reads one line from the console with the template keys and history (line_editor.cpp);
// false at the end of input.
struct LineHistory;
bool ReadCommandLine(char* line, int size, LineHistory* history);
struct LineHistory {
  static constexpr int kSize = 1024;
  char text[kSize];  // lines one after another, each with its NUL, newest last
  int used;
  char last[kLineMax + 1];  // the template: the line typed last
};

}  // namespace command

#endif  // VORK_COMMAND_SHELL_H_
