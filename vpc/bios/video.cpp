// INT 10h register meanings from the IBM PC and PS/2 BIOS references and the published
// INT 10h reference; the mode parameter tables (misc output, sequencer, CRTC, graphics
// and attribute controller values of each mode) and the default palettes from the IBM
// VGA technical reference.
#include "vpc/bios/video.h"

#include <algorithm>
#include <cstring>

#include "vpc/bios/bda.h"
#include "vpc/bios/rom_font.h"
#include "vpc/devices/vga.h"

namespace vpc {

namespace {

constexpr uint16_t kBlankCell = 0x0720;
constexpr uint32_t kTextBytes = 0x8000;
constexpr uint8_t kFontVector = 0x43;
constexpr uint8_t kUpperFontVector = 0x1F;
// BDA 87h: bit 7 keeps the memory of the last mode set (AL bit 7).
constexpr uint8_t kNoClearFlag = 0x80;

enum class Kind : uint8_t { kText, kCga, kPlanar, kLinear };
enum class Dac : uint8_t { kEga, kCga, kMono, k256 };

struct ModeParams {
  uint8_t mode;
  Kind kind;
  Dac dac;
  uint16_t segment;
  uint8_t columns;
  uint8_t rows;
  uint8_t char_height;
  uint16_t page_size;
  uint8_t misc;
  uint8_t seq[kSeqRegisters];
  uint8_t crtc[kCrtcRegisters];
  uint8_t gc[kGcRegisters];
  uint8_t attr[kAttrRegisters];
};

// clang-format off
#define TEXT_ATTR {0x00,0x01,0x02,0x03,0x04,0x05,0x14,0x07,0x38,0x39,0x3A,0x3B,0x3C,0x3D,0x3E,0x3F, 0x0C,0x00,0x0F,0x08,0x00}
#define EGA_ATTR  {0x00,0x01,0x02,0x03,0x04,0x05,0x14,0x07,0x38,0x39,0x3A,0x3B,0x3C,0x3D,0x3E,0x3F, 0x01,0x00,0x0F,0x00,0x00}
#define CGA16_ATTR {0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x10,0x11,0x12,0x13,0x14,0x15,0x16,0x17, 0x01,0x00,0x0F,0x00,0x00}
#define TEXT_GC   {0x00,0x00,0x00,0x00,0x00,0x10,0x0E,0x00,0xFF}
#define PLANAR_GC {0x00,0x00,0x00,0x00,0x00,0x00,0x05,0x0F,0xFF}
const ModeParams kModes[] = {
  {0x00, Kind::kText, Dac::kEga, kColourSegment, 40, 25, 16, 0x0800, 0x67, {0x03,0x08,0x03,0x00,0x02},
   {0x2D,0x27,0x28,0x90,0x2B,0xA0,0xBF,0x1F,0x00,0x4F,0x0D,0x0E,0x00,0x00,0x00,0x00,0x9C,0x8E,0x8F,0x14,0x1F,0x96,0xB9,0xA3,0xFF},
   TEXT_GC, TEXT_ATTR},
  {0x01, Kind::kText, Dac::kEga, kColourSegment, 40, 25, 16, 0x0800, 0x67, {0x03,0x08,0x03,0x00,0x02},
   {0x2D,0x27,0x28,0x90,0x2B,0xA0,0xBF,0x1F,0x00,0x4F,0x0D,0x0E,0x00,0x00,0x00,0x00,0x9C,0x8E,0x8F,0x14,0x1F,0x96,0xB9,0xA3,0xFF},
   TEXT_GC, TEXT_ATTR},
  {0x02, Kind::kText, Dac::kEga, kColourSegment, 80, 25, 16, 0x1000, 0x67, {0x03,0x00,0x03,0x00,0x02},
   {0x5F,0x4F,0x50,0x82,0x55,0x81,0xBF,0x1F,0x00,0x4F,0x0D,0x0E,0x00,0x00,0x00,0x00,0x9C,0x8E,0x8F,0x28,0x1F,0x96,0xB9,0xA3,0xFF},
   TEXT_GC, TEXT_ATTR},
  {0x03, Kind::kText, Dac::kEga, kColourSegment, 80, 25, 16, 0x1000, 0x67, {0x03,0x00,0x03,0x00,0x02},
   {0x5F,0x4F,0x50,0x82,0x55,0x81,0xBF,0x1F,0x00,0x4F,0x0D,0x0E,0x00,0x00,0x00,0x00,0x9C,0x8E,0x8F,0x28,0x1F,0x96,0xB9,0xA3,0xFF},
   TEXT_GC, TEXT_ATTR},
  {0x04, Kind::kCga, Dac::kCga, kColourSegment, 40, 25, 8, 0x4000, 0x63, {0x03,0x09,0x03,0x00,0x02},
   {0x2D,0x27,0x28,0x90,0x2B,0x80,0xBF,0x1F,0x00,0xC1,0x00,0x00,0x00,0x00,0x00,0x00,0x9C,0x8E,0x8F,0x14,0x00,0x96,0xB9,0xA2,0xFF},
   {0x00,0x00,0x00,0x00,0x00,0x30,0x0F,0x00,0xFF},
   {0x00,0x13,0x15,0x17,0x02,0x04,0x06,0x07,0x10,0x11,0x12,0x13,0x14,0x15,0x16,0x17, 0x01,0x00,0x03,0x00,0x00}},
  {0x05, Kind::kCga, Dac::kCga, kColourSegment, 40, 25, 8, 0x4000, 0x63, {0x03,0x09,0x03,0x00,0x02},
   {0x2D,0x27,0x28,0x90,0x2B,0x80,0xBF,0x1F,0x00,0xC1,0x00,0x00,0x00,0x00,0x00,0x00,0x9C,0x8E,0x8F,0x14,0x00,0x96,0xB9,0xA2,0xFF},
   {0x00,0x00,0x00,0x00,0x00,0x30,0x0F,0x00,0xFF},
   {0x00,0x13,0x15,0x17,0x02,0x04,0x06,0x07,0x10,0x11,0x12,0x13,0x14,0x15,0x16,0x17, 0x01,0x00,0x03,0x00,0x00}},
  {0x06, Kind::kCga, Dac::kCga, kColourSegment, 80, 25, 8, 0x4000, 0x63, {0x03,0x01,0x01,0x00,0x06},
   {0x5F,0x4F,0x50,0x82,0x54,0x80,0xBF,0x1F,0x00,0xC1,0x00,0x00,0x00,0x00,0x00,0x00,0x9C,0x8E,0x8F,0x28,0x00,0x96,0xB9,0xC2,0xFF},
   {0x00,0x00,0x00,0x00,0x00,0x00,0x0D,0x00,0xFF},
   {0x00,0x17,0x17,0x17,0x17,0x17,0x17,0x17,0x17,0x17,0x17,0x17,0x17,0x17,0x17,0x17, 0x01,0x00,0x01,0x00,0x00}},
  {0x07, Kind::kText, Dac::kMono, kMonoSegment, 80, 25, 16, 0x1000, 0x66, {0x03,0x00,0x03,0x00,0x02},
   {0x5F,0x4F,0x50,0x82,0x55,0x81,0xBF,0x1F,0x00,0x4F,0x0D,0x0E,0x00,0x00,0x00,0x00,0x9C,0x8E,0x8F,0x28,0x0F,0x96,0xB9,0xA3,0xFF},
   {0x00,0x00,0x00,0x00,0x00,0x10,0x0A,0x00,0xFF},
   {0x00,0x08,0x08,0x08,0x08,0x08,0x08,0x08,0x10,0x18,0x18,0x18,0x18,0x18,0x18,0x18, 0x0E,0x00,0x0F,0x08,0x00}},
  {0x0D, Kind::kPlanar, Dac::kCga, kGraphicsSegment, 40, 25, 8, 0x2000, 0x63, {0x03,0x09,0x0F,0x00,0x06},
   {0x2D,0x27,0x28,0x90,0x2B,0x80,0xBF,0x1F,0x00,0xC0,0x00,0x00,0x00,0x00,0x00,0x00,0x9C,0x8E,0x8F,0x14,0x00,0x96,0xB9,0xE3,0xFF},
   PLANAR_GC, CGA16_ATTR},
  {0x0E, Kind::kPlanar, Dac::kCga, kGraphicsSegment, 80, 25, 8, 0x4000, 0x63, {0x03,0x01,0x0F,0x00,0x06},
   {0x5F,0x4F,0x50,0x82,0x54,0x80,0xBF,0x1F,0x00,0xC0,0x00,0x00,0x00,0x00,0x00,0x00,0x9C,0x8E,0x8F,0x28,0x00,0x96,0xB9,0xE3,0xFF},
   PLANAR_GC, CGA16_ATTR},
  {0x0F, Kind::kPlanar, Dac::kMono, kGraphicsSegment, 80, 25, 14, 0x8000, 0xA2, {0x03,0x01,0x0F,0x00,0x06},
   {0x5F,0x4F,0x50,0x82,0x54,0x80,0xBF,0x1F,0x00,0x40,0x00,0x00,0x00,0x00,0x00,0x00,0x83,0x85,0x5D,0x28,0x0F,0x63,0xBA,0xE3,0xFF},
   {0x00,0x00,0x00,0x00,0x00,0x00,0x05,0x05,0xFF},
   {0x00,0x08,0x00,0x00,0x18,0x18,0x00,0x00,0x00,0x08,0x00,0x00,0x00,0x18,0x00,0x00, 0x0B,0x00,0x05,0x00,0x00}},
  {0x10, Kind::kPlanar, Dac::kEga, kGraphicsSegment, 80, 25, 14, 0x8000, 0xA3, {0x03,0x01,0x0F,0x00,0x06},
   {0x5F,0x4F,0x50,0x82,0x54,0x80,0xBF,0x1F,0x00,0x40,0x00,0x00,0x00,0x00,0x00,0x00,0x83,0x85,0x5D,0x28,0x0F,0x63,0xBA,0xE3,0xFF},
   PLANAR_GC, EGA_ATTR},
  {0x11, Kind::kPlanar, Dac::kEga, kGraphicsSegment, 80, 30, 16, 0xA000, 0xE3, {0x03,0x01,0x0F,0x00,0x06},
   {0x5F,0x4F,0x50,0x82,0x54,0x80,0x0B,0x3E,0x00,0x40,0x00,0x00,0x00,0x00,0x00,0x00,0xEA,0x8C,0xDF,0x28,0x00,0xE7,0x04,0xC3,0xFF},
   PLANAR_GC,
   {0x00,0x3F,0x3F,0x3F,0x3F,0x3F,0x3F,0x3F,0x3F,0x3F,0x3F,0x3F,0x3F,0x3F,0x3F,0x3F, 0x01,0x00,0x01,0x00,0x00}},
  {0x12, Kind::kPlanar, Dac::kEga, kGraphicsSegment, 80, 30, 16, 0xA000, 0xE3, {0x03,0x01,0x0F,0x00,0x06},
   {0x5F,0x4F,0x50,0x82,0x54,0x80,0x0B,0x3E,0x00,0x40,0x00,0x00,0x00,0x00,0x00,0x00,0xEA,0x8C,0xDF,0x28,0x00,0xE7,0x04,0xE3,0xFF},
   PLANAR_GC, EGA_ATTR},
  {0x13, Kind::kLinear, Dac::k256, kGraphicsSegment, 40, 25, 8, 0x2000, 0x63, {0x03,0x01,0x0F,0x00,0x0E},
   {0x5F,0x4F,0x50,0x82,0x54,0x80,0xBF,0x1F,0x00,0x41,0x00,0x00,0x00,0x00,0x00,0x00,0x9C,0x8E,0x8F,0x28,0x40,0x96,0xB9,0xA3,0xFF},
   {0x00,0x00,0x00,0x00,0x00,0x40,0x05,0x0F,0xFF},
   {0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0A,0x0B,0x0C,0x0D,0x0E,0x0F, 0x41,0x00,0x0F,0x00,0x00}},
};
// The 350-line form of the text modes (INT 10h AX=1201h before the mode set): 8x14 cells.
constexpr uint8_t kCrtc350[kCrtcRegisters] =
  {0x5F,0x4F,0x50,0x82,0x55,0x81,0xBF,0x1F,0x00,0x4D,0x0B,0x0C,0x00,0x00,0x00,0x00,0x83,0x85,0x5D,0x28,0x1F,0x63,0xBA,0xA3,0xFF};
// clang-format on
#undef TEXT_ATTR
#undef EGA_ATTR
#undef CGA16_ATTR
#undef TEXT_GC
#undef PLANAR_GC

const ModeParams* FindMode(uint8_t mode) {
  for (const ModeParams& params : kModes) {
    if (params.mode == mode) return &params;
  }
  return nullptr;
}

const ModeParams& Params(uint8_t mode) {
  const ModeParams* params = FindMode(mode);
  return params != nullptr ? *params : kModes[3];
}

// The 64 colours of an EGA display: bits 0-2 blue, green, red at two thirds, bits 3-5 the
// same at one third.
void EgaColour(int i, uint8_t* rgb) {
  rgb[0] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
  rgb[1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
  rgb[2] = static_cast<uint8_t>((i & 1) * 42 + ((i >> 3) & 1) * 21);
}

// The VGA's default 256 colours: sixteen EGA colours, sixteen greys, then nine rings of
// 24 hues (three intensities by three saturations), then eight blacks.
void DefaultDac256(uint8_t (*out)[3]) {
  static constexpr uint8_t kGreys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                         28, 32, 36, 40, 45, 50, 56, 63};
  static constexpr uint8_t kRings[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
  };
  static constexpr uint8_t kEgaIndex[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                            0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) EgaColour(kEgaIndex[i], out[i]);
  for (int i = 0; i < 16; ++i) out[16 + i][0] = out[16 + i][1] = out[16 + i][2] = kGreys[i];
  for (int ring = 0; ring < 9; ++ring) {
    const uint8_t* v = kRings[ring];
    const uint8_t lo = v[0], hi = v[4];
    // Blue to magenta to red to yellow to green to cyan and back to blue.
    for (int step = 0; step < 24; ++step) {
      int phase = step / 4, k = step % 4;
      uint8_t up = v[k], down = v[4 - k];
      uint8_t rgb[3];
      switch (phase) {
        case 0: rgb[0] = up, rgb[1] = lo, rgb[2] = hi; break;
        case 1: rgb[0] = hi, rgb[1] = lo, rgb[2] = down; break;
        case 2: rgb[0] = hi, rgb[1] = up, rgb[2] = lo; break;
        case 3: rgb[0] = down, rgb[1] = hi, rgb[2] = lo; break;
        case 4: rgb[0] = lo, rgb[1] = hi, rgb[2] = up; break;
        default: rgb[0] = lo, rgb[1] = down, rgb[2] = hi; break;
      }
      std::memcpy(out[32 + ring * 24 + step], rgb, 3);
    }
  }
  for (int i = 248; i < 256; ++i) out[i][0] = out[i][1] = out[i][2] = 0;
}

// Where pixel (x, y) of a CGA mode lies at B800h: even lines in the first 8 KiB, odd in
// the second; 8 pixels a byte in mode 6 (`wide`), 4 otherwise.
// Characters of one string (INT 10h AH=13h) written between two looks of the host.
constexpr uint16_t kCharactersBetweenLooks = 64;

struct CgaSpot {
  uint32_t address;
  int shift;
  uint8_t mask;  // the pixel's bits, before the shift
};
CgaSpot CgaPixel(bool wide, int x, int y) {
  uint32_t address =
      Linear(kColourSegment, 0) + (y & 1) * 0x2000 + (y >> 1) * 80 + x / (wide ? 8 : 4);
  return {address, wide ? 7 - (x & 7) : 6 - (x & 3) * 2, static_cast<uint8_t>(wide ? 1 : 3)};
}

// A cursor shape given for an 8-line cell, scaled to the cell height as the VGA BIOS's
// cursor emulation does (06h/07h becomes 0Dh/0Eh in 16-line cells).
uint8_t EmulateCursorLine(uint8_t line, int height) {
  if (height <= 8 || (line & 0x1F) >= 8) return line;
  uint8_t value = line & 0x1F;
  if (value >= 4) value = static_cast<uint8_t>(value + height - 9);
  return static_cast<uint8_t>((line & 0xE0) | value);
}

}  // namespace

VideoBios::VideoBios(Services& services, Vga& vga, Adapter adapter)
    : machine_(services), vga_(vga), adapter_(adapter) {
  Memory& memory = machine_.memory();
  auto copy_font = [&](uint16_t offset, const uint8_t* glyphs, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
      memory.WriteRom8(Linear(kVideoRomSegment, static_cast<uint16_t>(offset + i)), glyphs[i]);
  };
  copy_font(kFont8x8Offset, bios::kFont8x8, sizeof bios::kFont8x8);
  copy_font(kFont8x14Offset, bios::kFont8x14, sizeof bios::kFont8x14);
  copy_font(kFont8x16Offset, bios::kFont8x16, sizeof bios::kFont8x16);
  // The video ROM's signature: 55h AAh and its length in 512-byte blocks.
  memory.WriteRom8(Linear(kVideoRomSegment, 0), 0x55);
  memory.WriteRom8(Linear(kVideoRomSegment, 1), 0xAA);
  memory.WriteRom8(Linear(kVideoRomSegment, 2), 0x40);
  machine_.SetVector(kUpperFontVector, kVideoRomSegment, kFont8x8UpperOffset);

  uint16_t equipment = bda::kEquipBase | (adapter_ == Adapter::kMono ? bda::kEquipVideoMono
                                                                     : bda::kEquipVideoColour80);
  SetBda16(bda::kEquipment, equipment);
  SetMode(adapter_ == Adapter::kMono ? kModeMono : kModeText80, true);
  machine_.InstallVector(0x10, "video", [this](Registers& r) { Service(r); });
}

uint8_t VideoBios::Bda8(uint16_t offset) const {
  return machine_.memory().Read8(bda::kSegment, offset);
}
void VideoBios::SetBda8(uint16_t offset, uint8_t value) {
  machine_.memory().Write8(bda::kSegment, offset, value);
}
uint16_t VideoBios::Bda16(uint16_t offset) const {
  return machine_.memory().Read16(bda::kSegment, offset);
}
void VideoBios::SetBda16(uint16_t offset, uint16_t value) {
  machine_.memory().Write16(bda::kSegment, offset, value);
}

uint8_t VideoBios::mode() const {
  return Bda8(bda::kVideoMode);
}
bool VideoBios::text_mode() const {
  return (vga_.attr(attr::kModeControl) & attr::kModeGraphics) == 0;
}
uint16_t VideoBios::columns() const {
  return Bda16(bda::kColumns);
}
uint8_t VideoBios::rows() const {
  return static_cast<uint8_t>(Bda8(bda::kRowsMinusOne) + 1);
}
uint16_t VideoBios::segment() const {
  return Params(mode()).segment;
}
uint16_t VideoBios::display_start() const {
  uint16_t start =
      static_cast<uint16_t>((vga_.crtc(crtc::kStartHigh) << 8) | vga_.crtc(crtc::kStartLow));
  return text_mode() ? static_cast<uint16_t>(start * 2) : start;
}
uint8_t VideoBios::active_page() const {
  return Bda8(bda::kActivePage);
}
uint8_t VideoBios::cursor_row(uint8_t page) const {
  return Bda8(static_cast<uint16_t>(bda::kCursorPos + (page & 7) * 2 + 1));
}
uint8_t VideoBios::cursor_column(uint8_t page) const {
  return Bda8(static_cast<uint16_t>(bda::kCursorPos + (page & 7) * 2));
}
uint8_t VideoBios::cursor_start() const {
  return Bda8(bda::kCursorStart);
}
uint8_t VideoBios::cursor_end() const {
  return Bda8(bda::kCursorEnd);
}
uint8_t VideoBios::border() const {
  return vga_.attr(attr::kOverscan) & 0x0F;
}
bool VideoBios::blink_enabled() const {
  return (vga_.attr(attr::kModeControl) & attr::kModeBlink) != 0;
}

bool VideoBios::cursor_visible() const {
  uint8_t start = cursor_start();
  if (start & 0x20) return false;
  return (start & 0x1F) <= (cursor_end() & 0x1F);
}

uint16_t VideoBios::PageOffset(uint8_t page) const {
  return static_cast<uint16_t>(page * Bda16(bda::kPageSize));
}

uint16_t VideoBios::CellAddress(uint8_t page, uint8_t row, uint8_t column) const {
  return static_cast<uint16_t>(PageOffset(page) + (row * columns() + column) * 2);
}

uint16_t VideoBios::ReadCell(uint8_t page, uint8_t row, uint8_t column) const {
  return machine_.memory().Read16(segment(), CellAddress(page, row, column));
}

void VideoBios::WriteCell(uint8_t page, uint8_t row, uint8_t column, uint16_t cell) {
  machine_.memory().Write16(segment(), CellAddress(page, row, column), cell);
}

void VideoBios::SetCrtc(uint8_t index, uint8_t value) {
  PortBus& ports = machine_.ports();
  ports.Out8(vga_.crtc_port(), index);
  ports.Out8(static_cast<uint16_t>(vga_.crtc_port() + 1), value);
}

void VideoBios::SetAttr(uint8_t index, uint8_t value) {
  PortBus& ports = machine_.ports();
  ports.In8(vga_.status_port());  // resets the index/data flip-flop
  ports.Out8(kAttrPort, index);
  ports.Out8(kAttrPort, value);
  ports.Out8(kAttrPort, 0x20);  // palette address source: the display shows again
}

uint8_t VideoBios::Attr(uint8_t index) {
  return vga_.attr(index);
}

void VideoBios::SetStart(uint16_t start) {
  SetCrtc(crtc::kStartHigh, static_cast<uint8_t>(start >> 8));
  SetCrtc(crtc::kStartLow, static_cast<uint8_t>(start));
}

void VideoBios::SetCursor(uint8_t page, uint8_t row, uint8_t column) {
  uint16_t at = static_cast<uint16_t>(bda::kCursorPos + (page & 7) * 2);
  SetBda8(at, column);
  SetBda8(static_cast<uint16_t>(at + 1), row);
  if (page == active_page()) {
    uint16_t cell = static_cast<uint16_t>(PageOffset(page) / 2 + row * columns() + column);
    SetCrtc(crtc::kCursorHigh, static_cast<uint8_t>(cell >> 8));
    SetCrtc(crtc::kCursorLow, static_cast<uint8_t>(cell));
  }
}

void VideoBios::SetCursorShape(uint8_t start, uint8_t end) {
  SetBda8(bda::kCursorStart, start);
  SetBda8(bda::kCursorEnd, end);
  int height = Bda8(bda::kCharHeight);
  SetCrtc(crtc::kCursorStart, EmulateCursorLine(start, height));
  SetCrtc(crtc::kCursorEnd, EmulateCursorLine(end, height));
}

void VideoBios::LoadDefaultDac(uint8_t mode) {
  uint8_t colours[256][3] = {};
  switch (Params(mode).dac) {
    case Dac::k256: DefaultDac256(colours); break;
    case Dac::kEga:
      for (int i = 0; i < 64; ++i) EgaColour(i, colours[i]);
      break;
    case Dac::kCga:
      // 200-line modes: bits 0-2 blue, green, red at two thirds, bit 4 adds a third to
      // each; colour 6 is brown, as on a CGA display.
      for (int i = 0; i < 64; ++i) {
        int intensity = ((i >> 4) & 1) * 21;
        colours[i][0] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + intensity);
        colours[i][1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + intensity);
        colours[i][2] = static_cast<uint8_t>((i & 1) * 42 + intensity);
        if ((i & 0x17) == 0x06) colours[i][1] = 21;
      }
      break;
    case Dac::kMono:
      for (int i = 0; i < 64; ++i) {
        uint8_t grey = static_cast<uint8_t>(((i >> 3) & 1) * 42 + ((i >> 4) & 1) * 21);
        colours[i][0] = colours[i][1] = colours[i][2] = grey;
      }
      break;
  }
  for (int i = 0; i < 256; ++i) vga_.SetDac(i, colours[i][0], colours[i][1], colours[i][2]);
}

