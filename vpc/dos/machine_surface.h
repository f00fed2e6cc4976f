// The virtual PC's text screen as the console's surface, driven the way ANSI.SYS drives
// it: the cursor of the active page in the BIOS data area, cells written and the screen
// scrolled and cleared through INT 10h, so programs that hook the video BIOS see the
// calls a PC would make.
#ifndef VORK_VPC_DOS_MACHINE_SURFACE_H_
#define VORK_VPC_DOS_MACHINE_SURFACE_H_

#include <cstdint>
#include <string>

#include "vpc/ansi/surface.h"
#include "vpc/board/machine.h"

namespace vpc::ansi {

class MachineSurface : public Surface {
 public:
  explicit MachineSurface(Machine& machine) : machine_(machine) {}

  int columns() const override;
  int rows() const override;
  Position cursor() const override;
  void SetCursor(Position at) override;
  void Put(uint8_t character, uint8_t attribute) override;
  void Erase(int top, int left, int bottom, int right, uint8_t attribute) override;
  void ScrollUp(uint8_t attribute) override;
  void SetMode(uint8_t mode) override;
  void Bell() override;
  void Reply(std::string_view bytes) override { reply_.append(bytes); }

  // Answer bytes not yet taken: the console's reader hands them out as input first.
  bool has_reply() const { return !reply_.empty(); }
  std::string TakeReply();

 private:
  uint8_t Bda8(uint16_t offset) const;
  uint8_t page() const;
  Registers Request(uint8_t service) const;
  void Video(Registers& r);

  Machine& machine_;
  std::string reply_;
};

}  // namespace vpc::ansi

#endif  // VORK_VPC_DOS_MACHINE_SURFACE_H_
