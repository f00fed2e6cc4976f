// The host side of the keyboard: which keys a typist presses, in which order, for a key
// code the host wants the PC to read. Every host (terminal, page, scenarios, the line
// console) types through these, so that every key reaches the PC as key events.
#ifndef VORK_VPC_BIOS_TYPING_H_
#define VORK_VPC_BIOS_TYPING_H_

#include <cstdint>
#include <vector>

#include "vpc/bios/keycodes.h"
#include "vpc/devices/key_event.h"

namespace vpc {

class KeyboardController;

// The key events that make INT 16h read `code` (scan code high, character low), with the
// locks off: the key pressed and let go, with Shift, Ctrl or Alt held around it where the
// code needs one. A character that no key gives (scan code 0) is typed as the PC's Alt
// and keypad digits type it; a code that neither gives becomes a keyless event.
void TypeCode(uint16_t code, std::vector<KeyEvent>* out);
// Types `code` on `keyboard`: the key events of TypeCode, handed over in order.
void TypeCode(KeyboardController& keyboard, uint16_t code);

// A key held down or let go with the modifier it names: the modifier goes down before
// the key and up after it.
void TypeStroke(const KeyStroke& key, bool down, std::vector<KeyEvent>* out);

// Ctrl-Break: Ctrl held while Pause is pressed, for which the keyboard sends E0 46 E0 C6.
void TypeCtrlBreak(std::vector<KeyEvent>* out);

}  // namespace vpc

#endif  // VORK_VPC_BIOS_TYPING_H_
