// INT 33h register meanings from the Microsoft Mouse Programmer's Reference (services
// 00h-0Ah, default text masks 77FFh/7700h, the internal show/hide counter) and Ralf
// Brown's interrupt list (05h/06h: button 0 left, 1 right, 2 middle; counts since the
// last call and the position of the last press or release).
#include "vpc/mouse/mouse.h"

#include <algorithm>

#include "vpc/bios/video.h"

namespace vpc {

namespace {
constexpr uint8_t kMouseVector = 0x33;
// Button numbers of services 05h and 06h and their bits in the button state.
constexpr uint16_t kButtonBits[3] = {kMouseLeft, kMouseRight, kMouseMiddle};
// How long a press stays down for the program from the read that first sees it, even
// when it has already ended: about the shortest click a person makes.
constexpr uint64_t kTapUs = 50000;
}  // namespace

MouseDriver::MouseDriver(Services& services, VideoBios& video, bool present)
    : machine_(services), video_(video), present_(present) {
  if (present_) {
    machine_.InstallVector(
        kMouseVector, "mouse", [this](Registers& r) { Service(r); },
        /*mouse_entry=*/true);
  } else {
    machine_.SetVector(kMouseVector, kRomSegment, machine_.IretOffset());
  }
}

uint16_t MouseDriver::CursorOffset() const {
  VideoBios& video = video_;
  int columns = video.columns();
  int row = std::clamp(y_ / 8, 0, 24);
  int column = std::clamp(x_ / 8, 0, columns - 1);
  return static_cast<uint16_t>(video.display_start() + (row * columns + column) * 2);
}

void MouseDriver::Draw() {
  if (hide_count_ != 0 || !video_.text_mode()) return;
  Erase();
  drawn_segment_ = video_.segment();
  drawn_offset_ = CursorOffset();
  saved_cell_ = machine_.memory().Read16(drawn_segment_, drawn_offset_);
  uint16_t shown = static_cast<uint16_t>((saved_cell_ & screen_mask_) ^ cursor_mask_);
  machine_.memory().Write16(drawn_segment_, drawn_offset_, shown);
  drawn_ = true;
}

void MouseDriver::Erase() {
  if (!drawn_) return;
  machine_.memory().Write16(drawn_segment_, drawn_offset_, saved_cell_);
  drawn_ = false;
}

void MouseDriver::Clamp() {
  x_ = std::clamp(x_, min_x_, max_x_);
  y_ = std::clamp(y_, min_y_, max_y_);
}

void MouseDriver::HostMove(int x, int y) {
  if (!present_) return;
  int old_x = x_, old_y = y_;
  x_ = x;
  y_ = y;
  Clamp();
  if (x_ == old_x && y_ == old_y) return;
  reported_change_ = false;
  if (hide_count_ == 0 && CursorOffset() != drawn_offset_) Draw();
}

void MouseDriver::HostButtons(uint16_t buttons) {
  if (!present_ || buttons == buttons_) return;
  uint16_t pressed = static_cast<uint16_t>(buttons & ~buttons_);
  uint16_t released = static_cast<uint16_t>(buttons_ & ~buttons);
  for (int i = 0; i < 3; ++i) {
    Transition* changed = (pressed & kButtonBits[i])    ? &presses_[i]
                          : (released & kButtonBits[i]) ? &releases_[i]
                                                        : nullptr;
    if (changed == nullptr) continue;
    if (changed->count != 0xFFFF) ++changed->count;
    changed->x = x_;
    changed->y = y_;
  }
  unseen_presses_ = static_cast<uint16_t>(unseen_presses_ | pressed);
  buttons_ = buttons;
  reported_change_ = false;
}

uint16_t MouseDriver::ReadButtons() {
  uint64_t now = machine_.clock().now_us();
  // Every press the program has not seen yet begins a tap, held or already released: a
  // terminal sends a click's release a moment after its press, and a program that takes
  // longer than that between two reads (it redraws at the retrace) must see it twice.
  if (unseen_presses_ != 0) {
    tap_buttons_ = static_cast<uint16_t>(tap_buttons_ | unseen_presses_);
    tap_until_us_ = now + kTapUs;
    unseen_presses_ = 0;
  }
  if (tap_buttons_ != 0 && now >= tap_until_us_) tap_buttons_ = 0;
  return static_cast<uint16_t>(buttons_ | tap_buttons_);
}

void MouseDriver::Transitions(Registers& r, bool presses) {
  r.ax() = buttons_;
  uint16_t button = r.bx();
  if (button >= 3) {
    r.bx() = 0;
    return;
  }
  Transition& t = presses ? presses_[button] : releases_[button];
  r.bx() = t.count;
  r.cx() = static_cast<uint16_t>(t.x);
  r.dx() = static_cast<uint16_t>(t.y);
  t.count = 0;
}

void MouseDriver::Reset() {
  Erase();
  hide_count_ = -1;
  min_x_ = 0;
  max_x_ = 639;
  min_y_ = 0;
  max_y_ = 199;
  x_ = 320;
  y_ = 100;
  screen_mask_ = kDefaultScreenMask;
  cursor_mask_ = kDefaultCursorMask;
  unseen_presses_ = 0;
  tap_buttons_ = 0;
  for (Transition& t : presses_) t = {};
  for (Transition& t : releases_) t = {};
}

void MouseDriver::Service(Registers& r) {
  uint16_t service = r.ax();
  if (service < 32) ++calls_[service];
  switch (service) {
    case 0x00:
      Reset();
      r.ax() = 0xFFFF;
      r.bx() = 2;
      break;
    case 0x01:
      if (hide_count_ < 0) ++hide_count_;
      if (hide_count_ == 0) Draw();
      break;
    case 0x02:
      if (hide_count_ == 0) Erase();
      --hide_count_;
      break;
    case 0x03:
      r.bx() = ReadButtons();
      r.cx() = static_cast<uint16_t>(x_);
      r.dx() = static_cast<uint16_t>(y_);
      machine_.InputPoll(!reported_change_);
      reported_change_ = true;
      break;
    case 0x04:
      x_ = static_cast<int16_t>(r.cx());
      y_ = static_cast<int16_t>(r.dx());
      Clamp();
      if (hide_count_ == 0) Draw();
      break;
    case 0x05: Transitions(r, true); break;
    case 0x06: Transitions(r, false); break;
    case 0x07:
      min_x_ = std::min<int>(static_cast<int16_t>(r.cx()), static_cast<int16_t>(r.dx()));
      max_x_ = std::max<int>(static_cast<int16_t>(r.cx()), static_cast<int16_t>(r.dx()));
      Clamp();
      break;
    case 0x08:
      min_y_ = std::min<int>(static_cast<int16_t>(r.cx()), static_cast<int16_t>(r.dx()));
      max_y_ = std::max<int>(static_cast<int16_t>(r.cx()), static_cast<int16_t>(r.dx()));
      Clamp();
      break;
    case 0x0A:
      if (r.bx() == 0) {
        screen_mask_ = r.cx();
        cursor_mask_ = r.dx();
        if (hide_count_ == 0) Draw();
      }
      break;
    default: break;  // other services are not provided; registers stay as they were
  }
}

}  // namespace vpc
