// The display path of the VGA from its register documentation: the CRTC's start
// address, offset, maximum scan line, line compare and cursor; the sequencer's dot
// clock and character maps; the attribute controller's palette, colour select, plane
// enable and panning; the DAC and its PEL mask.
#include "vpc/picture/frame.h"

#include <algorithm>

#include "vpc/board/machine.h"
#include "vpc/devices/vga.h"

namespace vpc::picture {

namespace {

// Also where PaintCga finds its pixels, since the CGA graphics modes share this 32 KB window with
// colour text.
constexpr uint32_t kTextColourBase = 0xB8000;
constexpr uint32_t kTextMonoBase = 0xB0000;
constexpr uint32_t kCgaBank = 0x2000;
// Where the eight character maps lie in plane 2, by map number.
constexpr uint32_t kCharMapOffset[8] = {0x0000, 0x4000, 0x8000, 0xC000,
                                        0x2000, 0x6000, 0xA000, 0xE000};
// A glyph takes a 32-byte slot whatever its height, so character 0x41 starts 0x820 bytes into its
// map.
constexpr int kFontBytesPerChar = 32;

enum class Kind : uint8_t { kText, kCga2, kCga1, kPlanar16, kChained256, kPlanar256 };

struct Geometry {
  Kind kind;
  int width;
  int height;
  // Lines the CRTC scans (before double scanning) and scan lines per row.
  int lines;
  int scan_lines;
};

// Repeats the top two bits at the bottom so that the 6-bit range reaches both ends of the 8-bit
// one: 63 becomes 252 | 3 = 255, where a shift alone would stop at 252, and 0 stays 0.
uint8_t Expand6(uint8_t value) {
  return static_cast<uint8_t>((value << 2) | (value >> 4));
}

// Paints one frame from the registers as they stand. The constructor turns both palettes into
// 0xRRGGBB values once, so the pixel loops only index a table; Measure then works out the kind and
// size, and Paint picks the loop for that kind.
class Painter {
 public:
  Painter(Machine& machine, Frame* frame) : machine_(machine), vga_(machine.vga()), frame_(frame) {
    for (int i = 0; i < 256; ++i) {
      // The PEL mask is ANDed with the pixel value before the lookup: under a mask of 0x0F, pixel
      // 0x1F shows entry 0x0F.
      const uint8_t* entry = vga_.dac(i & vga_.pel_mask());
      dac_[i] = (uint32_t{Expand6(entry[0])} << 16) | (uint32_t{Expand6(entry[1])} << 8) |
                Expand6(entry[2]);
    }
    // Text, CGA and planar pixels pass through the attribute controller first, so they need this
    // second table; 256-colour pixels index dac_ directly.
    for (int i = 0; i < 16; ++i) {
      const uint8_t* entry = vga_.dac(vga_.DacIndex(i));
      colour16_[i] = (uint32_t{Expand6(entry[0])} << 16) | (uint32_t{Expand6(entry[1])} << 8) |
                     Expand6(entry[2]);
    }
  }

