// The prompt's line editing: the template keys of DOS's own (F1 and the right arrow take
// one character of the last line, F3 the rest of it), and a history in the manner of
// DOSKEY (Up and Down step through the lines typed before). Keys are read from the
// console in raw mode, one at a time, so the console shows only what the editor echoes.
#include "command/shell.h"

namespace command {

namespace {

using platform::DosResult;

constexpr uint8_t kF1 = 0x3B;
constexpr uint8_t kF3 = 0x3D;
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kDown = 0x50;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kLeft = 0x4B;
constexpr char kBackspace = 0x08;
constexpr char kEscape = 0x1B;
constexpr char kCtrlC = 0x03;

bool ReadByte(char* ch) {
  DosResult got = platform::DosRead(platform::kStdIn, ch, 1);
  return got.ok() && got.value == 1;
}

void Echo(const char* text, int length) {
  Write(platform::kStdOut, text, length);
}

void Erase(int count) {
  for (int i = 0; i < count; ++i) Echo("\b \b", 3);
}

// The n-th line from the newest (0 is the newest); false when there are fewer.
bool HistoryLine(const LineHistory& history, int n, const char** line) {
  int end = history.used;
  while (end > 0) {
    int start = end - 1;
    while (start > 0 && history.text[start - 1] != '\0') --start;
    if (n == 0) {
      *line = history.text + start;
      return true;
    }
    --n;
    end = start;
  }
  return false;
}

void Remember(LineHistory* history, const char* line) {
  int n = Length(line);
  if (n == 0 || n + 1 > LineHistory::kSize) return;
  const char* newest = nullptr;
  if (HistoryLine(*history, 0, &newest) && SameText(newest, line)) return;
  // The oldest lines go to make room.
  while (history->used + n + 1 > LineHistory::kSize) {
    int first = 0;
    while (history->text[first] != '\0') ++first;
    ++first;
    for (int i = first; i < history->used; ++i) history->text[i - first] = history->text[i];
    history->used -= first;
  }
  for (int i = 0; i <= n; ++i) history->text[history->used++] = line[i];
}

// Reads a line from a standard input that is a file: up to its CR or LF.
bool ReadPlainLine(char* line, int size) {
  int n = 0;
  char ch = 0;
  bool any = false;
  while (ReadByte(&ch)) {
    any = true;
    if (ch == '\n') break;
    if (ch == '\x1A') break;
    if (ch != '\r' && n + 1 < size) line[n++] = ch;
  }
  line[n] = '\0';
  // What was read is shown after the prompt, as if it had been typed.
  OutLine(line);
  return any;
}

}  // namespace

bool ReadCommandLine(char* line, int size, LineHistory* history) {
  DosResult info = platform::DosDeviceInfo(platform::kStdIn);
  bool console = info.ok() && (info.value & platform::kDeviceIsDevice) != 0 &&
                 (info.value & platform::kDeviceIsConsoleIn) != 0;
  if (!console) return ReadPlainLine(line, size);
  platform::DosSetRaw(platform::kStdIn, true);
  int n = 0;
  int back = -1;  // the history line shown, -1 for none
  bool ended = false;
  const char* last = history->last;
  auto show = [&](const char* text) {
    Erase(n);
    n = 0;
    for (; text[n] != '\0' && n + 1 < size; ++n) line[n] = text[n];
    Echo(line, n);
  };
  for (;;) {
    char ch = 0;
    if (!ReadByte(&ch)) {
      ended = true;
      break;
    }
    if (ch == '\r' || ch == '\n') break;
    if (ch == 0) {
      char scan = 0;
      if (!ReadByte(&scan)) {
        ended = true;
        break;
      }
      uint8_t key = static_cast<uint8_t>(scan);
      if ((key == kF1 || key == kRight) && n < Length(last) && n + 1 < size) {
        line[n] = last[n];
        Echo(line + n, 1);
        ++n;
      } else if (key == kF3) {
        while (n < Length(last) && n + 1 < size) {
          line[n] = last[n];
          Echo(line + n, 1);
          ++n;
        }
      } else if (key == kLeft && n > 0) {
        Erase(1);
        --n;
      } else if (key == kUp) {
        const char* text = nullptr;
        if (HistoryLine(*history, back + 1, &text)) {
          ++back;
          show(text);
        }
      } else if (key == kDown) {
        const char* text = nullptr;
        if (back > 0 && HistoryLine(*history, back - 1, &text)) {
          --back;
          show(text);
        } else {
          back = -1;
          show("");
        }
      }
      continue;
    }
    if (ch == kBackspace || ch == 0x7F) {
      if (n > 0) {
        Erase(1);
        --n;
      }
      continue;
    }
    if (ch == kEscape) {
      // Escape drops the line: a backslash marks it, and editing starts on a new line.
      Echo("\\\r\n", 3);
      n = 0;
      continue;
    }
    if (ch == kCtrlC) {
      Echo("^C\r\n", 4);
      n = 0;
      break;
    }
    if (n + 1 < size && n < kLineMax - 1) {
      line[n++] = ch;
      Echo(&ch, 1);
    }
  }
  platform::DosSetRaw(platform::kStdIn, false);
  line[n] = '\0';
  if (ended && n == 0) return false;
  Echo("\r\n", 2);
  Copy(history->last, sizeof history->last, line, n);
  Remember(history, line);
  return true;
}

}  // namespace command
