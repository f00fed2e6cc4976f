// What the module asks of its page (web/page.js): the only calls into JavaScript. The two
// waits hand the browser its thread back until they return.
#ifndef VORK_VPC_WEB_PAGE_H_
#define VORK_VPC_WEB_PAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace vpc::web {

// Input the page queued, in the order it came.
enum class PageEventKind : int32_t {
  kNone = 0,
  kKey = 1,      // text: KeyboardEvent.code; a: 1 press (or repeat), 0 release
  kMouse = 2,    // a, b: position over the screen in 1/65536ths; c: buttons (1 2 4)
  kBreak = 3,    // the Break button
  kRestart = 4,  // the Restart button, or a new issue opened
  kBlur = 5,     // the page lost the keyboard: every key is up
  kSlower = 6,   // the Slower and Faster buttons: the PC's speed a step down or up
  kFaster = 7,
};

struct PageEvent {
  PageEventKind kind = PageEventKind::kNone;
  int32_t a = 0, b = 0, c = 0;
  std::string text;
};

// Takes the oldest queued event; kind kNone when there is none.
PageEvent PageTakeEvent();
// Waits until the page queues an event or `timeout_ms` pass; the browser runs meanwhile.
void PageWait(double timeout_ms);
// Gives the browser its frame: returns at the next animation frame.
void PageYield();
// Shows a frame of `width` x `height` RGBA pixels, rows top to bottom, of which `rows`
// from `first_row` on have changed.
void PageShowFrame(const uint8_t* rgba, int width, int height, int first_row, int rows);
// The run's state for the page's status line: running, or ended with a message.
void PageStatus(bool running, const std::string& message);
// The PC's speed, for the note beside the speed buttons.
void PageSpeed(const std::string& note);
// Interleaved 48 kHz stereo frames for the page's audio, and the word that the mixer has
// gone silent (the page may stop its audio until the next frames).
void PageSoundFrames(const int16_t* samples, size_t frames);
void PageSoundQuiet();

}  // namespace vpc::web

#endif  // VORK_VPC_WEB_PAGE_H_
