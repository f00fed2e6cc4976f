// Terminal sequences from ECMA-48 and the xterm control sequence list: CUP, SGR (with
// 38;2 / 48;2 direct colour and 38;5 / 48;5 indexed colour), DECSCUSR, DECTCEM, ED, and
// the synchronized-output mode 2026 brackets.
#include "vpc/host/renderer.h"

#include <algorithm>

#include "vpc/core/cp437.h"

namespace vpc::host {

namespace {

constexpr const char* kSyncBegin = "\x1b[?2026h";
constexpr const char* kSyncEnd = "\x1b[?2026l";
constexpr const char* kCursorShow = "\x1b[?25h";
constexpr const char* kCursorHide = "\x1b[?25l";
// DECSCUSR: blinking block and blinking underline, as the PC's cursor blinks.
constexpr const char* kCursorBlock = "\x1b[1 q";
constexpr const char* kCursorUnderline = "\x1b[3 q";
constexpr const char* kResetAttributes = "\x1b[0m";

constexpr uint8_t kBlink = 0x80;

bool IsBlankGlyph(uint8_t ch) {
  return ch == 0x20;
}

void AppendNumber(int value, std::string* out) {
  *out += std::to_string(value);
}

}  // namespace

ShownCell ShowCell(uint16_t cell, bool mono, const RenderOptions& options, bool blink_on) {
  uint8_t attr = static_cast<uint8_t>(cell >> 8);
  ShownCell shown;
  shown.ch = static_cast<uint8_t>(cell);
  // Byte 0 shows as a blank, the same glyph as a space.
  if (shown.ch == 0x00) shown.ch = 0x20;
  bool blinks = (attr & kBlink) != 0 && !options.bright_backgrounds;
  if (mono) {
    // Monochrome attributes: 00h and 08h hidden, 70h reverse, low bits 001 underline,
    // bit 3 high intensity.
    uint8_t kind = attr & 0x77;
    if (kind == 0x00) {
      shown.fg = 0;
      shown.bg = 0;
    } else if (kind == 0x70) {
      shown.fg = 0;
      shown.bg = 7;
    } else {
      shown.fg = (attr & 0x08) ? 15 : 7;
      shown.bg = 0;
      shown.underline = (attr & 0x07) == 0x01;
    }
  } else {
    shown.fg = attr & 0x0F;
    shown.bg = options.bright_backgrounds ? (attr >> 4) : ((attr >> 4) & 0x07);
  }
  if (blinks && !blink_on) {
    shown.ch = 0x20;
    shown.underline = false;
  }
  // The foreground of a blank cell cannot be seen; dropping it lets such cells compare
  // equal whatever their foreground.
  if (IsBlankGlyph(shown.ch) && !shown.underline) shown.fg = 0;
  return shown;
}

// The options as the display shows `image`: with blinking turned off by the program,
// bit 7 gives bright backgrounds whatever the options say.
RenderOptions ShownOptions(const RenderOptions& options, const ScreenImage& image) {
  RenderOptions shown = options;
  if (!image.blink_enabled) shown.bright_backgrounds = true;
  return shown;
}

bool HasBlinkingCells(const ScreenImage& image, const RenderOptions& given) {
  const RenderOptions options = ShownOptions(given, image);
  if (options.bright_backgrounds) return false;
  for (int i = 0; i < image.rows * image.columns; ++i) {
    if (image.cells[i] & (kBlink << 8)) return true;
  }
  return false;
}

void Renderer::SetPen(int fg, int bg, bool underline, std::string* out) {
  std::string parameters;
  if (underline != pen_.underline) parameters += underline ? "4" : "24";
  if (fg != pen_.fg) AppendRgbParameters(options_.colour, false, palette_[fg & 15], &parameters);
  if (bg != pen_.bg) AppendRgbParameters(options_.colour, true, palette_[bg & 15], &parameters);
  if (parameters.empty()) return;
  *out += "\x1b[";
  *out += parameters;
  *out += 'm';
  pen_ = {fg, bg, underline};
}

void Renderer::MoveTo(int row, int column, std::string* out) {
  *out += "\x1b[";
  AppendNumber(row + 1, out);
  *out += ';';
  AppendNumber(column + 1, out);
  *out += 'H';
}

void Renderer::PutCell(const ShownCell& cell, std::string* out) {
  // A blank keeps whatever foreground the pen has.
  bool blank = IsBlankGlyph(cell.ch) && !cell.underline;
  SetPen(blank ? pen_.fg : cell.fg, cell.bg, cell.underline, out);
  *out += Cp437ToUtf8(cell.ch);
}

void Renderer::PutMargin(int count, uint8_t border, std::string* out) {
  if (count <= 0) return;
  SetPen(pen_.fg, border, false, out);
  out->append(static_cast<size_t>(count), ' ');
}

void Renderer::RenderMessage(int terminal_columns, int terminal_rows, std::string* out) {
  std::string size = std::to_string(terminal_columns) + "x" + std::to_string(terminal_rows);
  const std::string lines[] = {
      "Terminal too small:",
      "the PC screen needs 80x" + std::to_string(needed_rows_) + ",",
      "this one has " + size + ".",
      "Enlarge it to go on.",
  };
  *out += kSyncBegin;
  *out += kResetAttributes;
  *out += kCursorHide;
  *out += "\x1b[2J";
  int row = 0;
  for (const std::string& line : lines) {
    if (row >= terminal_rows) break;
    MoveTo(row++, 0, out);
    *out += line.substr(0, static_cast<size_t>(std::max(terminal_columns, 0)));
  }
  *out += kSyncEnd;
  pen_ = Pen{};
  message_ = true;
  message_columns_ = terminal_columns;
  message_rows_ = terminal_rows;
  full_ = true;
  cursor_known_ = true;
  cursor_visible_ = false;
}

void Renderer::Render(const ScreenImage& image, int terminal_columns, int terminal_rows,
                      bool blink_on, std::string* out) {
  const RenderOptions shown_options = ShownOptions(options_, image);
  if (terminal_columns < kMaxScreenColumns || terminal_rows < image.rows) {
    if (!message_ || message_columns_ != terminal_columns || message_rows_ != terminal_rows ||
        needed_rows_ != image.rows) {
      needed_rows_ = image.rows;
      RenderMessage(terminal_columns, terminal_rows, out);
    }
    return;
  }
  message_ = false;
  int columns = image.columns;
  int origin_column = (terminal_columns - columns) / 2;
  int origin_row = (terminal_rows - image.rows) / 2;
  // A new palette changes cells whose contents stayed: all are drawn again.
  if (columns != columns_ || origin_column != origin_column_ || origin_row != origin_row_ ||
      image.border != border_ || image.rows != rows_ || image.palette != palette_) {
    full_ = true;
  }
  rows_ = image.rows;
  palette_ = image.palette;
  columns_ = columns;
  origin_column_ = origin_column;
  origin_row_ = origin_row;
  border_ = image.border;

  std::string body;
  if (full_) {
    body += kResetAttributes;
    pen_ = Pen{};
    for (int row = 0; row < terminal_rows; ++row) {
      MoveTo(row, 0, &body);
      int screen_row = row - origin_row;
      if (screen_row < 0 || screen_row >= rows_) {
        PutMargin(terminal_columns, border_, &body);
        continue;
      }
      PutMargin(origin_column, border_, &body);
      for (int column = 0; column < columns; ++column) {
        int i = screen_row * columns + column;
        shown_[i] = ShowCell(image.cells[i], image.mono, shown_options, blink_on);
        PutCell(shown_[i], &body);
      }
      PutMargin(terminal_columns - origin_column - columns, border_, &body);
    }
    full_ = false;
    cursor_known_ = false;
  } else {
    for (int row = 0; row < rows_; ++row) {
      int column = 0;
      while (column < columns) {
        int i = row * columns + column;
        ShownCell cell = ShowCell(image.cells[i], image.mono, shown_options, blink_on);
        if (cell == shown_[i]) {
          ++column;
          continue;
        }
        // A run of changed cells goes out after one cursor move.
        MoveTo(origin_row + row, origin_column + column, &body);
        while (column < columns) {
          i = row * columns + column;
          cell = ShowCell(image.cells[i], image.mono, shown_options, blink_on);
          if (cell == shown_[i]) break;
          shown_[i] = cell;
          PutCell(cell, &body);
          ++column;
        }
      }
    }
  }

  if (image.cursor_visible) {
    bool moved = !body.empty() || !cursor_known_ || !cursor_visible_ ||
                 cursor_row_ != image.cursor_row || cursor_column_ != image.cursor_column;
    if (moved) MoveTo(origin_row + image.cursor_row, origin_column + image.cursor_column, &body);
    if (!cursor_known_ || !cursor_visible_ || cursor_block_ != image.cursor_block) {
      body += image.cursor_block ? kCursorBlock : kCursorUnderline;
      cursor_shaped_ = true;
    }
    if (!cursor_known_ || !cursor_visible_) body += kCursorShow;
  } else if (!cursor_known_ || cursor_visible_) {
    body += kCursorHide;
  }
  cursor_known_ = true;
  cursor_visible_ = image.cursor_visible;
  cursor_block_ = image.cursor_block;
  cursor_row_ = image.cursor_row;
  cursor_column_ = image.cursor_column;

  if (body.empty()) return;
  *out += kSyncBegin;
  *out += body;
  *out += kSyncEnd;
}

std::string ScreenText(const ScreenImage& image, const RenderOptions& given) {
  const RenderOptions options = ShownOptions(given, image);
  auto plain = [](const ShownCell& cell) {
    return IsBlankGlyph(cell.ch) && cell.bg == 0 && !cell.underline;
  };
  int columns = image.columns;
  std::array<ShownCell, kMaxScreenRows * kMaxScreenColumns> shown{};
  int last_row = -1;
  for (int i = 0; i < image.rows * columns; ++i) {
    shown[i] = ShowCell(image.cells[i], image.mono, options, true);
    if (!plain(shown[i])) last_row = i / columns;
  }
  // A renderer of its own keeps the pen, so colours are set only where they change.
  Renderer writer(options);
  writer.palette_ = image.palette;
  std::string text;
  for (int row = 0; row <= last_row; ++row) {
    int end = columns;
    while (end > 0 && plain(shown[row * columns + end - 1])) --end;
    std::string line;
    writer.pen_ = Renderer::Pen{};
    for (int column = 0; column < end; ++column)
      writer.PutCell(shown[row * columns + column], &line);
    text += line;
    if (end > 0) text += kResetAttributes;
    text += "\r\n";
  }
  return text;
}

}  // namespace vpc::host
