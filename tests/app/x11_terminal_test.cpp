// vorkmag in real terminals, xterm and kitty, on a virtual X server (Xvfb): xdotool types
// and clicks like a person, each screenshot is checked cell by cell against the headless
// dump of the same steps (the colours against the VGA palette), and after every way out
// the shell gets its terminal back as it was, with nothing typed or answered left for it.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shell_util.h"
#include "vpc/host/palette.h"

namespace {

using vork::testing::Output;
using vork::testing::Quote;
using vork::testing::ReadFile;

namespace fs = std::filesystem;

constexpr auto kStartLimit = std::chrono::seconds(15);
constexpr auto kScreenLimit = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(40);
constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr size_t kDumpSize = 4003;

bool WaitFor(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  return ok();
}

bool Have(const std::string& program) {
  return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The virtual X server, one per test process.
class XServer {
 public:
  // Starts it; false with the reason when it cannot run here.
  bool Start(std::string* why) {
    if (!Have("Xvfb") || !Have("xdotool") || !Have("import")) {
      *why = "Xvfb, xdotool and ImageMagick's import are needed (Debian: xvfb xdotool imagemagick)";
      return false;
    }
    char dir_template[] = "/tmp/vorkmag-xvfb-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
      *why = "no temporary folder";
      return false;
    }
    dir_ = dir_template;
    std::string d = dir_.string();
    std::system(("sh -c 'Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> " + d +
                 "/display > " + d + "/log 2>&1 & echo $! > " + d + "/pid'")
                    .c_str());
    pid_ = std::atoi(ReadFile(dir_ / "pid").c_str());
    bool started = WaitFor(
        [&] {
          std::string text = ReadFile(dir_ / "display");
          return !text.empty() && text.back() == '\n';
        },
        std::chrono::seconds(10));
    if (!started) {
      *why = "Xvfb did not start within 10 s: " + ReadFile(dir_ / "log");
      return false;
    }
    display_ = ":" + Trim(ReadFile(dir_ / "display"));
    return true;
  }
  void Stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    pid_ = 0;
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  const std::string& display() const { return display_; }

 private:
  fs::path dir_;
  pid_t pid_ = 0;
  std::string display_;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  vpc::host::Rgb at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// A binary PPM (P6, maxval 255) as ImageMagick writes it.
std::optional<Image> ParsePpm(const std::string& data) {
  Image image;
  int maxval = 0;
  int consumed = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &maxval, &consumed) !=
          3 ||
      maxval != 255) {
    return std::nullopt;
  }
  size_t start = static_cast<size_t>(consumed) + 1;
  size_t size = static_cast<size_t>(image.width) * image.height * 3;
  if (data.size() < start + size) return std::nullopt;
  image.rgb.assign(data.begin() + static_cast<long>(start),
                   data.begin() + static_cast<long>(start + size));
  return image;
}

