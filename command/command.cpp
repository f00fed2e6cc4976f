// The command interpreter. Its messages are worded and ended (CR LF) as MS-DOS 5's
// COMMAND.COM prints them (MS-DOS 5 User's Guide and Reference, "Messages"), and go to
// standard error, the console, so that they never end up in a pipe. All its state lives
// in the frame of InterpreterMain, so an interpreter started by a program it runs does
// not disturb it.
#include "command/command.h"

#include <stdint.h>

#include "command/mem.h"
#include "platform/dos.h"
#include "platform/pc.h"

namespace command {

namespace {

using platform::DosResult;

constexpr int kLineMax = 127;
constexpr int kPathMax = platform::kDosPathMax + 1;
// Every stage of a pipeline needs a character of its own and a "|" after all but the
// last, so a line of kLineMax characters holds at most this many.
constexpr int kMaxStages = kLineMax / 2 + 1;
constexpr int kMaxWords = 8;
constexpr uint16_t kTypeChunk = 512;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint16_t kNoHandle = 0xFFFF;

constexpr uint8_t kVideoInt = 0x10;
constexpr uint8_t kVideoSetCursor = 0x02;
constexpr uint8_t kVideoScrollUp = 0x06;
constexpr uint8_t kVideoGetMode = 0x0F;
constexpr uint8_t kLastRow = 24;
constexpr uint8_t kClearAttribute = 0x07;

const char kBadCommand[] = "Bad command or file name";
const char kDuplicateOrNotFound[] = "Duplicate file name or file not found";
const char kParameterMissing[] = "Required parameter missing";
const char kInvalidParameter[] = "Invalid parameter";
const char kTooManyParameters[] = "Too many parameters - ";
const char kFileNotFound[] = "File not found";
const char kFileNotFoundNamed[] = "File not found - ";
const char kAccessDenied[] = "Access denied";
const char kTooBig[] = "Program too big to fit in memory";
const char kExeError[] = "Error in EXE file";
const char kCreationError[] = "File creation error";
const char kPipeError[] = "Intermediate file error during pipe";
const char kDiskFull[] = "Insufficient disk space";
const char kTooManyStages[] = "Too many commands in the pipeline";
const char kEchoOn[] = "ECHO is on";
const char kNewLine[] = "\r\n";
const char kClearSequence[] = "\x1B[2J";

struct Word {
  const char* start;
  int length;
};

int Length(const char* text) {
  int n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

char Upper(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

bool IsSpace(char ch) {
  return ch == ' ' || ch == '\t';
}

// Characters that end a command's name; what follows is its command tail.
bool EndsName(char ch) {
  return ch == '\0' || IsSpace(ch) || ch == '/' || ch == ';' || ch == ',' || ch == '=' || ch == '+';
}

// Characters that separate the parameters of the built-in commands.
bool Separates(char ch) {
  return IsSpace(ch) || ch == ',' || ch == ';' || ch == '=';
}

bool SameWord(const Word& word, const char* name) {
  int n = Length(name);
  if (word.length != n) return false;
  for (int i = 0; i < n; ++i) {
    if (Upper(word.start[i]) != name[i]) return false;
  }
  return true;
}

// Copies `length` characters to `out` (room for `size` with the NUL).
void Copy(char* out, int size, const char* text, int length) {
  int n = 0;
  for (; n < length && n + 1 < size; ++n) out[n] = text[n];
  out[n] = '\0';
}

void Append(char* out, int size, const char* text) {
  int at = Length(out);
  for (int i = 0; text[i] != '\0' && at + 1 < size; ++i) out[at++] = text[i];
  out[at] = '\0';
}

void Write(uint16_t handle, const char* text, int length) {
  platform::DosWrite(handle, text, static_cast<uint16_t>(length));
}

void Message(const char* text, const char* detail = nullptr, int detail_length = 0) {
  Write(platform::kStdErr, text, Length(text));
  if (detail != nullptr) Write(platform::kStdErr, detail, detail_length);
  Write(platform::kStdErr, kNewLine, 2);
}

int Words(const char* text, Word* words, int max) {
  int count = 0;
  int i = 0;
  for (;;) {
    while (Separates(text[i])) ++i;
    if (text[i] == '\0') return count;
    int start = i;
    while (text[i] != '\0' && !Separates(text[i])) ++i;
    if (count < max) words[count] = {text + start, i - start};
    ++count;
  }
}

// Points `std_handle` at `file` and closes `file`; returns a duplicate of what
// `std_handle` was, to put back with Restore.
uint16_t Redirect(uint16_t std_handle, uint16_t file) {
  DosResult saved = platform::DosDuplicate(std_handle);
  platform::DosForceDuplicate(file, std_handle);
  platform::DosClose(file);
  return saved.ok() ? saved.value : kNoHandle;
}

void Restore(uint16_t std_handle, uint16_t saved) {
  if (saved == kNoHandle) return;
  platform::DosForceDuplicate(saved, std_handle);
  platform::DosClose(saved);
}

class Interpreter {
 public:
  int last_code() const { return last_code_; }

  // A line of commands joined by "|".
  void RunLine(const char* line) {
    int starts[kMaxStages], lengths[kMaxStages];
    int stages = 0;
    int start = 0;
    for (int i = 0;; ++i) {
      if (line[i] == '|' || line[i] == '\0') {
        // A line longer than any the interpreter is given: refused whole, never cut.
        if (stages == kMaxStages) return Message(kTooManyStages);
        starts[stages] = start;
        lengths[stages] = i - start;
        ++stages;
        if (line[i] == '\0') break;
        start = i + 1;
      }
    }
    if (stages == 1) {
      RunCommand(line + starts[0], lengths[0]);
      return;
    }
    char directory[kPathMax];
    if (platform::DosGetEnv("TEMP", directory, kPathMax) < 0) directory[0] = '\0';
    char previous[kPathMax] = "";
    for (int s = 0; s < stages; ++s) {
      char current[kPathMax] = "";
      uint16_t saved_out = kNoHandle, saved_in = kNoHandle;
      if (s + 1 < stages) {
        DosResult made = platform::DosCreateTemp(directory, current, kPathMax);
        if (!made.ok()) {
          Message(kPipeError);
          if (previous[0] != '\0') platform::DosDelete(previous);
          return;
        }
        saved_out = Redirect(platform::kStdOut, made.value);
      }
      if (s > 0) {
        DosResult input = platform::DosOpen(previous, platform::DosAccess::kRead);
        if (!input.ok()) {
          Restore(platform::kStdOut, saved_out);
          Message(kPipeError);
          platform::DosDelete(previous);
          if (current[0] != '\0') platform::DosDelete(current);
          return;
        }
        saved_in = Redirect(platform::kStdIn, input.value);
      }
      RunCommand(line + starts[s], lengths[s]);
      Restore(platform::kStdIn, saved_in);
      Restore(platform::kStdOut, saved_out);
      if (s > 0) platform::DosDelete(previous);
      Copy(previous, kPathMax, current, Length(current));
    }
  }

 private:
  // One command with its own redirections.
  void RunCommand(const char* text, int length) {
    char command[kLineMax + 1];
    char input[kPathMax] = "", output[kPathMax] = "";
    bool append = false;
    int out = 0;
    for (int i = 0; i < length;) {
      char ch = text[i];
      if (ch != '<' && ch != '>') {
        if (out < kLineMax) command[out++] = ch;
        ++i;
        continue;
      }
      char* name = ch == '<' ? input : output;
      ++i;
      if (ch == '>') {
        append = i < length && text[i] == '>';
        if (append) ++i;
      }
      while (i < length && IsSpace(text[i])) ++i;
      int start = i;
      while (i < length && !IsSpace(text[i]) && text[i] != '<' && text[i] != '>') ++i;
      Copy(name, kPathMax, text + start, i - start);
    }
    command[out] = '\0';

    uint16_t saved_in = kNoHandle, saved_out = kNoHandle;
    if (input[0] != '\0') {
      DosResult file = platform::DosOpen(input, platform::DosAccess::kRead);
      if (!file.ok()) {
        Message(kFileNotFound);
        return;
      }
      saved_in = Redirect(platform::kStdIn, file.value);
    }
    if (output[0] != '\0') {
      DosResult file = {0, 1};
      if (append) {
        file = platform::DosOpen(output, platform::DosAccess::kWrite);
        if (file.ok()) platform::DosSeek(file.value, platform::DosSeekFrom::kEnd, 0, nullptr);
      }
      if (!file.ok()) file = platform::DosCreate(output);
      if (!file.ok()) {
        Restore(platform::kStdIn, saved_in);
        Message(kCreationError);
        return;
      }
      saved_out = Redirect(platform::kStdOut, file.value);
    }
    Execute(command);
    Restore(platform::kStdOut, saved_out);
    Restore(platform::kStdIn, saved_in);
  }

  void Execute(const char* command) {
    while (IsSpace(*command)) ++command;
    if (*command == '\0') return;
    int name_length = 0;
    while (!EndsName(command[name_length])) ++name_length;
    Word name = {command, name_length};
    const char* rest = command + name_length;
    if (SameWord(name, "REN") || SameWord(name, "RENAME")) return Rename(rest);
    if (SameWord(name, "TYPE")) return Type(rest);
    if (SameWord(name, "ECHO")) return Echo(rest);
    if (SameWord(name, "ECHO.")) return Write(platform::kStdOut, kNewLine, 2);
    if (SameWord(name, "CLS")) return Clear();
    if (SameWord(name, "REM")) return;
    if (SameWord(name, "MEM")) return MemReport();
    RunProgram(name, rest);
  }

  void Rename(const char* rest) {
    Word words[kMaxWords];
    int count = Words(rest, words, kMaxWords);
    if (count < 2) return Message(kParameterMissing);
    if (count > 2) {
      const Word& extra = words[count < kMaxWords ? 2 : kMaxWords - 1];
      return Message(kTooManyParameters, extra.start, extra.length);
    }
    // The new name is a name only: the file stays in its directory.
    for (int i = 0; i < words[1].length; ++i) {
      char ch = words[1].start[i];
      if (ch == '\\' || ch == '/' || ch == ':') return Message(kInvalidParameter);
    }
    char from[kPathMax], to[kPathMax];
    Copy(from, kPathMax, words[0].start, words[0].length);
    int directory = 0;
    for (int i = 0; i < words[0].length; ++i) {
      char ch = words[0].start[i];
      if (ch == '\\' || ch == '/' || ch == ':') directory = i + 1;
    }
    Copy(to, kPathMax, words[0].start, directory);
    char target[kPathMax];
    Copy(target, kPathMax, words[1].start, words[1].length);
    Append(to, kPathMax, target);
    if (!platform::DosRename(from, to).ok()) Message(kDuplicateOrNotFound);
  }

  void Type(const char* rest) {
    Word words[kMaxWords];
    int count = Words(rest, words, kMaxWords);
    if (count < 1) return Message(kParameterMissing);
    if (count > 1) return Message(kTooManyParameters, words[1].start, words[1].length);
    char path[kPathMax];
    Copy(path, kPathMax, words[0].start, words[0].length);
    DosResult file = platform::DosOpen(path, platform::DosAccess::kRead);
    if (!file.ok()) {
      if (file.error == platform::kDosAccessDenied) return Message(kAccessDenied);
      return Message(kFileNotFoundNamed, words[0].start, words[0].length);
    }
    uint8_t buffer[kTypeChunk];
    for (;;) {
      DosResult got = platform::DosRead(file.value, buffer, kTypeChunk);
      if (!got.ok() || got.value == 0) break;
      uint16_t n = 0;
      while (n < got.value && buffer[n] != kEndOfFile) ++n;
      if (n > 0) {
        // A short write is a full disk: what did not fit is not dropped without a word.
        DosResult put = platform::DosWrite(platform::kStdOut, buffer, n);
        if (!put.ok() || put.value < n) {
          Message(kDiskFull);
          break;
        }
      }
      if (n < got.value || got.value < kTypeChunk) break;
    }
    platform::DosClose(file.value);
  }

  void Echo(const char* rest) {
    // One separator after ECHO belongs to the command.
    const char* text = *rest == '\0' ? rest : rest + 1;
    const char* check = text;
    while (IsSpace(*check)) ++check;
    if (*check == '\0') {
      Write(platform::kStdOut, kEchoOn, Length(kEchoOn));
    } else {
      Write(platform::kStdOut, text, Length(text));
    }
    Write(platform::kStdOut, kNewLine, 2);
  }

  void Clear() {
    DosResult info = platform::DosDeviceInfo(platform::kStdOut);
    bool console = info.ok() && (info.value & platform::kDeviceIsDevice) != 0 &&
                   (info.value & platform::kDeviceIsConsoleOut) != 0;
    if (!console) {
      Write(platform::kStdOut, kClearSequence, Length(kClearSequence));
      return;
    }
    pc::Regs mode;
    mode.ax = pc::Word(kVideoGetMode, 0);
    pc::Int(kVideoInt, mode);
    uint8_t last_column = static_cast<uint8_t>(mode.ah() - 1);
    pc::Regs scroll;
    scroll.ax = pc::Word(kVideoScrollUp, 0);
    scroll.bx = pc::Word(kClearAttribute, 0);
    scroll.dx = pc::Word(kLastRow, last_column);
    pc::Int(kVideoInt, scroll);
    pc::Regs home;
    home.ax = pc::Word(kVideoSetCursor, 0);
    home.bx = pc::Word(mode.bh(), 0);
    pc::Int(kVideoInt, home);
  }

  // Finds NAME, NAME.COM or NAME.EXE in the current directory, then along PATH.
  bool FindProgram(const Word& name, char* found) {
    int last_separator = -1, dot = -1;
    for (int i = 0; i < name.length; ++i) {
      char ch = name.start[i];
      if (ch == '\\' || ch == '/' || ch == ':') last_separator = i;
      if (ch == '.') dot = i;
    }
    if (dot < last_separator) dot = -1;
    const char* kinds[2] = {".COM", ".EXE"};
    int kind_count = 2;
    if (dot >= 0) {
      Word ext = {name.start + dot, name.length - dot};
      if (!SameWord(ext, ".COM") && !SameWord(ext, ".EXE")) return false;
      kinds[0] = "";
      kind_count = 1;
    }
    char base[kPathMax];
    Copy(base, kPathMax, name.start, name.length);
    if (TryIn("", base, kinds, kind_count, found)) return true;
    char path[256];
    if (last_separator >= 0 || platform::DosGetEnv("PATH", path, sizeof path) < 0) return false;
    int at = 0;
    while (path[at] != '\0') {
      int start = at;
      while (path[at] != '\0' && path[at] != ';') ++at;
      if (at > start) {
        char directory[kPathMax];
        Copy(directory, kPathMax, path + start, at - start);
        int n = Length(directory);
        if (directory[n - 1] != '\\' && directory[n - 1] != ':') Append(directory, kPathMax, "\\");
        if (TryIn(directory, base, kinds, kind_count, found)) return true;
      }
      if (path[at] == ';') ++at;
    }
    return false;
  }

  static bool TryIn(const char* directory, const char* base, const char* const* kinds,
                    int kind_count, char* found) {
    for (int k = 0; k < kind_count; ++k) {
      Copy(found, kPathMax, directory, Length(directory));
      Append(found, kPathMax, base);
      Append(found, kPathMax, kinds[k]);
      DosResult attributes = platform::DosAttributes(found);
      if (attributes.ok() && (attributes.value & kAttrDirectory) == 0) return true;
    }
    return false;
  }

  void RunProgram(const Word& name, const char* tail) {
    char path[kPathMax];
    if (!FindProgram(name, path)) return Message(kBadCommand);
    DosResult result = platform::DosExec(path, tail, Length(tail));
    if (result.ok()) {
      last_code_ = platform::DosReturnCode() & 0xFF;
      return;
    }
    switch (result.error) {
      case platform::kDosNotEnoughMemory: return Message(kTooBig);
      case platform::kDosBadFormat: return Message(kExeError);
      case platform::kDosAccessDenied: return Message(kAccessDenied);
      default: return Message(kBadCommand);
    }
  }

  int last_code_ = 0;
};

}  // namespace

int InterpreterMain() {
  char tail[kLineMax + 1];
  platform::DosCommandTail(tail, sizeof tail);
  const char* at = tail;
  while (IsSpace(*at)) ++at;
  if (at[0] != '/' || Upper(at[1]) != 'C') return 0;
  at += 2;
  Interpreter interpreter;
  interpreter.RunLine(at);
  return interpreter.last_code();
}

}  // namespace command
