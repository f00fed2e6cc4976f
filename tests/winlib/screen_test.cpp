// The screen access layer: WinInit's modes, the argument forms, the adapter's segment,
// and cell writing.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "tests/winlib/winlib_test_util.h"
#include "winlib/internal.h"

namespace winlib::testing {
namespace {

constexpr uint16_t kEquipment = 0x10;  // offset of the equipment word in segment 0040h
constexpr uint16_t kCoprocessorBit = 0x0002;

void SetEquipment(vpc::Machine& machine, uint16_t mask, uint16_t bits) {
  uint16_t word = machine.memory().Read16(0x0040, kEquipment);
  machine.memory().Write16(0x0040, kEquipment, static_cast<uint16_t>((word & ~mask) | bits));
}

bool OpenWindowOne() {
  int16_t left = 2, top = 2, right = 10, bottom = 5, style = 1, attribute = 0x1F, handle = 1;
  StringArg title = Str("");
  ArrayArg save = Array(100);
  WinOpen(left, top, right, bottom, style, attribute, title, save, handle);
  return handle == 1;
}

TEST(WinInit, ModesSelectTheArgumentFormAndAlwaysFreeTheWindows) {
  struct Case {
    int16_t mode;
    bool coprocessor;
    int16_t written_back;
    ArgForm form;  // after a WinInit 4 that went before
  };
  const Case cases[] = {
      {4, false, 0, ArgForm::kNearDescriptors},    {5, false, 0, ArgForm::kFarStrings},
      {2, false, 0, ArgForm::kFarStrings},         {3, false, 0, ArgForm::kFarStrings},
      {2, true, -1, ArgForm::kNearDescriptors},    {3, true, -1, ArgForm::kNearDescriptors},
      {0, false, -1, ArgForm::kNearDescriptors},   {1, false, -1, ArgForm::kNearDescriptors},
      {6, false, -1, ArgForm::kNearDescriptors},   {-1, false, -1, ArgForm::kNearDescriptors},
      {260, false, -1, ArgForm::kNearDescriptors},
  };
  for (const Case& c : cases) {
    TestPc pc;
    SetEquipment(pc.machine, kCoprocessorBit, c.coprocessor ? kCoprocessorBit : 0);
    ASSERT_TRUE(OpenWindowOne());
    Screen with_window = ScreenOf(pc.machine);
    int16_t mode = c.mode;
    WinInit(mode);
    EXPECT_EQ(mode, c.written_back) << "mode " << c.mode;
    EXPECT_EQ(ArgConvention, c.form) << "mode " << c.mode;
    // The slot is free again, and what lay under the window is not put back.
    EXPECT_EQ(OpenCount, 0) << "mode " << c.mode;
    EXPECT_TRUE(SameScreen(with_window, ScreenOf(pc.machine))) << "mode " << c.mode;
    EXPECT_TRUE(OpenWindowOne()) << "mode " << c.mode;
  }
}

TEST(WinInit, UntilItRunsStringsAreFarAndReadAsEmpty) {
  TestPc pc({}, /*init=*/false);
  EXPECT_EQ(ArgConvention, ArgForm::kFarStrings);
  EXPECT_EQ(ReadStringArg(Str("Misc.")).length, 0);
}

// Far strings go to host services this system does not have: every text reads as empty,
// so a bar of titles holds only their blanks.
TEST(ArgumentForms, FarStringsReadAsEmptyTextsWhileArraysStillWork) {
  TestPc pc;
  int16_t mode = 5;
  WinInit(mode);
  ArrayArg keys = Array(2);
  SetElement(keys, 0, 0x5000);
  SetElement(keys, 1, 0x1234);
  int16_t count = 2, attribute = 0x47, titles = List({"Misc.", "Games"});
  MenuBarDefine(count, attribute, keys, titles);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(MenuBar.title_keys[1], 0x1234);
  EXPECT_EQ(MenuBar.ranges[1].first, 2);
  EXPECT_EQ(MenuBar.ranges[1].last, 3);
  MenuBarShow();
  EXPECT_TRUE(Shows(ScreenOf(pc.machine), 1, 1, std::string(80, ' '), 0x47));
}

TEST(ArgumentForms, NearStringsAreReadInPlaceAndNeverWritten) {
  TestPc pc;
  StringArg text = Str("~ Hi");
  // At length 0 the text address means nothing.
  StringArg empty{0, 0xFFF0};
  TextRef read = ReadStringArg(text);
  EXPECT_EQ(read.segment, pc::TransferArea().segment);
  EXPECT_EQ(read.offset, text.offset);
  EXPECT_EQ(read.length, 4);

  ASSERT_TRUE(OpenWindowOne());
  Screen before = ScreenOf(pc.machine);
  int16_t handle = 1;
  WinPrint(handle, empty);
  EXPECT_TRUE(SameScreen(before, ScreenOf(pc.machine)));
  WinPrint(handle, text);
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(text.length, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pc::PeekB(read.segment, static_cast<uint16_t>(text.offset + i)), "~ Hi"[i]);
  }
}

TEST(ScreenAccess, TheEquipmentWordPicksTheAdapter) {
  struct Case {
    uint16_t video_bits;
    uint16_t segment;
    uint16_t port;
  };
  const Case cases[] = {
      {0x30, 0xB000, 0x3BA}, {0x20, 0xB800, 0x3DA}, {0x10, 0xB800, 0x3DA}, {0x00, 0xB800, 0x3DA}};
  for (const Case& c : cases) {
    TestPc pc;
    SetEquipment(pc.machine, 0x30, c.video_bits);
    EXPECT_EQ(DetectVideo(), c.segment) << "bits " << c.video_bits;
    EXPECT_EQ(VideoSegment, c.segment) << "bits " << c.video_bits;
    EXPECT_EQ(StatusPort, c.port) << "bits " << c.video_bits;
  }
}

// The adapter is looked up afresh by every drawing operation.
TEST(ScreenAccess, AChangedEquipmentWordTakesEffectAtTheNextOperation) {
  TestPc pc;
  DefineShellMenus();
  SetEquipment(pc.machine, 0x30, 0x30);
  MenuBarShow();
  EXPECT_TRUE(Shows(ScreenOf(pc.machine, kMonoVideo), 1, 1, " Misc.  Games", 0x47));
  EXPECT_TRUE(Shows(ScreenOf(pc.machine, kColourVideo), 1, 1, "       ", 0x07));
  SetEquipment(pc.machine, 0x30, 0x20);
  MenuBarShow();
  EXPECT_TRUE(Shows(ScreenOf(pc.machine, kColourVideo), 1, 1, " Misc.  Games", 0x47));
  MenuBarHide();
  EXPECT_EQ(ScreenOf(pc.machine, kColourVideo).At(1, 2), 0x0000);
  EXPECT_TRUE(Shows(ScreenOf(pc.machine, kMonoVideo), 1, 1, " Misc.  Games", 0x47));
}

TEST(ScreenAccess, PutCellNextRunsOnIntoTheNextRowAndEnablesInterruptsAgain) {
  TestPc pc;
  PaintPattern(pc.machine);
  Screen before = ScreenOf(pc.machine);
  DetectVideo();
  WritePosition = CellOffset(3, 0);
  for (int i = 0; i < 81; ++i) PutCellNext(MakeCell('#', 0x2E));
  EXPECT_TRUE(pc.machine.native_interrupts());
  Screen after = ScreenOf(pc.machine);
  EXPECT_TRUE(Shows(after, 4, 1, std::string(80, '#'), 0x2E));
  EXPECT_TRUE(Shows(after, 5, 1, "#", 0x2E));
  EXPECT_EQ(after.At(5, 2), before.At(5, 2));
  EXPECT_EQ(after.At(3, 80), before.At(3, 80));
  EXPECT_EQ(WritePosition, CellOffset(4, 1));
}

}  // namespace
}  // namespace winlib::testing
