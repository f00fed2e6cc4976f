// Controller commands and status bits from the IBM PC/AT Technical Reference's 8042
// description; keyboard commands (ED LEDs, EE echo, F2 identify, F3 rate, F4 enable,
// FF reset) answered as a 101-key keyboard answers them.
#include "vpc/devices/keyboard_controller.h"

namespace vpc {

namespace {

// A byte takes about a millisecond on the keyboard's serial line.
constexpr uint64_t kByteGapNs = 1000000;
constexpr uint8_t kAck = 0xFA;
constexpr uint8_t kPauseBytes[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};

constexpr uint8_t kStatusOutputFull = 0x01;
constexpr uint8_t kStatusSystem = 0x04;
constexpr uint8_t kStatusCommand = 0x08;
// The output port's lines: the processor's reset (low resets it) and the A20 gate.
constexpr uint8_t kOutputReset = 0x01;
constexpr uint8_t kOutputA20 = 0x02;
constexpr uint8_t kStatusNotInhibited = 0x10;

}  // namespace

KeyboardController::KeyboardController(PortBus& ports, Scheduler& scheduler,
                                       std::function<uint64_t()> now_ns,
                                       std::function<void(bool)> irq1)
    : scheduler_(scheduler), now_ns_(std::move(now_ns)), irq1_(std::move(irq1)) {
  next_event_ = scheduler_.Add([this](uint64_t) { Update(); });
  ports.Register(kKeyboardDataPort, kKeyboardDataPort, this);
  ports.Register(kKeyboardStatusPort, kKeyboardStatusPort, this);
}

void KeyboardController::Key(const KeyEvent& key) {
  switch (key.kind) {
    case KeyKind::kKey:
      if (key.extended) Send(kExtendedPrefix);
      Send(static_cast<uint8_t>(key.down ? key.make & 0x7F : key.make | kBreakBit));
      break;
    case KeyKind::kPause:
      // Pause sends its whole sequence when pressed and nothing when let go.
      if (key.down) {
        for (uint8_t byte : kPauseBytes) Send(byte);
      }
      break;
    case KeyKind::kKeyless: pending_.push_back({key.keyless_code(), true}); break;
  }
  Update();
}

void KeyboardController::Keys(const std::vector<KeyEvent>& keys) {
  for (const KeyEvent& key : keys) Key(key);
}

void KeyboardController::Update() {
  if (output_full_) return;
  // A code no key gives is no byte on the keyboard's line: it goes to the BIOS as soon as
  // the bytes before it have been read, and waits only while the ring is full.
  while (!pending_.empty() && pending_.front().keyless) {
    if (keyless_store_ && !keyless_store_(pending_.front().value)) break;
    pending_.pop_front();
  }
  const bool reply = !replies_.empty();
  if (!reply && (pending_.empty() || pending_.front().keyless)) return;
  const uint64_t now = now_ns_();
  if (now < next_byte_ns_) {
    scheduler_.Set(next_event_, next_byte_ns_);
    return;
  }
  if (reply) {
    output_ = replies_.front();
    replies_.pop_front();
  } else {
    if (keyboard_disabled_ || (hold_ && hold_())) return;
    output_ = static_cast<uint8_t>(pending_.front().value);
    pending_.pop_front();
  }
  output_full_ = true;
  if (command_byte_ & 0x01) irq1_(true);
}

uint8_t KeyboardController::PortIn(uint16_t port) {
  if (port == kKeyboardStatusPort) {
    return static_cast<uint8_t>((output_full_ ? kStatusOutputFull : 0) | kStatusSystem |
                                (last_write_command_ ? kStatusCommand : 0) |
                                (keyboard_disabled_ ? 0 : kStatusNotInhibited));
  }
  // Reading the output buffer empties it; the next byte follows a little later.
  if (output_full_) {
    output_full_ = false;
    irq1_(false);
    next_byte_ns_ = now_ns_() + kByteGapNs;
    if (!pending_.empty() || !replies_.empty()) scheduler_.Set(next_event_, next_byte_ns_);
  }
  return output_;
}

void KeyboardController::PortOut(uint16_t port, uint8_t value) {
  if (port == kKeyboardStatusPort) {
    last_write_command_ = true;
    controller_command_ = 0;
    switch (value) {
      case 0x20: Reply(command_byte_); break;
      case 0x60:
      case 0xD1: controller_command_ = value; break;
      // The output port, with A20 as the gate is now (port 92h may have moved it).
      case 0xD0:
        Reply(
            static_cast<uint8_t>((output_port_ & ~kOutputA20) |
                                 (a20_memory_ != nullptr && a20_memory_->a20() ? kOutputA20 : 0)));
        break;
      case 0xAA: Reply(0x55); break;  // self test passed
      case 0xAB: Reply(0x00); break;  // interface test passed
      case 0xAD: keyboard_disabled_ = true; break;
      case 0xAE: keyboard_disabled_ = false; break;
      default: break;
    }
    Update();
    return;
  }
  last_write_command_ = false;
  if (controller_command_ == 0x60) {
    command_byte_ = value;
    keyboard_disabled_ = (value & 0x10) != 0;
  }
  if (controller_command_ == 0xD1) {
    // The output port: bit 1 is the A20 gate. Bit 0 low would reset the processor,
    // which only protected-mode programs ask for to leave it; the PC stays running.
    output_port_ = static_cast<uint8_t>(value | kOutputReset);
    if (a20_memory_ != nullptr) a20_memory_->SetA20((value & kOutputA20) != 0);
  }
  if (controller_command_ != 0) {
    controller_command_ = 0;
    return;
  }
  KeyboardCommand(value);
  Update();
}

void KeyboardController::KeyboardCommand(uint8_t value) {
  if (keyboard_command_ != 0) {
    // The data byte of ED (LEDs), F0 (scan code set) or F3 (typematic rate).
    keyboard_command_ = 0;
    Reply(kAck);
    return;
  }
  switch (value) {
    case 0xED:
    case 0xF0:
    case 0xF3:
      keyboard_command_ = value;
      Reply(kAck);
      break;
    case 0xEE: Reply(0xEE); break;
    case 0xF2:
      Reply(kAck);
      Reply(0xAB);
      Reply(0x83);
      break;
    case 0xFF:
      // The keyboard forgets the bytes it had; codes for the BIOS ring were never its own.
      std::erase_if(pending_, [](const Pending& p) { return !p.keyless; });
      Reply(kAck);
      Reply(0xAA);
      break;
    default: Reply(kAck); break;
  }
}

}  // namespace vpc
