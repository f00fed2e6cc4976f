// The console device CON: output drawn by the console screen (the escape-sequence engine
// or the BIOS teletype), input from the keyboard BIOS with DOS's line editing, and the
// Ctrl-C checks of the character services.
#include "vpc/dos/console.h"

#include "vpc/ansi/engine.h"
#include "vpc/bios/bda.h"
#include "vpc/bios/keyboard.h"
#include "vpc/dos/machine_surface.h"

namespace vpc::dos {

namespace {

constexpr uint8_t kVideoInt = 0x10;
constexpr uint8_t kKeyboardInt = 0x16;
constexpr uint8_t kVideoGetCursor = 0x03;
constexpr uint8_t kVideoTeletype = 0x0E;
constexpr uint8_t kKeyRead = 0x00;
constexpr uint8_t kKeyWaiting = 0x01;

constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kDelete = 0x7F;

class BiosConsole : public ConsoleScreen {
 public:
  explicit BiosConsole(Machine& machine) : machine_(machine) {}

  void Write(uint8_t byte) override {
    uint8_t page = machine_.memory().Read8(bda::kSegment, bda::kActivePage);
    if (byte == kTab) {
      Registers where;
      where.ax() = pc::Word(kVideoGetCursor, 0);
      where.set_bh(page);
      machine_.CallInterrupt(kVideoInt, where);
      int spaces = 8 - where.dl() % 8;
      for (int i = 0; i < spaces; ++i) Teletype(' ', page);
      return;
    }
    Teletype(byte, page);
  }

 private:
  void Teletype(uint8_t byte, uint8_t page) {
    Registers r;
    r.ax() = pc::Word(kVideoTeletype, byte);
    r.set_bh(page);
    machine_.CallInterrupt(kVideoInt, r);
  }
  Machine& machine_;
};

class AnsiConsole : public ConsoleScreen {
 public:
  explicit AnsiConsole(Machine& machine) : surface_(machine), engine_(surface_) {}
  void Write(uint8_t byte) override { engine_.Write(byte); }
  std::string TakeReply() override { return surface_.has_reply() ? surface_.TakeReply() : ""; }