  // Works from register bits and not from a BIOS mode number, so a mode a program has set up by
  // writing registers is measured too. The order of the tests matters: the 256-colour bit is
  // looked at before the shift mode, and the memory map only decides when neither applies.
  Geometry Measure() const {
    Geometry g{};
    const uint8_t overflow = vga_.crtc(crtc::kOverflow);
    // The register holds the last displayed line as ten bits, with bit 8 in overflow bit 1 and bit
    // 9 in overflow bit 6. A low byte of 0x8F with overflow bit 1 set gives 0x18F, and adding one
    // makes 400 lines.
    g.lines = (vga_.crtc(crtc::kVerticalDisplayEnd) | ((overflow & 0x02) << 7) |
               ((overflow & 0x40) << 3)) +
              1;
    const uint8_t max_scan = vga_.crtc(crtc::kMaxScanLine);
    const int doubling = (max_scan & 0x80) ? 2 : 1;
    g.scan_lines = (max_scan & 0x1F) + 1;
    const int characters = vga_.crtc(crtc::kHorizontalDisplayEnd) + 1;
    const uint8_t mode_control = vga_.attr(attr::kModeControl);
    if (!(mode_control & attr::kModeGraphics)) {
      g.kind = Kind::kText;
      const int dots = (vga_.seq(seq::kClocking) & seq::kClockingDot8) ? 8 : 9;
      g.width = characters * dots;
      // Text height is not divided by scan_lines, because each scan line of a character row shows
      // a different line of the glyph.
      g.height = g.lines / doubling;
      return g;
    }
    const uint8_t map = (vga_.gc(gc::kMisc) >> 2) & 3;
    if (mode_control & attr::kMode256) {
      g.kind =
          (vga_.seq(seq::kMemoryMode) & seq::kMemoryChain4) ? Kind::kChained256 : Kind::kPlanar256;
      // A 256-colour pixel is two dots wide, so a character clock of 8 dots holds 4 pixels: 80
      // characters make 320.
      g.width = characters * 4;
      // Repeated scan lines are folded into one picture row: 400 lines with 2 scan lines per row
      // and no doubling give 200.
      g.height = g.lines / (g.scan_lines * doubling);
    } else if (vga_.gc(gc::kMode) & gc::kModeShiftInterleave) {
      g.kind = Kind::kCga2;
      g.width = characters * 8;
      // Only doubling is removed here, since the two scan lines of a CGA row come from different
      // banks and are different picture rows.
      g.height = g.lines / doubling;
    } else if (map == 3) {
      g.kind = Kind::kCga1;
      g.width = characters * 8;
      g.height = g.lines / doubling;
    } else {
      g.kind = Kind::kPlanar16;
      g.width = characters * 8;
      g.height = g.lines / (g.scan_lines * doubling);
    }
    return g;
  }

  void Paint(uint64_t time_us) {
    Geometry g = Measure();
    // The registers can hold any values, so the size is bounded before the buffer is allocated.
    // The lower bound of 1 also keeps g.lines / g.height defined in the painters when fewer lines
    // are scanned than one row needs.
    g.width = std::clamp(g.width, 8, 1024);
    g.height = std::clamp(g.height, 1, 1024);
    frame_->width = g.width;
    frame_->height = g.height;
    frame_->rgba.resize(static_cast<size_t>(g.width) * g.height * 4);
    switch (g.kind) {
      case Kind::kText: PaintText(g, time_us); break;
      case Kind::kCga2:
      case Kind::kCga1: PaintCga(g); break;
      case Kind::kPlanar16: PaintPlanar(g); break;
      case Kind::kChained256:
      case Kind::kPlanar256: Paint256(g); break;
    }
  }

 private:
  // Has no bounds check: callers must stay within the width and height that Paint has just stored
  // in the frame.
  void Put(int x, int y, uint32_t rgb) {
    uint8_t* p = &frame_->rgba[(static_cast<size_t>(y) * frame_->width + x) * 4];
    p[0] = static_cast<uint8_t>(rgb >> 16);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb);
    p[3] = 0xFF;
  }

  uint32_t start() const {
    return (uint32_t{vga_.crtc(crtc::kStartHigh)} << 8) | vga_.crtc(crtc::kStartLow);
  }
  // The scan line at which the display goes back to address 0 (a split screen).
  int line_compare() const {
    // Ten bits from three registers: bit 8 is overflow bit 4 and bit 9 is maximum scan line bit 6.
    // The usual setting for no split is all ones, 1023, which lies beyond the displayed lines.
    return vga_.crtc(crtc::kLineCompare) | ((vga_.crtc(crtc::kOverflow) & 0x10) << 4) |
           ((vga_.crtc(crtc::kMaxScanLine) & 0x40) << 3);
  }
  // The offset register counts pairs of address units: a value of 40 advances 80 units, one row of
  // 80-column text.
  uint32_t row_units() const { return uint32_t{vga_.crtc(crtc::kOffset)} * 2; }
  // Bytes of memory to each step of the CRTC's address counter: double-word mode (mode
  // 13h), word mode (text, the CGA 4-colour modes) or byte mode.
  uint32_t address_scale() const {
    // Double-word mode is tested first because it overrides the choice between byte and word mode.
    if (vga_.crtc(crtc::kUnderline) & 0x40) return 4;
    return (vga_.crtc(crtc::kModeControl) & 0x40) ? 1 : 2;
  }

