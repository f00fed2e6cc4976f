// The key codes a PC keyboard BIOS (INT 16h) delivers for the keys of a US keyboard:
// scan code in the high byte, character in the low byte.
#ifndef VORK_VPC_BIOS_KEYCODES_H_
#define VORK_VPC_BIOS_KEYCODES_H_

#include <cstdint>
#include <optional>
#include <string>

namespace vpc {

enum class Modifier : uint8_t { kNone, kShift, kCtrl, kAlt };

// Keys that have a name rather than a character.
enum class NamedKey : uint8_t {
  kEscape,
  kEnter,
  kTab,
  kBackspace,
  kSpace,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// The code of a named key with a modifier; nothing where the PC has no such key.
std::optional<uint16_t> KeyCodeFor(NamedKey key, Modifier modifier = Modifier::kNone);

// The code of the key that types printable ASCII character `ch` (with Shift where
// the US layout needs it).
std::optional<uint16_t> KeyCodeForChar(char ch);

// The code of a letter, digit or punctuation key (given by its unshifted character)
// held with Ctrl or Alt; nothing where the PC gives no code.
std::optional<uint16_t> KeyCodeForCharWith(char unshifted, Modifier modifier);

// Parses the key names of scenarios: Up Down Left Right Home End PgUp PgDn Ins Del
// Enter Esc Tab Backspace Space F1-F12, "Shift-", "Ctrl-" or "Alt-" before a name or a
// character, one printable character, or 0xHHHH.
std::optional<uint16_t> ParseKeyName(const std::string& name);

// A key of the 101-key keyboard by its set-1 make code (`extended`: sent after E0),
// held with `modifier` (Alt before Ctrl before Shift, as the BIOS ranks them).
struct KeyStroke {
  uint8_t scan;
  bool extended;
  Modifier modifier;
  bool operator==(const KeyStroke&) const = default;
};

// What the keyboard BIOS stores for a key pressed with `modifier` while Caps Lock and
// Num Lock are as given; nothing for the keys that store no code (the shifts and locks,
// the keypad's digits with Alt).
std::optional<uint16_t> KeyCodeForScan(const KeyStroke& key, bool caps_lock = false,
                                       bool num_lock = false);

// The key and modifier that type `code` with both locks off: the grey cursor keys for
// the cursor codes; nothing when no key gives the code.
std::optional<KeyStroke> KeyStrokeFor(uint16_t code);

// The set-1 make code of a key name of scenarios: the names of ParseKeyName without a
// modifier, a letter, digit or punctuation character, and the modifier keys Shift,
// LShift, RShift, Ctrl, LCtrl, RCtrl, Alt, LAlt, RAlt, CapsLock, NumLock, ScrollLock.
std::optional<KeyStroke> ParseKeyStroke(const std::string& name);

// Codes that only enhanced keyboards give (F11, F12, and the extra Alt and Ctrl
// combinations); INT 16h services 00h and 01h drop them, 10h and 11h deliver them.
bool IsEnhancedOnly(uint16_t code);

}  // namespace vpc

#endif  // VORK_VPC_BIOS_KEYCODES_H_
