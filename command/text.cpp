// Text, numbers, paths and switches as the internal commands share them.
#include "command/shell.h"

namespace command {

namespace {
const char kNewLine[] = "\r\n";
}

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

bool Separates(char ch) {
  return IsSpace(ch) || ch == ',' || ch == ';' || ch == '=';
}

bool SameWord(const Word& word, const char* upper_name) {
  int n = Length(upper_name);
  if (word.length != n) return false;
  for (int i = 0; i < n; ++i) {
    if (Upper(word.start[i]) != upper_name[i]) return false;
  }
  return true;
}

bool SameText(const char* a, const char* b) {
  int i = 0;
  for (; a[i] != '\0' && b[i] != '\0'; ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return a[i] == b[i];
}

void Copy(char* out, int size, const char* text, int length) {
  int n = 0;
  for (; n < length && n + 1 < size && text[n] != '\0'; ++n) out[n] = text[n];
  out[n] = '\0';
}

void Append(char* out, int size, const char* text) {
  int at = Length(out);
  for (int i = 0; text[i] != '\0' && at + 1 < size; ++i) out[at++] = text[i];
  out[at] = '\0';
}

void AppendChar(char* out, int size, char ch) {
  char text[2] = {ch, '\0'};
  Append(out, size, text);
}

int Words(const char* text, Word* words, int max) {
  int count = 0;
  int i = 0;
  for (;;) {
    while (Separates(text[i])) ++i;
    if (text[i] == '\0') return count;
    int start = i;
    // A switch is a word of its own even when it follows a name without a blank.
    ++i;
    while (text[i] != '\0' && !Separates(text[i]) && text[i] != '/') ++i;
    if (count < max) words[count] = {text + start, i - start};
    ++count;
  }
}

int Number(uint32_t value, bool thousands, char* out) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  int at = 0;
  for (int i = n - 1; i >= 0; --i) {
    out[at++] = digits[i];
    if (thousands && i > 0 && i % 3 == 0) out[at++] = ',';
  }
  out[at] = '\0';
  return at;
}

void PadLeft(char* out, int size, const char* text, int width) {
  out[0] = '\0';
  for (int i = Length(text); i < width; ++i) AppendChar(out, size, ' ');
  Append(out, size, text);
}

void PadRight(char* out, int size, const char* text, int width) {
  Copy(out, size, text, Length(text));
  for (int i = Length(text); i < width; ++i) AppendChar(out, size, ' ');
}

void Write(uint16_t handle, const char* text, int length) {
  platform::DosWrite(handle, text, static_cast<uint16_t>(length));
}

void Out(const char* text) {
  Write(platform::kStdOut, text, Length(text));
}

void OutLine(const char* text) {
  Out(text);
  Out(kNewLine);
}

void Message(const char* text, const char* detail, int detail_length) {
  Write(platform::kStdErr, text, Length(text));
  if (detail != nullptr) Write(platform::kStdErr, detail, detail_length);
  Write(platform::kStdErr, kNewLine, 2);
}

int NameStart(const char* path) {
  int start = 0;
  for (int i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') start = i + 1;
  }
  return start;
}

bool HasWildcards(const char* text) {
  for (int i = 0; text[i] != '\0'; ++i) {
    if (text[i] == '*' || text[i] == '?') return true;
  }
  return false;
}

bool IsDirectory(const char* path) {
  int n = Length(path);
  // The root of a drive is a directory that no search finds.
  if (n == 0 || (n == 2 && path[1] == ':') || path[n - 1] == '\\' || path[n - 1] == '/' ||
      SameText(path + NameStart(path), ".") || SameText(path + NameStart(path), "..")) {
    char full[kPathMax];
    return FullPath(path, full);
  }
  platform::DosResult attributes = platform::DosAttributes(path);
  return attributes.ok() && (attributes.value & platform::kDosAttrDirectory) != 0;
}

bool FullPath(const char* path, char* out) {
  char drive = static_cast<char>('A' + platform::DosCurrentDrive());
  int at = 0;
  if (path[0] != '\0' && path[1] == ':') {
    drive = Upper(path[0]);
    at = 2;
  }
  if (drive < 'A' || drive > 'Z') return false;
  char work[kPathMax * 2] = "";
  if (path[at] != '\\' && path[at] != '/') {
    char current[64];
    if (!platform::DosCurrentDirectory(static_cast<uint8_t>(drive - 'A' + 1), current).ok())
      return false;
    Append(work, sizeof work, current);
    Append(work, sizeof work, "\\");
  }
  Append(work, sizeof work, path + at);
  // The parts one by one, each "." dropped and each ".." taking the one before away.
  out[0] = drive;
  out[1] = ':';
  out[2] = '\0';
  int i = 0;
  while (work[i] != '\0') {
    while (work[i] == '\\' || work[i] == '/') ++i;
    int start = i;
    while (work[i] != '\0' && work[i] != '\\' && work[i] != '/') ++i;
    int length = i - start;
    if (length == 0) break;
    if (length == 1 && work[start] == '.') continue;
    if (length == 2 && work[start] == '.' && work[start + 1] == '.') {
      int n = Length(out);
      if (n <= 2) return false;
      while (n > 2 && out[n - 1] != '\\') --n;
      out[n - 1] = '\0';
      continue;
    }
    Append(out, kPathMax, "\\");
    for (int k = 0; k < length; ++k) AppendChar(out, kPathMax, Upper(work[start + k]));
  }
  if (Length(out) == 2) Append(out, kPathMax, "\\");
  return true;
}

void ParseArguments(const char* rest, const char* allowed, Arguments* out) {
  Word words[kMaxWords];
  int count = Words(rest, words, kMaxWords);
  if (count > kMaxWords) count = kMaxWords;
  for (int i = 0; i < count; ++i) {
    const Word& word = words[i];
    if (word.start[0] != '/') {
      out->words[out->count++] = word;
      continue;
    }
    char letter = word.length > 1 ? Upper(word.start[1]) : '\0';
    bool known = false;
    for (int k = 0; allowed[k] != '\0'; ++k) known = known || allowed[k] == letter;
    if (!known || letter < 'A' || letter > 'Z') {
      if (out->bad_switch.start == nullptr) out->bad_switch = word;
      continue;
    }
    out->switches |= 1u << (letter - 'A');
    // What follows the letter, as DIR's /A and /O take it (a colon before it is allowed).
    Word value = {word.start + 2, word.length - 2};
    if (value.length > 0 && value.start[0] == ':') value = {value.start + 1, value.length - 1};
    out->switch_values[letter - 'A'] = value;
  }
}

}  // namespace command
