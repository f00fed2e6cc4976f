#include "app/demo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "vpc/dos/names.h"

namespace vorkmag {

std::unique_ptr<vpc::dos::MemoryDrive> MakeDemoDrive() {
  auto drive = vpc::dos::MemoryDrive::MakeScratch();
  vpc::dos::EntryInfo entry;
  entry.date = (14 << 9) | (3 << 5) | 1;  // 1 March 1994
  for (size_t i = 0; i < kDemoFileCount; ++i) {
    const DemoFile& file = kDemoFiles[i];
    std::optional<std::string> name = vpc::dos::HostNameAsDos(file.name);
    if (!name) continue;
    drive->AddFile(*name, std::vector<uint8_t>(file.bytes, file.bytes + file.size), entry);
  }
  return drive;
}

namespace {

constexpr char kStalePrefix[] = "vorkmag-demo-";
constexpr time_t kSettledSeconds = 60;

// Every folder some process has open or works in, as far as /proc shows this user.
std::set<std::string> FoldersInUse() {
  std::set<std::string> in_use;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return in_use;
  while (struct dirent* process = ::readdir(proc)) {
    if (process->d_name[0] < '0' || process->d_name[0] > '9') continue;
    std::string base = std::string("/proc/") + process->d_name;
    std::vector<std::string> links = {base + "/cwd"};
    if (DIR* fds = ::opendir((base + "/fd").c_str())) {
      while (struct dirent* fd = ::readdir(fds)) {
        if (fd->d_name[0] != '.') links.push_back(base + "/fd/" + fd->d_name);
      }
      ::closedir(fds);
    }
    char target[4096];
    for (const std::string& link : links) {
      ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0) in_use.insert(std::string(target, static_cast<size_t>(n)));
    }
  }
  ::closedir(proc);
  return in_use;
}

// Removes `dir` when it holds regular files only; false, touching nothing, otherwise.
bool RemoveFilesAndFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::string> names;
  bool files_only = true;
  if (DIR* stream = ::fdopendir(::dup(fd))) {
    while (struct dirent* entry = ::readdir(stream)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      struct stat st {};
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        files_only = false;
      names.push_back(entry->d_name);
    }
    ::closedir(stream);
  }
  if (files_only) {
    for (const std::string& name : names) ::unlinkat(fd, name.c_str(), 0);
  }
  ::close(fd);
  return files_only && ::rmdir(dir.c_str()) == 0;
}

}  // namespace

std::vector<std::string> RemoveStaleDemoCopies() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::vector<std::string> candidates;
  if (DIR* stream = ::opendir(folder.c_str())) {
    while (struct dirent* entry = ::readdir(stream)) {
      if (std::strncmp(entry->d_name, kStalePrefix, sizeof kStalePrefix - 1) != 0 ||
          std::strlen(entry->d_name) != sizeof kStalePrefix - 1 + 6) {
        continue;
      }
      std::string path = folder + "/" + entry->d_name;
      struct stat st {};
      // A copy changed in the last minute may belong to a run that is still writing it
      // and has not opened it yet.
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
          st.st_mtime < ::time(nullptr) - kSettledSeconds) {
        candidates.push_back(path);
      }
    }
    ::closedir(stream);
  }
  std::vector<std::string> removed;
  if (candidates.empty()) return removed;
  std::set<std::string> in_use = FoldersInUse();
  for (const std::string& path : candidates) {
    char* real = ::realpath(path.c_str(), nullptr);
    std::string inside = real != nullptr ? std::string(real) + "/" : "";
    auto next = in_use.lower_bound(inside);
    bool used = real == nullptr || in_use.count(real) != 0 ||
                (next != in_use.end() && next->compare(0, inside.size(), inside) == 0);
    std::free(real);
    if (!used && RemoveFilesAndFolder(path)) removed.push_back(path);
  }
  return removed;
}

}  // namespace vorkmag
