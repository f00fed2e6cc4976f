#include "tools/article/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace article {

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteOutput(const std::string& source, const std::string& output,
                 const std::vector<uint8_t>& bytes, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = output + ": " + why;
    return false;
  };
  if (output.empty()) {
    *error = "the output's name is empty";
    return false;
  }
  if (output.back() == '/') return fail("names a directory, not a file");
  struct stat existing {};
  bool exists = ::lstat(output.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return fail(std::strerror(errno));
  if (exists && !S_ISREG(existing.st_mode)) {
    return fail("is " + KindOf(existing.st_mode) + "; the builder replaces only a regular file");
  }
  struct stat source_st {};
  if (exists && ::stat(source.c_str(), &source_st) == 0 && source_st.st_dev == existing.st_dev &&
      source_st.st_ino == existing.st_ino) {
    return fail("is the source itself; give the program another name");
  }

  // A dot name of our own beside the output: the rename stays on one file system, and
  // O_EXCL (through mkstemp) means no file that is already there is ever written.
  std::string temporary = FolderOf(output) + "/." + BaseOf(output) + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot make a file beside it: " + std::string(std::strerror(errno)));
  mode_t mode = exists ? existing.st_mode & 07777 : 0;
  if (!exists) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int write_errno = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    write_errno = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return fail("cannot be written: " + std::string(std::strerror(write_errno)));
  }
  // The output may have changed since it was looked at; a rename still never writes
  // into what is there, and a directory there makes it fail.
  if (::rename(temporary.c_str(), output.c_str()) != 0) {
    int rename_errno = errno;
    ::unlink(temporary.c_str());
    return fail(std::strerror(rename_errno));
  }
  return true;
}

}  // namespace article
