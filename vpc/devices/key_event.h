// What a host hands the PC's keyboard: one key of the 101-key keyboard going down or up,
// by its set-1 make code. The keyboard BIOS makes key codes of them itself (INT 09h), as
// it does on a PC; the hosts only say which keys moved.
#ifndef VORK_VPC_DEVICES_KEY_EVENT_H_
#define VORK_VPC_DEVICES_KEY_EVENT_H_

#include <cstdint>

namespace vpc {

enum class KeyKind : uint8_t {
  kKey,    // the key with make code `make` (after E0 when `extended`)
  kPause,  // the Pause key, which has no make code: it sends E1 1D 45 E1 9D C5 when pressed
  // A key code no key gives (scan code `make`, character `character`): the keyboard
  // hands it to the BIOS ring as it is, in its turn, as a program's INT 16h service 05h
  // would store it.
  kKeyless,
};

struct KeyEvent {
  KeyKind kind = KeyKind::kKey;
  uint8_t make = 0;       // set-1 make code, below 80h
  bool extended = false;  // sent after E0: the grey keys, right Ctrl and right Alt
  bool down = true;       // pressed (a repeat is another press), else let go
  // The character the host meant, on the event at which the BIOS stores it (0 on the
  // others). The PC does not read it: its BIOS makes the character from the keys and the
  // shift state.
  uint8_t character = 0;

  static constexpr KeyEvent Key(uint8_t make, bool extended, bool down, uint8_t character = 0) {
    return {KeyKind::kKey, make, extended, down, character};
  }
  static constexpr KeyEvent Keyless(uint16_t code) {
    return {KeyKind::kKeyless, static_cast<uint8_t>(code >> 8), false, true,
            static_cast<uint8_t>(code)};
  }
  uint16_t keyless_code() const { return static_cast<uint16_t>(make << 8 | character); }
  bool operator==(const KeyEvent&) const = default;
};

}  // namespace vpc

#endif  // VORK_VPC_DEVICES_KEY_EVENT_H_