void VideoBios::LoadFont(const uint8_t* glyphs, int height, int first, int count, int block) {
  static constexpr uint32_t kBlockOffset[8] = {0x0000, 0x4000, 0x8000, 0xC000,
                                               0x2000, 0x6000, 0xA000, 0xE000};
  uint8_t* plane = vga_.plane(2);
  uint32_t base = kBlockOffset[block & 7];
  for (int i = 0; i < count; ++i) {
    int ch = (first + i) & 0xFF;
    uint8_t* cell = plane + base + ch * 32;
    std::memset(cell, 0, 32);
    std::memcpy(cell, glyphs + static_cast<size_t>(i) * height,
                static_cast<size_t>(std::min(height, 32)));
  }
  // Counted as a change of the display.
  vga_.SetDac(0, vga_.dac(0)[0], vga_.dac(0)[1], vga_.dac(0)[2]);
}

// Text rows follow the cell height as INT 10h AX=1110h-1114h set it: the CRTC's maximum
// scan line, cursor and display end, and the BIOS data area's rows and page size.
void VideoBios::UseFont(int height) {
  if (height < 1 || height > 32) return;
  int lines = text_lines_ == 350 ? 350 : 400;
  int rows = lines / height;
  SetCrtc(crtc::kMaxScanLine,
          static_cast<uint8_t>((vga_.crtc(crtc::kMaxScanLine) & 0xE0) | (height - 1)));
  int end = rows * height - 1;
  // Vertical display end, with its bits 8 and 9 in the overflow register.
  uint8_t overflow = static_cast<uint8_t>((vga_.crtc(crtc::kOverflow) & ~0x42) |
                                          ((end >> 7) & 0x02) | ((end >> 3) & 0x40));
  SetCrtc(crtc::kOverflow, overflow);
  SetCrtc(crtc::kVerticalDisplayEnd, static_cast<uint8_t>(end));
  SetCrtc(crtc::kUnderline,
          static_cast<uint8_t>((vga_.crtc(crtc::kUnderline) & 0xE0) | (height - 1)));
  SetBda8(bda::kRowsMinusOne, static_cast<uint8_t>(rows - 1));
  SetBda16(bda::kCharHeight, static_cast<uint16_t>(height));
  // The page size and the cursor type in the data area stay as the mode set left them,
  // as DOSBox's BIOS leaves them; the CRTC's cursor follows the cell.
  SetCrtc(crtc::kCursorStart, static_cast<uint8_t>(height - 2));
  SetCrtc(crtc::kCursorEnd, static_cast<uint8_t>(height - 1));
}

