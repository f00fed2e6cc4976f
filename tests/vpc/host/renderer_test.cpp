#include "vpc/host/renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/vpc/host/terminal_model.h"
#include "vpc/core/cp437.h"

namespace vpc::host {
namespace {

using testing::TerminalModel;

constexpr uint16_t kDeskCell = 0x17B1;

std::string Frame(const std::string& body) {
  return "\x1b[?2026h" + body + "\x1b[?2026l";
}

std::string Visible(const std::string& bytes) {
  std::string text;
  for (char c : bytes) text += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return text;
}

ScreenImage Filled(uint16_t cell) {
  ScreenImage image = BlankScreen();
  image.cells.fill(cell);
  return image;
}

std::string Render(Renderer& renderer, const ScreenImage& image, int columns = 80, int rows = 25,
                   bool blink_on = true) {
  std::string out;
  renderer.Render(image, columns, rows, blink_on, &out);
  return out;
}

struct Edit {
  int row, column;
  uint16_t cell;
};

struct BytesCase {
  const char* what;
  ColourMode mode;
  std::vector<Edit> edits;
  std::string body;
};

TEST(Renderer, ChangedCellsToTheExactBytes) {
  const std::vector<BytesCase> cases = {
      {"one cell, truecolor",
       ColourMode::kTrueColour,
       {{3, 10, 0x1E41}},
       "\x1b[4;11H\x1b[38;2;255;255;85;48;2;0;0;170mA"},
      {"one cell, 256 colours",
       ColourMode::k256,
       {{3, 10, 0x1E41}},
       "\x1b[4;11H\x1b[38;5;227;48;5;19mA"},
      {"one cell, 16 colours", ColourMode::k16, {{3, 10, 0x1E41}}, "\x1b[4;11H\x1b[93;44mA"},
      {"dark colours in 16", ColourMode::k16, {{0, 0, 0x6241}}, "\x1b[1;1H\x1b[32;43mA"},
      {"a 3x2 box: one move a row, the pen set once",
       ColourMode::kTrueColour,
       {{5, 20, 0x70C9},
        {5, 21, 0x70CD},
        {5, 22, 0x70BB},
        {6, 20, 0x70C8},
        {6, 21, 0x70CD},
        {6, 22, 0x70BC}},
       "\x1b[6;21H\x1b[38;2;0;0;0;48;2;170;170;170m╔═╗\x1b[7;21H╚═╝"},
      {"two runs on a row",
       ColourMode::kTrueColour,
       {{0, 0, 0x0758}, {0, 5, 0x0759}},
       "\x1b[1;1H\x1b[38;2;170;170;170mX\x1b[1;6HY"},
      {"a coloured blank sets no foreground",
       ColourMode::k256,
       {{24, 79, 0x4F20}},
       "\x1b[25;80H\x1b[48;5;124m "},
      {"control codes as their glyphs",
       ColourMode::kTrueColour,
       {{1, 1, 0x0701}, {1, 2, 0x077F}},
       "\x1b[2;2H\x1b[38;2;170;170;170m☺⌂"},
  };
  for (const BytesCase& c : cases) {
    Renderer renderer({c.mode, false});
    ScreenImage image = BlankScreen();
    Render(renderer, image);
    for (const Edit& edit : c.edits) image.set_cell(edit.row, edit.column, edit.cell);
    std::string out = Render(renderer, image);
    EXPECT_EQ(out, Frame(c.body)) << c.what << ": sent " << Visible(out) << "\nexpected "
                                  << Visible(Frame(c.body));
    EXPECT_EQ(Render(renderer, image), "") << c.what << ": an unchanged screen sends nothing";
  }
}

// The box of a pull-down: 20 columns, 8 rows.
void PutBox(ScreenImage* image, int top, int left, uint16_t cell) {
  for (int row = top; row < top + 8; ++row) {
    for (int column = left; column < left + 20; ++column) image->set_cell(row, column, cell);
  }
}

TEST(Renderer, OpeningAndClosingABoxSendsOnlyItsCells) {
  for (ColourMode mode : {ColourMode::kTrueColour, ColourMode::k256, ColourMode::k16}) {
    Renderer renderer({mode, false});
    TerminalModel terminal(80, 25, mode);
    ScreenImage desk = Filled(kDeskCell);
    terminal.Apply(Render(renderer, desk));
    ScreenImage open = desk;
    PutBox(&open, 1, 1, 0x7020);
    for (const ScreenImage* image : {&open, &desk}) {
      terminal.ResetCounts();
      terminal.Apply(Render(renderer, *image));
      EXPECT_EQ(terminal.written(), 160) << "colour mode " << static_cast<int>(mode);
      EXPECT_EQ(terminal.moves(), 8) << "colour mode " << static_cast<int>(mode);
      EXPECT_EQ(terminal.at(1, 1).bg, image == &open ? 7 : 1);
      EXPECT_EQ(terminal.at(8, 20).bg, image == &open ? 7 : 1);
      EXPECT_EQ(terminal.at(9, 21).bg, 1);
    }
  }
}

// What a terminal must show for each PC cell, the foreground only where it can be seen.
void ExpectShows(const TerminalModel& terminal, const ScreenImage& image, int origin_row,
                 int origin_column, const RenderOptions& options, bool blink_on,
                 const std::string& when) {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < image.columns; ++column) {
      ShownCell want = ShowCell(image.cell(row, column), image.mono, options, blink_on);
      const testing::ModelCell& got = terminal.at(origin_row + row, origin_column + column);
      bool blank = want.ch == 0x20 && !want.underline;
      ASSERT_TRUE(got.glyph == Cp437ToUtf8(want.ch) && got.bg == want.bg &&
                  (blank || got.fg == want.fg) && got.underline == want.underline)
          << when << ": cell row " << row << " column " << column << " of " << std::hex
          << image.cell(row, column) << " shows \"" << got.glyph << "\" fg " << got.fg << " bg "
          << got.bg;
    }
  }
}

