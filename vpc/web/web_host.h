// The PC on a page: the machine's host in the browser, over the shared front end. The
// machine runs most of a frame, then hands the browser its thread back until the next
// animation frame; when the PC waits for input it sleeps until the page queues an event
// or the machine's next deadline, so an idle tab does next to nothing.
#ifndef VORK_VPC_WEB_WEB_HOST_H_
#define VORK_VPC_WEB_WEB_HOST_H_

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "vpc/board/machine.h"
#include "vpc/frontend/front_end.h"
#include "vpc/frontend/input_gate.h"
#include "vpc/picture/frame.h"
#include "vpc/web/keys.h"
#include "vpc/web/page.h"
#include "vpc/web/sound.h"

namespace vpc::web {

// Thrown from inside the run when the reader asks for a restart.
class RestartRequest : public MachineStop {
 public:
  RestartRequest() : MachineStop("restart") {}
};

// What the gate needs to know of a page's event.
frontend::InputInfo InfoOf(const PageEvent& event);

class WebHost final : public frontend::FrontEnd {
 public:
  // `on_break`: the Break button's job (end the running DOS program).
  WebHost(Machine& machine, std::function<void()> on_break);

  // Waits for the reader's Restart, showing the last screen meanwhile.
  void WaitForRestart();
  // Where the machine's sound goes; what it holds crosses to the page whenever the
  // browser gets its thread back.
  void SetSound(PageSound* sound) { sound_ = sound; }

 private:
  bool TakeInput(uint64_t now_us) override;
  frontend::ScreenNeed Inspect(const frontend::Look& look) override;
  void Show(const frontend::Look& look) override;
  void Idle(uint64_t us) override;
  void Yield() override;

  bool DeliverOne(const PageEvent& event);
  size_t PhaseOf(const frontend::Look& look) const;
  bool Moved(uint64_t now_us) const;

  Machine& machine_;
  std::function<void()> on_break_;
  PageSound* sound_ = nullptr;
  HeldKeys held_;
  frontend::InputQueue<PageEvent> queue_;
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
};

}  // namespace vpc::web

#endif  // VORK_VPC_WEB_WEB_HOST_H_
