#include "vpc/bios/typing.h"

#include "vpc/devices/keyboard_controller.h"

namespace vpc {

namespace {

constexpr uint8_t kScanScrollLock = 0x46;
// Make codes of the keypad digits 0-9.
constexpr uint8_t kKeypadScan[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

uint8_t ModifierScan(Modifier modifier) {
  switch (modifier) {
    case Modifier::kShift: return kScanLeftShift;
    case Modifier::kCtrl: return kScanCtrl;
    case Modifier::kAlt: return kScanAlt;
    case Modifier::kNone: break;
  }
  return 0;
}

// `character` goes with the key's press, which is when the BIOS stores the code.
void Stroke(const KeyStroke& key, bool down, uint8_t character, std::vector<KeyEvent>* out) {
  const uint8_t modifier = ModifierScan(key.modifier);
  if (down && modifier != 0) out->push_back(KeyEvent::Key(modifier, false, true));
  out->push_back(KeyEvent::Key(key.scan, key.extended, down, down ? character : 0));
  if (!down && modifier != 0) out->push_back(KeyEvent::Key(modifier, false, false));
}

}  // namespace

void TypeStroke(const KeyStroke& key, bool down, std::vector<KeyEvent>* out) {
  Stroke(key, down, 0, out);
}

void TypeCode(uint16_t code, std::vector<KeyEvent>* out) {
  const uint8_t ch = static_cast<uint8_t>(code);
  // The grey keys' E0 is no character the host meant.
  const uint8_t meant = ch == 0xE0 ? 0 : ch;
  if (std::optional<KeyStroke> key = KeyStrokeFor(code)) {
    Stroke(*key, true, meant, out);
    Stroke(*key, false, 0, out);
    return;
  }
  if (ch == 0 || (code >> 8) != 0) {
    out->push_back(KeyEvent::Keyless(code));
    return;
  }
  // Alt held while the character's number is typed on the keypad; the BIOS stores the
  // character when Alt is let go.
  out->push_back(KeyEvent::Key(kScanAlt, false, true));
  const int digits[] = {ch / 100, ch / 10 % 10, ch % 10};
  for (int digit : digits) {
    out->push_back(KeyEvent::Key(kKeypadScan[digit], false, true));
    out->push_back(KeyEvent::Key(kKeypadScan[digit], false, false));
  }
  out->push_back(KeyEvent::Key(kScanAlt, false, false, ch));
}

void TypeCode(KeyboardController& keyboard, uint16_t code) {
  std::vector<KeyEvent> keys;
  TypeCode(code, &keys);
  keyboard.Keys(keys);
}

void TypeCtrlBreak(std::vector<KeyEvent>* out) {
  const KeyStroke pause_with_ctrl{kScanScrollLock, true, Modifier::kCtrl};
  Stroke(pause_with_ctrl, true, 0, out);
  Stroke(pause_with_ctrl, false, 0, out);
}

}  // namespace vpc
