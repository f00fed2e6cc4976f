#include "vpc/bios/video.h"

#include <gtest/gtest.h>

#include "tests/vpc/board/bios_test_util.h"
#include "vpc/bios/bda.h"
#include "vpc/devices/vga.h"

namespace vpc {
namespace {

using testing::Call;
using testing::Cell;
using testing::In;
using testing::PutText;
using testing::RowText;

uint8_t Bda8(Machine& m, uint16_t offset) {
  return m.memory().Read8(bda::kSegment, offset);
}
uint16_t Bda16(Machine& m, uint16_t offset) {
  return m.memory().Read16(bda::kSegment, offset);
}

TEST(VideoBios, StartsAsAPcBiosLeavesTheColourScreen) {
  Machine m;
  EXPECT_EQ(Bda16(m, bda::kEquipment) & bda::kEquipVideoMask, bda::kEquipVideoColour80);
  EXPECT_EQ(Bda8(m, bda::kVideoMode), 3);
  EXPECT_EQ(Bda16(m, bda::kColumns), 80);
  EXPECT_EQ(Bda16(m, bda::kPageSize), 0x1000);
  EXPECT_EQ(Bda8(m, bda::kRowsMinusOne), 24);
  EXPECT_EQ(Bda16(m, bda::kCrtcPort), 0x3D4);
  EXPECT_EQ(Cell(m, 0, 0), 0x0720);
  EXPECT_EQ(Cell(m, 24, 79), 0x0720);
  EXPECT_EQ(m.video().segment(), kColourSegment);
}

TEST(VideoBios, MonochromeAdapterUsesB000AndItsEquipmentBits) {
  Machine m(MachineOptions{.adapter = Adapter::kMono});
  EXPECT_EQ(Bda16(m, bda::kEquipment) & bda::kEquipVideoMask, bda::kEquipVideoMono);
  EXPECT_EQ(Bda8(m, bda::kVideoMode), 7);
  EXPECT_EQ(m.video().segment(), kMonoSegment);
  EXPECT_EQ(Bda16(m, bda::kCrtcPort), 0x3B4);
}

// INT 10h AH=00h: which modes each adapter accepts; a refused mode leaves everything.
TEST(VideoBios, SetModeAcceptsWhatTheAdapterHas) {
  struct Case {
    Adapter adapter;
    uint8_t requested;
    uint8_t mode_after;
    uint16_t columns_after;
  };
  const Case cases[] = {
      {Adapter::kColour, 0, 0, 40}, {Adapter::kColour, 1, 1, 40},    {Adapter::kColour, 2, 2, 80},
      {Adapter::kColour, 3, 3, 80}, {Adapter::kColour, 6, 6, 80},    {Adapter::kColour, 7, 7, 80},
      {Adapter::kColour, 8, 3, 80}, {Adapter::kColour, 0x14, 3, 80}, {Adapter::kMono, 7, 7, 80},
      {Adapter::kMono, 6, 7, 80},   {Adapter::kMono, 2, 7, 80},      {Adapter::kMono, 3, 7, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "adapter " << static_cast<int>(c.adapter) << " mode " << int(c.requested));
    Machine m(MachineOptions{.adapter = c.adapter});
    Call(m, 0x10, {.ax = c.requested});
    Registers r = Call(m, 0x10, {.ax = 0x0F00});
    EXPECT_EQ(r.al(), c.mode_after);
    EXPECT_EQ(r.ah(), c.columns_after);
  }
}

TEST(VideoBios, SetModeClearsTheScreenAndHomesTheCursorUnlessBit7) {
  Machine m;
  PutText(m, 5, 5, "HELLO", 0x1F);
  Call(m, 0x10, {.ax = 0x0200, .dx = 0x0A0A});
  Call(m, 0x10, {.ax = 0x0083});  // mode 3, keep memory
  EXPECT_EQ(RowText(m, 5, 5, 5), "HELLO");
  Call(m, 0x10, {.ax = 0x0003});
  EXPECT_EQ(RowText(m, 5, 5, 5), "     ");
  EXPECT_EQ(Cell(m, 5, 5), 0x0720);
  EXPECT_EQ(m.video().cursor_row(0), 0);
  EXPECT_EQ(m.video().cursor_column(0), 0);
}

TEST(VideoBios, ModeSixThenThreeLeavesAClearedColourTextScreen) {
  Machine m;
  PutText(m, 0, 0, "X", 0x4F);
  Call(m, 0x10, {.ax = 0x0006});
  EXPECT_FALSE(m.video().text_mode());
  EXPECT_EQ(m.memory().Read8(kColourSegment, 0), 0);
  Call(m, 0x10, {.ax = 0x0003});
  EXPECT_EQ(Cell(m, 0, 0), 0x0720);
  EXPECT_EQ(Bda16(m, bda::kEquipment) & bda::kEquipVideoMask, bda::kEquipVideoColour80);
}

// Register results of the query services and of the services that only store state.
TEST(VideoBios, RegisterResults) {
  struct Case {
    const char* what;
    In setup;
    In call;
    uint16_t ax, bx, cx, dx;
  };
  const Case cases[] = {
      {"cursor shape then read back",
       {.ax = 0x0100, .cx = 0x0D0E},
       {.ax = 0x0300},
       0x0300,
       0,
       0x0D0E,
       0},
      {"cursor position page 0",
       {.ax = 0x0200, .dx = 0x1234},
       {.ax = 0x0300},
       0x0300,
       0,
       0x0607,
       0x1234},
      {"cursor position page 2",
       {.ax = 0x0200, .bx = 0x0200, .dx = 0x0102},
       {.ax = 0x0300, .bx = 0x0200},
       0x0300,
       0x0200,
       0x0607,
       0x0102},
      {"other pages keep their own cursor",
       {.ax = 0x0200, .bx = 0x0200, .dx = 0x0102},
       {.ax = 0x0300},
       0x0300,
       0,
       0x0607,
       0x0000},
      {"get mode", {.ax = 0x5500}, {.ax = 0x0F00}, 0x5003, 0, 0, 0},
      {"font information", {.ax = 0x5500}, {.ax = 0x1130, .bx = 0x0600}, 0x1130, 0x0600, 16, 24},
      {"display combination: VGA colour", {.ax = 0x5500}, {.ax = 0x1A00}, 0x1A1A, 0x0008, 0, 0},
      {"unknown service leaves registers",
       {.ax = 0x5500},
       {.ax = 0x5500, .bx = 1, .cx = 2, .dx = 3},
       0x5500,
       1,
       2,
       3},
      {"read character and attribute",
       {.ax = 0x0200, .dx = 0x0000},
       {.ax = 0x0800},
       0x0720,
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    Call(m, 0x10, c.setup);
    Registers r = Call(m, 0x10, c.call);
    EXPECT_EQ(r.ax(), c.ax);
    EXPECT_EQ(r.bx(), c.bx);
    EXPECT_EQ(r.cx(), c.cx);
    EXPECT_EQ(r.dx(), c.dx);
  }
}

TEST(VideoBios, MonochromeDisplayCombinationIsMda) {
  Machine m(MachineOptions{.adapter = Adapter::kMono});
  Registers r = Call(m, 0x10, {.ax = 0x1A00});
  EXPECT_EQ(r.al(), 0x1A);
  EXPECT_EQ(r.bl(), 0x01);
}

// Five rows "00000".."44444" at rows 0-4, columns 0-4, in attribute 07, then a scroll.
struct ScrollCase {
  const char* what;
  In call;
  const char* rows[5];
  uint8_t blank_attr;
};

TEST(VideoBios, ScrollUpAndDownWithinTheRectangle) {
  const ScrollCase cases[] = {
      {"up one line",
       {.ax = 0x0601, .bx = 0x1E00, .cx = 0x0000, .dx = 0x0404},
       {"11111", "22222", "33333", "44444", "     "},
       0x1E},
      {"up two lines in columns 1-3",
       {.ax = 0x0602, .bx = 0x2000, .cx = 0x0001, .dx = 0x0403},
       {"02220", "13331", "24442", "3   3", "4   4"},
       0x20},
      {"clear (count 0)",
       {.ax = 0x0600, .bx = 0x7000, .cx = 0x0101, .dx = 0x0303},
       {"00000", "1   1", "2   2", "3   3", "44444"},
       0x70},
      {"count larger than the window clears",
       {.ax = 0x0609, .bx = 0x0700, .cx = 0x0000, .dx = 0x0104},
       {"     ", "     ", "22222", "33333", "44444"},
       0x07},
      {"down one line",
       {.ax = 0x0701, .bx = 0x0700, .cx = 0x0000, .dx = 0x0404},
       {"     ", "00000", "11111", "22222", "33333"},
       0x07},
      {"reversed rectangle does nothing",
       {.ax = 0x0601, .bx = 0x0700, .cx = 0x0300, .dx = 0x0104},
       {"00000", "11111", "22222", "33333", "44444"},
       0x07},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    for (int row = 0; row < 5; ++row)
      PutText(m, row, 0, std::string(5, static_cast<char>('0' + row)), 0x07);
    Call(m, 0x10, c.call);
    for (int row = 0; row < 5; ++row) {
      EXPECT_EQ(RowText(m, row, 0, 5), c.rows[row]) << "row " << row;
      for (int column = 0; column < 5; ++column) {
        if (c.rows[row][column] == ' ') {
          EXPECT_EQ(Cell(m, row, column) >> 8, c.blank_attr);
        }
      }
    }
  }
}

TEST(VideoBios, ScrollClampsToTheScreen) {
  Machine m;
  PutText(m, 24, 79, "Z", 0x07);
  Call(m, 0x10, {.ax = 0x0600, .bx = 0x1700, .cx = 0x1800, .dx = 0xFFFF});
  EXPECT_EQ(Cell(m, 24, 79), 0x1720);
  // Nothing past the page was touched.
  EXPECT_EQ(m.memory().Read16(kColourSegment, 4000), 0x0720);
}

TEST(VideoBios, WriteCharactersAtTheCursor) {
  Machine m;
  Call(m, 0x10, {.ax = 0x0200, .dx = 0x024E});  // row 2, column 78
  Call(m, 0x10, {.ax = 0x0941, .bx = 0x001E, .cx = 3});
  EXPECT_EQ(Cell(m, 2, 78), 0x1E41);
  EXPECT_EQ(Cell(m, 2, 79), 0x1E41);
  EXPECT_EQ(Cell(m, 3, 0), 0x1E41);
  EXPECT_EQ(m.video().cursor_column(0), 78);  // the cursor does not move
  Call(m, 0x10, {.ax = 0x0A42, .bx = 0x0070, .cx = 1});
  EXPECT_EQ(Cell(m, 2, 78), 0x1E42);  // 0Ah keeps the attribute
}

TEST(VideoBios, TeletypeWritesAdvancesWrapsAndScrolls) {
  Machine m;
  PutText(m, 0, 0, "top", 0x07);
  m.memory().Write16(kColourSegment, (24 * 80 + 0) * 2, 0x4F20);  // attribute under the cursor
  Call(m, 0x10, {.ax = 0x0200, .dx = 0x184E});                    // row 24, column 78
  for (char ch : std::string("ab")) Call(m, 0x10, {.ax = static_cast<uint16_t>(0x0E00 | ch)});
  // "b" filled column 79: the cursor wrapped, which scrolled the screen up.
  EXPECT_EQ(RowText(m, 23, 78, 2), "ab");
  EXPECT_EQ(RowText(m, 0, 0, 3), "   ");
  EXPECT_EQ(m.video().cursor_row(0), 24);
  EXPECT_EQ(m.video().cursor_column(0), 0);
  // The new bottom line takes the attribute of the cell at the cursor (row 24, column 0).
  EXPECT_EQ(Cell(m, 24, 0) >> 8, 0x4F);
  EXPECT_EQ(Cell(m, 24, 79) >> 8, 0x4F);

  Call(m, 0x10, {.ax = 0x0E41});
  Call(m, 0x10, {.ax = 0x0E08});  // backspace moves left without erasing
  EXPECT_EQ(m.video().cursor_column(0), 0);
  EXPECT_EQ(Cell(m, 24, 0) & 0xFF, 'A');
  Call(m, 0x10, {.ax = 0x0E07});  // bell: nothing written
  EXPECT_EQ(Cell(m, 24, 1) & 0xFF, ' ');
  Call(m, 0x10, {.ax = 0x0E0D});
  EXPECT_EQ(m.video().cursor_column(0), 0);
}

TEST(VideoBios, WriteStringWithAndWithoutCursorUpdate) {
  Machine m;
  const char text[] = "Hi\x01\x02";
  for (int i = 0; i < 4; ++i)
    m.memory().Write8(0x3000, static_cast<uint16_t>(i), static_cast<uint8_t>(text[i]));
  Call(m, 0x10, {.ax = 0x1300, .bx = 0x002F, .cx = 2, .dx = 0x0503, .es = 0x3000, .bp = 0});
  EXPECT_EQ(Cell(m, 5, 3), 0x2F48);
  EXPECT_EQ(Cell(m, 5, 4), 0x2F69);
  EXPECT_EQ(m.video().cursor_row(0), 0);
  // Mode 3: cells with attributes, cursor moved.
  Call(m, 0x10, {.ax = 0x1303, .bx = 0, .cx = 2, .dx = 0x0600, .es = 0x3000, .bp = 0});
  EXPECT_EQ(Cell(m, 6, 0), 0x6948);
  EXPECT_EQ(Cell(m, 6, 1), 0x0201);
  EXPECT_EQ(m.video().cursor_row(0), 6);
  EXPECT_EQ(m.video().cursor_column(0), 2);
}

// A scroll in a graphics mode moves the window's pixels by whole character rows and
// fills what it uncovers; every pixel around the window stays.
TEST(VideoBios, GraphicsScrollsMoveTheWindowsPixels) {
  struct Mode {
    uint8_t mode;
    uint8_t colours;  // mask of a pixel's bits
    int height;       // pixel lines of a character row
  };
  const Mode modes[] = {
      {0x04, 0x03, 8}, {0x06, 0x01, 8}, {0x0D, 0x0F, 8}, {0x12, 0x0F, 16}, {0x13, 0xFF, 8}};
  struct Scroll {
    const char* what;
    uint8_t function;  // 06h up, 07h down
    int lines;
  };
  const Scroll scrolls[] = {{"up one row", 0x06, 1},
                            {"up two rows", 0x06, 2},
                            {"down one row", 0x07, 1},
                            {"clear (count 0)", 0x06, 0}};
  // The window: character rows 2-6, columns 3-9, with a character's margin looked at.
  constexpr int kTop = 2, kBottom = 6, kLeft = 3, kRight = 9;
  constexpr uint8_t kFill = 0x05;
  for (const Mode& mode : modes) {
    for (const Scroll& scroll : scrolls) {
      SCOPED_TRACE(std::string("mode ") + std::to_string(mode.mode) + ", " + scroll.what);
      Machine m;
      Call(m, 0x10, {.ax = mode.mode});
      const int h = mode.height;
      auto old_colour = [&](int x, int y) {
        return static_cast<uint8_t>((x * 7 + y * 13 + x * y) & mode.colours);
      };
      const int x0 = (kLeft - 1) * 8, x1 = (kRight + 2) * 8;
      const int y0 = (kTop - 1) * h, y1 = (kBottom + 2) * h;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          Call(m, 0x10,
               {.ax = static_cast<uint16_t>(0x0C00 | old_colour(x, y)),
                .cx = static_cast<uint16_t>(x),
                .dx = static_cast<uint16_t>(y)});
        }
      }
      Call(m, 0x10,
           {.ax = static_cast<uint16_t>((scroll.function << 8) | scroll.lines),
            .bx = kFill << 8,
            .cx = (kTop << 8) | kLeft,
            .dx = (kBottom << 8) | kRight});
      int wrong = 0;
      for (int y = y0; y < y1 && wrong < 5; ++y) {
        for (int x = x0; x < x1 && wrong < 5; ++x) {
          const bool inside =
              x >= kLeft * 8 && x < (kRight + 1) * 8 && y >= kTop * h && y < (kBottom + 1) * h;
          uint8_t expected = old_colour(x, y);
          if (inside) {
            const int lines = scroll.lines == 0 ? kBottom - kTop + 1 : scroll.lines;
            const int from = scroll.function == 0x06 ? y + lines * h : y - lines * h;
            const bool source_inside = from >= kTop * h && from < (kBottom + 1) * h;
            expected = source_inside ? old_colour(x, from) : (kFill & mode.colours);
          }
          Registers r =
              Call(m, 0x10,
                   {.ax = 0x0D00, .cx = static_cast<uint16_t>(x), .dx = static_cast<uint16_t>(y)});
          if (r.al() != expected) {
            ++wrong;
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(r.al()) << ", not "
                          << int(expected);
          }
        }
      }
    }
  }
}

TEST(VideoBios, BorderColourIsKeptForTheDisplay) {
  Machine m;
  Call(m, 0x10, {.ax = 0x0B00, .bx = 0x0001});
  EXPECT_EQ(m.video().border(), 1);
  Call(m, 0x10, {.ax = 0x0B00, .bx = 0x0104});  // BH=1 selects a palette, not the border
  EXPECT_EQ(m.video().border(), 1);
  Call(m, 0x10, {.ax = 0x0003});
  EXPECT_EQ(m.video().border(), 0);
}

TEST(VideoBios, BlinkingTurnsOffThroughTheBiosOrTheModeRegister) {
  Machine m;
  EXPECT_TRUE(m.video().blink_enabled());
  Call(m, 0x10, {.ax = 0x1003, .bx = 0x0000});
  EXPECT_FALSE(m.video().blink_enabled());
  Call(m, 0x10, {.ax = 0x1003, .bx = 0x0001});
  EXPECT_TRUE(m.video().blink_enabled());
  m.ports().Out8(0x3D8, 0x09);  // 80 columns, video on, blink bit clear
  EXPECT_FALSE(m.video().blink_enabled());
  Call(m, 0x10, {.ax = 0x0003});
  EXPECT_TRUE(m.video().blink_enabled());
}

TEST(VideoBios, SelectPageMovesTheDisplayedPage) {
  Machine m;
  Call(m, 0x10, {.ax = 0x0501});
  EXPECT_EQ(m.video().active_page(), 1);
  EXPECT_EQ(m.video().display_start(), 0x1000);
  Call(m, 0x10, {.ax = 0x0200, .bx = 0x0100, .dx = 0x0000});
  Call(m, 0x10, {.ax = 0x0E58, .bx = 0x0100});
  EXPECT_EQ(m.memory().Read8(kColourSegment, 0x1000), 'X');
  EXPECT_EQ(m.memory().Read8(kColourSegment, 0), ' ');
  Call(m, 0x10, {.ax = 0x0509});  // no such page
  EXPECT_EQ(m.video().active_page(), 1);
}

TEST(VideoBios, CursorVisibility) {
  struct Case {
    uint16_t shape;
    bool visible;
  };
  for (Case c :
       {Case{0x0607, true}, Case{0x2607, false}, Case{0x0E0D, false}, Case{0x000F, true}}) {
    Machine m;
    Call(m, 0x10, {.ax = 0x0100, .cx = c.shape});
    EXPECT_EQ(m.video().cursor_visible(), c.visible) << std::hex << c.shape;
  }
}

// Vertical retrace follows the machine clock at 70 frames a second, and a loop that only
// polls the status register still sees it come: each read takes machine time.
TEST(VideoBios, StatusPortRetraceFollowsTheClockAt70Hz) {
  for (Adapter adapter : {Adapter::kColour, Adapter::kMono}) {
    SCOPED_TRACE(adapter == Adapter::kMono ? "mono" : "colour");
    Machine m(MachineOptions{.adapter = adapter});
    uint16_t port = adapter == Adapter::kMono ? kStatusMono : kStatusColour;
    auto wait = [&](uint8_t bit, bool set) {
      for (int reads = 0; ((m.ports().In8(port) & bit) != 0) != set; ++reads)
        ASSERT_LT(reads, 40000) << "bit " << int(bit) << " never became " << set;
    };
    wait(kStatusVerticalRetrace, false);
    wait(kStatusVerticalRetrace, true);
    uint64_t first = m.clock().now_us();
    for (int frame = 0; frame < 7; ++frame) {
      wait(kStatusVerticalRetrace, false);
      wait(kStatusVerticalRetrace, true);
    }
    // Seven frames: 100 ms.
    EXPECT_NEAR(static_cast<double>(m.clock().now_us() - first), 100000.0, 200.0);
    // Horizontal blanking comes within a line (about 32 us).
    wait(kStatusDisplayOff, false);
    uint64_t before = m.clock().now_us();
    wait(kStatusDisplayOff, true);
    EXPECT_LE(m.clock().now_us() - before, 40u);
  }
}

}  // namespace
}  // namespace vpc