void VideoBios::SetMode(uint8_t requested, bool clear) {
  const ModeParams* found = FindMode(requested);
  bool accepted = adapter_ == Adapter::kMono ? requested == kModeMono : found != nullptr;
  // A BIOS cannot set a mode its adapter lacks; it leaves everything as it was.
  if (!accepted) return;
  const ModeParams& params = *found;

  uint8_t misc = params.misc;
  uint8_t seq_values[kSeqRegisters];
  uint8_t crtc_values[kCrtcRegisters];
  std::memcpy(seq_values, params.seq, sizeof seq_values);
  std::memcpy(crtc_values, params.crtc, sizeof crtc_values);
  int char_height = params.char_height;
  bool text = params.kind == Kind::kText;
  if (text && text_lines_ == 350) {
    std::memcpy(crtc_values, kCrtc350, sizeof crtc_values);
    crtc_values[crtc::kHorizontalDisplayEnd] = params.crtc[crtc::kHorizontalDisplayEnd];
    crtc_values[crtc::kOffset] = params.crtc[crtc::kOffset];
    for (int i : {0, 2, 3, 4, 5}) crtc_values[i] = params.crtc[i];
    misc = static_cast<uint8_t>((misc & 0x3F) | 0x80);
    char_height = 14;
  } else if (text && text_lines_ == 200) {
    // 200 lines: 8x8 cells of 8 dots, each line scanned twice.
    crtc_values[crtc::kMaxScanLine] = 0xC7;
    crtc_values[crtc::kCursorStart] = 0x06;
    crtc_values[crtc::kCursorEnd] = 0x07;
    seq_values[seq::kClocking] |= seq::kClockingDot8;
    char_height = 8;
  }
  if (requested == kModeMono) misc = static_cast<uint8_t>(misc & ~1);
  vga_.LoadRegisters(misc, seq_values, crtc_values, params.gc, params.attr);
  LoadDefaultDac(requested);

  SetBda8(bda::kVideoMode, requested);
  SetBda16(bda::kColumns, params.columns);
  SetBda16(bda::kPageSize, params.page_size);
  SetBda16(bda::kPageStart, 0);
  SetBda8(bda::kActivePage, 0);
  SetBda16(bda::kCrtcPort, vga_.crtc_port());
  SetBda8(bda::kModeSelect, requested == kModeMono ? 0x29
                            : text                 ? (params.columns == 40 ? 0x28 : 0x29)
                                                   : 0x1E);
  SetBda8(bda::kPalette, text ? 0x30 : 0x3F);
  SetBda8(bda::kRowsMinusOne, static_cast<uint8_t>(params.rows - 1));
  SetBda16(bda::kCharHeight, static_cast<uint16_t>(char_height));
  SetBda8(bda::kVideoControl, static_cast<uint8_t>(0x60 | (clear ? 0 : kNoClearFlag)));
  SetBda8(bda::kVideoSwitches, 0x09);
  SetBda8(bda::kVgaFlags, static_cast<uint8_t>(text_lines_ == 400   ? 0x51
                                               : text_lines_ == 200 ? 0xD1
                                                                    : 0x41));
  // A VGA leaves the equipment word's display bits alone, mode 7 included; a monochrome
  // adapter's machine has them at "monochrome" from the start.
  for (uint8_t page = 0; page < 8; ++page) SetCursor(page, 0, 0);
  bool mda = adapter_ == Adapter::kMono;
  SetBda8(bda::kCursorStart, mda ? 0x0B : 0x06);
  SetBda8(bda::kCursorEnd, mda ? 0x0C : 0x07);
  if (mda) SetBda16(bda::kCharHeight, 14);

  // Text modes take the character set of their cell height into plane 2, map 0.
  if (text) {
    const uint8_t* glyphs = char_height == 8    ? bios::kFont8x8
                            : char_height == 14 ? bios::kFont8x14
                                                : bios::kFont8x16;
    LoadFont(glyphs, char_height, 0, 256, 0);
  }
  uint16_t font_offset = char_height == 8    ? kFont8x8Offset
                         : char_height == 14 ? kFont8x14Offset
                                             : kFont8x16Offset;
  machine_.SetVector(kFontVector, kVideoRomSegment, font_offset);

  if (!clear) return;
  Memory& memory = machine_.memory();
  switch (params.kind) {
    case Kind::kText: {
      uint32_t base = Linear(params.segment, 0);
      for (uint32_t i = 0; i < kTextBytes; i += 2) memory.Write16(base + i, kBlankCell);
      break;
    }
    case Kind::kCga: std::memset(memory.data() + Linear(kColourSegment, 0), 0, kTextBytes); break;
    case Kind::kPlanar:
    case Kind::kLinear: {
      // Plane 2 keeps the text font, as a VGA BIOS clears only what the mode shows.
      std::vector<uint8_t> font(vga_.plane(2), vga_.plane(2) + kPlaneBytes);
      vga_.ClearPlanes();
      if (params.kind == Kind::kLinear) std::memset(memory.data() + kWindowBase, 0, kWindowSize);
      if (params.kind == Kind::kLinear) std::memcpy(vga_.plane(2), font.data(), kPlaneBytes);
      break;
    }
  }
}

