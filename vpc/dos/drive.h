// The kernel's drives: C:, the magazine directory on the host, confined to that
// directory; and Z:, a drive in memory that holds the interpreter and the scratch folder
// TEMP, so that nothing temporary is ever left in the magazine folder.
#ifndef VORK_VPC_DOS_DRIVE_H_
#define VORK_VPC_DOS_DRIVE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vpc/dos/names.h"

namespace vpc::dos {

// Directory entry attribute bits.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

struct EntryInfo {
  std::string name;  // canonical 8.3 name
  uint8_t attributes = kAttrArchive;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t size = 0;
};

// An open file's contents.
class FileObject {
 public:
  virtual ~FileObject() = default;
  virtual DosError Read(uint32_t position, uint8_t* buffer, uint32_t count, uint32_t* got) = 0;
  // A full disk or an exhausted quota is not an error: `written` then says how much went
  // in, less than `count`, as DOS reports a write to a full disk.
  virtual DosError Write(uint32_t position, const uint8_t* buffer, uint32_t count,
                         uint32_t* written) = 0;
  virtual uint32_t Size() = 0;
  // Sets the size; growing a file past the space its drive has left changes nothing and
  // fails with kDiskFull.
  virtual DosError Truncate(uint32_t size) = 0;
  virtual void GetTime(uint16_t* time, uint16_t* date) = 0;
  virtual DosError SetTime(uint16_t time, uint16_t date) = 0;
};

enum class Access : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

// The size of a drive and the space left on it, in bytes.
struct DriveSpace {
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;
};

class Drive {
 public:
  virtual ~Drive() = default;
  // Paths are the components below the drive's root.
  virtual DosError Stat(const std::vector<std::string>& path, EntryInfo* info) = 0;
  virtual DosError Open(const std::vector<std::string>& path, Access access,
                        std::unique_ptr<FileObject>* file) = 0;
  // `exclusive`: fail with kFileExists when the file exists (else truncate it).
  virtual DosError Create(const std::vector<std::string>& path, bool exclusive,
                          std::unique_ptr<FileObject>* file) = 0;
  virtual DosError Delete(const std::vector<std::string>& path) = 0;
  // Never replaces an existing entry: fails with kAccessDenied when `to` exists.
  virtual DosError Rename(const std::vector<std::string>& from,
                          const std::vector<std::string>& to) = 0;
  virtual DosError MakeDirectory(const std::vector<std::string>& path) = 0;
  virtual DosError RemoveDirectory(const std::vector<std::string>& path) = 0;
  // The entries of a directory in a fixed order (by name).
  virtual DosError List(const std::vector<std::string>& directory,
                        std::vector<EntryInfo>* entries) = 0;
  virtual DosError SetReadOnly(const std::vector<std::string>& path, bool read_only) = 0;
  // The entries of a directory as List gives them, each file open for reading (nullptr
  // when it cannot be opened, and for a folder), handed to `each` in one pass: a copy of
  // a whole drive takes time in proportion to its entries. `each` returns false to stop.
  using ListedEntry = std::function<bool(const EntryInfo& entry, std::unique_ptr<FileObject> file)>;
  virtual DosError ListOpen(const std::vector<std::string>& directory, const ListedEntry& each) {
    std::vector<EntryInfo> entries;
    DosError e = List(directory, &entries);
    if (e != DosError::kNone) return e;
    for (const EntryInfo& entry : entries) {
      std::unique_ptr<FileObject> file;
      if ((entry.attributes & kAttrDirectory) == 0) {
        std::vector<std::string> path = directory;
        path.push_back(entry.name);
        if (Open(path, Access::kRead, &file) != DosError::kNone) file.reset();
      }
      if (!each(entry, std::move(file))) break;
    }
    return DosError::kNone;
  }
  // The drive's size and free space; a drive that cannot tell reports none (service 36h
  // then answers as for an unknown drive).
  virtual DosError Space(DriveSpace* space) {
    (void)space;
    return DosError::kInvalidDrive;
  }
};

// Told of every rename a host drive makes, with host paths relative to its root ("GAME1.CHR",
// "DOCS/old.txt"), so that the renames can be recorded and undone.
class RenameWatch {
 public:
  virtual ~RenameWatch() = default;
  // Before the rename; false refuses it (the drive answers access denied).
  virtual bool BeforeRename(const std::string& from, const std::string& to) = 0;
  // After it: whether it was made.
  virtual void AfterRename(const std::string& from, const std::string& to, bool made) = 0;
};

// C: on a host directory. Every component is found by listing its directory and
// matching 8.3 names case-insensitively; host names that are not valid 8.3 names are
// not seen. Directories are opened with O_NOFOLLOW from a descriptor of the root, so
// nothing outside the root is reached; symbolic links are refused (kAccessDenied for a
// file, kPathNotFound for a directory on the way), as are files with more than one hard
// link, devices, FIFOs and sockets; searches do not show them.
// New names are created in upper case.
std::unique_ptr<Drive> MakeHostDrive(const std::string& root, std::string* error,
                                     RenameWatch* watch = nullptr);

// What a drive in memory holds at most unless told otherwise.
inline constexpr uint64_t kMemoryDriveDefaultBytes = 16ull << 20;

// A drive in memory. Z: holds read-only files at its root (the interpreter) and writable
// folders; a scratch drive takes files and folders anywhere, as a copy of an issue that
// must not or cannot be changed on the host. The files in writable folders hold
// `capacity_bytes` together at most; a write past that is a write to a full disk. The
// root's read-only files do not count.
class MemoryDrive : public Drive {
 public:
  explicit MemoryDrive(uint64_t capacity_bytes = kMemoryDriveDefaultBytes);
  void SetCapacity(uint64_t capacity_bytes);
  static std::unique_ptr<MemoryDrive> MakeScratch(
      uint64_t capacity_bytes = kMemoryDriveDefaultBytes);
  // A read-only file in the root.
  void AddRootFile(const std::string& name, std::vector<uint8_t> contents);
  // A folder in which programs may create files; `name` may name one below another
  // ("DOCS\\OLD"), the folders above it added first.
  void AddFolder(const std::string& name);
  // A file anywhere (its folders added first), with its entry's attributes and time.
  void AddFile(const std::string& name, std::vector<uint8_t> contents, const EntryInfo& entry);
  // Files the drive holds (tests check that pipes leave none behind).
  size_t file_count() const;

