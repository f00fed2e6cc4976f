// The kitty graphics protocol (transmission with a=T, zlib-compressed RGB with o=z,
// chunks of 4096 base64 bytes with m=1, placement over c x r cells, frame edits with
// a=f,r=1 and a=a,c=1, deletion with a=d) from kitty's protocol documentation; sixel
// images (DCS P1;P2 q, raster attributes ", colour registers # in RGB percent, repeat
// introducer !, graphics carriage return $ and new line -) from the VT330/VT340
// programmer reference; half blocks (U+2580) in direct colour from ECMA-48 SGR 38/48.
#include "vpc/host/graphics.h"

#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace vpc::host {

namespace {

constexpr int kKittyImageId = 1610;
constexpr size_t kKittyChunk = 4096;
constexpr int kDefaultCellWidth = 8;
constexpr int kDefaultCellHeight = 16;
constexpr const char* kUpperHalf = "\u2580";
constexpr int kSixelRegisters = 256;

int NearestRegister(const std::vector<uint32_t>& colours, uint32_t rgb) {
  int best = 0;
  int best_distance = 1 << 30;
  for (size_t i = 0; i < colours.size(); ++i) {
    int dr = static_cast<int>((colours[i] >> 16) & 0xFF) - static_cast<int>((rgb >> 16) & 0xFF);
    int dg = static_cast<int>((colours[i] >> 8) & 0xFF) - static_cast<int>((rgb >> 8) & 0xFF);
    int db = static_cast<int>(colours[i] & 0xFF) - static_cast<int>(rgb & 0xFF);
    int d = dr * dr + dg * dg + db * db;
    if (d < best_distance) best_distance = d, best = static_cast<int>(i);
  }
  return best;
}

void AppendBase64(const uint8_t* data, size_t size, std::string* out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 2 < size; i += 3) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    *out += kAlphabet[v >> 18];
    *out += kAlphabet[(v >> 12) & 63];
    *out += kAlphabet[(v >> 6) & 63];
    *out += kAlphabet[v & 63];
  }
  if (i < size) {
    uint32_t v = uint32_t{data[i]} << 16;
    if (i + 1 < size) v |= uint32_t{data[i + 1]} << 8;
    *out += kAlphabet[v >> 18];
    *out += kAlphabet[(v >> 12) & 63];
    *out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
    *out += '=';
  }
}

void MoveTo(int row, int column, std::string* out) {
  *out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

uint32_t PixelAt(const picture::Frame& frame, int x, int y) {
  const uint8_t* p = &frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// Sends `payload` (already compressed) as one kitty command in chunks.
void AppendKittyCommand(const std::string& keys, const std::vector<uint8_t>& payload,
                        std::string* out) {
  std::string encoded;
  AppendBase64(payload.data(), payload.size(), &encoded);
  size_t at = 0;
  bool first = true;
  do {
    size_t take = std::min(kKittyChunk, encoded.size() - at);
    bool more = at + take < encoded.size();
    *out += "\x1b_G";
    if (first) *out += keys + ",";
    *out += more ? "m=1;" : "m=0;";
    out->append(encoded, at, take);
    *out += "\x1b\\";
    at += take;
    first = false;
  } while (at < encoded.size());
}

// The RGB bytes of a rectangle of `frame`, zlib-compressed.
std::vector<uint8_t> CompressedRgb(const picture::Frame& frame, int x0, int y0, int x1, int y1) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(x1 - x0) * (y1 - y0) * 3);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = &frame.rgba[(static_cast<size_t>(y) * frame.width) * 4];
    for (int x = x0; x < x1; ++x) rgb.insert(rgb.end(), row + x * 4, row + x * 4 + 3);
  }
  uLongf size = compressBound(static_cast<uLong>(rgb.size()));
  std::vector<uint8_t> packed(size);
  // The fastest level: a frame goes out many times a second.
  compress2(packed.data(), &size, rgb.data(), static_cast<uLong>(rgb.size()), 1);
  packed.resize(size);
  return packed;
}

}  // namespace

GraphicsMode ChooseGraphics(bool kitty_reply_ok, bool sixel_attribute) {
  if (kitty_reply_ok) return GraphicsMode::kKitty;
  return sixel_attribute ? GraphicsMode::kSixel : GraphicsMode::kBlocks;
}

