// The kernel at its limits: DOS programs written to break it (file positions near 4 GiB,
// handle tables edited by hand, paths longer than DOS takes, disks that fill up), device
// names where files are named, the space a drive reports, searches while the folder
// changes, and reads of the console after the host's input has ended. Each gets the answer DOS
// gives, and the host stays whole.
#include <signal.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "tests/vpc/dos/dos_test_util.h"
#include "vpc/bios/keyboard.h"
#include "vpc/bios/keycodes.h"

namespace vpc::dos {
namespace {

using testing::Carry;
using testing::DosMachine;

std::optional<uint32_t> ZSize(DosMachine& dos, const std::vector<std::string>& path) {
  EntryInfo info;
  if (dos.kernel->z_drive().Stat(path, &info) != DosError::kNone) return std::nullopt;
  return info.size;
}

TEST(Limits, ProgramsThatPushTheKernelGetDosAnswers) {
  struct Case {
    const char* what;
    const char* program;
    const char* tail;
    std::map<std::string, std::string> files;  // the magazine folder, before and after
    uint64_t z_capacity;
    std::optional<uint32_t> z_file_size;  // of Z:\TEMP\A or Z:\TEMP\F afterwards
  };
  const Case cases[] = {
      {"writes whose end passes 4 GiB", "bigseek.com", "", {}, kMemoryDriveDefaultBytes, 2},
      {"a handle table entry copied by hand, then forced onto its original",
       "dupjft.com",
       "",
       {{"DATA.TXT", "data"}},
       kMemoryDriveDefaultBytes,
       std::nullopt},
      {"a path one character longer than DOS takes",
       "longpath.com",
       "",
       {{"HELLO.BA", "cut"}, {"HELLO.BAK", "whole"}},
       kMemoryDriveDefaultBytes,
       std::nullopt},
      {"the memory drive filled to the byte", "fill.com", " Z:\\TEMP\\F", {}, 10500, 10500},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    dos.kernel->z_drive().SetCapacity(c.z_capacity);
    dos.AddProgram(c.program, "PROG.COM");
    for (const auto& [name, bytes] : c.files) dos.dir.Write(name, bytes);
    EXPECT_EQ(dos.Run("PROG.COM", c.tail), 0) << c.what << "\n" << dos.console;
    for (const auto& [name, bytes] : c.files) {
      EXPECT_EQ(dos.dir.Read(name), bytes) << c.what << ": " << name;
    }
    if (c.z_file_size) {
      std::string name = std::string(c.program) == "fill.com" ? "F" : "A";
      EXPECT_EQ(ZSize(dos, {"TEMP", name}), c.z_file_size) << c.what;
    }
    EXPECT_EQ(dos.kernel->open_files(), 3) << c.what;
  }
}

// The file size limit stands in for a full disk or a quota: the host refuses the bytes
// past it as a full file system does.
TEST(Limits, AFullHostDiskGivesAShortWrite) {
  constexpr rlim_t kLimitBytes = 4500;
  DosMachine dos;
  dos.AddProgram("fill.com", "FILL.COM");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = kLimitBytes;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  int code = dos.Run("FILL.COM", " FULL.DAT");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(code, 0) << dos.console;
  EXPECT_EQ(dos.dir.Read("FULL.DAT").size(), kLimitBytes);
}

// A temporary file deleted while open holds its bytes until its handle goes; then the
// space is free again, so pipes that come and go never fill the drive.
TEST(Limits, TheMemoryDrivesSpaceComesBackWhenTheLastHandleGoes) {
  DosMachine dos;
  dos.kernel->z_drive().SetCapacity(1000);
  uint16_t name = dos.Put("Z:\\TEMP\\PIPE");
  uint16_t data = dos.Put(std::string(900, 'p'), 0x100);
  for (int round = 0; round < 3; ++round) {
    Registers file = dos.Int21(0x3C00, 0, 0, name);
    ASSERT_FALSE(Carry(file)) << round;
    EXPECT_EQ(dos.Int21(0x4000, file.ax(), 900, data).ax(), 900) << round;
    EXPECT_FALSE(Carry(dos.Int21(0x4100, 0, 0, name))) << round;
    // Still held by the open handle: a second file gets only what is left.
    Registers other = dos.Int21(0x3C00, 0, 0, dos.Put("Z:\\TEMP\\OTHER", 0x80));
    EXPECT_EQ(dos.Int21(0x4000, other.ax(), 900, data).ax(), 100) << round;
    dos.Int21(0x3E00, other.ax());
    dos.Int21(0x4100, 0, 0, dos.Put("Z:\\TEMP\\OTHER", 0x80));
    dos.Int21(0x3E00, file.ax());
  }
  EXPECT_EQ(dos.Int21(0x3600, 0, 0, kDriveZ + 1).bx(), 1000 / 512);
}

TEST(Limits, FreeSpaceIsTheDrivesOwnInClustersDosCanCount) {
  DosMachine dos;
  dos.kernel->z_drive().SetCapacity(1 << 20);
  Registers file = dos.Int21(0x3C00, 0, 0, dos.Put("Z:\\TEMP\\USED"));
  ASSERT_FALSE(Carry(file));
  dos.Int21(0x4200, file.ax(), 1, 0x9000);              // position 100 KiB - 4 KiB ...
  dos.Int21(0x4000, file.ax(), 0, dos.Put("", 0x100));  // ... and the file grown to it
  Registers z = dos.Int21(0x3600, 0, 0, kDriveZ + 1);
  EXPECT_EQ(z.ax(), 1);
  EXPECT_EQ(z.cx(), 512);
  EXPECT_EQ(z.dx(), 2048);
  EXPECT_EQ(z.bx(), 2048 - 0x19000 / 512);

  Registers c = dos.Int21(0x3600, 0, 0, kDriveC + 1);
  struct statvfs st {};
  ASSERT_EQ(::statvfs(dos.dir.path().c_str(), &st), 0);
  uint64_t free_bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  uint64_t cluster = static_cast<uint64_t>(c.ax()) * c.cx();
  EXPECT_EQ(c.cx(), 512);
  EXPECT_TRUE(c.ax() >= 1 && c.ax() <= 64 && (c.ax() & (c.ax() - 1)) == 0) << c.ax();
  EXPECT_LE(c.bx(), c.dx());
  if (free_bytes >= 64ull * 512 * 0xFFFF) {
    EXPECT_EQ(c.bx(), 0xFFFF);
  } else {
    // Other programs may write meanwhile: within a few clusters of what the host says.
    EXPECT_NEAR(static_cast<double>(c.bx() * cluster), static_cast<double>(free_bytes),
                8.0 * static_cast<double>(cluster));
  }
  EXPECT_EQ(dos.Int21(0x3600, 0, 0, 1).ax(), 0xFFFF);  // A: is no drive
}

TEST(Limits, DeviceNamesNeverNameFiles) {
  struct Case {
    const char* what;
    uint16_t ax;
    const char* path;
    const char* to;
    DosError error;            // kNone: the call succeeds
    uint16_t device_info = 0;  // of the handle it opened
  };
  const Case cases[] = {
      {"create CON", 0x3C00, "CON", "", DosError::kNone, 0x80D3},
      {"create CON with a trailing backslash", 0x3C00, "CON\\", "", DosError::kNone, 0x80D3},
      {"create NUL with an extension in a folder", 0x3C00, "SUB\\nul.txt", "", DosError::kNone,
       0x8084},
      {"open a file the host holds under a device's name", 0x3D00, "AUX.TXT", "", DosError::kNone,
       0x80C0},
      {"rename a file to CON", 0x5600, "NOTES.TXT", "CON", DosError::kAccessDenied},
      {"rename a file to LPT1 with an extension", 0x5600, "NOTES.TXT", "SUB\\LPT1.DOC",
       DosError::kAccessDenied},
      {"rename the file the host holds under AUX", 0x5600, "AUX.TXT", "FREE.TXT",
       DosError::kAccessDenied},
      {"delete the file the host holds under AUX", 0x4100, "AUX.TXT", "", DosError::kAccessDenied},
      {"make a folder named PRN", 0x3900, "PRN", "", DosError::kAccessDenied},
      {"remove the folder the host holds under NUL", 0x3A00, "NUL", "", DosError::kPathNotFound},
      {"run the program the host holds under CON", 0x4B00, "CON.COM", "", DosError::kFileNotFound},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    dos.dir.Write("NOTES.TXT", "notes");
    dos.dir.Write("AUX.TXT", "aux");
    dos.dir.Write("SUB/KEEP.TXT", "keep");
    dos.dir.Write("NUL/KEEP.TXT", "keep");
    dos.dir.Write("CON.COM", std::string("\xB8\x00\x4C\xCD\x21", 5));
    auto before = dos.dir.Listing();
    Registers r = dos.Int21(c.ax, 0, 0, dos.Put(c.path), 0, dos.Put(c.to, 0x100));
    if (c.error == DosError::kNone) {
      ASSERT_FALSE(Carry(r)) << c.what << ": error " << r.ax();
      EXPECT_EQ(dos.Int21(0x4400, r.ax()).dx(), c.device_info) << c.what;
      dos.Int21(0x3E00, r.ax());
    } else {
      EXPECT_TRUE(Carry(r)) << c.what;
      EXPECT_EQ(r.ax(), static_cast<uint16_t>(c.error)) << c.what;
    }
    EXPECT_EQ(dos.dir.Listing(), before) << c.what;
    EXPECT_EQ(dos.dir.Read("NOTES.TXT"), "notes") << c.what;
    EXPECT_EQ(dos.dir.Read("AUX.TXT"), "aux") << c.what;
  }
}

TEST(Limits, PathsAndDirectoriesPastDosLimitsAreNotFound) {
  DosMachine dos;
  dos.dir.Write("A.TXT", "a");
  // 127 characters reach the file; 128 are one too many.
  std::string dots;
  for (int i = 0; i < 61; ++i) dots += ".\\";
  for (const std::string& path : {dots + "A.TXT", "\\" + dots + "A.TXT"}) {
    bool too_long = path.size() > 127;
    Registers r = dos.Int21(0x3D00, 0, 0, dos.Put(path));
    EXPECT_EQ(Carry(r), too_long) << path.size();
    if (too_long) {
      EXPECT_EQ(r.ax(), static_cast<uint16_t>(DosError::kPathNotFound));
    } else {
      dos.Int21(0x3E00, r.ax());
    }
  }
  // Folders nest up to 63 characters below the root; one that would pass that is neither
  // made nor entered, and nothing in it is reached.
  const std::string base = "AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF";
  const std::string fits = base + "\\GGGGGGG.G", too_deep = base + "\\GGGGGGGG.G";
  ASSERT_EQ(fits.size(), 63u);
  auto host = [](std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  };
  dos.dir.Write(host(fits) + "/F.TXT", "f");
  dos.dir.Write(host(too_deep) + "/F.TXT", "f");
  ASSERT_FALSE(Carry(dos.Int21(0x3B00, 0, 0, dos.Put("\\" + fits))));
  Registers r = dos.Int21(0x3D00, 0, 0, dos.Put("F.TXT"));
  ASSERT_FALSE(Carry(r));
  dos.Int21(0x3E00, r.ax());
  uint16_t cwd = dos.Put("", 0x180);
  dos.Int21(0x4700, 0, 0, 0, cwd);
  EXPECT_EQ(dos.Get(cwd, 64), fits + std::string(1, '\0'));
  const struct {
    uint16_t ax;
    std::string path;
  } refused[] = {
      {0x3B00, "\\" + too_deep},
      {0x3D00, "\\" + too_deep + "\\F.TXT"},
      {0x3900, "\\" + base + "\\NEWNAME.XY"},
  };
  for (const auto& c : refused) {
    r = dos.Int21(c.ax, 0, 0, dos.Put(c.path));
    EXPECT_TRUE(Carry(r)) << c.path;
    EXPECT_EQ(r.ax(), static_cast<uint16_t>(DosError::kPathNotFound)) << c.path;
  }
  EXPECT_FALSE(dos.dir.Exists(host(base) + "/NEWNAME.XY"));
  EXPECT_FALSE(Carry(dos.Int21(0x3900, 0, 0, dos.Put("\\" + base + "\\NEWNAME.X"))));
}

TEST(Limits, ASearchListsTheFolderAsItWasWhenItBegan) {
  // Renaming each file found to a name that sorts later finds every file once.
  DosMachine dos;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) dos.dir.Write(name, name);
  uint16_t dta = dos.Put("", 0x300);
  dos.Int21(0x1A00, 0, 0, dta);
  std::vector<std::string> found;
  Registers r = dos.Int21(0x4E00, 0, 0, dos.Put("*.TXT"));
  while (!Carry(r) && found.size() < 10) {
    std::string name = dos.Get(static_cast<uint16_t>(dta + 30), 13);
    name = name.substr(0, name.find('\0'));
    found.push_back(name);
    dos.Int21(0x5600, 0, 0, dos.Put(name, 0x100), 0, dos.Put("Z" + name, 0x180));
    r = dos.Int21(0x4F00);
  }
  EXPECT_EQ(found, (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
  EXPECT_EQ(dos.dir.Listing(), (std::set<std::string>{"ZA.TXT", "ZB.TXT", "ZC.TXT"}));
}

TEST(Limits, AProgramThatCutsItsOwnBlockToNothingLeavesTheArenaWhole) {
  DosMachine dos;
  dos.kernel->StartNative("CUT.EXE", [&] {
    Registers r = dos.machine.cpu().regs();
    r.ax() = 0x4A00;
    r.es() = dos.kernel->current_psp();
    r.bx() = 0;
    dos.machine.CallInterrupt(0x21, r);
    EXPECT_FALSE(Carry(r));
    EXPECT_TRUE(dos.kernel->arena().Intact());
    return 0;
  });
  EXPECT_TRUE(dos.kernel->arena().Intact());
}

// The host's input is used up once the keys typed so far are read.
class EndedInput : public testing::Watchdog {
 public:
  bool InputEnded() const override { return true; }
};

TEST(Limits, ReadsOfTheConsoleGiveTheEndOfTheHostsInputAndThenStop) {
  EndedInput ended;
  DosMachine dos;
  dos.machine.SetHost(&ended);
  dos.AddProgram("cat.com", "CAT.COM");
  // The keys go straight into the BIOS ring, as the keyboard interrupt leaves them.
  for (uint16_t key : {*KeyCodeForChar('h'), *KeyCodeForChar('i'), *KeyCodeFor(NamedKey::kEnter)})
    ASSERT_TRUE(dos.machine.keyboard().Store(key));
  EXPECT_EQ(dos.Run("CAT.COM"), 0);
  EXPECT_EQ(dos.console, "hi\r\nhi\r\n");
  // A program that reads on and on at the end waits for a key after a while, and the
  // host ends that wait.
  DosMachine again;
  again.machine.SetHost(&ended);
  EXPECT_THROW(again.kernel->StartNative("READER.EXE",
                                         [] {
                                           char byte;
                                           for (;;) platform::DosRead(platform::kStdIn, &byte, 1);
                                           return 0;
                                         }),
               MachineStop);
  again.machine.SetHost(&again.watchdog);
  dos.machine.SetHost(&dos.watchdog);
}

}  // namespace
}  // namespace vpc::dos
