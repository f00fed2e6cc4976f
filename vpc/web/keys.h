// Keys of a page: a browser names each key by its position (KeyboardEvent.code, as on a
// US 101/102-key keyboard whatever the reader's layout), and the PC knows each position
// by its set-1 scan code. The page hands the PC key events of those positions; its
// keyboard BIOS makes key codes and the shift state itself. The page only keeps track of
// what is held down.
#ifndef VORK_VPC_WEB_KEYS_H_
#define VORK_VPC_WEB_KEYS_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "vpc/devices/key_event.h"

namespace vpc::web {

// Set-1 make codes below 0x80; extended keys carry the E0 prefix in the high byte
// (0xE048 is the Up arrow of the cursor block).
inline constexpr uint16_t kExtendedKey = 0xE000;
// Pause has no break code and a make sequence of its own (E1 1D 45 E1 9D C5); with Ctrl
// it is Break (E0 46 E0 C6). It is named here by this code, which no other key has.
inline constexpr uint16_t kPauseCode = 0xE11D;
inline constexpr uint16_t kBreakCode = 0xE046;

inline bool IsExtended(uint16_t make) {
  return (make & 0xFF00) == kExtendedKey;
}

// The set-1 make code of the key at position `code`; nothing where a PC keyboard has no
// such key (the browser's media and launch keys).
std::optional<uint16_t> Set1CodeFor(std::string_view code);

// The keys held down on the page, so that when the page loses the keyboard (and the
// browser sends their releases elsewhere) the PC lets go of them too.
class HeldKeys {
 public:
  // The key events for the key at position `code` going down (a repeat too) or up: its
  // press or release; for Pause, the Pause key, or Ctrl-Break while a Ctrl is held. None
  // for a position the PC has no key for, for Pause let go, or for the release of a key
  // that is not down here.
  void Key(std::string_view code, bool down, std::vector<KeyEvent>* out);
  // The releases of the keys still down, for when the page loses the keyboard.
  void LetGoOfAll(std::vector<KeyEvent>* out);

  // Records a press (a repeat too) or a release; false for a release of a key that is not
  // down here, which the PC must not see.
  bool Event(uint16_t make, bool down);
  bool ctrl() const { return held_.count(0x1D) != 0 || held_.count(0xE01D) != 0; }
  // The keys still down, in code order; none afterwards.
  std::vector<uint16_t> TakeAll();

 private:
  std::set<uint16_t> held_;
};

}  // namespace vpc::web

#endif  // VORK_VPC_WEB_KEYS_H_
