// INT 09h and INT 16h behaviour from the IBM PC/AT BIOS listing and the published
// INT 16h reference: the 16-word ring with one slot kept free, services 00h-12h.
#include "vpc/bios/keyboard.h"

#include "vpc/bios/bda.h"
#include "vpc/bios/keycodes.h"

namespace vpc {

namespace {
constexpr uint8_t kCtrlBreakVector = 0x1B;
}

KeyboardBios::KeyboardBios(Machine& machine) : machine_(machine) {
  Memory& m = machine_.memory();
  m.Write16(bda::kSegment, bda::kKbdHead, bda::kKbdBuffer);
  m.Write16(bda::kSegment, bda::kKbdTail, bda::kKbdBuffer);
  m.Write16(bda::kSegment, bda::kKbdBufferStart, bda::kKbdBuffer);
  m.Write16(bda::kSegment, bda::kKbdBufferLimit, bda::kKbdBufferEnd);
  m.Write8(bda::kSegment, bda::kKbdStatus, 0x10);  // an enhanced keyboard
  machine_.ports().Register(kKeyboardDataPort, kKeyboardDataPort, this);
  machine_.InstallVector(0x16, "keyboard", [this](Registers& r) { Service(r); });
  machine_.InstallVector(0x09, "keyboard irq", [this](Registers& r) { Interrupt(r); });
}

void KeyboardBios::Type(uint16_t code) {
  host_queue_.push_back({code, false});
}
void KeyboardBios::TypeBreak() {
  host_queue_.push_back({0, true});
}

uint16_t KeyboardBios::Head() const {
  return machine_.memory().Read16(bda::kSegment, bda::kKbdHead);
}
uint16_t KeyboardBios::Tail() const {
  return machine_.memory().Read16(bda::kSegment, bda::kKbdTail);
}

size_t KeyboardBios::buffered() const {
  uint16_t start = machine_.memory().Read16(bda::kSegment, bda::kKbdBufferStart);
  uint16_t limit = machine_.memory().Read16(bda::kSegment, bda::kKbdBufferLimit);
  int size = limit > start ? limit - start : 32;
  int used = Tail() - Head();
  if (used < 0) used += size;
  return static_cast<size_t>(used / 2);
}

bool KeyboardBios::Store(uint16_t code) {
  Memory& m = machine_.memory();
  uint16_t start = m.Read16(bda::kSegment, bda::kKbdBufferStart);
  uint16_t limit = m.Read16(bda::kSegment, bda::kKbdBufferLimit);
  uint16_t tail = Tail();
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next >= limit) next = start;
  if (next == Head()) return false;  // one slot always stays free: the ring is full
  m.Write16(bda::kSegment, tail, code);
  m.Write16(bda::kSegment, bda::kKbdTail, next);
  return true;
}

void KeyboardBios::Flush() {
  machine_.memory().Write16(bda::kSegment, bda::kKbdHead, Tail());
}

bool KeyboardBios::Peek(bool extended, uint16_t* code) {
  while (Head() != Tail()) {
    uint16_t key = machine_.memory().Read16(bda::kSegment, Head());
    if (!extended) key = ConventionalCode(key);
    if (extended || !IsEnhancedOnly(key)) {
      *code = key;
      return true;
    }
    Pop();
  }
  return false;
}

uint16_t KeyboardBios::ConventionalCode(uint16_t code) {
  uint8_t scan = static_cast<uint8_t>(code >> 8);
  uint8_t ch = static_cast<uint8_t>(code);
  // The keypad's Enter and "/" come as E0 in the scan byte; the grey cursor keys have
  // E0 as their character. Services 00h and 01h give them as the main keys' codes.
  if (scan == 0xE0) return ch == '/' ? 0x352F : static_cast<uint16_t>(0x1C00 | ch);
  if (ch == 0xE0 && scan != 0) return static_cast<uint16_t>(scan << 8);
  return code;
}

void KeyboardBios::Pop() {
  Memory& m = machine_.memory();
  uint16_t start = m.Read16(bda::kSegment, bda::kKbdBufferStart);
  uint16_t limit = m.Read16(bda::kSegment, bda::kKbdBufferLimit);
  uint16_t next = static_cast<uint16_t>(Head() + 2);
  if (next >= limit) next = start;
  m.Write16(bda::kSegment, bda::kKbdHead, next);
}

bool KeyboardBios::DeliverPending(bool on_cpu) {
  if (host_queue_.empty() || latch_full_) return false;
  if (!host_queue_.front().is_break && buffered() >= kKeyboardRingKeys) return false;
  if (on_cpu && !machine_.cpu().regs().flag(kFlagIF)) return false;
  if (!on_cpu && !machine_.native_interrupts()) return false;
  latched_ = host_queue_.front();
  host_queue_.pop_front();
  latch_full_ = true;
  data_port_ = latched_.is_break ? 0x46 : static_cast<uint8_t>(latched_.code >> 8);
  if (on_cpu) {
    machine_.cpu().HardwareInterrupt(0x09);
  } else {
    Registers r;
    machine_.CallInterrupt(0x09, r);
  }
  return true;
}

void KeyboardBios::Interrupt(Registers& /*r*/) {
  if (!latch_full_) return;
  latch_full_ = false;
  if (latched_.is_break) {
    // Ctrl-Break: the buffer is emptied, the break flag set, INT 1Bh called and a zero
    // key stored, as the PC BIOS does.
    Flush();
    Memory& m = machine_.memory();
    m.Write8(bda::kSegment, bda::kBreakFlag, 0x80);
    Registers regs;
    machine_.CallInterrupt(kCtrlBreakVector, regs);
    Store(0x0000);
    return;
  }
  Store(latched_.code);
}

uint8_t KeyboardBios::PortIn(uint16_t /*port*/) {
  // Reading the data port acknowledges the latched key for programs that take over
  // INT 09h and do not chain to the BIOS.
  return data_port_;
}

void KeyboardBios::PortOut(uint16_t /*port*/, uint8_t /*value*/) {}

void KeyboardBios::Service(Registers& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10: {
      bool extended = r.ah() == 0x10;
      uint16_t code = 0;
      while (!Peek(extended, &code)) {
        machine_.WaitForInput(true);
        machine_.ServiceEvents(false);
      }
      Pop();
      r.ax() = code;
      break;
    }
    case 0x01:
    case 0x11: {
      uint16_t code = 0;
      bool found = Peek(r.ah() == 0x11, &code);
      // The PC BIOS enables interrupts in this service, so a key waiting at the keyboard
      // comes in during it: a program that polls in a loop whose interrupt-free part
      // always meets the machine's event checks would otherwise never get it.
      if (!found && !host_queue_.empty()) {
        machine_.ServiceEvents(false);
        found = Peek(r.ah() == 0x11, &code);
      }
      if (found) r.ax() = code;
      r.set_flag(kFlagZF, !found);
      machine_.InputPoll(found);
      break;
    }
    case 0x02: r.set_al(machine_.memory().Read8(bda::kSegment, bda::kShiftFlags)); break;
    case 0x12:
      r.set_al(machine_.memory().Read8(bda::kSegment, bda::kShiftFlags));
      r.set_ah(machine_.memory().Read8(bda::kSegment, bda::kShiftFlags2));
      break;
    case 0x05: r.set_al(Store(r.cx()) ? 0 : 1); break;
    default: break;
  }
}

}  // namespace vpc
