// The console device's line ends: a bare LF starts its line at the left edge (as DOSBox's
// console does, so LF-only ANSI art stands straight), while the BIOS teletype keeps the
// plain LF that only moves down.
#include <gtest/gtest.h>

#include "tests/vpc/dos/dos_test_util.h"
#include "vpc/bios/video.h"

namespace vpc::dos::testing {
namespace {

std::string Row(Machine& m, int row) {
  std::string text;
  for (int column = 0; column < 80; ++column)
    text += static_cast<char>(
        m.memory().Read8(kColourSegment, static_cast<uint16_t>((row * 80 + column) * 2)));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(ConsoleDevice, ABareLineFeedReturnsToTheLeftEdgeButTheBiosTeletypeKeepsItsColumn) {
  DosMachine dos;
  dos.AddProgram("barelf.com", "BARELF.COM");
  ASSERT_EQ(dos.Run("BARELF.COM"), 0);
  const char* expected[] = {"AB", "CD", "EF", "  GH"};
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(Row(dos.machine, row), expected[row]) << "row " << row;
  // What the program wrote reaches the console's listeners unchanged.
  EXPECT_EQ(dos.console, "AB\nCD\r\n");
}

}  // namespace
}  // namespace vpc::dos::testing
