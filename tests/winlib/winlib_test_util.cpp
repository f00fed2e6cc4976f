#include "tests/winlib/winlib_test_util.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "platform/near.h"
#include "platform/pc.h"
#include "vpc/core/cp437.h"
#include "vpc/mouse/mouse.h"

namespace winlib::testing {

TestPc::TestPc(const vpc::MachineOptions& options, bool init) : machine(options), scope_(machine) {
  platform::NearReset();
  WinLibProgramStart();
  if (init) {
    int16_t mode = kWinInitNearDescriptors;
    WinInit(mode);
  }
}

StringArg Str(const std::string& text) {
  uint16_t length = static_cast<uint16_t>(text.size());
  uint16_t at = platform::NearText(text.data(), length);
  EXPECT_NE(at, 0) << "near data ran out";
  return StringArg{length, at};
}

int16_t List(const std::vector<std::string>& texts) {
  uint16_t list = platform::NearAlloc(static_cast<uint16_t>(texts.size() * 4 + 4));
  EXPECT_NE(list, 0) << "near data ran out";
  for (size_t i = 0; i < texts.size(); ++i) {
    StringArg text = Str(texts[i]);
    uint16_t at = static_cast<uint16_t>(list + 4 * i);
    pc::PokeW(platform::NearSegment(), at, text.length);
    pc::PokeW(platform::NearSegment(), static_cast<uint16_t>(at + 2), text.offset);
  }
  return static_cast<int16_t>(list);
}

ArrayArg Array(uint16_t count) {
  uint16_t at = platform::NearAlloc(static_cast<uint16_t>(count * 2));
  EXPECT_NE(at, 0) << "near data ran out";
  return ArrayArg{at, platform::NearSegment(), count};
}

uint16_t Element(const ArrayArg& array, int index) {
  return pc::PeekW(array.segment, static_cast<uint16_t>(array.offset + 2 * index));
}

void SetElement(const ArrayArg& array, int index, uint16_t value) {
  pc::PokeW(array.segment, static_cast<uint16_t>(array.offset + 2 * index), value);
}

namespace {

constexpr int kRows = 50;

std::vector<uint32_t> CodePoints(const std::string& text) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = static_cast<uint8_t>(text[i]);
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); ++k) {
      point = (point << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    }
    points.push_back(point);
    i += 1 + extra;
  }
  return points;
}

std::string Hex2(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

}  // namespace

std::string Screen::Text(int row) const {
  std::string text;
  for (int column = 1; column <= 80; ++column) text += vpc::Cp437ToUtf8(Char(row, column));
  return text;
}

Screen ScreenOf(vpc::Machine& machine, uint16_t segment) {
  Screen screen;
  screen.cells.resize(kRows * 80);
  for (int i = 0; i < kRows * 80; ++i) {
    screen.cells[i] = machine.memory().Read16(segment, static_cast<uint16_t>(i * 2));
  }
  return screen;
}

Screen ScreenOfDump(const std::vector<uint8_t>& dump) {
  Screen screen;
  screen.rows = 25;
  screen.cells.resize(25 * 80);
  for (int i = 0; i < 25 * 80; ++i) {
    screen.cells[i] = static_cast<uint16_t>(dump[i * 2] | (dump[i * 2 + 1] << 8));
  }
  return screen;
}

void PaintPattern(vpc::Machine& machine) {
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      uint8_t character = static_cast<uint8_t>('A' + (row * 7 + column) % 26);
      uint8_t attribute = static_cast<uint8_t>(0x10 + (row + column) % 0x60);
      machine.memory().Write16(kColourVideo, static_cast<uint16_t>((row * 80 + column) * 2),
                               static_cast<uint16_t>((attribute << 8) | character));
    }
  }
}

