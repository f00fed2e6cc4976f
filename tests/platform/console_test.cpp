#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "vpc/bios/keyboard.h"
#include "vpc/bios/video.h"
#include "vpc/board/machine.h"

namespace {

using vpc::Machine;
using vpc::MachineOptions;
using vpc::Registers;

// What a program's exit through INT 21h 4Ch looks like from a test.
struct Exited {
  int status;
};

// A machine with just enough DOS for the console: exit (4Ch) and the PSP (62h) of a
// program whose environment holds `environment`.
class ConsoleTest : public ::testing::Test {
 protected:
  explicit ConsoleTest(MachineOptions options = {}) : machine_(options), scope_(machine_) {
    platform::ConsoleReset();
    machine_.InstallVector(0x21, "test dos", [this](Registers& r) {
      switch (r.ah()) {
        case 0x4C: throw Exited{r.al()};
        case 0x62: r.bx() = kPsp; break;
        case 0x4B: {
          ++execs_;
          path_ = ReadString(r.ds(), r.dx());
          uint16_t tail_off = machine_.memory().Read16(r.es(), static_cast<uint16_t>(r.bx() + 2));
          uint16_t tail_seg = machine_.memory().Read16(r.es(), static_cast<uint16_t>(r.bx() + 4));
          uint8_t length = machine_.memory().Read8(tail_seg, tail_off);
          tail_.clear();
          for (int i = 0; i <= length; ++i) {
            tail_ += static_cast<char>(
                machine_.memory().Read8(tail_seg, static_cast<uint16_t>(tail_off + 1 + i)));
          }
          cursor_shape_at_exec_ = static_cast<uint16_t>((machine_.video().cursor_start() << 8) |
                                                        machine_.video().cursor_end());
          if (exec_error_ != 0) {
            r.ax() = exec_error_;
            r.flags |= vpc::kFlagCF;
          } else {
            r.flags &= static_cast<uint16_t>(~vpc::kFlagCF);
            // The child leaves the cursor at row 20, column 33.
            Registers move;
            move.ax() = 0x0200;
            move.dx() = 0x1320;
            machine_.CallInterrupt(0x10, move);
          }
          break;
        }
        default: break;
      }
    });
    SetEnvironment(std::string("PATH=Z:\\") + '\0' + "COMSPEC=Z:\\COMMAND.COM" + '\0');
  }

  void SetEnvironment(const std::string& strings) {
    machine_.memory().Write16(kPsp, 0x2C, kEnvironment);
    for (size_t i = 0; i < strings.size(); ++i) {
      machine_.memory().Write8(kEnvironment, static_cast<uint16_t>(i),
                               static_cast<uint8_t>(strings[i]));
    }
    machine_.memory().Write8(kEnvironment, static_cast<uint16_t>(strings.size()), 0);
  }

  std::string ReadString(uint16_t segment, uint16_t offset) {
    std::string text;
    for (uint8_t ch; (ch = machine_.memory().Read8(segment, offset++)) != 0;)
      text += static_cast<char>(ch);
    return text;
  }

  uint16_t Cell(int row, int column) {  // counted from 1
    return machine_.memory().Read16(machine_.video().segment(),
                                    static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2));
  }
  void Fill(uint16_t cell) {
    for (int i = 0; i < 2000; ++i)
      machine_.memory().Write16(0xB800, static_cast<uint16_t>(i * 2), cell);
  }
  std::string Text(int row, int column, int count) {
    std::string text;
    for (int c = column; c < column + count; ++c) text += static_cast<char>(Cell(row, c) & 0xFF);
    return text;
  }
  int ExitStatusOf(void (*step)()) {
    try {
      step();
    } catch (const Exited& exited) {
      return exited.status;
    }
    return -1;
  }

  static constexpr uint16_t kPsp = 0x2000;
  static constexpr uint16_t kEnvironment = 0x2100;
  Machine machine_;
  vpc::MachineScope scope_;
  int execs_ = 0;
  std::string path_;
  std::string tail_;
  uint16_t cursor_shape_at_exec_ = 0;
  uint16_t exec_error_ = 0;
};

TEST_F(ConsoleTest, ClearBlanksRowsOneToTwentyFourAndKeepsRowTwentyFive) {
  Fill(0x4E58);
  platform::ConsoleColor(14, 1, 0);
  platform::ConsoleLocate(10, 10);
  platform::ConsoleClear();
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(Cell(row, 1), 0x1E20) << row;
  EXPECT_EQ(Cell(24, 80), 0x1E20);
  EXPECT_EQ(Cell(25, 1), 0x4E58);
  EXPECT_EQ(platform::ConsoleRow(), 1);
  EXPECT_EQ(platform::ConsoleColumn(), 1);
  EXPECT_EQ(machine_.video().cursor_row(0), 0);
}

TEST_F(ConsoleTest, PrintWritesAtThePrintPositionInTheAttributeThenBreaksTheLine) {
  struct Case {
    int row, column;
    std::string text;
    int row_after, column_after;
  };
  const Case cases[] = {
      {1, 1, "Sorry.", 2, 1},
      {5, 70, "0123456789", 6, 1},  // fills column 80 exactly: one line break only
      {5, 75, "0123456789", 7, 1},  // wraps after column 80
      {24, 1, "bottom", 24, 1},     // the line break at row 24 scrolls rows 1-24
      {3, 3, "", 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.row) + "," + std::to_string(c.column));
    platform::ConsoleReset();
    platform::ConsoleClear();
    platform::ConsoleLocate(c.row, c.column);
    platform::ConsolePrint(c.text.c_str());
    EXPECT_EQ(platform::ConsoleRow(), c.row_after);
    EXPECT_EQ(platform::ConsoleColumn(), c.column_after);
  }
}

