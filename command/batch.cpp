// Batch files: their parameters and variables in each line, and CALL, IF, GOTO, FOR,
// SHIFT and PAUSE, worded as MS-DOS 5 words them.
#include "command/shell.h"

namespace command {

namespace {

using platform::DosResult;

const char kSyntaxError[] = "Syntax error";
const char kLabelNotFound[] = "Label not found";
const char kForNested[] = "FOR cannot be nested";
constexpr int kLabelLength = 8;  // DOS tells labels apart by their first eight characters
constexpr uint32_t kEnded = 0xFFFFFFFFu;

bool ParameterSeparator(char ch) {
  return Separates(ch);
}

// Skips blanks; then whether the word at `*at` is `upper_name`, and if so steps over it.
bool TakeWord(const char** at, const char* upper_name) {
  while (IsSpace(**at)) ++*at;
  int n = Length(upper_name);
  for (int i = 0; i < n; ++i) {
    if (Upper((*at)[i]) != upper_name[i]) return false;
  }
  char after = (*at)[n];
  if (after != '\0' && !Separates(after)) return false;
  *at += n;
  return true;
}

}  // namespace

void SetBatchParameters(Batch* batch, const char* path, const char* tail) {
  Copy(batch->path, kPathMax, path, Length(path));
  Copy(batch->tail, sizeof batch->tail, tail, Length(tail));
  batch->param_count = 0;
  batch->shift = 0;
  batch->position = 0;
  const char* text = batch->tail;
  int i = 0;
  for (;;) {
    while (ParameterSeparator(text[i])) ++i;
    if (text[i] == '\0') break;
    int start = i;
    while (text[i] != '\0' && !ParameterSeparator(text[i])) ++i;
    if (batch->param_count < kMaxWords)
      batch->params[batch->param_count++] = {text + start, i - start};
  }
}

void ExpandBatchLine(const Batch& batch, const char* line, char* out, int size) {
  int n = 0;
  auto put = [&](const char* text, int length) {
    for (int k = 0; k < length && n + 1 < size; ++k) out[n++] = text[k];
  };
  for (int i = 0; line[i] != '\0';) {
    if (line[i] != '%') {
      put(line + i, 1);
      ++i;
      continue;
    }
    char next = line[i + 1];
    if (next == '%') {
      put("%", 1);
      i += 2;
      continue;
    }
    if (next >= '0' && next <= '9') {
      int index = batch.shift + (next - '0');
      if (index < batch.param_count) put(batch.params[index].start, batch.params[index].length);
      i += 2;
      continue;
    }
    int end = i + 1;
    while (line[end] != '\0' && line[end] != '%') ++end;
    if (line[end] != '%') {
      // A "%" with no name after it is dropped.
      ++i;
      continue;
    }
    char name[kLineMax + 1];
    int length = end - i - 1;
    for (int k = 0; k < length && k < kLineMax; ++k) name[k] = Upper(line[i + 1 + k]);
    name[length < kLineMax ? length : kLineMax] = '\0';
    char value[kLineMax + 1];
    int got = platform::DosGetEnv(name, value, sizeof value);
    if (got > 0) put(value, Length(value));
    i = end + 1;
  }
  out[n] = '\0';
}

void Call(Shell& shell, const char* rest) {
  while (IsSpace(*rest)) ++rest;
  if (*rest == '\0') return;
  int n = 0;
  while (rest[n] != '\0' && !IsSpace(rest[n]) && rest[n] != '/' && rest[n] != ',' &&
         rest[n] != ';' && rest[n] != '=') {
    ++n;
  }
  shell.RunProgram({rest, n}, rest + n, true);
}

void If(Shell& shell, const char* rest) {
  const char* at = rest;
  bool negate = TakeWord(&at, "NOT");
  bool result = false;
  if (TakeWord(&at, "ERRORLEVEL")) {
    while (Separates(*at)) ++at;
    if (*at < '0' || *at > '9') return Message(kSyntaxError);
    int level = 0;
    while (*at >= '0' && *at <= '9') level = level * 10 + (*at++ - '0');
    result = shell.last_code() >= level;
  } else if (TakeWord(&at, "EXIST")) {
    while (Separates(*at)) ++at;
    int n = 0;
    while (at[n] != '\0' && !Separates(at[n])) ++n;
    if (n == 0) return Message(kSyntaxError);
    char path[kPathMax];
    Copy(path, kPathMax, at, n);
    platform::DosFound found;
    result = platform::DosFindFirst(path, 0, &found).ok();
    at += n;
  } else {
    // STRING1==STRING2, compared as they are.
    while (IsSpace(*at)) ++at;
    const char* left = at;
    while (*at != '\0' && !(at[0] == '=' && at[1] == '=') && !IsSpace(*at)) ++at;
    int left_length = static_cast<int>(at - left);
    while (IsSpace(*at)) ++at;
    if (at[0] != '=' || at[1] != '=') return Message(kSyntaxError);
    at += 2;
    while (IsSpace(*at)) ++at;
    const char* right = at;
    while (*at != '\0' && !Separates(*at)) ++at;
    int right_length = static_cast<int>(at - right);
    if (left_length == 0 && right_length == 0) return Message(kSyntaxError);
    result = left_length == right_length;
    for (int i = 0; result && i < left_length; ++i) result = left[i] == right[i];
  }
  while (IsSpace(*at)) ++at;
  if (*at == '\0') return Message(kSyntaxError);
  if (result != negate) shell.Execute(at);
}

void Goto(Shell& shell, const char* rest) {
  Batch* batch = shell.batch();
  if (batch == nullptr) return;
  while (Separates(*rest) || *rest == ':') ++rest;
  char label[kLabelLength + 1];
  int length = 0;
  while (rest[length] != '\0' && !Separates(rest[length]) && length < kLabelLength) ++length;
  Copy(label, sizeof label, rest, length);
  DosResult file = platform::DosOpen(batch->path, platform::DosAccess::kRead);
  if (!file.ok()) {
    batch->position = kEnded;
    return Message("Batch file missing");
  }
  // Line by line from the top: the first line that is ":LABEL" is where reading goes on.
  uint32_t offset = 0, line_start = 0;
  char line[kLineMax + 1];
  int n = 0;
  bool found = false;
  bool at_end = false;
  while (!found && !at_end) {
    char chunk[64];
    DosResult got = platform::DosRead(file.value, chunk, sizeof chunk);
    if (!got.ok() || got.value == 0) {
      at_end = true;
      chunk[0] = '\n';
      got.value = 1;
    }
    for (int i = 0; i < got.value && !found; ++i) {
      char ch = chunk[i];
      ++offset;
      if (ch == '\x1A') {
        at_end = true;
        ch = '\n';
      }
      if (ch != '\n') {
        if (ch != '\r' && n < kLineMax) line[n++] = ch;
        continue;
      }
      line[n] = '\0';
      const char* at = line;
      while (IsSpace(*at)) ++at;
      if (*at == ':') {
        ++at;
        int k = 0;
        while (k < length && Upper(at[k]) == Upper(label[k])) ++k;
        char after = at[k];
        found = k == length && (k == kLabelLength || after == '\0' || Separates(after));
      }
      n = 0;
      line_start = offset;
      if (at_end) break;
    }
  }
  platform::DosClose(file.value);
  if (found) {
    batch->position = line_start;
  } else {
    batch->position = kEnded;
    Message(kLabelNotFound);
  }
}

void Shift(Shell& shell, const char*) {
  Batch* batch = shell.batch();
  if (batch != nullptr && batch->shift < batch->param_count) ++batch->shift;
}

void For(Shell& shell, const char* rest) {
  const char* at = rest;
  while (IsSpace(*at)) ++at;
  if (at[0] != '%' || at[1] == '\0' || at[1] == '%') return Message(kSyntaxError);
  char variable = at[1];
  at += 2;
  if (!TakeWord(&at, "IN")) return Message(kSyntaxError);
  while (IsSpace(*at)) ++at;
  if (*at != '(') return Message(kSyntaxError);
  const char* set = ++at;
  while (*at != '\0' && *at != ')') ++at;
  if (*at != ')') return Message(kSyntaxError);
  int set_length = static_cast<int>(at - set);
  ++at;
  if (!TakeWord(&at, "DO")) return Message(kSyntaxError);
  while (IsSpace(*at)) ++at;
  if (*at == '\0') return Message(kSyntaxError);
  const char* command = at;
  if (shell.in_for()) return Message(kForNested);

  auto run = [&](const char* value) {
    char line[kLineMax + 1];
    int n = 0;
    for (int i = 0; command[i] != '\0' && n < kLineMax; ++i) {
      if (command[i] == '%' && command[i + 1] == variable) {
        for (int k = 0; value[k] != '\0' && n < kLineMax; ++k) line[n++] = value[k];
        ++i;
      } else {
        line[n++] = command[i];
      }
    }
    line[n] = '\0';
    shell.set_in_for(true);
    shell.Execute(line);
    shell.set_in_for(false);
  };
  char items[kLineMax + 1];
  Copy(items, sizeof items, set, set_length);
  int i = 0;
  while (!shell.exiting()) {
    while (Separates(items[i])) ++i;
    if (items[i] == '\0') break;
    int start = i;
    while (items[i] != '\0' && !Separates(items[i])) ++i;
    char item[kPathMax];
    Copy(item, kPathMax, items + start, i - start);
    if (!HasWildcards(item)) {
      run(item);
      continue;
    }
    // A pattern stands for the names of the files it matches.
    platform::DosFound found;
    for (DosResult r = platform::DosFindFirst(item, 0, &found); r.ok() && !shell.exiting();
         r = platform::DosFindNext(&found)) {
      run(found.name);
    }
  }
}

}  // namespace command