CellArea FitPicture(int terminal_columns, int terminal_rows, int cell_width, int cell_height,
                    int aspect_x, int aspect_y) {
  CellArea area;
  if (terminal_columns <= 0 || terminal_rows <= 0 || aspect_x <= 0 || aspect_y <= 0) return area;
  // Widest picture that fits: columns * cell_width : rows * cell_height = aspect.
  int rows = terminal_rows;
  int columns = rows * cell_height * aspect_x / (cell_width * aspect_y);
  if (columns > terminal_columns) {
    columns = terminal_columns;
    rows = std::max(1, columns * cell_width * aspect_y / (cell_height * aspect_x));
  }
  area.columns = std::max(1, columns);
  area.rows = std::max(1, rows);
  area.column = (terminal_columns - area.columns) / 2;
  area.row = (terminal_rows - area.rows) / 2;
  return area;
}

bool GraphicsRenderer::Changed(const picture::Frame& frame, int* x0, int* y0, int* x1,
                               int* y1) const {
  *x0 = frame.width, *y0 = frame.height, *x1 = 0, *y1 = 0;
  for (int y = 0; y < frame.height; ++y) {
    const uint32_t* now =
        reinterpret_cast<const uint32_t*>(&frame.rgba[static_cast<size_t>(y) * frame.width * 4]);
    const uint32_t* before =
        reinterpret_cast<const uint32_t*>(&last_.rgba[static_cast<size_t>(y) * frame.width * 4]);
    int first = 0;
    while (first < frame.width && now[first] == before[first]) ++first;
    if (first == frame.width) continue;
    int last = frame.width - 1;
    while (now[last] == before[last]) --last;
    *x0 = std::min(*x0, first);
    *x1 = std::max(*x1, last + 1);
    *y0 = std::min(*y0, y);
    *y1 = y + 1;
  }
  return *x1 > *x0;
}

void GraphicsRenderer::Render(const picture::Frame& frame, int terminal_columns, int terminal_rows,
                              int cell_width, int cell_height, std::string* out) {
  if (frame.width <= 0 || frame.height <= 0) return;
  cell_width = cell_width > 0 ? cell_width : kDefaultCellWidth;
  cell_height = cell_height > 0 ? cell_height : kDefaultCellHeight;
  // Sixel images that reach the last row would scroll the terminal; keep it free.
  int usable_rows = mode_ == GraphicsMode::kSixel ? std::max(1, terminal_rows - 1) : terminal_rows;
  CellArea area = FitPicture(terminal_columns, usable_rows, cell_width, cell_height,
                             frame.display_aspect_x, frame.display_aspect_y);
  if (area != area_ || cell_width != cell_width_ || cell_height != cell_height_ ||
      frame.width != last_.width || frame.height != last_.height) {
    full_ = true;
  }
  area_ = area;
  cell_width_ = cell_width;
  cell_height_ = cell_height;
  if (!full_ && frame.rgba == last_.rgba) return;
  *out += "\x1b[?2026h";
  switch (mode_) {
    case GraphicsMode::kKitty: RenderKitty(frame, out); break;
    case GraphicsMode::kSixel: RenderSixel(frame, out); break;
    case GraphicsMode::kBlocks: RenderBlocks(frame, out); break;
  }
  *out += "\x1b[?2026l";
  last_ = frame;
  full_ = false;
  shown_ = true;
}

void GraphicsRenderer::Clear(std::string* out) {
  if (!shown_) return;
  if (mode_ == GraphicsMode::kKitty) {
    *out += "\x1b_Ga=d,d=I,i=" + std::to_string(kKittyImageId) + ",q=2\x1b\\";
  }
  *out += "\x1b[0;48;2;0;0;0m\x1b[2J";
  shown_ = false;
  full_ = true;
  cells_.clear();
}

