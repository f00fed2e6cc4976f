// Key sequences from the xterm control sequence list (CSI/SS3 cursor and function keys,
// modifier parameter 1 + shift 1 + alt 2 + ctrl 4), the VT220 and rxvt manuals (CSI n ~,
// rxvt's $ ^ @ suffixes and SS3 a-d), the Linux console's CSI [ A-E for F1-F5, the kitty
// keyboard protocol (CSI code ; modifiers u, its private-use key numbers), the xterm
// mouse reports (SGR CSI < b ; x ; y M/m and X10 CSI M b x y) and DECRQSS answers
// (DCS 1 $ r Pt ST for a valid request, DCS 0 $ r ST for another).
#include "vpc/host/input.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "vpc/bios/keycodes.h"
#include "vpc/bios/typing.h"
#include "vpc/core/cp437.h"
#include "vpc/mouse/mouse.h"

namespace vpc::host {

namespace {

constexpr uint8_t kEsc = 0x1B;
// A control sequence longer than this is garbage; it is dropped.
constexpr size_t kMaxSequence = 64;
constexpr int kMaxParameters = 8;
constexpr int kMaxParameterValue = 1000000;

// Modifier bits of the xterm and kitty parameter (its value minus one).
constexpr int kModShift = 1;
constexpr int kModAlt = 2;
constexpr int kModCtrl = 4;

// kitty's numbers for keys without a character.
constexpr int kKittyPause = 57362;
constexpr int kKittyKeypadFirst = 57399;  // KP_0 .. KP_9, then the keypad's other keys
constexpr int kKittyKeypadEnter = 57414;
constexpr int kKittyPrivateFirst = 57344;

void Key(std::optional<uint16_t> code, std::vector<InputEvent>* out) {
  if (code) out->push_back({InputKind::kKey, *code});
}

void Emit(InputKind kind, std::vector<InputEvent>* out) {
  out->push_back({kind});
}

void Named(NamedKey key, Modifier modifier, std::vector<InputEvent>* out) {
  Key(KeyCodeFor(key, modifier), out);
}

// The PC keeps one modifier per key: Alt before Ctrl before Shift, as its BIOS does.
Modifier FromBits(int bits) {
  if (bits & kModAlt) return Modifier::kAlt;
  if (bits & kModCtrl) return Modifier::kCtrl;
  if (bits & kModShift) return Modifier::kShift;
  return Modifier::kNone;
}

// `parameter`: the modifier parameter as sent (absent or 1: none).
Modifier FromParameter(int parameter, bool alt) {
  int bits = parameter > 1 ? parameter - 1 : 0;
  if (alt) bits |= kModAlt;
  return FromBits(bits);
}

char Lower(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
}

// A printable ASCII character, typed alone or with Alt (ESC before it).
void Printable(char ch, bool alt, std::vector<InputEvent>* out) {
  if (alt) {
    Key(KeyCodeForCharWith(Lower(ch), Modifier::kAlt), out);
  } else {
    Key(KeyCodeForChar(ch), out);
  }
}

// A C0 control byte or DEL, typed alone or with Alt.
void Control(uint8_t byte, bool alt, std::vector<InputEvent>* out) {
  Modifier with_alt = alt ? Modifier::kAlt : Modifier::kNone;
  switch (byte) {
    case 0x0D: Named(NamedKey::kEnter, with_alt, out); return;
    case 0x09: Named(NamedKey::kTab, with_alt, out); return;
    // Terminals send DEL or BS for Backspace, whichever their settings say.
    case 0x7F:
    case 0x08: Named(NamedKey::kBackspace, with_alt, out); return;
    case 0x00: Key(KeyCodeForCharWith('2', alt ? Modifier::kAlt : Modifier::kCtrl), out); return;
    case 0x1E: Key(KeyCodeForCharWith('6', alt ? Modifier::kAlt : Modifier::kCtrl), out); return;
    case 0x1F: Key(KeyCodeForCharWith('-', alt ? Modifier::kAlt : Modifier::kCtrl), out); return;
    default: break;
  }
  if (!alt) {
    if (byte == kQuitKeyByte) return Emit(InputKind::kQuitKey, out);
    if (byte == kBreakKeyByte) return Emit(InputKind::kBreakKey, out);
    if (byte == 0x1A) return Emit(InputKind::kSuspend, out);
  }
  if (byte == kQuitKeyByte) return Key(KeyCodeForCharWith('\\', Modifier::kAlt), out);
  if (byte == kBreakKeyByte) return Key(KeyCodeForCharWith(']', Modifier::kAlt), out);
  if (byte >= 0x01 && byte <= 0x1A) {
    char letter = static_cast<char>('a' + byte - 1);
    Key(KeyCodeForCharWith(letter, alt ? Modifier::kAlt : Modifier::kCtrl), out);
  }
}

// CSI n ~ keys of the VT220, xterm, rxvt and the Linux console.
void TildeKey(int number, Modifier modifier, std::vector<InputEvent>* out) {
  switch (number) {
    case 1:
    case 7: return Named(NamedKey::kHome, modifier, out);
    case 2: return Named(NamedKey::kIns, modifier, out);
    case 3: return Named(NamedKey::kDel, modifier, out);
    case 4:
    case 8: return Named(NamedKey::kEnd, modifier, out);
    case 5: return Named(NamedKey::kPgUp, modifier, out);
    case 6: return Named(NamedKey::kPgDn, modifier, out);
    case 23: return Named(NamedKey::kF11, modifier, out);
    case 24: return Named(NamedKey::kF12, modifier, out);
    default: break;
  }
  if (number >= 11 && number <= 15) {
    return Named(static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + number - 11), modifier,
                 out);
  }
  if (number >= 17 && number <= 21) {
    return Named(static_cast<NamedKey>(static_cast<int>(NamedKey::kF6) + number - 17), modifier,
                 out);
  }
  // rxvt and the Linux console send Shift-F3 to Shift-F10 as the VT220's F13 to F20.
  static constexpr struct {
    int number;
    NamedKey key;
  } kShifted[] = {{25, NamedKey::kF3}, {26, NamedKey::kF4}, {28, NamedKey::kF5},
                  {29, NamedKey::kF6}, {31, NamedKey::kF7}, {32, NamedKey::kF8},
                  {33, NamedKey::kF9}, {34, NamedKey::kF10}};
  for (const auto& row : kShifted) {
    if (row.number == number) {
      return Named(row.key, modifier == Modifier::kNone ? Modifier::kShift : modifier, out);
    }
  }
  // 200/201 (bracketed paste) and anything else: no key.
}

std::optional<NamedKey> LetterKey(char final_byte) {
  switch (final_byte) {
    case 'A': return NamedKey::kUp;
    case 'B': return NamedKey::kDown;
    case 'C': return NamedKey::kRight;
    case 'D': return NamedKey::kLeft;
    case 'H': return NamedKey::kHome;
    case 'F': return NamedKey::kEnd;
    case 'P': return NamedKey::kF1;
    case 'Q': return NamedKey::kF2;
    case 'R': return NamedKey::kF3;
    case 'S': return NamedKey::kF4;
    default: return std::nullopt;
  }
}

// A key of the kitty keyboard protocol: a Unicode code point or a private-use number.
void KittyKey(int code, Modifier modifier, std::vector<InputEvent>* out) {
  switch (code) {
    case 27: return Named(NamedKey::kEscape, modifier, out);
    case 13:
    case kKittyKeypadEnter: return Named(NamedKey::kEnter, modifier, out);
    case 9: return Named(NamedKey::kTab, modifier, out);
    case 8:
    case 127: return Named(NamedKey::kBackspace, modifier, out);
    case kKittyPause:
      if (modifier == Modifier::kCtrl) Emit(InputKind::kCtrlBreak, out);
      return;
    default: break;
  }
  if (code >= 0x20 && code < 0x7F) {
    char ch = Lower(static_cast<char>(code));
    if (modifier == Modifier::kCtrl) {
      if (ch == '\\') return Emit(InputKind::kQuitKey, out);
      if (ch == ']') return Emit(InputKind::kBreakKey, out);
      if (ch == 'z') return Emit(InputKind::kSuspend, out);
    }
    return Key(KeyCodeForCharWith(ch, modifier), out);
  }
  if (code >= kKittyKeypadFirst && code <= kKittyKeypadFirst + 16) {
    // KP_0-KP_9, KP_DECIMAL, KP_DIVIDE, KP_MULTIPLY, KP_SUBTRACT, KP_ADD, KP_ENTER, KP_EQUAL.
    static constexpr char kKeypadChars[] = "0123456789./*-+\r=";
    return Key(KeyCodeForChar(kKeypadChars[code - kKittyKeypadFirst]), out);
  }
  // KP_LEFT .. KP_DELETE, in kitty's order.
  static constexpr NamedKey kKeypadKeys[] = {
      NamedKey::kLeft, NamedKey::kRight, NamedKey::kUp,  NamedKey::kDown, NamedKey::kPgUp,
      NamedKey::kPgDn, NamedKey::kHome,  NamedKey::kEnd, NamedKey::kIns,  NamedKey::kDel};
  constexpr int kKeypadLeft = 57417;
  if (code >= kKeypadLeft && code < kKeypadLeft + 10) {
    return Named(kKeypadKeys[code - kKeypadLeft], modifier, out);
  }
  if (code >= 0x80 && code < kKittyPrivateFirst &&
      (modifier == Modifier::kNone || modifier == Modifier::kShift)) {
    int byte = Cp437FromUnicode(static_cast<uint32_t>(code));
    if (byte >= 0) Key(static_cast<uint16_t>(byte), out);
  }
}

// Whether the SGR parameters of a DECRQSS answer keep the background 1,2,3 in direct
// colour, written with semicolons or colons, with or without the colour space field.
bool KeepsDirectColour(std::string_view parameters) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t i = 0; i <= parameters.size(); ++i) {
    if (i == parameters.size() || parameters[i] == ';' || parameters[i] == ':') {
      fields.push_back(parameters.substr(start, i - start));
      start = i + 1;
    }
  }
  for (size_t i = 0; i + 4 < fields.size(); ++i) {
    if (fields[i] != "48" || fields[i + 1] != "2") continue;
    size_t at = i + 2;
    if (fields[at].empty() && at + 3 < fields.size()) ++at;
    if (fields[at] == "1" && fields[at + 1] == "2" && fields[at + 2] == "3") return true;
  }
  return false;
}

}  // namespace