  void PaintText(const Geometry& g, uint64_t time_us) {
    const uint8_t* ram = machine_.memory().data();
    const uint8_t* font = vga_.plane(2);
    const bool mono_base = ((vga_.gc(gc::kMisc) >> 2) & 3) == 2;
    const uint32_t base = mono_base ? kTextMonoBase : kTextColourBase;
    const uint8_t mode_control = vga_.attr(attr::kModeControl);
    const bool blink = (mode_control & attr::kModeBlink) != 0;
    const bool blink_on = (time_us / kTextBlinkHalfUs) % 2 == 0;
    const bool cursor_on = (time_us / kCursorBlinkHalfUs) % 2 == 0;
    const bool nine = (vga_.seq(seq::kClocking) & seq::kClockingDot8) == 0;
    const bool line_graphics = (mode_control & attr::kModeLineGraphics) != 0;
    const int dots = nine ? 9 : 8;
    const int doubling = (vga_.crtc(crtc::kMaxScanLine) & 0x80) ? 2 : 1;
    const int char_height = g.scan_lines;
    const uint8_t char_map = vga_.seq(seq::kCharMap);
    // The register scatters each map number: map A takes bits 2 and 3 with bit 5 on top, map B
    // bits 0 and 1 with bit 4 on top. A value of 0x05 gives map 1 for both, at offset 0x4000.
    const uint32_t map_a = kCharMapOffset[((char_map >> 3) & 4) | ((char_map >> 2) & 3)];
    const uint32_t map_b = kCharMapOffset[((char_map >> 2) & 4) | (char_map & 3)];
    const int underline = (vga_.crtc(crtc::kUnderline) & 0x1F);
    const bool mono = (mode_control & attr::kModeMono) != 0;
    const uint32_t cursor =
        (uint32_t{vga_.crtc(crtc::kCursorHigh)} << 8) | vga_.crtc(crtc::kCursorLow);
    const uint8_t cursor_start = vga_.crtc(crtc::kCursorStart);
    const int cursor_first = cursor_start & 0x1F;
    const int cursor_last = vga_.crtc(crtc::kCursorEnd) & 0x1F;
    const bool cursor_shown = !(cursor_start & 0x20) && cursor_on;
    const int columns = g.width / dots;
    const int compare = line_compare();
    // Panning shifts rows left by dots; with 9-dot cells 8 means none and 0 one dot.
    const int pan = vga_.attr(attr::kPanning) & 0x0F;
    const int shift = nine ? (pan >= 8 ? 0 : pan + 1) : (pan & 7);

    uint32_t row_start = start();
    // A preset above zero starts the first row partway down its glyphs, which is how text scrolls
    // smoothly by scan lines.
    int row_line = vga_.crtc(crtc::kPresetRowScan) & 0x1F;
    for (int y = 0; y < g.height; ++y) {
      const int scan = y * doubling;
      // From the split on, reading restarts at address 0 and at the top of a glyph, so the lower
      // part stays put while the start address scrolls the upper one. A compare value of 0 is
      // treated as no split.
      if (scan == compare && compare != 0) {
        row_start = 0;
        row_line = 0;
      }
      for (int x = 0; x < g.width; ++x) {
        int shifted = x + shift;
        int column = shifted / dots;
        int dot = shifted % dots;
        // Addresses count cells, and the byte address wraps within the 32 KB window: cell 0x4000
        // would be byte 0x8000 and so reads cell 0 again.
        uint32_t address = (row_start + static_cast<uint32_t>(column)) & 0x7FFF;
        uint8_t ch = ram[base + ((address * 2) & 0x7FFF)];
        uint8_t at = ram[base + ((address * 2 + 1) & 0x7FFF)];
        // Attribute bit 3 selects the font map and still counts as the intensity bit of the
        // foreground colour below; with both maps equal, only the colour changes.
        uint32_t map = (at & 0x08) ? map_b : map_a;
        uint8_t bits = font[map + ch * kFontBytesPerChar + (row_line & 0x1F)];
        bool on;
        if (dot < 8) {
          on = (bits & (0x80 >> dot)) != 0;
        } else {
          // The font has no ninth dot. It stays background except for characters 0xC0 to 0xDF,
          // which repeat their eighth dot so that horizontal box lines join across cells.
          on = line_graphics && ch >= 0xC0 && ch <= 0xDF && (bits & 0x01);
        }
        // The mask 0x77 ignores blink and intensity, so attributes 0x01, 0x09 and 0x81 are all
        // underlined.
        if (mono && (at & 0x77) == 0x01 && row_line == underline) on = true;
        uint8_t background = at >> 4;
        // With blinking enabled, bit 7 is no longer part of the colour: attribute 0x9F is a
        // blinking character on background 1, but a steady one on background 9 when blinking is
        // off.
        if (blink) {
          background &= 0x07;
          if ((at & 0x80) && !blink_on) on = false;
        }
        // Tested after the blink, so the cursor stays visible over a character in its dark phase.
        // The column test keeps it out of the extra cell that panning brings in at the right edge.
        if (cursor_shown && column < columns && address == (cursor & 0x7FFF) &&
            row_line >= cursor_first && row_line <= cursor_last) {
          on = true;
        }
        Put(x, y, on ? colour16_[at & 0x0F] : colour16_[background & 0x0F]);
      }
      if (++row_line >= char_height) {
        row_line = 0;
        row_start += row_units();
      }
    }
  }

