// The keyboard and its 8042 controller at ports 60h/64h, as the host drives them:
// key events go in, and the controller hands their set-1 scan codes (make code, or
// make | 80h for a release, E0 first for the extended keys) to the processor one byte at
// a time through IRQ 1.
#ifndef VORK_VPC_DEVICES_KEYBOARD_CONTROLLER_H_
#define VORK_VPC_DEVICES_KEYBOARD_CONTROLLER_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "vpc/core/memory.h"
#include "vpc/core/ports.h"
#include "vpc/core/scheduler.h"
#include "vpc/devices/key_event.h"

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
  // The one way keys reach the PC: each event in order, a key's bytes after those of the
  // keys before it.
  void Key(const KeyEvent& key);
  void Keys(const std::vector<KeyEvent>& keys);
  // Nothing waits to reach the processor.
  bool idle() const { return pending_.empty() && !output_full_; }

  // --- The BIOS side -----------------------------------------------------------------
  // While `hold` returns true the controller keeps further bytes back: the machine uses
  // it so that keys typed ahead wait while the BIOS buffer is full instead of being lost.
  void SetHold(std::function<bool()> hold) { hold_ = std::move(hold); }
  // Takes a code no key gives into the BIOS ring once every byte before it has been read;
  // false when the ring is full, and the code waits.
  void SetKeylessStore(std::function<bool(uint16_t)> store) { keyless_store_ = std::move(store); }
  // The output port's A20 line (bit 1) drives the gate of `memory` (the board wires
  // it); without one the bit is kept and does nothing.
  void SetA20Gate(Memory* memory) { a20_memory_ = memory; }

  // Moves the next byte into the output buffer when it is empty and its time has come.
  void Update();

  uint8_t PortIn(uint16_t port) override;
  void PortOut(uint16_t port, uint8_t value) override;

 private:
  void Reply(uint8_t byte) { replies_.push_back(byte); }
  void KeyboardCommand(uint8_t value);
  void Send(uint8_t byte) { pending_.push_back({byte, false}); }

  // A byte for port 60h, or a code no key gives for the BIOS ring.
  struct Pending {
    uint16_t value;
    bool keyless;
  };

  Scheduler& scheduler_;
  std::function<uint64_t()> now_ns_;
  std::function<void(bool)> irq1_;
  std::function<bool()> hold_;
  std::function<bool(uint16_t)> keyless_store_;
  Scheduler::EventId next_event_;
  // What the keys sent, and the keyboard's and controller's answers to commands, which
  // go first.
  std::deque<Pending> pending_;
  std::deque<uint8_t> replies_;
  uint8_t output_ = 0;
  bool output_full_ = false;
  uint64_t next_byte_ns_ = 0;
  uint8_t command_byte_ = 0x45;
  // The controller command whose data byte port 60h gets next (0: none), and the
  // keyboard command likewise.
  uint8_t controller_command_ = 0;
  // The output port as last written (D1h): bit 0 the reset line, held high, bit 1 A20.
  uint8_t output_port_ = kOutputPortAtReset;
  static constexpr uint8_t kOutputPortAtReset = 0xDD;
  Memory* a20_memory_ = nullptr;
  uint8_t keyboard_command_ = 0;
  bool last_write_command_ = false;
  bool keyboard_disabled_ = false;
};

}  // namespace vpc

#endif  // VORK_VPC_DEVICES_KEYBOARD_CONTROLLER_H_
