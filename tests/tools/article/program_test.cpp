// Built programs on the virtual PC: loaded as DOS loads a .COM, run until they end
// through INT 21h 4Ch, their screens compared with the cells the console rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/article/article_test_util.h"
#include "tools/article/article.h"
#include "vpc/ansi/cell_buffer.h"
#include "vpc/ansi/engine.h"
#include "vpc/bios/bda.h"
#include "vpc/bios/keyboard.h"
#include "vpc/bios/keycodes.h"
#include "vpc/bios/typing.h"
#include "vpc/bios/video.h"
#include "vpc/board/machine.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/dos/machine_surface.h"
#include "vpc/script/scenario.h"

namespace article {
namespace {

using testing::Bytes;
using testing::ReadFile;
using testing::RenderOk;
using testing::SharedArt;
using testing::WithSauce;

constexpr uint16_t kLoadSegment = 0x2000;
constexpr uint16_t kMemoryTop = 0xA000;
// Machine time, and host time, that any run may take before it counts as hung.
constexpr uint64_t kRunLimitUs = 5'000'000;
constexpr auto kHostLimit = std::chrono::seconds(30);

// The machine's host for a run: a wait for a key with none left ends the run, and so
// does a run that goes on too long, whatever the program does with interrupts (the
// host clock bounds a machine whose own time stands still).
class Watchdog : public vpc::HostLink {
 public:
  void WaitForInput(vpc::Machine& machine, uint64_t deadline_us) override {
    (void)deadline_us;
    Check(machine);
    if (machine.keyboard_queue_empty()) {
      throw vpc::MachineStop("the program waits for a key");
    }
  }
  void Pump(vpc::Machine& machine) override { Check(machine); }

