// The commands that work on files: COPY, MOVE, DEL, REN and TYPE, worded as MS-DOS 5
// words them (MOVE as MS-DOS 6's). Wildcards go through DOS's own directory search, so
// they only ever reach files DOS shows, inside the drive it confines.
#include "command/shell.h"

namespace command {

namespace {

using platform::DosFound;
using platform::DosResult;

// Size of the stack buffer that CopyData and Type read into. Type also takes a read of fewer bytes
// than this as the last one, so its buffer size and that test must change together.
constexpr uint16_t kChunk = 512;
// Ctrl-Z, the mark that ends a text. It is looked for when text is read and is not copied with it;
// CopyCommand writes a new one when the destination is in ASCII mode.
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint16_t kFilesOnly = 0;  // search attributes: plain, read-only and archived files

const char kDuplicateOrNotFound[] = "Duplicate file name or file not found";
const char kParameterMissing[] = "Required parameter missing";
const char kInvalidParameter[] = "Invalid parameter";
const char kTooManyParameters[] = "Too many parameters - ";
const char kFileNotFound[] = "File not found";
const char kFileNotFoundNamed[] = "File not found - ";
const char kAccessDenied[] = "Access denied";
const char kDiskFull[] = "Insufficient disk space";
const char kOntoItself[] = "File cannot be copied onto itself";
const char kCreationError[] = "File creation error";
const char kInvalidSwitch[] = "Invalid switch - ";
const char kAllFiles[] = "All files in directory will be deleted!\r\nAre you sure (Y/N)?";

// "        1 file(s) copied"
void CopiedCount(int count) {
  // Width 9 puts eight blanks before a one-digit count and seven before a two-digit one, so the
  // counts line up on the right.
  char number[16], line[40];
  Number(static_cast<uint32_t>(count), false, number);
  PadLeft(line, sizeof line, number, 9);
  Append(line, sizeof line, " file(s) copied");
  OutLine(line);
}

// Splits `path` into its directory part (with its "\" or ":") and its name.
void SplitPath(const char* path, char* directory, char* name) {
  // The two parts joined again give `path`: "C:\DOS\A.TXT" splits into "C:\DOS\" and "A.TXT", and
  // a bare "A.TXT" into "" and "A.TXT". Callers rely on this when they put a new name after the
  // same directory.
  int at = NameStart(path);
  Copy(directory, kPathMax, path, at);
  Copy(name, kPathMax, path + at, Length(path + at));
}

// A name made from `pattern` (with ? and *) and the name `from`, as DOS's wildcard
// rename and COPY make it: ? takes the character in its place, * the rest of the part.
void ApplyPattern(const char* pattern, const char* from, char* out) {
  // Base and extension are matched apart, with room for 8 and 3 characters and their terminators.
  // "A?C*.*" applied to "XYZW.TXT" takes A, then Y for the ?, then C, then W for the *, and gives
  // "AYCW.TXT".
  char parts[2][2][9];  // [pattern, name][base, extension]
  const char* texts[2] = {pattern, from};
  for (int t = 0; t < 2; ++t) {
    const char* text = texts[t];
    int dot = 0;
    while (text[dot] != '\0' && text[dot] != '.') ++dot;
    Copy(parts[t][0], 9, text, dot);
    Copy(parts[t][1], 4, text[dot] == '.' ? text + dot + 1 : "", 3);
  }
  out[0] = '\0';
  for (int p = 0; p < 2; ++p) {
    char made[9] = "";
    const char* want = parts[0][p];
    const char* have = parts[1][p];
    int have_length = Length(have);
    for (int i = 0; want[i] != '\0'; ++i) {
      // A * takes the name from the same position on, not from its start, and ends this part, so
      // whatever the pattern has after it is ignored. The length test keeps `have + i` inside the
      // string when the pattern runs longer than the name.
      if (want[i] == '*') {
        if (i < have_length) Append(made, sizeof made, have + i);
        break;
      }
      if (want[i] == '?') {
        if (i < have_length) AppendChar(made, sizeof made, have[i]);
      } else {
        AppendChar(made, sizeof made, want[i]);
      }
    }
    // The dot is written only with an extension to follow, so "README" under "*.*" stays "README".
    if (p == 1 && made[0] != '\0') Append(out, kPathMax, ".");
    Append(out, kPathMax, made);
  }
}

// A handle whose information cannot be read counts as a plain file.
bool IsDevice(uint16_t handle) {
  DosResult info = platform::DosDeviceInfo(handle);
  return info.ok() && (info.value & platform::kDeviceIsDevice) != 0;
}

// Copies what `from` holds to `to`: all of it, or in ASCII mode up to its first Ctrl-Z.
// False (said) when the disk is full.
bool CopyData(uint16_t from, uint16_t to, bool ascii) {
  // Both handles stay open and belong to the caller, on failure too. Data goes to wherever `to` is
  // positioned, which lets a joined copy call this once for each source and add them end to end.
  uint8_t buffer[kChunk];
  for (;;) {
    DosResult got = platform::DosRead(from, buffer, kChunk);
    if (!got.ok() || got.value == 0) return true;
    uint16_t n = got.value;
    bool ended = false;
    if (ascii) {
      for (uint16_t i = 0; i < n; ++i) {
        // Cutting `n` here leaves the Ctrl-Z itself out of the copy. With the mark at index 10,
        // bytes 0 to 9 are written and the copy ends, whatever else the chunk holds.
        if (buffer[i] == kEndOfFile) {
          n = i;
          ended = true;
          break;
        }
      }
    }
    // A Ctrl-Z at the start of a chunk leaves nothing to write. In DOS a write of zero bytes sets
    // the file's length rather than adding data, so none is made.
    if (n > 0) {
      DosResult put = platform::DosWrite(to, buffer, n);
      // DOS reports a full disk as a successful write of fewer bytes than asked, so the count has
      // to be checked as well as the error.
      if (!put.ok() || put.value < n) {
        Message(kDiskFull);
        return false;
      }
    }
    if (ended) return true;
  }
}

// One source of COPY as typed, which may hold wildcards. `ascii` is settled only after the whole
// line is read, because a later "+" or switch can still change it.
struct Source {
  char path[kPathMax];
  bool ascii;
};

bool SamePath(const char* a, const char* b) {
  char x[kPathMax], y[kPathMax];
  // Comparing the resolved forms lets a relative name match a full one. A path that cannot be
  // resolved matches nothing.
  if (!FullPath(a, x) || !FullPath(b, y)) return false;
  return SameText(x, y);
}

// The files one source names: itself, or each match of its wildcards. Calls `each` with
// the full path of the file and the name alone.
template <typename Each>
int ForEachFile(const char* source, Each each) {
  char directory[kPathMax], name[kPathMax];
  SplitPath(source, directory, name);
  // A name without wildcards is passed on without a check that it exists, and still counts as one
  // match. A result of 0 therefore comes only from a pattern; for a single name the callers must
  // notice a missing file themselves.
  if (!HasWildcards(source)) {
    each(source, name);
    return 1;
  }
  int count = 0;
  DosFound found;
  // `found` carries the search from one call to the next, so it must stay as DOS left it until the
  // loop ends.
  for (DosResult r = platform::DosFindFirst(source, kFilesOnly, &found); r.ok();
       r = platform::DosFindNext(&found)) {
    char path[kPathMax];
    Copy(path, kPathMax, directory, Length(directory));
    Append(path, kPathMax, found.name);
    // A return inside the callback ends only the work on this match; the search goes on. A
    // callback that wants to stop has to remember that and return at once for the rest, as COPY
    // does with `full`.
    each(path, found.name);
    ++count;
  }
  return count;
}

}  // namespace

// Works in three steps: read the whole line, settle modes and destination, then either join the
// sources into one file or copy match by match. Errors in the line return during the first two
// steps, before any file is created or changed.
void CopyCommand(Shell&, const char* rest) {
  // The sources (joined by "+") and the destination, each in the mode (/A text, /B
  // binary) of the switch last before or after it, or of none.
  Source sources[8];
  char modes[8] = {};
  int source_count = 0;
  char destination[kPathMax] = "";
  char destination_mode = 0;
  char mode = 0;
  bool joined = false;
  // True while the next name is a source. The first name clears it and each "+" sets it again, so
  // in "A+B C" both A and B are sources and C, with no "+" before it, is the destination.
  bool want_source = true;
  int i = 0;
  for (;;) {
    while (Separates(rest[i])) ++i;
    if (rest[i] == '\0') break;
    if (rest[i] == '+') {
      joined = true;
      want_source = true;
      ++i;
      continue;
    }
    if (rest[i] == '/') {
      char letter = Upper(rest[i + 1]);
      if (letter == 'A' || letter == 'B') {
        // The switch applies to the name just before it and stays in force for those after. In "A
        // /A+B C", A is changed to text after the fact, and B and C pick the mode up as they are
        // read.
        mode = letter;
        if (destination[0] != '\0') {
          destination_mode = mode;
        } else if (source_count > 0) {
          modes[source_count - 1] = mode;
        }
      } else if (letter != 'V' && letter != 'Y' && letter != '-') {
        return Message(kInvalidSwitch, rest + i + 1, 1);
      }
      i += 2;
      continue;
    }
    int start = i;
    while (rest[i] != '\0' && !Separates(rest[i]) && rest[i] != '+' && rest[i] != '/') ++i;
    if (want_source) {
      // A ninth source refuses the whole command rather than leaving a file out of the join.
      if (source_count == 8) return Message(kTooManyParameters, rest + start, i - start);
      Copy(sources[source_count].path, kPathMax, rest + start, i - start);
      modes[source_count] = mode;
      ++source_count;
      want_source = false;
    } else if (destination[0] == '\0') {
      Copy(destination, kPathMax, rest + start, i - start);
      destination_mode = mode;
    } else {
      return Message(kTooManyParameters, rest + start, i - start);
    }
  }
  // Files joined with "+" are text unless /B says otherwise; a single copy is binary.
  for (int s = 0; s < source_count; ++s)
    sources[s].ascii = modes[s] == 'A' || (modes[s] == 0 && joined);
  bool destination_ascii = destination_mode == 'A' ||
                           (destination_mode == 0 && joined && modes[source_count - 1] != 'B');
  if (source_count == 0) return Message(kParameterMissing);
  // "COPY A+B" adds B to A.
  if (destination[0] == '\0' && joined)
    Copy(destination, kPathMax, sources[0].path, Length(sources[0].path));
  if (destination[0] == '\0') Copy(destination, kPathMax, ".", 1);
  bool into_directory = !HasWildcards(destination) && IsDirectory(destination);
  char target_directory[kPathMax], target_name[kPathMax];
  // A directory as destination becomes that directory with the pattern "*.*", which makes
  // ApplyPattern keep each source's name. "C:\DOS" turns into "C:\DOS\" and "*.*".
  if (into_directory) {
    Copy(target_directory, kPathMax, destination, Length(destination));
    int n = Length(target_directory);
    // No "\" goes after a colon: "A:" means the current directory of the drive, while "A:\" would
    // mean its root.
    if (n > 0 && target_directory[n - 1] != '\\' && target_directory[n - 1] != ':')
      Append(target_directory, kPathMax, "\\");
    Copy(target_name, kPathMax, "*.*", 3);
  } else {
    SplitPath(destination, target_directory, target_name);
  }
  bool show_names = joined || HasWildcards(sources[0].path);

  int copied = 0;
  if (joined) {
    // Every source into one file.
    char target[kPathMax];
    Copy(target, kPathMax, target_directory, Length(target_directory));
    char made[kPathMax];
    char first_name[kPathMax], first_directory[kPathMax];
    SplitPath(sources[0].path, first_directory, first_name);
    // The target takes its wildcards from the first source alone: "A.TXT+B.TXT *.BAK" writes
    // A.BAK.
    ApplyPattern(target_name, first_name, made);
    Append(target, kPathMax, made);
    // When the target is the first source itself, it is opened and added to, since creating it
    // would empty it before it could be read. Reading is needed as well as writing, for the look
    // at its last byte below.
    bool append = SamePath(target, sources[0].path);
    DosResult out = append ? platform::DosOpen(target, platform::DosAccess::kReadWrite)
                           : platform::DosCreate(target);
    if (!out.ok()) {
      Message(kCreationError);
      return CopiedCount(0);
    }
    if (append) {
      // The first file stays as it is, up to its end of text in ASCII mode.
      uint32_t end = 0;
      platform::DosSeek(out.value, platform::DosSeekFrom::kEnd, 0, &end);
      // Reading the last byte moves the pointer back to the end, which is right when it is no
      // Ctrl-Z. When it is one, the pointer steps back so that the next source overwrites it: a
      // 100-byte file ending in Ctrl-Z goes on at offset 99. An empty file has no byte to step
      // back to.
      if (sources[0].ascii && end > 0) {
        uint8_t last = 0;
        platform::DosSeek(out.value, platform::DosSeekFrom::kEnd, -1, nullptr);
        platform::DosRead(out.value, &last, 1);
        if (last == kEndOfFile)
          platform::DosSeek(out.value, platform::DosSeekFrom::kEnd, -1, nullptr);
      }
    }
    bool any = false;
    bool full = false;
    for (int s = 0; s < source_count && !full; ++s) {
      ForEachFile(sources[s].path, [&](const char* path, const char*) {
        if (full) return;
        // The first source is already in place, so it is listed and counts as found, but nothing
        // is copied.
        if (s == 0 && append && SamePath(path, target)) {
          OutLine(path);
          any = true;
          return;
        }
        // A source that is also the file being written is passed over, as reading it would feed
        // the copy its own output.
        if (SamePath(path, target)) return Message("Content of destination lost before copy");
        DosResult in = platform::DosOpen(path, platform::DosAccess::kRead);
        // A source that cannot be opened is skipped without a message; only when no source at all
        // was used is "File not found" given, after the loop.
        if (!in.ok()) return;
        OutLine(path);
        any = true;
        full = !CopyData(in.value, out.value, sources[s].ascii);
        platform::DosClose(in.value);
      });
    }
    // Sources copied as text have lost their own Ctrl-Z, so one mark is put after the last of
    // them.
    if (destination_ascii) {
      uint8_t end = kEndOfFile;
      platform::DosWrite(out.value, &end, 1);
    }
    platform::DosClose(out.value);
    // With no source found, a target created here is removed again. One opened for appending is
    // the user's own file and must stay.
    if (!any && !append) platform::DosDelete(target);
    if (!any) Message(kFileNotFoundNamed, sources[0].path, Length(sources[0].path));
    // However many sources were joined, they make one file, so the count is 1 or 0.
    return CopiedCount(any && !full ? 1 : 0);
  }

  // Without a "+" the line can hold only one source, so the others need no look.
  const Source& source = sources[0];
  bool full = false;
  int matched = ForEachFile(source.path, [&](const char* path, const char* name) {
    if (full) return;
    char target[kPathMax], made[kPathMax];
    Copy(target, kPathMax, target_directory, Length(target_directory));
    ApplyPattern(target_name, name, made);
    Append(target, kPathMax, made);
    DosResult in = platform::DosOpen(path, platform::DosAccess::kRead);
    if (!in.ok()) {
      // A single name counts as a match even when it is missing, so its message has to come from
      // here. The test for zero matches below covers patterns only.
      if (!HasWildcards(source.path)) Message(kFileNotFoundNamed, path, Length(path));
      return;
    }
    bool device = IsDevice(in.value);
    // This must come before DosCreate, which would empty the very file about to be read.
    if (!device && SamePath(path, target)) {
      platform::DosClose(in.value);
      Message(kOntoItself);
      return;
    }
    if (show_names) OutLine(path);
    DosResult out = platform::DosCreate(target);
    if (!out.ok()) {
      platform::DosClose(in.value);
      Message(kCreationError);
      return;
    }
    // A device's text ends at its Ctrl-Z (COPY CON ends with F6 or Ctrl-Z).
    full = !CopyData(in.value, out.value, source.ascii || device);
    // The date and time are read and set through the open handles, so this has to happen before
    // they are closed. A device has no file time to pass on.
    if (!device && !full) {
      uint16_t time = 0, date = 0;
      if (platform::DosFileTime(in.value, &time, &date).ok())
        platform::DosSetFileTime(out.value, time, date);
    }
    if (destination_ascii) {
      uint8_t end = kEndOfFile;
      platform::DosWrite(out.value, &end, 1);
    }
    platform::DosClose(in.value);
    platform::DosClose(out.value);
    // A copy cut short by a full disk is deleted, once its handle is closed, and is not counted.
    // `full` then makes the callback return at once for the remaining matches.
    if (full) {
      platform::DosDelete(target);
      return;
    }
    ++copied;
  });
  if (matched == 0) Message(kFileNotFoundNamed, source.path, Length(source.path));
  CopiedCount(copied);
}

void Move(Shell&, const char* rest) {
  Arguments args;
  ParseArguments(rest, "YC", &args);
  if (args.count < 1) return Message(kParameterMissing);
  if (args.count > 2) return Message(kTooManyParameters, args.words[2].start, args.words[2].length);
  // The sources may be a list joined by commas in MS-DOS 6; here one name or pattern.
  char source[kPathMax], destination[kPathMax];
  Copy(source, kPathMax, args.words[0].start, args.words[0].length);
  if (args.count == 2) {
    Copy(destination, kPathMax, args.words[1].start, args.words[1].length);
  } else {
    Copy(destination, kPathMax, ".", 1);
  }
  // ForEachFile does not check that a single name exists, so it is done here, before a "=>" line
  // is printed for it.
  if (!HasWildcards(source) && !platform::DosAttributes(source).ok()) {
    return Message(kFileNotFoundNamed, source, Length(source));
  }
  bool into_directory = IsDirectory(destination);
  int matched = ForEachFile(source, [&](const char* path, const char* name) {
    char target[kPathMax];
    Copy(target, kPathMax, destination, Length(destination));
    if (into_directory) {
      int n = Length(target);
      if (target[n - 1] != '\\' && target[n - 1] != ':') Append(target, kPathMax, "\\");
      Append(target, kPathMax, name);
    }
    char from_full[kPathMax], to_full[kPathMax];
    if (!FullPath(path, from_full) || !FullPath(target, to_full)) return Message(kInvalidParameter);
    // Holds two full paths with " => " between them.
    char line[kPathMax * 2 + 16];
    Copy(line, sizeof line, from_full, Length(from_full));
    Append(line, sizeof line, " => ");
    Append(line, sizeof line, to_full);
    for (int k = 0; line[k] != '\0'; ++k) {
      if (line[k] >= 'A' && line[k] <= 'Z') line[k] = static_cast<char>(line[k] - 'A' + 'a');
    }
    // Printed without a line end, so that the result of the rename follows on the same line.
    Out(line);
    // MOVE puts a file in place of one of the same name.
    if (!SameText(from_full, to_full)) {
      DosResult there = platform::DosAttributes(target);
      if (there.ok() && (there.value & platform::kDosAttrDirectory) == 0)
        platform::DosDelete(target);
    }
    // No data is copied: a DOS rename can carry a file into another directory, but not to another
    // drive.
    DosResult result = platform::DosRename(path, target);
    if (result.ok()) {
      OutLine(" [ok]");
    } else {
      OutLine(result.error == platform::kDosAccessDenied ? " [Permission denied]"
                                                         : " [Unable to move]");
    }
  });
  if (matched == 0) Message(kFileNotFound);
}

void Delete(Shell&, const char* rest) {
  Arguments args;
  ParseArguments(rest, "P", &args);
  if (args.bad_switch.start != nullptr)
    return Message(kInvalidSwitch, args.bad_switch.start + 1, args.bad_switch.length - 1);
  if (args.count < 1) return Message(kParameterMissing);
  if (args.count > 1) return Message(kTooManyParameters, args.words[1].start, args.words[1].length);
  char pattern[kPathMax];
  Copy(pattern, kPathMax, args.words[0].start, args.words[0].length);
  // A directory named alone means every file in it.
  if (!HasWildcards(pattern) && IsDirectory(pattern)) {
    int n = Length(pattern);
    if (n > 0 && pattern[n - 1] != '\\' && pattern[n - 1] != ':') Append(pattern, kPathMax, "\\");
    Append(pattern, kPathMax, "*.*");
  }
  char directory[kPathMax], name[kPathMax];
  SplitPath(pattern, directory, name);
  // Only the name part counts, so "C:\TMP\*.*" is asked about just like "*.*", and so is a
  // directory named alone, which has become such a pattern above. With /P the question is left
  // out, since each file gets its own.
  bool everything = SameText(name, "*.*") || SameText(name, "*");
  if (everything && !Has(args, 'P') && !AskYesNo(kAllFiles)) return;
  // Means that a file was met, not that one was deleted: an answer of no or a refused delete sets
  // it too, and keeps "File not found" from being printed after them.
  bool any = false;
  ForEachFile(pattern, [&](const char* path, const char*) {
    if (Has(args, 'P')) {
      char full[kPathMax];
      if (!FullPath(path, full)) Copy(full, kPathMax, path, Length(path));
      // The 24 extra characters hold the 18 of the question and the terminator.
      char question[kPathMax + 24];
      Copy(question, sizeof question, full, Length(full));
      Append(question, sizeof question, ",    Delete (Y/N)?");
      any = true;
      if (!AskYesNo(question)) return;
    }
    DosResult result = platform::DosDelete(path);
    if (result.ok()) {
      any = true;
    } else if (result.error == platform::kDosAccessDenied) {
      any = true;
      Message(kAccessDenied);
    }
  });
  if (!any) Message(kFileNotFound);
}

void Rename(Shell&, const char* rest) {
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
  char from[kPathMax], target[kPathMax];
  Copy(from, kPathMax, words[0].start, words[0].length);
  Copy(target, kPathMax, words[1].start, words[1].length);
  char directory[kPathMax], name[kPathMax];
  SplitPath(from, directory, name);
  // Without wildcards the new name goes to DOS as typed; it does not pass through ApplyPattern,
  // which would cut it to 8 and 3 characters.
  if (!HasWildcards(from) && !HasWildcards(target)) {
    char to[kPathMax];
    Copy(to, kPathMax, directory, Length(directory));
    Append(to, kPathMax, target);
    if (!platform::DosRename(from, to).ok()) Message(kDuplicateOrNotFound);
    return;
  }
  // With wildcards every match gets the name the pattern makes of it.
  bool failed = false;
  // "REN A*.TXT B*.*" turns AX.TXT into BX.TXT: the B replaces the first character and the * takes
  // the rest from the second on. One failure does not stop the others, and a single message at the
  // end covers them all.
  int matched = ForEachFile(from, [&](const char* path, const char* found) {
    char to[kPathMax], made[kPathMax];
    ApplyPattern(target, found, made);
    Copy(to, kPathMax, directory, Length(directory));
    Append(to, kPathMax, made);
    if (!platform::DosRename(path, to).ok()) failed = true;
  });
  if (matched == 0 || failed) Message(kDuplicateOrNotFound);
}

// Writes to the standard output handle, so ">" and "|" apply to the text, while its errors go
// through Message.
void Type(Shell&, const char* rest) {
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
  uint8_t buffer[kChunk];
  for (;;) {
    DosResult got = platform::DosRead(file.value, buffer, kChunk);
    if (!got.ok() || got.value == 0) break;
    // Counts the bytes before a Ctrl-Z, or the whole chunk when there is none; only these are
    // written.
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
    // Ends at a Ctrl-Z or after a short read. A file of 1000 bytes takes two reads, 512 and 488;
    // one of 1024 takes a third, which returns 0 and ends the loop above.
    if (n < got.value || got.value < kChunk) break;
  }
  platform::DosClose(file.value);
}

}  // namespace command
