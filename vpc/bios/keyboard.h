// The keyboard BIOS: INT 09h takes the scan codes of IRQ 1 from port 60h, keeps the
// shift state in the BIOS data area and puts key codes into its ring buffer; INT 16h
// reads them. The hosts' keys come as key events through the keyboard controller, as a
// PC's keys do; the BIOS has no way in for them of its own.
#ifndef VORK_VPC_BIOS_KEYBOARD_H_
#define VORK_VPC_BIOS_KEYBOARD_H_

#include <cstddef>
#include <cstdint>

#include "vpc/bios/keycodes.h"
#include "vpc/core/services.h"
#include "vpc/devices/keyboard_controller.h"

namespace vpc {

inline constexpr size_t kKeyboardRingKeys = 15;

class KeyboardBios {
 public:
  KeyboardBios(Services& services, KeyboardController& controller);

  // Keys waiting in the BIOS ring.
  size_t buffered();
  // Puts a key into the ring as the BIOS keyboard interrupt does; false (and the key is
  // dropped) when the ring is full.
  bool Store(uint16_t code);
  // Empties the ring (DOS's "flush buffer" services use it).
  void Flush();

  void Service(Registers& r);    // INT 16h
  void Interrupt(Registers& r);  // INT 09h
  // What INT 09h does with one byte from the keyboard.
  void Process(uint8_t byte);

 private:
  // The ring's bounds and pointers as the data area holds them. A program may have
  // written anything there: bounds that make no ring are taken as the standard ones,
  // and pointers outside the ring or off its word grid empty it, so that no service
  // walks memory or loops on them.
  struct Ring {
    uint16_t start;
    uint16_t limit;
    uint16_t head;
    uint16_t tail;
    uint16_t Next(uint16_t at) const {
      uint16_t next = static_cast<uint16_t>(at + 2);
      return next >= limit ? start : next;
    }
  };
  Ring LoadRing();
  // The key at the head of the ring, after dropping what `extended` services would not
  // see; false when the ring is empty.
  bool Peek(bool extended, uint16_t* code);
  // What services 00h and 01h make of a code only the extended services give as is.
  static uint16_t ConventionalCode(uint16_t code);
  void Pop();
  void CtrlBreak();

  Services& machine_;
  KeyboardController& controller_;
  // Bytes of the Pause key's E1 sequence still to skip.
  int pause_bytes_ = 0;
};

}  // namespace vpc

#endif  // VORK_VPC_BIOS_KEYBOARD_H_