 private:
  ansi::MachineSurface surface_;
  ansi::Engine engine_;
};

}  // namespace

std::unique_ptr<ConsoleScreen> MakeBiosConsole(Machine& machine) {
  return std::make_unique<BiosConsole>(machine);
}

std::unique_ptr<ConsoleScreen> MakeAnsiConsole(Machine& machine) {
  return std::make_unique<AnsiConsole>(machine);
}

void Kernel::ConsoleOut(uint8_t byte) {
  if (console_tap_) console_tap_(byte);
  // The console device starts a bare LF's line at the left edge, as DOSBox's does, so
  // art drawn with LF-only line ends stands straight; the BIOS teletype keeps its LF.
  if (byte == kLineFeed && last_console_byte_ != kReturn) screen_->Write(kReturn);
  last_console_byte_ = byte;
  screen_->Write(byte);
  // Only a status request (ESC [ 6 n) makes the screen answer, and it ends in 'n'.
  if (byte == 'n') InjectConsoleInput(screen_->TakeReply());
}

void Kernel::ConsoleOutChecked(uint8_t byte) {
  CheckBreak();
  ConsoleOut(byte);
}

bool Kernel::PeekKey(uint16_t* key) {
  const Memory& m = machine_.memory();
  uint16_t head = m.Read16(bda::kSegment, bda::kKbdHead);
  if (head == m.Read16(bda::kSegment, bda::kKbdTail)) return false;
  *key = m.Read16(bda::kSegment, head);
  return true;
}

bool Kernel::ConsoleInputReady(bool check) {
  if (!console_input_.empty()) return true;
  if (check && break_pending_) {
    break_pending_ = false;
    Break();
  }
  for (;;) {
    Registers r = machine_.cpu().regs();
    r.ax() = pc::Word(kKeyWaiting, 0);
    machine_.CallInterrupt(kKeyboardInt, r);
    if (r.flag(kFlagZF)) return false;
    // The zero key Ctrl-Break leaves behind and, when checking, Ctrl-C are taken here.
    bool is_break_marker = r.ax() == 0;
    bool is_ctrl_c = check && r.al() == kCtrlC;
    if (!is_break_marker && !is_ctrl_c) return true;
    Registers take = machine_.cpu().regs();
    take.ax() = pc::Word(kKeyRead, 0);
    machine_.CallInterrupt(kKeyboardInt, take);
    if (is_ctrl_c || (check && break_pending_)) {
      break_pending_ = false;
      Break();
    }
  }
}

std::optional<uint8_t> Kernel::ConsoleRead(bool check, bool to_end) {
  for (;;) {
    if (!console_input_.empty()) {
      uint8_t byte = console_input_.front();
      console_input_.pop_front();
      return byte;
    }
    if (check && break_pending_) {
      break_pending_ = false;
      Break();
      continue;
    }
    // Wait by asking whether a key is there, as DOS's console driver does, so that the
    // end of the host's input is seen between the waits.
    Registers poll = machine_.cpu().regs();
    poll.ax() = pc::Word(kKeyWaiting, 0);
    machine_.CallInterrupt(kKeyboardInt, poll);
    if (poll.flag(kFlagZF)) {
      HostLink* host = machine_.host();
      bool ended = host != nullptr && host->InputEnded() && machine_.keyboard_queue_empty();
      if (to_end && ended && end_of_input_reads_ < kEndOfInputReads) {
        ++end_of_input_reads_;
        return std::nullopt;
      }
      // Past that many reads at the end, a program waits for a key like any other: the
      // host decides when it has waited long enough.
      machine_.WaitForInput(true);
      machine_.ServiceEvents(false);
      continue;
    }
    Registers r = machine_.cpu().regs();
    r.ax() = pc::Word(kKeyRead, 0);
    machine_.CallInterrupt(kKeyboardInt, r);
    uint16_t key = r.ax();
    if (key == 0) continue;  // Ctrl-Break's marker; the break itself is pending
    uint8_t ch = static_cast<uint8_t>(key);
    if (check && ch == kCtrlC) {
      Break();
      continue;
    }
    if (ch == 0) {
      // A key without a character: 0 now, its scan code on the next read.
      console_input_.push_back(static_cast<uint8_t>(key >> 8));
      return 0;
    }
    return ch;
  }
}

std::string Kernel::EditLine(size_t max_length, bool* ended) {
  std::string line;
  std::string widths;  // columns each character took on the screen
  if (ended != nullptr) *ended = false;
  for (;;) {
    std::optional<uint8_t> read = ConsoleRead(true, true);
    if (!read) {
      if (ended != nullptr) *ended = true;
      return line;
    }
    uint8_t ch = *read;
    if (ch == 0) {
      ConsoleRead(false, true);  // the scan code of a function or cursor key: not edited here
      continue;
    }
    if (ch == kReturn) {
      ConsoleOut(kReturn);
      return line;
    }
    if (ch == kBackspace || ch == kDelete) {
      if (line.empty()) continue;
      for (int i = 0; i < widths.back(); ++i) {
        ConsoleOut(kBackspace);
        ConsoleOut(' ');
        ConsoleOut(kBackspace);
      }
      line.pop_back();
      widths.pop_back();
      continue;
    }
    if (ch == kEscape) {
      // Escape drops the line: a backslash marks it, and editing starts on a new line.
      ConsoleOut('\\');
      ConsoleOut(kReturn);
      ConsoleOut(kLineFeed);
      line.clear();
      widths.clear();
      continue;
    }
    if (line.size() >= max_length) {
      ConsoleOut(kBell);
      continue;
    }
    line += static_cast<char>(ch);
    if (ch < 0x20 && ch != kTab) {
      // Control characters echo as ^X.
      ConsoleOut('^');
      ConsoleOut(static_cast<uint8_t>(ch + '@'));
      widths += static_cast<char>(2);
    } else {
      ConsoleOut(ch);
      widths += static_cast<char>(1);
    }
  }
}

void Kernel::BufferedInput(uint16_t segment, uint16_t offset) {
  Memory& m = machine_.memory();
  uint8_t max = m.Read8(segment, offset);
  if (max == 0) return;
  std::string line;
  int slot = 0;
  if (StdIsConsole(kStdInHandle, &slot)) {
    line = EditLine(max - 1u);
  } else {
    // From a redirected input: up to its CR (an LF after it is dropped) or its end.
    for (;;) {
      uint8_t byte = 0;
      uint16_t got = 0;
      if (ReadSlot(slot, &byte, 1, &got) != DosError::kNone || got == 0 || byte == kReturn) break;
      if (byte == kLineFeed) continue;
      if (line.size() < max - 1u) line += static_cast<char>(byte);
    }
  }
  m.Write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(line.size()));
  for (size_t i = 0; i < line.size(); ++i) {
    m.Write8(segment, static_cast<uint16_t>(offset + 2 + i), static_cast<uint8_t>(line[i]));
  }
  m.Write8(segment, static_cast<uint16_t>(offset + 2 + line.size()), kReturn);
}

}  // namespace vpc::dos
