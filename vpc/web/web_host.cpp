#include "vpc/web/web_host.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "vpc/bios/keyboard.h"
#include "vpc/bios/video.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/mouse/mouse.h"

namespace vpc::web {

namespace {

// At most about sixty frames a second.
constexpr uint64_t kFrameIntervalUs = 16667;
// However still the machine seems, its screen is drawn afresh at least this often.
constexpr uint64_t kRedrawUs = 5000000;
// How long the machine runs before the browser gets its thread back: most of a frame,
// so that the page keeps drawing and taking input while a program computes.
constexpr uint64_t kSliceUs = 12000;
// Longest a mouse event waits for the program to see the button change before it.
constexpr uint64_t kMouseHoldUs = 100000;
// The mouse driver's virtual screen: 640 pixels wide, 8 pixels to a text row.
constexpr int kVirtualWidth = 640;
constexpr int kPixelsPerRow = 8;
constexpr int kPositionScale = 65536;

// A hash of each pixel row, to find the rows that differ from those on the canvas.
std::vector<uint64_t> RowHashes(const picture::Frame& frame) {
  std::vector<uint64_t> hashes(static_cast<size_t>(frame.height));
  size_t row_bytes = static_cast<size_t>(frame.width) * 4;
  for (int row = 0; row < frame.height; ++row) {
    const uint8_t* pixels = frame.rgba.data() + row * row_bytes;
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t at = 0; at + 8 <= row_bytes; at += 8) {
      uint64_t word;
      std::memcpy(&word, pixels + at, sizeof word);
      hash = (hash ^ word) * 0x100000001B3ull;
      hash ^= hash >> 29;
    }
    for (size_t at = row_bytes & ~size_t{7}; at < row_bytes; ++at) {
      hash = (hash ^ pixels[at]) * 0x100000001B3ull;
    }
    hashes[static_cast<size_t>(row)] = hash;
  }
  return hashes;
}

}  // namespace

uint64_t HostNowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

WebHost::WebHost(Machine& machine, std::function<void()> on_break)
    : machine_(machine), on_break_(std::move(on_break)) {
  slice_start_us_ = HostNowUs();
}

void WebHost::WaitForInput(Machine& /*machine*/, uint64_t deadline_us) {
  Wait(deadline_us);
}
void WebHost::Sleep(Machine& /*machine*/, uint64_t deadline_us) {
  Wait(deadline_us);
}

void WebHost::Pump(Machine& /*machine*/) {
  // A program that never waits for input still gets held mouse events, a little late.
  if (held_since_us_ != 0 && HostNowUs() >= held_since_us_ + kMouseHoldUs) held_since_us_ = 0;
  if (Deliver()) dirty_ = true;
  Present(false);
  if (HostNowUs() >= slice_start_us_ + kSliceUs) {
    PageYield();
    slice_start_us_ = HostNowUs();
  }
}

void WebHost::Wait(uint64_t deadline_us) {
  uint64_t machine_now = machine_.clock().now_us();
  uint64_t span = deadline_us > machine_now ? deadline_us - machine_now : 0;
  uint64_t end = HostNowUs() + span;
  // The program has looked for input since the last button change: the next may come.
  held_since_us_ = 0;
  for (;;) {
    // What the program drew before it began to wait.
    bool frame_due = !Present(false);
    if (Deliver()) {
      dirty_ = true;
      break;
    }
    uint64_t now = HostNowUs();
    if (now >= end) break;
    // The cursor and blinking text change at the VGA's rates while nothing else moves.
    uint64_t blink = picture::kCursorBlinkHalfUs;
    uint64_t wake = std::min(end, now + blink - machine_.clock().now_us() % blink);
    if (frame_due) wake = std::min(wake, last_frame_us_ + kFrameIntervalUs);
    PageWait(static_cast<double>(wake > now ? wake - now : 0) / 1000.0);
  }
  slice_start_us_ = HostNowUs();
}

bool WebHost::Deliver() {
  for (PageEvent event = PageTakeEvent(); event.kind != PageEventKind::kNone;
       event = PageTakeEvent()) {
    pending_.push_back(std::move(event));
  }
  bool delivered = false;
  while (!pending_.empty() && held_since_us_ == 0) {
    PageEvent event = std::move(pending_.front());
    pending_.pop_front();
    delivered = DeliverOne(event) || delivered;
  }
  return delivered;
}

