#include "vpc/web/web_host.h"

#include <cstring>

#include "vpc/bios/keyboard.h"
#include "vpc/bios/video.h"
#include "vpc/board/speed.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/frontend/pointer.h"
#include "vpc/mouse/mouse.h"

namespace vpc::web {

namespace {

// However still the machine seems, its screen is drawn afresh at least this often.
constexpr uint64_t kRedrawUs = 5000000;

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

frontend::InputInfo InfoOf(const PageEvent& event) {
  frontend::InputInfo info;
  info.pc_key = event.kind == PageEventKind::kKey;
  if (event.kind == PageEventKind::kMouse) {
    info.buttons = static_cast<uint16_t>(event.c & (kMouseLeft | kMouseRight | kMouseMiddle));
  }
  return info;
}

WebHost::WebHost(Machine& machine, std::function<void()> on_break)
    : FrontEnd(machine, frontend::kPagePacing),
      machine_(machine),
      on_break_(std::move(on_break)),
      queue_(gate()) {}

void WebHost::Idle(uint64_t us) {
  if (sound_) sound_->Flush();
  PageWait(static_cast<double>(us) / 1000.0);
}

void WebHost::Yield() {
  if (sound_) sound_->Flush();
  PageYield();
}

bool WebHost::TakeInput(uint64_t now_us) {
  for (PageEvent event = PageTakeEvent(); event.kind != PageEventKind::kNone;
       event = PageTakeEvent()) {
    frontend::InputInfo info = InfoOf(event);
    queue_.Push(std::move(event), info);
  }
  bool delivered =
      queue_.Flush(now_us, [this](const PageEvent& event) { return DeliverOne(event); });
  if (delivered) dirty_ = true;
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
      // Over a picture its share of the picture, over text the cell under it.
      frontend::ScreenShape shape;
      if (picture::GraphicsShown(machine_) && canvas_height_ > 0) {
        shape = {true, 0, 0, canvas_height_};
      } else {
        shape = {false, machine_.video().columns(), machine_.video().rows(), 0};
      }
      return frontend::DeliverPointer(machine_, frontend::SharePlace(event.a, event.b), shape,
                                      *InfoOf(event).buttons);
    }
    case PageEventKind::kBreak: on_break_(); return true;
    case PageEventKind::kRestart: throw RestartRequest();
    case PageEventKind::kSlower:
    case PageEventKind::kFaster: {
      const Speed& now = machine_.speed();
      machine_.SetSpeed(event.kind == PageEventKind::kSlower ? SlowerSpeed(now) : FasterSpeed(now));
      PageSpeed(SpeedNote(machine_.speed()));
      return false;
    }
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

size_t WebHost::PhaseOf(const frontend::Look& look) const {
  return (look.blink.text_on ? 0 : 2) + (look.blink.cursor_on ? 0 : 1);
}

// Drawing a frame costs more than anything else an idle page does: while neither the
// processor nor input has touched the machine, the frames of the blink phases are kept.
bool WebHost::Moved(uint64_t now_us) const {
  return dirty_ || machine_.cpu().instructions() != drawn_instructions_ ||
         now_us >= drawn_at_us_ + kRedrawUs;
}

frontend::ScreenNeed WebHost::Inspect(const frontend::Look& look) {
  size_t phase = PhaseOf(look);
  frontend::ScreenNeed need;
  need.changed = Moved(look.now_us) || phase != shown_phase_ || !phases_[phase].valid;
  // The cursor and blinking text change at the VGA's rates while nothing else moves;
  // the text's phase turns within microseconds of every second turn of the cursor's, so
  // a wake at each of the cursor's shows both.
  need.cursor_blinks = true;
  return need;
}

void WebHost::Show(const frontend::Look& look) {
  size_t phase = PhaseOf(look);
  if (look.force || Moved(look.now_us)) {
    for (Phase& each : phases_) each.valid = false;
    dirty_ = false;
    drawn_instructions_ = machine_.cpu().instructions();
    drawn_at_us_ = look.now_us;
  }
  Phase& shown = phases_[phase];
  if (shown.valid) {
    if (!look.force && phase == shown_phase_) return;
  } else {
    picture::RenderFrame(machine_, look.now_us, &shown.frame);
    shown.row_hashes = RowHashes(shown.frame);
    shown.valid = true;
  }
  shown_phase_ = phase;
  const picture::Frame& frame = shown.frame;
  // Only the rows that changed go to the canvas: a blinking cursor is two of them.
  int first = 0, end = frame.height;
  if (!look.force && frame.width == canvas_width_ && frame.height == canvas_height_) {
    while (first < end && shown.row_hashes[first] == canvas_rows_[first]) ++first;
    while (end > first && shown.row_hashes[end - 1] == canvas_rows_[end - 1]) --end;
    if (first == end) return;
  }
  canvas_width_ = frame.width;
  canvas_height_ = frame.height;
  canvas_rows_ = shown.row_hashes;
  PageShowFrame(frame.rgba.data(), frame.width, frame.height, first, end - first);
}

void WebHost::WaitForRestart() {
  for (;;) {
    ShowIfDue();
    PageWait(static_cast<double>(picture::kCursorBlinkHalfUs) / 1000.0);
    for (PageEvent event = PageTakeEvent(); event.kind != PageEventKind::kNone;
         event = PageTakeEvent()) {
      if (event.kind == PageEventKind::kRestart) return;
    }
  }
}

}  // namespace vpc::web
