// Figures of the terminal front end: the CPU it takes while a program waits at a menu,
// and the bytes it sends to open and close a box the size of a pull-down. The menu demo,
// then the magazine itself, run on a pseudo-terminal of their own; a second thread reads
// what they send. Then the idle table: the CPU that vorkmag and DOSBox take while a
// program polls the keyboard, blocks in a key read, or the magazine waits at its bar or
// in an open pull-down, on a pseudo-terminal and without one.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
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

#include "app/line_console.h"
#include "command/command.h"
#include "shell/shell.h"
#include "tests/vpc/host/menu_demo.h"
#include "vpc/bios/keyboard.h"
#include "vpc/bios/typing.h"
#include "vpc/board/machine.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/dos/kernel.h"
#include "vpc/host/input.h"
#include "vpc/host/renderer.h"
#include "vpc/host/terminal_host.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIdleSeconds = 10;
// Output counts as finished after this long without a byte.
constexpr auto kQuiet = std::chrono::milliseconds(300);
constexpr auto kStartLimit = std::chrono::seconds(10);

std::atomic<uint64_t> g_bytes{0};
std::atomic<int64_t> g_last_byte_ns{0};
// When the first byte after a key came (0: none yet).
std::atomic<int64_t> g_first_byte_ns{0};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void Drain(int master) {
  char buffer[8192];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return;
    g_bytes += static_cast<uint64_t>(n);
    const int64_t now = NowNs();
    int64_t none = 0;
    g_first_byte_ns.compare_exchange_strong(none, now);
    g_last_byte_ns = now;
  }
}

// Waits until output has started and then paused; returns the bytes sent meanwhile.
uint64_t WaitQuiet(uint64_t from) {
  auto end = Clock::now() + kStartLimit;
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool started = g_bytes > from;
    bool quiet = NowNs() - g_last_byte_ns > std::chrono::nanoseconds(kQuiet).count();
    if (started && quiet) break;
  }
  return g_bytes - from;
}

double CpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Type(int master, const std::string& bytes) {
  ssize_t ignored = write(master, bytes.data(), bytes.size());
  (void)ignored;
}

// The same box through the renderer alone: a framed pull-down with five items and a
// shadow over the demo's desk.
void RendererFigures() {
  using vpc::host::ScreenImage;
  ScreenImage desk = vpc::host::BlankScreen();
  desk.cells.fill(0x17B1);
  ScreenImage open = desk;
  int top = vpc::host::demo::kPullDownTop, left = vpc::host::demo::kPullDownLeft;
  int width = vpc::host::demo::kPullDownWidth, height = vpc::host::demo::kPullDownHeight;
  for (int row = top; row < top + height; ++row) {
    for (int column = left; column < left + width; ++column) {
      bool edge_row = row == top || row == top + height - 1;
      bool edge_column = column == left || column == left + width - 1;
      uint8_t ch = edge_row ? (edge_column ? 0xC9 : 0xCD) : (edge_column ? 0xBA : ' ');
      open.set_cell(row, column, static_cast<uint16_t>(0x7000 | ch));
    }
  }
  const char* items[] = {"Open", "Save", "Print", "About", "Leave"};
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; items[i][k]; ++k) {
      open.set_cell(top + 1 + i, left + 2 + k,
                    static_cast<uint16_t>((i == 0 ? 0x0F00 : 0x7000) | items[i][k]));
    }
  }
  for (int row = top + 1; row <= top + height; ++row) {
    open.set_cell(row, left + width, 0x08B1);
  }
  for (int column = left + 1; column < left + width; ++column) {
    open.set_cell(top + height, column, 0x08B1);
  }
  struct Mode {
    vpc::host::ColourMode mode;
    const char* name;
  };
  for (Mode m : {Mode{vpc::host::ColourMode::kTrueColour, "truecolor"},
                 Mode{vpc::host::ColourMode::k256, "256 colours"},
                 Mode{vpc::host::ColourMode::k16, "16 colours"}}) {
    vpc::host::Renderer renderer({m.mode, false});
    std::string out;
    renderer.Render(desk, 80, 25, true, &out);
    size_t full = out.size();
    out.clear();
    renderer.Render(open, 80, 25, true, &out);
    size_t opened = out.size();
    out.clear();
    renderer.Render(desk, 80, 25, true, &out);
    std::printf("renderer, %-11s: full screen %zu bytes, open %dx%d pull-down %zu, close %zu\n",
                m.name, full, width + 1, height + 1, opened, out.size());
  }
}

