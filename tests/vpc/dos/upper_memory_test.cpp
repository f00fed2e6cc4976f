// Conventional and upper memory: the chain as DOS 5 links upper memory into it, the
// allocation strategies and link state of 5800h-5803h, INT 21h 48h honouring them, and
// the upper memory blocks the XMS driver hands out.
#include <gtest/gtest.h>

#include "tests/vpc/dos/dos_test_util.h"

namespace vpc::dos {
namespace {

using testing::Carry;
using testing::DosMachine;

constexpr uint16_t kSystemMcb = 0x9FFF;

// INT 21h with ES on `segment` (49h, 4Ah).
Registers WithEs(DosMachine& dos, uint16_t ax, uint16_t bx, uint16_t segment) {
  Registers r = dos.machine.cpu().regs();
  r.ax() = ax;
  r.bx() = bx;
  r.es() = segment;
  dos.machine.CallInterrupt(0x21, r);
  return r;
}

TEST(UpperMemory, IsLinkedThroughASystemBlockOverTheHoleAndStopsBelowTheFrame) {
  DosMachine dos;
  Arena& arena = dos.kernel->arena();
  ASSERT_TRUE(arena.Intact());
  std::vector<ArenaBlock> blocks = arena.Blocks();
  bool system_block = false;
  for (const ArenaBlock& block : blocks) {
    if (block.mcb != kSystemMcb) continue;
    system_block = true;
    EXPECT_EQ(block.type, 'Z');  // unlinked from the start
    EXPECT_EQ(block.owner, kOwnerDos);
    EXPECT_EQ(block.name, "SC");
    EXPECT_EQ(block.mcb + 1 + block.size, kUpperMemoryStart);
  }
  EXPECT_TRUE(system_block);
  EXPECT_EQ(blocks.back().mcb + 1u + blocks.back().size, kEmsFrameSegment);
  // The kernel's own process is loaded high, so conventional memory is one free block.
  EXPECT_GE(dos.kernel->root_psp(), kUpperMemoryStart);

  EXPECT_FALSE(Carry(dos.Int21(0x5803, 1)));
  EXPECT_TRUE(arena.Intact());
  EXPECT_EQ(dos.Int21(0x5802).al(), 1);
  EXPECT_EQ(arena.Blocks().front().mcb, arena.first_mcb());
  EXPECT_FALSE(Carry(dos.Int21(0x5803, 0)));
  EXPECT_EQ(dos.Int21(0x5802).al(), 0);
  EXPECT_TRUE(arena.Intact());

  // Without EMS the upper memory runs on to the ROM.
  EXPECT_TRUE(dos.kernel->ReserveEmsFrame(false));
  EXPECT_EQ(arena.Blocks().back().mcb + 1u + arena.Blocks().back().size, kUpperMemoryEnd);
  EXPECT_TRUE(dos.kernel->ReserveEmsFrame(true));
  EXPECT_TRUE(arena.Intact());
}

TEST(UpperMemory, TheStrategyAndLinkServicesCheckWhatTheyAreGiven) {
  struct Case {
    const char* what;
    uint16_t ax, bx;
    bool carry;
    uint16_t ax_out;  // the error, or what 5800h/5802h answer
  };
  const Case cases[] = {
      {"first fit is the start", 0x5800, 0, false, 0x0000},
      {"link off at the start", 0x5802, 0, false, 0x5800},
      {"a fit past last fit", 0x5801, 0x0003, true, 1},
      {"both high bits", 0x5801, 0x00C0, true, 1},
      {"BH not zero", 0x5801, 0x0100, true, 1},
      {"a link state past 1", 0x5803, 0x0002, true, 1},
      {"no subfunction 04h", 0x5804, 0, true, 1},
  };
  for (const Case& c : cases) {
    DosMachine dos;
    Registers r = dos.Int21(c.ax, c.bx);
    EXPECT_EQ(Carry(r), c.carry) << c.what;
    EXPECT_EQ(r.ax(), c.ax_out) << c.what;
  }
  DosMachine dos;
  for (uint16_t strategy : {0x01, 0x02, 0x40, 0x41, 0x42, 0x80, 0x81, 0x82, 0x00}) {
    EXPECT_FALSE(Carry(dos.Int21(0x5801, strategy)));
    EXPECT_EQ(dos.Int21(0x5800).ax(), strategy);
  }
}

TEST(UpperMemory, AllocationFollowsTheStrategyAndTheLink) {
  enum class Where { kLow, kLowTop, kHigh, kHighTop, kFails };
  struct Case {
    uint8_t strategy;
    bool linked;
    uint16_t paragraphs;
    Where where;
  };
  const Case cases[] = {
      {0x00, false, 0x100, Where::kLow},
      {0x01, false, 0x100, Where::kLow},
      {0x02, false, 0x100, Where::kLowTop},
      // High bits look in upper memory only while it is linked.
      {0x80, false, 0x100, Where::kLow},
      {0x40, false, 0x100, Where::kFails},
      {0x00, true, 0x100, Where::kLow},
      // Linked, the chain goes on into upper memory: best fit finds the smaller block
      // there, last fit the top of the last block.
      {0x01, true, 0x100, Where::kHigh},
      {0x02, true, 0x100, Where::kHighTop},
      {0x80, true, 0x100, Where::kHigh},
      {0x40, true, 0x100, Where::kHigh},
      {0x42, true, 0x100, Where::kHighTop},
      {0x82, true, 0x100, Where::kHighTop},
      // More than upper memory holds.
      {0x80, true, 0x4000, Where::kLow},
      {0x40, true, 0x4000, Where::kFails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "strategy " << std::hex << int{c.strategy} << " linked "
                                    << c.linked << " paragraphs " << c.paragraphs);
    DosMachine dos;
    Arena& arena = dos.kernel->arena();
    uint16_t upper_largest = 0;
    {
      uint16_t unused = 0;
      arena.AllocateUpper(0xFFFF, kOwnerFree, &unused, &upper_largest);
    }
    ASSERT_FALSE(Carry(dos.Int21(0x5801, c.strategy)));
    ASSERT_FALSE(Carry(dos.Int21(0x5803, c.linked ? 1 : 0)));
    Registers r = dos.Int21(0x4800, c.paragraphs);
    if (c.where == Where::kFails) {
      EXPECT_TRUE(Carry(r));
      EXPECT_EQ(r.ax(), static_cast<uint16_t>(DosError::kNotEnoughMemory));
      EXPECT_EQ(r.bx(), c.linked ? upper_largest : 0);
      continue;
    }
    ASSERT_FALSE(Carry(r));
    uint16_t segment = r.ax();
    uint32_t end = segment + uint32_t{c.paragraphs};
    switch (c.where) {
      case Where::kLow: EXPECT_LT(end, kSystemMcb); break;
      case Where::kLowTop: EXPECT_EQ(end, kSystemMcb); break;
      case Where::kHigh: EXPECT_GT(segment, kUpperMemoryStart); break;
      case Where::kHighTop: EXPECT_EQ(end, kEmsFrameSegment); break;
      case Where::kFails: break;
    }
    EXPECT_EQ(arena.OwnerOf(segment), dos.kernel->current_psp());
    EXPECT_TRUE(arena.Intact());
    EXPECT_FALSE(Carry(WithEs(dos, 0x4900, 0, segment)));
    EXPECT_TRUE(arena.Intact());
  }
}

TEST(UpperMemory, TheSystemBlockCannotBeFreedOrResized) {
  DosMachine dos;
  Registers r = WithEs(dos, 0x4900, 0, kSystemMcb + 1);
  EXPECT_TRUE(Carry(r));
  EXPECT_EQ(r.ax(), static_cast<uint16_t>(DosError::kInvalidBlock));
  r = WithEs(dos, 0x4A00, 0x10, kSystemMcb + 1);
  EXPECT_TRUE(Carry(r));
  EXPECT_TRUE(dos.kernel->arena().Intact());
}

TEST(UpperMemory, TheXmsDriversBlocksComeFromTheChainAndOutliveTheProgram) {
  DosMachine dos;
  UpperMemory* upper = dos.kernel->upper_memory();
  ASSERT_NE(upper, nullptr);
  uint16_t segment = 0, largest = 0;
  EXPECT_EQ(upper->Allocate(0xFFFF, &segment, &largest), UmbStatus::kSmallerAvailable);
  uint16_t all = largest;
  EXPECT_GT(all, 0x1000);
  ASSERT_EQ(upper->Allocate(0x100, &segment, &largest), UmbStatus::kDone);
  EXPECT_GT(segment, kUpperMemoryStart);
  EXPECT_EQ(dos.kernel->arena().OwnerOf(segment), kOwnerXmsUmb);
  EXPECT_EQ(upper->Resize(segment, 0x80, &largest), UmbStatus::kDone);
  EXPECT_EQ(upper->Resize(segment, 0xFFFF, &largest), UmbStatus::kSmallerAvailable);
  EXPECT_GT(largest, 0x80);
  // A process's block and the system block are not the driver's to free.
  EXPECT_EQ(upper->Free(dos.kernel->root_psp()), UmbStatus::kBadSegment);
  EXPECT_EQ(upper->Free(kSystemMcb + 1), UmbStatus::kBadSegment);
  EXPECT_EQ(upper->Free(0x1234), UmbStatus::kBadSegment);
  // No program's end frees it; the EMS frame cannot be given back past it.
  dos.AddProgram("hello.com");
  dos.Run("C:\\HELLO.COM");
  EXPECT_EQ(dos.kernel->arena().OwnerOf(segment), kOwnerXmsUmb);
  EXPECT_EQ(upper->Free(segment), UmbStatus::kDone);
  EXPECT_EQ(upper->Free(segment), UmbStatus::kBadSegment);
  EXPECT_EQ(upper->Allocate(0xFFFF, &segment, &largest), UmbStatus::kSmallerAvailable);
  EXPECT_EQ(largest, all);
  EXPECT_TRUE(dos.kernel->arena().Intact());
}

// The XMS driver's functions 10h-12h over the chain, with their error codes.
TEST(UpperMemory, TheXmsUmbCallsAnswerWithTheirCodes) {
  DosMachine dos;
  ASSERT_NE(dos.kernel->xms(), nullptr);
  auto call = [&](uint8_t function, uint16_t dx, uint16_t bx = 0) {
    Registers r;
    r.set_ah(function);
    r.dx() = dx;
    r.bx() = bx;
    dos.kernel->xms()->Call(r);
    return r;
  };
  Registers r = call(0x10, 0xFFFF);
  EXPECT_EQ(r.ax(), 0);
  EXPECT_EQ(r.bl(), 0xB0);
  uint16_t largest = r.dx();
  r = call(0x10, 0x200);
  ASSERT_EQ(r.ax(), 1);
  uint16_t segment = r.bx();
  EXPECT_GT(segment, kUpperMemoryStart);
  EXPECT_EQ(call(0x12, segment, 0x100).ax(), 1);
  r = call(0x12, segment, 0xFFFF);
  EXPECT_EQ(r.ax(), 0);
  EXPECT_EQ(r.bl(), 0xB0);
  EXPECT_EQ(r.dx(), largest);  // all of it, once the block gave back what it had
  EXPECT_EQ(call(0x11, 0x1234).bl(), 0xB2);
  EXPECT_EQ(call(0x11, segment).ax(), 1);
  // Upper memory all taken: none left at all.
  r = call(0x10, largest);
  ASSERT_EQ(r.ax(), 1);
  r = call(0x10, 1);
  EXPECT_EQ(r.ax(), 0);
  EXPECT_EQ(r.bl(), 0xB1);
  EXPECT_TRUE(dos.kernel->arena().Intact());
}

TEST(UpperMemory, MemoryPastTheChainsEndIsNotTouched) {
  DosMachine dos;
  Memory& memory = dos.machine.memory();
  for (uint32_t a = 0; a < 0x10000; a += 0x100) memory.Write8(Linear(kEmsFrameSegment, 0) + a, 0xA5);
  // Everything a program can ask of upper memory.
  dos.Int21(0x5803, 1);
  for (uint16_t strategy : {0x42, 0x82, 0x02}) {
    dos.Int21(0x5801, strategy);
    dos.Int21(0x48FF, 0xFFFF);
    dos.Int21(0x4800, 0x10);
  }
  uint16_t segment = 0, largest = 0;
  dos.kernel->upper_memory()->Allocate(0xFFFF, &segment, &largest);
  dos.kernel->upper_memory()->Allocate(largest, &segment, &largest);
  for (uint32_t a = 0; a < 0x10000; a += 0x100) {
    ASSERT_EQ(memory.Read8(Linear(kEmsFrameSegment, 0) + a), 0xA5) << std::hex << a;
  }
  EXPECT_TRUE(dos.kernel->arena().Intact());
}

// DOS loaded high takes the HMA and starts the chain lower; where there is no HMA (an
// XT) DOS stays low, and so it does once something lies in the first block.
TEST(DosHigh, TakesTheHmaAndGivesConventionalMemoryBack) {
  DosMachine dos;
  ASSERT_NE(dos.kernel->xms(), nullptr);
  EXPECT_EQ(dos.Int21(0x3306).dx(), 0x0000);
  ASSERT_TRUE(dos.kernel->LoadDosHigh());
  EXPECT_TRUE(dos.kernel->LoadDosHigh());
  EXPECT_TRUE(dos.kernel->xms()->hma_in_use());
  EXPECT_EQ(dos.kernel->arena().first_mcb(), 0x0070);
  EXPECT_TRUE(dos.kernel->arena().Intact());
  EXPECT_EQ(dos.Int21(0x3306).dh(), 0x10);
  // The list of lists names the new first MCB.
  Registers lists = dos.Int21(0x5200);
  EXPECT_EQ(dos.machine.memory().Read16(lists.es(), static_cast<uint16_t>(lists.bx() - 2)), 0x0070);
  dos.AddProgram("memfree.com");
  dos.Run("C:\\MEMFREE.COM");
  EXPECT_EQ(dos.console, "block 9F87 free 9F46\r\n");

  MachineOptions xt;
  xt.cpu = CpuModel::k8086;
  DosMachine low(xt);
  EXPECT_FALSE(low.kernel->LoadDosHigh());
  EXPECT_EQ(low.kernel->arena().first_mcb(), 0x0100);

  DosMachine taken;
  Registers r = taken.Int21(0x4800, 0x10);
  ASSERT_FALSE(Carry(r));
  EXPECT_FALSE(taken.kernel->LoadDosHigh());
  EXPECT_FALSE(taken.kernel->xms()->hma_in_use());
}

}  // namespace
}  // namespace vpc::dos
