// One picture of the PC's screen, whatever its mode: the frame renderer reads the VGA's
// registers, planes, palettes and font and the video memory the way the display does.
// The terminal's graphics paths, the PNG dumps and the browser page all show this.
//
// Pixel format: `rgba` holds width * height pixels, row by row from the top, each four
// bytes in memory order red, green, blue, alpha (alpha always 255): the byte order of a
// browser's ImageData and of an 8-bit RGBA PNG.
#ifndef VORK_VPC_PICTURE_FRAME_H_
#define VORK_VPC_PICTURE_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vpc {

class Machine;

namespace picture {

struct Frame {
  // Pixels as the mode has them: 720x400 for 80-column text with 9-dot cells, 320x200
  // for mode 13h, 640x480 for mode 12h, and so on.
  int width = 0;
  int height = 0;
  // The picture fills a 4:3 display; a pixel is `pixel_aspect` times as wide as it is
  // high there (5:6 for 320x200, 1 for 640x480, 20:27 for 720x400).
  int display_aspect_x = 4;
  int display_aspect_y = 3;
  double pixel_aspect() const {
    return static_cast<double>(display_aspect_x) * height /
           (static_cast<double>(display_aspect_y) * width);
  }
  std::vector<uint8_t> rgba;

  uint32_t Pixel(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  bool operator==(const Frame&) const = default;
};

// Text blinks (attribute bit 7) and the cursor blinks at the VGA's rates, taken from
// `time_us` of machine time: characters change every 16 frames of 70 a second, the
// cursor every 8.
inline constexpr uint64_t kTextBlinkHalfUs = 228571;
inline constexpr uint64_t kCursorBlinkHalfUs = 114286;

// Draws what `machine` displays at `time_us` into `frame` (resized as needed).
void RenderFrame(Machine& machine, uint64_t time_us, Frame* frame);

// Whether the display kind is graphics (not a text mode).
bool GraphicsShown(Machine& machine);

// Draws the mouse driver's default graphics pointer (an arrow, hot spot at its tip) at
// pixel (x, y), as the driver combines its screen and cursor masks with the picture.
void DrawMouseArrow(Frame* frame, int x, int y);

}  // namespace picture
}  // namespace vpc

#endif  // VORK_VPC_PICTURE_FRAME_H_
