// INT 10h services as ANSI.SYS uses them: 02h place the cursor, 09h write a character
// with its attribute, 06h scroll up or blank a window, 0Eh for the bell, 00h set mode.
#include "vpc/dos/machine_surface.h"

#include <utility>

#include "vpc/bios/bda.h"

namespace vpc::ansi {

namespace {
constexpr uint8_t kVideoInterrupt = 0x10;
constexpr uint8_t kSetMode = 0x00;
constexpr uint8_t kSetCursor = 0x02;
constexpr uint8_t kScrollUp = 0x06;
constexpr uint8_t kWriteCharAttr = 0x09;
constexpr uint8_t kTeletype = 0x0E;
constexpr uint8_t kBelCharacter = 0x07;
constexpr int kDefaultRows = 25;
}  // namespace

uint8_t MachineSurface::Bda8(uint16_t offset) const {
  return machine_.memory().Read8(bda::kSegment, offset);
}

uint8_t MachineSurface::page() const {
  return Bda8(bda::kActivePage) & 7;
}

int MachineSurface::columns() const {
  int columns = machine_.memory().Read16(bda::kSegment, bda::kColumns);
  return columns > 0 ? columns : 80;
}

int MachineSurface::rows() const {
  // Older BIOSes leave the row count at 0; they always have 25 rows.
  int last = Bda8(bda::kRowsMinusOne);
  return last > 0 ? last + 1 : kDefaultRows;
}

Position MachineSurface::cursor() const {
  uint16_t at = static_cast<uint16_t>(bda::kCursorPos + page() * 2);
  return {Bda8(static_cast<uint16_t>(at + 1)), Bda8(at)};
}

Registers MachineSurface::Request(uint8_t service) const {
  // The running program's registers, so that a handler it hooked in sees its own segments.
  Registers r = machine_.cpu().regs();
  r.set_ah(service);
  return r;
}

void MachineSurface::Video(Registers& r) {
  machine_.CallInterrupt(kVideoInterrupt, r);
}

void MachineSurface::SetCursor(Position at) {
  Registers r = Request(kSetCursor);
  r.set_bh(page());
  r.set_dh(static_cast<uint8_t>(at.row));
  r.set_dl(static_cast<uint8_t>(at.column));
  Video(r);
}

void MachineSurface::Put(uint8_t character, uint8_t attribute) {
  Registers r = Request(kWriteCharAttr);
  r.set_al(character);
  r.set_bh(page());
  r.set_bl(attribute);
  r.cx() = 1;
  Video(r);
}

void MachineSurface::Erase(int top, int left, int bottom, int right, uint8_t attribute) {
  Registers r = Request(kScrollUp);
  r.set_al(0);
  r.set_bh(attribute);
  r.set_ch(static_cast<uint8_t>(top));
  r.set_cl(static_cast<uint8_t>(left));
  r.set_dh(static_cast<uint8_t>(bottom));
  r.set_dl(static_cast<uint8_t>(right));
  Video(r);
}

void MachineSurface::ScrollUp(uint8_t attribute) {
  Registers r = Request(kScrollUp);
  r.set_al(1);
  r.set_bh(attribute);
  r.cx() = 0;
  r.set_dh(static_cast<uint8_t>(rows() - 1));
  r.set_dl(static_cast<uint8_t>(columns() - 1));
  Video(r);
}

void MachineSurface::SetMode(uint8_t mode) {
  Registers r = Request(kSetMode);
  r.set_al(mode);
  Video(r);
}

void MachineSurface::Bell() {
  Registers r = Request(kTeletype);
  r.set_al(kBelCharacter);
  r.set_bh(page());
  Video(r);
}

std::string MachineSurface::TakeReply() {
  return std::exchange(reply_, {});
}

}  // namespace vpc::ansi
