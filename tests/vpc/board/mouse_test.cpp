#include "vpc/mouse/mouse.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/vpc/board/bios_test_util.h"

namespace vpc {
namespace {

using testing::Call;
using testing::Cell;
using testing::PutText;

uint8_t FirstByteOfVector33(Machine& m) {
  return m.memory().Read8(Linear(m.VectorSegment(0x33), m.VectorOffset(0x33)));
}

TEST(MouseDriver, PresenceShowsInTheVectorsFirstByte) {
  Machine with_mouse;
  EXPECT_EQ(FirstByteOfVector33(with_mouse), 0xEB);
  Machine without(MachineOptions{.mouse = false});
  EXPECT_EQ(FirstByteOfVector33(without), 0xCF);
  // Calling the absent driver changes nothing.
  Registers r = Call(without, 0x33, {.ax = 0x0000});
  EXPECT_EQ(r.ax(), 0x0000);
}

TEST(MouseDriver, ResetReportsTwoButtonsAndHidesTheCursor) {
  Machine m;
  Call(m, 0x33, {.ax = 0x0001});
  ASSERT_TRUE(m.mouse().cursor_shown());
  Registers r = Call(m, 0x33, {.ax = 0x0000});
  EXPECT_EQ(r.ax(), 0xFFFF);
  EXPECT_EQ(r.bx(), 2);
  EXPECT_FALSE(m.mouse().cursor_shown());
}

// The driver keeps a counter: each hide must be undone by a show before it shows.
TEST(MouseDriver, ShowAndHideCount) {
  struct Case {
    std::vector<uint16_t> calls;
    bool shown;
  };
  const Case cases[] = {
      {{1}, true},           {{1, 1}, true},    {{1, 2}, false},         {{2, 1}, false},
      {{2, 2, 1, 1}, false}, {{2, 1, 1}, true}, {{2, 2, 1, 1, 1}, true}, {{0, 1, 2, 1}, true},
  };
  for (const Case& c : cases) {
    Machine m;
    Call(m, 0x33, {.ax = 0x0000});
    for (uint16_t service : c.calls) Call(m, 0x33, {.ax = service});
    ::testing::Message trace;
    for (uint16_t service : c.calls) trace << service << " ";
    EXPECT_EQ(m.mouse().cursor_shown(), c.shown) << trace;
  }
}

TEST(MouseDriver, PositionAndButtonsInVirtualPixels) {
  Machine m;
  Call(m, 0x33, {.ax = 0x0000});
  Registers r = Call(m, 0x33, {.ax = 0x0003});
  EXPECT_EQ(r.cx(), 320);
  EXPECT_EQ(r.dx(), 100);
  m.mouse().HostMoveToCell(24, 79);
  m.mouse().HostButtons(kMouseLeft | kMouseRight);
  r = Call(m, 0x33, {.ax = 0x0003});
  EXPECT_EQ(r.cx(), 632);
  EXPECT_EQ(r.dx(), 192);
  EXPECT_EQ(r.bx(), 3);
  Call(m, 0x33, {.ax = 0x0004, .cx = 9000, .dx = 9000});  // clamped to the range
  r = Call(m, 0x33, {.ax = 0x0003});
  EXPECT_EQ(r.cx(), 639);
  EXPECT_EQ(r.dx(), 199);
  Call(m, 0x33, {.ax = 0x0007, .cx = 80, .dx = 160});
  Call(m, 0x33, {.ax = 0x0008, .cx = 40, .dx = 8});
  r = Call(m, 0x33, {.ax = 0x0003});
  EXPECT_EQ(r.cx(), 160);
  EXPECT_EQ(r.dx(), 40);
  m.mouse().HostMove(0, 0);
  r = Call(m, 0x33, {.ax = 0x0003});
  EXPECT_EQ(r.cx(), 80);
  EXPECT_EQ(r.dx(), 8);
}

TEST(MouseDriver, TextCursorIsDrawnIntoVideoMemoryAndTakenAway) {
  Machine m;
  PutText(m, 3, 4, "AB", 0x1E);
  Call(m, 0x33, {.ax = 0x0000});
  Call(m, 0x33, {.ax = 0x0004, .cx = 4 * 8, .dx = 3 * 8});
  EXPECT_EQ(Cell(m, 3, 4), 0x1E41);  // hidden: nothing drawn
  Call(m, 0x33, {.ax = 0x0001});
  EXPECT_EQ(Cell(m, 3, 4), (0x1E41 & kDefaultScreenMask) ^ kDefaultCursorMask);
  m.mouse().HostMoveToCell(3, 5);
  EXPECT_EQ(Cell(m, 3, 4), 0x1E41);
  EXPECT_EQ(Cell(m, 3, 5), (0x1E42 & kDefaultScreenMask) ^ kDefaultCursorMask);
  Call(m, 0x33, {.ax = 0x0002});
  EXPECT_EQ(Cell(m, 3, 5), 0x1E42);
  // Own masks (service 0Ah, software cursor).
  Call(m, 0x33, {.ax = 0x000A, .bx = 0, .cx = 0x0000, .dx = 0x4F58});
  Call(m, 0x33, {.ax = 0x0001});
  EXPECT_EQ(Cell(m, 3, 5), 0x4F58);
}

// A program that draws under the shown cursor gets its cell back as it was before when
// the cursor moves on: the artefact a real driver leaves.
TEST(MouseDriver, DrawingUnderTheShownCursorLeavesTheOldCellBehind) {
  Machine m;
  PutText(m, 0, 0, "x", 0x07);
  Call(m, 0x33, {.ax = 0x0000});
  Call(m, 0x33, {.ax = 0x0004, .cx = 0, .dx = 0});
  Call(m, 0x33, {.ax = 0x0001});
  PutText(m, 0, 0, "N", 0x70);
  m.mouse().HostMoveToCell(1, 1);
  EXPECT_EQ(Cell(m, 0, 0), 0x0778);
}

// A press that comes and goes between two position reads still reads as down, for a short
// click's time from the read that first sees it; so does one that ends just after that
// read, as a terminal's click does. Services 05h and 06h count every press and release. Steps:
// 'P'/'R' the host presses or releases the left button, 'r' a position read that expects the left
// bit in `reads`, 't' 60 ms of the machine's clock.
TEST(MouseDriver, APressBetweenTwoReadsIsNotLost) {
  struct Case {
    const char* steps;
    const char* reads;  // one '1' or '0' per 'r'
    uint16_t presses;
    uint16_t releases;
  };
  const Case cases[] = {
      {"PRr", "1", 1, 1},       {"PRrr", "11", 1, 1},       {"PRrtr", "10", 1, 1},
      {"PtRtr", "1", 1, 1},     {"PRtrtr", "10", 1, 1},     {"PrRr", "11", 1, 1},
      {"PrRtr", "10", 1, 1},    {"PrtRr", "10", 1, 1},      {"PRPRr", "1", 2, 2},
      {"PRrtPRr", "11", 2, 2},  {"PRrtPRrtr", "110", 2, 2}, {"Prtr", "11", 1, 0},
      {"PRrPrtr", "111", 2, 1}, {"rr", "00", 0, 0},
  };
  for (const Case& c : cases) {
    Machine m;
    Call(m, 0x33, {.ax = 0x0000});
    std::string seen;
    uint16_t held = 0;
    for (const char* step = c.steps; *step != 0; ++step) {
      if (*step == 'P') held = kMouseLeft;
      if (*step == 'R') held = 0;
      if (*step == 'r') {
        seen += (Call(m, 0x33, {.ax = 0x0003}).bx() & kMouseLeft) ? '1' : '0';
      } else if (*step == 't') {
        m.clock().AdvanceTo(m.clock().now_us() + 60000);
      } else {
        m.mouse().HostButtons(held);
      }
    }
    EXPECT_EQ(seen, c.reads) << c.steps;
    Registers presses = Call(m, 0x33, {.ax = 0x0005, .bx = 0});
    Registers releases = Call(m, 0x33, {.ax = 0x0006, .bx = 0});
    EXPECT_EQ(presses.bx(), c.presses) << c.steps;
    EXPECT_EQ(releases.bx(), c.releases) << c.steps;
    // The counts start again after each call.
    EXPECT_EQ(Call(m, 0x33, {.ax = 0x0005, .bx = 0}).bx(), 0) << c.steps;
  }
}

TEST(MouseDriver, PressAndReleaseInfoNamesTheButtonAndWhereItChanged) {
  Machine m;
  Call(m, 0x33, {.ax = 0x0000});
  m.mouse().HostMoveToCell(2, 3);
  m.mouse().HostButtons(kMouseRight);
  m.mouse().HostMoveToCell(4, 5);
  m.mouse().HostButtons(0);
  Registers pressed = Call(m, 0x33, {.ax = 0x0005, .bx = 1});
  EXPECT_EQ(pressed.ax(), 0);
  EXPECT_EQ(pressed.bx(), 1);
  EXPECT_EQ(pressed.cx(), 24);
  EXPECT_EQ(pressed.dx(), 16);
  Registers released = Call(m, 0x33, {.ax = 0x0006, .bx = 1});
  EXPECT_EQ(released.bx(), 1);
  EXPECT_EQ(released.cx(), 40);
  EXPECT_EQ(released.dx(), 32);
  // The left button saw nothing; a reset clears what was counted.
  EXPECT_EQ(Call(m, 0x33, {.ax = 0x0005, .bx = 0}).bx(), 0);
  m.mouse().HostButtons(kMouseLeft);
  Call(m, 0x33, {.ax = 0x0000});
  EXPECT_EQ(Call(m, 0x33, {.ax = 0x0005, .bx = 0}).bx(), 0);
}

TEST(MouseDriver, UnknownServicesLeaveRegisters) {
  Machine m;
  Registers r = Call(m, 0x33, {.ax = 0x0015, .bx = 7, .cx = 8, .dx = 9});
  EXPECT_EQ(r.ax(), 0x0015);
  EXPECT_EQ(r.bx(), 7);
  EXPECT_EQ(r.cx(), 8);
  EXPECT_EQ(r.dx(), 9);
}

}  // namespace
}  // namespace vpc