// What the terminal front end costs while `program` waits at its menu, and the bytes it
// sends when `open` and then `close` are typed.
struct Figures {
  uint64_t first_frame = 0, opened = 0, closed = 0;
  double idle_cpu = 0;
  // From the key to the first and to the last byte of its redraw, in milliseconds.
  double open_first_ms = 0, open_last_ms = 0, close_first_ms = 0, close_last_ms = 0;
  int status = 0;
};

Figures Measure(const std::function<int()>& program, vpc::Machine& machine, const std::string& open,
                const std::string& close) {
  g_bytes = 0;
  Figures figures;
  int master = -1, slave = -1;
  struct winsize size {};
  size.ws_col = 80;
  size.ws_row = 25;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("host_bench: openpty");
    figures.status = 1;
    return figures;
  }
  std::thread drain(Drain, master);
  vpc::host::TerminalOptions options;
  options.colour = vpc::host::ColourMode::kTrueColour;
  options.input_fd = slave;
  options.output_fd = slave;
  options.print_last_screen = false;
  options.program_name = "host_bench";
  std::thread driver([&] {
    figures.first_frame = WaitQuiet(0);
    double cpu_before = CpuSeconds();
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    figures.idle_cpu = (CpuSeconds() - cpu_before) / wall;
    // A key, the redraw it makes, and how long after the key its first and last bytes came.
    const auto key = [&](const std::string& keys, double* first_ms, double* last_ms) {
      const uint64_t before = g_bytes;
      g_first_byte_ns = 0;
      const int64_t at = NowNs();
      Type(master, keys);
      const uint64_t sent = WaitQuiet(before);
      *first_ms = static_cast<double>(g_first_byte_ns - at) / 1e6;
      *last_ms = static_cast<double>(g_last_byte_ns - at) / 1e6;
      return sent;
    };
    figures.opened = key(open, &figures.open_first_ms, &figures.open_last_ms);
    figures.closed = key(close, &figures.close_first_ms, &figures.close_last_ms);
    Type(master, std::string(1, static_cast<char>(vpc::host::kQuitKeyByte)));
  });
  figures.status = vpc::host::RunInTerminal(machine, program, options);
  driver.join();
  ::close(slave);
  drain.join();
  ::close(master);
  return figures;
}

void Print(const char* what, const Figures& figures) {
  std::printf("%s on a pty: first frame %llu bytes\n", what,
              static_cast<unsigned long long>(figures.first_frame));
  std::printf("%s idle at the menu for %d s: %.3f%% of one core (getrusage, whole process)\n", what,
              kIdleSeconds, figures.idle_cpu * 100.0);
  std::printf("%s pull-down opened: %llu bytes; closed: %llu bytes\n", what,
              static_cast<unsigned long long>(figures.opened),
              static_cast<unsigned long long>(figures.closed));
  std::printf("%s key to its redraw's first and last byte: open %.1f and %.1f ms, close %.1f "
              "and %.1f ms\n",
              what, figures.open_first_ms, figures.open_last_ms, figures.close_first_ms,
              figures.close_last_ms);
}

// --- The idle table -----------------------------------------------------------------

constexpr auto kSettle = std::chrono::seconds(2);
constexpr auto kStopLimit = std::chrono::seconds(5);
// The intro's screens and the logo take a moment before the magazine waits for keys.
constexpr auto kMagazineStart = std::chrono::seconds(3);
constexpr uint16_t kSpaceKey = 0x3920;
constexpr uint16_t kDownKey = 0x5000;

