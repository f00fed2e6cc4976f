/*
 * Builds the machine's chips from one static table and checks the ports each chip claims. The
 * machine walks the rows in order, calls each row's factory with a Wiring made for that row, and
 * passes the ranges the new chip registered to the check, whose non-empty answer stops
 * construction. The factories differ mainly in which interrupt callback they pass on: a level, a
 * pulse, or a line picked at run time.
 */
#include "vpc/board/board.h"

#include "vpc/devices/coprocessor_latch.h"
#include "vpc/devices/dma.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/devices/pic.h"
#include "vpc/devices/pit.h"
#include "vpc/devices/system_control.h"
#include "vpc/devices/vga.h"
#include "vpc/sound/blaster.h"

namespace vpc {

namespace {

std::unique_ptr<Chip> MakePic(const Wiring& w) {
  return std::make_unique<Pic>(w.ports, [intr = w.intr](bool up) {
    // Only the rise is passed on; the machine reads the pending state again before each run of the
    // processor.
    if (up) intr();
  });
}
// The slave's output is its row's line on the master.
std::unique_ptr<Chip> MakeSlavePic(const Wiring& w) {
  return std::make_unique<Pic>(w.ports, w.irq_level, kSlavePicCommandPort);
}
std::unique_ptr<Chip> MakeDma(const Wiring& w) {
  return std::make_unique<Dma>(w.ports, w.memory);
}
std::unique_ptr<Chip> MakeCoprocessorLatch(const Wiring& w) {
  return std::make_unique<CoprocessorLatch>(w.ports, w.irq_level);
}
std::unique_ptr<Chip> MakePit(const Wiring& w) {
  return std::make_unique<Pit>(w.ports, w.scheduler, w.now_ns, w.irq_pulse);
}
std::unique_ptr<Chip> MakeKeyboardController(const Wiring& w) {
  auto chip = std::make_unique<KeyboardController>(w.ports, w.scheduler, w.now_ns, w.irq_level);
  // This is the address of the machine's own memory, not of the Wiring, which lasts only while its
  // row is built.
  chip->SetA20Gate(&w.memory);
  return chip;
}
std::unique_ptr<Chip> MakeSystemControl(const Wiring& w) {
  return std::make_unique<SystemControlPort>(w.ports, w.memory);
}
std::unique_ptr<Chip> MakeVga(const Wiring& w) {
  return std::make_unique<Vga>(w.ports, w.memory, w.clock, w.idle);
}

std::unique_ptr<Chip> MakeSoundBlaster(const Wiring& w) {
  // The row has no IRQ, so irq_level would reach no line; irq_line takes the number with each
  // call.
  return std::make_unique<SoundBlaster>(
      w.sound_card, BlasterWiring{w.ports, w.scheduler, w.now_ns, w.irq_line, w.dma, w.sound});
}

std::string Hex(uint16_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Takes four bits at a time from the top, keeping leading zeros: 0x3DA gives 03DAh.
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 15];
  return text + "h";
}

}  // namespace

// Row order matters: the machine takes the first Pic as master and the second as slave, and dma is
// null for rows ahead of the DMA controllers.
std::span<const ChipRow> BoardChips() {
  // clang-format off
  static const ChipRow kChips[] = {
      // name                        ports                                      IRQ                   make
      {"8259A interrupt controller", {{0x20, 0x21}},                             kNoIrq,               MakePic},
      {"8259A slave controller",     {{0xA0, 0xA1}},                             kCascadeIrq,          MakeSlavePic},
      {"8237A DMA controllers",      {{0x00, 0x0F}, {0x80, 0x8F}, {0xC0, 0xDF}}, kNoIrq,               MakeDma},
      {"8254 timer",                 {{0x40, 0x43}, {0x61, 0x61}},               0,                    MakePit},
      {"8042 keyboard controller",   {{0x60, 0x60}, {0x64, 0x64}},               1,                    MakeKeyboardController},
      {"VGA",                        {{0x3B0, 0x3DF}},                           kNoIrq,               MakeVga},
      {"system control port A",      {{0x92, 0x92}},                             kNoIrq,               MakeSystemControl},
      {"coprocessor error latch",    {{0xF0, 0xF1}},                             kCoprocessorErrorIrq, MakeCoprocessorLatch},
      // Its line is the program's choice (the card's mixer), 7 unless told.
      {"Sound Blaster",              {{0x220, 0x22F}, {0x388, 0x38B}},           kNoIrq,               MakeSoundBlaster},
  };
  // clang-format on
  return kChips;
}

std::string CheckChipPorts(const ChipRow& row, const std::vector<PortRange>& registered) {
  // The vectors must match element by element, so the same ports split or ordered differently also
  // fail.
  if (registered == row.ports) return "";
  std::string message = std::string(row.name) + " answers ports";
  for (const PortRange& range : registered)
    message += " " + Hex(range.first) + "-" + Hex(range.last);
  message += " where the board has";
  for (const PortRange& range : row.ports)
    message += " " + Hex(range.first) + "-" + Hex(range.last);
  return message;
}

}  // namespace vpc
