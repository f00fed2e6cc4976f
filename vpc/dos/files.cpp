// Handles, files and directory searches. Device information bits, IOCTL subfunctions and
// the DTA layout of FindFirst follow the MS-DOS 5 Programmer's Reference.
#include <algorithm>

#include "vpc/dos/kernel.h"

namespace vpc::dos {

namespace {

// IOCTL device information words.
constexpr uint16_t kInfoCon = 0x80D3;  // device, stdin, stdout, INT 29h output, not EOF
// Ioctl ORs this bit into the console's word and takes it back from DL, so a raw console reports
// 80D3h | 20h = 80F3h.
constexpr uint16_t kInfoRaw = 0x0020;
constexpr uint16_t kInfoNul = 0x8084;
constexpr uint16_t kInfoAux = 0x80C0;
constexpr uint16_t kInfoPrn = 0xA8C0;
constexpr uint16_t kInfoClock = 0x8008;
// A character device that takes IOCTL control strings: EMMXXXX0.
constexpr uint16_t kInfoEms = 0xC080;
constexpr uint16_t kInfoNotWritten = 0x0040;

constexpr uint8_t kAccessMask = 0x07;

// DTA layout of a search.
constexpr uint16_t kDtaDrive = 0;
constexpr uint16_t kDtaPattern = 1;
constexpr uint16_t kDtaSearchAttr = 12;
// FindNext reads back just this field; the other fields are there for the program.
constexpr uint16_t kDtaSearchId = 13;
constexpr uint16_t kDtaAttr = 21;
constexpr uint16_t kDtaTime = 22;
constexpr uint16_t kDtaDate = 24;
constexpr uint16_t kDtaSize = 26;
// The name has the last 13 of the 43 bytes FillDta clears, room for 12 characters and a zero.
constexpr uint16_t kDtaName = 30;
// The FCB searches of 11h use the same list, so they too can push out an old handle search.
constexpr size_t kSearchesKept = 32;

}  // namespace

// By the last component's name without its extension, after the path is parsed, so that
// no spelling of a device's name ("con", "SUB\\NUL.TXT", "CON\\") reaches a file.
Kernel::DeviceKind Kernel::DeviceFor(const DosPath& path) {
  if (path.parts.empty()) return DeviceKind::kNone;
  const std::string& last = path.parts.back();
  // Without a dot, find gives npos and substr takes the whole name; "NUL.TXT" becomes "NUL". The
  // comparisons are with capitals, so the parts must already be in upper case.
  std::string name = last.substr(0, last.find('.'));
  if (name == "CON") return DeviceKind::kCon;
  if (name == "NUL") return DeviceKind::kNul;
  if (name == "AUX" || name == "COM1" || name == "COM2" || name == "COM3" || name == "COM4") {
    return DeviceKind::kAux;
  }
  if (name == "PRN" || name == "LPT1" || name == "LPT2" || name == "LPT3") return DeviceKind::kPrn;
  if (name == "CLOCK$") return DeviceKind::kClock;
  if (name == "EMMXXXX0") return DeviceKind::kEms;
  return DeviceKind::kNone;
}

DosError Kernel::ResolvePath(uint16_t segment, uint16_t offset, bool wildcards, DosPath* path) {
  std::string path_text = ReadString(machine_.memory(), segment, offset);
  DosError e = ParsePath(path_text, current_drive_, cwd_, wildcards, path);
  return e == DosError::kInvalidDrive ? DosError::kPathNotFound : e;
}

// Finds the first entry with no references, or -1 when the table is full. Nothing is reserved, so
// the caller must fill the entry before it asks again.
int Kernel::FreeSlot() {
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].refs == 0) return static_cast<int>(i);
  }
  return -1;
}

// The PSP holds a far pointer to the handle table, offset word first. It is read afresh on each
// call, because a program may move its table.
uint32_t Kernel::JftAddress(uint16_t psp_segment) const {
  const Memory& m = machine_.memory();
  return Linear(m.Read16(psp_segment, psp::kHandlePointer + 2),
                m.Read16(psp_segment, psp::kHandlePointer));
}

