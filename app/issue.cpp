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
               std::string* error, long live_run) {
  std::unique_ptr<vpc::dos::Drive> host =
      vpc::dos::MakeHostDrive(dir, error, live_run != 0 ? nullptr : watch);
  if (!host) return false;
  std::string why = WhyNotWritable(dir);
  issue->read_only.clear();
  issue->shared_with = 0;
  if (why.empty() && live_run == 0) {
    issue->drive = std::move(host);
    return true;
  }
  auto copy = vpc::dos::MemoryDrive::MakeScratch(kScratchCopyLimitBytes +
                                                 vpc::dos::kMemoryDriveDefaultBytes);
  std::string copy_error;
  if (!vpc::dos::CopyIntoMemory(*host, copy.get(), kScratchCopyLimitBytes, &copy_error)) {
    *error = "the issue folder " + dir +
             (why.empty()
                  ? " is being read by another vorkmag (process " + std::to_string(live_run) + ")"
                  : " cannot be written (" + why + ")") +
             " and cannot be copied into memory: " + copy_error;
    return false;
  }
  issue->drive = std::move(copy);
  if (why.empty()) {
    issue->shared_with = live_run;
  } else {
    issue->read_only = why;
  }
  return true;
}

}  // namespace vorkmag
