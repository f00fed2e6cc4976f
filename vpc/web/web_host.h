// The PC on a page: the machine's HostLink in the browser. The machine runs until a
// frame's worth of host time has passed, then hands the browser its thread back until
// the next animation frame; when the PC waits for input it sleeps until the page queues
// an event or the machine's next deadline, so an idle tab does next to nothing.
#ifndef VORK_VPC_WEB_WEB_HOST_H_
#define VORK_VPC_WEB_WEB_HOST_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "vpc/machine/machine.h"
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

  // Draws and shows the screen now (at start and after the program has ended).
  void Present(bool force);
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
  KeyTranslator keys_;
  std::deque<PageEvent> pending_;
  uint16_t buttons_ = 0;
  uint64_t held_since_us_ = 0;
  picture::Frame shown_;
  picture::Frame scratch_;
  uint64_t last_frame_us_ = 0;
  uint64_t slice_start_us_ = 0;
};

uint64_t HostNowUs();

}  // namespace vpc::web

#endif  // VORK_VPC_WEB_WEB_HOST_H_