TEST(Renderer, TerminalFollowsEveryFrameAndOnlyChangedCellsAreSent) {
  struct Setup {
    ColourMode mode;
    bool bright;
    bool mono;
    int columns, rows;
  };
  const Setup setups[] = {
      {ColourMode::kTrueColour, false, false, 80, 25},
      {ColourMode::k256, true, false, 80, 25},
      {ColourMode::k16, false, false, 100, 30},
      {ColourMode::kTrueColour, false, true, 81, 26},
  };
  for (const Setup& setup : setups) {
    RenderOptions options{setup.mode, setup.bright};
    Renderer renderer(options);
    TerminalModel terminal(setup.columns, setup.rows, setup.mode);
    ScreenImage image = Filled(kDeskCell);
    image.mono = setup.mono;
    image.border = 3;
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) & 0xFFFF;
    };
    bool blink_on = true;
    terminal.Apply(Render(renderer, image, setup.columns, setup.rows, blink_on));
    std::vector<ShownCell> before(kScreenRows * 80);
    for (int frame = 0; frame < 40; ++frame) {
      for (int i = 0; i < kScreenRows * 80; ++i) {
        before[i] = ShowCell(image.cells[i], image.mono, options, blink_on);
      }
      int edits = static_cast<int>(next() % 50);
      for (int e = 0; e < edits; ++e) {
        image.cells[next() % (kScreenRows * 80)] = static_cast<uint16_t>(next());
      }
      if (frame % 7 == 3) blink_on = !blink_on;
      int changed = 0;
      for (int i = 0; i < kScreenRows * 80; ++i) {
        if (!(ShowCell(image.cells[i], image.mono, options, blink_on) == before[i])) ++changed;
      }
      terminal.ResetCounts();
      terminal.Apply(Render(renderer, image, setup.columns, setup.rows, blink_on));
      std::string when = "frame " + std::to_string(frame) + " in mode " +
                         std::to_string(static_cast<int>(setup.mode)) + " on " +
                         std::to_string(setup.columns) + "x" + std::to_string(setup.rows);
      ExpectShows(terminal, image, renderer.origin_row(), renderer.origin_column(), options,
                  blink_on, when);
      EXPECT_EQ(terminal.written(), changed) << when;
    }
  }
}

