// The character sets of the video BIOS: 8x8, 8x14 and 8x16 glyphs of code page 437,
// one byte per scan line, bit 7 the leftmost dot. They are converted at build time from
// the distribution's VGA console fonts (see vpc/bios/font_gen.cpp).
#ifndef VORK_VPC_BIOS_ROM_FONT_H_
#define VORK_VPC_BIOS_ROM_FONT_H_

#include <cstdint>

namespace vpc::bios {

inline constexpr int kFontGlyphs = 256;

extern const uint8_t kFont8x8[kFontGlyphs * 8];
extern const uint8_t kFont8x14[kFontGlyphs * 14];
extern const uint8_t kFont8x16[kFontGlyphs * 16];

}  // namespace vpc::bios

#endif  // VORK_VPC_BIOS_ROM_FONT_H_
