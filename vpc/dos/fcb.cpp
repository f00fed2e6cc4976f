// The file control block services of DOS 1 that DOS 5 still offers: open, close, create,
// searches, deletes and renames with '?' in the names, sequential, random and random
// block reads and writes in records, and parsing a file name into an FCB (29h). FCB
// layout, the extended FCB and the AL results follow the MS-DOS 5 Programmer's
// Reference; the PSP's FCBs at 5Ch and 6Ch are filled with 29h by the one who runs a
// program, as COMMAND.COM does.
#include <algorithm>

#include "vpc/dos/kernel.h"

namespace vpc::dos {

namespace {

// An extended FCB starts with FFh, five reserved bytes and the attributes to match; the
// normal FCB follows.
constexpr uint8_t kExtendedMark = 0xFF;
constexpr uint16_t kExtendedAttr = 6;
constexpr uint16_t kExtendedSize = 7;

constexpr uint16_t kFcbDrive = 0x00;
constexpr uint16_t kFcbName = 0x01;
constexpr uint16_t kFcbBlock = 0x0C;
constexpr uint16_t kFcbRecordSize = 0x0E;
constexpr uint16_t kFcbFileSize = 0x10;
constexpr uint16_t kFcbDate = 0x14;
constexpr uint16_t kFcbTime = 0x16;
// The reserved bytes: the kernel's number for the open file, or for the search.
constexpr uint16_t kFcbId = 0x18;
constexpr uint16_t kFcbIdCheck = 0x1A;
constexpr uint16_t kFcbRecord = 0x20;
constexpr uint16_t kFcbRandom = 0x21;
// The new name of a rename.
constexpr uint16_t kFcbNewName = 0x11;

constexpr uint16_t kOpenMark = 0x4F46;    // "FO"
constexpr uint16_t kSearchMark = 0x5346;  // "FS"
constexpr uint16_t kDefaultRecordSize = 128;
constexpr uint16_t kRecordsPerBlock = 128;
// Random record numbers have four bytes for records under 64 bytes, three otherwise.
constexpr uint16_t kFourByteRandomBelow = 64;
// FCB files kept open at once; the oldest is closed for a new one, and opens again when
// its FCB is used, as DOS's FCB table does.
constexpr size_t kFcbFilesKept = 32;

constexpr uint8_t kOk = 0x00;
constexpr uint8_t kEndOfFile = 0x01;
constexpr uint8_t kDiskFull = 0x01;
constexpr uint8_t kSegmentWrap = 0x02;
constexpr uint8_t kPartialRecord = 0x03;
constexpr uint8_t kFailed = 0xFF;

bool IsSeparator(uint8_t ch) {
  return ch == ':' || ch == '.' || ch == ';' || ch == ',' || ch == '=' || ch == '+';
}

bool IsBlank(uint8_t ch) {
  return ch == ' ' || ch == '\t';
}

// What ends a name in 29h: control characters, blanks and the filename terminators.
bool IsTerminator(uint8_t ch) {
  if (ch <= 0x20) return true;
  static const char kTerminators[] = ".\"/\\[]:|<>+=;,";
  for (const char* p = kTerminators; *p != '\0'; ++p) {
    if (ch == static_cast<uint8_t>(*p)) return true;
  }
  return false;
}

// Where the normal FCB starts and which attributes a search or create takes.
struct FcbAt {
  uint16_t segment = 0;
  uint16_t base = 0;
  bool extended = false;
  uint8_t attributes = 0;
};

FcbAt Locate(const Memory& m, uint16_t segment, uint16_t offset) {
  FcbAt at;
  at.segment = segment;
  at.base = offset;
  if (m.Read8(segment, offset) == kExtendedMark) {
    at.extended = true;
    at.attributes = m.Read8(segment, static_cast<uint16_t>(offset + kExtendedAttr));
    at.base = static_cast<uint16_t>(offset + kExtendedSize);
  }
  return at;
}

uint16_t Field(const FcbAt& at, uint16_t field) {
  return static_cast<uint16_t>(at.base + field);
}

FcbName ReadName(const Memory& m, const FcbAt& at, uint16_t field) {
  FcbName name;
  for (uint16_t i = 0; i < 11; ++i) {
    name += static_cast<char>(UpperCase437(m.Read8(at.segment, Field(at, field + i))));
  }
  return name;
}

FcbName DirectoryFcb(const std::string& name) {
  if (name == ".") return ".          ";
  if (name == "..") return "..         ";
  return ToFcb(name);
}

uint16_t RecordSize(const Memory& m, const FcbAt& at) {
  uint16_t size = m.Read16(at.segment, Field(at, kFcbRecordSize));
  return size == 0 ? kDefaultRecordSize : size;
}

uint32_t CurrentRecord(const Memory& m, const FcbAt& at) {
  return static_cast<uint32_t>(m.Read16(at.segment, Field(at, kFcbBlock))) * kRecordsPerBlock +
         (m.Read8(at.segment, Field(at, kFcbRecord)) & 0x7F);
}

void SetCurrentRecord(Memory& m, const FcbAt& at, uint32_t record) {
  m.Write16(at.segment, Field(at, kFcbBlock), static_cast<uint16_t>(record / kRecordsPerBlock));
  m.Write8(at.segment, Field(at, kFcbRecord), static_cast<uint8_t>(record % kRecordsPerBlock));
}

uint32_t RandomRecord(const Memory& m, const FcbAt& at) {
  uint32_t random = m.Read32(Linear(at.segment, Field(at, kFcbRandom)));
  return RecordSize(m, at) < kFourByteRandomBelow ? random : random & 0xFFFFFF;
}

void SetRandomRecord(Memory& m, const FcbAt& at, uint32_t record) {
  if (RecordSize(m, at) < kFourByteRandomBelow) {
    m.Write32(Linear(at.segment, Field(at, kFcbRandom)), record);
    return;
  }
  for (uint16_t i = 0; i < 3; ++i) {
    m.Write8(at.segment, Field(at, static_cast<uint16_t>(kFcbRandom + i)),
             static_cast<uint8_t>(record >> (8 * i)));
  }
}

// The path an FCB names, in its drive's current directory: false for a drive that does
// not exist or a name DOS would not take (`wildcards` lets '?' through).
bool FcbPath(const Memory& m, const FcbAt& at, uint16_t field, int current_drive,
             const std::vector<std::string>* cwd, bool wildcards, DosPath* path, FcbName* name) {
  uint8_t drive_byte = m.Read8(at.segment, Field(at, kFcbDrive));
  int drive = drive_byte == 0 ? current_drive : drive_byte - 1;
  if (drive != kDriveC && drive != kDriveZ) return false;
  *name = ReadName(m, at, field);
  std::string text = NameOfFcb(*name);
  if (text.empty() || (!wildcards && text.find('?') != std::string::npos)) return false;
  std::optional<std::string> canonical = CanonicalName(text, wildcards);
  if (!canonical || ToFcb(*canonical) != *name) return false;
  path->drive = drive;
  path->parts = cwd[drive];
  path->parts.push_back(*canonical);
  return true;
}

}  // namespace

Kernel::FcbFile* Kernel::FcbFileOf(uint16_t segment, uint16_t offset, bool reopen) {
  Memory& m = machine_.memory();
  FcbAt at = Locate(m, segment, offset);
  DosPath path;
  FcbName name;
  if (!FcbPath(m, at, kFcbName, current_drive_, cwd_, false, &path, &name)) return nullptr;
  if (m.Read16(segment, Field(at, kFcbIdCheck)) == kOpenMark) {
    uint16_t id = m.Read16(segment, Field(at, kFcbId));
    // The file stays the one opened when the current directory has changed since.
    for (FcbFile& file : fcb_files_) {
      if (file.id == id && file.path.drive == path.drive &&
          file.path.parts.back() == path.parts.back()) {
        return &file;
      }
    }
  }
  if (!reopen) return nullptr;
  FcbFile file;
  file.path = path;
  file.owner = current_psp_;
  file.device = DeviceFor(path);
  if (file.device == DeviceKind::kEms && !ems_) file.device = DeviceKind::kNone;
  if (file.device == DeviceKind::kNone) {
    Drive* drive = DriveOf(path.drive);
    // Read and write where the file allows it, else read only.
    if (drive->Open(path.parts, Access::kReadWrite, &file.file) != DosError::kNone &&
        drive->Open(path.parts, Access::kRead, &file.file) != DosError::kNone) {
      return nullptr;
    }
  }
  do {
    file.id = ++next_fcb_id_;
  } while (file.id == 0);
  if (fcb_files_.size() >= kFcbFilesKept) fcb_files_.erase(fcb_files_.begin());
  fcb_files_.push_back(std::move(file));
  m.Write16(segment, Field(at, kFcbId), fcb_files_.back().id);
  m.Write16(segment, Field(at, kFcbIdCheck), kOpenMark);
  return &fcb_files_.back();
}

void Kernel::EndFcbFiles(uint16_t psp_segment) {
  std::erase_if(fcb_files_, [&](const FcbFile& file) { return file.owner == psp_segment; });
}

void Kernel::FcbService(Registers& r) {
  Memory& m = machine_.memory();
  const FcbAt at = Locate(m, r.ds(), r.dx());
  const uint8_t function = r.ah();
  auto result = [&](uint8_t al) { r.set_al(al); };

  // Fills an opened FCB as open and create do: the drive, block 0, records of 128
  // bytes, the file's size, date and time.
  auto fill_opened = [&](FcbFile& file) {
    m.Write8(at.segment, Field(at, kFcbDrive), static_cast<uint8_t>(file.path.drive + 1));
    m.Write16(at.segment, Field(at, kFcbBlock), 0);
    m.Write16(at.segment, Field(at, kFcbRecordSize), kDefaultRecordSize);
    uint32_t size = file.file ? file.file->Size() : 0;
    uint16_t time = 0, date = (14 << 9) | (3 << 5) | 1;
    if (file.file) file.file->GetTime(&time, &date);
    m.Write32(Linear(at.segment, Field(at, kFcbFileSize)), size);
    m.Write16(at.segment, Field(at, kFcbDate), date);
    m.Write16(at.segment, Field(at, kFcbTime), time);
  };

  // Moves `count` bytes between the DTA and the file at `position`; `done` says how
  // many went.
  auto transfer = [&](FcbFile& file, bool write, uint32_t position, uint32_t count,
                      uint32_t* done) {
    *done = 0;
    std::vector<uint8_t> bytes(count);
    if (write) {
      for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = m.Read8(dta_segment_, static_cast<uint16_t>(dta_offset_ + i));
      }
      if (file.device == DeviceKind::kCon) {
        for (uint8_t byte : bytes) ConsoleOut(byte);
        *done = count;
      } else if (file.device != DeviceKind::kNone) {
        *done = count;
      } else {
        file.file->Write(position, bytes.data(), count, done);
        uint32_t size = file.file->Size();
        m.Write32(Linear(at.segment, Field(at, kFcbFileSize)), size);
      }
      return;
    }
    if (file.device == DeviceKind::kNone) file.file->Read(position, bytes.data(), count, done);
    // A read that found nothing leaves the DTA alone; a short one fills the last record
    // with zeros.
    if (*done == 0) return;
    for (uint32_t i = 0; i < count; ++i) {
      m.Write8(dta_segment_, static_cast<uint16_t>(dta_offset_ + i), i < *done ? bytes[i] : 0);
    }
  };