// --- Graphics modes ------------------------------------------------------------------

int VideoBios::PixelWidth() const {
  switch (Params(mode()).kind) {
    case Kind::kLinear: return 320;
    case Kind::kCga: return mode() == kModeGraphics640 ? 640 : 320;
    default: return columns() * 8;
  }
}

void VideoBios::PutPixel(uint8_t page, int x, int y, uint8_t colour) {
  const ModeParams& params = Params(mode());
  int height = rows() * Bda8(bda::kCharHeight);
  if (x < 0 || y < 0 || x >= PixelWidth() || y >= height) return;
  bool exclusive = (colour & 0x80) != 0 && params.kind != Kind::kLinear;
  uint8_t* ram = machine_.memory().data();
  switch (params.kind) {
    case Kind::kCga: {
      CgaSpot spot = CgaPixel(mode() == kModeGraphics640, x, y);
      uint8_t mask = static_cast<uint8_t>(spot.mask << spot.shift);
      uint8_t bits = static_cast<uint8_t>(((colour & spot.mask) << spot.shift) & mask);
      uint8_t& byte = ram[spot.address];
      byte = exclusive ? static_cast<uint8_t>(byte ^ bits)
                       : static_cast<uint8_t>((byte & ~mask) | bits);
      break;
    }
    case Kind::kLinear: ram[kWindowBase + y * 320 + x] = colour; break;
    default: {
      uint32_t address = (PageOffset(page) + y * columns() + x / 8) & 0xFFFF;
      uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
      for (int p = 0; p < 4; ++p) {
        uint8_t& byte = vga_.plane(p)[address];
        bool set = (colour >> p) & 1;
        if (exclusive) {
          if (set) byte ^= mask;
        } else {
          byte = static_cast<uint8_t>(set ? (byte | mask) : (byte & ~mask));
        }
      }
      // Counted as a change of the display.
      vga_.SetDac(0, vga_.dac(0)[0], vga_.dac(0)[1], vga_.dac(0)[2]);
      break;
    }
  }
}