  void PaintCga(const Geometry& g) {
    const uint8_t* ram = machine_.memory().data();
    // Start and offset are in address units and must be scaled to bytes: an offset of 20 in word
    // mode is 40 units, or 80 bytes for each pair of lines.
    const uint32_t origin = start() * address_scale();
    const uint32_t row_bytes = row_units() * address_scale();
    for (int y = 0; y < g.height; ++y) {
      uint32_t row = origin + static_cast<uint32_t>(y >> 1) * row_bytes + (y & 1) * kCgaBank;
      for (int x = 0; x < g.width; ++x) {
        uint8_t pixel;
        if (g.kind == Kind::kCga2) {
          uint8_t byte = ram[kTextColourBase + ((row + x / 4) & 0x7FFF)];
          // The leftmost pixel sits in the highest bits: byte 0x1B shows colours 0, 1, 2, 3.
          pixel = (byte >> (6 - (x & 3) * 2)) & 3;
        } else {
          uint8_t byte = ram[kTextColourBase + ((row + x / 8) & 0x7FFF)];
          pixel = (byte >> (7 - (x & 7))) & 1;
        }
        Put(x, y, colour16_[pixel]);
      }
    }
  }

  void PaintPlanar(const Geometry& g) {
    const uint8_t enable = vga_.attr(attr::kPlaneEnable) & 0x0F;
    const int pan = vga_.attr(attr::kPanning) & 0x07;
    const int compare = line_compare();
    // Line compare counts scan lines while y counts picture rows, so this factor converts between
    // them.
    const int per_row = g.lines / g.height;
    uint32_t row = start();
    for (int y = 0; y < g.height; ++y) {
      // Finds the row where the scan position crosses the compare value, which need not be a
      // multiple of per_row: with 2 lines per row and a compare of 101, row 51 is the first to
      // reach it (102, after 100).
      if (compare != 0 && y * per_row >= compare && (y - 1) * per_row < compare) row = 0;
      for (int x = 0; x < g.width; ++x) {
        int shifted = x + pan;
        uint32_t address = (row + static_cast<uint32_t>(shifted / 8)) & 0xFFFF;
        int bit = 7 - (shifted & 7);
        uint8_t pixel = 0;
        for (int p = 0; p < 4; ++p) pixel |= ((vga_.plane(p)[address] >> bit) & 1) << p;
        // A disabled plane contributes 0 to the colour number before the palette is applied, so
        // the pixel changes colour and does not simply vanish.
        Put(x, y, colour16_[pixel & enable]);
      }
      row += row_units();
    }
  }

