// Helpers for the window library's tests: a fresh virtual PC per case, near data for the
// library's arguments, screen reading with pictures in UTF-8, the shell's menu catalogue
// and scripted runs of MenuChoose and ButtonChoose. Rows and columns here are screen
// rows and columns counted from 1, as the library's callers count them.
#ifndef VORK_TESTS_WINLIB_WINLIB_TEST_UTIL_H_
#define VORK_TESTS_WINLIB_WINLIB_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vpc/board/machine.h"
#include "vpc/script/scenario.h"
#include "winlib/winlib.h"

namespace winlib::testing {

inline constexpr uint16_t kColourVideo = 0xB800;
inline constexpr uint16_t kMonoVideo = 0xB000;

// A machine made current, near data freed and the library's storage as at program start;
// `init` then calls WinInit with the system's mode 4.
class TestPc {
 public:
  explicit TestPc(const vpc::MachineOptions& options = {}, bool init = true);
  vpc::Machine machine;

 private:
  vpc::MachineScope scope_;
};

// --- Near data -----------------------------------------------------------------------
StringArg Str(const std::string& text);
// A string array in near data; the value is the string-list argument.
int16_t List(const std::vector<std::string>& texts);
ArrayArg Array(uint16_t count);
uint16_t Element(const ArrayArg& array, int index);
void SetElement(const ArrayArg& array, int index, uint16_t value);

// --- The screen ------------------------------------------------------------------------
// 80 columns of cells, character in the low byte: 50 rows of video memory, or the 25
// rows of a scenario's dump.
struct Screen {
  std::vector<uint16_t> cells;
  int rows = 50;
  uint16_t At(int row, int column) const { return cells[(row - 1) * 80 + (column - 1)]; }
  uint8_t Char(int row, int column) const { return static_cast<uint8_t>(At(row, column)); }
  uint8_t Attr(int row, int column) const { return static_cast<uint8_t>(At(row, column) >> 8); }
  // The row as UTF-8 glyphs, for failure messages.
  std::string Text(int row) const;
  bool operator==(const Screen& other) const = default;
};
Screen ScreenOf(vpc::Machine& machine, uint16_t segment = kColourVideo);
Screen ScreenOfDump(const std::vector<uint8_t>& dump);

// Fills rows 1 to 25 with a pattern of characters and attributes, so that what a window
// saves and puts back can be told from blanks.
void PaintPattern(vpc::Machine& machine);

// The cells from `column` on show `text` (UTF-8, code page 437 glyphs); with `attribute`
// not -1 they have that attribute too.
::testing::AssertionResult Shows(const Screen& screen, int row, int column, const std::string& text,
                                 int attribute = -1);
// Every cell of row `row` from `first` to `last` has `attribute`.
::testing::AssertionResult AttributesAre(const Screen& screen, int row, int first, int last,
                                         uint8_t attribute);
// The screens are equal but for the cells in `except` (row, column pairs).
::testing::AssertionResult SameScreen(const Screen& expected, const Screen& actual,
                                      const std::vector<std::pair<int, int>>& except = {});
// The cell under the mouse pointer, where the driver draws its cursor.
std::pair<int, int> PointerCell(vpc::Machine& machine);

// --- The shell's menus -----------------------------------------------------------------
struct CatalogueMenu {
  std::string title;
  uint16_t key;
  std::vector<std::string> items;
};
const std::vector<CatalogueMenu>& ShellCatalogue();
// Defines the bar and the nine pull-downs as the shell does (items indented by two
// blanks, frame style 2, attributes 1, 9 and 15, all items enabled).
void DefineShellMenus();
// The first screen column of menu m's title range and the width of its pull-down.
int MenuLeftColumn(int menu);
int PullDownWidth(int menu);

// --- Scripted runs ---------------------------------------------------------------------
struct MenuReturn {
  int16_t menu;
  int16_t item;
  int16_t status;
  bool operator==(const MenuReturn& other) const = default;
};
std::ostream& operator<<(std::ostream& out, const MenuReturn& value);

struct MenuRun {
  vpc::script::RunResult run;
  // Every return of MenuChoose other than menu 0, item 0, status 0.
  std::vector<MenuReturn> returns;
};
// Calls MenuChoose again and again, as the shell's main loop does, under `script`.
MenuRun RunMenuChoose(TestPc& pc, const std::string& script);

struct ButtonRun {
  vpc::script::RunResult run;
  // (current, result) after each call that changed either.
  std::vector<std::pair<int16_t, int16_t>> returns;
  int16_t result = 0;
};
// Calls ButtonChoose over buttons 1 to 3 from `current` as the shell's quit dialog does,
// until a result comes back or the script ends.
ButtonRun RunButtonChoose(TestPc& pc, const std::string& script, int16_t current);

vpc::script::Scenario MustParse(const std::string& text);

}  // namespace winlib::testing

#endif  // VORK_TESTS_WINLIB_WINLIB_TEST_UTIL_H_
