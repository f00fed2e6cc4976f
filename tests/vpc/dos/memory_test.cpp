// Memory past the first megabyte: the A20 gate and its three ways in, the machine's
// size by processor, INT 15h's answers, the XMS and EMS drivers' error codes, their
// shared pool, and the probe programs end to end (their answers beside DOSBox's are
// printed by scripts/compare-memory-probes.sh).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/vpc/dos/dos_test_util.h"
#include "vpc/bios/system.h"

namespace vpc::dos {
namespace {

using testing::DosMachine;

MachineOptions WithMemory(uint32_t mb, CpuModel cpu = CpuModel::k80386, bool ems = true) {
  MachineOptions options;
  options.memory_mb = mb;
  options.cpu = cpu;
  options.ems = ems;
  return options;
}

// Whether FFFF:0010 is 0000:0000, as with A20 off.
bool Wraps(Memory& memory) {
  memory.Write8(0x000000, 0x11);
  memory.Write8(0xFFFF, 0x0010, 0x22);
  return memory.Read8(0x000000) == 0x22;
}

TEST(A20Gate, IsOffAtBootAndEachWayInTurnsIt) {
  Machine machine(WithMemory(16));
  Memory& memory = machine.memory();
  EXPECT_TRUE(Wraps(memory));
  PortBus& ports = machine.ports();
  // The keyboard controller's output port, bit 1.
  ports.Out8(0x64, 0xD1);
  ports.Out8(0x60, 0xDF);
  EXPECT_FALSE(Wraps(memory));
  ports.Out8(0x64, 0xD0);
  EXPECT_EQ(ports.In8(0x60) & 2, 2);
  ports.Out8(0x64, 0xD1);
  ports.Out8(0x60, 0xDD);
  EXPECT_TRUE(Wraps(memory));
  // Port 92h, bit 1; bit 0 (reset) is ignored.
  ports.Out8(0x92, 0x03);
  EXPECT_FALSE(Wraps(memory));
  EXPECT_EQ(ports.In8(0x92), 0x02);
  ports.Out8(0x92, 0x00);
  EXPECT_TRUE(Wraps(memory));
  // INT 15h 2401h and 2400h.
  Registers r = machine.cpu().regs();
  r.ax() = 0x2401;
  machine.CallInterrupt(0x15, r);
  EXPECT_FALSE(r.flag(kFlagCF));
  EXPECT_FALSE(Wraps(memory));
  r.ax() = 0x2402;
  machine.CallInterrupt(0x15, r);
  EXPECT_EQ(r.ax(), 0x0001);
  r.ax() = 0x2400;
  machine.CallInterrupt(0x15, r);
  EXPECT_TRUE(Wraps(memory));
}

TEST(A20Gate, ProgramsSeeTheWrapAndTheHma) {
  DosMachine dos(WithMemory(16));
  dos.AddProgram("memprobe.com", "MEMPROBE.COM");
  ASSERT_EQ(dos.Run("MEMPROBE.COM", " A\r"), 0);
  EXPECT_EQ(dos.console,
            "boot wrap\r\n"
            "2402 c0 0000 \r\n"
            "2403 c0 0003 0003 \r\n"
            "2401 c0 0001 high\r\n"
            "2402 c0 0001 \r\n"
            "2400 c0 0000 wrap\r\n"
            "kbc DF high\r\n"
            "kbc DD wrap\r\n"
            "92 on high\r\n"
            "92 off wrap\r\n");
}

TEST(MachineMemory, IsWhatTheProcessorAddresses) {
  struct Case {
    CpuModel cpu;
    uint32_t mb;
    uint32_t bytes;
    bool gate;
    bool wraps_at_top;  // the address lines end there: the top is address 0 again
  };
  for (const Case& c : {Case{CpuModel::k8086, 16, 1u << 20, false, true},
                        Case{CpuModel::k80186, 64, 1u << 20, false, true},
                        Case{CpuModel::k80286, 64, 16u << 20, true, true},
                        Case{CpuModel::k80386, 64, 64u << 20, true, false},
                        Case{CpuModel::k80386, 1, 1u << 20, true, false}}) {
    Machine machine(WithMemory(c.mb, c.cpu));
    SCOPED_TRACE(static_cast<int>(c.cpu));
    EXPECT_EQ(machine.memory().size(), c.bytes);
    machine.memory().SetA20(true);
    EXPECT_EQ(machine.memory().a20(), c.gate);
    // Nothing answers above the memory fitted, unless the address lines wrap there.
    machine.memory().Write8(0, 0x5A);
    EXPECT_EQ(machine.memory().Read8(c.bytes), c.wraps_at_top ? 0x5A : 0xFF);
  }
}

TEST(Int15, AnswersAsTheBiosOfTheModel) {
  DosMachine dos(WithMemory(16));
  dos.AddProgram("memprobe.com", "MEMPROBE.COM");
  ASSERT_EQ(dos.Run("MEMPROBE.COM", " I\r"), 0);
  // 88h reports none: the XMS driver has extended memory, as under HIMEM.
  EXPECT_EQ(dos.console,
            "88 c0 0000 \r\n"
            "E801 c0 3C00 0000 3C00 0000 \r\n"
            "C0 c0 0000 0008 FC00 0160 \r\n"
            "E820 c0 00000000 000A0000 00000001 \r\n"
            "E820 c0 000C0000 00008000 00000002 \r\n"
            "E820 c0 000F0000 00010000 00000002 \r\n"
            "E820 c0 00100000 00F00000 00000001 \r\n"
            "87 c0 0000 c0 same\r\n"
            "87 past memory c1 0002 \r\n");

  // The XT's BIOS has none of the memory services; an AT's lacks some functions.
  struct Case {
    CpuModel cpu;
    uint16_t ax;
    uint8_t ah;
  };
  for (const Case& c : {Case{CpuModel::k8086, 0x8800, 0x80}, Case{CpuModel::k8086, 0x2401, 0x80},
                        Case{CpuModel::k80286, 0xE820, 0x86}, Case{CpuModel::k80386, 0x2404, 0x86},
                        Case{CpuModel::k80386, 0x8600, 0x86}}) {
    Machine machine(WithMemory(16, c.cpu));
    Registers r = machine.cpu().regs();
    r.ax() = c.ax;
    machine.CallInterrupt(0x15, r);
    EXPECT_TRUE(r.flag(kFlagCF)) << std::hex << c.ax;
    EXPECT_EQ(r.ah(), c.ah) << std::hex << c.ax;
  }
  Machine plain(WithMemory(16));
  Registers r = plain.cpu().regs();
  r.ax() = 0x8800;
  plain.system_bios().Service(r);
  EXPECT_EQ(r.ax(), 15 * 1024);
}

// Calls the XMS driver with AH=`function` after `before` set the registers.
struct XmsCase {
  const char* what;
  std::function<void(DosMachine&, Registers&)> before;
  uint16_t ax;
  uint8_t bl;
};

TEST(Xms, ErrorCodesAreTheDocumentedOnes) {
  const auto function = [](uint8_t ah, uint16_t dx = 0, uint16_t bx = 0) {
    return [=](DosMachine&, Registers& r) {
      r.ax() = static_cast<uint16_t>(ah << 8);
      r.dx() = dx;
      r.bx() = bx;
    };
  };
  // A move structure at DS:SI of the transfer area.
  const auto move = [](uint32_t length, uint16_t from, uint32_t from_offset, uint16_t to,
                       uint32_t to_offset) {
    return [=](DosMachine& dos, Registers& r) {
      Memory& m = dos.machine.memory();
      const uint32_t at = SegmentAddress(dos.segment(), 0x400);
      m.Write32(at, length);
      m.Write16(at + 4, from);
      m.Write32(at + 6, from_offset);
      m.Write16(at + 10, to);
      m.Write32(at + 12, to_offset);
      r.ax() = 0x0B00;
      r.ds() = dos.segment();
      r.si() = 0x400;
    };
  };
  // The same on a kernel that has no upper memory to give.
  const auto without_upper = [](auto set) {
    return [=](DosMachine& dos, Registers& r) {
      dos.kernel->SetUpperMemory(nullptr);
      set(dos, r);
    };
  };
  // Handle 1 is a 4 KiB block, allocated before each case.
  const std::vector<XmsCase> cases = {
      {"unknown function", function(0x13), 0, xms::kNotImplemented},
      {"allocate more than there is", function(0x09, 0xFFFF), 0, xms::kNoFreeMemory},
      {"free a handle never given", function(0x0A, 7), 0, xms::kBadHandle},
      {"free handle 0", function(0x0A, 0), 0, xms::kBadHandle},
      {"unlock what is not locked", function(0x0D, 1), 0, xms::kNotLocked},
      {"info on a bad handle", function(0x0E, 99), 0, xms::kBadHandle},
      {"resize beyond memory", function(0x0F, 1, 0xFFFF), 0, xms::kNoFreeMemory},
      {"release the HMA unasked", function(0x02), 0, xms::kHmaNotAllocated},
      {"a UMB with no upper memory", without_upper(function(0x10, 0x100)), 0, xms::kNoUmbs},
      {"release a UMB with none", without_upper(function(0x11, 0xD000)), 0, xms::kNoUmbs},
      {"move an odd length", move(3, 1, 0, 0, 0x20000), 0, xms::kBadLength},
      {"move from a bad handle", move(2, 9, 0, 1, 0), 0, xms::kBadSourceHandle},
      {"move to a bad handle", move(2, 1, 0, 9, 0), 0, xms::kBadTargetHandle},
      {"move from past the block", move(2, 1, 0x1001, 0, 0x20000), 0, xms::kBadSourceOffset},
      {"move to past the block", move(2, 0, 0x20000, 1, 0x2000), 0, xms::kBadTargetOffset},
      {"move more than the block holds", move(0x1002, 1, 0, 0, 0x20000), 0, xms::kBadLength},
      {"move past FFFF:FFFF", move(0x20, 0, 0xFFFFFFF0, 1, 0), 0, xms::kBadLength},
      {"move the whole block", move(0x1000, 1, 0, 0, 0x20000), 1, 0},
      {"free a locked block",
       [](DosMachine& dos, Registers& r) {
         r.ax() = 0x0C00;
         r.dx() = 1;
         dos.kernel->xms()->Call(r);
         r.ax() = 0x0A00;
         r.dx() = 1;
       },
       0, xms::kLocked},
      {"take the HMA twice",
       [](DosMachine& dos, Registers& r) {
         r.ax() = 0x0100;
         r.dx() = 0xFFFF;
         dos.kernel->xms()->Call(r);
         r.ax() = 0x0100;
       },
       0, xms::kHmaInUse},
      {"a local disable under a global enable",
       [](DosMachine& dos, Registers& r) {
         r.ax() = 0x0300;
         dos.kernel->xms()->Call(r);
         r.ax() = 0x0500;
         dos.kernel->xms()->Call(r);
         r.ax() = 0x0600;
       },
       0, xms::kA20StillEnabled},
      {"every handle taken",
       [](DosMachine& dos, Registers& r) {
         for (int i = 1; i < xms::kHandles; ++i) {
           r.ax() = 0x0900;
           r.dx() = 0;
           dos.kernel->xms()->Call(r);
         }
         r.ax() = 0x0900;
         r.dx() = 1;
       },
       0, xms::kNoFreeHandles},
  };
  for (const XmsCase& c : cases) {
    DosMachine dos(WithMemory(4));
    Xms& xms = *dos.kernel->xms();
    Registers r = dos.machine.cpu().regs();
    r.ax() = 0x0900;
    r.dx() = 4;
    xms.Call(r);
    ASSERT_EQ(r.dx(), 1);
    c.before(dos, r);
    r.set_bl(0);
    xms.Call(r);
    EXPECT_EQ(r.ax(), c.ax) << c.what;
    EXPECT_EQ(r.bl(), c.bl) << c.what;
  }
}

TEST(Xms, ProbeAnswers) {
  DosMachine dos(WithMemory(16));
  dos.AddProgram("memprobe.com", "MEMPROBE.COM");
  ASSERT_EQ(dos.Run("MEMPROBE.COM", " X\r"), 0);
  EXPECT_EQ(dos.console,
            "4300 0080 \r\n"
            "x00 0300 0301 0001 \r\n"
            "x08 3BC0 3BC0 0000 \r\n"
            "x09 0001 0000 \r\n"
            "x08 3B80 3B80 0000 \r\n"
            "x0B 0001 0000 0001 0000 same\r\n"
            "x0B odd 0000 00A7 \r\n"
            "x0E 0001 0031 0040 \r\n"
            "x0C x0D x0D 0001 0001 0000 0000 00AA \r\n"
            "x0F 0001 0000 0080 \r\n"
            "x0A x0A 0001 0000 0000 00A2 \r\n"
            "x08 3BC0 3BC0 0000 \r\n"
            "x01 x02 x02 0001 0000 0001 0000 0000 0093 \r\n"
            "x05 x07 0001 0000 0001 0000 high\r\n"
            "x06 x07 0001 0000 0000 0000 wrap\r\n"
            "x77 0000 0080 \r\n");
}

// Calls INT 67h after `before` set the registers; handle 1 has 4 pages.
struct EmsCase {
  const char* what;
  std::function<void(DosMachine&, Registers&)> before;
  uint8_t ah;
};

TEST(Ems, ErrorCodesAreTheDocumentedOnes) {
  const auto call = [](uint16_t ax, uint16_t bx = 0, uint16_t dx = 1) {
    return [=](DosMachine&, Registers& r) {
      r.ax() = ax;
      r.bx() = bx;
      r.dx() = dx;
    };
  };
  // A move structure at DS:SI: length, then each side's type, handle, offset and
  // segment or page.
  const auto region = [](uint8_t al, uint32_t length, uint8_t from_type, uint16_t from_handle,
                         uint16_t from_offset, uint16_t from_where, uint8_t to_type,
                         uint16_t to_handle, uint16_t to_offset, uint16_t to_where) {
    return [=](DosMachine& dos, Registers& r) {
      Memory& m = dos.machine.memory();
      const uint32_t at = SegmentAddress(dos.segment(), 0x400);
      m.Write32(at, length);
      m.Write8(at + 4, from_type);
      m.Write16(at + 5, from_handle);
      m.Write16(at + 7, from_offset);
      m.Write16(at + 9, from_where);
      m.Write8(at + 11, to_type);
      m.Write16(at + 12, to_handle);
      m.Write16(at + 14, to_offset);
      m.Write16(at + 16, to_where);
      r.ax() = static_cast<uint16_t>(0x5700 | al);
      r.ds() = dos.segment();
      r.si() = 0x400;
    };
  };
  const std::vector<EmsCase> cases = {
      {"status", call(0x4000), 0},
      {"undefined function", call(0x6000), ems::kUndefinedFunction},
      {"reserved in 4.0", call(0x4900), ems::kUndefinedFunction},
      {"map with a bad handle", call(0x4400, 0, 9), ems::kBadHandle},
      {"map a page past the handle's", call(0x4400, 4), ems::kBadLogicalPage},
      {"map to position 4", call(0x4404, 0), ems::kBadPhysicalPage},
      {"allocate no pages", call(0x4300, 0), ems::kZeroPages},
      {"allocate more than the total", call(0x4300, 0x7FFF), ems::kMoreThanTotal},
      {"allocate no pages, 4.0's way", call(0x5A00, 0), 0},
      {"restore what was not saved", call(0x4800), ems::kNotSaved},
      {"reallocate past the total", call(0x5100, 0x7FFF), ems::kMoreThanTotal},
      {"an attribute that is not", call(0x5201, 2), ems::kUndefinedAttribute},
      {"non-volatile handles", call(0x5201, 1), ems::kUnsupportedFeature},
      {"an undefined subfunction", call(0x4E07), ems::kBadSubfunction},
      {"search for no name",
       [](DosMachine& dos, Registers& r) {
         r.ax() = 0x5401;
         r.ds() = dos.segment();
         r.si() = dos.Put("");
       },
       ems::kNameExists},
      {"an alternate register set", call(0x5B01, 1), ems::kNoAlternateSets},
      {"save twice",
       [](DosMachine& dos, Registers& r) {
         r.ax() = 0x4700;
         r.dx() = 1;
         dos.kernel->ems()->Int67(r);
         r.ax() = 0x4700;
       },
       ems::kAlreadySaved},
      {"free a handle whose map is saved",
       [](DosMachine& dos, Registers& r) {
         r.ax() = 0x4700;
         r.dx() = 1;
         dos.kernel->ems()->Int67(r);
         r.ax() = 0x4500;
       },
       ems::kSavedContext},
      {"move within one page", region(0, 16, 1, 1, 0, 0, 1, 1, 0x100, 0), 0},
      {"move onto itself, overlapping", region(0, 32, 1, 1, 0, 0, 1, 1, 16, 0), ems::kOverlapMoved},
      {"exchange overlapping", region(1, 32, 1, 1, 0, 0, 1, 1, 16, 0), ems::kExchangeOverlap},
      {"move past the handle's pages", region(0, 0x10001, 1, 1, 0, 0, 0, 0, 0, 0x2000),
       ems::kLengthPastHandle},
      {"an offset past the page", region(0, 2, 1, 1, 0x4000, 0, 0, 0, 0, 0x2000),
       ems::kOffsetPastPage},
      {"more than a megabyte", region(0, 0x100001, 1, 1, 0, 0, 0, 0, 0, 0x2000),
       ems::kRegionTooLong},
      {"an unknown memory type", region(0, 2, 2, 1, 0, 0, 0, 0, 0, 0x2000), ems::kBadMemoryType},
      {"past the first megabyte", region(0, 0x20, 1, 1, 0, 0, 0, 0, 0xFFF0, 0xFFFF),
       ems::kWrapsPastMegabyte},
      {"a bad page of the source", region(0, 2, 1, 1, 0, 4, 0, 0, 0, 0x2000), ems::kBadLogicalPage},
      {"a bad handle of the target", region(0, 2, 0, 0, 0, 0x2000, 1, 8, 0, 0), ems::kBadHandle},
      {"into the frame where the page shows",
       [=](DosMachine& dos, Registers& r) {
         r.ax() = 0x4400;
         r.bx() = 0;
         r.dx() = 1;
         dos.kernel->ems()->Int67(r);
         region(0, 2, 1, 1, 0, 1, 0, 0, 0, kEmsFrameSegment)(dos, r);
       },
       ems::kConventionalOverlap},
  };
  for (const EmsCase& c : cases) {
    DosMachine dos(WithMemory(4));
    Ems& ems = *dos.kernel->ems();
    Registers r = dos.machine.cpu().regs();
    r.ax() = 0x4300;
    r.bx() = 4;
    ems.Int67(r);
    ASSERT_EQ(r.dx(), 1);
    c.before(dos, r);
    ems.Int67(r);
    EXPECT_EQ(r.ah(), c.ah) << c.what;
  }
}

TEST(Ems, ProbeAnswersAndThePoolIsXmssToo) {
  DosMachine dos(WithMemory(16));
  dos.AddProgram("memprobe.com", "MEMPROBE.COM");
  ASSERT_EQ(dos.Run("MEMPROBE.COM", " E\r"), 0);
  EXPECT_EQ(dos.console,
            "EMMXXXX0 c0 C080 \r\n"
            "40 41 46 0000 0000 E000 0040 \r\n"
            "42 0000 03BC 03BC \r\n"
            "43 42 4B 0000 0001 03B8 0002 \r\n"
            "44 0000 005A 00A5 \r\n"
            "57 57 0000 0000 same\r\n"
            "4C 0000 0004 \r\n"
            "44 44 43 43 008B 008A 0089 0087 \r\n"
            "45 45 42 0000 0083 03BC \r\n");

  // EMS pages come out of XMS's free memory.
  const MemoryFigures before = dos.kernel->memory_figures();
  Registers r = dos.machine.cpu().regs();
  r.ax() = 0x4300;
  r.bx() = 10;
  dos.kernel->ems()->Int67(r);
  const MemoryFigures after = dos.kernel->memory_figures();
  EXPECT_EQ(before.xms_free_kb - after.xms_free_kb, 160u);
  EXPECT_EQ(before.ems_free_pages - after.ems_free_pages, 10);
  EXPECT_EQ(after.extended_kb, 15u * 1024);
}

TEST(Ems, AliasedPositionsAgreeAfterEachCall) {
  DosMachine dos(WithMemory(4));
  Ems& ems = *dos.kernel->ems();
  Memory& m = dos.machine.memory();
  Registers r = dos.machine.cpu().regs();
  r.ax() = 0x4300;
  r.bx() = 1;
  ems.Int67(r);
  for (uint8_t position : {0, 2}) {
    r.ax() = static_cast<uint16_t>(0x4400 | position);
    r.bx() = 0;
    r.dx() = 1;
    ems.Int67(r);
  }
  m.Write8(kEmsFrameSegment, 0x0010, 0x77);
  r.ax() = 0x4000;
  ems.Int67(r);
  r.ax() = 0x4401;  // any map writes the frame back and copies it in again
  r.bx() = 0xFFFF;
  ems.Int67(r);
  EXPECT_EQ(m.Read8(kEmsFrameSegment + 0x800, 0x0010), 0x77);
}

TEST(MemoryDrivers, ThereAreNoneWithoutExtendedMemoryAndNoEmsWhenOff) {
  DosMachine xt(WithMemory(16, CpuModel::k8086));
  EXPECT_EQ(xt.kernel->xms(), nullptr);
  EXPECT_FALSE(xt.kernel->memory_figures().xms);
  DosMachine no_ems(WithMemory(16, CpuModel::k80386, false));
  EXPECT_NE(no_ems.kernel->xms(), nullptr);
  EXPECT_EQ(no_ems.kernel->ems(), nullptr);
  EXPECT_FALSE(no_ems.kernel->memory_figures().ems);
  // No EMMXXXX0 to open.
  EXPECT_TRUE(no_ems.Int21(0x3D00, 0, 0, no_ems.Put("EMMXXXX0")).flag(kFlagCF));
}

TEST(MemoryDrivers, AProgramKeepsMoreThanConventionalMemoryInEach) {
  DosMachine dos(WithMemory(16));
  dos.AddProgram("memhold.com", "MEMHOLD.COM");
  EXPECT_EQ(dos.Run("MEMHOLD.COM"), 0);
  EXPECT_EQ(dos.console, "EMS 768K ok\r\nXMS 1024K ok\r\n");
}

// What a UMB request meets when the kernel's upper memory answers.
class OneBlock : public UpperMemory {
 public:
  UmbStatus Allocate(uint16_t paragraphs, uint16_t* segment, uint16_t* largest) override {
    if (paragraphs > 0x100) {
      *largest = 0x100;
      return UmbStatus::kSmallerAvailable;
    }
    *segment = 0xD000;
    return UmbStatus::kDone;
  }
  UmbStatus Free(uint16_t segment) override {
    return segment == 0xD000 ? UmbStatus::kDone : UmbStatus::kBadSegment;
  }
  UmbStatus Resize(uint16_t, uint16_t, uint16_t*) override { return UmbStatus::kBadSegment; }
};

TEST(Xms, UpperMemoryBlocksGoThroughTheKernelsSeam) {
  DosMachine dos(WithMemory(4));
  OneBlock upper;
  dos.kernel->SetUpperMemory(&upper);
  Xms& xms = *dos.kernel->xms();
  Registers r = dos.machine.cpu().regs();
  r.ax() = 0x1000;
  r.dx() = 0x200;
  xms.Call(r);
  EXPECT_EQ(r.ax(), 0);
  EXPECT_EQ(r.bl(), xms::kSmallerUmb);
  EXPECT_EQ(r.dx(), 0x100);
  r.ax() = 0x1000;
  r.dx() = 0x80;
  xms.Call(r);
  EXPECT_EQ(r.ax(), 1);
  EXPECT_EQ(r.bx(), 0xD000);
  r.ax() = 0x1100;
  r.dx() = 0xC000;
  xms.Call(r);
  EXPECT_EQ(r.bl(), xms::kBadUmbSegment);
  r.ax() = 0x1200;
  r.dx() = 0xD000;
  xms.Call(r);
  EXPECT_EQ(r.bl(), xms::kBadUmbSegment);
}

}  // namespace
}  // namespace vpc::dos
