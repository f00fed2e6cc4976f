// Code page 437, the PC's character set, as Unicode text.
#ifndef VORK_VPC_CORE_CP437_H_
#define VORK_VPC_CORE_CP437_H_

#include <cstdint>
#include <string>

namespace vpc {

// The UTF-8 text of the glyph the PC shows for byte `code`: 0x00 as a blank, 0x01-0x1F
// and 0x7F as their glyphs, 0xFF as a no-break space.
const char* Cp437ToUtf8(uint8_t code);

// The byte whose glyph is Unicode code point `code_point`, or -1 where CP437 has none.
int Cp437FromUnicode(uint32_t code_point);

}  // namespace vpc

#endif  // VORK_VPC_CORE_CP437_H_
