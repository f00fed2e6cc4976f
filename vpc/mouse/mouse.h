// The mouse driver (INT 33h) with its text-mode cursor drawn into video memory, as
// Microsoft-compatible drivers draw it: the cell under the pointer is saved, shown as
// (cell AND screen mask) XOR cursor mask, and put back when the pointer moves or hides.
#ifndef VORK_VPC_MOUSE_MOUSE_H_
#define VORK_VPC_MOUSE_MOUSE_H_

#include <cstdint>

#include "vpc/core/services.h"

namespace vpc {

class VideoBios;

inline constexpr uint16_t kDefaultScreenMask = 0x77FF;
inline constexpr uint16_t kDefaultCursorMask = 0x7700;
inline constexpr uint16_t kMouseLeft = 0x01;
inline constexpr uint16_t kMouseRight = 0x02;
inline constexpr uint16_t kMouseMiddle = 0x04;

class MouseDriver {
 public:
  // `present`: a mouse is connected; without one the driver's vector points at an IRET.
  MouseDriver(Services& services, VideoBios& video, bool present);

  bool present() const { return present_; }

  // Host side: the pointer moved to virtual pixel (x, y); the buttons are `buttons`.
  void HostMove(int x, int y);
  void HostButtons(uint16_t buttons);
  // Cells, counted from 0, for scenarios and terminals: 8 virtual pixels per cell.
  void HostMoveToCell(int row, int column) { HostMove(column * 8, row * 8); }

  int x() const { return x_; }
  int y() const { return y_; }
  // The buttons held now; a read through service 03h may still report a press that has
  // ended since the last read.
  uint16_t buttons() const { return buttons_; }
  bool cursor_shown() const { return hide_count_ == 0; }
  // How often the program asked for each service (tests look at the protocol).
  uint32_t calls(uint8_t service) const { return calls_[service & 0x1F]; }

  void Service(Registers& r);  // INT 33h

 private:
  void Reset();
  void Draw();
  void Erase();
  void Clamp();
  uint16_t CursorOffset() const;
  // The button state service 03h reports.
  uint16_t ReadButtons();
  // Services 05h and 06h: the button's count since the last such call, and where it was.
  void Transitions(Registers& r, bool presses);

  // What services 05h and 06h report of one button's presses or releases.
  struct Transition {
    uint16_t count = 0;
    int x = 0;
    int y = 0;
  };

  Services& machine_;
  VideoBios& video_;
  bool present_;
  int x_ = 320;
  int y_ = 100;
  int min_x_ = 0, max_x_ = 639, min_y_ = 0, max_y_ = 199;
  uint16_t buttons_ = 0;
  // Buttons pressed since the last position read: a press that has ended before the
  // program looked still reads as down, so a tap is never lost between two polls.
  uint16_t unseen_presses_ = 0;
  // Such a press, ended or not, then reads as down until this time of the machine's
  // clock, as a short click of a real button would: long enough for a program that
  // looks twice, however soon the release comes after the first look.
  uint16_t tap_buttons_ = 0;
  uint64_t tap_until_us_ = 0;
  Transition presses_[3];
  Transition releases_[3];
  int hide_count_ = -1;  // 0: shown; below 0: hidden, as drivers count it
  uint16_t screen_mask_ = kDefaultScreenMask;
  uint16_t cursor_mask_ = kDefaultCursorMask;
  bool drawn_ = false;
  uint16_t drawn_segment_ = 0;
  uint16_t drawn_offset_ = 0;
  uint16_t saved_cell_ = 0;
  bool reported_change_ = true;
  uint32_t calls_[32] = {};
};

}  // namespace vpc

#endif  // VORK_VPC_MOUSE_MOUSE_H_
