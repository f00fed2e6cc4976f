// Small helpers for the BIOS tests: calling a service and reading the screen.
#ifndef VORK_TESTS_VPC_BOARD_BIOS_TEST_UTIL_H_
#define VORK_TESTS_VPC_BOARD_BIOS_TEST_UTIL_H_

#include <cstdint>
#include <string>

#include "vpc/bios/video.h"
#include "vpc/board/machine.h"

namespace vpc::testing {

struct In {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, es = 0, bp = 0;
};

inline Registers Call(Machine& m, uint8_t vector, In in) {
  Registers r = m.cpu().regs();
  r.ax() = in.ax;
  r.bx() = in.bx;
  r.cx() = in.cx;
  r.dx() = in.dx;
  r.es() = in.es;
  r.bp() = in.bp;
  m.CallInterrupt(vector, r);
  return r;
}

// Lets machine time pass, a millisecond at a time, while typed keys make their way
// through the keyboard controller (at most a second of machine time).
inline void DeliverKeys(Machine& m) {
  for (int ms = 0; ms < 1000 && !m.keyboard_queue_empty(); ++ms) {
    m.clock().AdvanceToNs(m.clock().now_ns() + 1000000);
    m.ServiceEvents(false);
  }
}

inline uint16_t Cell(Machine& m, int row, int column) {
  return m.memory().Read16(m.video().segment(), static_cast<uint16_t>(m.video().display_start() +
                                                                      (row * 80 + column) * 2));
}

inline void PutText(Machine& m, int row, int column, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    m.memory().Write16(m.video().segment(),
                       static_cast<uint16_t>((row * 80 + column + static_cast<int>(i)) * 2),
                       static_cast<uint16_t>((attr << 8) | static_cast<uint8_t>(text[i])));
  }
}

// The characters of a row from `column` on, `count` of them.
inline std::string RowText(Machine& m, int row, int column, int count) {
  std::string text;
  for (int c = column; c < column + count; ++c) text += static_cast<char>(Cell(m, row, c) & 0xFF);
  return text;
}

}  // namespace vpc::testing

#endif  // VORK_TESTS_VPC_BOARD_BIOS_TEST_UTIL_H_
