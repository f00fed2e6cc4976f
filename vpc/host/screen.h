// What the PC's display shows at one moment, taken from video memory and the BIOS data
// area: the character cells of the displayed page, the hardware cursor and the border.
#ifndef VORK_VPC_HOST_SCREEN_H_
#define VORK_VPC_HOST_SCREEN_H_

#include <array>
#include <cstdint>

#include "vpc/host/palette.h"

namespace vpc {
class Machine;
}

namespace vpc::host {

inline constexpr int kScreenRows = 25;
// 43- and 50-line text: the 8x8 font in 350 or 400 scan lines.
inline constexpr int kMaxScreenRows = 50;
inline constexpr int kMaxScreenColumns = 80;

struct ScreenImage {
  // 80 or 40 columns; a graphics mode is shown as a blank text screen with a note.
  int columns = kMaxScreenColumns;
  int rows = kScreenRows;
  // A monochrome adapter: attributes mean underline, intensity and reverse video.
  bool mono = false;
  // Cells row by row, `columns` to a row: character in the low byte, attribute high.
  std::array<uint16_t, kMaxScreenRows * kMaxScreenColumns> cells{};
  // The sixteen attribute colours as the display shows them now: through the attribute
  // controller's palette registers and the DAC, so fades and custom colours show.
  std::array<Rgb, 16> palette = DefaultPalette();
  bool cursor_visible = false;
  uint8_t cursor_row = 0;
  uint8_t cursor_column = 0;
  // A block cursor (three or more scan lines) rather than an underline.
  bool cursor_block = false;
  uint8_t border = 0;
  // Attribute bit 7 blinks; a program can turn blinking off for bright backgrounds.
  bool blink_enabled = true;

  uint16_t cell(int row, int column) const { return cells[row * columns + column]; }
  void set_cell(int row, int column, uint16_t value) { cells[row * columns + column] = value; }
  bool operator==(const ScreenImage&) const = default;

  static std::array<Rgb, 16> DefaultPalette() {
    std::array<Rgb, 16> colours;
    for (int i = 0; i < 16; ++i) colours[i] = VgaColour(static_cast<uint8_t>(i));
    return colours;
  }
};

// A screen of blank cells (space, light grey on black), the cursor hidden.
ScreenImage BlankScreen(int columns = kMaxScreenColumns);

// What `machine` displays now.
ScreenImage CaptureScreen(Machine& machine);

// The note shown in place of a graphics screen.
inline constexpr const char* kGraphicsNote = "Graphics mode: not shown in the terminal";

}  // namespace vpc::host

#endif  // VORK_VPC_HOST_SCREEN_H_