std::string DescribeEvent(const InputEvent& event) {
  char text[64];
  switch (event.kind) {
    case InputKind::kKey: std::snprintf(text, sizeof text, "key %04X", event.code); break;
    case InputKind::kCtrlBreak: return "Ctrl-Break";
    case InputKind::kBreakKey: return "break key";
    case InputKind::kQuitKey: return "quit key";
    case InputKind::kSuspend: return "suspend";
    case InputKind::kSlowerKey: return "slower key";
    case InputKind::kFasterKey: return "faster key";
    case InputKind::kMouse:
      std::snprintf(text, sizeof text, "mouse column %d row %d buttons %d", event.column, event.row,
                    event.buttons);
      break;
    case InputKind::kKeyDown: std::snprintf(text, sizeof text, "down %03X", event.code); break;
    case InputKind::kKeyUp: std::snprintf(text, sizeof text, "up %03X", event.code); break;
    case InputKind::kKittyFlags:
      std::snprintf(text, sizeof text, "kitty flags %d", event.code);
      break;
    case InputKind::kDeviceAttributes:
      return event.code & kAttributeSixel ? "device attributes with sixel" : "device attributes";
    case InputKind::kColourReport:
      std::snprintf(text, sizeof text, "colour report %d", event.code);
      break;
    case InputKind::kGraphicsReply: return event.code ? "graphics OK" : "graphics refused";
  }
  return text;
}