bool Same(vpc::host::Rgb a, vpc::host::Rgb b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}
bool Near(vpc::host::Rgb a, vpc::host::Rgb b) {
  auto close = [](int x, int y) { return x - y < 48 && y - x < 48; };
  return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

// Whether `p` is a mix of `bg` and `fg`, as the smoothed edges of glyphs are.
bool Between(vpc::host::Rgb p, vpc::host::Rgb bg, vpc::host::Rgb fg) {
  double d[3] = {double(fg.r - bg.r), double(fg.g - bg.g), double(fg.b - bg.b)};
  double v[3] = {double(p.r - bg.r), double(p.g - bg.g), double(p.b - bg.b)};
  double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double t = length == 0 ? 0 : (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / length;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  double off = 0;
  for (int k = 0; k < 3; ++k) off += (v[k] - t * d[k]) * (v[k] - t * d[k]);
  return off <= 40.0 * 40.0;
}

// Why the screenshot's cell at (row, column) does not show the dump's cell, or "" when
// it does. A blank is (nearly all) exactly the VGA colour of its background; a glyph is a mix of
// its background, which shows exactly, and its foreground, which its ink reaches.
std::string CellFault(const Image& shot, int cell_width, int cell_height, int row, int column,
                      uint8_t ch, uint8_t attr) {
  vpc::host::Rgb fg = vpc::host::VgaColour(attr & 0x0F);
  vpc::host::Rgb bg = vpc::host::VgaColour((attr >> 4) & 0x07);
  int total = 0, on_bg = 0, on_fg = 0, near_fg = 0, mixed = 0;
  for (int y = row * cell_height; y < (row + 1) * cell_height; ++y) {
    for (int x = column * cell_width; x < (column + 1) * cell_width; ++x) {
      vpc::host::Rgb p = shot.at(x, y);
      ++total;
      on_bg += Same(p, bg);
      on_fg += Same(p, fg);
      near_fg += Near(p, fg);
      mixed += Between(p, bg, fg);
    }
  }
  bool blank = ch == 0x00 || ch == 0x20 || ch == 0xFF || Same(fg, bg);
  bool solid = ch == 0xDB;
  char text[200];
  std::snprintf(text, sizeof text,
                "row %d column %d (char %02X attr %02X): of %d pixels %d background, %d "
                "foreground, %d a mix of the two",
                row + 1, column + 1, ch, attr, total, on_bg, on_fg, mixed);
  // A neighbour's glyph may reach a pixel or two into a blank.
  if (blank) return on_bg * 100 >= total * 90 ? "" : text;
  if (solid) return on_fg * 100 >= total * 90 ? "" : text;
  bool ok = mixed * 100 >= total * 97 && on_bg * 100 >= total * 10 && near_fg > 0;
  return ok ? "" : text;
}

// What differs between a screenshot of an 80x25 terminal and a dump; the cursor's cell
// is left out, as each terminal draws its own cursor there.
std::vector<std::string> ScreenFaults(const Image& shot, const std::vector<uint8_t>& dump) {
  std::vector<std::string> faults;
  int cell_width = shot.width / kColumns;
  int cell_height = shot.height / kRows;
  if (cell_width < 4 || cell_height < 6) return {"the window is too small for 80x25"};
  int cursor_column = dump[4000], cursor_row = dump[4001];
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      if (row == cursor_row && column == cursor_column) continue;
      size_t i = static_cast<size_t>(row * kColumns + column) * 2;
      // Blinking cells change by themselves; their background is checked as any other.
      uint8_t attr = dump[i + 1];
      uint8_t ch = (attr & 0x80) ? 0x20 : dump[i];
      std::string fault = CellFault(shot, cell_width, cell_height, row, column, ch, attr & 0x7F);
      if (!fault.empty()) faults.push_back(fault);
    }
  }
  return faults;
}

// One thing a person does, and the name of the headless dump of the screen after it.
struct Step {
  enum Kind { kNone, kKeys, kTap, kClick } kind = kNone;
  std::string keys;  // kKeys: xdotool key names, space-separated
  int row = 0;       // kTap, kClick: the cell, counted from 1
  int column = 0;
  std::string dump;
};

// The same key in a scenario's words.
std::string ScenarioKey(const std::string& xdotool_key) {
  if (xdotool_key == "space") return "Space";
  if (xdotool_key == "Return") return "Enter";
  if (xdotool_key == "Escape") return "Esc";
  return xdotool_key;
}

std::string ScenarioOf(const std::vector<Step>& steps, const fs::path& dumps) {
  std::string text;
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::kNone: break;
      case Step::kKeys: {
        text += "key";
        size_t at = 0;
        while (at < step.keys.size()) {
          size_t end = step.keys.find(' ', at);
          if (end == std::string::npos) end = step.keys.size();
          text += " " + ScenarioKey(step.keys.substr(at, end - at));
          at = end + 1;
        }
        text += "\n";
        break;
      }
      case Step::kTap:
      case Step::kClick:
        text += "mouse " + std::to_string(step.row) + " " + std::to_string(step.column) +
                "\npress\nrelease\n";
        break;
    }
    if (!step.dump.empty()) text += "dump " + (dumps / (step.dump + ".bin")).string() + "\n";
  }
  return text;
}