uint8_t VideoBios::GetPixel(uint8_t page, int x, int y) const {
  const ModeParams& params = Params(mode());
  int height = rows() * Bda8(bda::kCharHeight);
  if (x < 0 || y < 0 || x >= PixelWidth() || y >= height) return 0;
  const uint8_t* ram = machine_.memory().data();
  switch (params.kind) {
    case Kind::kCga: {
      CgaSpot spot = CgaPixel(mode() == kModeGraphics640, x, y);
      return static_cast<uint8_t>((ram[spot.address] >> spot.shift) & spot.mask);
    }
    case Kind::kLinear: return ram[kWindowBase + y * 320 + x];
    default: {
      uint32_t address = (PageOffset(page) + y * columns() + x / 8) & 0xFFFF;
      uint8_t colour = 0;
      for (int p = 0; p < 4; ++p) colour |= ((vga_.plane(p)[address] >> (7 - (x & 7))) & 1) << p;
      return colour;
    }
  }
}

void VideoBios::DrawGlyph(uint8_t page, int column, int row, uint8_t ch, uint8_t colour,
                          uint8_t background) {
  int height = Bda8(bda::kCharHeight);
  uint16_t font_segment = machine_.VectorSegment(kFontVector);
  uint16_t font_offset = machine_.VectorOffset(kFontVector);
  // The 8x8 set of the CGA modes keeps codes 80h-FFh at INT 1Fh.
  if (Params(mode()).kind == Kind::kCga && ch >= 0x80 && height == 8) {
    font_segment = machine_.VectorSegment(kUpperFontVector);
    font_offset = machine_.VectorOffset(kUpperFontVector);
    ch = static_cast<uint8_t>(ch - 0x80);
  }
  bool exclusive = (colour & 0x80) != 0 && Params(mode()).kind != Kind::kLinear;
  const int pixel_height = rows() * height;
  if (Params(mode()).kind == Kind::kPlanar && column >= 0 && column < columns() && row >= 0 &&
      (row + 1) * height <= pixel_height) {
    // A cell of a planar mode is one byte a line in each plane.
    for (int line = 0; line < height; ++line) {
      uint8_t bits = machine_.memory().Read8(
          font_segment, static_cast<uint16_t>(font_offset + ch * height + line));
      uint32_t address = (PageOffset(page) + (row * height + line) * columns() + column) & 0xFFFF;
      for (int p = 0; p < 4; ++p) {
        uint8_t& byte = vga_.plane(p)[address];
        uint8_t ink = ((colour >> p) & 1) ? bits : 0;
        if (exclusive) {
          byte ^= ink;
        } else {
          byte = static_cast<uint8_t>(ink | (((background >> p) & 1) ? ~bits : 0));
        }
      }
    }
    // Counted as a change of the display.
    vga_.SetDac(0, vga_.dac(0)[0], vga_.dac(0)[1], vga_.dac(0)[2]);
    return;
  }
  for (int line = 0; line < height; ++line) {
    uint8_t bits = machine_.memory().Read8(font_segment,
                                           static_cast<uint16_t>(font_offset + ch * height + line));
    for (int dot = 0; dot < 8; ++dot) {
      int x = column * 8 + dot, y = row * height + line;
      bool on = (bits & (0x80 >> dot)) != 0;
      if (exclusive) {
        if (on) PutPixel(page, x, y, colour);
      } else {
        PutPixel(page, x, y, on ? colour : background);
      }
    }
  }
}

void VideoBios::ScrollGraphics(int top, int left, int bottom, int right, int lines, bool up,
                               uint8_t fill) {
  const int height = Bda8(bda::kCharHeight);
  const int span = bottom - top + 1;
  if (lines == 0 || lines > span) lines = span;
  const ModeParams& params = Params(mode());
  const bool wide = mode() == kModeGraphics640;
  // Character cells cover whole bytes in every graphics mode, so a scroll moves bytes:
  // each pixel row of the window is one run of bytes per plane (one plane but in the
  // planar modes).
  int planes = 1, first = 0, length = 0;
  switch (params.kind) {
    case Kind::kLinear:
      first = left * 8;
      length = (right - left + 1) * 8;
      break;
    case Kind::kCga:
      first = left * 8 / (wide ? 8 : 4);
      length = (right - left + 1) * 8 / (wide ? 8 : 4);
      break;
    default:
      planes = 4;
      first = left;
      length = right - left + 1;
      break;
  }
  uint8_t* ram = machine_.memory().data();
  const uint16_t page_offset = PageOffset(active_page());
  const int row_bytes = columns();
  // Plane `p`'s bytes of pixel row `y`, with whether they run past the plane's end.
  auto row_at = [&](int p, int y, uint32_t* start) -> uint8_t* {
    switch (params.kind) {
      case Kind::kLinear: *start = kWindowBase + y * 320 + first; return ram;
      case Kind::kCga:
        *start = Linear(kColourSegment, 0) + (y & 1) * 0x2000 + (y >> 1) * 80 + first;
        return ram;
      default: *start = (page_offset + y * row_bytes + first) & 0xFFFF; return vga_.plane(p);
    }
  };
  auto fill_byte = [&](int p) -> uint8_t {
    switch (params.kind) {
      case Kind::kLinear: return fill;
      case Kind::kCga:
        return wide ? ((fill & 1) ? 0xFF : 0x00) : static_cast<uint8_t>((fill & 3) * 0x55);
      default: return ((fill >> p) & 1) ? 0xFF : 0x00;
    }
  };
  const bool exclusive = (fill & 0x80) != 0 && params.kind != Kind::kLinear;
  const uint32_t limit = planes == 4 ? 0x10000 : kMemorySize;
  for (int i = 0; i < span * height; ++i) {
    const int y = up ? top * height + i : (bottom + 1) * height - 1 - i;
    const int from = up ? y + lines * height : y - lines * height;
    const bool inside = up ? from < (bottom + 1) * height : from >= top * height;
    for (int p = 0; p < planes; ++p) {
      uint32_t to_at = 0, from_at = 0;
      uint8_t* base = row_at(p, y, &to_at);
      if (inside) row_at(p, from, &from_at);
      const bool contiguous = to_at + length <= limit && (!inside || from_at + length <= limit);
      if (contiguous && inside) {
        std::memmove(base + to_at, base + from_at, static_cast<size_t>(length));
      } else if (contiguous && !exclusive) {
        std::memset(base + to_at, fill_byte(p), static_cast<size_t>(length));
      } else {
        // A row that wraps at the end of a plane, or a fill that flips pixels.
        for (int b = 0; b < length; ++b) {
          uint8_t& byte = base[(to_at + b) % limit];
          if (inside) {
            byte = base[(from_at + b) % limit];
          } else {
            byte = exclusive ? static_cast<uint8_t>(byte ^ fill_byte(p)) : fill_byte(p);
          }
        }
      }
    }
  }
  // Counted as a change of the display.
  if (planes == 4) vga_.SetDac(0, vga_.dac(0)[0], vga_.dac(0)[1], vga_.dac(0)[2]);
}

