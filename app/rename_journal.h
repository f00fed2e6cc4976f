// The renames a run makes in the issue folder (an entry's .CHR to its .COM name, the logo
// to MAIN.COM), written to a journal in the folder before each is made, so that every
// way out puts the names back, and a start after one that could not (SIGKILL, a power
// loss) puts them back first. The journal is a dot file, which DOS cannot see, named
// after the process and locked while the process lives; where the folder takes no new
// file it is kept in the user's state folder ($XDG_STATE_HOME/vorkmag).
#ifndef VORK_APP_RENAME_JOURNAL_H_
#define VORK_APP_RENAME_JOURNAL_H_

#include <signal.h>

#include <string>
#include <vector>

#include "vpc/dos/drive.h"

namespace vorkmag {

inline constexpr char kJournalPrefix[] = ".vorkmag-renames.";
// The longest journal a start reads: far more than a run writes (a line of some 40
// bytes for each rename and each one undone).
inline constexpr size_t kJournalLimitBytes = 16u << 20;

class RenameJournal : public vpc::dos::RenameWatch {
 public:
  RenameJournal() = default;
  // Puts the names back.
  ~RenameJournal() override;
  RenameJournal(const RenameJournal&) = delete;
  RenameJournal& operator=(const RenameJournal&) = delete;

  // The process number of a live run of vorkmag on the issue folder `dir`, one that
  // holds a journal of it locked (beside the issue or in the state folder), or 0.
  static long LiveRunOn(const std::string& dir);

  // Opens the folder the journal keeps; false with a message.
  bool Open(const std::string& dir, std::string* error);

  // Puts back the names that the journals of runs that have ended left in the folder;
  // a line for the reader per name, put back or not. With `scratch`, a copy of a folder
  // that cannot be written, the names are put back in the copy and the folder is left.
  std::vector<std::string> RecoverEnded(vpc::dos::Drive* scratch = nullptr);

  // From now until Restore, terminating and crash signals put the names back before the
  // process ends; the journal is the one they use. The journal is made now and held
  // locked to the end, so that another run on the folder sees this one.
  void Guard();

  // Undoes the renames in effect, newest first, and removes the journal when all are
  // undone. Async-signal-safe: the signal handlers call it.
  void Restore();

  // Journals RecoverEnded left unread because they are longer than any run writes: a
  // line for the reader each.
  const std::vector<std::string>& unread() const { return unread_; }

  // When a rename was refused because it could not be recorded: why, for the reader.
  const std::string& refused() const { return refused_; }

  bool BeforeRename(const std::string& from, const std::string& to) override;
  void AfterRename(const std::string& from, const std::string& to, bool made) override;

 private:
  static constexpr size_t kPathBytes = 128;
  static constexpr int kRecords = 256;
  struct Record {
    char from[kPathBytes];
    char to[kPathBytes];
    volatile sig_atomic_t live;
  };

  void RecoverIn(int folder, vpc::dos::Drive* scratch, std::vector<std::string>* report);
  // The names of the journals in `folder`.
  static std::vector<std::string> JournalNames(int folder);
  // The process number of a journal in `folder` that a live run holds locked, or 0;
  // `check_issue`: only one that names this issue.
  long LiveIn(int folder, bool check_issue) const;
  bool CreateIn(int folder);
  // Makes the journal if there is none yet: beside the issue, else in the state folder.
  bool OpenJournal();
  bool Append(char mark, const Record& record);
  void CloseIfDone();

  int dir_fd_ = -1;
  int journal_fd_ = -1;
  int journal_dir_fd_ = -1;  // the folder the journal is in: the issue's or state_fd_
  int state_fd_ = -1;
  std::string state_dir_;   // $XDG_STATE_HOME/vorkmag
  std::string issue_line_;  // the issue folder's device and inode, as the journal names it
  std::string journal_name_;
  char journal_path_[64] = {};  // journal_name_ for the signal handlers
  Record records_[kRecords] = {};
  volatile sig_atomic_t count_ = 0;
  std::string refused_;
  std::vector<std::string> unread_;
  int undoing_ = -1;  // the record BeforeRename found the rename to undo
  bool adding_ = false;
  bool holding_ = false;  // the journal stays while the run lasts, renames or none
};

}  // namespace vorkmag

#endif  // VORK_APP_RENAME_JOURNAL_H_
