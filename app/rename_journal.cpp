#include "app/rename_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "vpc/dos/names.h"
#include "vpc/host/terminal.h"

namespace vorkmag {

namespace {

constexpr char kHeader[] = "vorkmag renames 1\n";
// The journal's second line names the issue folder by device and inode, for journals
// kept in the state folder.
constexpr char kIssueLine[] = "issue %llu %llu\n";
constexpr int kTerminateSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

RenameJournal* g_guarded = nullptr;
struct sigaction g_previous[NSIG] = {};
bool g_installed[NSIG] = {};

// Opens the directory that holds `path`'s last component, one component at a time with
// O_NOFOLLOW from `root`, and points `leaf` at that component. Async-signal-safe.
int OpenParentOf(int root, const char* path, const char** leaf) {
  int dir = ::dup(root);
  const char* part = path;
  for (const char* slash; dir >= 0 && (slash = std::strchr(part, '/')) != nullptr;
       part = slash + 1) {
    char name[256];
    size_t n = static_cast<size_t>(slash - part);
    if (n == 0 || n >= sizeof name) {
      ::close(dir);
      return -1;
    }
    std::memcpy(name, part, n);
    name[n] = '\0';
    int next = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    dir = next;
  }
  *leaf = part;
  return dir;
}

// Gives `current` its name `original` back, never replacing a file. Async-signal-safe.
bool Undo(int root, const char* original, const char* current) {
  const char* from_leaf = nullptr;
  const char* to_leaf = nullptr;
  int from_dir = OpenParentOf(root, current, &from_leaf);
  int to_dir = OpenParentOf(root, original, &to_leaf);
  bool done = false;
  if (from_dir >= 0 && to_dir >= 0) {
    done = ::renameat2(from_dir, from_leaf, to_dir, to_leaf, RENAME_NOREPLACE) == 0;
    if (!done && (errno == EINVAL || errno == ENOSYS) &&
        ::linkat(from_dir, from_leaf, to_dir, to_leaf, 0) == 0) {
      done = ::unlinkat(from_dir, from_leaf, 0) == 0;
    }
  }
  if (from_dir >= 0) ::close(from_dir);
  if (to_dir >= 0) ::close(to_dir);
  return done;
}

bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void OnTerminate(int signal_number) {
  if (g_guarded != nullptr) g_guarded->Restore();
  ::sigaction(signal_number, &g_previous[signal_number], nullptr);
  ::raise(signal_number);
}

void RestoreGuarded() {
  if (g_guarded != nullptr) g_guarded->Restore();
}

void OnCrash(int signal_number, siginfo_t* info, void*) {
  if (g_guarded != nullptr) g_guarded->Restore();
  // The handler before ours (the default, or the sanitizers' report) runs when the
  // faulting instruction runs again, or at once for a signal that was sent.
  ::sigaction(signal_number, &g_previous[signal_number], nullptr);
  if (info == nullptr || info->si_code <= 0 || signal_number == SIGABRT) ::raise(signal_number);
}

void Install(int signal_number, void (*handler)(int), void (*crash)(int, siginfo_t*, void*)) {
  struct sigaction previous {};
  ::sigaction(signal_number, nullptr, &previous);
  // A signal the caller chose to ignore (nohup) stays ignored.
  if (handler != nullptr && previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  if (crash != nullptr) {
    action.sa_sigaction = crash;
    action.sa_flags = SA_SIGINFO;
  } else {
    action.sa_handler = handler;
  }
  ::sigaction(signal_number, &action, &g_previous[signal_number]);
  g_installed[signal_number] = true;
}

void Uninstall() {
  for (int s = 1; s < NSIG; ++s) {
    if (!g_installed[s]) continue;
    ::sigaction(s, &g_previous[s], nullptr);
    g_installed[s] = false;
  }
}

// A journal's path as the DOS path of the same file; false unless every component is an
// 8.3 name, as the host drive gives them, so that no journal, whoever wrote it, leads
// outside the folder.
bool DosPathOf(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  size_t begin = 0;
  for (;;) {
    size_t slash = path.find('/', begin);
    std::optional<std::string> part = vpc::dos::HostNameAsDos(
        path.substr(begin, slash == std::string::npos ? slash : slash - begin));
    if (!part) return false;
    parts->push_back(*part);
    if (slash == std::string::npos) return true;
    begin = slash + 1;
  }
}

// The records a journal holds in effect, oldest first: "+" lines add one, "-" lines take
// the newest equal one away; a line cut off by the end of the file never counts. At
// most kJournalLimitBytes are read, however long the file has grown meanwhile.
std::vector<std::pair<std::string, std::string>> ReadRecords(int fd,
                                                             const std::string& issue_line) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (text.size() < kJournalLimitBytes &&
         (n = ::pread(fd, buffer, std::min(sizeof buffer, kJournalLimitBytes - text.size()),
                      static_cast<off_t>(text.size()))) > 0)
    text.append(buffer, static_cast<size_t>(n));
  std::vector<std::pair<std::string, std::string>> records;
  if (text.compare(0, sizeof kHeader - 1, kHeader) != 0 ||
      text.compare(sizeof kHeader - 1, issue_line.size(), issue_line) != 0) {
    return records;
  }
  size_t at = sizeof kHeader - 1;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = text.substr(at, end - at);
    size_t tab = line.find('\t', 2);
    if (line.size() < 4 || line[1] != '\t' || tab == std::string::npos) continue;
    std::pair<std::string, std::string> record(line.substr(2, tab - 2), line.substr(tab + 1));
    std::vector<std::string> parts;
    if (!DosPathOf(record.first, &parts) || !DosPathOf(record.second, &parts)) continue;
    if (line[0] == '+') {
      records.push_back(record);
    } else if (line[0] == '-') {
      for (size_t i = records.size(); i-- > 0;) {
        if (records[i] != record) continue;
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  return records;
}

}  // namespace

RenameJournal::~RenameJournal() {
  Restore();
  if (g_guarded == this) {
    vpc::host::SetLastWords(nullptr);
    Uninstall();
    g_guarded = nullptr;
  }
  if (journal_fd_ >= 0) ::close(journal_fd_);
  if (state_fd_ >= 0) ::close(state_fd_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

bool RenameJournal::Open(const std::string& dir, std::string* error) {
  dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) {
    *error = "cannot open the directory " + dir + ": " + std::strerror(errno);
    return false;
  }
  journal_name_ = kJournalPrefix + std::to_string(::getpid());
  std::snprintf(journal_path_, sizeof journal_path_, "%s", journal_name_.c_str());
  struct stat st {};
  ::fstat(dir_fd_, &st);
  char line[64];
  std::snprintf(line, sizeof line, kIssueLine, static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  issue_line_ = line;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  if (state != nullptr && *state == '/') {
    state_dir_ = std::string(state) + "/vorkmag";
  } else if (home != nullptr && *home == '/') {
    state_dir_ = std::string(home) + "/.local/state/vorkmag";
  }
  return true;
}

long RenameJournal::LiveRunOn(const std::string& dir) {
  RenameJournal probe;
  std::string ignored;
  if (!probe.Open(dir, &ignored)) return 0;
  long live = probe.LiveIn(probe.dir_fd_, false);
  int state = probe.state_dir_.empty() ? -1
                                       : ::open(probe.state_dir_.c_str(),
                                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (live == 0 && state >= 0) live = probe.LiveIn(state, true);
  if (state >= 0) ::close(state);
  return live;
}

long RenameJournal::LiveIn(int folder, bool check_issue) const {
  long live = 0;
  for (const std::string& name : JournalNames(folder)) {
    int fd =
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (held && check_issue) {
      // In the state folder only a journal that names this issue counts.
      std::string expected = kHeader + issue_line_;
      std::string head(expected.size(), '\0');
      held = ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
             head == expected;
    }
    ::close(fd);
    if (held) {
      live = std::atol(name.c_str() + sizeof kJournalPrefix - 1);
      if (live > 0) break;
    }
  }
  return live;
}

std::vector<std::string> RenameJournal::JournalNames(int folder) {
  std::vector<std::string> names;
  int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR* stream = copy >= 0 ? ::fdopendir(copy) : nullptr) {
    while (struct dirent* entry = ::readdir(stream)) {
      if (std::strncmp(entry->d_name, kJournalPrefix, sizeof kJournalPrefix - 1) == 0)
        names.push_back(entry->d_name);
    }
    ::closedir(stream);
  } else if (copy >= 0) {
    ::close(copy);
  }
  return names;
}

std::vector<std::string> RenameJournal::RecoverEnded(vpc::dos::Drive* scratch) {
  std::vector<std::string> report;
  RecoverIn(dir_fd_, scratch, &report);
  int state = state_dir_.empty()
                  ? -1
                  : ::open(state_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (state >= 0) {
    RecoverIn(state, scratch, &report);
    ::close(state);
  }
  return report;
}

void RenameJournal::RecoverIn(int folder, vpc::dos::Drive* scratch,
                              std::vector<std::string>* report) {
  for (const std::string& name : JournalNames(folder)) {
    // A journal under this process's own name that it has not made is a stale one: an
    // earlier process had the same number before a restart.
    if (name == journal_name_ && journal_fd_ >= 0) continue;
    // O_NONBLOCK: a FIFO or device under a journal's name must not hold the start up.
    int fd = ::openat(
        folder, name.c_str(),
        (scratch != nullptr ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      continue;
    }
    // A live run holds its journal locked; only journals of runs that ended are ours. A
    // copy takes a live run's names back too, so that it starts as the issue was.
    const bool live = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (live && scratch == nullptr) {
      ::close(fd);
      continue;
    }
    // No run writes a journal this long: it is left as it is, unread, and the reader told.
    if (static_cast<uint64_t>(st.st_size) > kJournalLimitBytes) {
      unread_.push_back("the journal " + name + " is " + std::to_string(st.st_size) +
                        " bytes long, more than any run writes (" +
                        std::to_string(kJournalLimitBytes >> 20) +
                        " MiB): it was left as it is, and nothing it names was put back");
      ::close(fd);
      continue;
    }
    // A journal beside the issue goes with it when the folder is copied or moved.
    std::vector<std::pair<std::string, std::string>> records =
        ReadRecords(fd, folder == dir_fd_ ? "" : issue_line_);
    // A journal of another issue in the state folder is not ours to touch; one in the
    // issue folder that is empty or unreadable is a leftover.
    if (records.empty() && folder != dir_fd_ && st.st_size > 0) {
      ::close(fd);
      continue;
    }
    bool all = true;
    for (size_t i = records.size(); i-- > 0;) {
      const auto& [original, current] = records[i];
      if (scratch != nullptr) {
        std::vector<std::string> from, to;
        if (DosPathOf(current, &from) && DosPathOf(original, &to) &&
            scratch->Rename(from, to) == vpc::dos::DosError::kNone && !live) {
          report->push_back(current + " is " + original + " again, in the copy only");
        }
        continue;
      }
      if (Undo(dir_fd_, original.c_str(), current.c_str())) {
        report->push_back(current + " is " + original + " again");
      } else if (::faccessat(dir_fd_, current.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
        report->push_back(current + " could not be made " + original + " again (" +
                          std::strerror(errno) + ")");
        all = false;
      }
      // Otherwise the rename never happened, or was undone before the run ended.
    }
    if (all && scratch == nullptr) ::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
  }
}

void RenameJournal::Guard() {
  if (g_guarded != nullptr) return;
  g_guarded = this;
  for (int s : kTerminateSignals) Install(s, OnTerminate, nullptr);
  for (int s : kCrashSignals) Install(s, nullptr, OnCrash);
  // While the terminal is taken over its own handlers serve the terminating signals and
  // end in order; when they must end the process at once, they call this.
  vpc::host::SetLastWords(RestoreGuarded);
  holding_ = dir_fd_ >= 0 && OpenJournal();
}

void RenameJournal::Restore() {
  if (dir_fd_ < 0) return;
  bool all = true;
  for (int i = count_ - 1; i >= 0; --i) {
    Record& record = records_[i];
    if (!record.live) continue;
    if (Undo(dir_fd_, record.from, record.to) ||
        ::faccessat(dir_fd_, record.to, F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
      record.live = 0;
    } else {
      all = false;
    }
  }
  if (all) {
    count_ = 0;
    if (journal_fd_ >= 0) {
      ::unlinkat(journal_dir_fd_, journal_path_, 0);
      ::close(journal_fd_);
      journal_fd_ = -1;
    }
  }
}

bool RenameJournal::CreateIn(int folder) {
  // Another start that looks for ended runs' journals between our create and our lock
  // may take the empty file for one and remove it: then the file is made again.
  std::string header = kHeader + issue_line_;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd =
        ::openat(folder, journal_path_,
                 O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return false;
    struct stat st {};
    // Something else under the journal's name (a FIFO) is not ours to write to or remove.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      errno = EEXIST;
      return false;
    }
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0 &&
        WriteAll(fd, header.data(), header.size())) {
      journal_dir_fd_ = folder;
      journal_fd_ = fd;
      return true;
    }
    ::close(fd);
  }
  int why = errno;
  ::unlinkat(folder, journal_path_, 0);
  errno = why;
  return false;
}

bool RenameJournal::OpenJournal() {
  // Beside the issue where it can be made there (the folder may be full), else in the
  // user's state folder.
  if (journal_fd_ < 0 && !CreateIn(dir_fd_) && !state_dir_.empty()) {
    if (state_fd_ < 0) {
      std::error_code ignored;
      std::filesystem::create_directories(state_dir_, ignored);
      state_fd_ = ::open(state_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (state_fd_ >= 0) CreateIn(state_fd_);
  }
  return journal_fd_ >= 0;
}

bool RenameJournal::Append(char mark, const Record& record) {
  if (!OpenJournal()) return false;
  std::string line = std::string(1, mark) + '\t' + record.from + '\t' + record.to + '\n';
  return WriteAll(journal_fd_, line.data(), line.size()) && ::fdatasync(journal_fd_) == 0;
}

bool RenameJournal::BeforeRename(const std::string& from, const std::string& to) {
  undoing_ = -1;
  adding_ = false;
  if (dir_fd_ < 0) return true;
  // The rename back of one in effect is made first and struck from the journal after.
  for (int i = count_ - 1; i >= 0; --i) {
    const Record& record = records_[i];
    if (record.live && from == record.to && to == record.from) {
      undoing_ = i;
      return true;
    }
  }
  auto refuse = [&](const std::string& why) {
    if (refused_.empty()) refused_ = "refused to rename " + from + " to " + to + ": " + why;
    return false;
  };
  if (from.size() >= kPathBytes || to.size() >= kPathBytes ||
      from.find_first_of("\t\n") != std::string::npos ||
      to.find_first_of("\t\n") != std::string::npos) {
    return refuse("the names are too long for the journal");
  }
  int slot = count_;
  if (slot == kRecords) return refuse(std::to_string(kRecords) + " renames are in effect already");
  Record& record = records_[slot];
  std::snprintf(record.from, sizeof record.from, "%s", from.c_str());
  std::snprintf(record.to, sizeof record.to, "%s", to.c_str());
  record.live = 0;
  if (!Append('+', record)) {
    return refuse(
        "no journal of it could be written, beside the issue or in " +
        (state_dir_.empty() ? std::string("a state folder ($HOME is not set)") : state_dir_) +
        " (" + std::strerror(errno) + ")");
  }
  record.live = 1;
  count_ = slot + 1;
  adding_ = true;
  return true;
}

void RenameJournal::AfterRename(const std::string&, const std::string&, bool made) {
  int index = undoing_ >= 0 ? undoing_ : adding_ ? count_ - 1 : -1;
  bool strike = undoing_ >= 0 ? made : adding_ && !made;
  undoing_ = -1;
  adding_ = false;
  if (index < 0 || !strike) return;
  Record& record = records_[index];
  record.live = 0;
  Append('-', record);
  CloseIfDone();
}

void RenameJournal::CloseIfDone() {
  while (count_ > 0 && !records_[count_ - 1].live) count_ = count_ - 1;
  if (count_ > 0 || journal_fd_ < 0 || holding_) return;
  ::unlinkat(journal_dir_fd_, journal_path_, 0);
  ::close(journal_fd_);
  journal_fd_ = -1;
}

}  // namespace vorkmag