uint8_t Kernel::JftCount(uint16_t psp_segment) const {
  uint16_t count = machine_.memory().Read16(psp_segment, psp::kHandleCount);
  // The cap keeps the count within a byte: 256 would turn into 0, and AddHandle's byte-sized
  // counter relies on a limit it can reach.
  return static_cast<uint8_t>(std::min<uint16_t>(count, 255));
}

// A program can write anything into its handle table, so a handle is taken at its word
// only when it names an entry that is open and holds a file or a device.
int Kernel::SlotOf(uint16_t handle) {
  if (handle >= JftCount(current_psp_)) return -1;
  uint8_t slot = machine_.memory().Read8(JftAddress(current_psp_) + handle);
  if (slot >= files_.size()) return -1;
  const OpenFile& f = files_[slot];
  // Reads, writes and seeks use f.file without a test once the device is kNone, so an entry with
  // neither must be turned away here.
  if (f.refs <= 0 || (f.device == DeviceKind::kNone && !f.file)) return -1;
  return slot;
}

// Takes the lowest unused handle, which is what lets a program close a standard handle and have
// the next open land on it. The reference count is left to the caller.
DosError Kernel::AddHandle(int slot, uint16_t* handle) {
  Memory& m = machine_.memory();
  uint32_t jft = JftAddress(current_psp_);
  for (uint8_t h = 0; h < JftCount(current_psp_); ++h) {
    if (m.Read8(jft + h) == kUnusedHandle) {
      m.Write8(jft + h, static_cast<uint8_t>(slot));
      *handle = h;
      return DosError::kNone;
    }
  }
  return DosError::kTooManyOpenFiles;
}

// Handles can share an entry, so it is emptied when the last reference goes, which also drops its
// file. A slot out of range or already free is ignored.
void Kernel::CloseSlot(int slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= files_.size() || files_[slot].refs <= 0) return;
  if (--files_[slot].refs == 0) files_[slot] = OpenFile{};
}

DosError Kernel::OpenPath(const DosPath& path, uint8_t mode, bool create, bool exclusive,
                          uint16_t* handle) {
  // Only the low three bits choose the access: 42h gives 2 and passes, 43h gives 3 and is refused.
  // The bits above stay in entry.mode.
  if (!create && (mode & kAccessMask) > 2) return DosError::kInvalidAccess;
  // The slot is looked for before the drive is called, so a full table fails without creating or
  // opening a file.
  int slot = FreeSlot();
  if (slot < 0) return DosError::kTooManyOpenFiles;
  OpenFile entry;
  entry.mode = mode;
  entry.drive = path.drive;
  entry.device = DeviceFor(path);
  // The EMS driver's device is there only while the driver is.
  if (entry.device == DeviceKind::kEms && !ems_) entry.device = DeviceKind::kNone;
  // EMMXXXX0 without the driver comes here too and is treated as an ordinary file name.
  if (entry.device == DeviceKind::kNone) {
    Drive* drive = DriveOf(path.drive);
    DosError e =
        create ? drive->Create(path.parts, exclusive, &entry.file)
               : drive->Open(path.parts, static_cast<Access>(mode & kAccessMask), &entry.file);
    if (e != DosError::kNone) return e;
  }
  entry.refs = 1;
  files_[slot] = std::move(entry);
  DosError e = AddHandle(slot, handle);
  // Without a handle nothing could close the entry later, so the slot is given back.
  if (e != DosError::kNone) files_[slot] = OpenFile{};
  return e;
}

DosError Kernel::Close(uint16_t handle) {
  int slot = SlotOf(handle);
  if (slot < 0) return DosError::kInvalidHandle;
  machine_.memory().Write8(JftAddress(current_psp_) + handle, kUnusedHandle);
  CloseSlot(slot);
  return DosError::kNone;
}

