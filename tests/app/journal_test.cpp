// The issue folder is left as found: vorkmag runs the test magazine headless with an entry
// that never ends, and whatever ends it, the folder afterwards holds the same names and
// bytes as before; after SIGKILL the next start puts the names back and says so.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shell_util.h"

namespace {

namespace fs = std::filesystem;
using vork::testing::ReadFile;

constexpr auto kWaitLimit = std::chrono::seconds(20);

class IssueFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vorkmag-journal-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "issue");
    for (const auto& entry : fs::directory_iterator(VORK_TEST_MAGAZINE))
      fs::copy_file(entry.path(), dir_ / "issue" / entry.path().filename());
    // The first game never ends, so that a run can be stopped while it runs.
    fs::copy_file(fs::path(VORK_TEST_PROGRAMS_DIR) / "hang.com", dir_ / "issue" / "GAME1.CHR",
                  fs::copy_options::overwrite_existing);
    Scenario("to-game.txt", "key Space\nkey Down Right Enter\n");
    Scenario("to-menu.txt", "key Space\nkey Down\n");
    found_ = Contents();
    // Journals that cannot be kept beside the issue go here, never into the real home.
    ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void Scenario(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
  }

  // Every name in the issue folder, hidden ones too, with its bytes.
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir_ / "issue"))
      contents[entry.path().filename().string()] = ReadFile(entry.path());
    return contents;
  }
  bool Has(const std::string& name) const { return fs::exists(dir_ / "issue" / name); }

  // Starts vorkmag on the issue under a scenario; its output goes to `log`. With
  // `no_journal_beside`, a folder takes the name its journal would have in the issue.
  pid_t Start(const std::string& scenario, const std::string& log, bool no_journal_beside = false) {
    std::string issue = (dir_ / "issue").string(), script = (dir_ / scenario).string(),
                out = (dir_ / log).string();
    pid_t pid = ::fork();
    if (pid == 0) {
      // A crash signal must leave no core file behind.
      struct rlimit no_core {};
      ::setrlimit(RLIMIT_CORE, &no_core);
      if (no_journal_beside) {
        std::string name = issue + "/.vorkmag-renames." + std::to_string(::getpid());
        ::mkdir(name.c_str(), 0755);
      }
      int in = ::open("/dev/null", O_RDONLY);
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execl(VORKMAG_PATH, VORKMAG_PATH, "--dir", issue.c_str(), "--script", script.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }

  bool WaitFor(const std::function<bool()>& ok) {
    auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < end) {
      if (ok()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The process's wait status once it has ended; it is killed when it takes too long.
  int Reap(pid_t pid) {
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "vorkmag did not end within " << kWaitLimit.count() << " s";
    }
    return status;
  }
  // Runs vorkmag under a scenario to its end; what it printed.
  std::string RunToEnd(const std::string& scenario, bool no_journal_beside = false) {
    Reap(Start(scenario, "run.log", no_journal_beside));
    return ReadFile(dir_ / "run.log");
  }

  fs::path dir_;
  std::map<std::string, std::string> found_;
};

// A scenario that stops inside the magazine, at the menu over the logo, ends the run in
// order; one whose dump cannot be written ends it with an error.
TEST_F(IssueFolder, RunsThatEndInTheMagazineLeaveItAsFound) {
  Scenario("bad-dump.txt", "key Space\nkey Down\ndump " + (dir_ / "no" / "x.bin").string() + "\n");
  for (const char* scenario : {"to-menu.txt", "bad-dump.txt"}) {
    std::string output = RunToEnd(scenario);
    EXPECT_EQ(Contents(), found_) << scenario << "\n" << output;
  }
  EXPECT_NE(ReadFile(dir_ / "run.log").find("cannot write the screen dump"), std::string::npos)
      << ReadFile(dir_ / "run.log");
}

TEST_F(IssueFolder, EverySignalThatEndsARunInAnArticlePutsTheNamesBack) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT}) {
    std::string name = ::strsignal(signal_number);
    pid_t pid = Start("to-game.txt", "run.log");
    ASSERT_TRUE(WaitFor([&] { return Has("F29.COM"); })) << name << ": the game never started";
    EXPECT_FALSE(Has("QZLOGO.CHR")) << name;
    ::kill(pid, signal_number);
    int status = Reap(pid);
    EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) != 0) << name;
    EXPECT_EQ(Contents(), found_) << name << "\n" << ReadFile(dir_ / "run.log");
  }
}