  void Paint256(const Geometry& g) {
    const uint8_t* ram = machine_.memory().data() + kWindowBase;
    const bool chained = g.kind == Kind::kChained256;
    const int compare = line_compare();
    const int per_row = g.lines / g.height;
    // Chained, the CRTC counts double words of memory, four pixels to each; unchained,
    // bytes of each plane.
    const uint32_t scale = chained ? 4 : 1;
    uint32_t row = start() * scale;
    const uint32_t units = row_units() * scale;
    // Panning counts dots, and a pixel here is two dots wide, so a register value of 6 moves the
    // picture by 3 pixels.
    const int pan = (vga_.attr(attr::kPanning) & 0x07) >> 1;
    for (int y = 0; y < g.height; ++y) {
      if (compare != 0 && y * per_row >= compare && (y - 1) * per_row < compare) row = 0;
      for (int x = 0; x < g.width; ++x) {
        int shifted = x + pan;
        uint8_t pixel;
        if (chained) {
          pixel = ram[(row + static_cast<uint32_t>(shifted)) & 0xFFFF];
        } else {
          uint32_t address = (row + static_cast<uint32_t>(shifted >> 2)) & 0xFFFF;
          // Four neighbouring pixels share one address, one in each plane: pixel 5 is byte 1 of
          // plane 1.
          pixel = vga_.plane(shifted & 3)[address];
        }
        Put(x, y, dac_[pixel]);
      }
      row += units;
    }
  }

  Machine& machine_;
  const Vga& vga_;
  Frame* frame_;
  // Indexed by the full 8-bit pixel; colour16_ is indexed by a 4-bit attribute or pixel value.
  // Both hold 0xRRGGBB as Put expects it.
  uint32_t dac_[256];
  uint32_t colour16_[16];
};

}  // namespace

// The painter lives for this one call, so palette changes between two frames are picked up by the
// next.
void RenderFrame(Machine& machine, uint64_t time_us, Frame* frame) {
  Painter(machine, frame).Paint(time_us);
}

// Tests the same bit that Measure uses to tell text from graphics, so the two agree.
bool GraphicsShown(Machine& machine) {
  return (machine.vga().attr(attr::kModeControl) & attr::kModeGraphics) != 0;
}

}  // namespace vpc::picture

namespace vpc::picture {

// Works on a picture already rendered, and must follow RenderFrame, which would paint over it.
// Dots outside the frame are skipped one by one, so a pointer partly beyond an edge is clipped.
// Bit 15 of a mask is the leftmost dot.
void DrawMouseArrow(Frame* frame, int x, int y) {
  // The default masks of the Microsoft mouse driver's graphics cursor (INT 33h AX=0009h):
  // the picture is ANDed with the screen mask, then XORed with the cursor mask.
  // clang-format off
  static constexpr uint16_t kScreenMask[16] = {
      0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
      0x003F, 0x001F, 0x01FF, 0x10FF, 0x30FF, 0xF87F, 0xF87F, 0xFC3F};
  static constexpr uint16_t kCursorMask[16] = {
      0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
      0x7F80, 0x7FC0, 0x7C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0180};
  // clang-format on
  for (int row = 0; row < 16; ++row) {
    int py = y + row;
    if (py < 0 || py >= frame->height) continue;
    for (int dot = 0; dot < 16; ++dot) {
      int px = x + dot;
      if (px < 0 || px >= frame->width) continue;
      uint8_t* p = &frame->rgba[(static_cast<size_t>(py) * frame->width + px) * 4];
      // The two bits give four results: 0 and 0 black, 0 and 1 white, 1 and 0 the picture
      // unchanged, 1 and 1 the picture inverted. Row 1 (0x1FFF, 0x4000) is thus black, white,
      // black, then background.
      bool keep = (kScreenMask[row] >> (15 - dot)) & 1;
      bool flip = (kCursorMask[row] >> (15 - dot)) & 1;
      // Alpha is left out, since inverting it would make the pixel transparent.
      for (int c = 0; c < 3; ++c) {
        uint8_t v = keep ? p[c] : 0;
        p[c] = flip ? static_cast<uint8_t>(~v) : v;
      }
    }
  }
}

}  // namespace vpc::picture
