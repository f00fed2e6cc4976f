// The kernel's drives: C:, the magazine directory on the host, confined to that
// directory; and Z:, a drive in memory that holds the interpreter and the scratch folder
// TEMP, so that nothing temporary is ever left in the magazine folder.
#ifndef VORK_VPC_DOS_DRIVE_H_
#define VORK_VPC_DOS_DRIVE_H_

#include <cstdint>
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
  virtual DosError Write(uint32_t position, const uint8_t* buffer, uint32_t count) = 0;
  virtual uint32_t Size() = 0;
  virtual DosError Truncate(uint32_t size) = 0;
  virtual void GetTime(uint16_t* time, uint16_t* date) = 0;
  virtual DosError SetTime(uint16_t time, uint16_t date) = 0;
};

enum class Access : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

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
};

// C: on a host directory. Every component is found by listing its directory and
// matching 8.3 names case-insensitively; host names that are not valid 8.3 names are
// not seen. Directories are opened with O_NOFOLLOW from a descriptor of the root, so
// nothing outside the root is reached; symbolic links are refused (kAccessDenied for a
// file, kPathNotFound for a directory on the way), as are devices, FIFOs and sockets.
// New names are created in upper case.
std::unique_ptr<Drive> MakeHostDrive(const std::string& root, std::string* error);

// Z: in memory: read-only files at its root (the interpreter) and writable folders. With
// a writable root it is a whole disk in memory (drive C: of a page in a browser).
class MemoryDrive : public Drive {
 public:
  enum class Root : uint8_t { kReadOnly, kWritable };
  explicit MemoryDrive(Root root = Root::kReadOnly);
  // A read-only file in the root.
  void AddRootFile(const std::string& name, std::vector<uint8_t> contents);
  // A writable file anywhere below a folder that exists (canonical 8.3 components).
  void AddFile(const std::vector<std::string>& path, std::vector<uint8_t> contents, uint16_t time,
               uint16_t date);
  // A folder in the root in which programs may create files.
  void AddFolder(const std::string& name);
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

  struct Node {
    bool directory = false;
    bool read_only = false;
    std::shared_ptr<std::vector<uint8_t>> data;
    uint16_t time = 0;
    uint16_t date = (14 << 9) | (3 << 5) | 1;  // 1 March 1994
  };

 private:
  static std::string Key(const std::vector<std::string>& path);
  DosError Parent(const std::vector<std::string>& path);
  // Whether new entries may go at `path` (the root only when it is writable).
  bool MayCreate(const std::vector<std::string>& path) const {
    return path.size() >= 2 || (path.size() == 1 && root_ == Root::kWritable);
  }
  Root root_;
  std::map<std::string, Node> nodes_;  // "TEMP\\FOO.TMP" -> node
};

}  // namespace vpc::dos

#endif  // VORK_VPC_DOS_DRIVE_H_