// Success with *got at zero means the end of the input; the errors leave *got at zero as well.
DosError Kernel::ReadSlot(int slot, uint8_t* buffer, uint16_t count, uint16_t* got) {
  *got = 0;
  OpenFile& f = files_[slot];
  // The access is tested before the device, so a handle opened for writing alone cannot read the
  // console either.
  if ((f.mode & kAccessMask) == static_cast<uint8_t>(Access::kWrite))
    return DosError::kAccessDenied;
  switch (f.device) {
    case DeviceKind::kCon:
      // Raw input goes byte by byte without line editing or the Ctrl-Z test, and ends early when
      // ConsoleRead has nothing to give.
      if (f.raw) {
        while (*got < count) {
          std::optional<uint8_t> byte = ConsoleRead(false, true);
          if (!byte) break;
          buffer[(*got)++] = *byte;
        }
        return DosError::kNone;
      }
      // A read of nothing must return before EditLine, or it would ask for a line.
      if (count == 0) return DosError::kNone;
      // What a short read leaves of a line serves the next one: with "DIR" typed, a read of 4 gets
      // "DIR" and the carriage return, and the next read gets the line feed alone. No new line is
      // edited until this one is used up.
      if (console_line_.empty()) {
        bool ended = false;
        std::string line = EditLine(126, &ended);
        // The host's input ended: what it held of a last line without its line end, and
        // after that the end of the file.
        if (ended && line.empty()) return DosError::kNone;
        if (!ended) ConsoleOut('\n');
        // A line that starts with Ctrl-Z is the end of the console's input.
        if (!line.empty() && line[0] == 0x1A) return DosError::kNone;
        console_line_ = ended ? line : line + "\r\n";
      }
      while (*got < count && !console_line_.empty()) {
        buffer[(*got)++] = static_cast<uint8_t>(console_line_[0]);
        console_line_.erase(0, 1);
      }
      return DosError::kNone;
    case DeviceKind::kNone: break;
    default: return DosError::kNone;  // NUL, AUX, PRN, CLOCK$ and EMMXXXX0 give nothing
  }
  uint32_t n = 0;
  DosError e = f.file->Read(f.position, buffer, count, &n);
  if (e != DosError::kNone) return e;
  // The position moves by what was read, so a short read at the end of the file leaves it at the
  // last byte's end.
  f.position += n;
  *got = static_cast<uint16_t>(n);
  return DosError::kNone;
}

DosError Kernel::WriteSlot(int slot, const uint8_t* buffer, uint16_t count, uint16_t* done) {
  *done = 0;
  OpenFile& f = files_[slot];
  if ((f.mode & kAccessMask) == static_cast<uint8_t>(Access::kRead)) return DosError::kAccessDenied;
  switch (f.device) {
    case DeviceKind::kCon:
      if (!f.raw) CheckBreak();
      for (uint16_t i = 0; i < count; ++i) ConsoleOut(buffer[i]);
      *done = count;
      return DosError::kNone;
    case DeviceKind::kNone: break;
    // The other devices swallow the bytes but report them all written; a smaller count would look
    // like a full disk to the program.
    default: *done = count; return DosError::kNone;
  }
  // Set before the outcome is known, and for a write of nothing too; Ioctl 00h then stops
  // reporting kInfoNotWritten.
  f.written = true;
  if (count == 0) {
    // A write of nothing sets the file's size; one the disk cannot hold wrote nothing.
    DosError e = f.file->Truncate(f.position);
    return e == DosError::kDiskFull ? DosError::kNone : e;
  }
  uint32_t written = 0;
  DosError e = f.file->Write(f.position, buffer, count, &written);
  if (e != DosError::kNone) return e;
  // The file may take fewer bytes than asked without an error; the position and *done then follow
  // the smaller number.
  f.position += written;
  *done = static_cast<uint16_t>(written);
  return DosError::kNone;
}

DosError Kernel::Read(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count,
                      uint16_t* got) {
  *got = 0;
  int slot = SlotOf(handle);
  if (slot < 0) return DosError::kInvalidHandle;
  std::vector<uint8_t> buffer(count);
  DosError e = ReadSlot(slot, buffer.data(), count, got);
  Memory& m = machine_.memory();
  // The offset wraps inside the segment: 4 bytes at FFFEh go to FFFEh, FFFFh, 0000h and 0001h.
  for (uint16_t i = 0; i < *got; ++i)
    m.Write8(segment, static_cast<uint16_t>(offset + i), buffer[i]);
  return e;
}

DosError Kernel::Write(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count,
                       uint16_t* done) {
  *done = 0;
  int slot = SlotOf(handle);
  if (slot < 0) return DosError::kInvalidHandle;
  const Memory& m = machine_.memory();
  std::vector<uint8_t> bytes(count);
  for (uint16_t i = 0; i < count; ++i)
    bytes[i] = m.Read8(segment, static_cast<uint16_t>(offset + i));
  return WriteSlot(slot, bytes.data(), count, done);
}

