// The commands about the machine and the interpreter itself: ECHO, CLS, VER, VOL, DATE,
// TIME, BREAK, VERIFY, CTTY, EXIT, LH and REM, worded as MS-DOS 5 words them.
#include "command/shell.h"
#include "platform/pc.h"

namespace command {

namespace {

using platform::DosResult;

constexpr uint8_t kVideoInt = 0x10;
constexpr uint8_t kVideoSetCursor = 0x02;
constexpr uint8_t kVideoScrollUp = 0x06;
constexpr uint8_t kVideoGetMode = 0x0F;
constexpr uint8_t kLastRow = 24;
constexpr uint8_t kClearAttribute = 0x07;
constexpr uint16_t kHighFirst = 0x80;

const char kClearSequence[] = "\x1B[2J";
const char kOnOrOff[] = "Must specify ON or OFF";
const char kInvalidDate[] = "Invalid date";
const char kInvalidTime[] = "Invalid time";
const char kInvalidDevice[] = "Invalid device";
const char kPressAnyKey[] = "Press any key to continue . . .";
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

void Two(char* out, int value, char pad) {
  out[0] = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : pad;
  out[1] = static_cast<char>('0' + value % 10);
}

// ON, OFF or nothing; -1 for anything else.
int OnOff(const char* rest) {
  Word words[2];
  int count = Words(rest, words, 2);
  if (count == 0) return 2;
  if (count == 1 && SameWord(words[0], "ON")) return 1;
  if (count == 1 && SameWord(words[0], "OFF")) return 0;
  return -1;
}

void Switch(const char* rest, const char* name, bool (*get)(), void (*set)(bool)) {
  int choice = OnOff(rest);
  if (choice < 0) return Message(kOnOrOff);
  if (choice < 2) return set(choice == 1);
  Out(name);
  OutLine(get() ? " is on" : " is off");
}

// Reads what the user types up to Enter (no more than `size` - 1 characters); false when
// the input ended before it.
bool ReadAnswer(char* out, int size) {
  int n = 0;
  bool ended = false;
  for (;;) {
    char ch = 0;
    DosResult got = platform::DosRead(platform::kStdIn, &ch, 1);
    if (!got.ok() || got.value == 0) {
      ended = true;
      break;
    }
    if (ch == '\n') {
      if (n == 0) continue;  // the LF of the CR before it
      break;
    }
    if (ch == '\r') break;
    if (n + 1 < size) out[n++] = ch;
  }
  out[n] = '\0';
  // The console shows what was typed; an answer from a file is shown as if typed.
  DosResult info = platform::DosDeviceInfo(platform::kStdIn);
  if (!(info.ok() && (info.value & platform::kDeviceIsDevice) != 0)) {
    Out(out);
    Out("\r\n");
  }
  return !ended || n > 0;
}

// Numbers separated by any of `separators`; how many were read, or -1 for anything else.
int ReadNumbers(const char* text, const char* separators, int* numbers, int max) {
  int count = 0;
  int i = 0;
  while (IsSpace(text[i])) ++i;
  while (text[i] != '\0' && !IsSpace(text[i])) {
    if (text[i] < '0' || text[i] > '9' || count == max) return -1;
    int value = 0;
    while (text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    numbers[count++] = value;
    bool separator = false;
    for (int k = 0; separators[k] != '\0'; ++k) separator = separator || text[i] == separators[k];
    if (separator) {
      ++i;
    } else if (text[i] != '\0' && !IsSpace(text[i]) &&
               !(Upper(text[i]) == 'A' || Upper(text[i]) == 'P')) {
      return -1;
    } else {
      break;
    }
  }
  return count;
}

bool SetDateFrom(const char* text) {
  int parts[3];
  if (ReadNumbers(text, "-/.", parts, 3) != 3) return false;
  int year = parts[2] < 80 ? 2000 + parts[2] : parts[2] < 100 ? 1900 + parts[2] : parts[2];
  if (year < 1980 || year > 2099 || parts[0] < 1 || parts[0] > 12 || parts[1] < 1 || parts[1] > 31)
    return false;
  platform::DosDate date = {static_cast<uint16_t>(year), static_cast<uint8_t>(parts[0]),
                            static_cast<uint8_t>(parts[1]), 0};
  return platform::DosSetDate(date);
}

bool SetTimeFrom(const char* text) {
  int parts[4] = {0, 0, 0, 0};
  int count = ReadNumbers(text, ":.", parts, 4);
  if (count < 1) return false;
  int hour = parts[0];
  for (int i = 0; text[i] != '\0'; ++i) {
    char ch = Upper(text[i]);
    if (ch == 'P' && hour < 12) hour += 12;
    if (ch == 'A' && hour == 12) hour = 0;
  }
  if (hour > 23 || parts[1] > 59 || parts[2] > 59 || parts[3] > 99) return false;
  platform::DosTime time = {static_cast<uint8_t>(hour), static_cast<uint8_t>(parts[1]),
                            static_cast<uint8_t>(parts[2]), static_cast<uint8_t>(parts[3])};
  return platform::DosSetTime(time);
}

}  // namespace

void FormatDate(const platform::DosDate& date, char* out) {
  // "Sat 12-19-1994"
  const char* day = kDays[date.weekday % 7];
  for (int i = 0; i < 3; ++i) out[i] = day[i];
  out[3] = ' ';
  Two(out + 4, date.month, '0');
  out[6] = '-';
  Two(out + 7, date.day, '0');
  out[9] = '-';
  char year[8];
  Number(date.year, false, year);
  Copy(out + 10, 8, year, Length(year));
}

void FormatTime(const platform::DosTime& time, char* out) {
  // " 9:05:03.12"
  Two(out, time.hour, ' ');
  out[2] = ':';
  Two(out + 3, time.minute, '0');
  out[5] = ':';
  Two(out + 6, time.second, '0');
  out[8] = '.';
  Two(out + 9, time.hundredths, '0');
  out[11] = '\0';
}

void WaitForKey() {
  char ch = 0;
  DosResult info = platform::DosDeviceInfo(platform::kStdIn);
  bool console = info.ok() && (info.value & platform::kDeviceIsDevice) != 0;
  if (console) {
    // A key without a character sends two bytes; both are the one key.
    if (platform::DosReadCharacter() == 0) platform::DosReadCharacter();
    return;
  }
  platform::DosRead(platform::kStdIn, &ch, 1);
}

bool AskYesNo(const char* question) {
  for (;;) {
    Out(question);
    char answer[16];
    // Nothing more to read: the question is not asked for ever.
    if (!ReadAnswer(answer, sizeof answer)) return false;
    const char* at = answer;
    while (IsSpace(*at)) ++at;
    if (Upper(*at) == 'Y') return true;
    if (Upper(*at) == 'N') return false;
  }
}

void Echo(Shell& shell, const char* rest) {
  const char* check = rest;
  while (IsSpace(*check)) ++check;
  if (*check == '\0') {
    OutLine(shell.echo() ? "ECHO is on" : "ECHO is off");
    return;
  }
  Word word = {check, Length(check)};
  while (word.length > 0 && IsSpace(word.start[word.length - 1])) --word.length;
  if (IsSpace(rest[0]) && SameWord(word, "ON")) return shell.set_echo(true);
  if (IsSpace(rest[0]) && SameWord(word, "OFF")) return shell.set_echo(false);
  // One character after ECHO belongs to the command: a blank, or the "." of "ECHO.".
  OutLine(rest + 1);
}

void Remark(Shell&, const char*) {}

void Clear(Shell&, const char*) {
  DosResult info = platform::DosDeviceInfo(platform::kStdOut);
  bool console = info.ok() && (info.value & platform::kDeviceIsDevice) != 0 &&
                 (info.value & platform::kDeviceIsConsoleOut) != 0;
  if (!console) {
    Out(kClearSequence);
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

void Version(Shell&, const char*) {
  uint16_t version = platform::DosVersion();
  char major[8], minor[8];
  Number(version & 0xFF, false, major);
  Number(version >> 8, false, minor);
  Out("\r\nMS-DOS Version ");
  Out(major);
  Out((version >> 8) < 10 ? ".0" : ".");
  Out(minor);
  Out("\r\n\r\n");
}

void Volume(Shell&, const char* rest) {
  Word words[2];
  int count = Words(rest, words, 2);
  char drive = static_cast<char>('A' + platform::DosCurrentDrive());
  if (count > 0) {
    if (words[0].length != 2 || words[0].start[1] != ':')
      return Message(kInvalidDrive);
    drive = Upper(words[0].start[0]);
  }
  uint32_t free_bytes = 0, total_bytes = 0;
  if (!platform::DosFreeSpace(static_cast<uint8_t>(drive - 'A' + 1), &free_bytes, &total_bytes))
    return Message(kInvalidDrive);
  // The drives of this PC carry no label and no serial number.
  char line[40] = "\r\n Volume in drive ";
  AppendChar(line, sizeof line, drive);
  Append(line, sizeof line, " has no label");
  OutLine(line);
}

void Date(Shell&, const char* rest) {
  while (Separates(*rest)) ++rest;
  if (*rest != '\0') {
    if (!SetDateFrom(rest)) Message(kInvalidDate);
    return;
  }
  char text[20];
  FormatDate(platform::DosGetDate(), text);
  Out("Current date is ");
  OutLine(text);
  for (;;) {
    Out("Enter new date (mm-dd-yy): ");
    char answer[32];
    if (!ReadAnswer(answer, sizeof answer)) return;
    const char* at = answer;
    while (IsSpace(*at)) ++at;
    if (*at == '\0' || SetDateFrom(at)) return;
    OutLine(kInvalidDate);
  }
}

void Time(Shell&, const char* rest) {
  while (Separates(*rest)) ++rest;
  if (*rest != '\0') {
    if (!SetTimeFrom(rest)) Message(kInvalidTime);
    return;
  }
  platform::DosTime now = platform::DosGetTime();
  // Shown on the twelve-hour clock, "a" or "p" after it.
  bool afternoon = now.hour >= 12;
  platform::DosTime shown = now;
  shown.hour = static_cast<uint8_t>(now.hour % 12 == 0 ? 12 : now.hour % 12);
  char text[16];
  FormatTime(shown, text);
  AppendChar(text, sizeof text, afternoon ? 'p' : 'a');
  Out("Current time is ");
  OutLine(text);
  for (;;) {
    Out("Enter new time: ");
    char answer[32];
    if (!ReadAnswer(answer, sizeof answer)) return;
    const char* at = answer;
    while (IsSpace(*at)) ++at;
    if (*at == '\0' || SetTimeFrom(at)) return;
    OutLine(kInvalidTime);
  }
}

void Break(Shell&, const char* rest) {
  Switch(rest, "BREAK", platform::DosGetBreak, platform::DosSetBreak);
}

void Verify(Shell&, const char* rest) {
  Switch(rest, "VERIFY", platform::DosGetVerify, platform::DosSetVerify);
}

// The console stays where it is: a PC on a serial line is not what this one is.
void Ctty(Shell&, const char*) {
  Message(kInvalidDevice);
}

void Exit(Shell& shell, const char*) {
  shell.RequestExit();
}

// Loads the program into upper memory when a block there holds it, else low.
void LoadHigh(Shell& shell, const char* rest) {
  while (IsSpace(*rest)) ++rest;
  // LOADHIGH's own switches (/L:regions, /S) come before the program's name.
  while (*rest == '/') {
    while (*rest != '\0' && !IsSpace(*rest)) ++rest;
    while (IsSpace(*rest)) ++rest;
  }
  if (*rest == '\0') return Message("Required parameter missing");
  uint16_t strategy = platform::DosStrategy();
  platform::DosSetStrategy(kHighFirst);
  shell.Execute(rest);
  platform::DosSetStrategy(strategy);
}

void Pause(Shell&, const char*) {
  Out(kPressAnyKey);
  WaitForKey();
  Out("\r\n");
}

}  // namespace command