void KeyEventsOf(const InputEvent& event, std::vector<KeyEvent>* out) {
  switch (event.kind) {
    case InputKind::kKey: TypeCode(event.code, out); break;
    case InputKind::kKeyDown:
    case InputKind::kKeyUp:
      out->push_back(KeyEvent::Key(static_cast<uint8_t>(event.code), event.code > 0xFF,
                                   event.kind == InputKind::kKeyDown));
      break;
    case InputKind::kCtrlBreak: TypeCtrlBreak(out); break;
    default: break;
  }
}

void InputDecoder::Mouse(int b, int column, int row, bool released, std::vector<InputEvent>* out) {
  // Wheel reports (64) and the extra buttons (128) have no PC meaning.
  if (b & (64 | 128)) return;
  int button = b & 3;
  uint16_t mask = button == 0   ? kMouseLeft
                  : button == 1 ? kMouseMiddle
                  : button == 2 ? kMouseRight
                                : 0;
  if (released) {
    // A release that names no button releases them all.
    buttons_ = mask == 0 ? 0 : static_cast<uint16_t>(buttons_ & ~mask);
  } else if ((b & 32) != 0 && mask == 0) {
    // Motion with no button held.
    buttons_ = 0;
  } else {
    buttons_ = static_cast<uint16_t>(buttons_ | mask);
  }
  out->push_back({InputKind::kMouse, 0, std::max(column, 0), std::max(row, 0), buttons_});
}