TEST_F(ConsoleTest, PrintedTextAndScrollingStayInRowsOneToTwentyFour) {
  Fill(0x0720);
  machine_.memory().Write16(0xB800, (24 * 80) * 2, 0x3141);  // row 25
  platform::ConsoleColor(15, 4, 0);
  platform::ConsoleLocate(1, 1);
  platform::ConsolePrint("first");
  platform::ConsoleLocate(24, 1);
  platform::ConsolePrint("last");
  // "last" was printed on row 24, then the break scrolled rows 1-24 up one line.
  EXPECT_EQ(Text(1, 1, 5), "     ");
  EXPECT_EQ(Text(23, 1, 4), "last");
  EXPECT_EQ(Cell(23, 1), 0x4F6C);
  EXPECT_EQ(Cell(24, 1), 0x4F20);  // the new line in the console attribute
  EXPECT_EQ(Cell(25, 1), 0x3141);  // row 25 untouched
}

TEST_F(ConsoleTest, ColorSetsAttributeAndBorder) {
  platform::ConsoleColor(7, 0, 0);
  EXPECT_EQ(platform::ConsoleAttribute(), 0x07);
  platform::ConsoleColor(20, 2, 9);
  EXPECT_EQ(platform::ConsoleAttribute(), 0xA4);  // 20 is red (4) blinking
  EXPECT_EQ(machine_.video().border(), 9);
}

TEST_F(ConsoleTest, ModeTwoThenZeroLeavesAClearedColourTextScreen) {
  Fill(0x1F41);
  platform::ConsoleMode(2);
  EXPECT_EQ(machine_.video().mode(), vpc::kModeGraphics640);
  platform::ConsoleMode(0);
  EXPECT_EQ(machine_.video().mode(), vpc::kModeText80);
  EXPECT_EQ(Cell(1, 1), 0x0720);
  EXPECT_EQ(Cell(25, 80), 0x0720);
}

class MonoConsoleTest : public ConsoleTest {
 protected:
  MonoConsoleTest() : ConsoleTest(MachineOptions{.adapter = vpc::Adapter::kMono}) {}
};

TEST_F(MonoConsoleTest, GraphicsModeOnAMonochromeAdapterEndsWithIllegalFunctionCall) {
  EXPECT_EQ(ExitStatusOf([] { platform::ConsoleMode(2); }), 1);
  EXPECT_EQ(Text(1, 1, 21), "Illegal function call");
}

TEST_F(ConsoleTest, PollKeyGivesOneOrTwoCharacters) {
  struct Case {
    uint16_t code;
    uint8_t length;
    char first, second;
  };
  const Case cases[] = {
      {0x1E61, 1, 'a', 0}, {0x011B, 1, 27, 0}, {0x5000, 2, 0, 0x50}, {0x3B00, 2, 0, 0x3B}};
  EXPECT_EQ(platform::ConsolePollKey().length, 0);
  for (const Case& c : cases) {
    machine_.keyboard().Store(c.code);
    platform::ConsoleKey key = platform::ConsolePollKey();
    ASSERT_EQ(key.length, c.length) << std::hex << c.code;
    EXPECT_EQ(key.text[0], c.first);
    if (c.length == 2) {
      EXPECT_EQ(key.text[1], c.second);
    }
    EXPECT_EQ(platform::ConsolePollKey().length, 0);
  }
}

TEST_F(ConsoleTest, WaitKeyTakesAKeyAlreadyWaiting) {
  machine_.keyboard().Store(0x1E61);
  machine_.keyboard().Store(0x3062);
  platform::ConsoleWaitKey();
  EXPECT_EQ(machine_.keyboard().buffered(), 1u);
}

TEST_F(ConsoleTest, CommandRunHandsTheLineToComspecAndTakesThePositionBack) {
  platform::ConsoleLocate(21, 1);
  platform::CommandRun("type quit.ans");
  EXPECT_EQ(execs_, 1);
  EXPECT_EQ(path_, "Z:\\COMMAND.COM");
  EXPECT_EQ(tail_, std::string("\x10/C type quit.ans\r").substr(1));
  EXPECT_EQ(cursor_shape_at_exec_, 0x0607);  // visible while the interpreter runs
  EXPECT_EQ(platform::ConsoleRow(), 20);
  EXPECT_EQ(platform::ConsoleColumn(), 33);
}

TEST_F(ConsoleTest, CommandRunWithoutComspecUsesTheRootInterpreter) {
  SetEnvironment(std::string("PATH=Z:\\") + '\0');
  platform::CommandRun("MAIN.COM");
  EXPECT_EQ(path_, "\\COMMAND.COM");
}

TEST_F(ConsoleTest, CommandRunLimitsAndFailures) {
  const std::string longest(124, 'x');
  platform::CommandRun(longest.c_str());
  EXPECT_EQ(tail_.size(), 3 + 124 + 1u);
  platform::ConsoleLocate(5, 1);
  EXPECT_EQ(ExitStatusOf([] { platform::CommandRun(std::string(125, 'x').c_str()); }), 1);
  EXPECT_EQ(execs_, 1);  // the long line never reached DOS
  EXPECT_EQ(Text(5, 1, 21), "Illegal function call");

  struct Failure {
    uint16_t dos_error;
    const char* message;
  };
  for (Failure failure : {Failure{8, "Out of memory"}, Failure{2, "Illegal function call"},
                          Failure{11, "Illegal function call"}}) {
    exec_error_ = failure.dos_error;
    platform::ConsoleLocate(7, 1);
    EXPECT_EQ(ExitStatusOf([] { platform::CommandRun("MAIN.COM"); }), 1);
    EXPECT_EQ(Text(7, 1, static_cast<int>(std::string(failure.message).size())), failure.message);
  }
}

}  // namespace