TEST_F(IssueFolder, ASigkillMidArticleIsUndoneByTheNextStart) {
  pid_t pid = Start("to-game.txt", "killed.log");
  ASSERT_TRUE(WaitFor([&] { return Has("F29.COM"); })) << ReadFile(dir_ / "killed.log");
  ::kill(pid, SIGKILL);
  Reap(pid);
  ASSERT_TRUE(Has("F29.COM") && Has("MAIN.COM")) << "SIGKILL left nothing to undo";

  std::string output = RunToEnd("to-menu.txt");
  EXPECT_NE(output.find("vorkmag: a run that was cut short had left the issue changed: F29.COM "
                        "is GAME1.CHR again"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("MAIN.COM is QZLOGO.CHR again"), std::string::npos) << output;
  EXPECT_EQ(Contents(), found_) << output;
}

// Where the issue folder takes no journal, the journal is kept in the state folder and
// the next start finds it there.
TEST_F(IssueFolder, AJournalInTheStateFolderIsFoundAfterASigkill) {
  pid_t pid = Start("to-game.txt", "killed.log", /*no_journal_beside=*/true);
  ASSERT_TRUE(WaitFor([&] { return Has("F29.COM"); })) << ReadFile(dir_ / "killed.log");
  ::kill(pid, SIGKILL);
  Reap(pid);
  fs::remove(dir_ / "issue" / (".vorkmag-renames." + std::to_string(pid)));
  EXPECT_TRUE(fs::exists(dir_ / "state" / "vorkmag" / (".vorkmag-renames." + std::to_string(pid))));

  std::string output = RunToEnd("to-menu.txt");
  EXPECT_NE(output.find("F29.COM is GAME1.CHR again"), std::string::npos) << output;
  EXPECT_EQ(Contents(), found_) << output;
  EXPECT_TRUE(fs::is_empty(dir_ / "state" / "vorkmag"));
}

// A rename that no journal can record is not made, and the reader is told why.
TEST_F(IssueFolder, ARenameThatCannotBeRecordedIsRefusedWithAMessage) {
  std::ofstream(dir_ / "state") << "a file where the state folder would be";
  std::string output = RunToEnd("to-menu.txt", /*no_journal_beside=*/true);
  EXPECT_NE(output.find("vorkmag: refused to rename VORK.CHR to INTRO.COM: no journal of it "
                        "could be written"),
            std::string::npos)
      << output;
  // The folder that took the journal's name.
  for (const auto& entry : fs::directory_iterator(dir_ / "issue")) {
    if (entry.is_directory()) fs::remove(entry.path());
  }
  EXPECT_EQ(Contents(), found_) << output;
}

// Two readers of one folder: while one reads an entry, a second start runs on a copy in
// memory, says so in one line, and leaves the first one's names alone; whichever leaves
// first, the folder is as it was once both have left.
TEST_F(IssueFolder, ASecondReaderRunsOnACopyAndLeavesTheFirstOnesNames) {
  for (bool first_leaves_first : {true, false}) {
    SCOPED_TRACE(first_leaves_first ? "the first leaves first" : "the second leaves first");
    pid_t first = Start("to-game.txt", "first.log");
    ASSERT_TRUE(WaitFor([&] { return Has("F29.COM") && Has("MAIN.COM"); }))
        << ReadFile(dir_ / "first.log");
    pid_t second = Start("to-game.txt", "second.log");
    // The second run's game starts in its copy: nothing changes in the folder.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string notice = "vorkmag: the issue folder " + (dir_ / "issue").string() +
                               " is being read by another vorkmag (process " +
                               std::to_string(first) + "), so this one runs on a scratch copy";
    EXPECT_NE(ReadFile(dir_ / "second.log").find(notice), std::string::npos)
        << ReadFile(dir_ / "second.log");
    EXPECT_TRUE(Has("F29.COM") && Has("MAIN.COM"));
    for (pid_t pid : first_leaves_first ? std::vector<pid_t>{first, second}
                                        : std::vector<pid_t>{second, first}) {
      ::kill(pid, SIGTERM);
      Reap(pid);
      // The second leaving changes nothing of the first one's.
      if (pid == second && !first_leaves_first) {
        EXPECT_TRUE(Has("F29.COM") && Has("MAIN.COM"));
      }
    }
    EXPECT_EQ(Contents(), found_) << ReadFile(dir_ / "first.log") << ReadFile(dir_ / "second.log");
  }
}

// A journal only ever names files inside the issue: one that names others, whoever
// wrote it, moves nothing, and is cleared away like any journal of an ended run.
TEST_F(IssueFolder, AJournalNamingFilesOutsideTheIssueMovesNothing) {
  std::ofstream(dir_ / "SECRET.TXT") << "mine";
  std::ofstream(dir_ / "issue" / ".vorkmag-renames.1")
      << "vorkmag renames 1\nissue 0 0\n+\tGAME2.CHR\t../SECRET.TXT\n"
      << "+\t../TAKEN.CHR\tGAME3.CHR\n+\t/tmp/X\tGAME4.CHR\n";
  std::string output = RunToEnd("to-menu.txt");
  EXPECT_EQ(ReadFile(dir_ / "SECRET.TXT"), "mine");
  EXPECT_FALSE(fs::exists(dir_ / "TAKEN.CHR"));
  EXPECT_EQ(Contents(), found_) << output;
}

}  // namespace
