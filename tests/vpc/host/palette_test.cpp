#include "vpc/host/palette.h"

#include <gtest/gtest.h>

#include <string>

#include "vpc/core/cp437.h"
#include "vpc/host/terminal_host.h"

namespace vpc::host {
namespace {

TEST(Palette, VgaColoursAndTheirFallbacks) {
  struct Case {
    uint8_t index;
    Rgb rgb;
    uint8_t nearest256;
    const char* fg16;
    const char* bg16;
  };
  const Case cases[] = {
      {0, {0x00, 0x00, 0x00}, 16, "30", "40"},    {1, {0x00, 0x00, 0xAA}, 19, "34", "44"},
      {2, {0x00, 0xAA, 0x00}, 34, "32", "42"},    {3, {0x00, 0xAA, 0xAA}, 37, "36", "46"},
      {4, {0xAA, 0x00, 0x00}, 124, "31", "41"},   {5, {0xAA, 0x00, 0xAA}, 127, "35", "45"},
      {6, {0xAA, 0x55, 0x00}, 130, "33", "43"},   {7, {0xAA, 0xAA, 0xAA}, 248, "37", "47"},
      {8, {0x55, 0x55, 0x55}, 240, "90", "100"},  {9, {0x55, 0x55, 0xFF}, 63, "94", "104"},
      {10, {0x55, 0xFF, 0x55}, 83, "92", "102"},  {11, {0x55, 0xFF, 0xFF}, 87, "96", "106"},
      {12, {0xFF, 0x55, 0x55}, 203, "91", "101"}, {13, {0xFF, 0x55, 0xFF}, 207, "95", "105"},
      {14, {0xFF, 0xFF, 0x55}, 227, "93", "103"}, {15, {0xFF, 0xFF, 0xFF}, 231, "97", "107"},
  };
  for (const Case& c : cases) {
    Rgb rgb = VgaColour(c.index);
    EXPECT_TRUE(rgb.r == c.rgb.r && rgb.g == c.rgb.g && rgb.b == c.rgb.b)
        << "colour " << int(c.index);
    EXPECT_EQ(Nearest256(c.index), c.nearest256) << "colour " << int(c.index);
    std::string fg, bg;
    AppendColourParameters(ColourMode::k16, false, c.index, &fg);
    AppendColourParameters(ColourMode::k16, true, c.index, &bg);
    EXPECT_EQ(fg, c.fg16) << "colour " << int(c.index);
    EXPECT_EQ(bg, c.bg16) << "colour " << int(c.index);
  }
  std::string both;
  AppendColourParameters(ColourMode::kTrueColour, false, 6, &both);
  AppendColourParameters(ColourMode::k256, true, 6, &both);
  EXPECT_EQ(both, "38;2;170;85;0;48;5;130");
}

TEST(Palette, ColourModeFromTheEnvironment) {
  struct Case {
    const char* colorterm;
    const char* term;
    ColourMode want;
  };
  const Case cases[] = {
      {"truecolor", "xterm-256color", ColourMode::kTrueColour},
      {"24bit", "xterm", ColourMode::kTrueColour},
      {nullptr, "xterm", ColourMode::k256},
      {"", "xterm-color", ColourMode::k256},
      {nullptr, "xterm-direct", ColourMode::kTrueColour},
      {nullptr, "xterm-256color", ColourMode::k256},
      {"", "tmux-256color", ColourMode::k256},
      {nullptr, "screen", ColourMode::k16},
      {nullptr, "linux", ColourMode::k16},
      {"yes", "vt220", ColourMode::k16},
      {nullptr, nullptr, ColourMode::k16},
  };
  for (const Case& c : cases) {
    // Only a terminal whose environment does not promise 24-bit colour is asked, and
    // never the Linux console.
    bool worth_asking =
        c.want != ColourMode::kTrueColour && (c.term == nullptr || std::string(c.term) != "linux");
    EXPECT_EQ(ColourModeWorthAsking(c.colorterm, c.term), worth_asking)
        << "COLORTERM=" << (c.colorterm ? c.colorterm : "(unset)")
        << " TERM=" << (c.term ? c.term : "(unset)");
    EXPECT_EQ(DetectColourMode(c.colorterm, c.term), c.want)
        << "COLORTERM=" << (c.colorterm ? c.colorterm : "(unset)")
        << " TERM=" << (c.term ? c.term : "(unset)");
  }
}

TEST(Cp437, GlyphsOfTheWholeTable) {
  struct Case {
    uint8_t code;
    const char* glyph;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"},      {0x03, "♥"}, {0x0A, "◙"}, {0x1A, "→"}, {0x1F, "▼"},
      {0x20, " "}, {0x41, "A"},      {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"},
      {0xB0, "░"}, {0xB1, "▒"},      {0xB3, "│"}, {0xC4, "─"}, {0xC9, "╔"}, {0xCD, "═"},
      {0xDB, "█"}, {0xDF, "▀"},      {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"}, {0xFA, "·"},
      {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_STREQ(Cp437ToUtf8(c.code), c.glyph) << std::hex << int(c.code);
  for (int code = 0; code < 256; ++code) {
    EXPECT_NE(std::string(Cp437ToUtf8(static_cast<uint8_t>(code))), "") << code;
  }
  EXPECT_EQ(Cp437FromUnicode(0x00E9), 0x82);
  EXPECT_EQ(Cp437FromUnicode(0x2554), 0xC9);
  EXPECT_EQ(Cp437FromUnicode(0x20AC), -1);
}

TEST(TerminalOptions, CommandLineArguments) {
  struct Case {
    const char* argument;
    OptionResult result;
    std::optional<ColourMode> colour;
    bool bright;
    bool mouse;
  };
  const Case cases[] = {
      {"--no-mouse", OptionResult::kTaken, std::nullopt, false, false},
      {"--bright-backgrounds", OptionResult::kTaken, std::nullopt, true, true},
      {"--colour=256", OptionResult::kTaken, ColourMode::k256, false, true},
      {"--color=16", OptionResult::kTaken, ColourMode::k16, false, true},
      {"--colour=truecolor", OptionResult::kTaken, ColourMode::kTrueColour, false, true},
      {"--colour=auto", OptionResult::kTaken, std::nullopt, false, true},
      {"--colour=88", OptionResult::kBad, std::nullopt, false, true},
      {"--colour", OptionResult::kBad, std::nullopt, false, true},
      {"--colourful", OptionResult::kNotOurs, std::nullopt, false, true},
      {"--help", OptionResult::kNotOurs, std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    TerminalOptions options;
    std::string error;
    EXPECT_EQ(ParseTerminalOption(c.argument, &options, &error), c.result) << c.argument;
    EXPECT_EQ(options.colour, c.colour) << c.argument;
    EXPECT_EQ(options.bright_backgrounds, c.bright) << c.argument;
    EXPECT_EQ(options.mouse, c.mouse) << c.argument;
    EXPECT_EQ(error.empty(), c.result != OptionResult::kBad) << c.argument << ": " << error;
  }
  std::string keys;
  for (const std::string& line : HostKeyHelp()) keys += line + "\n";
  EXPECT_NE(keys.find("Ctrl-]"), std::string::npos) << keys;
  EXPECT_NE(keys.find("Ctrl-\\"), std::string::npos) << keys;
  EXPECT_NE(keys.find("Ctrl-C"), std::string::npos) << keys;
}

}  // namespace
}  // namespace vpc::host