  // The entries that match the FCB's name, for searches, deletes and renames.
  auto matching = [&](uint16_t field, Search* search) -> bool {
    DosPath path;
    FcbName name;
    if (!FcbPath(m, at, field, current_drive_, cwd_, true, &path, &name)) return false;
    search->drive = path.drive;
    search->pattern = name;
    search->attributes = at.extended ? at.attributes : 0;
    std::vector<std::string> directory(path.parts.begin(), path.parts.end() - 1);
    std::vector<EntryInfo> entries;
    if (DriveOf(path.drive)->List(directory, &entries) != DosError::kNone) return false;
    Match(entries, !directory.empty(), search);
    return true;
  };

  switch (function) {
    case 0x0F: {  // open
      // A file an FCB had open before is opened afresh.
      m.Write16(at.segment, Field(at, kFcbIdCheck), 0);
      FcbFile* file = FcbFileOf(r.ds(), r.dx(), true);
      if (!file) return result(kFailed);
      fill_opened(*file);
      return result(kOk);
    }
    case 0x10: {  // close
      FcbFile* file = FcbFileOf(r.ds(), r.dx(), false);
      if (file) {
        const uint16_t id = file->id;
        std::erase_if(fcb_files_, [&](const FcbFile& f) { return f.id == id; });
        m.Write16(at.segment, Field(at, kFcbIdCheck), 0);
        return result(kOk);
      }
      DosPath path;
      FcbName name;
      EntryInfo info;
      bool found = FcbPath(m, at, kFcbName, current_drive_, cwd_, false, &path, &name) &&
                   (DeviceFor(path) != DeviceKind::kNone ||
                    DriveOf(path.drive)->Stat(path.parts, &info) == DosError::kNone);
      return result(found ? kOk : kFailed);
    }
    case 0x11:
    case 0x12: {  // find first, find next
      Search* search = nullptr;
      if (function == 0x11) {
        Search fresh;
        fresh.id = ++next_search_;
        if (!matching(kFcbName, &fresh)) return result(kFailed);
        searches_.push_back(std::move(fresh));
        if (searches_.size() > 32) searches_.erase(searches_.begin());
        search = &searches_.back();
        m.Write16(at.segment, Field(at, kFcbId), search->id);
        m.Write16(at.segment, Field(at, kFcbIdCheck), kSearchMark);
      } else if (m.Read16(at.segment, Field(at, kFcbIdCheck)) == kSearchMark) {
        uint16_t id = m.Read16(at.segment, Field(at, kFcbId));
        for (Search& s : searches_) {
          if (s.id == id) search = &s;
        }
      }
      if (!search || search->next >= search->matches.size()) return result(kFailed);
      const EntryInfo& entry = search->matches[search->next++];
      // The DTA gets an unopened FCB of the entry: the extended FCB's head when the
      // search had one, the drive, then the entry as the directory holds it.
      uint16_t dta = dta_offset_;
      auto put8 = [&](uint16_t i, uint8_t v) {
        m.Write8(dta_segment_, static_cast<uint16_t>(dta + i), v);
      };
      if (at.extended) {
        put8(0, kExtendedMark);
        for (uint16_t i = 1; i < 6; ++i) put8(i, 0);
        put8(kExtendedAttr, entry.attributes);
        dta = static_cast<uint16_t>(dta + kExtendedSize);
      }
      put8(0, static_cast<uint8_t>(search->drive + 1));
      FcbName name = DirectoryFcb(entry.name);
      for (uint16_t i = 0; i < 11; ++i)
        put8(static_cast<uint16_t>(1 + i), static_cast<uint8_t>(name[i]));
      put8(12, entry.attributes);
      for (uint16_t i = 13; i < 23; ++i) put8(i, 0);
      m.Write16(dta_segment_, static_cast<uint16_t>(dta + 23), entry.time);
      m.Write16(dta_segment_, static_cast<uint16_t>(dta + 25), entry.date);
      m.Write16(dta_segment_, static_cast<uint16_t>(dta + 27), 0);
      m.Write32(Linear(dta_segment_, static_cast<uint16_t>(dta + 29)), entry.size);
      if (search->next >= search->matches.size()) search->matches = {};
      return result(kOk);
    }
    case 0x13: {  // delete
      Search search;
      if (!matching(kFcbName, &search)) return result(kFailed);
      Drive* drive = DriveOf(search.drive);
      std::vector<std::string> directory = cwd_[search.drive];
      bool deleted = false;
      for (const EntryInfo& entry : search.matches) {
        if ((entry.attributes & (kAttrDirectory | kAttrVolume | kAttrReadOnly)) != 0) continue;
        std::vector<std::string> path = directory;
        path.push_back(entry.name);
        if (DeviceFor(DosPath{search.drive, path}) != DeviceKind::kNone) continue;
        if (drive->Delete(path) == DosError::kNone) deleted = true;
      }
      return result(deleted ? kOk : kFailed);
    }
    case 0x14:
    case 0x15:
    case 0x21:
    case 0x22: {  // sequential and random read and write
      const bool write = function == 0x15 || function == 0x22;
      const bool random = function == 0x21 || function == 0x22;
      FcbFile* file = FcbFileOf(r.ds(), r.dx(), true);
      if (!file) return result(write ? kDiskFull : kEndOfFile);
      const uint16_t size = RecordSize(m, at);
      uint32_t record = random ? RandomRecord(m, at) : CurrentRecord(m, at);
      if (random) SetCurrentRecord(m, at, record);
      if (dta_offset_ + static_cast<uint32_t>(size) > 0x10000) return result(kSegmentWrap);
      uint32_t done = 0;
      transfer(*file, write, record * size, size, &done);
      // A read that found nothing leaves the record where it was.
      if (!random && (write || done > 0)) SetCurrentRecord(m, at, record + 1);
      if (write) return result(done < size ? kDiskFull : kOk);
      return result(done == 0 ? kEndOfFile : done < size ? kPartialRecord : kOk);
    }
    case 0x16: {  // create
      DosPath path;
      FcbName name;
      if (!FcbPath(m, at, kFcbName, current_drive_, cwd_, false, &path, &name) ||
          (at.extended && (at.attributes & (kAttrVolume | kAttrDirectory)) != 0)) {
        return result(kFailed);
      }
      FcbFile file;
      file.path = path;
      file.owner = current_psp_;
      file.device = DeviceFor(path);
      if (file.device == DeviceKind::kEms && !ems_) file.device = DeviceKind::kNone;
      if (file.device == DeviceKind::kNone &&
          DriveOf(path.drive)->Create(path.parts, false, &file.file) != DosError::kNone) {
        return result(kFailed);
      }
      do {
        file.id = ++next_fcb_id_;
      } while (file.id == 0);
      if (fcb_files_.size() >= kFcbFilesKept) fcb_files_.erase(fcb_files_.begin());
      fcb_files_.push_back(std::move(file));
      m.Write16(at.segment, Field(at, kFcbId), fcb_files_.back().id);
      m.Write16(at.segment, Field(at, kFcbIdCheck), kOpenMark);
      fill_opened(fcb_files_.back());
      return result(kOk);
    }
    case 0x17: {  // rename
      Search search;
      if (!matching(kFcbName, &search)) return result(kFailed);
      const FcbName target = ReadName(m, at, kFcbNewName);
      Drive* drive = DriveOf(search.drive);
      const std::vector<std::string> directory = cwd_[search.drive];
      bool renamed = false;
      for (const EntryInfo& entry : search.matches) {
        if ((entry.attributes & kAttrVolume) != 0 || entry.name == "." || entry.name == "..") {
          continue;
        }
        // A '?' in the new name keeps the old name's character there.
        const FcbName old_name = ToFcb(entry.name);
        FcbName new_name = target;
        for (size_t i = 0; i < 11; ++i) {
          if (new_name[i] == '?') new_name[i] = old_name[i];
        }
        std::optional<std::string> canonical = CanonicalName(NameOfFcb(new_name), false);
        std::vector<std::string> from = directory, to = directory;
        from.push_back(entry.name);
        if (!canonical || ToFcb(*canonical) != new_name) return result(kFailed);
        to.push_back(*canonical);
        if (DeviceFor(DosPath{search.drive, to}) != DeviceKind::kNone ||
            DeviceFor(DosPath{search.drive, from}) != DeviceKind::kNone ||
            (entry.attributes & kAttrReadOnly) != 0) {
          return result(kFailed);
        }
        if (*canonical == entry.name) {
          renamed = true;
          continue;
        }
        if (drive->Rename(from, to) != DosError::kNone) return result(kFailed);
        renamed = true;
      }
      return result(renamed ? kOk : kFailed);
    }
    case 0x23: {  // file size in records
      DosPath path;
      FcbName name;
      EntryInfo info;
      if (!FcbPath(m, at, kFcbName, current_drive_, cwd_, false, &path, &name)) {
        return result(kFailed);
      }
      if (DeviceFor(path) != DeviceKind::kNone) {
        info.size = 0;
      } else if (DriveOf(path.drive)->Stat(path.parts, &info) != DosError::kNone ||
                 (info.attributes & kAttrDirectory) != 0) {
        return result(kFailed);
      }
      const uint16_t size = RecordSize(m, at);
      SetRandomRecord(m, at, static_cast<uint32_t>((info.size + size - 1ull) / size));
      return result(kOk);
    }
    case 0x24:  // set the random record from the current one
      SetRandomRecord(m, at, CurrentRecord(m, at));
      return;
    case 0x27:
    case 0x28: {  // random block read and write
      const bool write = function == 0x28;
      FcbFile* file = FcbFileOf(r.ds(), r.dx(), true);
      if (!file) {
        r.cx() = 0;
        return result(write ? kDiskFull : kEndOfFile);
      }
      const uint16_t size = RecordSize(m, at);
      const uint32_t record = RandomRecord(m, at);
      if (write && r.cx() == 0) {
        // No records: the file is cut or grown to end at the random record.
        DosError e = file->file ? file->file->Truncate(record * size) : DosError::kNone;
        if (file->file) m.Write32(Linear(at.segment, Field(at, kFcbFileSize)), file->file->Size());
        SetCurrentRecord(m, at, record);
        return result(e == DosError::kNone ? kOk : kDiskFull);
      }
      const uint32_t bytes = static_cast<uint32_t>(r.cx()) * size;
      if (dta_offset_ + bytes > 0x10000) {
        r.cx() = 0;
        return result(kSegmentWrap);
      }
      uint32_t done = 0;
      transfer(*file, write, record * size, bytes, &done);
      const uint32_t records = write ? done / size : (done + size - 1) / size;
      r.cx() = static_cast<uint16_t>(records);
      SetRandomRecord(m, at, record + records);
      SetCurrentRecord(m, at, record + records);
      if (write) return result(done < bytes ? kDiskFull : kOk);
      if (done == bytes) return result(kOk);
      return result(done % size != 0 ? kPartialRecord : kEndOfFile);
    }
    default: break;
  }
}

