// A scratch copy of a folder in memory: it holds what the host drive shows of the folder,
// takes every change a DOS program makes, and none of them reaches the folder.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/vpc/dos/dos_test_util.h"
#include "vpc/dos/drive.h"

namespace vpc::dos {
namespace {

using testing::TempDir;

std::string ReadAll(Drive& drive, const std::vector<std::string>& path) {
  std::unique_ptr<FileObject> file;
  if (drive.Open(path, Access::kRead, &file) != DosError::kNone) return "(cannot open)";
  std::string text(file->Size(), '\0');
  uint32_t got = 0;
  file->Read(0, reinterpret_cast<uint8_t*>(text.data()), file->Size(), &got);
  return text.substr(0, got);
}

std::vector<std::string> Names(Drive& drive, const std::vector<std::string>& folder) {
  std::vector<EntryInfo> entries;
  std::vector<std::string> names;
  if (drive.List(folder, &entries) != DosError::kNone) return {"(cannot list)"};
  for (const EntryInfo& entry : entries) names.push_back(entry.name);
  return names;
}

TEST(ScratchDrive, CopiesWhatTheHostDriveShowsAndKeepsChangesToItself) {
  TempDir dir;
  dir.Write("LOGO.CHR", "logo");
  dir.Write("quit.ans", "bye");
  dir.Write("DOCS/OLD/NOTE.TXT", "note");
  dir.Write("a-long-host-name.txt", "unseen");
  std::filesystem::create_symlink("/etc/passwd", dir.Path("PASSWD"));
  ASSERT_EQ(::chmod(dir.Path("LOGO.CHR").c_str(), 0444), 0);
  std::set<std::string> before = dir.Listing();

  std::string error;
  std::unique_ptr<Drive> host = MakeHostDrive(dir.path(), &error);
  ASSERT_TRUE(host) << error;
  std::unique_ptr<MemoryDrive> scratch = MemoryDrive::MakeScratch();
  MemoryDrive& copy = *scratch;
  ASSERT_TRUE(CopyIntoMemory(*host, &copy, 1 << 20, &error)) << error;
  EXPECT_EQ(Names(copy, {}), (std::vector<std::string>{"DOCS", "LOGO.CHR", "QUIT.ANS"}));
  EXPECT_EQ(ReadAll(copy, {"DOCS", "OLD", "NOTE.TXT"}), "note");
  EntryInfo info;
  ASSERT_EQ(copy.Stat({"LOGO.CHR"}, &info), DosError::kNone);
  EXPECT_NE(info.attributes & kAttrReadOnly, 0) << "read-only files stay read-only";

  // What the magazine and its programs do in the root and in folders.
  std::unique_ptr<FileObject> file;
  struct Step {
    const char* what;
    DosError got;
    DosError expected;
  };
  const Step steps[] = {
      {"rename a file in the root", copy.Rename({"QUIT.ANS"}, {"MAIN.COM"}), DosError::kNone},
      {"create in the root", copy.Create({"NEW.TXT"}, true, &file), DosError::kNone},
      {"make a folder", copy.MakeDirectory({"DOCS", "NEW"}), DosError::kNone},
      {"rename a folder with what it holds", copy.Rename({"DOCS"}, {"PAPERS"}), DosError::kNone},
      {"remove a folder that holds files", copy.RemoveDirectory({"PAPERS", "OLD"}),
       DosError::kAccessDenied},
      {"remove an empty folder", copy.RemoveDirectory({"PAPERS", "NEW"}), DosError::kNone},
      {"rename onto a name in use", copy.Rename({"NEW.TXT"}, {"LOGO.CHR"}),
       DosError::kAccessDenied},
      {"delete a read-only file", copy.Delete({"LOGO.CHR"}), DosError::kAccessDenied},
  };
  for (const Step& step : steps) EXPECT_EQ(step.got, step.expected) << step.what;
  EXPECT_EQ(ReadAll(copy, {"PAPERS", "OLD", "NOTE.TXT"}), "note");
  EXPECT_EQ(Names(copy, {"PAPERS"}), (std::vector<std::string>{"OLD"}));
  EXPECT_EQ(Names(copy, {}),
            (std::vector<std::string>{"LOGO.CHR", "MAIN.COM", "NEW.TXT", "PAPERS"}));
  EXPECT_EQ(dir.Listing(), before);
  ::chmod(dir.Path("LOGO.CHR").c_str(), 0644);
}

TEST(ScratchDrive, AFolderLargerThanTheLimitIsRefusedWithAMessage) {
  TempDir dir;
  dir.Write("BIG.DAT", std::string(3000, 'x'));
  std::string error;
  std::unique_ptr<Drive> host = MakeHostDrive(dir.path(), &error);
  std::unique_ptr<MemoryDrive> scratch = MemoryDrive::MakeScratch();
  MemoryDrive& copy = *scratch;
  EXPECT_FALSE(CopyIntoMemory(*host, &copy, 2048, &error));
  EXPECT_NE(error.find("more than a copy in memory takes"), std::string::npos) << error;
}

// A sparse file of 3 GiB is refused by its size: the copy allocates none of it (the
// process's peak memory grows by far less than the file), and a FIFO in the folder is
// passed over without blocking the copy.
TEST(ScratchDrive, AHugeSparseFileIsRefusedBeforeAnythingIsAllocated) {
  TempDir dir;
  dir.Write("LOGO.CHR", "logo");
  { std::ofstream sparse(dir.Path("HUGE.DAT"), std::ios::binary); }
  std::filesystem::resize_file(dir.Path("HUGE.DAT"), 3ull << 30);
  ASSERT_EQ(::mkfifo(dir.Path("PIPE.DAT").c_str(), 0644), 0);
  struct rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  std::string error;
  std::unique_ptr<Drive> host = MakeHostDrive(dir.path(), &error);
  std::unique_ptr<MemoryDrive> scratch = MemoryDrive::MakeScratch();
  EXPECT_FALSE(CopyIntoMemory(*host, scratch.get(), 64 << 20, &error));
  EXPECT_NE(error.find("more than 64 MiB"), std::string::npos) << error;
  struct rusage after {};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "KiB more at the peak";
}

}  // namespace
}  // namespace vpc::dos