::testing::AssertionResult Shows(const Screen& screen, int row, int column, const std::string& text,
                                 int attribute) {
  std::vector<uint32_t> points = CodePoints(text);
  for (size_t i = 0; i < points.size(); ++i) {
    int at = column + static_cast<int>(i);
    int expected = vpc::Cp437FromUnicode(points[i]);
    if (expected < 0) return ::testing::AssertionFailure() << "no CP437 glyph in " << text;
    if (screen.Char(row, at) != expected || (attribute >= 0 && screen.Attr(row, at) != attribute)) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << at << ": expected \"" << text << "\""
             << (attribute >= 0 ? " in " + Hex2(attribute) : std::string()) << " from column "
             << column << ", found '" << vpc::Cp437ToUtf8(screen.Char(row, at)) << "' in "
             << Hex2(screen.Attr(row, at)) << "\n  row reads: " << screen.Text(row);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult AttributesAre(const Screen& screen, int row, int first, int last,
                                         uint8_t attribute) {
  for (int column = first; column <= last; ++column) {
    if (screen.Attr(row, column) != attribute) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << column << ": expected " << Hex2(attribute)
             << " over columns " << first << " to " << last << ", found "
             << Hex2(screen.Attr(row, column)) << "\n  row reads: " << screen.Text(row);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameScreen(const Screen& expected, const Screen& actual,
                                      const std::vector<std::pair<int, int>>& except) {
  for (int row = 1; row <= std::min(expected.rows, actual.rows); ++row) {
    for (int column = 1; column <= 80; ++column) {
      bool skipped = false;
      for (const auto& cell : except) skipped = skipped || cell == std::make_pair(row, column);
      if (skipped || expected.At(row, column) == actual.At(row, column)) continue;
      char text[96];
      std::snprintf(text, sizeof text, "row %d column %d: expected %04X, found %04X", row, column,
                    expected.At(row, column), actual.At(row, column));
      return ::testing::AssertionFailure() << text << "\n  expected row: " << expected.Text(row)
                                           << "\n  actual row:   " << actual.Text(row);
    }
  }
  return ::testing::AssertionSuccess();
}

std::pair<int, int> PointerCell(vpc::Machine& machine) {
  return {machine.mouse().y() / 8 + 1, machine.mouse().x() / 8 + 1};
}

const std::vector<CatalogueMenu>& ShellCatalogue() {
  static const std::vector<CatalogueMenu> catalogue = {
      {"Misc.",
       0x5000,
       {"VorK Notice", "Establishment", "QZ Programming", "Get a Life", "VorK\\QZ Credits"}},
      {"Games",
       0,
       {"F-29 Retaliator", "Tie-Break Tennis", "Viking Child", "No Exit", "Mighty Bomb Jack",
        "Predator ][", "Fatal Women", "Pick And Pile", "Champions of Raj", "Operation Combat"}},
      {"Anarchy", 0, {"Smoke\\Stink Bomb", "Molotov Cocktail", "Tear Gas", "Mace"}},
      {"BBSPrograms", 0, {"LSD", "Celerity", "ViSiON"}},
      {"VorK", 0, {"Member's List", "Distro Sites", "Applications"}},
      {"ADDs", 0, {"Destruction Emporium"}},
      {"ADDs",
       0,
       {"Boogie Down Productions", "Darkwell", "Avenging Force", "Apocalypse Now", "High Sierra",
        "Out of Reach"}},
      {"GIFs", 0, {"VorK - VGA"}},
      {"QUIT", 0, {"QUIT"}},
  };
  return catalogue;
}

void DefineShellMenus() {
  const std::vector<CatalogueMenu>& catalogue = ShellCatalogue();
  std::vector<std::string> titles;
  ArrayArg keys = Array(11);
  for (size_t k = 0; k < catalogue.size(); ++k) {
    titles.push_back(catalogue[k].title);
    SetElement(keys, static_cast<int>(k), catalogue[k].key);
  }
  int16_t count = 9, attribute = 0x47, list = List(titles);
  MenuBarDefine(count, attribute, keys, list);
  EXPECT_EQ(count, 9);
  for (size_t m = 0; m < catalogue.size(); ++m) {
    std::vector<std::string> entries = {""};
    for (const std::string& item : catalogue[m].items) entries.push_back("  " + item);
    int16_t menu = static_cast<int16_t>(m + 1);
    int16_t items = static_cast<int16_t>(catalogue[m].items.size());
    int16_t style = 2, frame = 1, item_attribute = 9, disabled = 15, mask = -1;
    int16_t entry_list = List(entries);
    PullDownDefine(menu, items, style, frame, item_attribute, disabled, mask, entry_list);
    EXPECT_EQ(menu, static_cast<int16_t>(m + 1));
  }
}

int MenuLeftColumn(int menu) {
  int column = 1;
  for (int k = 1; k < menu; ++k)
    column += static_cast<int>(ShellCatalogue()[k - 1].title.size()) + 2;
  return column;
}

int PullDownWidth(int menu) {
  size_t longest = 0;
  for (const std::string& item : ShellCatalogue()[menu - 1].items) {
    longest = std::max(longest, item.size() + 2);
  }
  return static_cast<int>(longest) + 4;
}

std::ostream& operator<<(std::ostream& out, const MenuReturn& value) {
  return out << "(menu " << value.menu << ", item " << value.item << ", status " << value.status
             << ")";
}

vpc::script::Scenario MustParse(const std::string& text) {
  vpc::script::Scenario scenario;
  std::string error;
  EXPECT_TRUE(vpc::script::Scenario::Parse(text, &scenario, &error)) << error;
  return scenario;
}

MenuRun RunMenuChoose(TestPc& pc, const std::string& script) {
  MenuRun result;
  vpc::script::Runner runner(pc.machine, MustParse(script));
  result.run = runner.Run([&result]() {
    for (;;) {
      int16_t menu = 0, item = 0, status = 0;
      MenuChoose(menu, item, status);
      MenuReturn value{menu, item, status};
      if (!(value == MenuReturn{0, 0, 0})) result.returns.push_back(value);
    }
    return 0;
  });
  EXPECT_TRUE(result.run.ok) << result.run.error;
  EXPECT_TRUE(result.run.not_reached.empty()) << result.run.not_reached.front();
  return result;
}

ButtonRun RunButtonChoose(TestPc& pc, const std::string& script, int16_t current) {
  ButtonRun result;
  vpc::script::Runner runner(pc.machine, MustParse(script));
  result.run = runner.Run([&result, current]() mutable {
    int16_t value = 0;
    do {
      int16_t first = 1, count = 3;
      ButtonChoose(current, first, count, value);
      std::pair<int16_t, int16_t> seen{current, value};
      if (result.returns.empty() || result.returns.back() != seen) result.returns.push_back(seen);
      // The shell brings a current that has left the range back into it.
      if (current < 1) current = 3;
      if (current > 3) current = 1;
    } while (value == 0);
    result.result = value;
    return 0;
  });
  EXPECT_TRUE(result.run.ok) << result.run.error;
  return result;
}

}  // namespace winlib::testing
