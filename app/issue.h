// Drive C: for a run: the issue folder on the host, or a scratch copy of it in memory
// when the folder cannot be written, since the magazine's renames would fail there with
// nothing to say why.
#ifndef VORK_APP_ISSUE_H_
#define VORK_APP_ISSUE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "vpc/dos/drive.h"

namespace vorkmag {

// The most file contents a scratch copy of a folder holds.
inline constexpr uint64_t kScratchCopyLimitBytes = 64ull << 20;

// Why the process cannot make and rename files in `dir` ("read-only file system",
// "permission denied"), or "" when it can.
std::string WhyNotWritable(const std::string& dir);

struct Issue {
  std::unique_ptr<vpc::dos::Drive> drive;
  // When the issue runs on a scratch copy in memory: why the folder cannot be written.
  std::string read_only;
  // Or the process number of the live run of vorkmag that reads the folder.
  long shared_with = 0;
};

// Opens `dir` as C:, or copies it into memory when it cannot be written or when
// `live_run` (a process number, or 0) reads it already. False with a message when the
// folder can be neither opened nor copied.
// The host drive tells `watch` (may be nullptr) of its renames.
bool OpenIssue(const std::string& dir, vpc::dos::RenameWatch* watch, Issue* issue,
               std::string* error, long live_run = 0);

}  // namespace vorkmag

#endif  // VORK_APP_ISSUE_H_
