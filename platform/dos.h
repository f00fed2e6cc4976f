// Thin wrappers over the DOS services (INT 21h) that system code uses: files, handles,
// running programs, the PSP and the environment. Strings and data are copied through
// the scratch area at the start of the program's transfer area (platform/near.h), so
// the wrappers take plain pointers into the caller's own storage. Service numbers and
// registers as in the MS-DOS 5 Programmer's Reference.
#ifndef VORK_PLATFORM_DOS_H_
#define VORK_PLATFORM_DOS_H_

#include <stdint.h>

namespace platform {

// What a service gave back: `value` (a handle, a count, a word of information) when
// `error` is 0, else the DOS error code.
struct DosResult {
  uint16_t value;
  uint16_t error;
  constexpr bool ok() const { return error == 0; }
};

enum class DosAccess : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum class DosSeekFrom : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// DOS error codes system code looks at.
inline constexpr uint16_t kDosFileNotFound = 2;
inline constexpr uint16_t kDosPathNotFound = 3;
inline constexpr uint16_t kDosAccessDenied = 5;
inline constexpr uint16_t kDosNotEnoughMemory = 8;
inline constexpr uint16_t kDosBadFormat = 11;
inline constexpr uint16_t kDosCurrentDirectory = 16;
inline constexpr uint16_t kDosNoMoreFiles = 18;

// Directory entry attributes.
inline constexpr uint8_t kDosAttrReadOnly = 0x01;
inline constexpr uint8_t kDosAttrHidden = 0x02;
inline constexpr uint8_t kDosAttrSystem = 0x04;
inline constexpr uint8_t kDosAttrVolume = 0x08;
inline constexpr uint8_t kDosAttrDirectory = 0x10;
inline constexpr uint8_t kDosAttrArchive = 0x20;

// The standard handles every program starts with.
inline constexpr uint16_t kStdIn = 0;
inline constexpr uint16_t kStdOut = 1;
inline constexpr uint16_t kStdErr = 2;

// IOCTL device information bits (service 4400h).
inline constexpr uint16_t kDeviceIsDevice = 0x0080;
inline constexpr uint16_t kDeviceIsConsoleIn = 0x0001;
inline constexpr uint16_t kDeviceIsConsoleOut = 0x0002;

// The longest path the wrappers pass (ASCIIZ, within the scratch area).
inline constexpr int kDosPathMax = 127;
// The longest command tail EXEC takes: it fills the PSP from 81h to its end (a tail of
// 127 characters has no room left for the carriage return; its length byte ends it).
inline constexpr int kDosTailMax = 127;

DosResult DosOpen(const char* path, DosAccess access);  // 3Dh
DosResult DosCreate(const char* path);                  // 3Ch, normal attributes
DosResult DosCreateNew(const char* path);               // 5Bh, fails when it exists
// 5Ah: a new file with a unique name in `directory` (ending in '\' or not); the full
// name is written to `path_out` (at most `out_size` bytes with its NUL).
DosResult DosCreateTemp(const char* directory, char* path_out, int out_size);
DosResult DosClose(uint16_t handle);  // 3Eh
// 3Fh/40h: value is the count moved; a short count is the end of the file.
DosResult DosRead(uint16_t handle, void* buffer, uint16_t count);
DosResult DosWrite(uint16_t handle, const void* buffer, uint16_t count);
DosResult DosSeek(uint16_t handle, DosSeekFrom from, int32_t offset, uint32_t* position);  // 42h
DosResult DosDelete(const char* path);                                                     // 41h
DosResult DosRename(const char* from, const char* to);                                     // 56h
DosResult DosAttributes(const char* path);                      // 4300h: value is CX
DosResult DosDuplicate(uint16_t handle);                        // 45h: value is the new handle
DosResult DosForceDuplicate(uint16_t handle, uint16_t target);  // 46h
DosResult DosDeviceInfo(uint16_t handle);                       // 4400h: value is DX
// 4B00h: runs `path` with a command tail of `tail_length` characters (without its CR),
// the caller's environment and FCBs parsed from the tail's first two words (29h), as
// COMMAND.COM gives them; returns when the program has ended.
DosResult DosExec(const char* path, const char* tail, int tail_length);
uint16_t DosReturnCode();  // 4Dh: type in AH, code in AL
uint16_t DosGetPsp();      // 62h
uint16_t DosVersion();     // 30h: major in the low byte, minor in the high
// The value of environment variable `name` of the running program, copied to `out`
// (NUL-terminated, cut to `out_size`); its length, or -1 when it is not set.
int DosGetEnv(const char* name, char* out, int out_size);
// The program's command tail from its PSP (without the CR), cut to `out_size` - 1.
int DosCommandTail(char* out, int out_size);
[[noreturn]] void DosExit(uint8_t code);  // 4Ch

// One entry a directory search found, and the state DOS keeps to go on (the DTA's first
// 21 bytes): a search goes on from a copy, so other services may run between its steps.
struct DosFound {
  uint8_t state[21];
  uint8_t attributes;
  uint16_t time;  // hours << 11 | minutes << 5 | seconds / 2
  uint16_t date;  // (year - 1980) << 9 | month << 5 | day
  uint32_t size;
  char name[13];  // NAME.EXT
};
DosResult DosFindFirst(const char* pattern, uint16_t attributes, DosFound* found);  // 4Eh
DosResult DosFindNext(DosFound* found);                                             // 4Fh
DosResult DosMakeDirectory(const char* path);                                       // 39h
DosResult DosRemoveDirectory(const char* path);                                     // 3Ah
DosResult DosChangeDirectory(const char* path);                                     // 3Bh
// 47h: the current directory of `drive` (0 the current one, 1 A:) without its drive and
// first backslash, at most 64 bytes with the NUL.
DosResult DosCurrentDirectory(uint8_t drive, char* out);
uint8_t DosCurrentDrive();              // 19h: 0 is A:
uint8_t DosSelectDrive(uint8_t drive);  // 0Eh: the number of drives
// 36h: bytes free and in all on `drive` (0 the current one); false for a drive DOS lacks.
bool DosFreeSpace(uint8_t drive, uint32_t* free_bytes, uint32_t* total_bytes);
DosResult DosSetAttributes(const char* path, uint16_t attributes);  // 4301h
// 5700h/5701h: the file's time and date as a directory entry holds them.
DosResult DosFileTime(uint16_t handle, uint16_t* time, uint16_t* date);
DosResult DosSetFileTime(uint16_t handle, uint16_t time, uint16_t date);

struct DosDate {
  uint16_t year;
  uint8_t month, day, weekday;  // weekday 0 is Sunday
};
struct DosTime {
  uint8_t hour, minute, second, hundredths;
};
DosDate DosGetDate();                  // 2Ah
DosTime DosGetTime();                  // 2Ch
bool DosSetDate(const DosDate& date);  // 2Bh: false when DOS refuses it
bool DosSetTime(const DosTime& time);  // 2Dh
bool DosGetVerify();                   // 54h
void DosSetVerify(bool on);            // 2Eh
bool DosGetBreak();                    // 3300h
void DosSetBreak(bool on);             // 3301h
// 08h: one character from standard input without echo, Ctrl-C checked; an extended key
// is 0, then its scan code on the next call.
uint8_t DosReadCharacter();
// 4401h: sets a device handle's raw (binary) mode.
DosResult DosSetRaw(uint16_t handle, bool raw);
// 48h/49h/4Ah: blocks of paragraphs; the value of a refused 48h or 4Ah is the largest
// block there is.
DosResult DosAllocate(uint16_t paragraphs);
DosResult DosFree(uint16_t segment);
DosResult DosResize(uint16_t segment, uint16_t paragraphs);
// 5800h/5801h: the allocation strategy.
uint16_t DosStrategy();
void DosSetStrategy(uint16_t strategy);

}  // namespace platform

#endif  // VORK_PLATFORM_DOS_H_