void GraphicsRenderer::RenderKitty(const picture::Frame& frame, std::string* out) {
  const std::string id = std::to_string(kKittyImageId);
  if (full_) {
    *out += "\x1b[0;48;2;0;0;0m\x1b[2J";
    *out += "\x1b_Ga=d,d=I,i=" + id + ",q=2\x1b\\";
    MoveTo(area_.row, area_.column, out);
    std::string keys = "a=T,f=24,o=z,q=2,C=1,i=" + id + ",s=" + std::to_string(frame.width) +
                       ",v=" + std::to_string(frame.height) +
                       ",c=" + std::to_string(area_.columns) + ",r=" + std::to_string(area_.rows);
    AppendKittyCommand(keys, CompressedRgb(frame, 0, 0, frame.width, frame.height), out);
    return;
  }
  int x0, y0, x1, y1;
  if (!Changed(frame, &x0, &y0, &x1, &y1)) return;
  // Edits the image's root frame in place, then shows that frame again.
  std::string keys = "a=f,r=1,f=24,o=z,q=2,i=" + id + ",x=" + std::to_string(x0) +
                     ",y=" + std::to_string(y0) + ",s=" + std::to_string(x1 - x0) +
                     ",v=" + std::to_string(y1 - y0);
  AppendKittyCommand(keys, CompressedRgb(frame, x0, y0, x1, y1), out);
  *out += "\x1b_Ga=a,c=1,q=2,i=" + id + "\x1b\\";
}

void GraphicsRenderer::RenderSixel(const picture::Frame& frame, std::string* out) {
  const int width = area_.columns * cell_width_;
  const int height = area_.rows * cell_height_;
  // The cells to send again: all, or those over the pixels that changed.
  int c0 = 0, r0 = 0, c1 = area_.columns, r1 = area_.rows;
  if (full_) {
    *out += "\x1b[0;48;2;0;0;0m\x1b[2J";
  } else {
    int x0, y0, x1, y1;
    if (!Changed(frame, &x0, &y0, &x1, &y1)) return;
    c0 = std::max(0, x0 * width / frame.width / cell_width_ - 1);
    c1 = std::min(area_.columns, (x1 * width + frame.width - 1) / frame.width / cell_width_ + 1);
    r0 = std::max(0, y0 * height / frame.height / cell_height_ - 1);
    r1 = std::min(area_.rows, (y1 * height + frame.height - 1) / frame.height / cell_height_ + 1);
    // A terminal clears the text cells an image reaches, its last band of six lines
    // included: an image whose foot is not on a cell's edge would blank part of the row
    // below. So the rows sent are a height that six divides.
    int step = 6 / std::gcd(cell_height_, 6);
    int count = std::min(area_.rows, (r1 - r0 + step - 1) / step * step);
    r1 = r0 + count;
    if (r1 > area_.rows) {
      r1 = area_.rows;
      r0 = std::max(0, r1 - count);
    }
  }
  const int px0 = c0 * cell_width_, py0 = r0 * cell_height_;
  const int w = (c1 - c0) * cell_width_, h = (r1 - r0) * cell_height_;
  // The scaled picture of that rectangle, as colour register numbers.
  std::unordered_map<uint32_t, int> registers;
  std::vector<uint32_t> colours;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
  std::vector<int> source_x(w);
  for (int x = 0; x < w; ++x) source_x[x] = (px0 + x) * frame.width / width;
  for (int y = 0; y < h; ++y) {
    int sy = (py0 + y) * frame.height / height;
    for (int x = 0; x < w; ++x) {
      uint32_t rgb = PixelAt(frame, source_x[x], sy);
      auto found = registers.find(rgb);
      if (found == registers.end()) {
        // A VGA picture has at most 256 colours; past that (a pointer drawn over it),
        // a colour takes the nearest register.
        int index = static_cast<int>(colours.size());
        if (index >= kSixelRegisters)
          index = NearestRegister(colours, rgb);
        else
          colours.push_back(rgb);
        found = registers.emplace(rgb, index).first;
      }
      pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(found->second);
    }
  }
  MoveTo(area_.row + r0, area_.column + c0, out);
  *out += "\x1bP0;1;0q\"1;1;" + std::to_string(w) + ";" + std::to_string(h);
  for (size_t i = 0; i < colours.size(); ++i) {
    uint32_t c = colours[i];
    *out += "#" + std::to_string(i) + ";2;" + std::to_string(((c >> 16) & 0xFF) * 100 / 255) + ";" +
            std::to_string(((c >> 8) & 0xFF) * 100 / 255) + ";" +
            std::to_string((c & 0xFF) * 100 / 255);
  }
  // Each band of six lines: per colour, the columns where it has pixels and which of
  // the six, in column order; gaps become runs of empty sixels.
  std::vector<std::vector<std::pair<int, uint8_t>>> columns(colours.size() < 256 ? colours.size()
                                                                                 : 256);
  auto put_run = [out](int count, char ch) {
    if (count > 3) {
      *out += "!" + std::to_string(count) + ch;
    } else {
      out->append(static_cast<size_t>(count), ch);
    }
  };
  for (int band = 0; band < h; band += 6) {
    int lines = std::min(6, h - band);
    for (auto& list : columns) list.clear();
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < lines; ++k) {
        auto& list = columns[pixels[static_cast<size_t>(band + k) * w + x]];
        if (list.empty() || list.back().first != x) list.emplace_back(x, 0);
        list.back().second |= static_cast<uint8_t>(1 << k);
      }
    }
    bool any = false;
    for (size_t c = 0; c < columns.size(); ++c) {
      const auto& list = columns[c];
      if (list.empty()) continue;
      if (any) *out += '$';
      any = true;
      *out += "#" + std::to_string(c);
      int at = 0;
      for (size_t e = 0; e < list.size();) {
        if (list[e].first > at) put_run(list[e].first - at, '?');
        // A run of neighbouring columns with the same six bits.
        size_t f = e + 1;
        while (f < list.size() && list[f].first == list[f - 1].first + 1 &&
               list[f].second == list[e].second)
          ++f;
        put_run(static_cast<int>(f - e), static_cast<char>('?' + list[e].second));
        at = list[f - 1].first + 1;
        e = f;
      }
    }
    // A graphics new line after the last band would start one more, below the image.
    if (band + 6 < h) *out += '-';
  }
  *out += "\x1b\\";
}

