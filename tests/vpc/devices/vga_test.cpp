// The VGA and its BIOS: every mode read back as DOSBox reports it, the planar write and
// read modes as the VGA register documentation gives them, the DAC's ports, mode X's
// unchained planes, and the pixels and characters the BIOS draws in the default colours.
#include "vpc/devices/vga.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/vpc/dos/dos_test_util.h"
#include "tests/vpc/board/bios_test_util.h"
#include "vpc/bios/rom_font.h"
#include "vpc/bios/video.h"
#include "vpc/picture/frame.h"
#include "vpc/script/scenario.h"

namespace vpc {
namespace {

using testing::Call;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  char byte[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(byte, sizeof byte, "%02x ", bytes[i]);
    text += byte;
  }
  return text;
}

// MODES.COM records, for each mode set, INT 10h AH=0Fh's answer and the BIOS data area's
// mode, columns, page size, rows, character height, CRTC port, equipment byte and
// cursor type. The virtual PC's records must be DOSBox's, byte for byte.
TEST(VgaModes, EveryModeReadsBackAsDosBoxReportsIt) {
  constexpr int kRecords = 19;
  constexpr int kRecordBytes = 17;
  std::vector<uint8_t> golden = ReadFile(std::string(VORK_VIDEO_GOLDEN_DIR) + "/modes-dosbox.bin");
  ASSERT_EQ(golden.size(), script::kDumpSize) << "tests/data/video/make_golden.sh remakes it";
  dos::testing::DosMachine dos;
  dos.AddProgram("modes.com", "MODES.COM");
  ASSERT_EQ(dos.Run("MODES.COM"), 0);
  std::vector<uint8_t> ours = script::DumpScreen(dos.machine);
  // Of the equipment byte only the display bits (4-5) are the video BIOS's; the others
  // say which drives and coprocessor the machine has.
  constexpr int kEquipmentByte = 13;
  for (int i = 0; i < kRecords; ++i) {
    uint8_t* want = &golden[static_cast<size_t>(i) * kRecordBytes];
    uint8_t* got = &ours[static_cast<size_t>(i) * kRecordBytes];
    want[kEquipmentByte] &= 0x30;
    got[kEquipmentByte] &= 0x30;
    EXPECT_EQ(Hex(got, kRecordBytes), Hex(want, kRecordBytes))
        << "case " << i << " (mode " << Hex(want, 1) << ")";
  }
}

// One write or read through the A0000h window in mode 12h, from planes holding `planes`
// at offset 0 (read first, which loads the latches).
struct PlanarCase {
  const char* what;
  uint8_t planes[4];
  uint8_t mode;  // graphics mode register
  uint8_t map_mask = 0x0F;
  uint8_t set_reset = 0;
  uint8_t enable_set_reset = 0;
  uint8_t rotate = 0;  // data rotate / function
  uint8_t bit_mask = 0xFF;
  uint8_t value = 0;
  uint16_t offset = 0;  // where the write goes
  uint8_t expected[4];
};

void OutIndexed(Machine& m, uint16_t port, uint8_t index, uint8_t value) {
  m.ports().Out8(port, index);
  m.ports().Out8(static_cast<uint16_t>(port + 1), value);
}

TEST(VgaPlanes, WriteModesLatchesAndMasksFollowTheRegisterDocumentation) {
  const PlanarCase cases[] = {
      {"mode 0, all planes",
       {0, 0, 0, 0},
       0x00,
       0x0F,
       0,
       0,
       0,
       0xFF,
       0xA5,
       0,
       {0xA5, 0xA5, 0xA5, 0xA5}},
      {"mode 0, set/reset colour 5",
       {0, 0, 0, 0},
       0x00,
       0x0F,
       0x05,
       0x0F,
       0,
       0xFF,
       0x12,
       0,
       {0xFF, 0x00, 0xFF, 0x00}},
      {"mode 0, bit mask keeps latch bits",
       {0xF0, 0xF0, 0xF0, 0xF0},
       0x00,
       0x0F,
       0,
       0,
       0,
       0x0F,
       0x00,
       0,
       {0xF0, 0xF0, 0xF0, 0xF0}},
      {"mode 0, rotate by 4",
       {0, 0, 0, 0},
       0x00,
       0x0F,
       0,
       0,
       0x04,
       0xFF,
       0x12,
       0,
       {0x21, 0x21, 0x21, 0x21}},
      {"mode 0, AND with latch",
       {0x3C, 0x3C, 0x3C, 0x3C},
       0x00,
       0x0F,
       0,
       0,
       0x08,
       0xFF,
       0x0F,
       0,
       {0x0C, 0x0C, 0x0C, 0x0C}},
      {"mode 0, OR with latch",
       {0x3C, 0x3C, 0x3C, 0x3C},
       0x00,
       0x0F,
       0,
       0,
       0x10,
       0xFF,
       0x0F,
       0,
       {0x3F, 0x3F, 0x3F, 0x3F}},
      {"mode 0, XOR with latch",
       {0xFF, 0x0F, 0xFF, 0x0F},
       0x00,
       0x0F,
       0,
       0,
       0x18,
       0xFF,
       0x0F,
       0,
       {0xF0, 0x00, 0xF0, 0x00}},
      {"mode 0, map mask plane 1 only",
       {0x11, 0x22, 0x33, 0x44},
       0x00,
       0x02,
       0,
       0,
       0,
       0xFF,
       0x99,
       0,
       {0x11, 0x99, 0x33, 0x44}},
      {"mode 1 copies the latches",
       {0x11, 0x22, 0x33, 0x44},
       0x01,
       0x0F,
       0,
       0,
       0,
       0x00,
       0x00,
       1,
       {0x11, 0x22, 0x33, 0x44}},
      {"mode 2, colour 5 through bit mask 81h",
       {0, 0, 0, 0},
       0x02,
       0x0F,
       0,
       0,
       0,
       0x81,
       0x05,
       0,
       {0x81, 0x00, 0x81, 0x00}},
      {"mode 3, value ANDs the bit mask",
       {0x0F, 0x0F, 0x0F, 0x0F},
       0x03,
       0x0F,
       0x0C,
       0,
       0,
       0xFF,
       0xF0,
       0,
       {0x0F, 0x0F, 0xFF, 0xFF}},
  };
  for (const PlanarCase& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    Call(m, 0x10, {.ax = 0x0012});
    Vga& vga = m.vga();
    for (int p = 0; p < 4; ++p) vga.plane(p)[0] = c.planes[p];
    m.memory().Read8(kWindowBase);  // loads the latches
    OutIndexed(m, kSeqIndexPort, seq::kMapMask, c.map_mask);
    OutIndexed(m, kGcIndexPort, gc::kSetReset, c.set_reset);
    OutIndexed(m, kGcIndexPort, gc::kEnableSetReset, c.enable_set_reset);
    OutIndexed(m, kGcIndexPort, gc::kRotate, c.rotate);
    OutIndexed(m, kGcIndexPort, gc::kBitMask, c.bit_mask);
    OutIndexed(m, kGcIndexPort, gc::kMode, c.mode);
    m.memory().Write8(kWindowBase + c.offset, c.value);
    for (int p = 0; p < 4; ++p)
      EXPECT_EQ(int(vga.plane(p)[c.offset]), int(c.expected[p])) << "plane " << p;
  }
}

TEST(VgaPlanes, ReadModesGiveOnePlaneOrTheColourCompare) {
  struct Case {
    uint8_t mode, read_map, compare, dont_care, expected;
  };
  const Case cases[] = {
      {0x00, 2, 0, 0, 0xF0},  // read mode 0: plane 2
      {0x00, 1, 0, 0, 0x00},
      {0x08, 0, 0x05, 0x0F, 0xF0},  // colour 5 where planes 0 and 2 are set, 1 and 3 clear
      {0x08, 0, 0x05, 0x0B, 0xFF},  // plane 2 ignored
      {0x08, 0, 0x00, 0x00, 0xFF},  // nothing compared: every bit matches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " compare " << int(c.compare)
                                      << " care " << int(c.dont_care));
    Machine m;
    Call(m, 0x10, {.ax = 0x0012});
    const uint8_t planes[4] = {0xFF, 0x00, 0xF0, 0x00};
    for (int p = 0; p < 4; ++p) m.vga().plane(p)[7] = planes[p];
    OutIndexed(m, kGcIndexPort, gc::kMode, c.mode);
    OutIndexed(m, kGcIndexPort, gc::kReadMap, c.read_map);
    OutIndexed(m, kGcIndexPort, gc::kColourCompare, c.compare);
    OutIndexed(m, kGcIndexPort, gc::kColourDontCare, c.dont_care);
    EXPECT_EQ(int(m.memory().Read8(kWindowBase + 7)), int(c.expected));
  }
}

