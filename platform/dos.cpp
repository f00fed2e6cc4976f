#include "platform/dos.h"

#include "platform/near.h"
#include "platform/pc.h"

namespace platform {

namespace {

constexpr uint8_t kDosInt = 0x21;

constexpr uint8_t kCreate = 0x3C;
constexpr uint8_t kOpen = 0x3D;
constexpr uint8_t kClose = 0x3E;
constexpr uint8_t kRead = 0x3F;
constexpr uint8_t kWrite = 0x40;
constexpr uint8_t kDelete = 0x41;
constexpr uint8_t kSeek = 0x42;
constexpr uint8_t kAttributes = 0x43;
constexpr uint8_t kIoctl = 0x44;
constexpr uint8_t kDuplicate = 0x45;
constexpr uint8_t kForceDuplicate = 0x46;
constexpr uint8_t kExec = 0x4B;
constexpr uint8_t kExit = 0x4C;
constexpr uint8_t kReturnCode = 0x4D;
constexpr uint8_t kRename = 0x56;
constexpr uint8_t kCreateTemp = 0x5A;
constexpr uint8_t kParseFilename = 0x29;
constexpr uint8_t kParseSkipSeparators = 0x01;
constexpr uint8_t kCreateNew = 0x5B;
constexpr uint8_t kGetPsp = 0x62;

constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kPspTail = 0x80;
constexpr uint16_t kEnvironmentLimit = 0x8000;
constexpr uint8_t kCarriageReturn = 0x0D;

// Layout of the scratch area: two paths, then a data buffer; EXEC puts its tail,
// parameter block and FCBs after the first path.
constexpr uint16_t kPathA = 0;
constexpr uint16_t kPathB = 128;
constexpr uint16_t kData = 256;
constexpr uint16_t kDataSize = 256;
constexpr uint16_t kTail = 128;
constexpr uint16_t kParams = 260;
constexpr uint16_t kFcb1 = 280;
constexpr uint16_t kFcb2 = 300;
constexpr uint16_t kFcbSize = 16;

uint16_t At(uint16_t offset) {
  return static_cast<uint16_t>(ScratchOffset() + offset);
}

// Copies an ASCIIZ string into the scratch area, cut to kDosPathMax characters.
void PutString(uint16_t offset, const char* text) {
  int n = 0;
  while (text[n] != '\0' && n < kDosPathMax) {
    pc::PokeB(ScratchSegment(), At(static_cast<uint16_t>(offset + n)),
              static_cast<uint8_t>(text[n]));
    ++n;
  }
  pc::PokeB(ScratchSegment(), At(static_cast<uint16_t>(offset + n)), 0);
}

DosResult Call(pc::Regs& r) {
  pc::Int(kDosInt, r);
  if (r.carry()) return {0, r.ax};
  return {r.ax, 0};
}

DosResult PathCall(uint16_t ax, const char* path, uint16_t cx = 0) {
  PutString(kPathA, path);
  pc::Regs r;
  r.ax = ax;
  r.cx = cx;
  r.ds = ScratchSegment();
  r.dx = At(kPathA);
  return Call(r);
}

void BlankFcb(uint16_t offset) {
  pc::PokeB(ScratchSegment(), At(offset), 0);
  for (uint16_t i = 1; i < kFcbSize; ++i) {
    pc::PokeB(ScratchSegment(), At(static_cast<uint16_t>(offset + i)), i < 12 ? ' ' : 0);
  }
}

// The FCB at `offset` from the command tail's word that starts at `from`, parsed as
// COMMAND.COM does for a program's PSP.
void ParseFcb(uint16_t from, uint16_t offset) {
  BlankFcb(offset);
  pc::Regs r;
  r.ax = pc::Word(kParseFilename, kParseSkipSeparators);
  r.ds = ScratchSegment();
  r.si = At(from);
  r.es = ScratchSegment();
  r.di = At(offset);
  pc::Int(kDosInt, r);
}

}  // namespace

DosResult DosOpen(const char* path, DosAccess access) {
  return PathCall(pc::Word(kOpen, static_cast<uint8_t>(access)), path);
}

DosResult DosCreate(const char* path) {
  return PathCall(pc::Word(kCreate, 0), path);
}

DosResult DosCreateNew(const char* path) {
  return PathCall(pc::Word(kCreateNew, 0), path);
}

DosResult DosCreateTemp(const char* directory, char* path_out, int out_size) {
  // DOS appends a name of its own (13 bytes at most) to the directory.
  DosResult result = PathCall(pc::Word(kCreateTemp, 0), directory);
  if (!result.ok()) return result;
  int n = 0;
  for (; n + 1 < out_size && n < kDosPathMax; ++n) {
    uint8_t ch = pc::PeekB(ScratchSegment(), At(static_cast<uint16_t>(kPathA + n)));
    if (ch == 0) break;
    path_out[n] = static_cast<char>(ch);
  }
  if (out_size > 0) path_out[n] = '\0';
  return result;
}

DosResult DosClose(uint16_t handle) {
  pc::Regs r;
  r.ax = pc::Word(kClose, 0);
  r.bx = handle;
  return Call(r);
}

DosResult DosRead(uint16_t handle, void* buffer, uint16_t count) {
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  uint16_t total = 0;
  while (total < count) {
    uint16_t want = count - total < kDataSize ? static_cast<uint16_t>(count - total) : kDataSize;
    pc::Regs r;
    r.ax = pc::Word(kRead, 0);
    r.bx = handle;
    r.cx = want;
    r.ds = ScratchSegment();
    r.dx = At(kData);
    DosResult result = Call(r);
    if (!result.ok()) return result;
    for (uint16_t i = 0; i < result.value; ++i) {
      bytes[total + i] = pc::PeekB(ScratchSegment(), At(static_cast<uint16_t>(kData + i)));
    }
    total = static_cast<uint16_t>(total + result.value);
    if (result.value < want) break;
  }
  return {total, 0};
}

DosResult DosWrite(uint16_t handle, const void* buffer, uint16_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  uint16_t total = 0;
  do {
    uint16_t n = count - total < kDataSize ? static_cast<uint16_t>(count - total) : kDataSize;
    for (uint16_t i = 0; i < n; ++i) {
      pc::PokeB(ScratchSegment(), At(static_cast<uint16_t>(kData + i)), bytes[total + i]);
    }
    pc::Regs r;
    r.ax = pc::Word(kWrite, 0);
    r.bx = handle;
    r.cx = n;
    r.ds = ScratchSegment();
    r.dx = At(kData);
    DosResult result = Call(r);
    if (!result.ok()) return result;
    total = static_cast<uint16_t>(total + result.value);
    if (result.value < n) break;
  } while (total < count);
  return {total, 0};
}

DosResult DosSeek(uint16_t handle, DosSeekFrom from, int32_t offset, uint32_t* position) {
  pc::Regs r;
  r.ax = pc::Word(kSeek, static_cast<uint8_t>(from));
  r.bx = handle;
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(offset);
  DosResult result = Call(r);
  if (result.ok() && position != nullptr) *position = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
  return result;
}

DosResult DosDelete(const char* path) {
  return PathCall(pc::Word(kDelete, 0), path);
}

DosResult DosRename(const char* from, const char* to) {
  PutString(kPathA, from);
  PutString(kPathB, to);
  pc::Regs r;
  r.ax = pc::Word(kRename, 0);
  r.ds = ScratchSegment();
  r.dx = At(kPathA);
  r.es = ScratchSegment();
  r.di = At(kPathB);
  return Call(r);
}

DosResult DosAttributes(const char* path) {
  PutString(kPathA, path);
  pc::Regs r;
  r.ax = pc::Word(kAttributes, 0);
  r.ds = ScratchSegment();
  r.dx = At(kPathA);
  DosResult result = Call(r);
  if (result.ok()) result.value = r.cx;
  return result;
}

DosResult DosDuplicate(uint16_t handle) {
  pc::Regs r;
  r.ax = pc::Word(kDuplicate, 0);
  r.bx = handle;
  return Call(r);
}

DosResult DosForceDuplicate(uint16_t handle, uint16_t target) {
  pc::Regs r;
  r.ax = pc::Word(kForceDuplicate, 0);
  r.bx = handle;
  r.cx = target;
  return Call(r);
}

DosResult DosDeviceInfo(uint16_t handle) {
  pc::Regs r;
  r.ax = pc::Word(kIoctl, 0x00);
  r.bx = handle;
  DosResult result = Call(r);
  if (result.ok()) result.value = r.dx;
  return result;
}

DosResult DosExec(const char* path, const char* tail, int tail_length) {
  uint16_t segment = ScratchSegment();
  PutString(kPathA, path);
  if (tail_length > kDosTailMax) tail_length = kDosTailMax;
  if (tail_length < 0) tail_length = 0;
  pc::PokeB(segment, At(kTail), static_cast<uint8_t>(tail_length));
  for (int i = 0; i < tail_length; ++i) {
    pc::PokeB(segment, At(static_cast<uint16_t>(kTail + 1 + i)), static_cast<uint8_t>(tail[i]));
  }
  pc::PokeB(segment, At(static_cast<uint16_t>(kTail + 1 + tail_length)), kCarriageReturn);
  // The first two words of the tail go into the two FCBs.
  int word = 0;
  while (word < tail_length && (tail[word] == ' ' || tail[word] == '\t')) ++word;
  ParseFcb(static_cast<uint16_t>(kTail + 1 + word), kFcb1);
  while (word < tail_length && tail[word] != ' ' && tail[word] != '\t') ++word;
  ParseFcb(static_cast<uint16_t>(kTail + 1 + word), kFcb2);
  pc::PokeW(segment, At(kParams), 0);  // a copy of the caller's environment
  pc::PokeW(segment, At(kParams + 2), At(kTail));
  pc::PokeW(segment, At(kParams + 4), segment);
  pc::PokeW(segment, At(kParams + 6), At(kFcb1));
  pc::PokeW(segment, At(kParams + 8), segment);
  pc::PokeW(segment, At(kParams + 10), At(kFcb2));
  pc::PokeW(segment, At(kParams + 12), segment);
  pc::Regs r;
  r.ax = pc::Word(kExec, 0x00);
  r.ds = segment;
  r.dx = At(kPathA);
  r.es = segment;
  r.bx = At(kParams);
  return Call(r);
}

uint16_t DosReturnCode() {
  pc::Regs r;
  r.ax = pc::Word(kReturnCode, 0);
  pc::Int(kDosInt, r);
  return r.ax;
}

uint16_t DosGetPsp() {
  pc::Regs r;
  r.ax = pc::Word(kGetPsp, 0);
  pc::Int(kDosInt, r);
  return r.bx;
}

int DosGetEnv(const char* name, char* out, int out_size) {
  uint16_t environment = pc::PeekW(DosGetPsp(), kPspEnvironment);
  if (environment == 0) return -1;
  uint16_t at = 0;
  // A run of NAME=VALUE strings, each ending with a NUL, and an empty one at the end.
  while (at < kEnvironmentLimit && pc::PeekB(environment, at) != 0) {
    int i = 0;
    while (name[i] != '\0' &&
           pc::PeekB(environment, static_cast<uint16_t>(at + i)) == static_cast<uint8_t>(name[i])) {
      ++i;
    }
    bool match = name[i] == '\0' && pc::PeekB(environment, static_cast<uint16_t>(at + i)) == '=';
    if (match) {
      uint16_t from = static_cast<uint16_t>(at + i + 1);
      int n = 0;
      for (;; ++n) {
        uint8_t ch = pc::PeekB(environment, static_cast<uint16_t>(from + n));
        if (ch == 0 || from + n >= kEnvironmentLimit) break;
        if (n + 1 < out_size) out[n] = static_cast<char>(ch);
      }
      if (out_size > 0) out[n + 1 < out_size ? n : out_size - 1] = '\0';
      return n;
    }
    while (at < kEnvironmentLimit && pc::PeekB(environment, at) != 0) ++at;
    ++at;
  }
  return -1;
}

int DosCommandTail(char* out, int out_size) {
  uint16_t psp = DosGetPsp();
  int length = pc::PeekB(psp, kPspTail);
  if (length > kDosTailMax) length = kDosTailMax;
  int n = 0;
  for (; n < length && n + 1 < out_size; ++n) {
    uint8_t ch = pc::PeekB(psp, static_cast<uint16_t>(kPspTail + 1 + n));
    if (ch == kCarriageReturn) break;
    out[n] = static_cast<char>(ch);
  }
  if (out_size > 0) out[n] = '\0';
  return n;
}

void DosExit(uint8_t code) {
  pc::Regs r;
  r.ax = pc::Word(kExit, code);
  pc::Int(kDosInt, r);
  __builtin_trap();  // DOS never returns from its exit service
}

uint16_t DosVersion() {
  pc::Regs r;
  r.ax = pc::Word(0x30, 0);
  pc::Int(kDosInt, r);
  return r.ax;
}

namespace {

// The DTA of every search: after the EXEC block and FCBs, before the second path's end.
constexpr uint16_t kDta = 320;
constexpr uint16_t kDtaSize = 43;
constexpr uint16_t kDtaAttributes = 0x15;
constexpr uint16_t kDtaTime = 0x16;
constexpr uint16_t kDtaDate = 0x18;
constexpr uint16_t kDtaSize32 = 0x1A;
constexpr uint16_t kDtaName = 0x1E;

void PointDta() {
  pc::Regs r;
  r.ax = pc::Word(0x1A, 0);
  r.ds = ScratchSegment();
  r.dx = At(kDta);
  pc::Int(kDosInt, r);
}

uint8_t DtaByte(uint16_t offset) {
  return pc::PeekB(ScratchSegment(), At(static_cast<uint16_t>(kDta + offset)));
}

uint16_t DtaWord(uint16_t offset) {
  return pc::PeekW(ScratchSegment(), At(static_cast<uint16_t>(kDta + offset)));
}

void TakeFound(DosFound* found) {
  for (uint16_t i = 0; i < sizeof found->state; ++i) found->state[i] = DtaByte(i);
  found->attributes = DtaByte(kDtaAttributes);
  found->time = DtaWord(kDtaTime);
  found->date = DtaWord(kDtaDate);
  found->size = DtaWord(kDtaSize32) | static_cast<uint32_t>(DtaWord(kDtaSize32 + 2)) << 16;
  int n = 0;
  for (; n < 12; ++n) {
    char ch = static_cast<char>(DtaByte(static_cast<uint16_t>(kDtaName + n)));
    if (ch == '\0') break;
    found->name[n] = ch;
  }
  found->name[n] = '\0';
}

}  // namespace

DosResult DosFindFirst(const char* pattern, uint16_t attributes, DosFound* found) {
  PointDta();
  DosResult result = PathCall(pc::Word(0x4E, 0), pattern, attributes);
  if (result.ok()) TakeFound(found);
  return result;
}

DosResult DosFindNext(DosFound* found) {
  PointDta();
  for (uint16_t i = 0; i < kDtaSize; ++i) {
    uint8_t byte = i < sizeof found->state ? found->state[i] : 0;
    pc::PokeB(ScratchSegment(), At(static_cast<uint16_t>(kDta + i)), byte);
  }
  pc::Regs r;
  r.ax = pc::Word(0x4F, 0);
  DosResult result = Call(r);
  if (result.ok()) TakeFound(found);
  return result;
}

DosResult DosMakeDirectory(const char* path) {
  return PathCall(pc::Word(0x39, 0), path);
}

DosResult DosRemoveDirectory(const char* path) {
  return PathCall(pc::Word(0x3A, 0), path);
}

DosResult DosChangeDirectory(const char* path) {
  return PathCall(pc::Word(0x3B, 0), path);
}

DosResult DosCurrentDirectory(uint8_t drive, char* out) {
  pc::Regs r;
  r.ax = pc::Word(0x47, 0);
  r.dx = drive;
  r.ds = ScratchSegment();
  r.si = At(kPathA);
  DosResult result = Call(r);
  int n = 0;
  if (result.ok()) {
    for (; n < 63; ++n) {
      char ch =
          static_cast<char>(pc::PeekB(ScratchSegment(), At(static_cast<uint16_t>(kPathA + n))));
      if (ch == '\0') break;
      out[n] = ch;
    }
  }
  out[n] = '\0';
  return result;
}

uint8_t DosCurrentDrive() {
  pc::Regs r;
  r.ax = pc::Word(0x19, 0);
  pc::Int(kDosInt, r);
  return r.al();
}

uint8_t DosSelectDrive(uint8_t drive) {
  pc::Regs r;
  r.ax = pc::Word(0x0E, 0);
  r.dx = drive;
  pc::Int(kDosInt, r);
  return r.al();
}

bool DosFreeSpace(uint8_t drive, uint32_t* free_bytes, uint32_t* total_bytes) {
  pc::Regs r;
  r.ax = pc::Word(0x36, 0);
  r.dx = drive;
  pc::Int(kDosInt, r);
  if (r.ax == 0xFFFF) return false;
  uint32_t cluster = static_cast<uint32_t>(r.ax) * r.cx;
  *free_bytes = cluster * r.bx;
  *total_bytes = cluster * r.dx;
  return true;
}

DosResult DosSetAttributes(const char* path, uint16_t attributes) {
  return PathCall(pc::Word(kAttributes, 1), path, attributes);
}

DosResult DosFileTime(uint16_t handle, uint16_t* time, uint16_t* date) {
  pc::Regs r;
  r.ax = pc::Word(0x57, 0);
  r.bx = handle;
  DosResult result = Call(r);
  *time = r.cx;
  *date = r.dx;
  return result;
}

DosResult DosSetFileTime(uint16_t handle, uint16_t time, uint16_t date) {
  pc::Regs r;
  r.ax = pc::Word(0x57, 1);
  r.bx = handle;
  r.cx = time;
  r.dx = date;
  return Call(r);
}

DosDate DosGetDate() {
  pc::Regs r;
  r.ax = pc::Word(0x2A, 0);
  pc::Int(kDosInt, r);
  return {r.cx, r.dh(), r.dl(), r.al()};
}

DosTime DosGetTime() {
  pc::Regs r;
  r.ax = pc::Word(0x2C, 0);
  pc::Int(kDosInt, r);
  return {r.ch(), r.cl(), r.dh(), r.dl()};
}

namespace {

constexpr uint8_t kTimeOfDayInt = 0x1A;
constexpr uint8_t kSetTickCount = 0x01;
constexpr uint8_t kSetRtcDate = 0x05;

uint8_t Bcd(int value) {
  return static_cast<uint8_t>(((value / 10 % 10) << 4) | (value % 10));
}

}  // namespace

// A DOS that keeps the host's time refuses to set it; then the PC's own clock is set
// through its BIOS, as DOS itself sets it, and the host's clock is never touched.
bool DosSetDate(const DosDate& date) {
  pc::Regs r;
  r.ax = pc::Word(0x2B, 0);
  r.cx = date.year;
  r.dx = pc::Word(date.month, date.day);
  pc::Int(kDosInt, r);
  if (r.al() == 0) return true;
  pc::Regs rtc;
  rtc.ax = pc::Word(kSetRtcDate, 0);
  rtc.cx = pc::Word(Bcd(date.year / 100), Bcd(date.year % 100));
  rtc.dx = pc::Word(Bcd(date.month), Bcd(date.day));
  pc::Int(kTimeOfDayInt, rtc);
  return !rtc.carry();
}

bool DosSetTime(const DosTime& time) {
  pc::Regs r;
  r.ax = pc::Word(0x2D, 0);
  r.cx = pc::Word(time.hour, time.minute);
  r.dx = pc::Word(time.second, time.hundredths);
  pc::Int(kDosInt, r);
  if (r.al() == 0) return true;
  // The timer ticks 1,193,182 / 65,536 times a second, 18 and 13,534 / 65,536 (in 32
  // bits: a real-mode build has no 64-bit division). Rounded up, so that the time read
  // back is never before the time set.
  uint32_t seconds = (static_cast<uint32_t>(time.hour) * 60 + time.minute) * 60 + time.second;
  uint32_t rest = seconds * 13534u + time.hundredths * 1193182u / 100u;
  uint32_t ticks = seconds * 18u + (rest + 65535u) / 65536u;
  pc::Regs bios;
  bios.ax = pc::Word(kSetTickCount, 0);
  bios.cx = static_cast<uint16_t>(ticks >> 16);
  bios.dx = static_cast<uint16_t>(ticks);
  pc::Int(kTimeOfDayInt, bios);
  return true;
}

bool DosGetVerify() {
  pc::Regs r;
  r.ax = pc::Word(0x54, 0);
  pc::Int(kDosInt, r);
  return r.al() != 0;
}

void DosSetVerify(bool on) {
  pc::Regs r;
  r.ax = pc::Word(0x2E, on ? 1 : 0);
  pc::Int(kDosInt, r);
}

bool DosGetBreak() {
  pc::Regs r;
  r.ax = pc::Word(0x33, 0);
  pc::Int(kDosInt, r);
  return r.dl() != 0;
}

void DosSetBreak(bool on) {
  pc::Regs r;
  r.ax = pc::Word(0x33, 1);
  r.dx = on ? 1 : 0;
  pc::Int(kDosInt, r);
}

uint8_t DosReadCharacter() {
  pc::Regs r;
  r.ax = pc::Word(0x08, 0);
  pc::Int(kDosInt, r);
  return r.al();
}

DosResult DosSetRaw(uint16_t handle, bool raw) {
  DosResult info = DosDeviceInfo(handle);
  if (!info.ok()) return info;
  constexpr uint16_t kRawBit = 0x20;
  pc::Regs r;
  r.ax = pc::Word(kIoctl, 0x01);
  r.bx = handle;
  r.dx = static_cast<uint16_t>((raw ? info.value | kRawBit : info.value & ~kRawBit) & 0xFF);
  return Call(r);
}

DosResult DosAllocate(uint16_t paragraphs) {
  pc::Regs r;
  r.ax = pc::Word(0x48, 0);
  r.bx = paragraphs;
  DosResult result = Call(r);
  if (!result.ok()) result.value = r.bx;
  return result;
}

DosResult DosFree(uint16_t segment) {
  pc::Regs r;
  r.ax = pc::Word(0x49, 0);
  r.es = segment;
  return Call(r);
}

DosResult DosResize(uint16_t segment, uint16_t paragraphs) {
  pc::Regs r;
  r.ax = pc::Word(0x4A, 0);
  r.es = segment;
  r.bx = paragraphs;
  DosResult result = Call(r);
  if (!result.ok()) result.value = r.bx;
  return result;
}

uint16_t DosStrategy() {
  pc::Regs r;
  r.ax = pc::Word(0x58, 0);
  pc::Int(kDosInt, r);
  return r.ax;
}

void DosSetStrategy(uint16_t strategy) {
  pc::Regs r;
  r.ax = pc::Word(0x58, 1);
  r.bx = strategy;
  pc::Int(kDosInt, r);
}

}  // namespace platform
