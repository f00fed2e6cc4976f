// Graphics modes in a terminal: the frame renderer's picture sent as a kitty graphics
// image, as sixel images, or drawn with Unicode half blocks in colour, fitted to the
// terminal as a 4:3 screen. After the first picture only the changed part is sent.
#ifndef VORK_VPC_HOST_GRAPHICS_H_
#define VORK_VPC_HOST_GRAPHICS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "vpc/host/palette.h"
#include "vpc/picture/frame.h"

namespace vpc::host {

enum class GraphicsMode : uint8_t { kKitty, kSixel, kBlocks };

// Asks whether the terminal takes kitty graphics: a terminal that does answers with an
// APC "G...;OK"; send it before the DA1 query, whose answer ends the wait and lists
// attribute 4 where the terminal draws sixels.
inline constexpr const char* kKittyGraphicsQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";

// What the terminal's answers say: kitty graphics, else sixel, else blocks.
GraphicsMode ChooseGraphics(bool kitty_reply_ok, bool sixel_attribute);

// Where a picture of display aspect `aspect_x`:`aspect_y` goes on a terminal of the given
// size, in cells (counted from 0), with cells of `cell_width` by `cell_height` pixels.
struct CellArea {
  int column = 0;
  int row = 0;
  int columns = 0;
  int rows = 0;
  bool operator==(const CellArea&) const = default;
};
CellArea FitPicture(int terminal_columns, int terminal_rows, int cell_width, int cell_height,
                    int aspect_x, int aspect_y);

class GraphicsRenderer {
 public:
  GraphicsRenderer(GraphicsMode mode, ColourMode colour) : mode_(mode), colour_(colour) {}

  GraphicsMode mode() const { return mode_; }
  // The next picture is sent whole (a resize, a return from text, a redraw).
  void Invalidate() { full_ = true; }

  // Appends what brings the terminal from the last picture to `frame`; nothing when
  // nothing changed. Cell sizes of 0 stand for "unknown" (8 by 16 is taken then).
  void Render(const picture::Frame& frame, int terminal_columns, int terminal_rows, int cell_width,
              int cell_height, std::string* out);

  // Appends what takes the picture off the terminal (before text is drawn again).
  void Clear(std::string* out);

  const CellArea& area() const { return area_; }

 private:
  void RenderKitty(const picture::Frame& frame, std::string* out);
  void RenderSixel(const picture::Frame& frame, std::string* out);
  void RenderBlocks(const picture::Frame& frame, std::string* out);
  // The bounding box of the pixels that differ from the last frame; false if none.
  bool Changed(const picture::Frame& frame, int* x0, int* y0, int* x1, int* y1) const;

  GraphicsMode mode_;
  ColourMode colour_;
  bool full_ = true;
  bool shown_ = false;
  CellArea area_;
  int cell_width_ = 8;
  int cell_height_ = 16;
  picture::Frame last_;
  // Half blocks: the colours each cell shows, top and bottom.
  std::vector<uint32_t> cells_;
};

}  // namespace vpc::host

#endif  // VORK_VPC_HOST_GRAPHICS_H_
