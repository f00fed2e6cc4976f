// The sixteen colours of the PC's text attributes as a VGA shows them, and how each is
// asked of a terminal: truecolor, the 256-colour cube, or the sixteen ANSI colours.
#ifndef VORK_VPC_HOST_PALETTE_H_
#define VORK_VPC_HOST_PALETTE_H_

#include <cstdint>
#include <string>

namespace vpc::host {

enum class ColourMode : uint8_t { kTrueColour, k256, k16 };

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The VGA's default DAC colour of attribute colour `index` (0-15).
Rgb VgaColour(uint8_t index);

// The xterm 256-colour index nearest to VGA colour `index`, taken from the 6x6x6 cube
// and the grey ramp (never from the first sixteen, which terminals remap).
uint8_t Nearest256(uint8_t index);

// The ANSI colour number (0-7) of VGA colour `index` & 7, and whether it is a bright one.
uint8_t AnsiColour(uint8_t index);

// The colour mode a terminal asks for by its environment: COLORTERM "truecolor" or
// "24bit" (or a TERM ending in "-direct") gives truecolor, a TERM with "256color" 256
// colours, anything else sixteen. Null pointers stand for unset variables.
ColourMode DetectColourMode(const char* colorterm, const char* term);

// The same for any colour: direct in truecolor, else the nearest of the 256-colour cube
// or of the sixteen VGA colours.
void AppendRgbParameters(ColourMode mode, bool background, Rgb colour, std::string* out);

// Appends the SGR parameters (without ESC [ and m) that select VGA colour `index` as the
// foreground or background in `mode`, with a leading ';' when `out` is not empty.
void AppendColourParameters(ColourMode mode, bool background, uint8_t index, std::string* out);

}  // namespace vpc::host

#endif  // VORK_VPC_HOST_PALETTE_H_