TEST(Renderer, CursorShapePositionAndVisibility) {
  struct CursorStep {
    bool visible;
    int row, column;
    bool block;
    std::string body;
  };
  const std::vector<CursorStep> steps = {
      {true, 12, 30, false, "\x1b[13;31H\x1b[3 q\x1b[?25h"},
      {true, 12, 31, false, "\x1b[13;32H"},
      {true, 12, 31, true, "\x1b[1 q"},
      {true, 12, 31, true, ""},
      {false, 12, 31, true, "\x1b[?25l"},
      {false, 3, 3, true, ""},
      {true, 3, 3, true, "\x1b[4;4H\x1b[1 q\x1b[?25h"},
  };
  Renderer renderer({ColourMode::kTrueColour, false});
  ScreenImage image = BlankScreen();
  std::string first = Render(renderer, image);
  EXPECT_EQ(first.substr(first.size() - 14), "\x1b[?25l\x1b[?2026l") << "hidden at first";
  for (const CursorStep& step : steps) {
    image.cursor_visible = step.visible;
    image.cursor_row = static_cast<uint8_t>(step.row);
    image.cursor_column = static_cast<uint8_t>(step.column);
    image.cursor_block = step.block;
    std::string out = Render(renderer, image);
    EXPECT_EQ(out, step.body.empty() ? "" : Frame(step.body))
        << "cursor " << step.visible << " at " << step.row << "," << step.column << " block "
        << step.block << ": sent " << Visible(out);
  }
  // Drawing moves the terminal's cursor, so it goes back to the PC's afterwards.
  image.set_cell(0, 0, 0x0758);
  EXPECT_EQ(Render(renderer, image), Frame("\x1b[1;1H\x1b[38;2;170;170;170mX\x1b[4;4H"));
}

TEST(Renderer, BlinkingCellsFollowThePhaseUnlessBackgroundsAreBright) {
  ScreenImage image = BlankScreen();
  image.set_cell(0, 0, 0x8E58);
  EXPECT_TRUE(HasBlinkingCells(image, {ColourMode::kTrueColour, false}));
  EXPECT_FALSE(HasBlinkingCells(image, {ColourMode::kTrueColour, true}));
  EXPECT_FALSE(HasBlinkingCells(BlankScreen(), {ColourMode::kTrueColour, false}));

  Renderer blinking({ColourMode::kTrueColour, false});
  Render(blinking, BlankScreen());
  EXPECT_EQ(Render(blinking, image, 80, 25, true), Frame("\x1b[1;1H\x1b[38;2;255;255;85mX"));
  EXPECT_EQ(Render(blinking, image, 80, 25, false), Frame("\x1b[1;1H "));
  EXPECT_EQ(Render(blinking, image, 80, 25, true), Frame("\x1b[1;1HX"));

  Renderer bright({ColourMode::kTrueColour, true});
  Render(bright, BlankScreen());
  EXPECT_EQ(Render(bright, image, 80, 25, true),
            Frame("\x1b[1;1H\x1b[38;2;255;255;85;48;2;85;85;85mX"));
  EXPECT_EQ(Render(bright, image, 80, 25, false), "");

  // A program that turned blinking off gets bright backgrounds whatever the options say.
  image.blink_enabled = false;
  EXPECT_FALSE(HasBlinkingCells(image, {ColourMode::kTrueColour, false}));
  Renderer program_bright({ColourMode::kTrueColour, false});
  Render(program_bright, BlankScreen());
  EXPECT_EQ(Render(program_bright, image, 80, 25, false),
            Frame("\x1b[1;1H\x1b[38;2;255;255;85;48;2;85;85;85mX"));
}

TEST(ShowCell, AttributesToColours) {
  struct Case {
    uint16_t cell;
    bool mono, bright, blink_on;
    ShownCell want;
  };
  const Case cases[] = {
      {0x1E41, false, false, true, {'A', 14, 1, false}},
      {0x8E58, false, false, true, {'X', 14, 0, false}},
      {0x8E58, false, false, false, {' ', 0, 0, false}},
      {0xF158, false, true, false, {'X', 1, 15, false}},
      {0xF158, false, false, true, {'X', 1, 7, false}},
      {0x0000, false, false, true, {' ', 0, 0, false}},
      {0x1F20, false, false, true, {' ', 0, 1, false}},
      {0x0141, true, false, true, {'A', 7, 0, true}},
      {0x0941, true, false, true, {'A', 15, 0, true}},
      {0x0F41, true, false, true, {'A', 15, 0, false}},
      {0x7041, true, false, true, {'A', 0, 7, false}},
      {0x0041, true, false, true, {'A', 0, 0, false}},
      {0x8141, true, false, false, {' ', 0, 0, false}},
  };
  for (const Case& c : cases) {
    ShownCell got = ShowCell(c.cell, c.mono, {ColourMode::kTrueColour, c.bright}, c.blink_on);
    EXPECT_TRUE(got == c.want) << std::hex << "cell " << c.cell << " mono " << c.mono << " bright "
                               << c.bright << " blink_on " << c.blink_on << std::dec << ": got ch "
                               << int(got.ch) << " fg " << int(got.fg) << " bg " << int(got.bg)
                               << " underline " << got.underline;
  }
}

