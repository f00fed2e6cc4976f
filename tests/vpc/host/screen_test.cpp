#include "vpc/host/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "vpc/bios/video.h"
#include "vpc/board/machine.h"

namespace vpc::host {
namespace {

void Video(Machine& machine, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r = machine.cpu().regs();
  r.ax() = ax;
  r.bx() = bx;
  r.cx() = cx;
  r.dx() = dx;
  machine.CallInterrupt(0x10, r);
}

std::string RowText(const ScreenImage& image, int row, int column, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>(image.cell(row, column + i) & 0xFF);
  return text;
}

TEST(CaptureScreen, WhatTheDisplayShows) {
  struct Case {
    const char* what;
    Adapter adapter;
    std::function<void(Machine&)> setup;
    std::function<void(const ScreenImage&)> check;
  };
  const Case cases[] = {
      {"colour text page 0 with the BIOS cursor", Adapter::kColour,
       [](Machine& m) {
         m.memory().Write16(kColourSegment, 2 * (3 * 80 + 5), 0x1E41);
         Video(m, 0x0200, 0, 0, 0x0A14);
       },
       [](const ScreenImage& s) {
         EXPECT_EQ(s.cell(3, 5), 0x1E41);
         EXPECT_EQ(s.cell(0, 0), 0x0720);
         EXPECT_TRUE(s.cursor_visible);
         EXPECT_FALSE(s.cursor_block);
         EXPECT_EQ(s.cursor_row, 10);
         EXPECT_EQ(s.cursor_column, 20);
         EXPECT_FALSE(s.mono);
       }},
      {"another page shown, with its own cursor", Adapter::kColour,
       [](Machine& m) {
         m.memory().Write16(kColourSegment, 0x1000, 0x4F50);
         Video(m, 0x0201, 0x0100, 0, 0x0102);
         Video(m, 0x0501);
       },
       [](const ScreenImage& s) {
         EXPECT_EQ(s.cell(0, 0), 0x4F50);
         EXPECT_EQ(s.cursor_row, 1);
         EXPECT_EQ(s.cursor_column, 2);
       }},
      {"cursor switched off", Adapter::kColour, [](Machine& m) { Video(m, 0x0100, 0, 0x2000); },
       [](const ScreenImage& s) { EXPECT_FALSE(s.cursor_visible); }},
      {"block cursor", Adapter::kColour, [](Machine& m) { Video(m, 0x0100, 0, 0x0007); },
       [](const ScreenImage& s) {
         EXPECT_TRUE(s.cursor_visible);
         EXPECT_TRUE(s.cursor_block);
       }},
      {"border colour", Adapter::kColour, [](Machine& m) { Video(m, 0x0B00, 0x0004); },
       [](const ScreenImage& s) { EXPECT_EQ(s.border, 4); }},
      {"40 columns", Adapter::kColour, [](Machine& m) { Video(m, 0x0001); },
       [](const ScreenImage& s) { EXPECT_EQ(s.columns, 40); }},
      {"graphics mode: a blank screen with a note", Adapter::kColour,
       [](Machine& m) { Video(m, 0x0006); },
       [](const ScreenImage& s) {
         int length = static_cast<int>(std::strlen(kGraphicsNote));
         EXPECT_EQ(RowText(s, 12, (80 - length) / 2, length), kGraphicsNote);
         EXPECT_EQ(s.cell(0, 0), 0x0720);
         EXPECT_FALSE(s.cursor_visible);
       }},
      {"monochrome adapter", Adapter::kMono,
       [](Machine& m) { m.memory().Write16(kMonoSegment, 0, 0x0141); },
       [](const ScreenImage& s) {
         EXPECT_TRUE(s.mono);
         EXPECT_EQ(s.cell(0, 0), 0x0141);
         EXPECT_EQ(s.border, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineOptions options;
    options.adapter = c.adapter;
    Machine machine(options);
    c.setup(machine);
    c.check(CaptureScreen(machine));
  }
}

}  // namespace
}  // namespace vpc::host