// A standard handle that is closed or invalid counts as the console, so the character services go
// on working. When this returns false, *slot is a valid entry, which the callers use without
// another test.
bool Kernel::StdIsConsole(uint16_t handle, int* slot) {
  *slot = SlotOf(handle);
  return *slot < 0 || files_[*slot].device == DeviceKind::kCon;
}

void Kernel::StdOut(uint8_t byte, bool check) {
  int slot = 0;
  if (StdIsConsole(kStdOutHandle, &slot)) {
    if (check) CheckBreak();
    ConsoleOut(byte);
    return;
  }
  uint16_t done = 0;
  // The error and the count are dropped, since StdOut has no result to carry them.
  WriteSlot(slot, &byte, 1, &done);
}

// A device such as NUL gives no bytes, so input redirected from it reads as 1Ah each time.
uint8_t Kernel::StdIn(bool check) {
  int slot = 0;
  if (StdIsConsole(kStdInHandle, &slot)) return ConsoleIn(check);
  uint8_t byte = 0;
  uint16_t got = 0;
  // At the end of a redirected input the character services read Ctrl-Z.
  if (ReadSlot(slot, &byte, 1, &got) != DosError::kNone || got == 0) return 0x1A;
  return byte;
}

bool Kernel::StdInReady(bool check) {
  int slot = 0;
  if (StdIsConsole(kStdInHandle, &slot)) return ConsoleInputReady(check);
  OpenFile& f = files_[slot];
  // The device test comes first because a device entry has no file. Devices other than the console
  // are reported as not ready.
  return f.device == DeviceKind::kNone && f.position < f.file->Size();
}

DosError Kernel::Seek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t* position) {
  int slot = SlotOf(handle);
  if (slot < 0) return DosError::kInvalidHandle;
  OpenFile& f = files_[slot];
  if (origin > 2) return DosError::kInvalidFunction;
  if (f.device != DeviceKind::kNone) {
    *position = 0;
    return DosError::kNone;
  }
  // The sum is made in 64 bits so that a negative offset works with an unsigned base: 10 back from
  // the end of a 100-byte file gives 90, and 10 back from position 5 gives FFFFFFFBh. A position
  // past the end is accepted.
  int64_t base = origin == 0 ? 0 : origin == 1 ? f.position : f.file->Size();
  // Positions wrap at 4 GiB as DOS's 32-bit file pointer does.
  f.position = static_cast<uint32_t>(base + offset);
  *position = f.position;
  return DosError::kNone;
}

void Kernel::Ioctl(Registers& r) {
  // Subfunctions 00h to 07h and 0Ah take a handle in BX. The rest get slot 0 merely to pass the
  // test below, and must not use f.
  int slot = r.al() <= 0x07 || r.al() == 0x0A ? SlotOf(r.bx()) : 0;
  if (slot < 0) {
    SetError(r, DosError::kInvalidHandle);
    return;
  }
  OpenFile& f = files_[slot];
  switch (r.al()) {
    case 0x00: {
      uint16_t info = 0;
      switch (f.device) {
        case DeviceKind::kCon: info = f.raw ? kInfoCon | kInfoRaw : kInfoCon; break;
        case DeviceKind::kNul: info = kInfoNul; break;
        case DeviceKind::kAux: info = kInfoAux; break;
        case DeviceKind::kPrn: info = kInfoPrn; break;
        case DeviceKind::kClock: info = kInfoClock; break;
        case DeviceKind::kEms: info = kInfoEms; break;
        case DeviceKind::kNone:
          // A file on drive number 2 reports 0042h until it is written to, then 0002h.
          info = static_cast<uint16_t>(f.drive | (f.written ? 0 : kInfoNotWritten));
          break;
      }
      r.dx() = info;
      r.ax() = info;
      break;
    }
    case 0x01:
      if (f.device == DeviceKind::kNone || r.dh() != 0) {
        SetError(r, DosError::kInvalidFunction);
        break;
      }
      // Of DL just the raw bit counts. The mode belongs to the open entry, so handles that share
      // the entry change together, while a separate open of CON keeps its own.
      f.raw = (r.dl() & kInfoRaw) != 0;
      break;
    case 0x06:
      if (f.device == DeviceKind::kCon) {
        r.set_al(ConsoleInputReady(false) ? 0xFF : 0x00);
      } else if (f.device == DeviceKind::kNone) {
        r.set_al(f.position < f.file->Size() ? 0xFF : 0x00);
      } else {
        r.set_al(0x00);
      }
      break;
    case 0x07: r.set_al(0xFF); break;
    case 0x08:
    case 0x09: {
      // BL is 0 for the current drive and 1 for A, while drive numbers here start at 0 for A.
      int drive = r.bl() == 0 ? current_drive_ : r.bl() - 1;
      if (drive != kDriveC && drive != kDriveZ) {
        SetError(r, DosError::kInvalidDrive);
        break;
      }
      if (r.al() == 0x08) {
        r.ax() = 1;  // fixed
      } else {
        r.dx() = 0;  // local
      }
      break;
    }
    case 0x0A: r.dx() = 0; break;
    // Zero says that the drive has a single letter.
    case 0x0E: r.set_al(0); break;
    default: SetError(r, DosError::kInvalidFunction); break;
  }
}