TEST(VgaDac, PortsAndBiosServicesSetAndReadTheSameEntries) {
  Machine m;
  PortBus& ports = m.ports();
  ports.Out8(kDacWriteIndexPort, 5);
  for (uint8_t v : {0x01, 0x22, 0x7F, 0x3F, 0x00, 0x10}) ports.Out8(kDacDataPort, v);
  ports.Out8(kDacReadIndexPort, 5);
  std::vector<int> read;
  for (int i = 0; i < 6; ++i) read.push_back(ports.In8(kDacDataPort));
  // Six bits a value; the index moves on after every third.
  EXPECT_EQ(read, (std::vector<int>{0x01, 0x22, 0x3F, 0x3F, 0x00, 0x10}));

  Call(m, 0x10, {.ax = 0x1010, .bx = 0x0040, .cx = 0x0203, .dx = 0x0100});
  Registers r = Call(m, 0x10, {.ax = 0x1015, .bx = 0x0040});
  EXPECT_EQ(r.dh(), 1);
  EXPECT_EQ(r.ch(), 2);
  EXPECT_EQ(r.cl(), 3);

  // A block through 1012h comes back through 1017h.
  const uint16_t seg = 0x2000;
  for (uint16_t i = 0; i < 9; ++i) m.memory().Write8(seg, i, static_cast<uint8_t>(i * 7));
  Call(m, 0x10, {.ax = 0x1012, .bx = 0x0080, .cx = 3, .dx = 0, .es = seg});
  Call(m, 0x10, {.ax = 0x1017, .bx = 0x0080, .cx = 3, .dx = 0x100, .es = seg});
  for (uint16_t i = 0; i < 9; ++i) EXPECT_EQ(m.memory().Read8(seg, 0x100 + i), i * 7) << i;
}