struct TerminalKind {
  const char* name;
  bool kitty;
};
void PrintTo(const TerminalKind& kind, std::ostream* out) {
  *out << kind.name;
}
const TerminalKind kXterm{"xterm", false};
const TerminalKind kKitty{"kitty", true};

class RealTerminal : public ::testing::TestWithParam<TerminalKind> {
 protected:
  static void SetUpTestSuite() {
    server_ = new XServer;
    if (!server_->Start(&why_not_)) why_not_ = "no X server for the real terminals: " + why_not_;
  }
  static void TearDownTestSuite() {
    server_->Stop();
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!why_not_.empty()) GTEST_SKIP() << why_not_;
    if (!Have(GetParam().name)) GTEST_SKIP() << GetParam().name << " is not installed";
    char dir_template[] = "/tmp/vorkmag-x11-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    FreshMagazine();
  }

  // A copy of the test magazine, as a way out by signal may leave names changed.
  void FreshMagazine() {
    fs::remove_all(dir_ / "magazine");
    fs::create_directory(dir_ / "magazine");
    for (const auto& entry : fs::directory_iterator(VORK_TEST_MAGAZINE)) {
      fs::copy_file(entry.path(), dir_ / "magazine" / entry.path().filename());
    }
    fs::copy_file(fs::path(VORK_TEST_PROGRAMS_DIR) / "hello.com", dir_ / "magazine" / "HELLO.COM");
    fs::copy_file(fs::path(VORK_TEST_PROGRAMS_DIR) / "shift.com", dir_ / "magazine" / "SHIFT.COM");
    fs::copy_file(fs::path(VORK_TEST_PROGRAMS_DIR) / "hang.com", dir_ / "magazine" / "HANG.COM");
  }

  void TearDown() override {
    if (terminal_pid_ > 0) kill(terminal_pid_, SIGTERM);
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
    if (HasFailure()) std::printf("screenshots and logs kept in %s\n", dir_.c_str());
  }

  std::string X(const std::string& command) {
    return Output("DISPLAY=" + server_->display() + " timeout 10 " + command + " 2>&1");
  }

  // Starts the terminal running vorkmag with `arguments` in the magazine, in a shell that
  // then records what reaches it.
  void Start(const std::string& arguments) {
    std::string d = dir_.string();
    class_ = "vorkmag" + std::to_string(getpid()) + "-" + std::to_string(++started_);
    std::ofstream script(dir_ / "run.sh");
    // xterm gets no COLORTERM, so its colours come from its answer to the colour query.
    script << "cd " << d << "/magazine\n"
           << (GetParam().kitty ? "" : "unset COLORTERM\n") << "stty -g > " << d << "/before\n"
           << "sh -c 'echo $$ > " << d << "/pid; exec " << VORKMAG_PATH << " " << arguments << "'\n"
           << "echo $? > " << d << "/status.part; mv " << d << "/status.part " << d << "/status\n"
           << "stty -g > " << d << "/after\n"
           << "stty raw -echo; timeout --foreground 1 cat > " << d << "/leak; stty \"$(cat " << d
           << "/before)\"\n"
           << "touch " << d << "/ready\n"
           << "IFS= read -r line; printf '%s' \"$line\" > " << d << "/typed.part; mv " << d
           << "/typed.part " << d << "/typed\n"
           << "sleep 60\n";
    script.close();
    std::string terminal;
    if (GetParam().kitty) {
      terminal =
          "env LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o initial_window_width=80c "
          "-o initial_window_height=25c -o window_padding_width=0 "
          "-o remember_window_size=no -o font_family='DejaVu Sans Mono' -o font_size=10 "
          "-o cursor_blink_interval=0 -o enable_audio_bell=no --class " +
          class_ + " sh " + d + "/run.sh";
    } else {
      terminal = "xterm -geometry 80x25 -b 0 -fa 'DejaVu Sans Mono' -fs 10 -name " + class_ +
                 " -xrm 'XTerm*cursorBlink: false' -e sh " + d + "/run.sh";
    }
    // The pointer starts outside the window, where the headless mouse cannot follow it.
    X("xdotool mousemove 1000 700");
    std::system(
        ("cd " + d + " && DISPLAY=" + server_->display() + " sh -c " +
         Quote(terminal + " > " + d + "/terminal.log 2>&1 & echo $! > " + d + "/terminal.pid"))
            .c_str());
    terminal_pid_ = std::atoi(ReadFile(dir_ / "terminal.pid").c_str());
    ASSERT_TRUE(WaitFor(
        [&] {
          window_ = Trim(X("xdotool search --classname " + class_));
          window_ = window_.substr(0, window_.find('\n'));
          return !window_.empty() && !ReadFile(dir_ / "pid").empty();
        },
        kStartLimit))
        << GetParam().name << " did not start: " << ReadFile(dir_ / "terminal.log");
    X("xdotool windowfocus --sync " + window_);
    vorkmag_pid_ = std::atoi(ReadFile(dir_ / "pid").c_str());
  }

  std::optional<Image> Screenshot() {
    return ParsePpm(Output("DISPLAY=" + server_->display() +
                           " timeout 10 import -depth 8 -window " + window_ +
                           " ppm:- 2>/dev/null"));
  }

  // Waits until the terminal shows `dump`; the faults of the last screenshot otherwise.
  std::vector<std::string> WaitForScreen(const std::vector<uint8_t>& dump,
                                         std::chrono::milliseconds limit = kScreenLimit) {
    std::vector<std::string> faults = {"no screenshot"};
    std::optional<Image> shot;
    WaitFor(
        [&] {
          shot = Screenshot();
          faults = shot ? ScreenFaults(*shot, dump) : std::vector<std::string>{"no screenshot"};
          return faults.empty();
        },
        limit);
    if (!faults.empty() && shot) {
      std::ofstream out(dir_ / ("screen-" + std::to_string(++kept_) + ".ppm"), std::ios::binary);
      out << "P6\n" << shot->width << " " << shot->height << "\n255\n";
      out.write(reinterpret_cast<const char*>(shot->rgb.data()),
                static_cast<std::streamsize>(shot->rgb.size()));
    }
    return faults;
  }

  // The cell's centre, in pixels of the window.
  std::string CellPoint(int row, int column) {
    std::optional<Image> shot = Screenshot();
    int w = shot ? shot->width / kColumns : 8;
    int h = shot ? shot->height / kRows : 16;
    return std::to_string((column - 1) * w + w / 2) + " " + std::to_string((row - 1) * h + h / 2);
  }

  void Do(const Step& step) {
    switch (step.kind) {
      case Step::kNone: break;
      case Step::kKeys: X("xdotool key --delay 30 " + step.keys); break;
      case Step::kTap:
        X("xdotool mousemove --window " + window_ + " " + CellPoint(step.row, step.column) +
          " click 1");
        break;
      case Step::kClick:
        X("xdotool mousemove --window " + window_ + " " + CellPoint(step.row, step.column) +
          " mousedown 1 sleep 0.08 mouseup 1");
        break;
    }
  }

  // The dumps of `steps` in a headless run on a fresh copy of the magazine, by name.
  std::vector<std::vector<uint8_t>> HeadlessDumps(const std::vector<Step>& steps) {
    fs::path headless = dir_ / "headless";
    fs::create_directories(headless / "magazine");
    for (const auto& entry : fs::directory_iterator(VORK_TEST_MAGAZINE)) {
      fs::copy_file(entry.path(), headless / "magazine" / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
    std::ofstream(headless / "steps.scn") << ScenarioOf(steps, headless);
    std::string result = Output(std::string("timeout 60 ") + VORKMAG_PATH + " --dir " +
                                (headless / "magazine").string() + " --script " +
                                (headless / "steps.scn").string() + " 2>&1");
    std::vector<std::vector<uint8_t>> dumps;
    for (const Step& step : steps) {
      if (step.dump.empty()) {
        dumps.emplace_back();
        continue;
      }
      std::ifstream in(headless / (step.dump + ".bin"), std::ios::binary);
      std::vector<uint8_t> dump((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
      EXPECT_EQ(dump.size(), kDumpSize) << "headless dump " << step.dump << ": " << result;
      if (dump.size() != kDumpSize) dump.assign(kDumpSize, 0);
      dumps.push_back(dump);
    }
    return dumps;
  }

  // Goes through `steps`, checking the screen after each against the headless run.
  void Walk(const std::vector<Step>& steps) {
    std::vector<std::vector<uint8_t>> dumps = HeadlessDumps(steps);
    for (size_t i = 0; i < steps.size(); ++i) {
      Do(steps[i]);
      if (steps[i].dump.empty()) continue;
      std::vector<std::string> faults = WaitForScreen(dumps[i]);
      ASSERT_TRUE(faults.empty()) << GetParam().name << ", screen \"" << steps[i].dump
                                  << "\": " << faults.size() << " cells differ, first "
                                  << faults[0];
    }
  }

  // After vorkmag has ended: its status, the terminal settings as before, nothing left
  // for the shell, and the terminal's modes back (typed text comes as typed, a click and
  // Escape send no reports).
  void ExpectTerminalBack(int want_status) {
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "ready"); }, kStartLimit))
        << "the shell did not get the terminal back; status " << ReadFile(dir_ / "status");
    EXPECT_EQ(Trim(ReadFile(dir_ / "status")), std::to_string(want_status));
    EXPECT_EQ(ReadFile(dir_ / "before"), ReadFile(dir_ / "after")) << "stty settings differ";
    std::string leak = ReadFile(dir_ / "leak");
    EXPECT_EQ(leak, "") << leak.size() << " bytes reached the shell";
    X("xdotool mousemove --window " + window_ + " 100 100 click 1");
    X("xdotool key --delay 30 Escape a b c Return");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "typed"); }, kStartLimit))
        << "the shell read no line";
    EXPECT_EQ(ReadFile(dir_ / "typed"),
              "\x1b"
              "abc");
    // kitty says nothing unless a program sends what it does not expect (such as the
    // end of a synchronized update that was never begun).
    if (GetParam().kitty) {
      EXPECT_EQ(ReadFile(dir_ / "terminal.log"), "");
    }
  }

  static XServer* server_;
  static std::string why_not_;
  fs::path dir_;
  std::string class_;
  std::string window_;
  pid_t terminal_pid_ = 0;
  pid_t vorkmag_pid_ = 0;
  int kept_ = 0;
  int started_ = 0;
};