size_t InputDecoder::DecodeSs3(std::string_view bytes, size_t start, bool alt, bool force,
                               std::vector<InputEvent>* out) {
  size_t n = bytes.size();
  size_t i = start;
  if (i >= n) {
    if (!force) return 0;
    // ESC O alone was Alt with a capital O.
    Key(KeyCodeForCharWith('o', Modifier::kAlt), out);
    return n;
  }
  // Old xterms put the modifier between SS3 and the key: ESC O 5 A.
  int modifier = 0;
  while (i < n && bytes[i] >= '0' && bytes[i] <= '9' && i - start < 4) {
    modifier = modifier * 10 + (bytes[i] - '0');
    ++i;
  }
  if (i >= n) return force ? n : 0;
  char final_byte = bytes[i];
  Modifier mod = FromParameter(modifier, alt);
  if (auto key = LetterKey(final_byte)) {
    Named(*key, mod, out);
  } else if (final_byte >= 'a' && final_byte <= 'd') {
    // rxvt's Ctrl with the arrows.
    static constexpr NamedKey kArrows[] = {NamedKey::kUp, NamedKey::kDown, NamedKey::kRight,
                                           NamedKey::kLeft};
    Named(kArrows[final_byte - 'a'], Modifier::kCtrl, out);
  } else if (final_byte == 'M') {
    Named(NamedKey::kEnter, mod, out);
  } else if (final_byte >= 'j' && final_byte <= 'y') {
    // The keypad in application mode: * + , - . / then 0-9.
    static constexpr char kKeypad[] = "*+,-./0123456789";
    Key(KeyCodeForChar(kKeypad[final_byte - 'j']), out);
  } else if (final_byte == 'X') {
    Key(KeyCodeForChar('='), out);
  }
  return i + 1;
}

