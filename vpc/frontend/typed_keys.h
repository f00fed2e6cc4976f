// Keys from a terminal that sends no releases (xterm, tmux): only a typed key code
// arrives, which the PC's keyboard must get as a press and a release. Handed on together,
// both reach the PC within one timer tick, and a game that reads port 60h once a frame
// never sees the key down. So a typed key is held as a typist holds it: down at once, up
// after a short hold, or later while the terminal's auto-repeat for it goes on, or as
// soon as another key comes.
#ifndef VORK_VPC_FRONTEND_TYPED_KEYS_H_
#define VORK_VPC_FRONTEND_TYPED_KEYS_H_

#include <cstdint>
#include <vector>

#include "vpc/devices/key_event.h"
#include "vpc/frontend/pacing.h"

namespace vpc::frontend {

// How long a typed key stays down when no repeat of it follows: about two ticks of the
// timer (machine time). A terminal repeats a held key every 30-50 ms after its first
// delay, well inside it, so the key stays down while it is held.
inline constexpr uint64_t kTypedKeyHoldUs = 110000;

class TypedKeys {
 public:
  // The key events of one typed code (TypeCode's for `code`) at machine time `now_us`:
  // what goes to the keyboard now is appended to `out`. A press and release of one key,
  // modifiers around it, is held; the same code again while it is held is the
  // terminal's repeat of it, another press of the key held down; a different one lets
  // go of the held key first. Anything else (keypad digits, a code no key gives) goes
  // on whole.
  void Type(uint16_t code, const std::vector<KeyEvent>& keys, uint64_t now_us,
            std::vector<KeyEvent>* out);
  // Lets go of the held key once its time has come.
  void ReleaseDue(uint64_t now_us, std::vector<KeyEvent>* out);
  // Lets go of the held key now (a key event of another kind comes).
  void ReleaseAll(std::vector<KeyEvent>* out);
  // When the held key goes up; kNeverUs when none is held.
  uint64_t release_us() const { return held_ ? release_us_ : kNeverUs; }

 private:
  bool held_ = false;
  uint16_t code_ = 0;
  uint64_t release_us_ = 0;
  // The press of the key itself, sent again for a repeat, and what lets go of it and of
  // the modifiers held around it.
  KeyEvent press_{};
  std::vector<KeyEvent> release_;
};

}  // namespace vpc::frontend

#endif  // VORK_VPC_FRONTEND_TYPED_KEYS_H_
