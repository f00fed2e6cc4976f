// Frames and blinking on one clock, the machine's. A picture of the screen is a picture
// of the machine at a moment of its own time (the frame renderer and the PNG dumps take
// machine time), so blinking is too; an interactive machine's clock is the host's
// monotonic clock, so frames come at real rates, and a machine on a virtual clock paces
// the same way every run. Waits come with machine deadlines, which need no conversion.
#ifndef VORK_VPC_FRONTEND_PACING_H_
#define VORK_VPC_FRONTEND_PACING_H_

#include <cstdint>

namespace vpc::frontend {

inline constexpr uint64_t kNeverUs = UINT64_MAX;
// At most about sixty frames a second.
inline constexpr uint64_t kFrameIntervalUs = 16667;

// How often a host may show a frame, and how long the machine runs before a host that
// shares its thread (a page's) gets it back.
struct Pacing {
  uint64_t text_frame_us = kFrameIntervalUs;
  uint64_t picture_frame_us = kFrameIntervalUs;
  // 0: the host never needs its thread back while the machine computes.
  uint64_t slice_us = 0;
};

// A terminal: sixty text frames a second, thirty of a graphics mode, whose escapes cost
// far more to send and to draw.
inline constexpr Pacing kTerminalPacing{kFrameIntervalUs, 33333, 0};
// A page: sixty frames of either; the machine runs most of a frame, so that the page
// keeps drawing and taking input while a program computes.
inline constexpr Pacing kPagePacing{kFrameIntervalUs, kFrameIntervalUs, 12000};

// Which half of their periods blinking characters and the cursor are in.
struct BlinkPhase {
  bool text_on = true;
  bool cursor_on = true;
  bool operator==(const BlinkPhase&) const = default;
};

// The VGA's phases at `time_us` of machine time (picture::kTextBlinkHalfUs and
// kCursorBlinkHalfUs, as the frame renderer draws them).
BlinkPhase BlinkAt(uint64_t time_us);

// The next machine time after `time_us` at which the text's phase (with `text`) or the
// cursor's (with `cursor`) changes; kNeverUs with neither.
uint64_t NextBlinkChange(uint64_t time_us, bool text, bool cursor);

}  // namespace vpc::frontend

#endif  // VORK_VPC_FRONTEND_PACING_H_