size_t InputDecoder::DecodeCsi(std::string_view bytes, size_t start, bool alt, bool force,
                               std::vector<InputEvent>* out) {
  size_t n = bytes.size();
  size_t i = start;
  if (i >= n) {
    if (!force) return 0;
    // ESC [ alone was Alt-[.
    Key(KeyCodeForCharWith('[', Modifier::kAlt), out);
    return n;
  }
  if (bytes[i] == '[') {
    // The Linux console's F1-F5: CSI [ A to CSI [ E.
    if (i + 1 >= n) return force ? n : 0;
    char key = bytes[i + 1];
    if (key >= 'A' && key <= 'E') {
      Named(static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + key - 'A'),
            alt ? Modifier::kAlt : Modifier::kNone, out);
    }
    return i + 2;
  }
  if (bytes[i] == 'M') {
    // X10 mouse report: button, column and row as bytes offset by 32; button 3 without
    // motion is the release of whichever button was held.
    if (i + 3 >= n) return force ? n : 0;
    int b = static_cast<uint8_t>(bytes[i + 1]) - 32;
    int x = static_cast<uint8_t>(bytes[i + 2]) - 33;
    int y = static_cast<uint8_t>(bytes[i + 3]) - 33;
    Mouse(b, x, y, (b & 3) == 3 && (b & 32) == 0, out);
    return i + 4;
  }

  char marker = 0;
  if (bytes[i] == '<' || bytes[i] == '=' || bytes[i] == '>' || bytes[i] == '?') marker = bytes[i++];
  int parameters[kMaxParameters];
  int count = 0;
  int current = -1;
  bool in_sub_parameter = false;
  // kitty's event type: the sub-parameter of the modifiers (1 press, 2 repeat, 3 release).
  int event_type = 1;
  char final_byte = 0;
  for (; i < n; ++i) {
    char c = bytes[i];
    if (i - start > kMaxSequence) return i;
    if (c >= '0' && c <= '9') {
      if (!in_sub_parameter) {
        current = std::min((current < 0 ? 0 : current) * 10 + (c - '0'), kMaxParameterValue);
      } else if (count == 1) {
        event_type = c - '0';
      }
    } else if (c == ';') {
      if (count < kMaxParameters) parameters[count++] = current;
      current = -1;
      in_sub_parameter = false;
    } else if (c == ':') {
      in_sub_parameter = true;
    } else if (c == '$' && marker == 0) {
      // rxvt's Shift with a CSI n ~ key ends in '$' instead.
      final_byte = c;
      break;
    } else if (c >= 0x20 && c <= 0x2F) {
      // An intermediate byte (replies such as DECRPM); nothing here needs it.
    } else if (c >= 0x40 && c <= 0x7E) {
      final_byte = c;
      break;
    } else {
      // Not part of a sequence: drop what came before and decode the byte afresh.
      return i;
    }
  }
  if (final_byte == 0) return force ? n : 0;
  if (count < kMaxParameters) parameters[count++] = current;
  auto parameter = [&](int index) { return index < count ? parameters[index] : -1; };

  if (marker == '<') {
    if (final_byte != 'M' && final_byte != 'm') return i + 1;
    Mouse(std::max(parameter(0), 0), parameter(1) - 1, parameter(2) - 1, final_byte == 'm', out);
    return i + 1;
  }
  if (marker == '?') {
    if (final_byte == 'u') {
      out->push_back({InputKind::kKittyFlags, static_cast<uint16_t>(std::max(parameter(0), 0))});
    } else if (final_byte == 'c') {
      // The attributes may be more than the parameters kept; look for 4 in all of them.
      uint16_t attributes = 0;
      std::string_view list = bytes.substr(start, i - start);
      size_t from = 0;
      while (from <= list.size()) {
        size_t end = std::min(list.find(';', from), list.size());
        if (list.substr(from, end - from) == "4" || list.substr(from, end - from) == "?4")
          attributes |= kAttributeSixel;
        from = end + 1;
      }
      out->push_back({InputKind::kDeviceAttributes, attributes});
    }
    return i + 1;
  }
  if (marker != 0) return i + 1;

  Modifier modifier = FromParameter(parameter(1), alt);
  // Ctrl-Alt-PgUp and Ctrl-Alt-PgDn step the PC's speed: the PC's BIOS makes the same
  // code of them as of Alt alone, so no DOS program tells them apart. rxvt sends them
  // as Alt with its Ctrl form of the key.
  const int bits = (parameter(1) > 1 ? parameter(1) - 1 : 0) | (alt ? kModAlt : 0);
  const bool ctrl_alt = (final_byte == '~' && (bits & (kModAlt | kModCtrl)) == (kModAlt | kModCtrl)) ||
                        (final_byte == '^' && alt);
  if (ctrl_alt && (parameter(0) == 5 || parameter(0) == 6)) {
    if (event_type == 1) Emit(parameter(0) == 5 ? InputKind::kFasterKey : InputKind::kSlowerKey, out);
    return i + 1;
  }
  if (key_events_) {
    KeyEvent(final_byte, parameter(0), modifier, alt, event_type, out);
  } else {
    CsiKey(final_byte, parameter(0), modifier, alt, out);
  }
  return i + 1;
}

