// INT 09h and INT 16h behaviour from the IBM PC/AT BIOS listing and the published
// INT 16h reference: the 16-word ring with one slot kept free, services 00h-12h, the
// shift flags at 40:17, 40:18 and 40:96, the lock keys' toggles, Alt with the keypad
// digits, Ctrl-Break and the Pause key's E1 sequence.
#include "vpc/bios/keyboard.h"

#include "vpc/bios/bda.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/devices/pic.h"

namespace vpc {

namespace {

constexpr uint8_t kCtrlBreakVector = 0x1B;
constexpr uint8_t kPausePrefix = 0xE1;
constexpr uint8_t kScanCapsLock = 0x3A;
constexpr uint8_t kScanNumLock = 0x45;
constexpr uint8_t kScanScrollLock = 0x46;
constexpr uint8_t kScanInsert = 0x52;

// 40:17
constexpr uint8_t kRightShift = 0x01;
constexpr uint8_t kLeftShift = 0x02;
constexpr uint8_t kCtrl = 0x04;
constexpr uint8_t kAlt = 0x08;
constexpr uint8_t kScrollActive = 0x10;
constexpr uint8_t kNumActive = 0x20;
constexpr uint8_t kCapsActive = 0x40;
constexpr uint8_t kInsertActive = 0x80;
// 40:18
constexpr uint8_t kLeftCtrlDown = 0x01;
constexpr uint8_t kLeftAltDown = 0x02;
constexpr uint8_t kSysReqDown = 0x04;
constexpr uint8_t kScrollDown = 0x10;
constexpr uint8_t kNumDown = 0x20;
constexpr uint8_t kCapsDown = 0x40;
constexpr uint8_t kInsertDown = 0x80;
// 40:96
constexpr uint8_t kLastE1 = 0x01;
constexpr uint8_t kLastE0 = 0x02;
constexpr uint8_t kRightCtrlDown = 0x04;
constexpr uint8_t kRightAltDown = 0x08;
constexpr uint8_t kEnhanced = 0x10;

// The keypad digit of make codes 47h-53h, -1 for the keys that are no digit.
int KeypadDigit(uint8_t scan) {
  constexpr int kDigits[] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, -1};
  if (scan < 0x47 || scan > 0x53) return -1;
  return kDigits[scan - 0x47];
}

void SetBits(uint8_t& byte, uint8_t bits, bool on) {
  byte = static_cast<uint8_t>(on ? byte | bits : byte & ~bits);
}

}  // namespace

KeyboardBios::KeyboardBios(Services& services, KeyboardController& controller)
    : machine_(services), controller_(controller) {
  Memory& m = machine_.memory();
  m.Write16(bda::kSegment, bda::kKbdHead, bda::kKbdBuffer);
  m.Write16(bda::kSegment, bda::kKbdTail, bda::kKbdBuffer);
  m.Write16(bda::kSegment, bda::kKbdBufferStart, bda::kKbdBuffer);
  m.Write16(bda::kSegment, bda::kKbdBufferLimit, bda::kKbdBufferEnd);
  m.Write8(bda::kSegment, bda::kKbdStatus, kEnhanced);
  machine_.InstallVector(0x16, "keyboard", [this](Registers& r) { Service(r); });
  machine_.InstallVector(0x09, "keyboard irq", [this](Registers& r) { Interrupt(r); });
  // Keys typed ahead wait in the keyboard while the ring is full, instead of being lost;
  // a code no key gives waits likewise for room.
  KeyboardController& kbc = controller_;
  kbc.SetHold([this] { return buffered() >= kKeyboardRingKeys; });
  kbc.SetKeylessStore([this](uint16_t code) { return Store(code); });
}

KeyboardBios::Ring KeyboardBios::LoadRing() {
  Memory& m = machine_.memory();
  Ring ring{m.Read16(bda::kSegment, bda::kKbdBufferStart),
            m.Read16(bda::kSegment, bda::kKbdBufferLimit), m.Read16(bda::kSegment, bda::kKbdHead),
            m.Read16(bda::kSegment, bda::kKbdTail)};
  if (ring.start % 2 != 0 || ring.limit % 2 != 0 || ring.limit < ring.start + 4) {
    ring.start = bda::kKbdBuffer;
    ring.limit = bda::kKbdBufferEnd;
  }
  auto valid = [&](uint16_t at) { return at >= ring.start && at < ring.limit && at % 2 == 0; };
  if (!valid(ring.head) || !valid(ring.tail)) {
    ring.head = ring.tail = ring.start;
    m.Write16(bda::kSegment, bda::kKbdHead, ring.head);
    m.Write16(bda::kSegment, bda::kKbdTail, ring.tail);
  }
  return ring;
}