// The directory is listed and matched once, here; FindNext walks the saved matches, so files
// deleted or created in between do not disturb the search.
void Kernel::FindFirst(Registers& r) {
  DosPath path;
  DosError e = ResolvePath(r.ds(), r.dx(), true, &path);
  // The root has no last component to serve as a pattern, and the end() - 1 below needs at least
  // one part.
  if (e == DosError::kNone && path.parts.empty()) e = DosError::kNoMoreFiles;
  if (e != DosError::kNone) {
    SetError(r, e);
    return;
  }
  Search search;
  search.id = ++next_search_;
  search.drive = path.drive;
  search.pattern = ToFcb(path.parts.back());
  search.attributes = static_cast<uint8_t>(r.cx());
  std::vector<std::string> directory(path.parts.begin(), path.parts.end() - 1);
  std::vector<EntryInfo> entries;
  if (DriveOf(search.drive)->List(directory, &entries) != DosError::kNone) {
    SetError(r, DosError::kPathNotFound);
    return;
  }
  Match(entries, !directory.empty(), &search);
  searches_.push_back(std::move(search));
  // Trimming after the push drops the oldest search and keeps the new one at the back, where the
  // next line expects it.
  if (searches_.size() > kSearchesKept) searches_.erase(searches_.begin());
  if (!FillDta(searches_.back())) SetError(r, DosError::kNoMoreFiles);
}

void Kernel::FindNext(Registers& r) {
  // The search is found by the number in the current DTA, so a program can alternate between
  // searches by switching DTAs. A number no longer in the list ends the search.
  uint16_t id =
      machine_.memory().Read16(dta_segment_, static_cast<uint16_t>(dta_offset_ + kDtaSearchId));
  for (Search& search : searches_) {
    if (search.id != id) continue;
    if (!FillDta(search)) SetError(r, DosError::kNoMoreFiles);
    return;
  }
  SetError(r, DosError::kNoMoreFiles);
}

void Kernel::Match(const std::vector<EntryInfo>& entries, bool subdirectory, Search* search) {
  // A search for the volume label alone finds nothing: the drives have none.
  if (search->attributes == kAttrVolume) return;
  uint8_t allowed =
      static_cast<uint8_t>(search->attributes & (kAttrHidden | kAttrSystem | kAttrDirectory));
  auto consider = [&](const EntryInfo& entry, const FcbName& fcb) {
    uint8_t special =
        static_cast<uint8_t>(entry.attributes & (kAttrHidden | kAttrSystem | kAttrDirectory));
    // Each special bit of an entry must have been asked for: a hidden system file stays out of a
    // search for hidden files alone. Read-only and archive bits do not matter.
    if ((special & ~allowed) != 0) return;
    if (FcbMatches(search->pattern, fcb)) search->matches.push_back(entry);
  };
  if (subdirectory) {
    // Subdirectories list "." and ".." first, as their DOS directory entries do.
    EntryInfo dot;
    dot.attributes = kAttrDirectory;
    EntryInfo dot_dot = dot;
    dot.name = std::string(1, '.');
    dot_dot.name = std::string(2, '.');
    consider(dot, ".          ");
    consider(dot_dot, "..         ");
  }
  for (const EntryInfo& entry : entries) consider(entry, ToFcb(entry.name));
}

