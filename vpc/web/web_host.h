// The PC on a page: the machine's HostLink in the browser. The machine runs until a
// frame's worth of host time has passed, then hands the browser its thread back until
// the next animation frame; when the PC waits for input it sleeps until the page queues
// an event or the machine's next deadline, so an idle tab does next to nothing.
#ifndef VORK_VPC_WEB_WEB_HOST_H_
#define VORK_VPC_WEB_WEB_HOST_H_

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "vpc/board/machine.h"
#include "vpc/picture/frame.h"
#include "vpc/web/keys.h"
#include "vpc/web/page.h"

namespace vpc::web {

// Thrown from inside the run when the reader asks for a restart.
class RestartRequest : public MachineStop {
 public:
  RestartRequest() : MachineStop("restart") {}
};

class WebHost final : public HostLink {
 public:
  // `on_break`: the Break button's job (end the running DOS program).
  WebHost(Machine& machine, std::function<void()> on_break);

  void WaitForInput(Machine& machine, uint64_t deadline_us) override;
  void Sleep(Machine& machine, uint64_t deadline_us) override;
  void Pump(Machine& machine) override;

  // Draws and shows the screen if a frame is due, or now with `force`; false when the
  // last frame is too recent.
  bool Present(bool force);
  // Waits for the reader's Restart, showing the last screen meanwhile.
  void WaitForRestart();

 private:
  void Wait(uint64_t deadline_us);
  // Moves what the page queued into `pending_`, then hands the machine what it may take
  // now; true when the machine got input.
  bool Deliver();
  bool DeliverOne(const PageEvent& event);

  Machine& machine_;
  std::function<void()> on_break_;
  HeldKeys held_;
  std::deque<PageEvent> pending_;
  uint16_t buttons_ = 0;
  uint64_t held_since_us_ = 0;
  // The frames of the four blink phases (text on or off, cursor on or off) while the
  // machine stands still; `dirty_`: input has reached it since.
  struct Phase {
    picture::Frame frame;
    std::vector<uint64_t> row_hashes;
    bool valid = false;
  };
  std::array<Phase, 4> phases_;
  size_t shown_phase_ = 0;
  // What the canvas shows.
  int canvas_width_ = 0;
  int canvas_height_ = 0;
  std::vector<uint64_t> canvas_rows_;
  bool dirty_ = true;
  uint64_t drawn_instructions_ = 0;
  uint64_t drawn_at_us_ = 0;
  uint64_t last_frame_us_ = 0;
  uint64_t slice_start_us_ = 0;
};

uint64_t HostNowUs();

}  // namespace vpc::web

#endif  // VORK_VPC_WEB_WEB_HOST_H_
