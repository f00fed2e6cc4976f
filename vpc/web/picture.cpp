/*
 * Paints 80 by 25 text cells, read from segment 0xB800, as 9 by 16 pixel blocks into a 720 by 400
 * RGBA picture.
 */
#include "vpc/web/picture.h"

#include "vpc/machine/memory.h"

namespace vpc::web {

// Stand-in until the frame renderer is in: each cell as a block of its colours.
void PaintScreen(Machine& machine, bool blink_on, Picture* picture) {
  static const uint32_t kColours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  picture->width = 720;
  picture->height = 400;
  picture->rgba.assign(720 * 400 * 4, 0);
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      // Each cell is a character byte followed by its attribute byte, so row 1, column 0 starts at
      // 160.
      uint16_t offset = static_cast<uint16_t>((row * 80 + col) * 2);
      uint8_t ch = machine.memory().Read8(0xB800, offset);
      uint8_t attr = machine.memory().Read8(0xB800, static_cast<uint16_t>(offset + 1));
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 9; ++x) {
          // Visible characters become diagonal stripes, one pixel in three; attribute bit 7 hides
          // them while blink is off.
          bool fg = ch > 32 && ch != 255 && ((x + y) % 3 == 0) && (blink_on || !(attr & 0x80));
          // Attribute 0x1F gives foreground 15 on background 1; bit 7 is masked out of the
          // background.
          uint32_t c = kColours[fg ? attr & 15 : (attr >> 4) & 7];
          size_t p = ((row * 16 + y) * 720 + col * 9 + x) * 4;
          picture->rgba[p] = c >> 16;
          picture->rgba[p + 1] = (c >> 8) & 255;
          picture->rgba[p + 2] = c & 255;
          picture->rgba[p + 3] = 255;
        }
      }
    }
  }
}

}  // namespace vpc::web
