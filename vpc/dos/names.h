// DOS file names: 8.3 names, paths with drive letters, wildcard patterns, and the DOS
// error codes the kernel hands back. Name rules from the MS-DOS 5 Programmer's Reference
// (characters allowed in names; long parts are cut to 8 and 3 characters).
#ifndef VORK_VPC_DOS_NAMES_H_
#define VORK_VPC_DOS_NAMES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vpc::dos {

// DOS error codes (INT 21h AX with carry set).
enum class DosError : uint16_t {
  kNone = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kArenaTrashed = 7,
  kNotEnoughMemory = 8,
  kInvalidBlock = 9,
  kBadEnvironment = 10,
  kBadFormat = 11,
  kInvalidAccess = 12,
  kInvalidData = 13,
  kInvalidDrive = 15,
  kCurrentDirectory = 16,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  // Not returned by the handle services, which report a full disk as a short write.
  kDiskFull = 39,
  kFileExists = 80,
};

inline constexpr int kDriveC = 2;  // drive numbers count A: as 0
inline constexpr int kDriveZ = 25;

// The longest path DOS takes, with its NUL: DS:DX strings are read up to this, and a
// longer one is refused, never cut.
inline constexpr size_t kMaxPath = 128;
// The longest directory DOS keeps for a drive, after its "C:\": the 67 bytes of a
// current directory with the drive, the root's backslash and the NUL.
inline constexpr size_t kMaxDirectory = 63;

// A name as DOS keeps it in a directory entry: 8 characters of name and 3 of extension,
// blank padded, upper case ("FOO     TXT"). '?' in a pattern matches any character.
using FcbName = std::string;

// "foo.txt" -> "FOO.TXT"; cuts long parts to 8.3 as DOS does. Nothing when the text holds
// a character DOS refuses in a name. `wildcards` allows '?' and '*'.
std::optional<std::string> CanonicalName(const std::string& text, bool wildcards);
// "FOO.TXT" -> "FOO     TXT"; '*' fills the rest of its part with '?'.
FcbName ToFcb(const std::string& canonical);
// Whether a host file name is exactly a valid 8.3 name (any case), so DOS can see it.
std::optional<std::string> HostNameAsDos(const std::string& host_name);
bool FcbMatches(const FcbName& pattern, const FcbName& name);
// "FOO     TXT" -> "FOO.TXT": the blanks dropped, and the dot only before an extension.
std::string NameOfFcb(const FcbName& fcb);

// A path after parsing: the drive and the directory components from the drive's root,
// each a canonical 8.3 name, ".." and "." already applied.
struct DosPath {
  int drive = kDriveC;
  std::vector<std::string> parts;
  bool operator==(const DosPath&) const = default;
};

// Parses `text` (a DOS path as a program gives it, '\' or '/' separated) against the
// current drive and the current directories of the drives (`current_dirs`, by drive). Fails with
// kPathNotFound for a path that climbs above the root or holds a bad name, for a text over
// kMaxPath - 1 characters and for a directory (all but the last component) whose text is
// longer than kMaxDirectory; kInvalidDrive for an unknown drive. `wildcards` allows '?' and
// '*' in the last component.
DosError ParsePath(const std::string& text, int current_drive,
                   const std::vector<std::string>* current_dirs, bool wildcards, DosPath* out);

// "C:\DIR\FILE.TXT"
std::string PathText(const DosPath& path);
// The length of "DIR\SUB", the components joined as a directory's text below the root.
size_t DirectoryLength(const std::vector<std::string>& parts, size_t count);

// The DOS date and time words of a host time stamp (seconds since 1970), local time;
// dates before 1980 come out as 1 January 1980.
void DosTimeOf(int64_t unix_seconds, uint16_t* time, uint16_t* date);
int64_t UnixTimeOf(uint16_t time, uint16_t date);

}  // namespace vpc::dos

#endif  // VORK_VPC_DOS_NAMES_H_