void GraphicsRenderer::RenderBlocks(const picture::Frame& frame, std::string* out) {
  const int columns = area_.columns, rows = area_.rows;
  if (full_) {
    *out += "\x1b[0;48;2;0;0;0m\x1b[2J";
    cells_.assign(static_cast<size_t>(columns) * rows * 2, 0xFFFFFFFF);
  }
  // Each cell shows two pixels of the grid, each the average of the frame pixels it covers.
  auto average = [&](int gx, int gy) {
    int x0 = gx * frame.width / columns, x1 = std::max(x0 + 1, (gx + 1) * frame.width / columns);
    int y0 = gy * frame.height / (rows * 2),
        y1 = std::max(y0 + 1, (gy + 1) * frame.height / (rows * 2));
    uint32_t r = 0, g = 0, b = 0, n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        uint32_t p = PixelAt(frame, x, y);
        r += p >> 16, g += (p >> 8) & 0xFF, b += p & 0xFF, ++n;
      }
    }
    return ((r / n) << 16) | ((g / n) << 8) | (b / n);
  };
  uint32_t pen_fg = 0xFFFFFFFF, pen_bg = 0xFFFFFFFF;
  for (int row = 0; row < rows; ++row) {
    bool placed = false;
    for (int column = 0; column < columns; ++column) {
      size_t i = (static_cast<size_t>(row) * columns + column) * 2;
      uint32_t top = average(column, row * 2), bottom = average(column, row * 2 + 1);
      if (cells_[i] == top && cells_[i + 1] == bottom) {
        placed = false;
        continue;
      }
      cells_[i] = top;
      cells_[i + 1] = bottom;
      if (!placed) MoveTo(area_.row + row, area_.column + column, out);
      placed = true;
      std::string parameters;
      if (top != pen_fg) {
        AppendRgbParameters(colour_, false,
                            Rgb{uint8_t(top >> 16), uint8_t(top >> 8), uint8_t(top)}, &parameters);
        pen_fg = top;
      }
      if (bottom != pen_bg) {
        AppendRgbParameters(colour_, true,
                            Rgb{uint8_t(bottom >> 16), uint8_t(bottom >> 8), uint8_t(bottom)},
                            &parameters);
        pen_bg = bottom;
      }
      if (!parameters.empty()) *out += "\x1b[" + parameters + "m";
      *out += kUpperHalf;
    }
  }
  *out += "\x1b[0m";
}

}  // namespace vpc::host