void Kernel::ParseFilename(Registers& r) {
  Memory& m = machine_.memory();
  const uint8_t flags = r.al();
  constexpr uint8_t kSkipSeparators = 0x01;
  constexpr uint8_t kKeepDrive = 0x02;
  constexpr uint8_t kKeepName = 0x04;
  constexpr uint8_t kKeepExtension = 0x08;
  uint16_t si = r.si();
  auto peek = [&](uint16_t ahead = 0) {
    return m.Read8(r.ds(), static_cast<uint16_t>(si + ahead));
  };
  const uint16_t fcb = r.di();
  auto put = [&](uint16_t at, uint8_t value) {
    m.Write8(r.es(), static_cast<uint16_t>(fcb + at), value);
  };
  while (IsBlank(peek())) ++si;
  if ((flags & kSkipSeparators) != 0 && IsSeparator(peek())) {
    ++si;
    while (IsBlank(peek())) ++si;
  }
  bool bad_drive = false, wild = false;
  const uint8_t letter = UpperCase437(peek());
  if (peek(1) == ':' && letter >= 'A' && letter <= 'Z') {
    const uint8_t drive = static_cast<uint8_t>(letter - 'A' + 1);
    bad_drive = drive != kDriveC + 1 && drive != kDriveZ + 1;
    put(kFcbDrive, drive);
    si = static_cast<uint16_t>(si + 2);
  } else if ((flags & kKeepDrive) == 0) {
    put(kFcbDrive, 0);
  }
  // Reads the name or the extension into the FCB's field of `width`: '*' fills the rest with
  // '?', characters past the width are passed over. False when there was none.
  auto field_of = [&](uint16_t at, uint16_t width) {
    uint16_t n = 0;
    bool any = false;
    uint8_t field[8];
    while (!IsTerminator(peek())) {
      uint8_t ch = UpperCase437(peek());
      ++si;
      any = true;
      if (ch == '*') {
        wild = true;
        while (n < width) field[n++] = '?';
        continue;
      }
      if (ch == '?') wild = true;
      if (n < width) field[n++] = ch;
    }
    if (!any) return false;
    while (n < width) field[n++] = ' ';
    for (uint16_t i = 0; i < width; ++i) put(static_cast<uint16_t>(at + i), field[i]);
    return true;
  };
  auto blank = [&](uint16_t at, uint16_t width) {
    for (uint16_t i = 0; i < width; ++i) put(static_cast<uint16_t>(at + i), ' ');
  };
  const bool named = field_of(kFcbName, 8);
  if (!named && (flags & kKeepName) == 0) blank(kFcbName, 8);
  if (peek() == '.') {
    ++si;
    if (!field_of(kFcbName + 8, 3)) blank(kFcbName + 8, 3);
  } else if ((flags & kKeepExtension) == 0) {
    blank(kFcbName + 8, 3);
  }
  r.si() = si;
  r.set_al(bad_drive ? 0xFF : wild ? 0x01 : 0x00);
}

}  // namespace vpc::dos
