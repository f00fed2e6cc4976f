// Keys of a page: a browser names each key by its position (KeyboardEvent.code, as on a
// US 101/102-key keyboard whatever the reader's layout), and the PC knows each position
// by its set-1 scan code. The translator keeps the shift state that the make and break
// codes of the modifier keys give and turns each press into the BIOS key code it types.
#ifndef VORK_VPC_WEB_KEYS_H_
#define VORK_VPC_WEB_KEYS_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace vpc::web {

// Set-1 scan codes: a make code below 0x80, its break code with bit 7 set; extended keys
// carry the E0 prefix in the high byte (0xE048 is the Up arrow of the cursor block).
inline constexpr uint16_t kExtendedPrefix = 0xE000;
inline constexpr uint8_t kBreakBit = 0x80;
// Pause has no break code and a make sequence of its own (E1 1D 45 E1 9D C5); with Ctrl
// it is Break. It is named here by this code, which no other key has.
inline constexpr uint16_t kPauseCode = 0xE11D;

// The set-1 make code of the key at position `code`; nothing where a PC keyboard has no
// such key (the browser's media and launch keys).
std::optional<uint16_t> Set1CodeFor(std::string_view code);

// The bytes port 60h gives for a press (`down`) or release of the key with make code
// `make`, in order; returns how many were written into `out` (at most 6).
int Set1Bytes(uint16_t make, bool down, uint8_t out[6]);

enum class KeyAction : uint8_t { kNone, kType, kBreak };

struct KeyResult {
  KeyAction action = KeyAction::kNone;
  uint16_t code = 0;  // kType: the BIOS key code (scan code high, character low)
};

// What the keyboard BIOS makes of make and break codes: Shift, Ctrl and Alt held, Caps
// Lock and Num Lock toggled, and the key code of every press (a repeat is a press too).
class KeyTranslator {
 public:
  KeyResult Event(uint16_t make, bool down);

  bool shift() const { return left_shift_ || right_shift_; }
  bool ctrl() const { return left_ctrl_ || right_ctrl_; }
  bool alt() const { return left_alt_ || right_alt_; }
  bool caps_lock() const { return caps_lock_; }
  bool num_lock() const { return num_lock_; }
  // Every key up, as when the page loses focus and its releases go elsewhere.
  void ReleaseAll();

 private:
  bool left_shift_ = false, right_shift_ = false;
  bool left_ctrl_ = false, right_ctrl_ = false;
  bool left_alt_ = false, right_alt_ = false;
  bool caps_lock_ = false;
  // Most BIOS set-ups start with Num Lock on.
  bool num_lock_ = true;
};

}  // namespace vpc::web

#endif  // VORK_VPC_WEB_KEYS_H_