// CPU time of a process so far, all its threads, from the scheduler's nanosecond count.
double ProcessCpuSeconds(pid_t pid) {
  double total = 0;
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  for (const auto& task : tasks) {
    std::ifstream stat(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (stat >> ns) total += static_cast<double>(ns) / 1e9;
  }
  return total;
}

// CPU seconds per second that `cpu_seconds` (a function of nothing) grows by over the
// idle span.
double IdleRate(const std::function<double()>& cpu_seconds) {
  double before = cpu_seconds();
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return (cpu_seconds() - before) / wall;
}

// One step of a measured run: keys to type, then a wait, then (when named) a measure.
struct Phase {
  std::string keys;
  std::chrono::milliseconds wait;
  bool measure;
};

// Runs `argv` as a child on a pseudo-terminal of its own or with a pipe for standard
// input and /dev/null for output, goes through the phases and ends the child. Returns a
// figure per measured phase; nothing when the child could not run or ended early.
std::vector<std::optional<double>> ChildIdle(const std::vector<std::string>& argv, bool pty,
                                             const std::vector<Phase>& phases) {
  std::vector<std::optional<double>> figures;
  int input = -1;
  int master = -1;
  pid_t pid = -1;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  if (pty) {
    struct winsize size {};
    size.ws_col = 80;
    size.ws_row = 25;
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      setenv("TERM", "xterm-256color", 1);
      setenv("COLORTERM", "truecolor", 1);
      execvp(args[0], args.data());
      _exit(127);
    }
    input = master;
  } else {
    int fds[2];
    if (pipe(fds) != 0) return figures;
    pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(fds[0], STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      close(fds[1]);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(fds[0]);
    input = fds[1];
  }
  if (pid < 0) {
    std::perror("host_bench: fork");
    return figures;
  }
  std::thread drain;
  // The end of what a child on a pseudo-terminal wrote, for the message if it ends early.
  std::string tail;
  if (pty) {
    drain = std::thread([master, &tail] {
      char buffer[8192];
      for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) {
        tail.append(buffer, static_cast<size_t>(n));
        if (tail.size() > 4096) tail.erase(0, tail.size() - 400);
      }
    });
  }
  bool alive = true;
  int status = 0;
  for (const Phase& phase : phases) {
    Type(input, phase.keys);
    std::this_thread::sleep_for(phase.wait);
    if (waitpid(pid, &status, WNOHANG) == pid) {
      alive = false;
      break;
    }
    if (phase.measure) figures.push_back(IdleRate([pid] { return ProcessCpuSeconds(pid); }));
  }
  if (alive) {
    kill(pid, SIGTERM);
    auto end = Clock::now() + kStopLimit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (drain.joinable()) drain.join();
  if (!alive) {
    std::fprintf(stderr, "host_bench: %s ended before it was measured (status %d)%s%s\n",
                 argv[0].c_str(), status, tail.empty() ? "" : "; its last output: ",
                 tail.substr(tail.size() > 400 ? tail.size() - 400 : 0).c_str());
  }
  close(input);
  return figures;
}

// A machine on the host clock, current, with the DOS kernel on `dir` as drive C:;
// `kernel` is null (and the reason printed) when the kernel could not be installed.
struct MagazinePc {
  explicit MagazinePc(const std::filesystem::path& dir)
      : machine(HostClockMachine()), scope(machine) {
    std::string error;
    kernel = vpc::dos::Kernel::Install(machine, dir.string(), command::InterpreterMain, &error);
    if (kernel == nullptr) std::fprintf(stderr, "host_bench: %s\n", error.c_str());
  }
  static vpc::MachineOptions HostClockMachine() {
    vpc::MachineOptions options;
    options.virtual_clock = false;
    return options;
  }
  vpc::Machine machine;
  vpc::MachineScope scope;
  vpc::dos::Kernel* kernel = nullptr;
};

// The magazine on vorkmag's line console (the host link of runs without a terminal), in
// this process: the keys are typed ahead, and closing standard input ends the run.
std::optional<double> MagazineWithoutTerminal(const std::filesystem::path& dir, bool pull_down) {
  MagazinePc pc(dir);
  if (pc.kernel == nullptr) return std::nullopt;
  vpc::Machine& machine = pc.machine;
  vpc::dos::Kernel* kernel = pc.kernel;
  vpc::TypeCode(machine.keyboard_controller(), kSpaceKey);
  if (pull_down) vpc::TypeCode(machine.keyboard_controller(), kDownKey);
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  int null = open("/dev/null", O_WRONLY);
  std::optional<double> figure;
  {
    vorkmag::LineConsole console(fds[0], null);
    machine.SetHost(&console);
    std::thread driver([&] {
      std::this_thread::sleep_for(kMagazineStart);
      figure = IdleRate(CpuSeconds);
      close(fds[1]);
    });
    try {
      kernel->StartNative("VORKMAG.EXE", shell::ShellMain);
    } catch (const vpc::MachineStop&) {
      // Standard input ended: the end of the measure.
    }
    driver.join();
    machine.SetHost(nullptr);
  }
  close(fds[0]);
  close(null);
  return figure;
}

std::string Cell(const std::optional<double>& figure) {
  if (!figure) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", *figure);
  return text;
}

void IdleTable() {
  namespace fs = std::filesystem;
  const std::string programs = VORK_IDLE_PROGRAMS;
  const std::string vorkmag = VORK_VORKMAG_PATH;
  fs::path scratch = fs::temp_directory_path() / ("host-bench-idle-" + std::to_string(getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch / "home");
  const auto settle = std::chrono::duration_cast<std::chrono::milliseconds>(kSettle);
  const std::vector<Phase> one_phase = {{"", settle, true}};

  // DOSBox headless, as the side-by-side CPU benchmark runs it, on drive C: `dir` with
  // the autoexec lines `commands`; measured after `settle` and ended by a signal.
  bool have_dosbox = std::system("command -v dosbox >/dev/null 2>&1") == 0;
  auto dosbox = [&](const fs::path& dir, const std::string& commands,
                    std::chrono::milliseconds wait) -> std::optional<double> {
    if (!have_dosbox) return std::nullopt;
    fs::path conf = scratch / "dosbox.conf";
    std::ofstream(conf) << "[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n"
                        << "[cpu]\ncore=dynamic\ncycles=max\n[mixer]\nnosound=true\n"
                        << "[autoexec]\n@echo off\nmount c \"" << dir.string() << "\"\nc:\n"
                        << commands;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string home = "HOME=" + (scratch / "home").string();
    auto figures =
        ChildIdle({"env", home, "dosbox", "-conf", conf.string()}, false, {{"", wait, true}});
    return figures.empty() ? std::nullopt : figures[0];
  };
  auto vorkmag_run = [&](const std::string& program, bool pty) -> std::optional<double> {
    auto figures = ChildIdle({vorkmag, "--dir", programs, "--run", program}, pty, one_phase);
    return figures.empty() ? std::nullopt : figures[0];
  };

  struct Row {
    const char* what;
    std::optional<double> pty, no_terminal, dosbox;
  };
  std::vector<Row> rows;
  for (const char* program : {"POLLKEY.COM", "WAITKEY.COM"}) {
    Row row{program[0] == 'P' ? "program polling INT 16h 01h" : "program blocked on INT 16h 00h"};
    row.pty = vorkmag_run(program, true);
    row.no_terminal = vorkmag_run(program, false);
    row.dosbox = dosbox(programs, std::string(program) + "\n", settle);
    rows.push_back(row);
  }

  // The magazine in the terminal: Space ends the intro's wait, Down opens a pull-down.
  fs::path magazine = scratch / "magazine";
  fs::copy(VORK_TEST_MAGAZINE, magazine);
  const auto start = std::chrono::duration_cast<std::chrono::milliseconds>(kMagazineStart);
  auto in_terminal = ChildIdle({vorkmag, "--dir", magazine.string()}, true,
                               {{"", start, false}, {" ", settle, true}, {"\x1b[B", settle, true}});
  fs::remove_all(magazine);
  fs::copy(VORK_TEST_MAGAZINE, magazine);
  std::optional<double> bar = MagazineWithoutTerminal(magazine, false);
  fs::remove_all(magazine);
  fs::copy(VORK_TEST_MAGAZINE, magazine);
  std::optional<double> pull_down = MagazineWithoutTerminal(magazine, true);
  // The real DOS build in DOSBox, its keys typed ahead, with its own interpreter (DOSBox's
  // runs only the first command of a line joined by "|").
  std::optional<double> dosbox_figures[2];
  const fs::path dos_build = VORK_DOS_BUILD_DIR;
  if (fs::exists(dos_build / "VORKMAG.COM")) {
    for (int pull_down = 0; pull_down < 2; ++pull_down) {
      fs::remove_all(magazine);
      fs::copy(VORK_TEST_MAGAZINE, magazine);
      for (const char* file : {"VORKMAG.COM", "VKCMD.COM"}) fs::copy(dos_build / file, magazine);
      fs::copy(programs + "/KEYAHEAD.COM", magazine);
      dosbox_figures[pull_down] = dosbox(magazine,
                                         std::string("SET COMSPEC=C:\\VKCMD.COM\nKEYAHEAD ") +
                                             (pull_down ? "S D" : "S") + "\nVORKMAG\n",
                                         start);
    }
  }
  auto at = [&](size_t i) { return i < in_terminal.size() ? in_terminal[i] : std::nullopt; };
  rows.push_back({"magazine at its bar", at(0), bar, dosbox_figures[0]});
  rows.push_back({"magazine, pull-down open", at(1), pull_down, dosbox_figures[1]});
  fs::remove_all(scratch);

  std::printf("\nidle CPU, seconds per second over %d s (all threads of the process):\n",
              kIdleSeconds);
  std::printf("%-32s %12s %14s %16s\n", "", "vorkmag pty", "vorkmag no tty", "DOSBox headless");
  for (const Row& row : rows) {
    std::printf("%-32s %12s %14s %16s\n", row.what, Cell(row.pty).c_str(),
                Cell(row.no_terminal).c_str(), Cell(row.dosbox).c_str());
  }
  std::printf(
      "vorkmag no tty: --run with a pipe for input; the magazine on the same line console"
      " in this process.\nDOSBox: core=dynamic, cycles=max, SDL's dummy video driver%s; the"
      " magazine is its DOS build%s.\n",
      have_dosbox ? "" : " (not installed)",
      fs::exists(dos_build / "VORKMAG.COM") ? "" : " (not built here)");
}

}  // namespace

int main(int argc, char** argv) {
  // --idle: only the idle table.
  bool idle_only = argc > 1 && std::string(argv[1]) == "--idle";
  if (idle_only) {
    IdleTable();
    return 0;
  }
  RendererFigures();

  {
    vpc::Machine machine(MagazinePc::HostClockMachine());
    Figures demo = Measure(vpc::host::demo::MenuDemo, machine, "\x1b[B", "\x1b");
    Print("menu demo", demo);
    if (demo.status != 0) return demo.status;
  }

  // The magazine itself on a scratch copy of the test magazine: Space ends the intro's
  // wait, Down opens the first pull-down; a click on its title and Enter close it.
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("host-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::copy(VORK_TEST_MAGAZINE, dir);
  MagazinePc pc(dir);
  if (pc.kernel == nullptr) return 1;
  vpc::Machine& machine = pc.machine;
  vpc::dos::Kernel* kernel = pc.kernel;
  vpc::TypeCode(machine.keyboard_controller(), kSpaceKey);
  Figures magazine = Measure([&] { return kernel->StartNative("VORKMAG.EXE", shell::ShellMain); },
                             machine, "\x1b[B", "\x1b[<0;3;1M\x1b[<0;3;1m\r");
  Print("magazine", magazine);
  fs::remove_all(dir);
  IdleTable();
  return 0;
}
