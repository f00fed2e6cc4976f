// Colours from the VGA's default palette (DAC values 00h, 2Ah, 15h, 3Fh scaled to 8 bits:
// 00, AA, 55, FF; colour 6 is brown, 0xAA5500) and the xterm 256-colour layout (cube
// levels 0, 95, 135, 175, 215, 255 from index 16; grey ramp 8 + 10n from index 232).
#include "vpc/host/palette.h"

#include <cstring>

namespace vpc::host {

namespace {

// clang-format off
constexpr Rgb kVga[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// clang-format on

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

constexpr int Square(int v) {
  return v * v;
}

constexpr int Distance(Rgb a, int r, int g, int b) {
  return Square(a.r - r) + Square(a.g - g) + Square(a.b - b);
}

constexpr uint8_t Nearest256Of(Rgb c) {
  int best = 16;
  int best_distance = 1 << 30;
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        int d = Distance(c, kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
        if (d < best_distance) {
          best_distance = d;
          best = 16 + 36 * r + 6 * g + b;
        }
      }
    }
  }
  for (int n = 0; n < 24; ++n) {
    int level = 8 + 10 * n;
    int d = Distance(c, level, level, level);
    if (d < best_distance) {
      best_distance = d;
      best = 232 + n;
    }
  }
  return static_cast<uint8_t>(best);
}

void AppendNumber(int value, std::string* out) {
  *out += std::to_string(value);
}

}  // namespace

Rgb VgaColour(uint8_t index) {
  return kVga[index & 15];
}

uint8_t Nearest256(uint8_t index) {
  return Nearest256Of(kVga[index & 15]);
}

uint8_t AnsiColour(uint8_t index) {
  // The PC orders its colour bits blue, green, red; ANSI orders them red, green, blue.
  return static_cast<uint8_t>(((index & 1) << 2) | (index & 2) | ((index & 4) >> 2));
}

ColourMode DetectColourMode(const char* colorterm, const char* term) {
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourMode::kTrueColour;
  }
  if (term != nullptr) {
    size_t n = std::strlen(term);
    if (n >= 7 && std::strcmp(term + n - 7, "-direct") == 0) return ColourMode::kTrueColour;
    if (std::strstr(term, "256color") != nullptr) return ColourMode::k256;
  }
  return ColourMode::k16;
}

void AppendColourParameters(ColourMode mode, bool background, uint8_t index, std::string* out) {
  if (!out->empty()) *out += ';';
  switch (mode) {
    case ColourMode::kTrueColour: {
      Rgb c = VgaColour(index);
      *out += background ? "48;2;" : "38;2;";
      AppendNumber(c.r, out);
      *out += ';';
      AppendNumber(c.g, out);
      *out += ';';
      AppendNumber(c.b, out);
      break;
    }
    case ColourMode::k256:
      *out += background ? "48;5;" : "38;5;";
      AppendNumber(Nearest256(index), out);
      break;
    case ColourMode::k16: {
      bool bright = (index & 8) != 0;
      int base = background ? (bright ? 100 : 40) : (bright ? 90 : 30);
      AppendNumber(base + AnsiColour(index), out);
      break;
    }
  }
}

}  // namespace vpc::host

namespace vpc::host {

void AppendRgbParameters(ColourMode mode, bool background, Rgb c, std::string* out) {
  if (mode == ColourMode::k16) {
    int best = 0, best_distance = 1 << 30;
    for (int i = 0; i < 16; ++i) {
      int d = Distance(kVga[i], c.r, c.g, c.b);
      if (d < best_distance) best_distance = d, best = i;
    }
    AppendColourParameters(mode, background, static_cast<uint8_t>(best), out);
    return;
  }
  if (!out->empty()) *out += ';';
  if (mode == ColourMode::kTrueColour) {
    *out += background ? "48;2;" : "38;2;";
    *out += std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
  } else {
    *out += background ? "48;5;" : "38;5;";
    *out += std::to_string(Nearest256Of(c));
  }
}

}  // namespace vpc::host
