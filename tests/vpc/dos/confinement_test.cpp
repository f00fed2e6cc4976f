// Drive C: never reaches outside the magazine folder: links that lead out (symbolic, or
// a second hard link to a file elsewhere), climbing
// above the root, other drives and host paths are refused with the error a DOS
// program expects, and nothing outside is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/vpc/dos/dos_test_util.h"

namespace vpc::dos {
namespace {

using testing::Carry;
using testing::DosMachine;
using testing::TempDir;

class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    outside_.Write("SECRET.TXT", "secret");
    dos_.dir.Write("A.TXT", "aaa");
    dos_.dir.Write("B.TXT", "bbb");
    dos_.dir.Write("SUB/IN.TXT", "in");
    ASSERT_EQ(::symlink(outside_.Path("SECRET.TXT").c_str(), dos_.dir.Path("LINK.TXT").c_str()), 0);
    ASSERT_EQ(::symlink(outside_.path().c_str(), dos_.dir.Path("LINKDIR").c_str()), 0);
    ASSERT_EQ(::mkfifo(dos_.dir.Path("FIFO.TXT").c_str(), 0644), 0);
    outside_.Write("HARD.TXT", "outside");
    ASSERT_EQ(::link(outside_.Path("HARD.TXT").c_str(), dos_.dir.Path("HARD.TXT").c_str()), 0);
    outside_before_ = outside_.Listing();
    inside_before_ = dos_.dir.Listing();
  }

  // Calls a path service (AH) with DS:DX = `path` and, for rename, ES:DI = `to`.
  Registers PathCall(uint8_t service, const std::string& path, const std::string& to = "",
                     uint8_t al = 0) {
    uint16_t from_at = dos_.Put(path, 0);
    uint16_t to_at = dos_.Put(to, 0x100);
    uint16_t dta = dos_.Put("", 0x200);
    dos_.Int21(0x1A00, 0, 0, dta);
    return dos_.Int21(pc::Word(service, al), 0, 0, from_at, 0, to_at);
  }

  TempDir outside_;
  DosMachine dos_;
  std::set<std::string> outside_before_;
  std::set<std::string> inside_before_;
};

