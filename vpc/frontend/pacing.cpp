#include "vpc/frontend/pacing.h"

#include <algorithm>

#include "vpc/picture/frame.h"

namespace vpc::frontend {

BlinkPhase BlinkAt(uint64_t time_us) {
  return {(time_us / picture::kTextBlinkHalfUs) % 2 == 0,
          (time_us / picture::kCursorBlinkHalfUs) % 2 == 0};
}

uint64_t NextBlinkChange(uint64_t time_us, bool text, bool cursor) {
  auto next = [time_us](uint64_t half) { return (time_us / half + 1) * half; };
  uint64_t change = kNeverUs;
  if (text) change = std::min(change, next(picture::kTextBlinkHalfUs));
  if (cursor) change = std::min(change, next(picture::kCursorBlinkHalfUs));
  return change;
}

}  // namespace vpc::frontend