void InputDecoder::CsiKey(char final_byte, int key, Modifier modifier, bool alt,
                          std::vector<InputEvent>* out) {
  if (auto named = LetterKey(final_byte)) {
    Named(*named, modifier, out);
    return;
  }
  switch (final_byte) {
    case 'Z':
      // Back-tab: Shift-Tab, unless Ctrl or Alt came with it.
      Named(NamedKey::kTab, modifier == Modifier::kNone ? Modifier::kShift : modifier, out);
      break;
    case 'a':
    case 'b':
    case 'c':
    case 'd': {
      // rxvt's Shift with the arrows.
      static constexpr NamedKey kArrows[] = {NamedKey::kUp, NamedKey::kDown, NamedKey::kRight,
                                             NamedKey::kLeft};
      Named(kArrows[final_byte - 'a'], alt ? Modifier::kAlt : Modifier::kShift, out);
      break;
    }
    case '~': TildeKey(key, modifier, out); break;
    case '$': TildeKey(key, alt ? Modifier::kAlt : Modifier::kShift, out); break;
    case '^':
    case '@': TildeKey(key, alt ? Modifier::kAlt : Modifier::kCtrl, out); break;
    case 'u':
      if (key >= 0) KittyKey(key, modifier, out);
      break;
    default: break;  // focus reports, the keypad's 5 and others: no key
  }
}

void InputDecoder::KeyEvent(char final_byte, int key, Modifier modifier, bool alt, int event_type,
                            std::vector<InputEvent>* out) {
  const bool down = event_type != 3;
  // kitty's numbers of the lock and modifier keys, and their make codes (100h: E0).
  struct ModifierKey {
    int kitty;
    uint16_t make;
  };
  static constexpr ModifierKey kModifierKeys[] = {
      {57358, 0x3A}, {57359, 0x46}, {57360, 0x45},  {57441, 0x2A},  {57442, 0x1D},
      {57443, 0x38}, {57447, 0x36}, {57448, 0x11D}, {57449, 0x138},
  };
  if (final_byte == 'u') {
    for (const ModifierKey& m : kModifierKeys) {
      if (m.kitty == key) {
        out->push_back({down ? InputKind::kKeyDown : InputKind::kKeyUp, m.make});
        return;
      }
    }
  }
  std::vector<InputEvent> typed;
  CsiKey(final_byte, key, modifier, alt, &typed);
  // The host keys and Ctrl-Break act when pressed, as before.
  for (const InputEvent& event : typed) {
    if (event.kind != InputKind::kKey) {
      if (event_type == 1) out->push_back(event);
      return;
    }
  }
  // The key itself, whatever the modifiers (they came as keys of their own).
  std::vector<InputEvent> plain;
  CsiKey(final_byte, key, Modifier::kNone, false, &plain);
  if (plain.size() == 1) {
    if (std::optional<KeyStroke> stroke = KeyStrokeFor(plain[0].code)) {
      uint16_t make = static_cast<uint16_t>(stroke->scan | (stroke->extended ? 0x100 : 0));
      out->push_back({down ? InputKind::kKeyDown : InputKind::kKeyUp, make});
      return;
    }
  }
  // A character no key of the PC has: typed when pressed.
  if (down) out->insert(out->end(), typed.begin(), typed.end());
}

size_t InputDecoder::DecodeDcs(std::string_view bytes, bool force, std::vector<InputEvent>* out) {
  size_t end = bytes.find("\x1b\\", 2);
  if (end == std::string_view::npos) {
    if (bytes.size() > kMaxSequence) return bytes.size();  // garbage: dropped
    return force ? bytes.size() : 0;
  }
  std::string_view body = bytes.substr(2, end - 2);
  if (body.size() >= 4 && body.substr(1, 2) == "$r" && body.back() == 'm') {
    bool kept = body[0] == '1' && KeepsDirectColour(body.substr(3, body.size() - 4));
    out->push_back({InputKind::kColourReport, static_cast<uint16_t>(kept ? 1 : 0)});
  } else if (body.substr(0, 3) == "0$r") {
    out->push_back({InputKind::kColourReport, 0});
  }
  return end + 2;
}