TEST_F(Confinement, EveryWayOutIsRefusedAndNothingIsTouched) {
  struct Case {
    const char* what;
    uint8_t service;
    uint8_t al;
    const char* path;
    const char* to;
    DosError error;
  };
  const Case cases[] = {
      {"open a link that leads out", 0x3D, 0, "LINK.TXT", "", DosError::kAccessDenied},
      {"open through a linked folder", 0x3D, 0, "LINKDIR\\SECRET.TXT", "", DosError::kPathNotFound},
      {"open a FIFO (without blocking)", 0x3D, 0, "FIFO.TXT", "", DosError::kAccessDenied},
      {"open above the root", 0x3D, 0, "..\\SECRET.TXT", "", DosError::kPathNotFound},
      {"open above the root, absolutely", 0x3D, 0, "C:\\..\\SECRET.TXT", "",
       DosError::kPathNotFound},
      {"open on another drive", 0x3D, 0, "A:\\SECRET.TXT", "", DosError::kPathNotFound},
      {"open a host path", 0x3D, 0, "/etc/passwd", "", DosError::kPathNotFound},
      {"create over a link", 0x3C, 0, "LINK.TXT", "", DosError::kAccessDenied},
      {"open a hard link for reading", 0x3D, 0, "HARD.TXT", "", DosError::kAccessDenied},
      {"open a hard link for writing", 0x3D, 2, "HARD.TXT", "", DosError::kAccessDenied},
      {"create over a hard link", 0x3C, 0, "HARD.TXT", "", DosError::kAccessDenied},
      {"delete a hard link", 0x41, 0, "HARD.TXT", "", DosError::kAccessDenied},
      {"rename a hard link", 0x56, 0, "HARD.TXT", "MINE.TXT", DosError::kAccessDenied},
      {"attributes of a hard link", 0x43, 0, "HARD.TXT", "", DosError::kAccessDenied},
      {"make a hard link read-only", 0x43, 1, "HARD.TXT", "", DosError::kAccessDenied},
      {"create in a linked folder", 0x3C, 0, "LINKDIR\\NEW.TXT", "", DosError::kPathNotFound},
      {"create above the root", 0x3C, 0, "..\\NEW.TXT", "", DosError::kPathNotFound},
      {"create a new file over a link", 0x5B, 0, "LINK.TXT", "", DosError::kFileExists},
      {"delete a link", 0x41, 0, "LINK.TXT", "", DosError::kAccessDenied},
      {"delete through a linked folder", 0x41, 0, "LINKDIR\\SECRET.TXT", "",
       DosError::kPathNotFound},
      {"rename into a linked folder", 0x56, 0, "SUB\\IN.TXT", "LINKDIR\\IN.TXT",
       DosError::kPathNotFound},
      {"rename above the root", 0x56, 0, "SUB\\IN.TXT", "..\\IN.TXT", DosError::kPathNotFound},
      {"rename a link", 0x56, 0, "LINK.TXT", "MINE.TXT", DosError::kAccessDenied},
      {"rename over an existing file", 0x56, 0, "A.TXT", "B.TXT", DosError::kAccessDenied},
      {"rename over itself in other case", 0x56, 0, "a.txt", "A.TXT", DosError::kAccessDenied},
      {"rename to another drive", 0x56, 0, "A.TXT", "Z:\\TEMP\\A.TXT", DosError::kNotSameDevice},
      {"change into a linked folder", 0x3B, 0, "LINKDIR", "", DosError::kPathNotFound},
      {"make a folder in a linked folder", 0x39, 0, "LINKDIR\\X", "", DosError::kPathNotFound},
      {"attributes of a link", 0x43, 0, "LINK.TXT", "", DosError::kAccessDenied},
      {"make a link read-only", 0x43, 1, "LINK.TXT", "", DosError::kAccessDenied},
      {"search a linked folder", 0x4E, 0, "LINKDIR\\*.*", "", DosError::kPathNotFound},
  };
  for (const Case& c : cases) {
    Registers r = PathCall(c.service, c.path, c.to, c.al);
    EXPECT_TRUE(Carry(r)) << c.what;
    EXPECT_EQ(r.ax(), static_cast<uint16_t>(c.error)) << c.what;
  }
  EXPECT_EQ(outside_.Listing(), outside_before_);
  EXPECT_EQ(outside_.Read("SECRET.TXT"), "secret");
  EXPECT_EQ(outside_.Read("HARD.TXT"), "outside");
  EXPECT_EQ(dos_.dir.Listing(), inside_before_);
  EXPECT_EQ(dos_.dir.Read("A.TXT"), "aaa");
  EXPECT_EQ(dos_.dir.Read("B.TXT"), "bbb");
  EXPECT_EQ(dos_.kernel->open_files(), 3);
}

TEST_F(Confinement, SearchesShowNeitherLinksHardLinksNorFifos) {
  Registers r = PathCall(0x4E, "*.*", "", 0);
  std::vector<std::string> names;
  uint16_t dta = dos_.Put("", 0x200);
  while (!Carry(r)) {
    std::string name = dos_.Get(static_cast<uint16_t>(dta + 30), 13);
    names.push_back(name.substr(0, name.find('\0')));
    r = dos_.Int21(0x4F00);
  }
  EXPECT_EQ(r.ax(), static_cast<uint16_t>(DosError::kNoMoreFiles));
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

TEST_F(Confinement, HostNamesAreMatchedWithoutCaseAndNewNamesAreUpperCase) {
  dos_.dir.Write("lower.txt", "lower");
  Registers r = PathCall(0x3D, "LOWER.TXT");
  ASSERT_FALSE(Carry(r));
  dos_.Int21(0x3E00, r.ax());
  r = PathCall(0x56, "Lower.Txt", "renamed.txt");
  ASSERT_FALSE(Carry(r));
  EXPECT_TRUE(dos_.dir.Exists("RENAMED.TXT"));
  EXPECT_FALSE(dos_.dir.Exists("lower.txt"));
  r = PathCall(0x3C, "made.txt");
  ASSERT_FALSE(Carry(r));
  dos_.Int21(0x3E00, r.ax());
  EXPECT_TRUE(dos_.dir.Exists("MADE.TXT"));
}

}  // namespace
}  // namespace vpc::dos
