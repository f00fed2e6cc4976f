// The frame renderer: PNG goldens of a text screen and a mode 13h test pattern, and what
// programs change on a text screen (start address, fonts, rows, palettes, blinking).
#include "vpc/picture/frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/vpc/board/bios_test_util.h"
#include "vpc/devices/vga.h"
#include "vpc/picture/png.h"

namespace vpc::picture {
namespace {

using vpc::testing::Call;
using vpc::testing::PutText;

// Compares `frame` with the golden PNG `name`; VORK_UPDATE_GOLDENS=1 writes it instead.
void ExpectGolden(const Frame& frame, const std::string& name) {
  std::string path = std::string(VORK_VIDEO_GOLDEN_DIR) + "/" + name;
  std::string error;
  if (std::getenv("VORK_UPDATE_GOLDENS") != nullptr) {
    ASSERT_TRUE(WritePng(frame, path, &error)) << error;
  }
  Frame golden;
  ASSERT_TRUE(ReadPng(path, &golden, &error)) << error << " (VORK_UPDATE_GOLDENS=1 makes it)";
  ASSERT_EQ(golden.width, frame.width);
  ASSERT_EQ(golden.height, frame.height);
  int differences = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if (frame.Pixel(x, y) != golden.Pixel(x, y) && differences++ < 5) {
        ADD_FAILURE() << name << ": pixel " << x << "," << y << " is " << std::hex
                      << frame.Pixel(x, y) << ", the golden has " << golden.Pixel(x, y);
      }
    }
  }
  EXPECT_EQ(differences, 0) << name;
}

// Text: every attribute colour on every background, line-drawing characters (whose
// ninth dot the VGA widens), blinking off so bit 7 gives bright backgrounds.
TEST(FramePng, TextScreenMatchesItsGolden) {
  Machine m;
  Call(m, 0x10, {.ax = 0x1003, .bx = 0x0000});
  for (int bg = 0; bg < 16; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      PutText(m, bg, fg * 5, "Ab\xC4\xB3 ", static_cast<uint8_t>(bg << 4 | fg));
    }
  }
  PutText(m, 17, 0, "\xC9\xCD\xCD\xBB \xDA\xC4\xBF \xB0\xB1\xB2\xDB VGA 9-dot cells", 0x1F);
  PutText(m, 18, 0, "\xC8\xCD\xCD\xBC \xC0\xC4\xD9 \x01\x02\x03\x04 \x80\x81\x82 \xE0\xE1\xE2",
          0x4E);
  Frame frame;
  RenderFrame(m, 0, &frame);
  EXPECT_EQ(frame.width, 720);
  EXPECT_EQ(frame.height, 400);
  ExpectGolden(frame, "text.png");
}

TEST(FramePng, Mode13hTestPatternMatchesItsGoldenAndNotesItsAspect) {
  Machine m;
  Call(m, 0x10, {.ax = 0x0013});
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      m.memory().Write8(kWindowBase + y * 320 + x,
                        static_cast<uint8_t>(y < 100 ? x * 256 / 320 : (x / 20) ^ (y / 20)));
    }
  }
  Frame frame;
  RenderFrame(m, 0, &frame);
  ExpectGolden(frame, "mode13h.png");
  // 320x200 fills a 4:3 screen: pixels 5 wide to 6 high.
  EXPECT_NEAR(frame.pixel_aspect(), 5.0 / 6.0, 1e-9);
}

// The pixels of text cell (row, column) with 9-dot cells and 16 scan lines.
std::vector<uint32_t> CellPixels(const Frame& frame, int row, int column, int dots = 9,
                                 int lines = 16) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < dots; ++x)
      pixels.push_back(frame.Pixel(column * dots + x, row * lines + y));
  return pixels;
}

TEST(FrameText, TheCrtcStartAddressScrollsAndFlipsPages) {
  Machine m;
  PutText(m, 0, 0, "top", 0x07);
  PutText(m, 3, 0, "XYZ", 0x1E);
  Frame before, after;
  RenderFrame(m, 0, &before);
  // Start three rows further on: row 3 shows at the top.
  m.ports().Out8(kCrtcIndexColour, crtc::kStartLow);
  m.ports().Out8(kCrtcIndexColour + 1, 240);
  RenderFrame(m, 0, &after);
  for (int column = 0; column < 3; ++column)
    EXPECT_EQ(CellPixels(after, 0, column), CellPixels(before, 3, column)) << "column " << column;
  // INT 10h AH=05h shows page 1, which is blank.
  Call(m, 0x10, {.ax = 0x0501});
  RenderFrame(m, 0, &after);
  EXPECT_EQ(CellPixels(after, 3, 0), CellPixels(before, 3, 5));
}

