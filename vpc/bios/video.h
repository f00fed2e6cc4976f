// The video BIOS of a VGA: every mode INT 10h AH=00h sets (text 0-3 and 7, CGA 4-6,
// EGA 0Dh-10h, VGA 11h-13h), programmed into the VGA through its ports and registers,
// with the BIOS data area, the character sets and the INT 10h services that draw in
// them. A monochrome machine (MachineOptions::adapter) offers mode 7 only, as a
// monochrome display adapter does.
#ifndef VORK_VPC_BIOS_VIDEO_H_
#define VORK_VPC_BIOS_VIDEO_H_

#include <cstdint>

#include "vpc/bios/adapter.h"
#include "vpc/core/services.h"

namespace vpc {

inline constexpr uint16_t kColourSegment = 0xB800;
inline constexpr uint16_t kMonoSegment = 0xB000;
inline constexpr uint16_t kColourStatusPort = 0x3DA;
inline constexpr uint16_t kMonoStatusPort = 0x3BA;
inline constexpr uint16_t kGraphicsSegment = 0xA000;
// Where the video BIOS keeps its character sets: the VGA's ROM at C000h.
inline constexpr uint16_t kVideoRomSegment = 0xC000;
inline constexpr uint16_t kFont8x8Offset = 0x1000;
inline constexpr uint16_t kFont8x8UpperOffset = 0x1400;
inline constexpr uint16_t kFont8x14Offset = 0x1800;
inline constexpr uint16_t kFont8x16Offset = 0x2800;

inline constexpr uint8_t kModeText40Grey = 0;
inline constexpr uint8_t kModeText40 = 1;
inline constexpr uint8_t kModeText80Grey = 2;
inline constexpr uint8_t kModeText80 = 3;
inline constexpr uint8_t kModeCga320 = 4;
inline constexpr uint8_t kModeCga320Grey = 5;
inline constexpr uint8_t kModeGraphics640 = 6;
inline constexpr uint8_t kModeMono = 7;
inline constexpr uint8_t kModeEga320 = 0x0D;
inline constexpr uint8_t kModeEga640x200 = 0x0E;
inline constexpr uint8_t kModeEgaMono = 0x0F;
inline constexpr uint8_t kModeEga640x350 = 0x10;
inline constexpr uint8_t kModeVga640x480x2 = 0x11;
inline constexpr uint8_t kModeVga640x480 = 0x12;
inline constexpr uint8_t kModeVga320x200x256 = 0x13;

class Vga;

class VideoBios {
 public:
  VideoBios(Services& services, Vga& vga, Adapter adapter);

  Adapter adapter() const { return adapter_; }
  uint8_t mode() const;
  bool text_mode() const;
  uint16_t columns() const;
  uint8_t rows() const;
  // Segment of the video memory of the current mode.
  uint16_t segment() const;
  // Offset in `segment()` of the first cell the display shows (the CRTC start address,
  // which INT 10h AH=05h and programs that scroll or flip pages set).
  uint16_t display_start() const;
  uint8_t active_page() const;
  uint8_t cursor_row(uint8_t page) const;
  uint8_t cursor_column(uint8_t page) const;
  uint8_t cursor_start() const;
  uint8_t cursor_end() const;
  // Whether the hardware cursor shows: start line without the "off" bit 5 and not past
  // the end of the character cell.
  bool cursor_visible() const;
  uint8_t border() const;
  // Attribute bit 7 blinks (true) or selects a bright background (INT 10h AX=1003h, the
  // attribute controller's mode control, or bit 5 of the CGA mode register).
  bool blink_enabled() const;

  // INT 10h, as the ROM stub calls it.
  void Service(Registers& r);

 private:
  uint8_t Bda8(uint16_t offset) const;
  void SetBda8(uint16_t offset, uint8_t value);
  uint16_t Bda16(uint16_t offset) const;
  void SetBda16(uint16_t offset, uint16_t value);
  uint16_t PageOffset(uint8_t page) const;
  uint16_t CellAddress(uint8_t page, uint8_t row, uint8_t column) const;
  uint16_t ReadCell(uint8_t page, uint8_t row, uint8_t column) const;
  void WriteCell(uint8_t page, uint8_t row, uint8_t column, uint16_t cell);
  void SetCursor(uint8_t page, uint8_t row, uint8_t column);
  void SetCursorShape(uint8_t start, uint8_t end);
  void SetCrtc(uint8_t index, uint8_t value);
  void SetAttr(uint8_t index, uint8_t value);
  uint8_t Attr(uint8_t index);
  void SetStart(uint16_t start);

  void SetMode(uint8_t mode, bool clear);
  void LoadDefaultDac(uint8_t mode);
  void LoadFont(const uint8_t* glyphs, int height, int first, int count, int block);
  void UseFont(int height);
  void Scroll(Registers& r, bool up);
  void WriteChars(Registers& r, bool with_attribute);
  void Teletype(uint8_t page, uint8_t ch, bool keep_attribute, uint8_t attribute);
  void WriteString(Registers& r);
  void Palette(Registers& r);
  void Font(Registers& r);
  void Alternate(Registers& r);
  void StateInfo(Registers& r);

  // Graphics modes: pixels, characters drawn with the font at INT 43h, and scrolling.
  int PixelWidth() const;
  void PutPixel(uint8_t page, int x, int y, uint8_t colour);
  uint8_t GetPixel(uint8_t page, int x, int y) const;
  void DrawGlyph(uint8_t page, int column, int row, uint8_t ch, uint8_t colour, uint8_t background);
  void ScrollGraphics(int top, int left, int bottom, int right, int lines, bool up, uint8_t fill);

  Services& machine_;
  Vga& vga_;
  Adapter adapter_;
  // INT 10h AX=1201h/1202h/1200h: the scan lines of the next text mode set.
  uint16_t text_lines_ = 400;
};

}  // namespace vpc

#endif  // VORK_VPC_BIOS_VIDEO_H_
