#include "vpc/board/board.h"

#include <gtest/gtest.h>

#include <set>

#include "vpc/board/machine.h"

namespace vpc {
namespace {

TEST(Board, NoTwoChipsShareAPortOrAnInterruptLine) {
  std::set<int> lines;
  std::set<uint16_t> ports;
  for (const ChipRow& row : BoardChips()) {
    if (row.irq != kNoIrq) {
      EXPECT_TRUE(row.irq >= 0 && row.irq < 16) << row.name;
      EXPECT_TRUE(lines.insert(row.irq).second) << row.name << " shares IRQ " << row.irq;
    }
    for (const PortRange& range : row.ports) {
      for (uint32_t port = range.first; port <= range.last; ++port) {
        EXPECT_TRUE(ports.insert(static_cast<uint16_t>(port)).second)
            << row.name << " shares port " << port;
      }
    }
  }
}

TEST(Board, AChipThatAnswersOtherPortsThanItsRowIsNamed) {
  const ChipRow row{"8254 timer", {{0x40, 0x43}, {0x61, 0x61}}, 0, nullptr};
  EXPECT_EQ(CheckChipPorts(row, {{0x40, 0x43}, {0x61, 0x61}}), "");
  EXPECT_EQ(CheckChipPorts(row, {{0x40, 0x43}}),
            "8254 timer answers ports 0040h-0043h where the board has 0040h-0043h 0061h-0061h");
}

TEST(Board, TheMachineIsBuiltFromTheTableAndEachChipAnswersItsPorts) {
  Machine machine;
  // The interrupt controller's mask at 21h, the timer's speaker bits at 61h.
  machine.ports().Out8(0x21, 0x5A);
  EXPECT_EQ(machine.ports().In8(0x21), 0x5A);
  machine.ports().Out8(0x61, 0x03);
  EXPECT_EQ(machine.ports().In8(0x61) & 0x03, 0x03);
  // A port no row has reads as an open bus.
  EXPECT_EQ(machine.ports().In8(0x2F8), 0xFF);
}

}  // namespace
}  // namespace vpc