bool WebHost::DeliverOne(const PageEvent& event) {
  switch (event.kind) {
    case PageEventKind::kKey: {
      std::vector<KeyEvent> keys;
      held_.Key(event.text, event.a != 0, &keys);
      machine_.keyboard_controller().Keys(keys);
      return !keys.empty();
    }
    case PageEventKind::kMouse: {
      MouseDriver& mouse = machine_.mouse();
      if (!mouse.present()) return false;
      if (picture::GraphicsShown(machine_) && canvas_height_ > 0) {
        // Over a picture: its share in the driver's coordinates, 640 across and the
        // mode's lines down.
        mouse.HostMove(static_cast<int>(int64_t{event.a} * kVirtualWidth / kPositionScale),
                       static_cast<int>(int64_t{event.b} * canvas_height_ / kPositionScale));
      } else {
        // Over text: the cell, as the driver reports cells (8 of its pixels to a row).
        int columns = machine_.video().columns();
        int rows = machine_.video().rows();
        int column = std::clamp(event.a * columns / kPositionScale, 0, columns - 1);
        int row = std::clamp(event.b * rows / kPositionScale, 0, rows - 1);
        mouse.HostMove(column * (kVirtualWidth / columns), row * kPixelsPerRow);
      }
      uint16_t buttons = static_cast<uint16_t>(event.c & (kMouseLeft | kMouseRight | kMouseMiddle));
      if (buttons != buttons_) {
        // Programs poll the driver, which keeps only the present state: a press and its
        // release in one batch would leave no trace, so the rest waits for the program.
        mouse.HostButtons(buttons);
        buttons_ = buttons;
        held_since_us_ = HostNowUs();
      }
      return true;
    }
    case PageEventKind::kBreak: on_break_(); return true;
    case PageEventKind::kRestart: throw RestartRequest();
    case PageEventKind::kBlur: {
      std::vector<KeyEvent> keys;
      held_.LetGoOfAll(&keys);
      machine_.keyboard_controller().Keys(keys);
      return false;
    }
    case PageEventKind::kNone: break;
  }
  return false;
}

bool WebHost::Present(bool force) {
  uint64_t now = HostNowUs();
  uint64_t time_us = machine_.clock().now_us();
  size_t phase =
      ((time_us / picture::kTextBlinkHalfUs) % 2) * 2 + (time_us / picture::kCursorBlinkHalfUs) % 2;
  // Drawing a frame costs more than anything else an idle page does: while neither the
  // processor nor input has touched the machine, the frames of the blink phases are kept.
  uint64_t executed = machine_.cpu().instructions();
  bool moved = dirty_ || executed != drawn_instructions_ || now >= drawn_at_us_ + kRedrawUs;
  if (!force && !moved && phase == shown_phase_ && phases_[phase].valid) return true;
  if (!force && now < last_frame_us_ + kFrameIntervalUs) return false;
  last_frame_us_ = now;
  if (force || moved) {
    for (Phase& each : phases_) each.valid = false;
    dirty_ = false;
    drawn_instructions_ = executed;
    drawn_at_us_ = now;
  }
  Phase& shown = phases_[phase];
  if (shown.valid) {
    if (!force && phase == shown_phase_) return true;
  } else {
    picture::RenderFrame(machine_, time_us, &shown.frame);
    shown.row_hashes = RowHashes(shown.frame);
    shown.valid = true;
  }
  shown_phase_ = phase;
  const picture::Frame& frame = shown.frame;
  // Only the rows that changed go to the canvas: a blinking cursor is two of them.
  int first = 0, end = frame.height;
  if (!force && frame.width == canvas_width_ && frame.height == canvas_height_) {
    while (first < end && shown.row_hashes[first] == canvas_rows_[first]) ++first;
    while (end > first && shown.row_hashes[end - 1] == canvas_rows_[end - 1]) --end;
    if (first == end) return true;
  }
  canvas_width_ = frame.width;
  canvas_height_ = frame.height;
  canvas_rows_ = shown.row_hashes;
  PageShowFrame(frame.rgba.data(), frame.width, frame.height, first, end - first);
  return true;
}

void WebHost::WaitForRestart() {
  for (;;) {
    Present(false);
    PageWait(static_cast<double>(picture::kCursorBlinkHalfUs) / 1000.0);
    for (PageEvent event = PageTakeEvent(); event.kind != PageEventKind::kNone;
         event = PageTakeEvent()) {
      if (event.kind == PageEventKind::kRestart) return;
    }
  }
}

}  // namespace vpc::web
