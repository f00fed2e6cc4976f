// Graphics modes in the terminal: where the picture goes, and that after the first
// picture each form sends only what changed.
#include "vpc/host/graphics.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace vpc::host {
namespace {

picture::Frame SolidFrame(int width, int height, uint32_t rgb) {
  picture::Frame frame;
  frame.width = width;
  frame.height = height;
  frame.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < frame.rgba.size(); i += 4) {
    frame.rgba[i] = static_cast<uint8_t>(rgb >> 16);
    frame.rgba[i + 1] = static_cast<uint8_t>(rgb >> 8);
    frame.rgba[i + 2] = static_cast<uint8_t>(rgb);
    frame.rgba[i + 3] = 0xFF;
  }
  return frame;
}

void SetPixel(picture::Frame* frame, int x, int y, uint32_t rgb) {
  uint8_t* p = &frame->rgba[(static_cast<size_t>(y) * frame->width + x) * 4];
  p[0] = static_cast<uint8_t>(rgb >> 16);
  p[1] = static_cast<uint8_t>(rgb >> 8);
  p[2] = static_cast<uint8_t>(rgb);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FitPicture, AFourToThreeScreenFillsTheLargestCentredArea) {
  struct Case {
    int columns, rows, cell_width, cell_height;
    CellArea expected;
  };
  const Case cases[] = {
      {80, 25, 8, 16, {7, 0, 66, 25}},    // cells twice as high as wide
      {200, 25, 8, 16, {67, 0, 66, 25}},  // a wide terminal: bars at the sides
      {80, 60, 8, 16, {0, 15, 80, 30}},   // a tall one: bars above and below
      {80, 25, 10, 10, {23, 0, 33, 25}},  // square cells
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitPicture(c.columns, c.rows, c.cell_width, c.cell_height, 4, 3), c.expected)
        << c.columns << "x" << c.rows << " cells of " << c.cell_width << "x" << c.cell_height;
  }
}

TEST(GraphicsChoice, KittyThenSixelThenBlocks) {
  EXPECT_EQ(ChooseGraphics(true, true), GraphicsMode::kKitty);
  EXPECT_EQ(ChooseGraphics(false, true), GraphicsMode::kSixel);
  EXPECT_EQ(ChooseGraphics(false, false), GraphicsMode::kBlocks);
}

// For each form: the first picture goes whole, an unchanged one sends nothing, and one
// changed pixel sends a small update.
TEST(GraphicsRenderer, EachFormSendsOnlyWhatChanged) {
  for (GraphicsMode mode : {GraphicsMode::kKitty, GraphicsMode::kSixel, GraphicsMode::kBlocks}) {
    SCOPED_TRACE(static_cast<int>(mode));
    GraphicsRenderer renderer(mode, ColourMode::kTrueColour);
    picture::Frame frame = SolidFrame(320, 200, 0x0000AA);
    std::string first, same, changed;
    renderer.Render(frame, 80, 25, 8, 16, &first);
    renderer.Render(frame, 80, 25, 8, 16, &same);
    SetPixel(&frame, 100, 50, 0xFFFF55);
    renderer.Render(frame, 80, 25, 8, 16, &changed);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(same, "");
    EXPECT_FALSE(changed.empty());
    EXPECT_LT(changed.size() * 4, first.size()) << "an update of one pixel is small";
  }
}

TEST(GraphicsRenderer, KittyEditsTheImageWithTheChangedRectangle) {
  GraphicsRenderer renderer(GraphicsMode::kKitty, ColourMode::kTrueColour);
  picture::Frame frame = SolidFrame(320, 200, 0);
  std::string first, changed;
  renderer.Render(frame, 80, 25, 8, 16, &first);
  EXPECT_NE(first.find("a=T,f=24,o=z"), std::string::npos);
  EXPECT_NE(first.find("s=320,v=200,c=66,r=25"), std::string::npos);
  SetPixel(&frame, 7, 9, 0x123456);
  renderer.Render(frame, 80, 25, 8, 16, &changed);
  size_t keys = changed.find("a=f,r=1");
  ASSERT_NE(keys, std::string::npos) << changed;
  EXPECT_NE(changed.find("x=7,y=9,s=1,v=1", keys), std::string::npos) << changed;
  // The payload is the one pixel's RGB, compressed.
  size_t data = changed.find(';', keys) + 1;
  std::string base64 = changed.substr(data, changed.find('\x1b', data) - data);
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> packed;
  uint32_t bits = 0;
  int count = 0;
  for (char ch : base64) {
    if (ch == '=') break;
    bits = (bits << 6) | static_cast<uint32_t>(kAlphabet.find(ch));
    if ((count += 6) >= 8) packed.push_back(static_cast<uint8_t>(bits >> (count -= 8)));
  }
  uint8_t rgb[3] = {};
  uLongf size = sizeof rgb;
  ASSERT_EQ(uncompress(rgb, &size, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(rgb[0], 0x12);
  EXPECT_EQ(rgb[1], 0x34);
  EXPECT_EQ(rgb[2], 0x56);
}

TEST(GraphicsRenderer, BlocksRedrawOnlyTheCellOverTheChange) {
  GraphicsRenderer renderer(GraphicsMode::kBlocks, ColourMode::kTrueColour);
  picture::Frame frame = SolidFrame(64, 48, 0);
  std::string first, changed;
  renderer.Render(frame, 32, 12, 8, 16, &first);
  EXPECT_EQ(Count(first, "\u2580"), 32u * 12u);
  // Pixels 0-1 across and 0-1 down make the top half of cell 0.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) SetPixel(&frame, x, y, 0xFF0000);
  renderer.Render(frame, 32, 12, 8, 16, &changed);
  EXPECT_EQ(Count(changed, "\u2580"), 1u) << changed;
  EXPECT_NE(changed.find("38;2;255;0;0"), std::string::npos) << changed;
}

TEST(GraphicsRenderer, SixelsKeepTheLastRowFreeAndUseOneRegisterAColour) {
  GraphicsRenderer renderer(GraphicsMode::kSixel, ColourMode::kTrueColour);
  picture::Frame frame = SolidFrame(320, 200, 0x0000AA);
  SetPixel(&frame, 0, 0, 0xFFFFFF);
  std::string out;
  renderer.Render(frame, 80, 25, 8, 16, &out);
  EXPECT_EQ(renderer.area().rows, 24);
  EXPECT_NE(out.find("\x1bP0;1;0q\"1;1;"), std::string::npos);
  EXPECT_EQ(Count(out.substr(out.find("\x1bP")), ";2;"), 2u) << "two colours, two registers";
  EXPECT_NE(out.find("#1;2;0;0;66"), std::string::npos);
}

}  // namespace
}  // namespace vpc::host
