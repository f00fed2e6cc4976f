// C: on a host directory, reached only through descriptors opened from the root's
// descriptor with O_NOFOLLOW, so that no name a program gives and no link in the folder
// leads outside it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vpc/dos/drive.h"

namespace vpc::dos {

namespace {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

enum class Kind : uint8_t { kFile, kDirectory, kRefused };

struct Found {
  std::string host_name;
  Kind kind = Kind::kRefused;
  struct stat st {};
};

constexpr uint64_t kLargestFile = 0xFFFFFFFFull;

// A regular file with one name. A second hard link may be a file outside the folder, so
// such files are refused as symbolic links are.
bool IsPlainFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// A full file system, a quota, or the file size limit: to DOS, a full disk.
bool IsOutOfSpace(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

EntryInfo InfoOf(const std::string& name, const struct stat& st) {
  EntryInfo info;
  info.name = name;
  if (S_ISDIR(st.st_mode)) {
    info.attributes = kAttrDirectory;
  } else {
    info.attributes = kAttrArchive;
    info.size = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  }
  if ((st.st_mode & S_IWUSR) == 0) info.attributes |= kAttrReadOnly;
  DosTimeOf(st.st_mtime, &info.time, &info.date);
  return info;
}

class HostFile : public FileObject {
 public:
  explicit HostFile(UniqueFd fd) : fd_(std::move(fd)) {}

  DosError Read(uint32_t position, uint8_t* buffer, uint32_t count, uint32_t* got) override {
    *got = 0;
    while (*got < count) {
      ssize_t n =
          ::pread(fd_.get(), buffer + *got, count - *got, static_cast<off_t>(position) + *got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return DosError::kAccessDenied;
      if (n == 0) break;
      *got += static_cast<uint32_t>(n);
    }
    return DosError::kNone;
  }
  DosError Write(uint32_t position, const uint8_t* buffer, uint32_t count,
                 uint32_t* written) override {
    *written = 0;
    // DOS's file pointer ends at 4 GiB - 1: a file grows no further.
    count = static_cast<uint32_t>(std::min<uint64_t>(count, kLargestFile - position));
    while (*written < count) {
      ssize_t n = ::pwrite(fd_.get(), buffer + *written, count - *written,
                           static_cast<off_t>(position) + *written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && IsOutOfSpace(errno)) break;
      if (n <= 0) return *written > 0 ? DosError::kNone : DosError::kAccessDenied;
      *written += static_cast<uint32_t>(n);
    }
    return DosError::kNone;
  }
  uint32_t Size() override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return 0;
    return st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  }
  DosError Truncate(uint32_t size) override {
    if (::ftruncate(fd_.get(), static_cast<off_t>(size)) == 0) return DosError::kNone;
    return IsOutOfSpace(errno) ? DosError::kDiskFull : DosError::kAccessDenied;
  }
  void GetTime(uint16_t* time, uint16_t* date) override {
    struct stat st {};
    ::fstat(fd_.get(), &st);
    DosTimeOf(st.st_mtime, time, date);
  }
  DosError SetTime(uint16_t time, uint16_t date) override {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(UnixTimeOf(time, date));
    times[1].tv_nsec = 0;
    return ::futimens(fd_.get(), times) == 0 ? DosError::kNone : DosError::kAccessDenied;
  }

 private:
  UniqueFd fd_;
};

class HostDrive : public Drive {
 public:
  HostDrive(UniqueFd root, RenameWatch* watch) : root_(std::move(root)), watch_(watch) {}

  DosError Stat(const std::vector<std::string>& path, EntryInfo* info) override {
    if (path.empty()) {
      info->name.clear();
      info->attributes = kAttrDirectory;
      return DosError::kNone;
    }
    UniqueFd dir;
    DosError e = OpenParent(path, &dir);
    if (e != DosError::kNone) return e;
    Found found;
    if (!FindEntry(dir.get(), path.back(), &found)) return DosError::kFileNotFound;
    if (found.kind == Kind::kRefused) return DosError::kAccessDenied;
    *info = InfoOf(path.back(), found.st);
    return DosError::kNone;
  }

  DosError Open(const std::vector<std::string>& path, Access access,
                std::unique_ptr<FileObject>* file) override {
    if (path.empty()) return DosError::kAccessDenied;
    UniqueFd dir;
    DosError e = OpenParent(path, &dir);
    if (e != DosError::kNone) return e;
    Found found;
    if (!FindEntry(dir.get(), path.back(), &found)) return DosError::kFileNotFound;
    if (found.kind != Kind::kFile) return DosError::kAccessDenied;
    if (access != Access::kRead && (found.st.st_mode & S_IWUSR) == 0)
      return DosError::kAccessDenied;
    int flags = access == Access::kRead ? O_RDONLY : access == Access::kWrite ? O_WRONLY : O_RDWR;
    return OpenFound(dir.get(), found.host_name, flags, file);
  }

  DosError Create(const std::vector<std::string>& path, bool exclusive,
                  std::unique_ptr<FileObject>* file) override {
    if (path.empty()) return DosError::kAccessDenied;
    UniqueFd dir;
    DosError e = OpenParent(path, &dir);
    if (e != DosError::kNone) return e;
    Found found;
    if (FindEntry(dir.get(), path.back(), &found)) {
      if (exclusive) return DosError::kFileExists;
      if (found.kind != Kind::kFile || (found.st.st_mode & S_IWUSR) == 0) {
        return DosError::kAccessDenied;
      }
      return OpenFound(dir.get(), found.host_name, O_RDWR | O_TRUNC, file);
    }
    int fd = ::openat(dir.get(), path.back().c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return errno == EEXIST ? DosError::kAccessDenied : DosError::kAccessDenied;
    *file = std::make_unique<HostFile>(UniqueFd(fd));
    return DosError::kNone;
  }

  DosError Delete(const std::vector<std::string>& path) override {
    if (path.empty()) return DosError::kAccessDenied;
    UniqueFd dir;
    DosError e = OpenParent(path, &dir);
    if (e != DosError::kNone) return e;
    Found found;
    if (!FindEntry(dir.get(), path.back(), &found)) return DosError::kFileNotFound;
    if (found.kind != Kind::kFile || (found.st.st_mode & S_IWUSR) == 0)
      return DosError::kAccessDenied;
    return ::unlinkat(dir.get(), found.host_name.c_str(), 0) == 0 ? DosError::kNone
                                                                  : DosError::kAccessDenied;
  }

  DosError Rename(const std::vector<std::string>& from,
                  const std::vector<std::string>& to) override {
    if (from.empty() || to.empty()) return DosError::kAccessDenied;
    UniqueFd from_dir, to_dir;
    std::string from_host, to_host;
    DosError e = OpenParent(from, &from_dir, &from_host);
    if (e != DosError::kNone) return e;
    Found source;
    if (!FindEntry(from_dir.get(), from.back(), &source)) return DosError::kFileNotFound;
    if (source.kind == Kind::kRefused) return DosError::kAccessDenied;
    e = OpenParent(to, &to_dir, &to_host);
    if (e != DosError::kNone) return e;
    Found target;
    if (FindEntry(to_dir.get(), to.back(), &target)) return DosError::kAccessDenied;
    // A directory is renamed where it is; DOS moves only files between directories.
    if (source.kind == Kind::kDirectory &&
        !std::equal(from.begin(), from.end() - 1, to.begin(), to.end() - 1)) {
      return DosError::kAccessDenied;
    }
    const char* old_name = source.host_name.c_str();
    const char* new_name = to.back().c_str();
    from_host += source.host_name;
    to_host += to.back();
    if (watch_ != nullptr && !watch_->BeforeRename(from_host, to_host)) {
      return DosError::kAccessDenied;
    }
    bool made = RenameNoReplace(from_dir.get(), old_name, to_dir.get(), new_name,
                                source.kind == Kind::kFile);
    if (watch_ != nullptr) watch_->AfterRename(from_host, to_host, made);
    return made ? DosError::kNone : DosError::kAccessDenied;
  }

  DosError MakeDirectory(const std::vector<std::string>& path) override {
    if (path.empty()) return DosError::kAccessDenied;
    UniqueFd dir;
    DosError e = OpenParent(path, &dir);
    if (e != DosError::kNone) return e;
    Found found;
    if (FindEntry(dir.get(), path.back(), &found)) return DosError::kAccessDenied;
    return ::mkdirat(dir.get(), path.back().c_str(), 0755) == 0 ? DosError::kNone
                                                                : DosError::kAccessDenied;
  }

  DosError RemoveDirectory(const std::vector<std::string>& path) override {
    if (path.empty()) return DosError::kAccessDenied;
    UniqueFd dir;
    DosError e = OpenParent(path, &dir);
    if (e != DosError::kNone) return e;
    Found found;
    if (!FindEntry(dir.get(), path.back(), &found) || found.kind != Kind::kDirectory) {
      return DosError::kPathNotFound;
    }
    return ::unlinkat(dir.get(), found.host_name.c_str(), AT_REMOVEDIR) == 0
               ? DosError::kNone
               : DosError::kAccessDenied;
  }

  DosError List(const std::vector<std::string>& directory,
                std::vector<EntryInfo>* entries) override {
    UniqueFd dir;
    DosError e = OpenDirectory(directory, &dir);
    if (e != DosError::kNone) return e;
    std::vector<std::pair<std::string, std::string>> names;  // DOS name, host name
    if (!ReadNames(dir.get(), &names)) return DosError::kPathNotFound;
    entries->clear();
    std::string last;
    for (const auto& [dos_name, host_name] : names) {
      if (dos_name == last) continue;  // the preferred host entry came first
      last = dos_name;
      struct stat st {};
      if (::fstatat(dir.get(), host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!IsPlainFile(st) && !S_ISDIR(st.st_mode)) continue;
      entries->push_back(InfoOf(dos_name, st));
    }
    return DosError::kNone;
  }

  DosError ListOpen(const std::vector<std::string>& directory, const ListedEntry& each) override {
    UniqueFd dir;
    DosError e = OpenDirectory(directory, &dir);
    if (e != DosError::kNone) return e;
    std::vector<std::pair<std::string, std::string>> names;  // DOS name, host name
    if (!ReadNames(dir.get(), &names)) return DosError::kPathNotFound;
    std::string last;
    for (const auto& [dos_name, host_name] : names) {
      if (dos_name == last) continue;  // the preferred host entry came first
      last = dos_name;
      struct stat st {};
      if (::fstatat(dir.get(), host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!IsPlainFile(st) && !S_ISDIR(st.st_mode)) continue;
      std::unique_ptr<FileObject> file;
      if (IsPlainFile(st) && OpenFound(dir.get(), host_name, O_RDONLY, &file) != DosError::kNone)
        file.reset();
      if (!each(InfoOf(dos_name, st), std::move(file))) break;
    }
    return DosError::kNone;
  }

  DosError SetReadOnly(const std::vector<std::string>& path, bool read_only) override {
    if (path.empty()) return DosError::kAccessDenied;
    UniqueFd dir;
    DosError e = OpenParent(path, &dir);
    if (e != DosError::kNone) return e;
    Found found;
    if (!FindEntry(dir.get(), path.back(), &found)) return DosError::kFileNotFound;
    if (found.kind != Kind::kFile) return DosError::kAccessDenied;
    UniqueFd fd(::openat(dir.get(), found.host_name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return DosError::kAccessDenied;
    mode_t mode = found.st.st_mode & 07777;
    mode =
        read_only ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return ::fchmod(fd.get(), mode) == 0 ? DosError::kNone : DosError::kAccessDenied;
  }

  DosError Space(DriveSpace* space) override {
    struct statvfs st {};
    if (::fstatvfs(root_.get(), &st) != 0) return DosError::kInvalidDrive;
    space->total_bytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    // What an ordinary user may still write, without the blocks kept for root.
    space->free_bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return DosError::kNone;
  }

 private:
  // All host names in `dir` that DOS can see, sorted by DOS name; of names that differ
  // only in case, the upper-case one first, then in host order of bytes.
  static bool ReadNames(int dir, std::vector<std::pair<std::string, std::string>>* names) {
    int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return false;
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
      ::close(copy);
      return false;
    }
    while (struct dirent* entry = ::readdir(stream)) {
      std::optional<std::string> dos_name = HostNameAsDos(entry->d_name);
      if (dos_name) names->emplace_back(*dos_name, entry->d_name);
    }
    ::closedir(stream);
    std::sort(names->begin(), names->end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      bool a_exact = a.first == a.second, b_exact = b.first == b.second;
      if (a_exact != b_exact) return a_exact;
      return a.second < b.second;
    });
    return true;
  }

  static bool FindEntry(int dir, const std::string& name, Found* found) {
    std::vector<std::pair<std::string, std::string>> names;
    if (!ReadNames(dir, &names)) return false;
    for (const auto& [dos_name, host_name] : names) {
      if (dos_name != name) continue;
      found->host_name = host_name;
      if (::fstatat(dir, host_name.c_str(), &found->st, AT_SYMLINK_NOFOLLOW) != 0) return false;
      found->kind = IsPlainFile(found->st)       ? Kind::kFile
                    : S_ISDIR(found->st.st_mode) ? Kind::kDirectory
                                                 : Kind::kRefused;
      return true;
    }
    return false;
  }

  static bool RenameNoReplace(int from_dir, const char* old_name, int to_dir, const char* new_name,
                              bool file) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(from_dir, old_name, to_dir, new_name, RENAME_NOREPLACE) == 0) return true;
    bool no_replace_unknown = errno == EINVAL || errno == ENOSYS;
#else
    // C libraries without renameat2 (Emscripten's) take the link path below.
    bool no_replace_unknown = true;
#endif
    if (no_replace_unknown && file) {
      // File systems without RENAME_NOREPLACE: a new link never replaces anything.
      if (::linkat(from_dir, old_name, to_dir, new_name, 0) != 0) return false;
      ::unlinkat(from_dir, old_name, 0);
      return true;
    }
    return false;
  }

  // `host_path`, when given, gets the directory's host path from the root, each
  // component followed by '/'.
  DosError OpenDirectory(const std::vector<std::string>& parts, UniqueFd* out,
                         std::string* host_path = nullptr) const {
    UniqueFd dir(::openat(root_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return DosError::kPathNotFound;
    for (const std::string& part : parts) {
      Found found;
      if (!FindEntry(dir.get(), part, &found) || found.kind != Kind::kDirectory) {
        return DosError::kPathNotFound;
      }
      UniqueFd next(::openat(dir.get(), found.host_name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.get() < 0) return DosError::kPathNotFound;
      if (host_path != nullptr) *host_path += found.host_name + '/';
      dir = std::move(next);
    }
    *out = std::move(dir);
    return DosError::kNone;
  }

  DosError OpenParent(const std::vector<std::string>& path, UniqueFd* out,
                      std::string* host_path = nullptr) const {
    return OpenDirectory(std::vector<std::string>(path.begin(), path.end() - 1), out, host_path);
  }

  static DosError OpenFound(int dir, const std::string& host_name, int flags,
                            std::unique_ptr<FileObject>* file) {
    // O_NONBLOCK keeps a FIFO swapped in after the listing from blocking the open; the
    // descriptor is checked to be a regular file before it is used.
    UniqueFd fd(
        ::openat(dir, host_name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return DosError::kAccessDenied;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !IsPlainFile(st)) return DosError::kAccessDenied;
    int status = ::fcntl(fd.get(), F_GETFL);
    if (status >= 0) ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
    *file = std::make_unique<HostFile>(std::move(fd));
    return DosError::kNone;
  }

  UniqueFd root_;
  RenameWatch* watch_;
};

}  // namespace

std::unique_ptr<Drive> MakeHostDrive(const std::string& root, std::string* error,
                                     RenameWatch* watch) {
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    *error = "cannot open the directory " + root + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<HostDrive>(std::move(fd), watch);
}

}  // namespace vpc::dos
