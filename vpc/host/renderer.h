// Turns PC screens into terminal output. It keeps a shadow of what the terminal shows and
// sends only the cells that differ, inside synchronized-output brackets (DEC mode 2026),
// with the screen centred on a margin of the border colour. Pure: screens in, bytes out.
#ifndef VORK_VPC_HOST_RENDERER_H_
#define VORK_VPC_HOST_RENDERER_H_

#include <array>
#include <cstdint>
#include <string>

#include "vpc/host/palette.h"
#include "vpc/host/screen.h"

namespace vpc::host {

struct RenderOptions {
  ColourMode colour = ColourMode::kTrueColour;
  // Attribute bit 7 selects a bright background instead of blinking.
  bool bright_backgrounds = false;
};

// How one PC cell looks: the glyph and colours after blinking and monochrome attributes.
struct ShownCell {
  uint8_t ch = 0;
  uint8_t fg = 0;
  uint8_t bg = 0;
  bool underline = false;
  bool operator==(const ShownCell&) const = default;
};

// `blink_on`: the phase in which blinking characters are visible.
ShownCell ShowCell(uint16_t cell, bool mono, const RenderOptions& options, bool blink_on);

// Whether any cell of `image` blinks under `options` (the display then changes by itself).
bool HasBlinkingCells(const ScreenImage& image, const RenderOptions& options);

class Renderer {
 public:
  explicit Renderer(const RenderOptions& options) : options_(options) {}

  // The next frame redraws the whole terminal (a resize, a return from suspension).
  void Invalidate() { full_ = true; }

  // Appends what brings a terminal of the given size from the last frame to `image`;
  // appends nothing when nothing would change. A terminal smaller than the screen gets a
  // message instead, until it is large enough again.
  void Render(const ScreenImage& image, int terminal_columns, int terminal_rows, bool blink_on,
              std::string* out);

  // Where the PC screen's top-left cell lies on the terminal (counted from 0).
  int origin_column() const { return origin_column_; }
  int origin_row() const { return origin_row_; }
  // The terminal shows the "too small" message rather than the screen.
  bool showing_message() const { return message_; }

  const RenderOptions& options() const { return options_; }

 private:
  friend std::string ScreenText(const ScreenImage& image, const RenderOptions& options);

  struct Pen {
    int fg = -1;  // -1: the terminal's default, so any colour must be set
    int bg = -1;
    bool underline = false;
  };

  void RenderMessage(int terminal_columns, int terminal_rows, std::string* out);
  void SetPen(int fg, int bg, bool underline, std::string* out);
  void MoveTo(int row, int column, std::string* out);
  void PutCell(const ShownCell& cell, std::string* out);
  void PutMargin(int count, uint8_t border, std::string* out);

  RenderOptions options_;
  bool full_ = true;
  bool message_ = false;
  int message_columns_ = 0;
  int message_rows_ = 0;
  int columns_ = 0;
  int origin_column_ = 0;
  int origin_row_ = 0;
  uint8_t border_ = 0;
  int rows_ = kScreenRows;
  int needed_rows_ = kScreenRows;
  std::array<Rgb, 16> palette_ = ScreenImage::DefaultPalette();
  std::array<ShownCell, kMaxScreenRows * kMaxScreenColumns> shown_{};
  Pen pen_;
  // What the terminal's cursor shows; `cursor_known_` false after a full redraw.
  bool cursor_known_ = false;
  bool cursor_visible_ = false;
  bool cursor_block_ = false;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
};

// The screen as text with colours for the normal terminal after the machine has ended,
// as DOS leaves its screen to the prompt: rows end with a colour reset and CR LF, blank
// cells at the ends of rows and blank rows at the bottom are left out.
std::string ScreenText(const ScreenImage& image, const RenderOptions& options);

}  // namespace vpc::host

#endif  // VORK_VPC_HOST_RENDERER_H_
