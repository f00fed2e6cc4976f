// The keyboard and its 8042 controller at ports 60h/64h, as the host drives them:
// a key goes down or up, and the controller hands the set-1 scan codes (make code, or
// make | 80h for a release, E0 first for the extended keys) to the processor one byte at
// a time through IRQ 1.
#ifndef VORK_VPC_DEVICES_KEYBOARD_CONTROLLER_H_
#define VORK_VPC_DEVICES_KEYBOARD_CONTROLLER_H_

#include <cstdint>
#include <deque>
#include <functional>

#include "vpc/core/ports.h"
#include "vpc/core/scheduler.h"

namespace vpc {

inline constexpr uint16_t kKeyboardDataPort = 0x60;
inline constexpr uint16_t kKeyboardStatusPort = 0x64;
inline constexpr uint8_t kExtendedPrefix = 0xE0;
inline constexpr uint8_t kBreakBit = 0x80;

// Set-1 make codes of the keys that scenarios and the terminal hold by themselves.
inline constexpr uint8_t kScanLeftShift = 0x2A;
inline constexpr uint8_t kScanRightShift = 0x36;
inline constexpr uint8_t kScanCtrl = 0x1D;  // right Ctrl with E0
inline constexpr uint8_t kScanAlt = 0x38;   // right Alt with E0

class KeyboardController final : public Chip, public PortDevice {
 public:
  // `irq1` drives IRQ 1 with the output buffer's state; `now_ns` gives machine time.
  KeyboardController(PortBus& ports, Scheduler& scheduler, std::function<uint64_t()> now_ns,
                     std::function<void(bool)> irq1);

  // --- The host side -----------------------------------------------------------------
  // The key with set-1 make code `make_code` (E0-prefixed when `extended`) went down
  // (a repeat is another down) or up.
  void Key(uint8_t make_code, bool extended, bool down);
  // A raw byte from the keyboard, for sequences that are no single key (Pause).
  void SendByte(uint8_t byte) { pending_.push_back(byte); }
  // Nothing waits to reach the processor.
  bool idle() const { return pending_.empty() && !output_full_; }
  // While `hold` returns true the controller keeps further bytes back: the machine uses
  // it so that keys typed ahead wait while the BIOS buffer is full instead of being lost.
  void SetHold(std::function<bool()> hold) { hold_ = std::move(hold); }

  // Moves the next byte into the output buffer when it is empty and its time has come.
  void Update();

  uint8_t PortIn(uint16_t port) override;
  void PortOut(uint16_t port, uint8_t value) override;

 private:
  void Reply(uint8_t byte) { replies_.push_back(byte); }
  void KeyboardCommand(uint8_t value);

  Scheduler& scheduler_;
  std::function<uint64_t()> now_ns_;
  std::function<void(bool)> irq1_;
  std::function<bool()> hold_;
  Scheduler::EventId next_event_;
  // Bytes from the keys, and the keyboard's and controller's answers to commands,
  // which go first.
  std::deque<uint8_t> pending_;
  std::deque<uint8_t> replies_;
  uint8_t output_ = 0;
  bool output_full_ = false;
  uint64_t next_byte_ns_ = 0;
  uint8_t command_byte_ = 0x45;
  // The controller command whose data byte port 60h gets next (0: none), and the
  // keyboard command likewise.
  uint8_t controller_command_ = 0;
  uint8_t keyboard_command_ = 0;
  bool last_write_command_ = false;
  bool keyboard_disabled_ = false;
};

}  // namespace vpc

#endif  // VORK_VPC_DEVICES_KEYBOARD_CONTROLLER_H_