bool Kernel::FillDta(Search& search) {
  // Once emptied, the matches have size 0, so later calls for the same search end here again.
  if (search.next >= search.matches.size()) {
    // Done: its entries are no longer needed.
    search.matches = {};
    return false;
  }
  const EntryInfo& entry = search.matches[search.next++];
  Memory& m = machine_.memory();
  uint16_t dta = dta_offset_;
  auto at = [&](uint16_t field) { return static_cast<uint16_t>(dta + field); };
  // Clearing comes before the fields are filled, and it also supplies the zero that ends the name.
  for (uint16_t i = 0; i < 43; ++i) m.Write8(dta_segment_, at(i), 0);
  m.Write8(dta_segment_, at(kDtaDrive), static_cast<uint8_t>(search.drive + 1));
  for (uint16_t i = 0; i < 11; ++i) {
    m.Write8(dta_segment_, at(static_cast<uint16_t>(kDtaPattern + i)),
             static_cast<uint8_t>(search.pattern[i]));
  }
  m.Write8(dta_segment_, at(kDtaSearchAttr), search.attributes);
  m.Write16(dta_segment_, at(kDtaSearchId), search.id);
  m.Write8(dta_segment_, at(kDtaAttr), entry.attributes);
  m.Write16(dta_segment_, at(kDtaTime), entry.time);
  m.Write16(dta_segment_, at(kDtaDate), entry.date);
  // The size goes out low word first: 12345h puts 2345h at 26 and 0001h at 28.
  m.Write16(dta_segment_, at(kDtaSize), static_cast<uint16_t>(entry.size));
  m.Write16(dta_segment_, at(kDtaSize + 2), static_cast<uint16_t>(entry.size >> 16));
  for (size_t i = 0; i < entry.name.size(); ++i) {
    m.Write8(dta_segment_, at(static_cast<uint16_t>(kDtaName + i)),
             static_cast<uint8_t>(entry.name[i]));
  }
  return true;
}

void Kernel::CreateTemp(Registers& r) {
  Memory& m = machine_.memory();
  std::string directory = ReadString(m, r.ds(), r.dx());
  // A path ending in ':' or an empty one gets no backslash, which would turn the current directory
  // into the root.
  if (!directory.empty() && directory.back() != '\\' && directory.back() != '/' &&
      directory.back() != ':') {
    directory += '\\';
  }
  // The BIOS timer tick count.
  uint32_t ticks = m.Read32(Linear(0x40, 0x6C));
  for (int attempt = 0; attempt < 64; ++attempt) {
    // The counter moves on with each attempt, so a retry or another call within the same tick gets
    // a different number.
    uint32_t number = (ticks * 2654435761u) ^ (++temp_counter_ * 40503u);
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    // Eight hex digits, highest first, fill a DOS name without an extension: 12ABCDh gives
    // "0012ABCD".
    for (int i = 7; i >= 0; --i) name += kHex[(number >> (i * 4)) & 15];
    std::string full = directory + name;
    DosPath path;
    DosError e = ParsePath(full, current_drive_, cwd_, false, &path);
    if (e != DosError::kNone) {
      SetError(r, DosError::kPathNotFound);
      return;
    }
    uint16_t handle = 0;
    // The exclusive create makes a name already taken fail with kFileExists, so an existing file
    // is not overwritten and the next number is tried.
    e = OpenPath(path, 2, true, true, &handle);
    if (e == DosError::kFileExists) continue;
    if (e != DosError::kNone) {
      SetError(r, e);
      return;
    }
    // The full path goes back over the caller's string, up to nine characters longer and with its
    // ending zero, so the buffer needs that room. It is left alone on failure.
    for (size_t i = 0; i <= full.size(); ++i) {
      m.Write8(r.ds(), static_cast<uint16_t>(r.dx() + i),
               i < full.size() ? static_cast<uint8_t>(full[i]) : 0);
    }
    r.ax() = handle;
    return;
  }
  SetError(r, DosError::kAccessDenied);
}

}  // namespace vpc::dos