// --- Text services -------------------------------------------------------------------

void VideoBios::Scroll(Registers& r, bool up) {
  uint8_t top = r.ch();
  uint8_t left = r.cl();
  uint8_t bottom = std::min<uint8_t>(r.dh(), static_cast<uint8_t>(rows() - 1));
  uint8_t right = std::min<uint8_t>(r.dl(), static_cast<uint8_t>(columns() - 1));
  if (top > bottom || left > right) return;
  if (!text_mode()) {
    ScrollGraphics(top, left, bottom, right, r.al(), up, r.bh());
    return;
  }
  uint8_t page = active_page();
  int height = bottom - top + 1;
  int lines = r.al();
  if (lines == 0 || lines > height) lines = height;
  uint16_t blank = static_cast<uint16_t>((r.bh() << 8) | ' ');
  uint8_t* ram = machine_.memory().data();
  const uint32_t base = Linear(segment(), 0);
  const uint32_t length = static_cast<uint32_t>(right - left + 1) * 2;
  // A window the screen's width is one run of bytes: one move and one fill.
  const uint32_t window_at = CellAddress(page, top, 0);
  const uint32_t window_length = static_cast<uint32_t>(height) * length;
  if (left == 0 && right == columns() - 1 && window_at + window_length <= 0x10000) {
    uint8_t* window = ram + base + window_at;
    const uint32_t moved = static_cast<uint32_t>(height - lines) * length;
    const uint32_t shift = static_cast<uint32_t>(lines) * length;
    if (up) {
      std::memmove(window, window + shift, moved);
    } else {
      std::memmove(window + shift, window, moved);
    }
    uint8_t* blank_at = up ? window + moved : window;
    for (uint32_t b = 0; b < shift; b += 2) {
      blank_at[b] = ' ';
      blank_at[b + 1] = r.bh();
    }
    return;
  }
  for (int i = 0; i < height; ++i) {
    int row = up ? top + i : bottom - i;
    int from = up ? row + lines : row - lines;
    bool source_inside = up ? from <= bottom : from >= top;
    // A row of the window is one run of bytes unless it wraps at the segment's end.
    const uint32_t to_at = CellAddress(page, static_cast<uint8_t>(row), left);
    const uint32_t from_at =
        source_inside ? CellAddress(page, static_cast<uint8_t>(from), left) : to_at;
    if (to_at + length <= 0x10000 && from_at + length <= 0x10000) {
      if (source_inside) {
        std::memmove(ram + base + to_at, ram + base + from_at, length);
      } else {
        for (uint32_t b = 0; b < length; b += 2) {
          ram[base + to_at + b] = ' ';
          ram[base + to_at + b + 1] = r.bh();
        }
      }
      continue;
    }
    for (int column = left; column <= right; ++column) {
      uint16_t cell = source_inside
                          ? ReadCell(page, static_cast<uint8_t>(from), static_cast<uint8_t>(column))
                          : blank;
      WriteCell(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column), cell);
    }
  }
}

void VideoBios::WriteChars(Registers& r, bool with_attribute) {
  uint8_t page = r.bh() & 7;
  if (!text_mode()) {
    // Graphics modes draw with BL's colour whether or not an attribute was asked for.
    int column = cursor_column(page), row = cursor_row(page);
    for (uint16_t i = 0; i < r.cx() && column < columns(); ++i, ++column)
      DrawGlyph(page, column, row, r.al(), r.bl(), 0);
    return;
  }
  uint16_t address = CellAddress(page, cursor_row(page), cursor_column(page));
  uint16_t page_end = static_cast<uint16_t>(PageOffset(page) + rows() * columns() * 2);
  for (uint16_t i = 0; i < r.cx() && address < page_end; ++i, address += 2) {
    machine_.memory().Write8(segment(), address, r.al());
    if (with_attribute)
      machine_.memory().Write8(segment(), static_cast<uint16_t>(address + 1), r.bl());
  }
}