XServer* RealTerminal::server_ = nullptr;
std::string RealTerminal::why_not_;

// Cells of the test magazine's screens, counted from 1.
constexpr int kBarRow = 1;
constexpr int kGamesColumn = 10;
constexpr int kAnarchyColumn = 18;
constexpr int kGamesSecondItemRow = 4;
constexpr int kItemColumn = 12;
constexpr int kButtonRow = 15;
constexpr int kCancelColumn = 42;
constexpr int kQuitFastColumn = 65;

TEST_P(RealTerminal, MenusDialogAndClicksShowAsHeadlessThenQuitFast) {
  std::vector<Step> steps = {
      {Step::kNone, "", 0, 0, "intro"},
      {Step::kKeys, "space", 0, 0, "bar"},
      {Step::kKeys, "Down", 0, 0, "misc"},
      {Step::kKeys, "Right", 0, 0, "games"},
      {Step::kKeys, "Return", 0, 0, "entry"},
      {Step::kKeys, "w", 0, 0, "back"},
      {Step::kKeys, "Down Escape", 0, 0, "dialog"},
      {Step::kClick, "", kButtonRow, kCancelColumn, "cancelled"},
      {Step::kTap, "", kBarRow, kGamesColumn, "games-by-mouse"},
      {Step::kClick, "", kGamesSecondItemRow, kItemColumn, "second-game"},
      {Step::kKeys, "w", 0, 0, "back-again"},
      // Taps on two titles in turn, as they go lost when a press is not kept.
      {Step::kTap, "", kBarRow, kAnarchyColumn, "anarchy"},
      {Step::kTap, "", kBarRow, kGamesColumn, "games-again"},
      {Step::kTap, "", kBarRow, kAnarchyColumn, "anarchy-again"},
      {Step::kKeys, "Escape", 0, 0, "dialog-again"},
  };
  Start("");
  Walk(steps);
  if (HasFatalFailure()) return;
  Do({Step::kTap, "", kButtonRow, kQuitFastColumn, ""});
  ExpectTerminalBack(0);
  EXPECT_TRUE(fs::exists(dir_ / "magazine" / "QZLOGO.CHR"));
  EXPECT_FALSE(fs::exists(dir_ / "magazine" / "MAIN.COM"));
}

