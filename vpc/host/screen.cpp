#include "vpc/host/screen.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vpc/bios/video.h"
#include "vpc/board/machine.h"
#include "vpc/devices/vga.h"

namespace vpc::host {

namespace {

constexpr uint16_t kBlankCell = 0x0720;
constexpr uint8_t kNoteAttribute = 0x07;
// Scan lines from which a cursor counts as a block (the BIOS underline spans two).
constexpr int kBlockScanLines = 3;

}  // namespace

ScreenImage BlankScreen(int columns) {
  ScreenImage image;
  image.columns = columns;
  image.cells.fill(kBlankCell);
  return image;
}

ScreenImage CaptureScreen(Machine& machine) {
  VideoBios& video = machine.video();
  if (!video.text_mode()) {
    ScreenImage image = BlankScreen();
    int length = static_cast<int>(std::strlen(kGraphicsNote));
    int start = (kMaxScreenColumns - length) / 2;
    for (int i = 0; i < length; ++i) {
      image.set_cell(
          kScreenRows / 2, start + i,
          static_cast<uint16_t>((kNoteAttribute << 8) | static_cast<uint8_t>(kGraphicsNote[i])));
    }
    return image;
  }
  ScreenImage image;
  image.columns = video.columns() == 40 ? 40 : kMaxScreenColumns;
  image.rows = std::clamp<int>(video.rows(), 1, kMaxScreenRows);
  const Vga& vga = machine.vga();
  for (int i = 0; i < 16; ++i) {
    const uint8_t* dac = vga.dac(vga.DacIndex(i));
    auto expand = [](uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
    image.palette[i] = Rgb{expand(dac[0]), expand(dac[1]), expand(dac[2])};
  }
  image.mono = video.mode() == kModeMono;
  image.blink_enabled = video.blink_enabled();
  uint16_t segment = video.segment();
  uint16_t offset = video.display_start();
  int count = image.rows * image.columns;
  if (offset + count * 2 <= 0x10000) {
    // The usual case, read in bulk: the frame loop looks at the screen many times a second.
    const uint8_t* bytes = machine.memory().data() + Linear(segment, offset);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(image.cells.data(), bytes, static_cast<size_t>(count) * 2);
    } else {
      for (int i = 0; i < count; ++i) {
        image.cells[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      }
    }
  } else {
    for (int i = 0; i < count; ++i) {
      image.cells[i] = machine.memory().Read16(segment, offset);
      offset = static_cast<uint16_t>(offset + 2);
    }
  }
  uint8_t page = video.active_page();
  image.cursor_row = video.cursor_row(page);
  image.cursor_column = video.cursor_column(page);
  image.cursor_visible = video.cursor_visible() && image.cursor_row < image.rows &&
                         image.cursor_column < image.columns;
  int lines = (video.cursor_end() & 0x1F) - (video.cursor_start() & 0x1F) + 1;
  image.cursor_block = lines >= kBlockScanLines;
  image.border = image.mono ? 0 : video.border();
  return image;
}

}  // namespace vpc::host