size_t InputDecoder::DecodeEscape(std::string_view bytes, bool force,
                                  std::vector<InputEvent>* out) {
  size_t n = bytes.size();
  if (n == 1) {
    if (!force) return 0;
    Named(NamedKey::kEscape, Modifier::kNone, out);
    return 1;
  }
  uint8_t next = static_cast<uint8_t>(bytes[1]);
  if (next == '[') return DecodeCsi(bytes, 2, false, force, out);
  // ESC P is Alt-P too; an answer goes on with its status digit.
  if (next == 'P') {
    if (n == 2 && !force) return 0;
    if (n > 2 && (bytes[2] == '0' || bytes[2] == '1')) return DecodeDcs(bytes, force, out);
  }
  if (next == 'O') return DecodeSs3(bytes, 2, false, force, out);
  if (next == '_') return DecodeApc(bytes, force, out);
  if (next == kEsc) {
    // ESC ESC: Alt with Escape, or Alt with a key that is a sequence of its own.
    if (n == 2) {
      if (!force) return 0;
      Named(NamedKey::kEscape, Modifier::kAlt, out);
      return 2;
    }
    if (bytes[2] == '[') return DecodeCsi(bytes, 3, true, force, out);
    if (bytes[2] == 'O') return DecodeSs3(bytes, 3, true, force, out);
    Named(NamedKey::kEscape, Modifier::kAlt, out);
    return 2;
  }
  if (next < 0x20 || next == 0x7F) {
    Control(next, true, out);
    return 2;
  }
  if (next < 0x80) {
    Printable(static_cast<char>(next), true, out);
    return 2;
  }
  // Escape before a non-ASCII character: the PC has no Alt form of it.
  Named(NamedKey::kEscape, Modifier::kNone, out);
  return 1;
}

size_t InputDecoder::DecodeApc(std::string_view bytes, bool force, std::vector<InputEvent>* out) {
  // Terminals answer in a few dozen bytes; anything longer is not a reply of theirs.
  constexpr size_t kLongestReply = 4096;
  size_t end = bytes.find("\x1b\\", 2);
  if (end == std::string_view::npos) {
    if (!force && bytes.size() < kLongestReply) return 0;
    return bytes.size();
  }
  std::string_view body = bytes.substr(2, end - 2);
  if (!body.empty() && body[0] == 'G') {
    bool ok = body.find(";OK") != std::string_view::npos;
    out->push_back({InputKind::kGraphicsReply, static_cast<uint16_t>(ok ? 1 : 0)});
  }
  return end + 2;
}

size_t InputDecoder::DecodeOne(std::string_view bytes, bool force, std::vector<InputEvent>* out) {
  uint8_t lead = static_cast<uint8_t>(bytes[0]);
  if (lead == kEsc) return DecodeEscape(bytes, force, out);
  if (lead < 0x20 || lead == 0x7F) {
    Control(lead, false, out);
    return 1;
  }
  if (lead < 0x80) {
    Printable(static_cast<char>(lead), false, out);
    return 1;
  }
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead >= 0xF8) return 1;  // a stray continuation byte
  if (bytes.size() < length) return force ? bytes.size() : 0;
  uint32_t code_point = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    uint8_t byte = static_cast<uint8_t>(bytes[k]);
    if ((byte & 0xC0) != 0x80) return k;  // broken: drop the bytes before this one
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  int cp437 = Cp437FromUnicode(code_point);
  // Characters without a key of their own arrive as Alt-keypad entry does: scan code 0.
  if (cp437 >= 0) Key(static_cast<uint16_t>(cp437), out);
  return length;
}

void InputDecoder::Drain(bool force, std::vector<InputEvent>* out) {
  std::string_view view(buffer_);
  size_t at = 0;
  while (at < view.size()) {
    size_t used = DecodeOne(view.substr(at), force, out);
    if (used == 0) break;
    at += used;
  }
  buffer_.erase(0, at);
}

void InputDecoder::Feed(std::string_view bytes, uint64_t now_us, std::vector<InputEvent>* out) {
  if (bytes.empty()) return;
  buffer_.append(bytes);
  last_input_us_ = now_us;
  Drain(false, out);
}

void InputDecoder::Expire(uint64_t now_us, std::vector<InputEvent>* out) {
  if (buffer_.empty() || now_us < deadline_us()) return;
  Drain(true, out);
}

}  // namespace vpc::host
