// The command interpreter. Its messages are worded and ended (CR LF) as MS-DOS 5's
// COMMAND.COM prints them (MS-DOS 5 User's Guide and Reference, "Messages"), and go to
// standard error, the console, so that they never end up in a pipe. All its state lives
// in the frame of InterpreterMain, so an interpreter started by a program it runs does
// not disturb it.
#include "command/command.h"

#include <stdint.h>

#include "command/mem.h"
#include "command/shell.h"
#include "platform/dos.h"

namespace command {

using platform::DosResult;

namespace {

// Every stage of a pipeline needs a character of its own and a "|" after all but the
// last, so a line of kLineMax characters holds at most this many.
constexpr int kMaxStages = kLineMax / 2 + 1;

const char kBadCommand[] = "Bad command or file name";
const char kFileNotFound[] = "File not found";
const char kAccessDenied[] = "Access denied";
const char kTooBig[] = "Program too big to fit in memory";
const char kExeError[] = "Error in EXE file";
const char kCreationError[] = "File creation error";
const char kPipeError[] = "Intermediate file error during pipe";
const char kTooManyStages[] = "Too many commands in the pipeline";
const char kBatchMissing[] = "Batch file missing";

struct Internal {
  const char* name;
  CommandFunction run;
  // SHIFT and GOTO do nothing outside a batch file; there a program of the name runs.
  bool batch_only = false;
};

// The internal commands by the names DOS knows them.
const Internal kInternals[] = {
    {"DIR", Dir},           {"CD", ChangeDir},
    {"CHDIR", ChangeDir},   {"MD", MakeDir},
    {"MKDIR", MakeDir},     {"RD", RemoveDir},
    {"RMDIR", RemoveDir},   {"COPY", CopyCommand},
    {"DEL", Delete},        {"ERASE", Delete},
    {"MOVE", Move},         {"REN", Rename},
    {"RENAME", Rename},     {"TYPE", Type},
    {"SET", Set},           {"PATH", Path},
    {"PROMPT", Prompt},     {"ECHO", Echo},
    {"CLS", Clear},         {"VER", Version},
    {"VOL", Volume},        {"DATE", Date},
    {"TIME", Time},         {"EXIT", Exit},
    {"BREAK", Break},       {"VERIFY", Verify},
    {"CTTY", Ctty},         {"LH", LoadHigh},
    {"LOADHIGH", LoadHigh}, {"TRUENAME", TrueName},
    {"REM", Remark},        {"MEM", Memory},
    {"CALL", Call},         {"IF", If},
    {"GOTO", Goto, true},   {"FOR", For},
    {"SHIFT", Shift, true}, {"PAUSE", Pause},
};

// Characters that end a command's name; what follows is its command tail.
bool EndsName(char ch) {
  return ch == '\0' || IsSpace(ch) || ch == '/' || ch == ';' || ch == ',' || ch == '=' || ch == '+';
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

bool IsFile(const char* path) {
  DosResult attributes = platform::DosAttributes(path);
  return attributes.ok() && (attributes.value & platform::kDosAttrDirectory) == 0;
}

bool TryIn(const char* directory, const char* base, const char* const* kinds, int kind_count,
           char* found) {
  for (int k = 0; k < kind_count; ++k) {
    Copy(found, kPathMax, directory, Length(directory));
    Append(found, kPathMax, base);
    Append(found, kPathMax, kinds[k]);
    if (IsFile(found)) return true;
  }
  return false;
}

// Finds NAME as NAME.COM, NAME.EXE or NAME.BAT (in that order), or NAME itself when it
// has one of those extensions, in the current directory, then along PATH.
bool FindProgram(const Word& name, char* found) {
  int last_separator = -1, dot = -1;
  for (int i = 0; i < name.length; ++i) {
    char ch = name.start[i];
    if (ch == '\\' || ch == '/' || ch == ':') last_separator = i;
    if (ch == '.') dot = i;
  }
  if (dot < last_separator) dot = -1;
  const char* kinds[3] = {".COM", ".EXE", ".BAT"};
  int kind_count = 3;
  if (dot >= 0) {
    Word ext = {name.start + dot, name.length - dot};
    if (!SameWord(ext, ".COM") && !SameWord(ext, ".EXE") && !SameWord(ext, ".BAT")) return false;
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

// Where a batch file's reading stands once its text has ended at a Ctrl-Z.
constexpr uint32_t kBatchEnded = 0xFFFFFFFFu;

bool IsBatch(const char* path) {
  int n = Length(path);
  return n >= 4 && SameText(path + n - 4, ".BAT");
}

}  // namespace

void Shell::RunLine(const char* line) {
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

// One command with its own redirections.
void Shell::RunCommand(const char* text, int length) {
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

void Shell::Execute(const char* command) {
  while (IsSpace(*command) || *command == '@') ++command;
  if (*command == '\0') return;
  int name_length = 0;
  while (!EndsName(command[name_length])) ++name_length;
  if (name_length == 2 && command[1] == ':') {
    return SelectDrive(*this, command[0]);
  }
  // An internal command's name may end sooner, at "." or "\": "CD..", "ECHO.", "CD\".
  int internal_length = 0;
  while (internal_length < name_length && command[internal_length] != '.' &&
         command[internal_length] != '\\') {
    ++internal_length;
  }
  Word internal = {command, internal_length};
  for (const Internal& entry : kInternals) {
    if (entry.batch_only && batch_ == nullptr) continue;
    if (SameWord(internal, entry.name)) return entry.run(*this, command + internal_length);
  }
  RunProgram({command, name_length}, command + name_length, false);
}

void Shell::RunProgram(const Word& name, const char* tail, bool call) {
  char path[kPathMax];
  if (!FindProgram(name, path)) return Message(kBadCommand);
  if (IsBatch(path)) {
    char named[kLineMax + 1];
    Copy(named, sizeof named, name.start, name.length);
    Append(named, sizeof named, tail);
    return RunBatch(path, named, call);
  }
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

void Shell::RunBatch(const char* path, const char* tail, bool call) {
  char full[kPathMax];
  if (!FullPath(path, full)) Copy(full, kPathMax, path, Length(path));
  if (batch_ != nullptr && !call) {
    // A batch file named in another one takes its place: the first one does not go on.
    SetBatchParameters(batch_, full, tail);
    return;
  }
  Batch batch;
  SetBatchParameters(&batch, full, tail);
  batch.echo_before = echo_;
  batch.outer = batch_;
  batch_ = &batch;
  char line[kLineMax + 1];
  char expanded[kLineMax + 1];
  while (!exit_ && ReadBatchLine(&batch, line)) {
    const char* at = line;
    while (IsSpace(*at)) ++at;
    // A label is only a place for GOTO.
    if (*at == ':' || *at == '\0') continue;
    ExpandBatchLine(batch, at, expanded, sizeof expanded);
    const char* command = expanded;
    while (IsSpace(*command)) ++command;
    bool quiet = *command == '@';
    if (echo_ && !quiet) {
      Out("\r\n");
      ShowPrompt();
      OutLine(command);
    }
    RunLine(command);
  }
  batch_ = batch.outer;
  // The prompt's batch file leaves echo as it found it; a called one passes it on.
  if (batch_ == nullptr) echo_ = batch.echo_before;
}

bool Shell::ReadBatchLine(Batch* batch, char* line) {
  if (batch->position == kBatchEnded) return false;
  DosResult file = platform::DosOpen(batch->path, platform::DosAccess::kRead);
  if (!file.ok()) {
    Message(kBatchMissing);
    return false;
  }
  platform::DosSeek(file.value, platform::DosSeekFrom::kStart,
                    static_cast<int32_t>(batch->position), nullptr);
  int n = 0;
  bool any = false;
  for (;;) {
    char chunk[64];
    DosResult got = platform::DosRead(file.value, chunk, sizeof chunk);
    if (!got.ok() || got.value == 0) break;
    any = true;
    int i = 0;
    bool ended = false;
    for (; i < got.value; ++i) {
      char ch = chunk[i];
      if (ch == '\x1A') {
        // The end of the file's text: nothing after it is read.
        ended = true;
        batch->position = kBatchEnded;
        break;
      }
      if (ch == '\n') {
        ended = true;
        ++i;
        break;
      }
      if (ch != '\r' && n < kLineMax) line[n++] = ch;
    }
    if (batch->position != kBatchEnded) batch->position += static_cast<uint32_t>(i);
    if (ended) break;
  }
  platform::DosClose(file.value);
  line[n] = '\0';
  return any && (n > 0 || batch->position != kBatchEnded);
}

void Shell::ShowPrompt() {
  char format[kLineMax + 1];
  if (platform::DosGetEnv("PROMPT", format, sizeof format) < 0) {
    Copy(format, sizeof format, "$P$G", 4);
  }
  ShowPromptText(format);
}

void Shell::Interactive() {
  interactive_ = true;
  LineHistory history;
  history.used = 0;
  history.last[0] = '\0';
  char line[kLineMax + 1];
  while (!exit_) {
    if (echo_) {
      Out("\r\n");
      ShowPrompt();
    }
    if (!ReadCommandLine(line, sizeof line, &history)) {
      // The input has ended: the last prompt gets its line end.
      if (echo_) Out("\r\n");
      break;
    }
    RunLine(line);
  }
}

int InterpreterMain() {
  char tail[kLineMax + 1];
  platform::DosCommandTail(tail, sizeof tail);
  const char* at = tail;
  while (IsSpace(*at)) ++at;
  Shell shell;
  if (at[0] == '/' && Upper(at[1]) == 'C') {
    shell.RunLine(at + 2);
    return shell.last_code();
  }
  // "/K LINE" runs LINE and stays; with nothing at all it is the prompt at once. Any
  // other tail runs nothing.
  if (at[0] == '/' && Upper(at[1]) == 'K') {
    shell.RunLine(at + 2);
  } else if (*at != '\0') {
    return 0;
  }
  shell.Interactive();
  return shell.last_code();
}

// MEM is a program of its own in DOS; here it is built in.
void Memory(Shell&, const char*) {
  MemReport();
}

}  // namespace command
