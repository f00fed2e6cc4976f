// The console on the virtual PC's screen: cells, cursor and scrolling go through the
// video BIOS of the machine, on the page it displays, in whatever mode it is in.
#include "vpc/dos/machine_surface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vpc/ansi/engine.h"
#include "vpc/bios/bda.h"
#include "vpc/bios/video.h"

namespace vpc::ansi {
namespace {

uint16_t CellAt(Machine& m, uint16_t segment, uint16_t page_offset, int row, int column,
                int columns = 80) {
  return m.memory().Read16(segment,
                           static_cast<uint16_t>(page_offset + (row * columns + column) * 2));
}

Registers Video(Machine& m, uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
  Registers r = m.cpu().regs();
  r.ax() = ax;
  r.bx() = bx;
  r.dx() = dx;
  m.CallInterrupt(0x10, r);
  return r;
}

class MachineConsole : public ::testing::Test {
 protected:
  Machine machine_;
  MachineSurface surface_{machine_};
  Engine engine_{surface_};
};

TEST_F(MachineConsole, WritesCellsAndKeepsTheCursorInTheBiosDataArea) {
  engine_.Write("\x1b[1;44mA\x1b[0mB\r\n\tC");
  EXPECT_EQ(CellAt(machine_, kColourSegment, 0, 0, 0), 0x1F41);
  EXPECT_EQ(CellAt(machine_, kColourSegment, 0, 0, 1), 0x0742);
  EXPECT_EQ(CellAt(machine_, kColourSegment, 0, 1, 8), 0x0743);
  EXPECT_EQ(machine_.video().cursor_row(0), 1);
  EXPECT_EQ(machine_.video().cursor_column(0), 9);
}

// A program that placed the cursor itself gets its text where it put the cursor.
TEST_F(MachineConsole, GoesOnFromWhereAProgramPutTheCursor) {
  engine_.Write("ab");
  Video(machine_, 0x0200, 0, 0x0A05);
  engine_.Write("X");
  EXPECT_EQ(CellAt(machine_, kColourSegment, 0, 10, 5), 0x0758);
  EXPECT_EQ(machine_.video().cursor_column(0), 6);
}

TEST_F(MachineConsole, ScrollsTheScreenAndClearsItInTheCurrentColours) {
  engine_.Write("top\x1b[25;1Hbottom\r\n");
  EXPECT_EQ(CellAt(machine_, kColourSegment, 0, 23, 0), 0x0762);
  EXPECT_EQ(CellAt(machine_, kColourSegment, 0, 24, 0), 0x0720);
  EXPECT_EQ(machine_.video().cursor_row(0), 24);
  engine_.Write("\x1b[42m\x1b[2J");
  EXPECT_EQ(CellAt(machine_, kColourSegment, 0, 0, 0), 0x2720);
  EXPECT_EQ(CellAt(machine_, kColourSegment, 0, 24, 79), 0x2720);
  EXPECT_EQ(machine_.video().cursor_row(0), 0);
}

TEST_F(MachineConsole, DrawsOnTheDisplayedPage) {
  Video(machine_, 0x0501);
  engine_.Write("\x1b[2;3HP");
  EXPECT_EQ(CellAt(machine_, kColourSegment, 0x1000, 1, 2), 0x0750);
  EXPECT_EQ(CellAt(machine_, kColourSegment, 0, 1, 2), 0x0720);
  EXPECT_EQ(machine_.video().cursor_row(1), 1);
  EXPECT_EQ(machine_.video().cursor_column(1), 3);
}

// CSI = 1 h sets the 40-column mode through the BIOS; text then wraps at column 40.
TEST_F(MachineConsole, ModeSetChangesTheBiosModeAndTheWidth) {
  engine_.Write("junk\x1b[=1h" + std::string(41, 'w'));
  EXPECT_EQ(machine_.video().mode(), kModeText40);
  EXPECT_EQ(CellAt(machine_, kColourSegment, 0, 1, 0, 40), 0x0777);
  EXPECT_EQ(machine_.video().cursor_row(0), 1);
  EXPECT_EQ(machine_.video().cursor_column(0), 1);
  engine_.Write("\x1b[3h");
  EXPECT_EQ(machine_.video().mode(), kModeText80);
  EXPECT_EQ(CellAt(machine_, kColourSegment, 0, 0, 0), 0x0720);
}

TEST(MachineConsoleMono, DrawsAtB000) {
  Machine machine(MachineOptions{.adapter = Adapter::kMono});
  MachineSurface surface(machine);
  Engine engine(surface);
  engine.Write("\x1b[5mM");
  EXPECT_EQ(CellAt(machine, kMonoSegment, 0, 0, 0), 0x874D);
}

TEST_F(MachineConsole, KeepsTheCursorReportForTheReader) {
  engine_.Write("\x1b[12;34H\x1b[6n");
  EXPECT_TRUE(surface_.has_reply());
  EXPECT_EQ(surface_.TakeReply(), "\x1b[12;34R\r");
  EXPECT_FALSE(surface_.has_reply());
}

// Programs that hook INT 10h see the console's calls, as under ANSI.SYS.
TEST_F(MachineConsole, EveryCellGoesThroughTheVideoInterrupt) {
  std::vector<uint8_t> services;
  machine_.InstallVector(0x10, "video spy", [&](Registers& r) {
    services.push_back(r.ah());
    machine_.video().Service(r);
  });
  engine_.Write("ab\a\x1b[K");
  EXPECT_EQ(services, (std::vector<uint8_t>{0x09, 0x02, 0x09, 0x02, 0x0E, 0x06}));
  EXPECT_EQ(CellAt(machine_, kColourSegment, 0, 0, 1), 0x0762);
}

}  // namespace
}  // namespace vpc::ansi
