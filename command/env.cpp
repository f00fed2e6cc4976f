// SET, PATH and PROMPT, and the interpreter's environment: the block its PSP names,
// edited in place in PC memory, and moved to a larger block when a setting does not fit.
// Programs it runs get a copy, as DOS's EXEC gives them.
#include "command/shell.h"
#include "platform/pc.h"

namespace command {

namespace {

constexpr uint16_t kPspEnvironment = 0x2C;
// The header is the paragraph just before the block, so it is read at segment env - 1.
constexpr uint16_t kArenaSize = 3;  // the block's size in paragraphs, in its header
// Bounds the scans, so that a block without its closing NULs cannot keep them running for ever.
constexpr uint16_t kMostEnvironment = 0x8000;
constexpr uint16_t kSpareBytes = 256;  // room a moved environment gets for more settings
constexpr uint16_t kHighFirst = 0x80;  // allocation strategy: upper memory first

const char kOutOfSpace[] = "Out of environment space";
const char kSyntaxError[] = "Syntax error";
const char kNoPath[] = "No Path";

// Gives the segment of the block, or 0 when the PSP names none, which callers test for. It is read
// afresh each time because Grow can change it.
uint16_t Environment() {
  return pc::PeekW(platform::DosGetPsp(), kPspEnvironment);
}

// The offset of the NUL that ends the strings (the empty string after the last one).
uint16_t StringsEnd(uint16_t env) {
  // For "A=1", NUL, "B=2", NUL, NUL the strings start at 0 and 4 and the result is 8. An empty
  // environment gives 0.
  uint16_t at = 0;
  while (at < kMostEnvironment && pc::PeekB(env, at) != 0) {
    while (at < kMostEnvironment && pc::PeekB(env, at) != 0) ++at;
    ++at;
  }
  return at;
}

// The bytes in use: the strings, their end, and the program's name after its count word.
uint16_t UsedBytes(uint16_t env) {
  uint16_t at = static_cast<uint16_t>(StringsEnd(env) + 1);
  // A count of zero means that no program name follows, so the block ends after the word itself.
  if (pc::PeekW(env, at) == 0) return static_cast<uint16_t>(at + 2);
  at = static_cast<uint16_t>(at + 2);
  while (at < kMostEnvironment && pc::PeekB(env, at) != 0) ++at;
  return static_cast<uint16_t>(at + 1);
}

// The offset of the string NAME=..., or -1.
int Find(uint16_t env, const char* name) {
  uint16_t at = 0;
  int n = Length(name);
  while (at < kMostEnvironment && pc::PeekB(env, at) != 0) {
    int i = 0;
    while (i < n && Upper(static_cast<char>(pc::PeekB(env, static_cast<uint16_t>(at + i)))) ==
                        Upper(name[i])) {
      ++i;
    }
    // The '=' must come right after the name, or a search for PATH would stop at a variable such
    // as PATHS.
    if (i == n && pc::PeekB(env, static_cast<uint16_t>(at + n)) == '=') return at;
    while (at < kMostEnvironment && pc::PeekB(env, at) != 0) ++at;
    ++at;
  }
  return -1;
}

// The two ranges may overlap. Moving down copies from the front and moving up from the back, so no
// byte is overwritten before it has been read.
void MoveBytes(uint16_t env, uint16_t from, uint16_t to, uint16_t count) {
  if (to < from) {
    for (uint16_t i = 0; i < count; ++i) {
      pc::PokeB(env, static_cast<uint16_t>(to + i),
                pc::PeekB(env, static_cast<uint16_t>(from + i)));
    }
  } else {
    for (uint16_t i = count; i > 0; --i) {
      pc::PokeB(env, static_cast<uint16_t>(to + i - 1),
                pc::PeekB(env, static_cast<uint16_t>(from + i - 1)));
    }
  }
}

// A block for the environment with room for `bytes`; the old one's contents move there.
uint16_t Grow(uint16_t env, uint16_t used, uint16_t bytes) {
  // Rounds up to whole paragraphs: for 500 bytes, (500 + 256 + 15) / 16 is 48 paragraphs, or 768
  // bytes.
  uint16_t paragraphs = static_cast<uint16_t>((bytes + kSpareBytes + 15) / 16);
  uint16_t strategy = platform::DosStrategy();
  platform::DosSetStrategy(kHighFirst);
  platform::DosResult block = platform::DosAllocate(paragraphs);
  // The caller's strategy is put back before the result is looked at, so a failed allocation does
  // not leave it changed.
  platform::DosSetStrategy(strategy);
  if (!block.ok()) return 0;
  for (uint16_t i = 0; i < used; ++i) pc::PokeB(block.value, i, pc::PeekB(env, i));
  pc::PokeW(platform::DosGetPsp(), kPspEnvironment, block.value);
  // The old block is freed last, after its contents are copied and the PSP names the new one. When
  // allocation fails, the function returns 0 with the old block untouched.
  platform::DosFree(env);
  return block.value;
}

void ListEnvironment() {
  uint16_t env = Environment();
  if (env == 0) return;
  uint16_t at = 0;
  while (at < kMostEnvironment && pc::PeekB(env, at) != 0) {
    char line[kLineMax + 1];
    int n = 0;
    while (at < kMostEnvironment && pc::PeekB(env, at) != 0) {
      // Characters beyond kLineMax are not shown, but `at` still advances, so the next string
      // starts in the right place.
      if (n < kLineMax) line[n++] = static_cast<char>(pc::PeekB(env, at));
      ++at;
    }
    ++at;
    line[n] = '\0';
    OutLine(line);
  }
}

}  // namespace

// Any old setting is cut out first and the new one is added after the last string, so a changed
// variable moves to the end of the list. An empty value only removes.
bool SetVariable(const char* name, const char* value) {
  uint16_t env = Environment();
  if (env == 0) return false;
  int old = Find(env, name);
  uint16_t used = UsedBytes(env);
  if (old >= 0) {
    uint16_t end = static_cast<uint16_t>(old);
    while (pc::PeekB(env, end) != 0) ++end;
    ++end;
    // Closes the gap by moving down all that follows, including the final NUL, the count word and
    // the program's name.
    MoveBytes(env, end, static_cast<uint16_t>(old), static_cast<uint16_t>(used - end));
    used = static_cast<uint16_t>(used - (end - old));
  }
  if (value[0] == '\0') return true;
  // The name, '=', the value and a NUL: PATH with C:\DOS needs 4 + 1 + 6 + 1 = 12 bytes.
  uint16_t add = static_cast<uint16_t>(Length(name) + 1 + Length(value) + 1);
  uint16_t room = static_cast<uint16_t>(pc::PeekW(static_cast<uint16_t>(env - 1), kArenaSize) * 16);
  if (used + add > room) {
    uint16_t moved =
        used + add < kMostEnvironment ? Grow(env, used, static_cast<uint16_t>(used + add)) : 0;
    if (moved == 0) {
      Message(kOutOfSpace);
      return false;
    }
    env = moved;
  }
  uint16_t at = StringsEnd(env);
  // Opens room at the end of the strings. The NUL that closes them moves up with the rest, so
  // after the new string's own NUL the list is still ended.
  MoveBytes(env, at, static_cast<uint16_t>(at + add), static_cast<uint16_t>(used - at));
  for (int i = 0; name[i] != '\0'; ++i) pc::PokeB(env, at++, static_cast<uint8_t>(Upper(name[i])));
  pc::PokeB(env, at++, '=');
  for (int i = 0; value[i] != '\0'; ++i) pc::PokeB(env, at++, static_cast<uint8_t>(value[i]));
  pc::PokeB(env, at, 0);
  return true;
}

void Set(Shell&, const char* rest) {
  while (Separates(*rest)) ++rest;
  if (*rest == '\0') return ListEnvironment();
  int equals = 0;
  while (rest[equals] != '\0' && rest[equals] != '=') ++equals;
  if (rest[equals] != '=' || equals == 0) return Message(kSyntaxError);
  char name[kLineMax + 1];
  Copy(name, sizeof name, rest, equals);
  SetVariable(name, rest + equals + 1);
}

void Path(Shell&, const char* rest) {
  while (Separates(*rest) && *rest != ';') ++rest;
  if (*rest == '\0') {
    char path[256];
    // A missing PATH and an empty one are both reported as no path.
    if (platform::DosGetEnv("PATH", path, sizeof path) <= 0) return OutLine(kNoPath);
    Out("PATH=");
    return OutLine(path);
  }
  // "PATH ;" takes the search path away; any other is kept in capitals.
  if (rest[0] == ';' && rest[1] == '\0') {
    SetVariable("PATH", "");
    return;
  }
  char path[kLineMax + 1];
  int n = 0;
  // Ends at the first blank, so anything typed after it is not part of the path.
  for (; rest[n] != '\0' && !IsSpace(rest[n]) && n < kLineMax; ++n) path[n] = Upper(rest[n]);
  path[n] = '\0';
  SetVariable("PATH", path);
}

void Prompt(Shell&, const char* rest) {
  while (Separates(*rest)) ++rest;
  // PROMPT alone passes an empty text, which removes the variable.
  SetVariable("PROMPT", rest);
}

// The expansion is gathered in `text` and written with a single call at the end.
void ShowPromptText(const char* format) {
  char text[256] = "";
  for (int i = 0; format[i] != '\0'; ++i) {
    if (format[i] != '$') {
      AppendChar(text, sizeof text, format[i]);
      continue;
    }
    // Steps onto the letter after the '$', which the loop then passes over. A '$' that ends the
    // format finds the NUL, and the loop must stop there before it reads on.
    char code = Upper(format[++i]);
    if (code == '\0') break;
    switch (code) {
      case 'Q': AppendChar(text, sizeof text, '='); break;
      case '$': AppendChar(text, sizeof text, '$'); break;
      case 'G': AppendChar(text, sizeof text, '>'); break;
      case 'L': AppendChar(text, sizeof text, '<'); break;
      case 'B': AppendChar(text, sizeof text, '|'); break;
      case 'H': Append(text, sizeof text, "\b \b"); break;
      case 'E': AppendChar(text, sizeof text, '\x1B'); break;
      case '_': Append(text, sizeof text, "\r\n"); break;
      case 'N':
        AppendChar(text, sizeof text, static_cast<char>('A' + platform::DosCurrentDrive()));
        break;
      case 'P': {
        char directory[64];
        char drive = static_cast<char>('A' + platform::DosCurrentDrive());
        AppendChar(text, sizeof text, drive);
        Append(text, sizeof text, ":\\");
        // Drive 0 means the current one. DOS gives the path without a leading "\", so the root
        // adds nothing to "C:\".
        if (platform::DosCurrentDirectory(0, directory).ok()) Append(text, sizeof text, directory);
        break;
      }
      case 'V': {
        uint16_t version = platform::DosVersion();
        char number[8];
        Append(text, sizeof text, "MS-DOS Version ");
        Number(version & 0xFF, false, number);
        Append(text, sizeof text, number);
        AppendChar(text, sizeof text, '.');
        Number(version >> 8, false, number);
        // The low byte is the major version and the high byte the minor, shown with two digits: 5
        // and 0 give "5.00", 6 and 22 give "6.22".
        if ((version >> 8) < 10) AppendChar(text, sizeof text, '0');
        Append(text, sizeof text, number);
        break;
      }
      case 'T': {
        platform::DosTime time = platform::DosGetTime();
        char clock[16];
        FormatTime(time, clock);
        Append(text, sizeof text, clock);
        break;
      }
      case 'D': {
        char day[20];
        FormatDate(platform::DosGetDate(), day);
        Append(text, sizeof text, day);
        break;
      }
      default: break;  // DOS shows nothing for a code it does not know
    }
  }
  Out(text);
}

}  // namespace command
