// Key positions from the UI Events KeyboardEvent code values (W3C) and their set-1 scan
// codes from the IBM PC/AT keyboard tables for the 101/102-key keyboard.
#include "vpc/web/keys.h"

namespace vpc::web {

namespace {

// Pairs a browser position name with its make code. The code takes 16 bits because extended keys
// keep their prefix in the high byte.
struct KeyRow {
  const char* code;
  uint16_t make;
};

// clang-format off
constexpr KeyRow kKeys[] = {
  {"Escape",         0x01},
  {"Digit1",         0x02},
  {"Digit2",         0x03},
  {"Digit3",         0x04},
  {"Digit4",         0x05},
  {"Digit5",         0x06},
  {"Digit6",         0x07},
  {"Digit7",         0x08},
  {"Digit8",         0x09},
  {"Digit9",         0x0A},
  {"Digit0",         0x0B},
  {"Minus",          0x0C},
  {"Equal",          0x0D},
  {"Backspace",      0x0E},
  {"Tab",            0x0F},
  {"KeyQ",           0x10},
  {"KeyW",           0x11},
  {"KeyE",           0x12},
  {"KeyR",           0x13},
  {"KeyT",           0x14},
  {"KeyY",           0x15},
  {"KeyU",           0x16},
  {"KeyI",           0x17},
  {"KeyO",           0x18},
  {"KeyP",           0x19},
  {"BracketLeft",    0x1A},
  {"BracketRight",   0x1B},
  {"Enter",          0x1C},
  {"ControlLeft",    0x1D},
  {"KeyA",           0x1E},
  {"KeyS",           0x1F},
  {"KeyD",           0x20},
  {"KeyF",           0x21},
  {"KeyG",           0x22},
  {"KeyH",           0x23},
  {"KeyJ",           0x24},
  {"KeyK",           0x25},
  {"KeyL",           0x26},
  {"Semicolon",      0x27},
  {"Quote",          0x28},
  {"Backquote",      0x29},
  {"ShiftLeft",      0x2A},
  {"Backslash",      0x2B},
  {"KeyZ",           0x2C},
  {"KeyX",           0x2D},
  {"KeyC",           0x2E},
  {"KeyV",           0x2F},
  {"KeyB",           0x30},
  {"KeyN",           0x31},
  {"KeyM",           0x32},
  {"Comma",          0x33},
  {"Period",         0x34},
  {"Slash",          0x35},
  {"ShiftRight",     0x36},
  {"NumpadMultiply", 0x37},
  {"AltLeft",        0x38},
  {"Space",          0x39},
  {"CapsLock",       0x3A},
  {"F1",             0x3B},
  {"F2",             0x3C},
  {"F3",             0x3D},
  {"F4",             0x3E},
  {"F5",             0x3F},
  {"F6",             0x40},
  {"F7",             0x41},
  {"F8",             0x42},
  {"F9",             0x43},
  {"F10",            0x44},
  {"NumLock",        0x45},
  {"ScrollLock",     0x46},
  {"Numpad7",        0x47},
  {"Numpad8",        0x48},
  {"Numpad9",        0x49},
  {"NumpadSubtract", 0x4A},
  {"Numpad4",        0x4B},
  {"Numpad5",        0x4C},
  {"Numpad6",        0x4D},
  {"NumpadAdd",      0x4E},
  {"Numpad1",        0x4F},
  {"Numpad2",        0x50},
  {"Numpad3",        0x51},
  {"Numpad0",        0x52},
  {"NumpadDecimal",  0x53},
  {"IntlBackslash",  0x56},
  {"F11",            0x57},
  {"F12",            0x58},
  {"NumpadEnter",    0xE01C},
  {"ControlRight",   0xE01D},
  {"NumpadDivide",   0xE035},
  {"PrintScreen",    0xE037},
  {"AltRight",       0xE038},
  {"Home",           0xE047},
  {"ArrowUp",        0xE048},
  {"PageUp",         0xE049},
  {"ArrowLeft",      0xE04B},
  {"ArrowRight",     0xE04D},
  {"End",            0xE04F},
  {"ArrowDown",      0xE050},
  {"PageDown",       0xE051},
  {"Insert",         0xE052},
  {"Delete",         0xE053},
  {"MetaLeft",       0xE05B},
  {"MetaRight",      0xE05C},
  {"ContextMenu",    0xE05D},
  {"Pause",          kPauseCode},
};
// clang-format on

}  // namespace

// Scans the table row by row for an exact, case-sensitive match, so "ArrowUp" gives 0xE048 and
// "arrowup" gives nothing. An empty name matches no row either.
std::optional<uint16_t> Set1CodeFor(std::string_view code) {
  for (const KeyRow& row : kKeys) {
    if (code == row.code) return row.make;
  }
  return std::nullopt;
}

namespace {

// Splits a table code into what a key event takes: 0xE048 becomes 0x48 with the extended flag set,
// and `down` alone tells press from release. Pause must not come through here: 0xE11D does not
// count as extended and would turn into 0x1D, the left Ctrl.
KeyEvent EventOf(uint16_t make, bool down) {
  return KeyEvent::Key(static_cast<uint8_t>(make & 0x7F), IsExtended(make), down);
}

}  // namespace

void HeldKeys::Key(std::string_view code, bool down, std::vector<KeyEvent>* out) {
  std::optional<uint16_t> make = Set1CodeFor(code);
  if (!make) return;
  // Pause is dealt with before Event, so it is never recorded as held and LetGoOfAll has no
  // release to make for it.
  if (*make == kPauseCode) {
    if (!down) return;
    // The answer comes from held_, so Ctrl counts only if its own press went through this object
    // first.
    if (ctrl()) {
      // Press and release go out together, because letting go of Pause later produces nothing and
      // Break would otherwise stay down.
      out->push_back(EventOf(kBreakCode, true));
      out->push_back(EventOf(kBreakCode, false));
    } else {
      out->push_back({KeyKind::kPause});
    }
    return;
  }
  // Event updates the held set and also decides whether the PC hears of it: a repeat passes as
  // another press, while a release without a recorded press is dropped.
  if (Event(*make, down)) out->push_back(EventOf(*make, down));
}

// TakeAll empties the set, so if the browser still reports one of these releases afterwards, Event
// refuses it and the PC does not get it twice.
void HeldKeys::LetGoOfAll(std::vector<KeyEvent>* out) {
  for (uint16_t make : TakeAll()) out->push_back(EventOf(make, false));
}

bool HeldKeys::Event(uint16_t make, bool down) {
  if (down) {
    // A repeat leaves the set as it was, so one release is enough however many presses came before
    // it.
    held_.insert(make);
    return true;
  }
  return held_.erase(make) != 0;
}

std::vector<uint16_t> HeldKeys::TakeAll() {
  // The copy has to come before the clear. The set is sorted, so left Ctrl (0x1D) comes ahead of
  // the Up arrow (0xE048), whichever was pressed first.
  std::vector<uint16_t> keys(held_.begin(), held_.end());
  held_.clear();
  return keys;
}

}  // namespace vpc::web