size_t KeyboardBios::buffered() {
  Ring ring = LoadRing();
  int used = ring.tail - ring.head;
  if (used < 0) used += ring.limit - ring.start;
  return static_cast<size_t>(used / 2);
}

bool KeyboardBios::Store(uint16_t code) {
  Ring ring = LoadRing();
  uint16_t next = ring.Next(ring.tail);
  if (next == ring.head) return false;  // one slot always stays free: the ring is full
  Memory& m = machine_.memory();
  m.Write16(bda::kSegment, ring.tail, code);
  m.Write16(bda::kSegment, bda::kKbdTail, next);
  return true;
}

void KeyboardBios::Flush() {
  Ring ring = LoadRing();
  machine_.memory().Write16(bda::kSegment, bda::kKbdHead, ring.tail);
}

bool KeyboardBios::Peek(bool extended, uint16_t* code) {
  // At most one pass over the ring, whatever the pointers say.
  for (Ring ring = LoadRing(); ring.head != ring.tail; ring = LoadRing()) {
    uint16_t key = machine_.memory().Read16(bda::kSegment, ring.head);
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
  Ring ring = LoadRing();
  if (ring.head == ring.tail) return;
  machine_.memory().Write16(bda::kSegment, bda::kKbdHead, ring.Next(ring.head));
}

void KeyboardBios::Interrupt(Registers& /*r*/) {
  PortBus& ports = machine_.ports();
  Process(ports.In8(kKeyboardDataPort));
  ports.Out8(kPicCommandPort, kPicNonSpecificEoi);
}

void KeyboardBios::CtrlBreak() {
  // The buffer is emptied, the break flag set, INT 1Bh called and a zero key stored,
  // as the PC BIOS does.
  Flush();
  machine_.memory().Write8(bda::kSegment, bda::kBreakFlag, 0x80);
  Registers regs = machine_.program_registers();
  machine_.CallInterrupt(kCtrlBreakVector, regs);
  Store(0x0000);
}

void KeyboardBios::Process(uint8_t byte) {
  Memory& m = machine_.memory();
  uint8_t flags = m.Read8(bda::kSegment, bda::kShiftFlags);
  uint8_t held = m.Read8(bda::kSegment, bda::kShiftFlags2);
  uint8_t status = m.Read8(bda::kSegment, bda::kKbdStatus);
  auto save = [&] {
    SetBits(flags, kCtrl, (held & kLeftCtrlDown) || (status & kRightCtrlDown));
    SetBits(flags, kAlt, (held & kLeftAltDown) || (status & kRightAltDown));
    m.Write8(bda::kSegment, bda::kShiftFlags, flags);
    m.Write8(bda::kSegment, bda::kShiftFlags2, held);
    m.Write8(bda::kSegment, bda::kKbdStatus, status);
  };
  if (byte == kExtendedPrefix || byte == kPausePrefix) {
    status = static_cast<uint8_t>((status & ~(kLastE0 | kLastE1)) |
                                  (byte == kExtendedPrefix ? kLastE0 : kLastE1));
    if (byte == kPausePrefix) pause_bytes_ = 2;
    save();
    return;
  }
  // The keyboard's answers to commands (acknowledge, resend, overrun) are no keys.
  if (byte == 0xFA || byte == 0xFE || byte == 0xFF || byte == 0x00) return;
  const bool extended = (status & kLastE0) != 0;
  status = static_cast<uint8_t>(status & ~(kLastE0 | kLastE1));
  if (pause_bytes_ > 0) {
    --pause_bytes_;
    save();
    return;
  }
  const bool up = (byte & kBreakBit) != 0;
  const uint8_t scan = static_cast<uint8_t>(byte & 0x7F);
  const bool ctrl = (held & kLeftCtrlDown) || (status & kRightCtrlDown);
  const bool alt = (held & kLeftAltDown) || (status & kRightAltDown);
  const bool shift = (flags & (kLeftShift | kRightShift)) != 0;

  switch (scan) {
    case kScanLeftShift:
    case kScanRightShift:
      // The shifts that a keyboard sends around the grey keys are no key of their own.
      if (!extended) SetBits(flags, scan == kScanLeftShift ? kLeftShift : kRightShift, !up);
      save();
      return;
    case kScanCtrl:
      SetBits(extended ? status : held, extended ? kRightCtrlDown : kLeftCtrlDown, !up);
      save();
      return;
    case kScanAlt: {
      SetBits(extended ? status : held, extended ? kRightAltDown : kLeftAltDown, !up);
      const uint8_t typed = m.Read8(bda::kSegment, bda::kAltKeypad);
      save();
      if (up && typed != 0) {
        m.Write8(bda::kSegment, bda::kAltKeypad, 0);
        Store(typed);
      }
      return;
    }
    case kScanCapsLock:
    case kScanNumLock:
    case kScanScrollLock: {
      if (scan == kScanScrollLock && (extended || ctrl)) {
        // Ctrl-Break: E0 46 from the Pause key with Ctrl, or Ctrl with Scroll Lock.
        save();
        if (!up) CtrlBreak();
        return;
      }
      const uint8_t down_bit = scan == kScanCapsLock  ? kCapsDown
                               : scan == kScanNumLock ? kNumDown
                                                      : kScrollDown;
      const uint8_t active_bit = scan == kScanCapsLock  ? kCapsActive
                                 : scan == kScanNumLock ? kNumActive
                                                        : kScrollActive;
      // A lock key toggles once per press, not with its repeats.
      if (!up && !(held & down_bit)) flags ^= active_bit;
      SetBits(held, down_bit, !up);
      save();
      return;
    }
    default: break;
  }
  if (scan == 0x54) SetBits(held, kSysReqDown, !up);
  const bool num = (flags & kNumActive) != 0;
  const int digit = extended ? -1 : KeypadDigit(scan);
  const bool keypad_digit = digit >= 0 && !ctrl && !alt && num != shift;
  if (scan == kScanInsert && !keypad_digit && !alt) {
    if (!up && !(held & kInsertDown)) flags ^= kInsertActive;
    SetBits(held, kInsertDown, !up);
  }
  save();
  if (up) return;
  if (alt && digit >= 0 && !ctrl) {
    const uint8_t typed = m.Read8(bda::kSegment, bda::kAltKeypad);
    m.Write8(bda::kSegment, bda::kAltKeypad, static_cast<uint8_t>(typed * 10 + digit));
    return;
  }
  const Modifier modifier = alt     ? Modifier::kAlt
                            : ctrl  ? Modifier::kCtrl
                            : shift ? Modifier::kShift
                                    : Modifier::kNone;
  std::optional<uint16_t> code =
      KeyCodeForScan({scan, extended, modifier}, (flags & kCapsActive) != 0, num);
  if (code) Store(*code);
}

void KeyboardBios::Service(Registers& r) {
  Memory& m = machine_.memory();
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
      if (!found && !controller_.idle()) {
        machine_.ServiceEvents(false);
        found = Peek(r.ah() == 0x11, &code);
      }
      if (found) r.ax() = code;
      r.set_flag(kFlagZF, !found);
      machine_.InputPoll(found);
      break;
    }
    // A program that steers by held keys polls the shift state; many polls make an
    // input wait, as empty polls of the buffer do.
    case 0x02:
      r.set_al(m.Read8(bda::kSegment, bda::kShiftFlags));
      machine_.InputPoll(false);
      break;
    case 0x12: {
      machine_.InputPoll(false);
      // AH: SysReq, the three locks held, right Alt, right Ctrl, left Alt, left Ctrl.
      const uint8_t held = m.Read8(bda::kSegment, bda::kShiftFlags2);
      const uint8_t status = m.Read8(bda::kSegment, bda::kKbdStatus);
      r.set_al(m.Read8(bda::kSegment, bda::kShiftFlags));
      r.set_ah(static_cast<uint8_t>(
          (held & (kScrollDown | kNumDown | kCapsDown)) | ((held & kSysReqDown) ? 0x80 : 0) |
          (status & (kRightCtrlDown | kRightAltDown)) | (held & (kLeftCtrlDown | kLeftAltDown))));
      break;
    }
    case 0x05: r.set_al(Store(r.cx()) ? 0 : 1); break;
    default: break;
  }
}

}  // namespace vpc
