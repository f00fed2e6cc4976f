#include "app/issue.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorkmag {

std::string WhyNotWritable(const std::string& dir) {
  // Creating and renaming entries needs write and search permission on the folder; the
  // file system's read-only flag holds even for root, whom permissions do not stop.
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
    return std::strerror(EROFS);
  }
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return std::strerror(errno);
  }
  return "";
}

bool OpenIssue(const std::string& dir, vpc::dos::RenameWatch* watch, Issue* issue,
               std::string* error) {
  std::unique_ptr<vpc::dos::Drive> host = vpc::dos::MakeHostDrive(dir, error, watch);
  if (!host) return false;
  std::string why = WhyNotWritable(dir);
  if (why.empty()) {
    issue->drive = std::move(host);
    issue->read_only.clear();
    return true;
  }
  auto copy = vpc::dos::MemoryDrive::MakeScratch(kScratchCopyLimitBytes +
                                                 vpc::dos::kMemoryDriveDefaultBytes);
  std::string copy_error;
  if (!vpc::dos::CopyIntoMemory(*host, copy.get(), kScratchCopyLimitBytes, &copy_error)) {
    *error = "the issue folder " + dir + " cannot be written (" + why +
             ") and cannot be copied into memory: " + copy_error;
    return false;
  }
  issue->drive = std::move(copy);
  issue->read_only = why;
  return true;
}

}  // namespace vorkmag