// Taps on two titles in turn: each must open its pull-down. VORK_X11_CLICKS sets how
// many (a longer run gives the figure of lost clicks); the count lost is printed.
TEST_P(RealTerminal, NoTapIsLostOnTheTitles) {
  int clicks = 20;
  if (const char* wanted = std::getenv("VORK_X11_CLICKS")) clicks = std::max(2, std::atoi(wanted));
  std::vector<Step> steps = {
      {Step::kNone, "", 0, 0, "intro"},
      {Step::kKeys, "space", 0, 0, "bar"},
      {Step::kTap, "", kBarRow, kGamesColumn, ""},
      {Step::kTap, "", kBarRow, kAnarchyColumn, "anarchy"},
      {Step::kTap, "", kBarRow, kGamesColumn, "games"},
  };
  std::vector<std::vector<uint8_t>> dumps = HeadlessDumps(steps);
  Start("");
  if (HasFatalFailure()) return;
  for (int i = 0; i < 2; ++i) {
    Do(steps[i]);
    std::vector<std::string> faults = WaitForScreen(dumps[i]);
    ASSERT_TRUE(faults.empty()) << steps[i].dump << ": " << faults[0];
  }
  int lost = 0;
  std::string which;
  for (int click = 0; click < clicks; ++click) {
    const Step& step = steps[click % 2 == 0 ? 4 : 3];
    Do(step);
    if (!WaitForScreen(dumps[click % 2 == 0 ? 4 : 3], std::chrono::seconds(2)).empty()) {
      ++lost;
      which += " " + std::to_string(click + 1);
    }
  }
  std::printf("%s: %d of %d taps lost%s\n", GetParam().name, lost, clicks, which.c_str());
  EXPECT_EQ(lost, 0) << "lost taps:" << which;
  X("xdotool key ctrl+backslash");
  ExpectTerminalBack(0);
}