 private:
  void Check(vpc::Machine& machine) {
    if (machine.clock().now_us() <= kRunLimitUs &&
        std::chrono::steady_clock::now() - start_ <= kHostLimit) {
      return;
    }
    const vpc::Registers& r = machine.cpu().regs();
    char where[32];
    std::snprintf(where, sizeof where, "%04X:%04X", r.cs(), r.ip);
    throw vpc::MachineStop(std::string("the program ran too long, now at ") + where);
  }
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct Outcome {
  bool ended = false;  // through INT 21h 4Ch
  int exit_code = -1;
  std::string printed;  // what INT 21h 09h printed
  std::string stopped;  // why the machine stopped otherwise (waiting for a key)
  std::vector<uint8_t> screen;
  std::vector<uint16_t> video_services;  // AX of every INT 10h call
  bool cursor_visible = true;
  uint16_t waiting_key = 0;  // the key left in the BIOS buffer, if any
};

struct RunOptions {
  vpc::Adapter adapter = vpc::Adapter::kColour;
  uint16_t memory_top = kMemoryTop;
  int mode = -1;  // a video mode to set before the run
};

// Loads `program` at kLoadSegment:0100 behind a PSP, as DOS starts a .COM, types `keys`
// (scenario key names) and runs it until it ends or waits for a key with none left.
Outcome RunProgram(const std::vector<uint8_t>& program, const std::string& keys,
                   const RunOptions& options = {}) {
  vpc::Machine machine(vpc::MachineOptions{.adapter = options.adapter});
  Outcome outcome;
  vpc::Memory& memory = machine.memory();
  if (options.mode >= 0) {
    vpc::Registers r;
    r.ax() = static_cast<uint16_t>(options.mode);
    machine.CallInterrupt(0x10, r);
  }
  memory.Write8(kLoadSegment, 0x0000, 0xCD);  // INT 20h
  memory.Write8(kLoadSegment, 0x0001, 0x20);
  memory.Write16(kLoadSegment, 0x0002, options.memory_top);
  for (size_t i = 0; i < program.size(); ++i) {
    memory.Write8(kLoadSegment, static_cast<uint16_t>(0x100 + i), program[i]);
  }
  memory.Write16(kLoadSegment, 0xFFFE, 0x0000);

  bool done = false;
  machine.InstallVector(0x21, "dos", [&](vpc::Registers& r) {
    if (r.ah() == 0x09) {
      for (uint16_t at = r.dx(); memory.Read8(r.ds(), at) != '$'; ++at) {
        outcome.printed += static_cast<char>(memory.Read8(r.ds(), at));
      }
    } else if (r.ah() == 0x4C) {
      outcome.ended = true;
      outcome.exit_code = r.al();
      done = true;
      machine.cpu().Stop();
    }
  });
  machine.InstallVector(0x20, "end", [&](vpc::Registers&) {
    done = true;
    machine.cpu().Stop();
  });
  Watchdog watchdog;
  machine.SetHost(&watchdog);
  machine.InstallVector(0x10, "video spy", [&](vpc::Registers& r) {
    outcome.video_services.push_back(r.ax());
    machine.video().Service(r);
  });

  std::istringstream names(keys);
  for (std::string name; names >> name;) {
    std::optional<uint16_t> code = vpc::ParseKeyName(name);
    EXPECT_TRUE(code.has_value()) << "key " << name;
    if (code) vpc::TypeCode(machine.keyboard_controller(), *code);
  }

  vpc::Registers& regs = machine.cpu().regs();
  for (uint16_t& seg : regs.seg) seg = kLoadSegment;
  regs.sp() = 0xFFFE;
  regs.ip = 0x100;
  regs.flags = 0xF202;
  try {
    machine.RunUntil(done);
  } catch (const vpc::MachineStop& stop) {
    outcome.stopped = stop.what();
  }
  outcome.screen = vpc::script::DumpScreen(machine);
  outcome.cursor_visible = machine.video().cursor_visible();
  vpc::Registers peek;
  peek.set_ah(0x01);
  machine.keyboard().Service(peek);
  if (!peek.flag(vpc::kFlagZF)) outcome.waiting_key = peek.ax();
  return outcome;
}

std::vector<uint8_t> BuildOk(const Page& page) {
  std::vector<uint8_t> program;
  std::string error;
  EXPECT_TRUE(BuildProgram(page, &program, &error)) << error;
  return program;
}

// The first difference between the screen's first `rows` rows and rows `top`.. of the
// page, or "".
std::string ScreenDifference(const Outcome& outcome, const Page& page, int top,
                             int rows = kScreenRows) {
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      size_t at = static_cast<size_t>(row * kScreenColumns + column) * 2;
      uint16_t got = static_cast<uint16_t>(outcome.screen[at] | (outcome.screen[at + 1] << 8));
      uint16_t want =
          page.cells[static_cast<size_t>(top + row) * kScreenColumns + static_cast<size_t>(column)];
      if (got != want) {
        std::ostringstream out;
        out << "row " << row << " column " << column << ": screen " << std::hex << got
            << ", page row " << std::dec << top + row << " has " << std::hex << want;
        return out.str();
      }
    }
  }
  return "";
}

// The characters of the screen's bottom row, without the blanks at its end.
std::string BottomRow(const Outcome& o) {
  std::string text;
  for (int column = 0; column < kScreenColumns; ++column) {
    text += static_cast<char>(
        o.screen[static_cast<size_t>((kScreenRows - 1) * kScreenColumns + column) * 2]);
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

int CursorRow(const Outcome& o) {
  return o.screen[4001];
}
int CursorColumn(const Outcome& o) {
  return o.screen[4000];
}

// One screen or less: drawn, cursor on the bottom row, ended at once with status 0.
TEST(Program, ShortSourcesShowOneScreenAndEndAtOnce) {
  std::vector<uint8_t> cells;
  for (int i = 0; i < 3 * kRowBytes; ++i) cells.push_back(static_cast<uint8_t>(i * 13 + 1));
  struct Case {
    const char* name;
    SourceKind kind;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {
      {"text", SourceKind::kText, Bytes("  VorK Notice\r\n\tTabbed \xB0\xB1\xB2 text\r\n")},
      {"cells", SourceKind::kBinary, cells},
      {"ansi art", SourceKind::kAnsi, ReadFile(SharedArt("yop-ANSilove.ans"))},
      {"blank", SourceKind::kText, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page = RenderOk(c.kind, c.file);
    ASSERT_EQ(page.rows, kScreenRows);
    Outcome outcome = RunProgram(BuildOk(page), "");
    EXPECT_TRUE(outcome.ended) << outcome.stopped;
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(ScreenDifference(outcome, page, 0), "");
    EXPECT_EQ(CursorRow(outcome), kScreenRows - 1);
    EXPECT_EQ(CursorColumn(outcome), 0);
  }
}

// Every piece of the shared ANSI art that fits on one screen (TYPE of it does not scroll):
// the built program leaves the screen that TYPE of the same file leaves (the console, cut
// at the first 0x1A).
TEST(Program, ArtOfOneScreenLooksAsTypeLeavesIt) {
  const char* const art[] = {"43-nslv1", "andyh-ansilove", "bs-alove", "cl!-al02",
                             "cl!-al05", "gj-ansilove",    "ko-alove", "n-silove",
                             "rad-love", "yop-ANSilove"};
  int fitting = 0;
  for (const char* name : art) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file = ReadFile(SharedArt(std::string(name) + ".ans"));
    ASSERT_FALSE(file.empty());
    size_t end = std::find(file.begin(), file.end(), 0x1A) - file.begin();
    vpc::ansi::CellBuffer one_screen(kScreenColumns, kScreenRows, vpc::ansi::Bottom::kStop);
    vpc::ansi::Engine measure(one_screen);
    measure.Write(file.data(), end);
    if (one_screen.overflowed()) continue;
    ++fitting;
    Page page = RenderOk(SourceKind::kAnsi, file);
    vpc::Machine typed;
    vpc::ansi::MachineSurface surface(typed);
    vpc::ansi::Engine engine(surface);
    engine.Write(file.data(), end);
    std::vector<uint8_t> type_screen = vpc::script::DumpScreen(typed);

    Outcome outcome = RunProgram(BuildOk(page), "");
    ASSERT_TRUE(outcome.ended) << outcome.stopped;
    for (int cell = 0; cell < kScreenRows * kScreenColumns; ++cell) {
      ASSERT_EQ(outcome.screen[cell * 2], type_screen[cell * 2])
          << "row " << cell / 80 << " column " << cell % 80;
      ASSERT_EQ(outcome.screen[cell * 2 + 1], type_screen[cell * 2 + 1])
          << "attribute, row " << cell / 80 << " column " << cell % 80;
    }
  }
  EXPECT_GT(fitting, 0);
  ::testing::Test::RecordProperty("fitting", fitting);
}

// A long article shows 24 rows at a time over a prompt that tells which screenful this
// is, and waits for keys; each case types its keys and checks the rows it shows and the
// prompt, then whether Escape or Enter ended it, leaving that key for the caller's wait.
TEST(Program, LongSourcesPageWithTheCursorKeysAndSpace) {
  Page page = RenderOk(SourceKind::kAnsi, ReadFile(SharedArt("bs-alove.ans")));
  ASSERT_EQ(page.rows, 59);
  std::vector<uint8_t> program = BuildOk(page);
  constexpr int kView = kScreenRows - 1;
  const int last = page.rows - kView;
  struct Case {
    const char* keys;
    int top;
    bool ends;
    int screen;  // of 3 in the prompt
  };
  const Case cases[] = {
      {"", 0, false, 1},
      {"Down Down Down Up", 2, false, 1},
      {"Up", 0, false, 1},
      {"PgDn", kView, false, 2},
      {"Space", kView, false, 2},
      {"Space Space Space", last, false, 3},
      {"PgDn PgDn PgUp", last - kView, false, 1},
      {"PgDn PgDn PgDn PgDn", last, false, 3},
      {"End Down", last, false, 3},
      {"End Home", 0, false, 1},
      {"End Up Up", last - 2, false, 2},
      {"Down a x Left Right F1 Down", 2, false, 1},
      {"PgDn Esc", kView, true, 2},
      {"Down Enter Down", 1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keys \"") + c.keys + "\"");
    Outcome outcome = RunProgram(program, c.keys);
    EXPECT_EQ(outcome.ended, c.ends) << outcome.stopped;
    if (!c.ends) {
      EXPECT_NE(outcome.stopped.find("waits for a key"), std::string::npos) << outcome.stopped;
    }
    EXPECT_EQ(ScreenDifference(outcome, page, c.top, kView), "");
    EXPECT_EQ(BottomRow(outcome), "-- " + std::to_string(c.screen) +
                                      "/3 --  PgDn, Space: more   PgUp: back   Esc: menus");
    if (c.ends) {
      EXPECT_EQ(outcome.exit_code, 0);
      EXPECT_EQ(CursorRow(outcome), kScreenRows - 1);
      // The key that ended the page is still there for the next wait; keys after it too.
      std::string keys = c.keys;
      EXPECT_EQ(outcome.waiting_key, keys.find("Esc") != std::string::npos
                                         ? vpc::ParseKeyName("Esc").value()
                                         : vpc::ParseKeyName("Enter").value());
    }
  }
}

// The prompt takes the page's background colours; where the foreground would vanish in
// it, it is changed.
TEST(Program, ThePromptTakesThePagesColours) {
  std::string rows;
  for (int i = 0; i < 30; ++i) rows += "row " + std::to_string(i) + "\r\n";
  struct Case {
    std::string art;
    uint8_t attribute;
  };
  const Case cases[] = {
      {rows, 0x07},
      {"\x1b[0;44m\x1b[2J" + rows, 0x17},
      {"\x1b[0;36;46m\x1b[2J\x1b[37m" + rows, 0x34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.art.substr(0, 16));
    Page page = RenderOk(SourceKind::kAnsi, Bytes(c.art));
    Outcome outcome = RunProgram(BuildOk(page), "");
    for (int column : {0, 40, 79}) {
      EXPECT_EQ(outcome.screen[static_cast<size_t>(24 * kScreenColumns + column) * 2 + 1],
                c.attribute)
          << "column " << column;
    }
    EXPECT_EQ(BottomRow(outcome).substr(0, 9), "-- 1/2 --");
  }
}

// While it pages the cursor is hidden; leaving gives it its shape back.
TEST(Program, PagingHidesTheCursorUntilTheEnd) {
  Page page = RenderOk(SourceKind::kAnsi, ReadFile(SharedArt("bs-alove.ans")));
  ASSERT_GT(page.rows, kScreenRows);
  Outcome waiting = RunProgram(BuildOk(page), "Down");
  ASSERT_FALSE(waiting.ended);
  EXPECT_FALSE(waiting.cursor_visible);
  Outcome left = RunProgram(BuildOk(page), "Esc");
  ASSERT_TRUE(left.ended);
  EXPECT_TRUE(left.cursor_visible);
}

TEST(Program, DrawsWhereTheAdapterKeepsItsText) {
  Page page = RenderOk(SourceKind::kText, Bytes("monochrome\r\n"));
  Outcome mono = RunProgram(BuildOk(page), "", RunOptions{.adapter = vpc::Adapter::kMono});
  EXPECT_TRUE(mono.ended) << mono.stopped;
  EXPECT_EQ(mono.screen[4002], vpc::kModeMono);
  EXPECT_EQ(ScreenDifference(mono, page, 0), "");
  // In a 40-column mode the program first sets the 80-column colour mode.
  Outcome narrow = RunProgram(BuildOk(page), "", RunOptions{.mode = vpc::kModeText40});
  EXPECT_TRUE(narrow.ended) << narrow.stopped;
  EXPECT_EQ(narrow.screen[4002], vpc::kModeText80);
  EXPECT_EQ(ScreenDifference(narrow, page, 0), "");
}

TEST(Program, IceColoursTurnBlinkingOff) {
  std::string art = "\x1b[5;41mbright background";
  Page page =
      RenderOk(SourceKind::kAnsi, WithSauce(Bytes(art), kSauceCharacter, 1, 80, kSauceIceColours));
  ASSERT_TRUE(page.ice);
  Outcome outcome = RunProgram(BuildOk(page), "");
  EXPECT_TRUE(outcome.ended) << outcome.stopped;
  EXPECT_EQ(ScreenDifference(outcome, page, 0), "");
  EXPECT_NE(std::find(outcome.video_services.begin(), outcome.video_services.end(), 0x1003),
            outcome.video_services.end());
  Page plain = RenderOk(SourceKind::kAnsi, Bytes(art));
  Outcome blinking = RunProgram(BuildOk(plain), "");
  EXPECT_EQ(std::find(blinking.video_services.begin(), blinking.video_services.end(), 0x1003),
            blinking.video_services.end());
}

// Without a whole segment to unpack into, the program says so and touches nothing.
TEST(Program, RefusesToRunInTooLittleMemory) {
  Page page = RenderOk(SourceKind::kText, Bytes("text"));
  Outcome outcome = RunProgram(BuildOk(page), "", RunOptions{.memory_top = kLoadSegment + 0x800});
  EXPECT_TRUE(outcome.ended) << outcome.stopped;
  EXPECT_EQ(outcome.exit_code, 8);
  EXPECT_EQ(outcome.printed, "Not enough memory for this article.\r\n");
  EXPECT_EQ(outcome.screen[0], ' ');
}

// The longest page that fits runs to its last row; one row more is refused with the
// sizes in the message.
TEST(Program, TheLargestPageThatFitsRunsAndOneMoreRowIsRefused) {
  Page page;
  page.rows = kScreenRows;
  std::vector<uint8_t> program;
  std::string error;
  auto fill = [](Page* p, int rows) {
    p->rows = rows;
    p->cells.resize(static_cast<size_t>(rows) * kScreenColumns);
    // Cells that pack badly, so the file itself is large too.
    for (size_t i = 0; i < p->cells.size(); ++i) {
      p->cells[i] = static_cast<uint16_t>(((i * 37) % 251) | (((i * 11) % 253) << 8));
    }
  };
  int rows = kScreenRows;
  while (true) {
    fill(&page, rows + 1);
    if (!BuildProgram(page, &program, &error)) break;
    ++rows;
  }
  EXPECT_NE(error.find(std::to_string(rows + 1) + " rows need"), std::string::npos) << error;
  EXPECT_NE(error.find("64 KiB less the PSP and stack"), std::string::npos) << error;
  fill(&page, rows);
  program = BuildOk(page);
  EXPECT_LE(program.size() + kPspBytes + static_cast<size_t>(rows) * kRowBytes,
            kSegmentBytes - kStackBytes);
  Outcome outcome = RunProgram(program, "End Esc");
  EXPECT_TRUE(outcome.ended) << outcome.stopped;
  EXPECT_EQ(ScreenDifference(outcome, page, rows - (kScreenRows - 1), kScreenRows - 1), "");
}

}  // namespace
}  // namespace article
