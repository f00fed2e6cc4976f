// Key codes from the IBM PC/AT Technical Reference's keyboard tables and the published
// INT 16h scan code charts for the 101/102-key keyboard (US layout).
#include "vpc/bios/keycodes.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vpc {

namespace {

// Marks a table cell for a combination that gives no key code; Present turns it into nullopt, so
// the value must not reach a caller as a code.
constexpr uint16_t kNone = 0xFFFF;

// NamedScan takes a key's make code from the high byte of `normal`, so a new row must hold the
// real make code there, or be added to NamedScan's exceptions as F11 and F12 are.
struct NamedRow {
  NamedKey key;
  const char* name;
  // Each code holds the scan byte high and the character low: Enter is 0x1C0D, scan 1Ch with
  // carriage return 0Dh, and Ctrl changes the character to 0Ah. A zero low byte means the key has
  // no character.
  uint16_t normal, shift, ctrl, alt;
};

// clang-format off
constexpr NamedRow kNamedKeys[] = {
  {NamedKey::kEscape,    "Esc",       0x011B, 0x011B, 0x011B, 0x0100},
  {NamedKey::kEnter,     "Enter",     0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
  {NamedKey::kTab,       "Tab",       0x0F09, 0x0F00, 0x9400, 0xA500},
  {NamedKey::kBackspace, "Backspace", 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
  {NamedKey::kSpace,     "Space",     0x3920, 0x3920, 0x3920, 0x3920},
  {NamedKey::kUp,        "Up",        0x4800, 0x4800, 0x8D00, 0x9800},
  {NamedKey::kDown,      "Down",      0x5000, 0x5000, 0x9100, 0xA000},
  {NamedKey::kLeft,      "Left",      0x4B00, 0x4B00, 0x7300, 0x9B00},
  {NamedKey::kRight,     "Right",     0x4D00, 0x4D00, 0x7400, 0x9D00},
  {NamedKey::kHome,      "Home",      0x4700, 0x4700, 0x7700, 0x9700},
  {NamedKey::kEnd,       "End",       0x4F00, 0x4F00, 0x7500, 0x9F00},
  {NamedKey::kPgUp,      "PgUp",      0x4900, 0x4900, 0x8400, 0x9900},
  {NamedKey::kPgDn,      "PgDn",      0x5100, 0x5100, 0x7600, 0xA100},
  {NamedKey::kIns,       "Ins",       0x5200, 0x5200, 0x9200, 0xA200},
  {NamedKey::kDel,       "Del",       0x5300, 0x5300, 0x9300, 0xA300},
  {NamedKey::kF1,        "F1",        0x3B00, 0x5400, 0x5E00, 0x6800},
  {NamedKey::kF2,        "F2",        0x3C00, 0x5500, 0x5F00, 0x6900},
  {NamedKey::kF3,        "F3",        0x3D00, 0x5600, 0x6000, 0x6A00},
  {NamedKey::kF4,        "F4",        0x3E00, 0x5700, 0x6100, 0x6B00},
  {NamedKey::kF5,        "F5",        0x3F00, 0x5800, 0x6200, 0x6C00},
  {NamedKey::kF6,        "F6",        0x4000, 0x5900, 0x6300, 0x6D00},
  {NamedKey::kF7,        "F7",        0x4100, 0x5A00, 0x6400, 0x6E00},
  {NamedKey::kF8,        "F8",        0x4200, 0x5B00, 0x6500, 0x6F00},
  {NamedKey::kF9,        "F9",        0x4300, 0x5C00, 0x6600, 0x7000},
  {NamedKey::kF10,       "F10",       0x4400, 0x5D00, 0x6700, 0x7100},
  {NamedKey::kF11,       "F11",       0x8500, 0x8700, 0x8900, 0x8B00},
  {NamedKey::kF12,       "F12",       0x8600, 0x8800, 0x8A00, 0x8C00},
};

// Character keys by their unshifted character: scan code, shifted character, the
// Ctrl code (kNone where there is none) and the Alt code.
struct CharRow {
  char normal;
  char shifted;
  uint8_t scan;
  uint16_t ctrl;
  // The high byte need not be the key's make code: the key 1 has make code 02h, but with Alt gives
  // 0x7800.
  uint16_t alt;
};

// No character stands in two rows, so a lookup by character has one answer. The keypad's
// characters are left out: '*' here means Shift with the main 8, not the keypad key.
constexpr CharRow kCharKeys[] = {
  {'1', '!', 0x02, kNone,  0x7800}, {'2', '@', 0x03, 0x0300, 0x7900},
  {'3', '#', 0x04, kNone,  0x7A00}, {'4', '$', 0x05, kNone,  0x7B00},
  {'5', '%', 0x06, kNone,  0x7C00}, {'6', '^', 0x07, 0x071E, 0x7D00},
  {'7', '&', 0x08, kNone,  0x7E00}, {'8', '*', 0x09, kNone,  0x7F00},
  {'9', '(', 0x0A, kNone,  0x8000}, {'0', ')', 0x0B, kNone,  0x8100},
  {'-', '_', 0x0C, 0x0C1F, 0x8200}, {'=', '+', 0x0D, kNone,  0x8300},
  {'q', 'Q', 0x10, 0x1011, 0x1000}, {'w', 'W', 0x11, 0x1117, 0x1100},
  {'e', 'E', 0x12, 0x1205, 0x1200}, {'r', 'R', 0x13, 0x1312, 0x1300},
  {'t', 'T', 0x14, 0x1414, 0x1400}, {'y', 'Y', 0x15, 0x1519, 0x1500},
  {'u', 'U', 0x16, 0x1615, 0x1600}, {'i', 'I', 0x17, 0x1709, 0x1700},
  {'o', 'O', 0x18, 0x180F, 0x1800}, {'p', 'P', 0x19, 0x1910, 0x1900},
  {'[', '{', 0x1A, 0x1A1B, 0x1A00}, {']', '}', 0x1B, 0x1B1D, 0x1B00},
  {'a', 'A', 0x1E, 0x1E01, 0x1E00}, {'s', 'S', 0x1F, 0x1F13, 0x1F00},
  {'d', 'D', 0x20, 0x2004, 0x2000}, {'f', 'F', 0x21, 0x2106, 0x2100},
  {'g', 'G', 0x22, 0x2207, 0x2200}, {'h', 'H', 0x23, 0x2308, 0x2300},
  {'j', 'J', 0x24, 0x240A, 0x2400}, {'k', 'K', 0x25, 0x250B, 0x2500},
  {'l', 'L', 0x26, 0x260C, 0x2600}, {';', ':', 0x27, kNone,  0x2700},
  {'\'', '"', 0x28, kNone, 0x2800}, {'`', '~', 0x29, kNone,  0x2900},
  {'\\', '|', 0x2B, 0x2B1C, 0x2B00}, {'z', 'Z', 0x2C, 0x2C1A, 0x2C00},
  {'x', 'X', 0x2D, 0x2D18, 0x2D00}, {'c', 'C', 0x2E, 0x2E03, 0x2E00},
  {'v', 'V', 0x2F, 0x2F16, 0x2F00}, {'b', 'B', 0x30, 0x3002, 0x3000},
  {'n', 'N', 0x31, 0x310E, 0x3100}, {'m', 'M', 0x32, 0x320D, 0x3200},
  {',', '<', 0x33, kNone,  0x3300}, {'.', '>', 0x34, kNone,  0x3400},
  {'/', '?', 0x35, kNone,  0x3500}, {' ', ' ', 0x39, 0x3920, 0x3920},
};
// clang-format on

const CharRow* FindChar(char ch, bool* shifted) {
  for (const CharRow& row : kCharKeys) {
    // The unshifted character is compared first, so a space, which is the same in both columns,
    // counts as unshifted.
    if (row.normal == ch) {
      *shifted = false;
      return &row;
    }
    if (row.shifted == ch) {
      *shifted = true;
      return &row;
    }
  }
  return nullptr;
}

std::optional<uint16_t> Present(uint16_t code) {
  if (code == kNone) return std::nullopt;
  return code;
}

// Both sides are folded, so the tables can keep their mixed-case names. The length test comes
// first and keeps both indexes in range; the casts matter because tolower is undefined for
// negative char values.
bool EqualsIgnoreCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Gives nullopt for a key without a row as well as for a cell that holds kNone.
std::optional<uint16_t> KeyCodeFor(NamedKey key, Modifier modifier) {
  for (const NamedRow& row : kNamedKeys) {
    if (row.key != key) continue;
    switch (modifier) {
      case Modifier::kNone: return Present(row.normal);
      case Modifier::kShift: return Present(row.shift);
      case Modifier::kCtrl: return Present(row.ctrl);
      case Modifier::kAlt: return Present(row.alt);
    }
  }
  return std::nullopt;
}

// The character itself becomes the low byte, so Shift is implied by the case or symbol asked for:
// 'a' gives 0x1E61 and 'A' gives 0x1E41, both with scan 1Eh.
std::optional<uint16_t> KeyCodeForChar(char ch) {
  bool shifted = false;
  const CharRow* row = FindChar(ch, &shifted);
  if (row == nullptr) return std::nullopt;
  return static_cast<uint16_t>((row->scan << 8) | static_cast<uint8_t>(ch));
}

// FindChar only picks the key here; the modifier then picks the column. 'a' with Shift becomes 'A'
// and gives 0x1E41, while '1' with Ctrl meets kNone and gives nullopt.
std::optional<uint16_t> KeyCodeForCharWith(char unshifted, Modifier modifier) {
  bool shifted = false;
  const CharRow* row = FindChar(unshifted, &shifted);
  if (row == nullptr) return std::nullopt;
  switch (modifier) {
    case Modifier::kNone: return KeyCodeForChar(row->normal);
    case Modifier::kShift: return KeyCodeForChar(row->shifted);
    case Modifier::kCtrl: return Present(row->ctrl);
    case Modifier::kAlt: return Present(row->alt);
  }
  return std::nullopt;
}

// The forms are tried from the most specific on: a hexadecimal code, a single character, then an
// optional modifier prefix before a character or key name. Anything else gives nullopt.
std::optional<uint16_t> ParseKeyName(const std::string& name) {
  if (name.empty()) return std::nullopt;
  // Exactly four digits must follow the prefix, so the value fits a 16-bit code.
  if (name.size() == 6 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    char* end = nullptr;
    unsigned long value = std::strtoul(name.c_str() + 2, &end, 16);
    // The whole text must have been read as a number: in "0x12G4" the conversion stops at G, and
    // the name is refused.
    if (end != nullptr && *end == '\0') return static_cast<uint16_t>(value);
    return std::nullopt;
  }
  if (name.size() == 1) {
    // Bytes above 7Eh are refused whether char is signed or not: as negative values they fail the
    // first test, otherwise the second.
    if (name[0] < 0x20 || name[0] > 0x7E) return std::nullopt;
    return KeyCodeForChar(name[0]);
  }
  Modifier modifier = Modifier::kNone;
  std::string rest = name;
  struct Prefix {
    const char* text;
    Modifier modifier;
  };
  // At most one prefix is taken. "Ctrl-Alt-Del" leaves "Alt-Del", which matches no key name, so
  // the result is nullopt.
  for (Prefix prefix : {Prefix{"Shift-", Modifier::kShift}, Prefix{"Ctrl-", Modifier::kCtrl},
                        Prefix{"Alt-", Modifier::kAlt}}) {
    size_t n = std::strlen(prefix.text);
    // Something must follow the prefix, so "Alt-" alone is not taken as a modifier.
    if (rest.size() > n && EqualsIgnoreCase(rest.substr(0, n), prefix.text)) {
      modifier = prefix.modifier;
      rest = rest.substr(n);
      break;
    }
  }
  if (rest.size() == 1 && modifier != Modifier::kNone) {
    // Letters are folded because the modifier, not the case, decides the code: "Ctrl-C" and
    // "Ctrl-c" both give 0x2E03.
    char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
    return KeyCodeForCharWith(ch, modifier);
  }
  for (const NamedRow& row : kNamedKeys) {
    if (EqualsIgnoreCase(rest, row.name)) return KeyCodeFor(row.key, modifier);
  }
  if (modifier == Modifier::kNone && EqualsIgnoreCase(rest, "Escape")) {
    return KeyCodeFor(NamedKey::kEscape);
  }
  return std::nullopt;
}

// KeyboardBios::Peek drops the codes this accepts when a conventional service reads the ring. It
// must see them after ConventionalCode, since the keypad Enter's 0xE00D would otherwise count as
// enhanced because of its high byte.
bool IsEnhancedOnly(uint16_t code) {
  uint8_t scan = static_cast<uint8_t>(code >> 8);
  uint8_t ch = static_cast<uint8_t>(code);
  if (scan >= 0x85) return true;  // F11, F12 and the extended Ctrl/Alt keys
  // A character marks the ordinary form of a key: 0x1C0D for Enter stays visible, while 0x1C00 for
  // Alt-Enter goes on to the list below.
  if (ch != 0) return false;
  // Alt with Escape, Backspace, Enter and the punctuation keys of the 101-key board.
  switch (scan) {
    case 0x01:
    case 0x0E:
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x27:
    case 0x28:
    case 0x29:
    case 0x2B:
    case 0x33:
    case 0x34:
    case 0x35: return true;
    // Alt with a letter, such as 0x1E00, stays visible, as does the zero code that Ctrl-Break
    // stores.
    default: return false;
  }
}

}  // namespace vpc

namespace vpc {

namespace {

constexpr uint8_t kKeypadFirst = 0x47;
constexpr uint8_t kKeypadLast = 0x53;
constexpr uint8_t kGreyE0 = 0xE0;

// The keypad's digits and point with Num Lock, by make code from 47h; 0 where the key
// (4Ah minus, 4Eh plus) is no digit.
constexpr char kKeypadDigits[] = "789-456+1230.";

// There is no Shift column: KeyCodeForScan uses `normal` for Shift too.
struct KeypadRow {
  uint8_t scan;
  uint16_t normal, ctrl, alt;
};
// The keypad's operator keys; 35h and 1Ch are the E0-prefixed slash and Enter, which the
// enhanced BIOS stores with E0 for a scan code.
// clang-format off
constexpr KeypadRow kKeypadOperators[] = {
  {0x37, 0x372A, 0x9600, 0x3700},
  {0x4A, 0x4A2D, 0x8E00, 0x4A00},
  {0x4E, 0x4E2B, 0x9000, 0x4E00},
};
// Searched only for extended strokes, which is what tells these keys from the main slash and Enter
// with the same make codes.
constexpr KeypadRow kExtendedKeypad[] = {
  {0x35, 0xE02F, 0x9500, 0xA400},
  {0x1C, 0xE00D, 0xE00A, 0xA600},
};
// clang-format on

// The physical make code of a named key: its normal code's scan byte, but for F11/F12.
uint8_t NamedScan(const NamedRow& row) {
  // F11's normal code is 0x8500, and 85h is not the make code the keyboard sends.
  if (row.key == NamedKey::kF11) return 0x57;
  if (row.key == NamedKey::kF12) return 0x58;
  return static_cast<uint8_t>(row.normal >> 8);
}

const NamedRow* FindNamedByScan(uint8_t scan) {
  for (const NamedRow& row : kNamedKeys) {
    // Space is skipped because kCharKeys already has its scan code, 39h, and KeyCodeForScan
    // searches that table first.
    if (NamedScan(row) == scan && row.key != NamedKey::kSpace) return &row;
  }
  return nullptr;
}

uint16_t NamedCode(const NamedRow& row, Modifier modifier) {
  switch (modifier) {
    case Modifier::kShift: return row.shift;
    case Modifier::kCtrl: return row.ctrl;
    case Modifier::kAlt: return row.alt;
    default: return row.normal;
  }
}

// True for the ten keypad positions that have a row in kNamedKeys; minus, plus and the centre key
// 4Ch have none. KeyCodeForScan relies on this when it uses FindNamedByScan's result without a
// null test.
bool IsCursorBlock(uint8_t scan) {
  return scan >= kKeypadFirst && scan <= kKeypadLast && kKeypadDigits[scan - kKeypadFirst] != '-' &&
         kKeypadDigits[scan - kKeypadFirst] != '+' && scan != 0x4C;
}

}  // namespace

// Turns a key press into the code the BIOS stores, or nullopt if it stores none. The order of the
// lookups matters, because make codes are shared between the extended and plain keys and the
// operator keys lie inside the keypad's range.
std::optional<uint16_t> KeyCodeForScan(const KeyStroke& key, bool caps_lock, bool num_lock) {
  const uint8_t scan = key.scan;
  const Modifier modifier = key.modifier;
  if (key.extended) {
    for (const KeypadRow& row : kExtendedKeypad) {
      if (row.scan != scan) continue;
      if (modifier == Modifier::kCtrl) return row.ctrl;
      if (modifier == Modifier::kAlt) return row.alt;
      return row.normal;
    }
    if (!IsCursorBlock(scan)) return std::nullopt;
    // The grey cursor keys: E0 in the character byte, but with Alt.
    const NamedRow* row = FindNamedByScan(scan);
    uint16_t code = NamedCode(*row, modifier);
    if (modifier == Modifier::kAlt) return code;
    // Up becomes 0x48E0 and Ctrl-Up 0x8DE0; ConventionalCode later clears the E0 again for
    // services 00h and 01h.
    return static_cast<uint16_t>((code & 0xFF00) | kGreyE0);
  }
  // Must come before the range test below: 4Ah and 4Eh lie within 47h-53h but have no named row
  // for the lookup there to return.
  for (const KeypadRow& row : kKeypadOperators) {
    if (row.scan != scan) continue;
    if (modifier == Modifier::kCtrl) return row.ctrl;
    if (modifier == Modifier::kAlt) return row.alt;
    return row.normal;
  }
  if (scan >= kKeypadFirst && scan <= kKeypadLast) {
    if (modifier == Modifier::kAlt) return std::nullopt;  // Alt and digits: a character code
    const char digit = kKeypadDigits[scan - kKeypadFirst];
    // Shift reverses Num Lock. With Num Lock on, 47h gives '7' as 0x4737, and with Shift as well
    // it gives Home, 0x4700; Ctrl goes past this to 0x7700.
    if (modifier != Modifier::kCtrl && num_lock != (modifier == Modifier::kShift)) {
      return static_cast<uint16_t>((scan << 8) | static_cast<uint8_t>(digit));
    }
    // The centre key has no named row, so it must be answered before the dereference in the next
    // step.
    if (scan == 0x4C) return modifier == Modifier::kCtrl ? 0x8F00 : 0x4C00;
    return NamedCode(*FindNamedByScan(scan), modifier);
  }
  for (const CharRow& row : kCharKeys) {
    if (row.scan != scan) continue;
    bool shifted = modifier == Modifier::kShift;
    // Caps Lock reverses Shift for letters only: it makes 'a' into 'A', Shift then brings back
    // 'a', and '1' stays '1'.
    if (caps_lock && std::isalpha(static_cast<unsigned char>(row.normal))) shifted = !shifted;
    switch (modifier) {
      case Modifier::kCtrl: return Present(row.ctrl);
      case Modifier::kAlt: return Present(row.alt);
      default:
        return static_cast<uint16_t>((scan << 8) |
                                     static_cast<uint8_t>(shifted ? row.shifted : row.normal));
    }
  }
  // Escape, Enter, Tab, Backspace and the function keys end here; the cursor positions have
  // already returned above.
  if (const NamedRow* row = FindNamedByScan(scan)) return Present(NamedCode(*row, modifier));
  return std::nullopt;
}

// Inverts KeyCodeForScan by trying strokes until one makes the code, so the two cannot disagree
// when a table changes. A code that no stroke makes gives nullopt.
std::optional<KeyStroke> KeyStrokeFor(uint16_t code) {
  constexpr Modifier kModifiers[] = {Modifier::kNone, Modifier::kShift, Modifier::kCtrl,
                                     Modifier::kAlt};
  // The cursor codes come from the grey keys, whose codes carry E0 where the keypad's
  // carry 00.
  const uint16_t grey = (code & 0xFF) == 0 ? static_cast<uint16_t>(code | kGreyE0) : code;
  // Extended keys go first so that 0x4800 finds the grey Up key through 0x48E0, rather than the
  // keypad key, whose result depends on Num Lock.
  for (bool extended : {true, false}) {
    // 58h, the make code of F12, is the highest in the tables; a key added above it needs a higher
    // bound.
    for (int scan = 1; scan <= 0x58; ++scan) {
      // The plain key is tried first, so a code that is the same under several modifiers, such as
      // Space's 0x3920, gives a stroke without one.
      for (Modifier modifier : kModifiers) {
        KeyStroke key{static_cast<uint8_t>(scan), extended, modifier};
        std::optional<uint16_t> made = KeyCodeForScan(key);
        if (made && (*made == code || (extended && IsCursorBlock(key.scan) && *made == grey))) {
          return key;
        }
      }
    }
  }
  return std::nullopt;
}

// Shift, Ctrl, Alt and the lock keys make no code, so they are matched by their whole name before
// the rest goes through a code: "Ctrl-C" becomes 0x2E03, then scan 2Eh with Ctrl.
std::optional<KeyStroke> ParseKeyStroke(const std::string& name) {
  struct KeyName {
    const char* name;
    uint8_t scan;
    bool extended;
  };
  // clang-format off
  constexpr KeyName kKeysByName[] = {
    {"Shift", 0x2A, false}, {"LShift", 0x2A, false}, {"RShift", 0x36, false},
    {"Ctrl",  0x1D, false}, {"LCtrl",  0x1D, false}, {"RCtrl",  0x1D, true},
    {"Alt",   0x38, false}, {"LAlt",   0x38, false}, {"RAlt",   0x38, true},
    {"CapsLock", 0x3A, false}, {"NumLock", 0x45, false}, {"ScrollLock", 0x46, false},
  };
  // clang-format on
  for (const KeyName& key : kKeysByName) {
    if (EqualsIgnoreCase(name, key.name)) return KeyStroke{key.scan, key.extended, Modifier::kNone};
  }
  std::optional<uint16_t> code = ParseKeyName(name);
  if (!code) return std::nullopt;
  // A valid code can still give nullopt here: "0x0000" parses, but no key makes it.
  return KeyStrokeFor(*code);
}

}  // namespace vpc
