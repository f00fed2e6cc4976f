#include "vpc/frontend/front_end.h"

#include <algorithm>

#include "vpc/picture/frame.h"

namespace vpc::frontend {

FrontEnd::FrontEnd(Machine& machine, const Pacing& pacing) : machine_(machine), pacing_(pacing) {
  slice_start_us_ = NowUs();
}

void FrontEnd::WaitForInput(Machine& /*machine*/, uint64_t deadline_us) {
  Wait(deadline_us);
}

void FrontEnd::Sleep(Machine& /*machine*/, uint64_t deadline_us) {
  Wait(deadline_us);
}

void FrontEnd::Pace(Machine& /*machine*/, uint64_t ahead_ns) {
  Idle(ahead_ns / 1000);
}

void FrontEnd::Pump(Machine& /*machine*/) {
  TakeInput(NowUs());
  Present(false);
  if (pacing_.slice_us != 0 && NowUs() >= slice_start_us_ + pacing_.slice_us) {
    Yield();
    slice_start_us_ = NowUs();
  }
}

void FrontEnd::Wait(uint64_t deadline_us) {
  // The program looks for input or sleeps: it has seen the buttons as they are.
  gate_.ProgramLooked();
  for (;;) {
    // What the program drew before it began to wait, then what came in.
    Present(false);
    bool delivered = TakeInput(NowUs());
    uint64_t now = NowUs();
    if (delivered || now >= deadline_us) break;
    uint64_t wake = std::min(deadline_us, OwnDeadlineUs());
    if (frame_waiting_) wake = std::min(wake, last_frame_us_ + frame_interval_us_);
    wake = std::min(wake, NextBlinkChange(now, need_.text_blinks, need_.cursor_blinks));
    if (wake > now) Idle(wake - now);
  }
  slice_start_us_ = NowUs();
}

void FrontEnd::Present(bool force) {
  Look look;
  look.now_us = NowUs();
  look.graphics = picture::GraphicsShown(machine_);
  look.blink = BlinkAt(look.now_us);
  look.force = force;
  need_ = Inspect(look);
  frame_interval_us_ = look.graphics ? pacing_.picture_frame_us : pacing_.text_frame_us;
  if (!force && !need_.changed) {
    frame_waiting_ = false;
    return;
  }
  if (!force && shown_ && look.now_us < last_frame_us_ + frame_interval_us_) {
    frame_waiting_ = true;
    return;
  }
  Show(look);
  shown_ = true;
  last_frame_us_ = look.now_us;
  frame_waiting_ = false;
}

}  // namespace vpc::frontend