// The kitty keyboard flags vorkmag pushes once a terminal answers the kitty query, found
// on a pseudo-terminal while it runs HANG.COM from `magazine`; -1 when it pushes none
// within the time.
int KittyFlagsPushed(const fs::path& magazine) {
  std::string dir = magazine.string();
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    struct winsize size {};
    size.ws_col = 80;
    size.ws_row = 25;
    ioctl(slave, TIOCSWINSZ, &size);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    execl(VORKMAG_PATH, VORKMAG_PATH, "--dir", dir.c_str(), "--run", "HANG.COM",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  std::string out;
  int flags = -1;
  bool answered = false;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (flags < 0 && std::chrono::steady_clock::now() < end) {
    struct pollfd in {
      master, POLLIN, 0
    };
    if (poll(&in, 1, 50) > 0) {
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    if (!answered && out.find("\x1b[?u") != std::string::npos) {
      const char answer[] = "\x1b[?0u\x1b[?62;22c";
      answered = write(master, answer, sizeof answer - 1) > 0;
    }
    size_t push = out.find("\x1b[>");
    if (push != std::string::npos && out.find('u', push) != std::string::npos) {
      flags = std::atoi(out.c_str() + push + 3);
    }
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(master);
  return flags;
}

// What only kitty can show: xterm sends nothing for a modifier key alone.
class KittyTerminal : public RealTerminal {};

// A Shift held alone in kitty reaches the BIOS shift flags (0040:0017, INT 16h service 02h).
TEST_P(KittyTerminal, AHeldShiftReachesTheBiosShiftFlags) {
  // kitty's flags: 2 reports key releases, 8 sends every key (modifiers too) as a sequence.
  constexpr int kEventTypes = 2;
  constexpr int kAllKeysAsEscapes = 8;
  int flags = KittyFlagsPushed(dir_ / "magazine");
  if (flags < 0 ||
      (flags & (kEventTypes | kAllKeysAsEscapes)) != (kEventTypes | kAllKeysAsEscapes)) {
    GTEST_SKIP() << "vorkmag asks kitty for keyboard flags " << flags
                 << ", without 2 (report event types) and 8 (report all keys as escape codes): "
                    "kitty then sends nothing for a Shift held alone";
  }
  // SHIFT.COM ends with return code 'S' once the left Shift has been held and let go.
  Start("--run SHIFT.COM");
  if (HasFatalFailure()) return;
  // Time for vorkmag to take the terminal over and for the program to start watching.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  X("xdotool keydown shift sleep 0.3 keyup shift");
  // A Shift that never arrived leaves the program waiting: the quit key ends it (status 0).
  if (!WaitFor([&] { return fs::exists(dir_ / "status"); }, std::chrono::seconds(3))) {
    X("xdotool key ctrl+backslash");
  }
  ExpectTerminalBack('S');
}

// Every other way out: signals, the quit key, a program that ends at once.
TEST_P(RealTerminal, EveryWayOutGivesTheShellItsTerminalBack) {
  struct Way {
    const char* what;
    const char* arguments;
    std::function<void()> leave;
    int status;
  };
  const Way ways[] = {
      {"SIGTERM", "", [this] { kill(vorkmag_pid_, SIGTERM); }, 128 + SIGTERM},
      {"SIGHUP", "", [this] { kill(vorkmag_pid_, SIGHUP); }, 128 + SIGHUP},
      {"Ctrl-\\", "", [this] { X("xdotool key ctrl+backslash"); }, 0},
      {"a short --run", "--run HELLO.COM", [] {}, 7},
      {"SIGTERM while a program hangs, after keys were typed", "--run HANG.COM",
       [this] {
         X("xdotool sleep 0.5 key --delay 30 l s Return sleep 0.2");
         kill(vorkmag_pid_, SIGTERM);
       },
       128 + SIGTERM},
  };
  std::vector<Step> intro = {{Step::kNone, "", 0, 0, "intro"}};
  std::vector<std::vector<uint8_t>> dumps = HeadlessDumps(intro);
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    for (const char* name : {"ready", "typed", "status", "pid", "leak", "terminal.log"}) {
      fs::remove(dir_ / name);
    }
    FreshMagazine();
    Start(way.arguments);
    if (HasFatalFailure()) return;
    if (way.arguments[0] == 0) {
      std::vector<std::string> faults = WaitForScreen(dumps[0]);
      ASSERT_TRUE(faults.empty()) << faults[0];
    }
    way.leave();
    ExpectTerminalBack(way.status);
    kill(terminal_pid_, SIGTERM);
    terminal_pid_ = 0;
  }
}

std::string TerminalName(const ::testing::TestParamInfo<TerminalKind>& info) {
  return info.param.name;
}
INSTANTIATE_TEST_SUITE_P(XtermAndKitty, RealTerminal, ::testing::Values(kXterm, kKitty),
                         TerminalName);
INSTANTIATE_TEST_SUITE_P(Kitty, KittyTerminal, ::testing::Values(kKitty), TerminalName);

}  // namespace
