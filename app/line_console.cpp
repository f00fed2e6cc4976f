#include "app/line_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "vpc/bios/keyboard.h"
#include "vpc/bios/keycodes.h"
#include "vpc/bios/typing.h"
#include "vpc/core/cp437.h"
#include "vpc/devices/keyboard_controller.h"

namespace vorkmag {

namespace {

// How long a program may go on waiting for keys once standard input has ended.
constexpr uint64_t kEndedGraceUs = 1000000;
constexpr uint64_t kLongestSleepUs = 55000;

}  // namespace

LineConsole::~LineConsole() {
  Flush();
}

void LineConsole::Output(uint8_t byte) {
  if (byte < 0x80) {
    pending_output_ += static_cast<char>(byte);
  } else {
    pending_output_ += vpc::Cp437ToUtf8(byte);
  }
  if (pending_output_.size() >= 4096) Flush();
}

void LineConsole::Flush() {
  size_t done = 0;
  while (done < pending_output_.size()) {
    ssize_t n = ::write(output_fd_, pending_output_.data() + done, pending_output_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  pending_output_.clear();
}

void LineConsole::Type(vpc::Machine& machine, uint32_t code_point) {
  using vpc::NamedKey;
  std::optional<uint16_t> code;
  switch (code_point) {
    case '\n': code = vpc::KeyCodeFor(NamedKey::kEnter); break;
    case '\r': return;  // the Enter of a CR LF line end came with the LF
    case '\t': code = vpc::KeyCodeFor(NamedKey::kTab); break;
    case 0x08:
    case 0x7F: code = vpc::KeyCodeFor(NamedKey::kBackspace); break;
    case 0x1B: code = vpc::KeyCodeFor(NamedKey::kEscape); break;
    default:
      if (code_point >= 1 && code_point <= 26) {
        code =
            vpc::KeyCodeForCharWith(static_cast<char>('a' + code_point - 1), vpc::Modifier::kCtrl);
      } else if (code_point < 0x80) {
        code = vpc::KeyCodeForChar(static_cast<char>(code_point));
      } else {
        // A character of code page 437 without a key of its own, as Alt+numpad types it.
        int byte = vpc::Cp437FromUnicode(code_point);
        if (byte >= 0) code = static_cast<uint16_t>(byte);
      }
  }
  if (code) vpc::TypeCode(machine.keyboard_controller(), *code);
}

bool LineConsole::ReadInput(vpc::Machine& machine, uint64_t timeout_us) {
  struct pollfd fd = {input_fd_, POLLIN, 0};
  // Rounded up: a wait that ended just short of its deadline would come back at once
  // and poll again, over and over, until the deadline passed.
  int ready = ::poll(&fd, 1, static_cast<int>((timeout_us + 999) / 1000));
  if (ready <= 0) return true;
  char bytes[256];
  ssize_t n = ::read(input_fd_, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  for (ssize_t i = 0; i < n; ++i) {
    uint8_t byte = static_cast<uint8_t>(bytes[i]);
    if (partial_utf8_.empty() && byte < 0x80) {
      Type(machine, byte);
      continue;
    }
    partial_utf8_ += static_cast<char>(byte);
    uint8_t lead = static_cast<uint8_t>(partial_utf8_[0]);
    size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (partial_utf8_.size() < want) continue;
    uint32_t code_point = want == 1 ? 0 : lead & (0x7F >> want);
    for (size_t k = 1; k < want; ++k) code_point = (code_point << 6) | (partial_utf8_[k] & 0x3F);
    partial_utf8_.clear();
    if (code_point != 0) Type(machine, code_point);
  }
  return true;
}

void LineConsole::WaitForInput(vpc::Machine& machine, uint64_t deadline_us) {
  Flush();
  uint64_t now = machine.clock().now_us();
  uint64_t timeout = deadline_us > now ? deadline_us - now : 0;
  if (input_ended_) {
    // No key can come any more: a program that keeps waiting for one is ended.
    if (now - ended_at_us_ > kEndedGraceUs) {
      throw vpc::MachineStop("standard input ended while the program waited for a key");
    }
    ::usleep(static_cast<useconds_t>(std::min(timeout, kLongestSleepUs)));
    return;
  }
  if (!ReadInput(machine, timeout)) {
    input_ended_ = true;
    ended_at_us_ = now;
  }
}

void LineConsole::Sleep(vpc::Machine& machine, uint64_t deadline_us) {
  Flush();
  uint64_t now = machine.clock().now_us();
  if (deadline_us > now)
    ::usleep(static_cast<useconds_t>(std::min(deadline_us - now, kLongestSleepUs)));
}

void LineConsole::Pump(vpc::Machine& /*machine*/) {
  Flush();
}

}  // namespace vorkmag
