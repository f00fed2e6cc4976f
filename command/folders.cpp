// CD, MD, RD, TRUENAME and the change of drive, worded as MS-DOS 5 words them.
#include "command/shell.h"

namespace command {

namespace {

const char kInvalidDirectory[] = "Invalid directory";
const char kCannotMake[] = "Unable to create directory";
const char kCannotRemove[] = "Invalid path, not directory,\r\nor directory not empty";
const char kAttemptCurrent[] = "Attempt to remove current directory - ";
const char kParameterMissing[] = "Required parameter missing";
const char kTooManyParameters[] = "Too many parameters - ";
const char kInvalidPath[] = "Invalid path";

// The one parameter of a command that takes a path; false (said) for more than one.
bool OnePath(const char* rest, char* path, bool* given) {
  // Room for two words is enough to notice a second parameter and quote it in the message.
  Word words[2];
  int count = Words(rest, words, 2);
  *given = count > 0;
  // Leaves a valid empty string when nothing was given; callers tell that case by `given`.
  path[0] = '\0';
  if (count > 1) {
    Message(kTooManyParameters, words[1].start, words[1].length);
    return false;
  }
  if (count == 1) Copy(path, kPathMax, words[0].start, words[0].length);
  return true;
}

}  // namespace

void ChangeDir(Shell&, const char* rest) {
  char path[kPathMax];
  bool given = false;
  if (!OnePath(rest, path, &given)) return;
  // CD alone, or with a drive alone, shows that drive's current directory.
  if (!given || (Length(path) == 2 && path[1] == ':')) {
    uint8_t drive =
        given ? static_cast<uint8_t>(Upper(path[0]) - 'A') : platform::DosCurrentDrive();
    char directory[64];
    // `drive` counts from 0 for A, but this call counts from 1 and keeps 0 for the current drive.
    // "B:" gives 1 above and 2 here.
    if (!platform::DosCurrentDirectory(static_cast<uint8_t>(drive + 1), directory).ok())
      return Message(kInvalidDrive);
    // DOS returns the directory without drive or leading "\", so both are put in front; in a root
    // the line stays "C:\".
    char line[kPathMax] = {static_cast<char>('A' + drive), ':', '\\', '\0'};
    Append(line, kPathMax, directory);
    return OutLine(line);
  }
  if (!platform::DosChangeDirectory(path).ok()) Message(kInvalidDirectory);
}

void MakeDir(Shell&, const char* rest) {
  char path[kPathMax];
  bool given = false;
  if (!OnePath(rest, path, &given)) return;
  if (!given) return Message(kParameterMissing);
  if (!platform::DosMakeDirectory(path).ok()) Message(kCannotMake);
}

void RemoveDir(Shell&, const char* rest) {
  char path[kPathMax];
  bool given = false;
  if (!OnePath(rest, path, &given)) return;
  if (!given) return Message(kParameterMissing);
  platform::DosResult result = platform::DosRemoveDirectory(path);
  if (result.ok()) return;
  // Removing the current directory has its own error code and its own message; other failures
  // share the general one.
  if (result.error == platform::kDosCurrentDirectory) {
    char full[kPathMax];
    // If the path cannot be resolved, the message shows it as it was typed.
    if (!FullPath(path, full)) Copy(full, kPathMax, path, Length(path));
    return Message(kAttemptCurrent, full, Length(full));
  }
  Message(kCannotRemove);
}

void TrueName(Shell&, const char* rest) {
  char path[kPathMax];
  bool given = false;
  if (!OnePath(rest, path, &given)) return;
  char full[kPathMax];
  // Without a parameter the current directory is resolved.
  if (!FullPath(given ? path : ".", full)) return Message(kInvalidPath);
  OutLine(full);
}

void SelectDrive(Shell&, char drive_letter) {
  uint8_t drive = static_cast<uint8_t>(Upper(drive_letter) - 'A');
  platform::DosSelectDrive(drive);
  // Success is judged by asking DOS which drive is current now. For a drive that does not exist
  // the old one stays current, so the two numbers differ.
  if (platform::DosCurrentDrive() != drive) Message(kInvalidDrive);
}

}  // namespace command