TEST(FrameText, FontsRowsAndCellHeightFollowTheBiosServices) {
  struct Case {
    const char* what;
    uint16_t scan_lines;  // INT 10h AX=12xxh BL=30h before the mode set (0: none)
    uint16_t font;        // INT 10h AX=11xxh after it (0: none)
    int width, height, rows;
  };
  const Case cases[] = {
      {"25 rows", 0, 0, 720, 400, 25},
      {"50 rows", 0, 0x1112, 720, 400, 50},
      {"43 rows", 0x1201, 0x1112, 720, 344, 43},
      {"28 rows", 0, 0x1111, 720, 392, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    if (c.scan_lines != 0) Call(m, 0x10, {.ax = c.scan_lines, .bx = 0x0030});
    Call(m, 0x10, {.ax = 0x0003});
    if (c.font != 0) Call(m, 0x10, {.ax = c.font});
    Frame frame;
    RenderFrame(m, 0, &frame);
    EXPECT_EQ(frame.width, c.width);
    EXPECT_EQ(frame.height, c.height);
    EXPECT_EQ(m.memory().Read8(0x484) + 1, c.rows);
  }
}

TEST(FrameText, AProgramsOwnFontShowsInThePicture) {
  Machine m;
  PutText(m, 0, 0, "AB", 0x07);
  // A solid glyph for 'A' only (INT 10h AX=1100h: BH bytes a glyph, CX glyphs, DX first).
  const uint16_t seg = 0x2000;
  for (uint16_t i = 0; i < 16; ++i) m.memory().Write8(seg, i, 0xFF);
  Call(m, 0x10, {.ax = 0x1100, .bx = 0x1000, .cx = 1, .dx = 'A', .es = seg, .bp = 0});
  Frame frame;
  RenderFrame(m, 0, &frame);
  std::vector<uint32_t> cell = CellPixels(frame, 0, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(cell[y * 9 + x], 0xAAAAAAu) << x << "," << y;
  EXPECT_EQ(cell[8], 0x000000u) << "the ninth dot of a letter stays background";
  EXPECT_NE(CellPixels(frame, 0, 1), std::vector<uint32_t>(16 * 9, 0xAAAAAA))
      << "B keeps its glyph";
}

TEST(FrameText, APaletteFadeAndBlinkingShow) {
  Machine m;
  PutText(m, 0, 0, "\xDB", 0x07);
  PutText(m, 0, 1, "\xDB", 0x87);
  Frame frame;
  RenderFrame(m, 0, &frame);
  EXPECT_EQ(frame.Pixel(1, 1), 0xAAAAAAu);
  EXPECT_EQ(frame.Pixel(10, 1), 0xAAAAAAu) << "blinking character, visible phase";
  RenderFrame(m, kTextBlinkHalfUs, &frame);
  EXPECT_EQ(frame.Pixel(10, 1), 0x000000u) << "blinking character, hidden phase";
  // Colour 7 goes through palette register 7 to DAC entry 7: fade it halfway.
  m.ports().Out8(kDacWriteIndexPort, 7);
  for (int i = 0; i < 3; ++i) m.ports().Out8(kDacDataPort, 0x15);
  RenderFrame(m, 0, &frame);
  EXPECT_EQ(frame.Pixel(1, 1), 0x555555u);
}

// A split screen: from the line compare's scan line the display starts again at address
// 0, whatever the start address says (mode 13h's 200 lines are scanned twice).
TEST(FrameGraphics, TheLineCompareSplitsTheScreen) {
  Machine m;
  Call(m, 0x10, {.ax = 0x0013});
  for (int x = 0; x < 320; ++x) {
    m.memory().Write8(kWindowBase + x, 0x28);             // row 0: red
    m.memory().Write8(kWindowBase + 50 * 320 + x, 0x20);  // row 50: blue
  }
  auto crtc_out = [&](uint8_t index, uint8_t value) {
    m.ports().Out8(kCrtcIndexColour, index);
    m.ports().Out8(kCrtcIndexColour + 1, value);
  };
  crtc_out(crtc::kStartHigh, (50 * 320 / 4) >> 8);
  crtc_out(crtc::kStartLow, (50 * 320 / 4) & 0xFF);
  crtc_out(crtc::kLineCompare, 200);
  crtc_out(crtc::kOverflow, static_cast<uint8_t>(m.vga().crtc(crtc::kOverflow) & ~0x10));
  crtc_out(crtc::kMaxScanLine, static_cast<uint8_t>(m.vga().crtc(crtc::kMaxScanLine) & ~0x40));
  Frame frame;
  RenderFrame(m, 0, &frame);
  EXPECT_EQ(frame.Pixel(5, 0), 0x0000FFu) << "the top starts at row 50";
  EXPECT_EQ(frame.Pixel(5, 99), 0x000000u) << "row 149";
  EXPECT_EQ(frame.Pixel(5, 100), 0xFF0000u) << "the split starts at row 0";
}

// The graphics pointer: a white arrow with a black outline, its tip at the hot spot; the
// picture shows through around it and is inverted nowhere.
TEST(FrameMouse, TheArrowIsDrawnWithTheDriversDefaultMasks) {
  Machine m;
  Call(m, 0x10, {.ax = 0x0013});
  Frame frame;
  RenderFrame(m, 0, &frame);
  for (size_t i = 0; i < frame.rgba.size(); i += 4) frame.rgba[i + 2] = 0xAA;  // blue
  DrawMouseArrow(&frame, 100, 50);
  EXPECT_EQ(frame.Pixel(100, 50), 0x000000u) << "the tip is outline";
  EXPECT_EQ(frame.Pixel(101, 52), 0xFFFFFFu) << "inside the arrow";
  EXPECT_EQ(frame.Pixel(110, 50), 0x0000AAu) << "beside the arrow";
  EXPECT_EQ(frame.Pixel(99, 50), 0x0000AAu) << "left of the hot spot";
  DrawMouseArrow(&frame, 315, 195);  // cut at the edges, nothing outside drawn
  EXPECT_EQ(frame.Pixel(315, 195), 0x000000u);
}

}  // namespace
}  // namespace vpc::picture
