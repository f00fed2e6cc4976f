// INT 21h services called from native code: register tables, and file effects on a
// temporary magazine folder.
#include <gtest/gtest.h>

#include <optional>

#include "tests/vpc/dos/dos_test_util.h"

namespace vpc::dos {
namespace {

using testing::Carry;
using testing::DosMachine;

std::string Hex(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

TEST(Int21, RegisterServicesAnswerAsDos5) {
  struct Case {
    const char* what;
    uint16_t ax, bx, cx, dx;
    bool carry;
    std::optional<uint16_t> ax_out, bx_out, cx_out, dx_out;
  };
  const Case cases[] = {
      {"version 5.0 from Microsoft", 0x3000, 0, 0, 0, false, 0x0005, 0xFF00, 0x0000, {}},
      {"current drive is C:", 0x1900, 0, 0, 0, false, 0x1902, {}, {}, {}},
      {"select C: reports 26 drives", 0x0E00, 0, 0, 2, false, 0x0E1A, {}, {}, {}},
      {"date of a headless machine: Tuesday 1 March 1994",
       0x2A00,
       0,
       0,
       0,
       false,
       0x2A02,
       {},
       1994,
       0x0301},
      {"setting the date is refused", 0x2B00, 0, 1999, 0x0101, false, 0x2BFF, {}, {}, {}},
      {"setting the time is refused", 0x2D00, 0, 0, 0, false, 0x2DFF, {}, {}, {}},
      {"free space of A: (no such drive)", 0x3600, 0, 0, 1, false, 0xFFFF, {}, {}, {}},
      {"verify is off", 0x5400, 0, 0, 0, false, 0x5400, {}, {}, {}},
      {"break checking is off", 0x3300, 0, 0, 0xFFFF, false, {}, {}, {}, 0xFF00},
      {"boot drive is C:", 0x3305, 0, 0, 0, false, {}, {}, {}, 0x0003},
      {"no return code yet", 0x4D00, 0, 0, 0, false, 0x0000, {}, {}, {}},
      {"CON's device information", 0x4400, 0, 0, 0, false, {}, {}, {}, 0x80D3},
      {"AUX's device information", 0x4400, 3, 0, 0, false, {}, {}, {}, 0x80C0},
      {"device information of a closed handle", 0x4400, 9, 0, 0, true, 6, {}, {}, {}},
      {"close a closed handle", 0x3E00, 9, 0, 0, true, 6, {}, {}, {}},
      {"C: is not removable", 0x4408, 0, 0, 0, false, 1, {}, {}, {}},
      {"a bad open mode", 0x3D07, 0, 0, 0, true, 12, {}, {}, {}},
      {"read from a closed handle", 0x3F00, 7, 1, 0, true, 6, {}, {}, {}},
      {"default drive parameters: C:'s block", 0x1F00, 0, 0, 0, false, 0x1F00, 0x0080, {}, {}},
      {"memory allocation strategy: first fit", 0x5800, 0, 0, 0, false, 0, {}, {}, {}},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    uint16_t path = dos.Put("X.TXT");
    Registers r = dos.Int21(c.ax, c.bx, c.cx, c.ax == 0x3D07 ? path : c.dx);
    EXPECT_EQ(Carry(r), c.carry) << c.what;
    if (c.ax_out) {
      EXPECT_EQ(Hex(r.ax()), Hex(*c.ax_out)) << c.what;
    }
    if (c.bx_out) {
      EXPECT_EQ(Hex(r.bx()), Hex(*c.bx_out)) << c.what;
    }
    if (c.cx_out) {
      EXPECT_EQ(Hex(r.cx()), Hex(*c.cx_out)) << c.what;
    }
    if (c.dx_out) {
      EXPECT_EQ(Hex(r.dx()), Hex(*c.dx_out)) << c.what;
    }
  }
}

// A program that asks for the time over and over waits for the clock: the headless
// machine lets it reach the next tick.
TEST(Int21, GetTimeOverAndOverLetsTheClockReachTheNextTick) {
  DosMachine dos;
  Registers first = dos.Int21(0x2C00);
  Registers last = first;
  for (int i = 0; i < 40 && last.dx() == first.dx(); ++i) last = dos.Int21(0x2C00);
  EXPECT_NE(last.dx(), first.dx()) << "the time never moved";
}

TEST(Int21, AnUnknownServiceIsLoggedOnceWithWhereItCameFrom) {
  DosMachine dos;
  dos.Int21(0x1800);
  dos.Int21(0x1800);
  dos.Int21(0x6B00);
  ASSERT_EQ(dos.machine.log().size(), 2u);
  EXPECT_NE(dos.machine.log()[0].find("function 18h is not supported"), std::string::npos)
      << dos.machine.log()[0];
  EXPECT_NE(dos.machine.log()[1].find("function 6Bh"), std::string::npos);
}

TEST(Int21, FilesAreWrittenReadSeekedAndDuplicated) {
  DosMachine dos;
  uint16_t name = dos.Put("new.txt");
  uint16_t data = dos.Put("hello, world", 0x100);
  Registers r = dos.Int21(0x3C00, 0, 0, name);
  ASSERT_FALSE(Carry(r));
  uint16_t handle = r.ax();
  EXPECT_EQ(dos.Int21(0x4000, handle, 12, data).ax(), 12);
  // Position 7, then a write of nothing cuts the file there.
  EXPECT_EQ(dos.Int21(0x4200, handle, 0, 7).ax(), 7);
  EXPECT_EQ(dos.Int21(0x4000, handle, 0, data).ax(), 0);
  r = dos.Int21(0x4500, handle);
  ASSERT_FALSE(Carry(r));
  uint16_t copy = r.ax();
  EXPECT_FALSE(Carry(dos.Int21(0x3E00, handle)));
  // The duplicate shares the position: the end, 7.
  EXPECT_EQ(dos.Int21(0x4201, copy, 0, 0).ax(), 7);
  EXPECT_FALSE(Carry(dos.Int21(0x4200, copy, 0, 0)));
  uint16_t buffer = dos.Put("", 0x180);
  EXPECT_EQ(dos.Int21(0x3F00, copy, 100, buffer).ax(), 7);
  EXPECT_EQ(dos.Get(buffer, 7), "hello, ");
  // A file written since it was opened has bit 6 of its device information clear.
  EXPECT_EQ(dos.Int21(0x4400, copy).dx(), 0x0002);
  EXPECT_FALSE(Carry(dos.Int21(0x3E00, copy)));
  EXPECT_EQ(dos.dir.Read("NEW.TXT"), "hello, ");
  EXPECT_EQ(dos.kernel->open_files(), 3);

  r = dos.Int21(0x5B00, 0, 0, name);
  EXPECT_TRUE(Carry(r));
  EXPECT_EQ(r.ax(), static_cast<uint16_t>(DosError::kFileExists));
  r = dos.Int21(0x3D00, 0, 0, name);
  ASSERT_FALSE(Carry(r));
  EXPECT_EQ(dos.Int21(0x4400, r.ax()).dx(), 0x0042);
  // Standard output pointed at the file, and back.
  Registers saved = dos.Int21(0x4500, 1);
  EXPECT_FALSE(Carry(dos.Int21(0x4600, r.ax(), 1)));
  EXPECT_EQ(dos.Int21(0x4400, 1).dx(), 0x0042);
  EXPECT_FALSE(Carry(dos.Int21(0x4600, saved.ax(), 1)));
  EXPECT_EQ(dos.Int21(0x4400, 1).dx(), 0x80D3);
  dos.Int21(0x3E00, saved.ax());
  dos.Int21(0x3E00, r.ax());
  EXPECT_FALSE(Carry(dos.Int21(0x4100, 0, 0, name)));
  EXPECT_FALSE(dos.dir.Exists("NEW.TXT"));
  EXPECT_EQ(dos.kernel->open_files(), 3);
}

TEST(Int21, ReadOnlyFilesRefuseWritingAndDeletion) {
  DosMachine dos;
  dos.dir.Write("RO.TXT", "keep");
  uint16_t name = dos.Put("RO.TXT");
  EXPECT_FALSE(Carry(dos.Int21(0x4301, 0, kAttrReadOnly, name)));
  EXPECT_EQ(dos.Int21(0x4300, 0, 0, name).cx() & kAttrReadOnly, kAttrReadOnly);
  for (uint16_t ax : {uint16_t{0x3D01}, uint16_t{0x3D02}, uint16_t{0x3C00}, uint16_t{0x4100}}) {
    Registers r = dos.Int21(ax, 0, 0, name);
    EXPECT_TRUE(Carry(r)) << Hex(ax);
    EXPECT_EQ(r.ax(), static_cast<uint16_t>(DosError::kAccessDenied)) << Hex(ax);
  }
  EXPECT_EQ(dos.dir.Read("RO.TXT"), "keep");
  EXPECT_FALSE(Carry(dos.Int21(0x4301, 0, 0, name)));
  EXPECT_FALSE(Carry(dos.Int21(0x4100, 0, 0, name)));
}

TEST(Int21, TemporaryFilesGetUniqueNamesOnTheScratchDrive) {
  DosMachine dos;
  uint16_t first = dos.Put("Z:\\TEMP\\", 0);
  uint16_t second = dos.Put("Z:\\TEMP", 0x80);
  Registers a = dos.Int21(0x5A00, 0, 0, first);
  Registers b = dos.Int21(0x5A00, 0, 0, second);
  ASSERT_FALSE(Carry(a));
  ASSERT_FALSE(Carry(b));
  std::string name_a = dos.Get(first, 17), name_b = dos.Get(second, 17);
  EXPECT_EQ(name_a.substr(0, 8), "Z:\\TEMP\\");
  EXPECT_EQ(name_b.substr(0, 8), "Z:\\TEMP\\");
  EXPECT_NE(name_a, name_b);
  EXPECT_EQ(dos.kernel->z_drive().file_count(), 3u);  // COMMAND.COM and the two
  dos.Int21(0x3E00, a.ax());
  dos.Int21(0x3E00, b.ax());
  EXPECT_FALSE(Carry(dos.Int21(0x4100, 0, 0, first)));
  EXPECT_FALSE(Carry(dos.Int21(0x4100, 0, 0, second)));
  EXPECT_EQ(dos.kernel->z_drive().file_count(), 1u);
  // The root of Z: takes no files.
  Registers r = dos.Int21(0x3C00, 0, 0, dos.Put("Z:\\X.TXT"));
  EXPECT_TRUE(Carry(r));
  EXPECT_EQ(dos.dir.Listing().size(), 0u);
}

TEST(Int21, DirectoriesAreMadeEnteredAndNamed) {
  DosMachine dos;
  uint16_t sub = dos.Put("sub2");
  EXPECT_FALSE(Carry(dos.Int21(0x3900, 0, 0, sub)));
  EXPECT_FALSE(Carry(dos.Int21(0x3B00, 0, 0, sub)));
  uint16_t buffer = dos.Put("", 0x100);
  Registers r = dos.Int21(0x4700, 0, 0, 0, buffer);
  EXPECT_FALSE(Carry(r));
  EXPECT_EQ(dos.Get(buffer, 5), std::string("SUB2\0", 5));
  r = dos.Int21(0x3A00, 0, 0, dos.Put("\\SUB2"));
  EXPECT_EQ(r.ax(), static_cast<uint16_t>(DosError::kCurrentDirectory));
  // Relative names now land in the folder.
  r = dos.Int21(0x3C00, 0, 0, dos.Put("in.txt"));
  ASSERT_FALSE(Carry(r));
  dos.Int21(0x3E00, r.ax());
  EXPECT_TRUE(dos.dir.Exists("SUB2/IN.TXT"));
  EXPECT_EQ(dos.Int21(0x4700, 0, 0, 1, buffer).ax(),
            static_cast<uint16_t>(DosError::kInvalidDrive));
}

TEST(Int21, MemoryBlocksAreAllocatedResizedAndFreed) {
  DosMachine dos;
  uint16_t largest_before = dos.Int21(0x48FF, 0xFFFF).bx();
  Registers r = dos.Int21(0x4800, 0x100);
  ASSERT_FALSE(Carry(r));
  uint16_t block = r.ax();
  EXPECT_EQ(dos.kernel->arena().OwnerOf(block), dos.kernel->current_psp());
  auto resize = [&](uint16_t paragraphs) {
    Registers regs = dos.machine.cpu().regs();
    regs.ax() = 0x4A00;
    regs.es() = block;
    regs.bx() = paragraphs;
    dos.machine.CallInterrupt(0x21, regs);
    return regs;
  };
  EXPECT_FALSE(Carry(resize(0x200)));
  EXPECT_FALSE(Carry(resize(0x80)));
  r = resize(0xFFFF);
  EXPECT_TRUE(Carry(r));
  EXPECT_EQ(r.ax(), static_cast<uint16_t>(DosError::kNotEnoughMemory));
  EXPECT_EQ(r.bx(), largest_before);
  Registers free_block = dos.machine.cpu().regs();
  free_block.ax() = 0x4900;
  free_block.es() = block;
  dos.machine.CallInterrupt(0x21, free_block);
  EXPECT_FALSE(Carry(free_block));
  EXPECT_EQ(dos.Int21(0x48FF, 0xFFFF).bx(), largest_before);
  free_block.ax() = 0x4900;
  free_block.es() = 0x1234;
  dos.machine.CallInterrupt(0x21, free_block);
  EXPECT_EQ(free_block.ax(), static_cast<uint16_t>(DosError::kInvalidBlock));
  EXPECT_TRUE(dos.kernel->arena().Intact());
}

TEST(Int21, VectorsAreSetAndRead) {
  DosMachine dos;
  Registers set = dos.machine.cpu().regs();
  set.ax() = 0x2560;
  set.ds() = 0x1234;
  set.dx() = 0x5678;
  dos.machine.CallInterrupt(0x21, set);
  Registers get = dos.Int21(0x3560);
  EXPECT_EQ(get.es(), 0x1234);
  EXPECT_EQ(get.bx(), 0x5678);
}

}  // namespace
}  // namespace vpc::dos