// Pixels the BIOS draws (INT 10h AH=0Ch), read back (AH=0Dh) and seen in the picture in
// the colours the BIOS's default palettes give them.
TEST(VgaModes, BiosPixelsShowInTheDefaultColoursAtTheModesResolution) {
  struct Case {
    uint8_t mode;
    int width, height;
    uint8_t colour;
    uint32_t rgb;
  };
  const Case cases[] = {
      {0x04, 320, 200, 1, 0x55FFFF},    {0x04, 320, 200, 3, 0xFFFFFF},
      {0x05, 320, 200, 2, 0xFF55FF},    {0x06, 640, 200, 1, 0xFFFFFF},
      {0x0D, 320, 200, 6, 0xAA5500},    {0x0D, 320, 200, 8, 0x555555},
      {0x0E, 640, 200, 12, 0xFF5555},   {0x0F, 640, 350, 1, 0xAAAAAA},
      {0x10, 640, 350, 9, 0x5555FF},    {0x11, 640, 480, 1, 0xFFFFFF},
      {0x12, 640, 480, 14, 0xFFFF55},   {0x12, 640, 480, 6, 0xAA5500},
      {0x13, 320, 200, 0x28, 0xFF0000}, {0x13, 320, 200, 0x20, 0x0000FF},
      {0x13, 320, 200, 0x1F, 0xFFFFFF}, {0x13, 320, 200, 0x2C, 0xFFFF00},
      {0x13, 320, 200, 0x18, 0x717171}, {0x13, 320, 200, 0x37, 0x0041FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mode " << std::hex << int(c.mode) << " colour " << int(c.colour));
    Machine m;
    Call(m, 0x10, {.ax = c.mode});
    Call(m, 0x10, {.ax = static_cast<uint16_t>(0x0C00 | c.colour), .cx = 10, .dx = 7});
    EXPECT_EQ(Call(m, 0x10, {.ax = 0x0D00, .cx = 10, .dx = 7}).al(), c.colour);
    picture::Frame frame;
    picture::RenderFrame(m, 0, &frame);
    ASSERT_EQ(frame.width, c.width);
    ASSERT_EQ(frame.height, c.height);
    EXPECT_EQ(frame.Pixel(10, 7), c.rgb) << std::hex << frame.Pixel(10, 7);
    EXPECT_EQ(frame.Pixel(11, 7), frame.Pixel(0, 0)) << "only one pixel is drawn";
  }
}

// The glyph rows of character `ch` as the picture shows them at cell (0, 0).
std::vector<uint8_t> GlyphInPicture(Machine& m, int height, uint32_t rgb) {
  picture::Frame frame;
  picture::RenderFrame(m, 0, &frame);
  std::vector<uint8_t> rows;
  for (int y = 0; y < height; ++y) {
    uint8_t bits = 0;
    for (int x = 0; x < 8; ++x)
      if (frame.Pixel(x, y) == rgb) bits |= static_cast<uint8_t>(0x80 >> x);
    rows.push_back(bits);
  }
  return rows;
}

TEST(VgaModes, GraphicsModeTextUsesTheRomFontOfTheModesCellHeight) {
  struct Case {
    uint8_t mode;
    uint16_t service;  // 0Eh teletype or 09h write
    int height;
    const uint8_t* font;
    uint32_t rgb;
  };
  const Case cases[] = {
      {0x13, 0x0E41, 8, bios::kFont8x8, 0xFFFFFF},
      {0x12, 0x0941, 16, bios::kFont8x16, 0xFFFF55},
      {0x10, 0x0941, 14, bios::kFont8x14, 0xFFFF55},
      {0x04, 0x0E41, 8, bios::kFont8x8, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << std::hex << int(c.mode));
    Machine m;
    Call(m, 0x10, {.ax = c.mode});
    uint8_t colour = c.mode == 0x13 ? 0x0F : c.mode == 0x04 ? 0x03 : 0x0E;
    Call(m, 0x10, {.ax = c.service, .bx = colour, .cx = 1});
    std::vector<uint8_t> want(c.font + 'A' * c.height, c.font + ('A' + 1) * c.height);
    EXPECT_EQ(GlyphInPicture(m, c.height, c.rgb), want);
  }
}

// The character sets are code page 437: a few glyphs whose shape is known exactly.
TEST(VgaFonts, TheRomSetsAreCodePage437AndInt10h1130hPointsAtThem) {
  for (auto [font, height, bh] :
       {std::tuple{bios::kFont8x8, 8, 3}, std::tuple{bios::kFont8x14, 14, 2},
        std::tuple{bios::kFont8x16, 16, 6}}) {
    SCOPED_TRACE(height);
    for (int row = 0; row < height; ++row) {
      EXPECT_EQ(font[0xDB * height + row], 0xFF) << "full block, row " << row;
      EXPECT_EQ(font[0x20 * height + row], 0x00) << "space, row " << row;
      EXPECT_EQ(font[0xB3 * height + row] & 0x18, 0x18) << "vertical line, row " << row;
    }
    Machine m;
    Registers r = Call(m, 0x10, {.ax = 0x1130, .bx = static_cast<uint16_t>(bh << 8)});
    for (int i = 0; i < 256 * height; ++i) {
      ASSERT_EQ(m.memory().Read8(r.es(), static_cast<uint16_t>(r.bp() + i)), font[i])
          << "byte " << i;
    }
  }
}

// Mode X: mode 13h with the planes unchained; pixel x lies in plane x & 3 at x / 4.
TEST(VgaPlanes, ModeXAddressesFourPlanesAndKeepsTheChainedPicture) {
  Machine m;
  Call(m, 0x10, {.ax = 0x0013});
  m.memory().Write8(kWindowBase + 5, 0x28);  // a red pixel at x 5, chained
  OutIndexed(m, kSeqIndexPort, seq::kMemoryMode, 0x06);
  OutIndexed(m, kCrtcIndexColour, crtc::kUnderline, 0x00);
  OutIndexed(m, kCrtcIndexColour, crtc::kModeControl, 0xE3);
  picture::Frame frame;
  picture::RenderFrame(m, 0, &frame);
  EXPECT_EQ(frame.Pixel(5, 0), 0xFF0000u);
  for (uint8_t plane = 0; plane < 4; ++plane) {
    OutIndexed(m, kSeqIndexPort, seq::kMapMask, static_cast<uint8_t>(1 << plane));
    m.memory().Write8(kWindowBase + 80 + 10, static_cast<uint8_t>(0x20 + plane));  // row 1, x 40-43
  }
  picture::RenderFrame(m, 0, &frame);
  const uint32_t expected[4] = {0x0000FF, 0x4100FF, 0x7D00FF, 0xBE00FF};
  for (int p = 0; p < 4; ++p) EXPECT_EQ(frame.Pixel(40 + p, 1), expected[p]) << "plane " << p;
  // The read map selects the plane a read returns.
  OutIndexed(m, kGcIndexPort, gc::kReadMap, 2);
  EXPECT_EQ(m.memory().Read8(kWindowBase + 90), 0x22);
}

// A program that waits for the vertical retrace frame after frame stops polling until it
// comes (a virtual clock jumps there, a host sleeps); one that waits for the horizontal
// retrace polls on, read by read, and frames keep coming at 70 a second either way.
TEST(VgaStatus, RetraceWaitsSkipTheWaitButLineWaitsDoNot) {
  struct Case {
    const char* what;
    uint8_t bit;
    bool skips;
  };
  for (Case c : {Case{"vertical", kStatusVerticalRetrace, true},
                 Case{"horizontal", kStatusDisplayOff, false}}) {
    SCOPED_TRACE(c.what);
    Machine m;
    uint64_t longest_step_us = 0, reads = 0, previous = m.clock().now_us();
    const uint64_t start = previous;
    constexpr int kFrames = 20;
    for (int frame = 0; frame < kFrames; ++frame) {
      // Wait for the bit to go, then to come; then "draw" for 200 us.
      for (bool want : {false, true}) {
        for (;;) {
          bool set = (m.ports().In8(kStatusColour) & c.bit) != 0;
          longest_step_us = std::max(longest_step_us, m.clock().now_us() - previous);
          previous = m.clock().now_us();
          ASSERT_LT(++reads, 10000000u) << "the bit never changed";
          if (set == want) break;
        }
      }
      if (c.bit == kStatusVerticalRetrace) m.clock().AdvanceTo(m.clock().now_us() + 200);
      previous = m.clock().now_us();
    }
    if (c.skips) {
      EXPECT_GT(longest_step_us, 5000u) << "a wait was skipped";
      EXPECT_NEAR(static_cast<double>(m.clock().now_us() - start), kFrames * 1e6 / 70, 1e6 / 70);
    } else {
      EXPECT_LE(longest_step_us, 1u) << "every read takes a microsecond, none more";
    }
  }
}

}  // namespace
}  // namespace vpc