void VideoBios::Teletype(uint8_t page, uint8_t ch, bool keep_attribute, uint8_t attribute) {
  bool graphics = !text_mode();
  if (graphics) page = active_page();
  int row = cursor_row(page);
  int column = cursor_column(page);
  int cols = columns();
  switch (ch) {
    case 0x07: return;  // the bell rings; nothing is written
    case 0x08:
      if (column > 0) --column;
      break;
    case 0x0D: column = 0; break;
    case 0x0A: ++row; break;
    default: {
      if (graphics) {
        DrawGlyph(page, column, row, ch, attribute, 0);
      } else {
        uint16_t old = ReadCell(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
        uint8_t attr = keep_attribute ? static_cast<uint8_t>(old >> 8) : attribute;
        WriteCell(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column),
                  static_cast<uint16_t>((attr << 8) | ch));
      }
      if (++column >= cols) {
        column = 0;
        ++row;
      }
    }
  }
  if (row >= rows()) {
    row = rows() - 1;
    if (graphics) {
      ScrollGraphics(0, 0, rows() - 1, cols - 1, 1, true, 0);
    } else {
      // The new line takes the attribute of the cell at the cursor, as the PC BIOS does.
      uint8_t attr = static_cast<uint8_t>(
          ReadCell(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column)) >> 8);
      uint8_t saved_page = active_page();
      SetBda8(bda::kActivePage, page);
      Registers scroll;
      scroll.ax() = 0x0601;
      scroll.bx() = static_cast<uint16_t>(attr << 8);
      scroll.cx() = 0;
      scroll.dx() = static_cast<uint16_t>(((rows() - 1) << 8) | (cols - 1));
      Scroll(scroll, true);
      SetBda8(bda::kActivePage, saved_page);
    }
  }
  SetCursor(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

void VideoBios::WriteString(Registers& r) {
  uint8_t page = r.bh() & 7;
  uint8_t saved_row = cursor_row(page);
  uint8_t saved_column = cursor_column(page);
  bool has_attributes = (r.al() & 2) != 0;
  SetCursor(page, r.dh(), r.dl());
  uint16_t at = r.bp();
  for (uint16_t i = 0; i < r.cx(); ++i) {
    uint8_t ch = machine_.memory().Read8(r.es(), at++);
    uint8_t attr = r.bl();
    if (has_attributes) attr = machine_.memory().Read8(r.es(), at++);
    bool control = ch == 0x07 || ch == 0x08 || ch == 0x0A || ch == 0x0D;
    Teletype(page, ch, control && text_mode(), attr);
    // A string may be 65,535 characters, each a scroll: the host looks in between.
    if (i % kCharactersBetweenLooks == kCharactersBetweenLooks - 1) machine_.LookAtHost();
  }
  if ((r.al() & 1) == 0) SetCursor(page, saved_row, saved_column);
}

// INT 10h AH=10h: palette registers and the DAC.
void VideoBios::Palette(Registers& r) {
  Memory& memory = machine_.memory();
  PortBus& ports = machine_.ports();
  switch (r.al()) {
    case 0x00: SetAttr(r.bl() & 0x0F, r.bh()); break;
    case 0x01: SetAttr(attr::kOverscan, r.bh()); break;
    case 0x02:
      for (uint8_t i = 0; i < 16; ++i)
        SetAttr(i, memory.Read8(r.es(), static_cast<uint16_t>(r.dx() + i)));
      SetAttr(attr::kOverscan, memory.Read8(r.es(), static_cast<uint16_t>(r.dx() + 16)));
      break;
    case 0x03: {
      // BL 0 gives bright backgrounds, 1 blinking.
      uint8_t mode_control = Attr(attr::kModeControl);
      SetAttr(attr::kModeControl,
              static_cast<uint8_t>(r.bl() ? (mode_control | attr::kModeBlink)
                                          : (mode_control & ~attr::kModeBlink)));
      uint8_t mode_select = Bda8(bda::kModeSelect);
      SetBda8(bda::kModeSelect,
              static_cast<uint8_t>(r.bl() ? (mode_select | 0x20) : (mode_select & ~0x20)));
      break;
    }
    case 0x07: r.set_bh(Attr(r.bl() & 0x1F)); break;
    case 0x08: r.set_bh(Attr(attr::kOverscan)); break;
    case 0x09:
      for (uint8_t i = 0; i < 16; ++i)
        memory.Write8(r.es(), static_cast<uint16_t>(r.dx() + i), Attr(i));
      memory.Write8(r.es(), static_cast<uint16_t>(r.dx() + 16), Attr(attr::kOverscan));
      break;
    case 0x10:
      ports.Out8(kDacWriteIndexPort, r.bl());
      ports.Out8(kDacDataPort, r.dh());
      ports.Out8(kDacDataPort, r.ch());
      ports.Out8(kDacDataPort, r.cl());
      break;
    case 0x12:
      ports.Out8(kDacWriteIndexPort, r.bl());
      for (uint32_t i = 0; i < r.cx() * 3u; ++i)
        ports.Out8(kDacDataPort, memory.Read8(r.es(), static_cast<uint16_t>(r.dx() + i)));
      break;
    case 0x13:
      // Colour pages: BL 0 selects the paging mode (BH 0: 4 pages of 64, 1: 16 of 16),
      // BL 1 the page.
      if (r.bl() == 0) {
        uint8_t mode_control = Attr(attr::kModeControl);
        SetAttr(attr::kModeControl,
                static_cast<uint8_t>(r.bh() ? (mode_control | attr::kModeP54)
                                            : (mode_control & ~attr::kModeP54)));
      } else {
        bool sixteen = (Attr(attr::kModeControl) & attr::kModeP54) != 0;
        SetAttr(attr::kColourSelect,
                static_cast<uint8_t>(sixteen ? (r.bh() & 0x0F) : ((r.bh() & 3) << 2)));
      }
      break;
    case 0x15: {
      const uint8_t* entry = vga_.dac(r.bl());
      r.set_dh(entry[0]);
      r.set_ch(entry[1]);
      r.set_cl(entry[2]);
      break;
    }
    case 0x17:
      ports.Out8(kDacReadIndexPort, r.bl());
      for (uint32_t i = 0; i < r.cx() * 3u; ++i)
        memory.Write8(r.es(), static_cast<uint16_t>(r.dx() + i), ports.In8(kDacDataPort));
      break;
    case 0x18: ports.Out8(kPelMaskPort, r.bl()); break;
    case 0x19: r.set_bl(ports.In8(kPelMaskPort)); break;
    case 0x1A: {
      bool sixteen = (Attr(attr::kModeControl) & attr::kModeP54) != 0;
      r.set_bl(sixteen ? 1 : 0);
      uint8_t select = Attr(attr::kColourSelect);
      r.set_bh(static_cast<uint8_t>(sixteen ? (select & 0x0F) : ((select >> 2) & 3)));
      break;
    }
    case 0x1B:
      // Grey summing: 30% red, 59% green, 11% blue.
      for (int i = 0; i < r.cx(); ++i) {
        int index = (r.bx() + i) & 0xFF;
        const uint8_t* e = vga_.dac(index);
        uint8_t grey = static_cast<uint8_t>((e[0] * 30 + e[1] * 59 + e[2] * 11 + 50) / 100);
        vga_.SetDac(index, grey, grey, grey);
      }
      break;
    default: break;
  }
}

// INT 10h AH=11h: character sets.
void VideoBios::Font(Registers& r) {
  const uint8_t al = r.al();
  auto rom = [](int height) {
    return height == 8 ? bios::kFont8x8 : height == 14 ? bios::kFont8x14 : bios::kFont8x16;
  };
  switch (al) {
    case 0x00:
    case 0x10: {
      int height = r.bh() == 0 ? 16 : r.bh();
      std::vector<uint8_t> glyphs(static_cast<size_t>(r.cx()) * height);
      for (size_t i = 0; i < glyphs.size(); ++i)
        glyphs[i] = machine_.memory().Read8(r.es(), static_cast<uint16_t>(r.bp() + i));
      LoadFont(glyphs.data(), height, r.dx(), r.cx(), r.bl());
      if (al == 0x10) UseFont(height);
      break;
    }
    case 0x01:
    case 0x11:
      LoadFont(rom(14), 14, 0, 256, r.bl());
      if (al == 0x11) UseFont(14);
      break;
    case 0x02:
    case 0x12:
      LoadFont(rom(8), 8, 0, 256, r.bl());
      if (al == 0x12) UseFont(8);
      break;
    case 0x04:
    case 0x14:
      LoadFont(rom(16), 16, 0, 256, r.bl());
      if (al == 0x14) UseFont(16);
      break;
    case 0x03: {
      PortBus& ports = machine_.ports();
      ports.Out8(kSeqIndexPort, seq::kCharMap);
      ports.Out8(kSeqDataPort, r.bl());
      break;
    }
    case 0x20: machine_.SetVector(kUpperFontVector, r.es(), r.bp()); break;
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24: {
      static constexpr uint16_t kOffsets[] = {0, kFont8x14Offset, kFont8x8Offset, kFont8x16Offset};
      static constexpr uint8_t kHeights[] = {0, 14, 8, 16};
      int height = al == 0x21 ? r.cx() : kHeights[al - 0x21];
      if (al == 0x21) {
        machine_.SetVector(kFontVector, r.es(), r.bp());
      } else {
        machine_.SetVector(kFontVector, kVideoRomSegment, kOffsets[al - 0x21]);
      }
      SetBda16(bda::kCharHeight, static_cast<uint16_t>(height));
      uint8_t rows_code = r.bl();
      int screen_lines = rows() * Bda8(bda::kCharHeight);
      int rows_now = rows_code == 1 ? 14 : rows_code == 2 ? 25 : rows_code == 3 ? 43 : r.dl();
      if (rows_code == 0) rows_now = r.dl();
      (void)screen_lines;
      if (rows_now > 0) SetBda8(bda::kRowsMinusOne, static_cast<uint8_t>(rows_now - 1));
      break;
    }
    case 0x30: {
      r.cx() = Bda16(bda::kCharHeight);
      r.set_dl(Bda8(bda::kRowsMinusOne));
      r.es() = kVideoRomSegment;
      switch (r.bh()) {
        case 0x00:
          r.es() = machine_.VectorSegment(kUpperFontVector);
          r.bp() = machine_.VectorOffset(kUpperFontVector);
          break;
        case 0x01:
          r.es() = machine_.VectorSegment(kFontVector);
          r.bp() = machine_.VectorOffset(kFontVector);
          break;
        case 0x02:
        case 0x05: r.bp() = kFont8x14Offset; break;
        case 0x03: r.bp() = kFont8x8Offset; break;
        case 0x04: r.bp() = kFont8x8UpperOffset; break;
        default: r.bp() = kFont8x16Offset; break;
      }
      break;
    }
    default: break;
  }
}

// INT 10h AH=12h: alternate select.
void VideoBios::Alternate(Registers& r) {
  switch (r.bl()) {
    case 0x10:
      // EGA information: colour, 256 KiB, switch settings of a colour display.
      r.set_bh(adapter_ == Adapter::kMono ? 1 : 0);
      r.set_bl(3);
      r.cx() = 0x0009;
      break;
    case 0x30:
      if (r.al() <= 2) {
        static constexpr uint16_t kLines[] = {200, 350, 400};
        text_lines_ = kLines[r.al()];
        r.set_al(0x12);
      }
      break;
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x36: r.set_al(0x12); break;
    default: break;
  }
}

// INT 10h AH=1Bh: the functionality and state table (64 bytes at ES:DI).
void VideoBios::StateInfo(Registers& r) {
  Memory& memory = machine_.memory();
  uint8_t table[64] = {};
  // The static functionality table lies in the video ROM: every mode, 200/350/400 lines.
  static constexpr uint16_t kStaticOffset = 0x0100;
  static constexpr uint8_t kStatic[16] = {0xFF, 0xE0, 0x0F, 0,    0, 0, 0, 0x07,
                                          0x02, 0x08, 0xFF, 0x0E, 0, 0, 0, 0};
  for (uint16_t i = 0; i < sizeof kStatic; ++i)
    memory.WriteRom8(Linear(kVideoRomSegment, static_cast<uint16_t>(kStaticOffset + i)),
                     kStatic[i]);
  table[0] = static_cast<uint8_t>(kStaticOffset);
  table[1] = static_cast<uint8_t>(kStaticOffset >> 8);
  table[2] = static_cast<uint8_t>(kVideoRomSegment);
  table[3] = static_cast<uint8_t>(kVideoRomSegment >> 8);
  for (int i = 0; i < 30; ++i) table[4 + i] = Bda8(static_cast<uint16_t>(bda::kVideoMode + i));
  table[0x22] = rows();
  table[0x23] = Bda8(bda::kCharHeight);
  table[0x24] = 0;
  table[0x25] = adapter_ == Adapter::kMono ? 0x01 : 0x08;  // active display: VGA colour
  table[0x27] = static_cast<uint8_t>(mode() == kModeVga320x200x256 ? 0 : text_mode() ? 16 : 16);
  table[0x29] = 8;  // pages
  table[0x2A] = static_cast<uint8_t>(text_lines_ == 200 ? 0 : text_lines_ == 350 ? 1 : 2);
  table[0x2D] = static_cast<uint8_t>(blink_enabled() ? 0x20 : 0x00);
  table[0x31] = 3;  // 256 KiB of display memory
  for (uint16_t i = 0; i < 64; ++i)
    memory.Write8(r.es(), static_cast<uint16_t>(r.di() + i), table[i]);
  r.set_al(0x1B);
}

void VideoBios::Service(Registers& r) {
  switch (r.ah()) {
    case 0x00: SetMode(r.al() & 0x7F, (r.al() & 0x80) == 0); break;
    case 0x01: SetCursorShape(r.ch(), r.cl()); break;
    case 0x02: SetCursor(r.bh() & 7, r.dh(), r.dl()); break;
    case 0x03:
      r.cx() = static_cast<uint16_t>((cursor_start() << 8) | cursor_end());
      r.dx() = static_cast<uint16_t>((cursor_row(r.bh() & 7) << 8) | cursor_column(r.bh() & 7));
      break;
    case 0x05: {
      const ModeParams& params = Params(mode());
      uint8_t pages = adapter_ == Adapter::kMono   ? 1
                      : params.kind == Kind::kText ? 8
                      : params.kind == Kind::kPlanar
                          ? static_cast<uint8_t>(0x10000 / params.page_size)
                          : 1;
      if (r.al() < pages) {
        SetBda8(bda::kActivePage, r.al());
        SetBda16(bda::kPageStart, PageOffset(r.al()));
        SetStart(static_cast<uint16_t>(params.kind == Kind::kText ? PageOffset(r.al()) / 2
                                                                  : PageOffset(r.al())));
        SetCursor(r.al(), cursor_row(r.al()), cursor_column(r.al()));
      }
      break;
    }
    case 0x06: Scroll(r, true); break;
    case 0x07: Scroll(r, false); break;
    case 0x08: {
      uint8_t page = r.bh() & 7;
      r.ax() = text_mode() ? ReadCell(page, cursor_row(page), cursor_column(page)) : 0;
      break;
    }
    case 0x09: WriteChars(r, true); break;
    case 0x0A: WriteChars(r, false); break;
    case 0x0B:
      if (r.bh() == 0) {
        // Text: the border; graphics: the background (palette register 0) and, in the
        // CGA modes, the intensity of the three colours.
        uint8_t colour = r.bl() & 0x1F;
        SetAttr(attr::kOverscan, colour & 0x0F);
        if (!text_mode()) {
          SetAttr(0, static_cast<uint8_t>((colour & 0x07) | ((colour & 0x10) ? 0x10 : 0)));
          if (Params(mode()).kind == Kind::kCga && mode() != kModeGraphics640) {
            for (uint8_t i = 1; i < 4; ++i)
              SetAttr(i, static_cast<uint8_t>((Attr(i) & 0x0F) | (colour & 0x10)));
          }
        }
        SetBda8(bda::kPalette, static_cast<uint8_t>((Bda8(bda::kPalette) & 0xE0) | colour));
      } else if (r.bh() == 1 && Params(mode()).kind == Kind::kCga && mode() != kModeGraphics640) {
        // Palette 0: green, red, brown; 1: cyan, magenta, white.
        uint8_t intensity = Attr(1) & 0x10;
        uint8_t base = (r.bl() & 1) ? 3 : 2;
        for (uint8_t i = 1; i < 4; ++i)
          SetAttr(i, static_cast<uint8_t>(intensity | (base + (i - 1) * 2)));
        SetBda8(bda::kPalette,
                static_cast<uint8_t>((Bda8(bda::kPalette) & 0xDF) | ((r.bl() & 1) << 5)));
      }
      break;
    case 0x0C: PutPixel(r.bh(), r.cx(), r.dx(), r.al()); break;
    case 0x0D: r.set_al(GetPixel(r.bh(), r.cx(), r.dx())); break;
    case 0x0E: Teletype(r.bh() & 7, r.al(), true, r.bl()); break;
    case 0x0F:
      r.ax() = static_cast<uint16_t>((columns() << 8) | mode() |
                                     (Bda8(bda::kVideoControl) & kNoClearFlag));
      r.set_bh(active_page());
      break;
    case 0x10: Palette(r); break;
    case 0x11: Font(r); break;
    case 0x12: Alternate(r); break;
    case 0x13: WriteString(r); break;
    case 0x1A:
      if (r.al() == 0x00) {
        r.set_al(0x1A);
        // Display combination: 08h VGA with analog colour display, 01h MDA.
        r.bx() = adapter_ == Adapter::kMono ? 0x0001 : 0x0008;
      }
      break;
    case 0x1B:
      if (r.bx() == 0) StateInfo(r);
      break;
    default: break;  // unknown services leave the registers as they were
  }
}

}  // namespace vpc