TEST(Renderer, LargerTerminalCentresTheScreenOnTheBorderColour) {
  Renderer renderer({ColourMode::kTrueColour, false});
  TerminalModel terminal(100, 30, ColourMode::kTrueColour);
  ScreenImage image = Filled(kDeskCell);
  image.border = 1;
  terminal.Apply(Render(renderer, image, 100, 30));
  EXPECT_EQ(renderer.origin_column(), 10);
  EXPECT_EQ(renderer.origin_row(), 2);
  for (auto [row, column] : {std::pair{0, 0}, {29, 99}, {2, 9}, {2, 90}, {27, 50}, {1, 50}}) {
    EXPECT_EQ(terminal.at(row, column).glyph, " ") << row << "," << column;
    EXPECT_EQ(terminal.at(row, column).bg, 1) << row << "," << column;
  }
  EXPECT_EQ(terminal.at(2, 10).glyph, "▒");
  EXPECT_EQ(terminal.at(26, 89).glyph, "▒");

  // A new border colour repaints the margin, and so the whole terminal.
  image.border = 4;
  terminal.ResetCounts();
  terminal.Apply(Render(renderer, image, 100, 30));
  EXPECT_EQ(terminal.moves(), 30);
  EXPECT_EQ(terminal.at(0, 0).bg, 4);

  // A 40-column screen sits in the middle of the same margin.
  ScreenImage narrow = BlankScreen(40);
  terminal.Apply(Render(renderer, narrow, 100, 30));
  EXPECT_EQ(renderer.origin_column(), 30);
}

TEST(Renderer, SmallTerminalShowsAMessageUntilItIsLargeEnough) {
  Renderer renderer({ColourMode::kTrueColour, false});
  ScreenImage image = Filled(kDeskCell);
  std::string out = Render(renderer, image, 79, 25);
  EXPECT_NE(out.find("Terminal too small"), std::string::npos) << Visible(out);
  EXPECT_NE(out.find("79x25"), std::string::npos) << Visible(out);
  EXPECT_TRUE(renderer.showing_message());
  EXPECT_EQ(Render(renderer, image, 79, 25), "") << "the same message is not sent again";
  image.set_cell(0, 0, 0x0741);
  EXPECT_EQ(Render(renderer, image, 79, 25), "") << "changes wait for a larger terminal";
  out = Render(renderer, image, 80, 10);
  EXPECT_NE(out.find("80x10"), std::string::npos) << Visible(out);

  TerminalModel terminal(80, 25, ColourMode::kTrueColour);
  terminal.Apply(Render(renderer, image, 80, 25));
  EXPECT_FALSE(renderer.showing_message());
  EXPECT_EQ(terminal.moves(), 25);
  EXPECT_EQ(terminal.at(0, 0).glyph, "A");
  EXPECT_EQ(terminal.at(24, 79).glyph, "▒");
}

TEST(Renderer, InvalidateRedrawsEverything) {
  Renderer renderer({ColourMode::k16, false});
  ScreenImage image = Filled(kDeskCell);
  Render(renderer, image);
  renderer.Invalidate();
  TerminalModel terminal(80, 25, ColourMode::k16);
  terminal.Apply(Render(renderer, image));
  EXPECT_EQ(terminal.written(), 2000);
  EXPECT_EQ(terminal.moves(), 25);
}

TEST(ScreenText, LastScreenForTheNormalTerminal) {
  EXPECT_EQ(ScreenText(BlankScreen(), {ColourMode::kTrueColour, false}), "");

  ScreenImage prompt = BlankScreen();
  const char* text = "C:\\>";
  for (int i = 0; text[i]; ++i) prompt.set_cell(1, i, static_cast<uint16_t>(0x0700 | text[i]));
  EXPECT_EQ(ScreenText(prompt, {ColourMode::kTrueColour, false}),
            "\r\n\x1b[38;2;170;170;170;48;2;0;0;0mC:\\>\x1b[0m\r\n");

  ScreenImage bar = BlankScreen();
  for (int column = 0; column < 80; ++column) bar.set_cell(0, column, 0x1F20);
  bar.set_cell(2, 3, 0x8E58);
  EXPECT_EQ(ScreenText(bar, {ColourMode::k16, false}),
            "\x1b[44m" + std::string(80, ' ') + "\x1b[0m\r\n\r\n\x1b[40m   \x1b[93mX\x1b[0m\r\n");
}

}  // namespace
}  // namespace vpc::host
