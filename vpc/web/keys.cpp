// Key positions from the UI Events KeyboardEvent code values (W3C) and their set-1 scan
// codes from the IBM PC/AT keyboard tables for the 101/102-key keyboard, US layout.
#include "vpc/web/keys.h"

#include <cctype>

#include "vpc/bios/keycodes.h"

namespace vpc::web {

namespace {

enum class Kind : uint8_t {
  kChar,      // types `normal`, or `shifted` with Shift
  kNamed,     // a key with a name in the BIOS tables
  kPad,       // keypad: `normal` with Num Lock (and no Shift), else the named key
  kFixed,     // one BIOS code whatever the shift state
  kModifier,  // Shift, Ctrl, Alt and the lock keys: no code of their own
  kSilent,    // a key the BIOS gives nothing for (the Windows keys, Print Screen)
};

struct KeyRow {
  const char* code;
  uint16_t make;
  Kind kind;
  char normal = 0;
  char shifted = 0;
  NamedKey named = NamedKey::kEscape;
  uint16_t fixed = 0;
};

// clang-format off
constexpr KeyRow kKeys[] = {
  {"Escape",         0x01, Kind::kNamed, 0, 0, NamedKey::kEscape},
  {"Digit1",         0x02, Kind::kChar, '1', '!'},
  {"Digit2",         0x03, Kind::kChar, '2', '@'},
  {"Digit3",         0x04, Kind::kChar, '3', '#'},
  {"Digit4",         0x05, Kind::kChar, '4', '$'},
  {"Digit5",         0x06, Kind::kChar, '5', '%'},
  {"Digit6",         0x07, Kind::kChar, '6', '^'},
  {"Digit7",         0x08, Kind::kChar, '7', '&'},
  {"Digit8",         0x09, Kind::kChar, '8', '*'},
  {"Digit9",         0x0A, Kind::kChar, '9', '('},
  {"Digit0",         0x0B, Kind::kChar, '0', ')'},
  {"Minus",          0x0C, Kind::kChar, '-', '_'},
  {"Equal",          0x0D, Kind::kChar, '=', '+'},
  {"Backspace",      0x0E, Kind::kNamed, 0, 0, NamedKey::kBackspace},
  {"Tab",            0x0F, Kind::kNamed, 0, 0, NamedKey::kTab},
  {"KeyQ",           0x10, Kind::kChar, 'q', 'Q'},
  {"KeyW",           0x11, Kind::kChar, 'w', 'W'},
  {"KeyE",           0x12, Kind::kChar, 'e', 'E'},
  {"KeyR",           0x13, Kind::kChar, 'r', 'R'},
  {"KeyT",           0x14, Kind::kChar, 't', 'T'},
  {"KeyY",           0x15, Kind::kChar, 'y', 'Y'},
  {"KeyU",           0x16, Kind::kChar, 'u', 'U'},
  {"KeyI",           0x17, Kind::kChar, 'i', 'I'},
  {"KeyO",           0x18, Kind::kChar, 'o', 'O'},
  {"KeyP",           0x19, Kind::kChar, 'p', 'P'},
  {"BracketLeft",    0x1A, Kind::kChar, '[', '{'},
  {"BracketRight",   0x1B, Kind::kChar, ']', '}'},
  {"Enter",          0x1C, Kind::kNamed, 0, 0, NamedKey::kEnter},
  {"ControlLeft",    0x1D, Kind::kModifier},
  {"KeyA",           0x1E, Kind::kChar, 'a', 'A'},
  {"KeyS",           0x1F, Kind::kChar, 's', 'S'},
  {"KeyD",           0x20, Kind::kChar, 'd', 'D'},
  {"KeyF",           0x21, Kind::kChar, 'f', 'F'},
  {"KeyG",           0x22, Kind::kChar, 'g', 'G'},
  {"KeyH",           0x23, Kind::kChar, 'h', 'H'},
  {"KeyJ",           0x24, Kind::kChar, 'j', 'J'},
  {"KeyK",           0x25, Kind::kChar, 'k', 'K'},
  {"KeyL",           0x26, Kind::kChar, 'l', 'L'},
  {"Semicolon",      0x27, Kind::kChar, ';', ':'},
  {"Quote",          0x28, Kind::kChar, '\'', '"'},
  {"Backquote",      0x29, Kind::kChar, '`', '~'},
  {"ShiftLeft",      0x2A, Kind::kModifier},
  {"Backslash",      0x2B, Kind::kChar, '\\', '|'},
  {"KeyZ",           0x2C, Kind::kChar, 'z', 'Z'},
  {"KeyX",           0x2D, Kind::kChar, 'x', 'X'},
  {"KeyC",           0x2E, Kind::kChar, 'c', 'C'},
  {"KeyV",           0x2F, Kind::kChar, 'v', 'V'},
  {"KeyB",           0x30, Kind::kChar, 'b', 'B'},
  {"KeyN",           0x31, Kind::kChar, 'n', 'N'},
  {"KeyM",           0x32, Kind::kChar, 'm', 'M'},
  {"Comma",          0x33, Kind::kChar, ',', '<'},
  {"Period",         0x34, Kind::kChar, '.', '>'},
  {"Slash",          0x35, Kind::kChar, '/', '?'},
  {"ShiftRight",     0x36, Kind::kModifier},
  {"NumpadMultiply", 0x37, Kind::kFixed, 0, 0, NamedKey::kEscape, 0x372A},
  {"AltLeft",        0x38, Kind::kModifier},
  {"Space",          0x39, Kind::kNamed, 0, 0, NamedKey::kSpace},
  {"CapsLock",       0x3A, Kind::kModifier},
  {"F1",             0x3B, Kind::kNamed, 0, 0, NamedKey::kF1},
  {"F2",             0x3C, Kind::kNamed, 0, 0, NamedKey::kF2},
  {"F3",             0x3D, Kind::kNamed, 0, 0, NamedKey::kF3},
  {"F4",             0x3E, Kind::kNamed, 0, 0, NamedKey::kF4},
  {"F5",             0x3F, Kind::kNamed, 0, 0, NamedKey::kF5},
  {"F6",             0x40, Kind::kNamed, 0, 0, NamedKey::kF6},
  {"F7",             0x41, Kind::kNamed, 0, 0, NamedKey::kF7},
  {"F8",             0x42, Kind::kNamed, 0, 0, NamedKey::kF8},
  {"F9",             0x43, Kind::kNamed, 0, 0, NamedKey::kF9},
  {"F10",            0x44, Kind::kNamed, 0, 0, NamedKey::kF10},
  {"NumLock",        0x45, Kind::kModifier},
  {"ScrollLock",     0x46, Kind::kModifier},
  {"Numpad7",        0x47, Kind::kPad, '7', 0, NamedKey::kHome},
  {"Numpad8",        0x48, Kind::kPad, '8', 0, NamedKey::kUp},
  {"Numpad9",        0x49, Kind::kPad, '9', 0, NamedKey::kPgUp},
  {"NumpadSubtract", 0x4A, Kind::kFixed, 0, 0, NamedKey::kEscape, 0x4A2D},
  {"Numpad4",        0x4B, Kind::kPad, '4', 0, NamedKey::kLeft},
  {"Numpad5",        0x4C, Kind::kPad, '5', 0, NamedKey::kEscape},
  {"Numpad6",        0x4D, Kind::kPad, '6', 0, NamedKey::kRight},
  {"NumpadAdd",      0x4E, Kind::kFixed, 0, 0, NamedKey::kEscape, 0x4E2B},
  {"Numpad1",        0x4F, Kind::kPad, '1', 0, NamedKey::kEnd},
  {"Numpad2",        0x50, Kind::kPad, '2', 0, NamedKey::kDown},
  {"Numpad3",        0x51, Kind::kPad, '3', 0, NamedKey::kPgDn},
  {"Numpad0",        0x52, Kind::kPad, '0', 0, NamedKey::kIns},
  {"NumpadDecimal",  0x53, Kind::kPad, '.', 0, NamedKey::kDel},
  {"IntlBackslash",  0x56, Kind::kChar, '\\', '|'},
  {"F11",            0x57, Kind::kNamed, 0, 0, NamedKey::kF11},
  {"F12",            0x58, Kind::kNamed, 0, 0, NamedKey::kF12},
  {"NumpadEnter",    0xE01C, Kind::kNamed, 0, 0, NamedKey::kEnter},
  {"ControlRight",   0xE01D, Kind::kModifier},
  {"NumpadDivide",   0xE035, Kind::kChar, '/', '/'},
  {"PrintScreen",    0xE037, Kind::kSilent},
  {"AltRight",       0xE038, Kind::kModifier},
  {"Home",           0xE047, Kind::kNamed, 0, 0, NamedKey::kHome},
  {"ArrowUp",        0xE048, Kind::kNamed, 0, 0, NamedKey::kUp},
  {"PageUp",         0xE049, Kind::kNamed, 0, 0, NamedKey::kPgUp},
  {"ArrowLeft",      0xE04B, Kind::kNamed, 0, 0, NamedKey::kLeft},
  {"ArrowRight",     0xE04D, Kind::kNamed, 0, 0, NamedKey::kRight},
  {"End",            0xE04F, Kind::kNamed, 0, 0, NamedKey::kEnd},
  {"ArrowDown",      0xE050, Kind::kNamed, 0, 0, NamedKey::kDown},
  {"PageDown",       0xE051, Kind::kNamed, 0, 0, NamedKey::kPgDn},
  {"Insert",         0xE052, Kind::kNamed, 0, 0, NamedKey::kIns},
  {"Delete",         0xE053, Kind::kNamed, 0, 0, NamedKey::kDel},
  {"MetaLeft",       0xE05B, Kind::kSilent},
  {"MetaRight",      0xE05C, Kind::kSilent},
  {"ContextMenu",    0xE05D, Kind::kSilent},
  {"Pause",          kPauseCode, Kind::kSilent},
};
// clang-format on

const KeyRow* RowOf(uint16_t make) {
  for (const KeyRow& row : kKeys) {
    if (row.make == make) return &row;
  }
  return nullptr;
}

}  // namespace

std::optional<uint16_t> Set1CodeFor(std::string_view code) {
  for (const KeyRow& row : kKeys) {
    if (code == row.code) return row.make;
  }
  return std::nullopt;
}

int Set1Bytes(uint16_t make, bool down, uint8_t out[6]) {
  if (make == kPauseCode) {
    if (!down) return 0;
    constexpr uint8_t kPause[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
    for (int i = 0; i < 6; ++i) out[i] = kPause[i];
    return 6;
  }
  int n = 0;
  if ((make & 0xFF00) == kExtendedPrefix) out[n++] = 0xE0;
  uint8_t scan = static_cast<uint8_t>(make & 0x7F);
  out[n++] = down ? scan : static_cast<uint8_t>(scan | kBreakBit);
  return n;
}

void KeyTranslator::ReleaseAll() {
  left_shift_ = right_shift_ = false;
  left_ctrl_ = right_ctrl_ = false;
  left_alt_ = right_alt_ = false;
}

KeyResult KeyTranslator::Event(uint16_t make, bool down) {
  const KeyRow* row = RowOf(make);
  if (row == nullptr) return {};
  if (row->kind == Kind::kModifier) {
    switch (make) {
      case 0x2A: left_shift_ = down; break;
      case 0x36: right_shift_ = down; break;
      case 0x1D: left_ctrl_ = down; break;
      case 0xE01D: right_ctrl_ = down; break;
      case 0x38: left_alt_ = down; break;
      case 0xE038: right_alt_ = down; break;
      case 0x3A: caps_lock_ = down ? !caps_lock_ : caps_lock_; break;
      case 0x45: num_lock_ = down ? !num_lock_ : num_lock_; break;
      default: break;
    }
    return {};
  }
  if (!down) return {};
  if (make == kPauseCode) {
    if (ctrl()) return {KeyAction::kBreak, 0};
    return {};
  }
  Modifier modifier = alt()     ? Modifier::kAlt
                      : ctrl()  ? Modifier::kCtrl
                      : shift() ? Modifier::kShift
                                : Modifier::kNone;
  std::optional<uint16_t> code;
  switch (row->kind) {
    case Kind::kChar:
      if (modifier == Modifier::kCtrl || modifier == Modifier::kAlt) {
        code = KeyCodeForCharWith(row->normal, modifier);
      } else {
        bool letter = std::isalpha(static_cast<unsigned char>(row->normal)) != 0;
        bool shifted = shift() != (letter && caps_lock_);
        code = KeyCodeForChar(shifted ? row->shifted : row->normal);
        // Keys outside the main block keep their own scan code.
        if (code && (row->make & 0xFF00) == 0 && (*code >> 8) != row->make) {
          code = static_cast<uint16_t>((row->make << 8) | (*code & 0xFF));
        }
      }
      break;
    case Kind::kNamed: code = KeyCodeFor(row->named, modifier); break;
    case Kind::kPad:
      if (num_lock_ != shift() && modifier != Modifier::kCtrl && modifier != Modifier::kAlt) {
        code = static_cast<uint16_t>((row->make << 8) | static_cast<uint8_t>(row->normal));
      } else if (make == 0x4C) {
        // The keypad's 5 moves nothing without Num Lock.
        code = std::nullopt;
      } else {
        code = KeyCodeFor(row->named, modifier == Modifier::kShift ? Modifier::kNone : modifier);
      }
      break;
    case Kind::kFixed: code = row->fixed; break;
    case Kind::kModifier:
    case Kind::kSilent: break;
  }
  if (!code) return {};
  return {KeyAction::kType, *code};
}

}  // namespace vpc::web
