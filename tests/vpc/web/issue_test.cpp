// An issue picked on a page becomes drive C: in memory: what DOS can see of it, what the
// reader is told is left out, and a disk whose renames last from run to run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vpc/web/issue.h"

namespace {

using vpc::dos::DosError;
using vpc::web::IssueFile;
using Path = std::vector<std::string>;

// The default text gives a file one byte of content, for the cases where only its name matters.
IssueFile File(const std::string& path, const std::string& text = "x") {
  return {path, std::vector<uint8_t>(text.begin(), text.end()), 0};
}

// Joins the names in the order List returns them, without sorting, so the expected strings also
// pin the listing to name order. An empty folder gives an empty string, while a failed listing
// gives a text that matches no expected list.
std::string Names(vpc::dos::Drive& drive, const Path& directory = {}) {
  std::vector<vpc::dos::EntryInfo> entries;
  if (drive.List(directory, &entries) != DosError::kNone) return "(no such folder)";
  std::string names;
  for (const auto& entry : entries) names += (names.empty() ? "" : " ") + entry.name;
  return names;
}

// The string gets its full size before the read because Read fills it in place. The count in `got`
// is not compared: a short read would leave zero bytes at the end, and the comparison with the
// expected text would fail.
std::string Text(vpc::dos::Drive& drive, const Path& path) {
  std::unique_ptr<vpc::dos::FileObject> file;
  if (drive.Open(path, vpc::dos::Access::kRead, &file) != DosError::kNone) return "(missing)";
  std::string text(file->Size(), '\0');
  uint32_t got = 0;
  file->Read(0, reinterpret_cast<uint8_t*>(text.data()), file->Size(), &got);
  return text;
}

TEST(WebIssue, WhatDosSeesOfThePickedFiles) {
  struct Case {
    const char* what;
    std::vector<IssueFile> files;
    std::string root;
    std::string skipped;  // the files left out, joined by "|"
  };
  // When every path shares one top folder, that folder is dropped; with A and B side by side both
  // stay. Names come out in upper case, so game1.chr and GAME1.CHR collide, and the earlier entry
  // in the list wins. In the two DATA cases the root reads the same either way, so only the
  // skipped path tells whether the file or the folder was kept.
  const Case kCases[] = {
      {"a picked folder is taken from inside",
       {File("MYISSUE/VORK.CHR"), File("MYISSUE/quit.ans")},
       "QUIT.ANS VORK.CHR",
       ""},
      {"an archive without a top folder",
       {File("VORK.CHR"), File("QZLOGO.CHR")},
       "QZLOGO.CHR VORK.CHR",
       ""},
      {"two top folders stay folders", {File("A/X.TXT"), File("B/Y.TXT")}, "A B", ""},
      {"names DOS cannot see are left out",
       {File("I/VORK.CHR"), File("I/Read me.txt"), File("I/.hidden"), File("I/toolongname.txt")},
       "VORK.CHR",
       "I/Read me.txt|I/.hidden|I/toolongname.txt"},
      {"a second file of the same DOS name",
       {File("I/game1.chr"), File("I/GAME1.CHR")},
       "GAME1.CHR",
       "I/GAME1.CHR"},
      {"a file where a folder of its name is",
       {File("I/DATA/X.TXT"), File("I/DATA")},
       "DATA",
       "I/DATA"},
      {"a folder where a file of its name is",
       {File("I/DATA"), File("I/DATA/X.TXT")},
       "DATA",
       "I/DATA/X.TXT"},
  };
  for (const Case& c : kCases) {
    vpc::web::IssueImage image;
    std::string error;
    // An ASSERT, since the next check dereferences the drive, which stays null when the build is
    // refused.
    ASSERT_TRUE(vpc::web::BuildIssue(c.files, &image, &error)) << c.what << ": " << error;
    EXPECT_EQ(Names(*image.drive), c.root) << c.what;
    std::string skipped;
    for (const std::string& line : image.skipped) {
      // Each skipped line starts with the path as it was picked, followed by a colon and the
      // reason. Cutting at the first colon leaves the path alone, so the wording of the reasons
      // can change without breaking the table.
      skipped += (skipped.empty() ? "" : "|") + line.substr(0, line.find(':'));
    }
    EXPECT_EQ(skipped, c.skipped) << c.what;
  }
}

TEST(WebIssue, FilesInFoldersKeepTheirContents) {
  vpc::web::IssueImage image;
  std::string error;
  ASSERT_TRUE(vpc::web::BuildIssue({File("I/art/logo.ans", "ANSI"), File("I/VORK.CHR", "MZ")},
                                   &image, &error));
  // The folder was picked as "art" in lower case but is looked up as ART, so directory names are
  // upper-cased just as file names are.
  EXPECT_EQ(Names(*image.drive, {"ART"}), "LOGO.ANS");
  EXPECT_EQ(Text(*image.drive, {"ART", "LOGO.ANS"}), "ANSI");
  EXPECT_EQ(Text(*image.drive, {"VORK.CHR"}), "MZ");
}

TEST(WebIssue, AnIssueWithNothingToOpenIsRefusedWithAReason) {
  struct Case {
    const char* what;
    std::vector<IssueFile> files;
    const char* message;
  };
  // One byte over the limit, and the only file, so its size alone causes the refusal.
  IssueFile big{"I/BIG.DAT", std::vector<uint8_t>(vpc::web::kMaxIssueBytes + 1), 0};
  const Case kCases[] = {
      {"nothing picked", {}, "the folder is empty"},
      {"no DOS names", {File("I/Read me.txt"), File("I/notes.text")}, "8.3 names"},
      {"too big", {big}, "at most 64 MiB"},
  };
  for (const Case& c : kCases) {
    vpc::web::IssueImage image;
    std::string error;
    EXPECT_FALSE(vpc::web::BuildIssue(c.files, &image, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    // The image is new for each case, so this shows that a refusal leaves the drive unset.
    EXPECT_EQ(image.drive, nullptr) << c.what;
  }
}

// The magazine renames its programs while it runs; the next run (Restart) finds them as
// the last one left them, as on a disk, and a rename never replaces a file.
TEST(WebIssue, RenamesLastFromRunToRunAndNeverReplace) {
  vpc::web::IssueImage image;
  std::string error;
  ASSERT_TRUE(
      vpc::web::BuildIssue({File("I/QZLOGO.CHR", "logo"), File("I/GAME1.CHR")}, &image, &error));
  {
    // The inner block ends the first run: its drive and the open file are destroyed before the
    // second drive is made. Whatever `next` lists must therefore have been kept by the image and
    // not by the first run's objects.
    std::unique_ptr<vpc::dos::Drive> run = vpc::web::ShareDrive(*image.drive);
    EXPECT_EQ(run->Rename({"QZLOGO.CHR"}, {"MAIN.COM"}), DosError::kNone);
    // MAIN.COM exists by now through the rename above. The refusal must leave both files alone,
    // which the later listing (GAME1.CHR still there) and the text "logo" in MAIN.COM confirm.
    EXPECT_EQ(run->Rename({"GAME1.CHR"}, {"MAIN.COM"}), DosError::kAccessDenied);
    std::unique_ptr<vpc::dos::FileObject> file;
    EXPECT_EQ(run->Create({"NEW.TXT"}, true, &file), DosError::kNone);
    EXPECT_EQ(run->MakeDirectory({"SAVES"}), DosError::kNone);
  }
  std::unique_ptr<vpc::dos::Drive> next = vpc::web::ShareDrive(*image.drive);
  EXPECT_EQ(Names(*next), "GAME1.CHR MAIN.COM NEW.TXT SAVES");
  EXPECT_EQ(Text(*next, {"MAIN.COM"}), "logo");
  EXPECT_EQ(next->RemoveDirectory({"SAVES"}), DosError::kNone);
  // The second removal proves that the first one really took the folder away.
  EXPECT_EQ(next->RemoveDirectory({"SAVES"}), DosError::kPathNotFound);
}

// The same kinds of call succeed on a drive made by BuildIssue, so a writable root is not the
// default of a MemoryDrive. Code that relies on the refusal here would break if it became so.
TEST(WebIssue, TheInterpretersDriveKeepsItsReadOnlyRoot) {
  vpc::dos::MemoryDrive z;
  z.AddRootFile("COMMAND.COM", {0xCD, 0x20});
  std::unique_ptr<vpc::dos::FileObject> file;
  EXPECT_EQ(z.Create({"NEW.TXT"}, true, &file), DosError::kAccessDenied);
  EXPECT_EQ(z.MakeDirectory({"SAVES"}), DosError::kAccessDenied);
  EXPECT_EQ(z.Rename({"COMMAND.COM"}, {"X.COM"}), DosError::kAccessDenied);
}

}  // namespace
