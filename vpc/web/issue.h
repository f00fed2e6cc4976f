// An issue opened on a page: the files of a folder or a .zip the reader picked, put on an
// in-memory drive C: for the machine. Nothing leaves the page; renames and new files stay
// on that drive until the page is closed.
#ifndef VORK_VPC_WEB_ISSUE_H_
#define VORK_VPC_WEB_ISSUE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vpc/dos/drive.h"

namespace vpc::web {

// The most an issue may hold in all: the page keeps it in memory.
inline constexpr uint64_t kMaxIssueBytes = 64ull << 20;

struct IssueFile {
  std::string path;  // relative, '/' separated, as the folder or archive names it
  std::vector<uint8_t> bytes;
  int64_t modified_unix_s = 0;
};

struct IssueImage {
  std::unique_ptr<vpc::dos::Drive> drive;
  // Files DOS cannot see (not an 8.3 name, or a second file of the same DOS name), one
  // line each for the reader.
  std::vector<std::string> skipped;
};

// Builds drive C: from the picked files. A folder or archive whose entries all lie in one
// top folder is taken from inside it. Fails with a message for the reader when nothing a
// DOS program could open is left, or the issue is too big for the page.
bool BuildIssue(const std::vector<IssueFile>& files, IssueImage* out, std::string* error);

// A drive that hands every call on to `target`, which outlives it: the kernel of each run
// owns one of these, and the issue's drive keeps its renames from run to run, as a disk.
std::unique_ptr<vpc::dos::Drive> ShareDrive(vpc::dos::Drive& target);

}  // namespace vpc::web

#endif  // VORK_VPC_WEB_ISSUE_H_