  DosError Stat(const std::vector<std::string>& path, EntryInfo* info) override;
  DosError Open(const std::vector<std::string>& path, Access access,
                std::unique_ptr<FileObject>* file) override;
  DosError Create(const std::vector<std::string>& path, bool exclusive,
                  std::unique_ptr<FileObject>* file) override;
  DosError Delete(const std::vector<std::string>& path) override;
  DosError Rename(const std::vector<std::string>& from,
                  const std::vector<std::string>& to) override;
  DosError MakeDirectory(const std::vector<std::string>& path) override;
  DosError RemoveDirectory(const std::vector<std::string>& path) override;
  DosError List(const std::vector<std::string>& directory,
                std::vector<EntryInfo>* entries) override;
  DosError SetReadOnly(const std::vector<std::string>& path, bool read_only) override;
  DosError Space(DriveSpace* space) override;

  // Bytes the files in the folders hold now, open files deleted meanwhile included.
  struct Usage {
    uint64_t capacity_bytes = 0;
    uint64_t used_bytes = 0;
  };
  // A file's bytes; they count against the drive's capacity until the last handle on
  // them goes.
  struct Contents {
    std::vector<uint8_t> bytes;
    std::shared_ptr<Usage> usage;  // null for the root's files
    ~Contents();
    // Resizes within the capacity; false, changing nothing, when that does not fit.
    bool Resize(uint64_t size);
  };

  struct Node {
    bool directory = false;
    bool read_only = false;
    std::shared_ptr<Contents> data;
    uint16_t time = 0;
    uint16_t date = (14 << 9) | (3 << 5) | 1;  // 1 March 1994
  };

 private:
  static std::string Key(const std::vector<std::string>& path);
  DosError Parent(const std::vector<std::string>& path);
  std::map<std::string, Node> nodes_;  // "TEMP\\FOO.TMP" -> node
  std::shared_ptr<Usage> usage_;
  bool writable_root_ = false;
};

// Copies every file and folder that `from` shows into `to`, up to `limit_bytes` of file
// contents; false with a message when a file cannot be read or the copy would be larger.
bool CopyIntoMemory(Drive& from, MemoryDrive* to, uint64_t limit_bytes, std::string* error);

}  // namespace vpc::dos

#endif  // VORK_VPC_DOS_DRIVE_H_
