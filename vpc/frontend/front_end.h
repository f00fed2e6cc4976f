// What every host of the machine shares: the machine's HostLink that paces frames and
// blinking on the machine's clock, waits for input without spinning, and hands the
// host's input on through the mouse-hold rule. A host (a terminal, a page, a test)
// derives from it and keeps only bytes and pixels: it takes its input in, shows the
// screen it is asked for and idles the way its world idles. A host that idles in real
// time runs a machine on the host's clock (MachineOptions::virtual_clock false); one on
// a virtual clock moves it as it idles, as the tests' hosts do.
#ifndef VORK_VPC_FRONTEND_FRONT_END_H_
#define VORK_VPC_FRONTEND_FRONT_END_H_

#include <cstdint>

#include "vpc/board/machine.h"
#include "vpc/frontend/input_gate.h"
#include "vpc/frontend/pacing.h"

namespace vpc::frontend {

// One look at the screen.
struct Look {
  uint64_t now_us = 0;  // machine time
  // The display shows a graphics mode.
  bool graphics = false;
  BlinkPhase blink;
  // A frame is wanted whatever was shown last and however recently.
  bool force = false;
};

// What the host finds at a look.
struct ScreenNeed {
  // The screen differs from what the host shows.
  bool changed = false;
  // The screen changes by itself with the blink phases: blinking characters, a cursor
  // the host draws.
  bool text_blinks = false;
  bool cursor_blinks = false;
};

class FrontEnd : public HostLink {
 public:
  FrontEnd(Machine& machine, const Pacing& pacing);

  void WaitForInput(Machine& machine, uint64_t deadline_us) override;
  void Sleep(Machine& machine, uint64_t deadline_us) override;
  void Pump(Machine& machine) override;
  // A paced machine waits for the host's time in the host's own way (Idle).
  void Pace(Machine& machine, uint64_t ahead_ns) override;

  // Shows the screen now, however recently a frame went out.
  void ShowNow() { Present(true); }
  // Shows the screen if it changed and a frame is due.
  void ShowIfDue() { Present(false); }

  Machine& machine() { return machine_; }
  uint64_t NowUs() const { return machine_.clock().now_us(); }
  InputGate& gate() { return gate_; }
  // A changed screen waits for its frame's time.
  bool frame_waiting() const { return frame_waiting_; }

 protected:
  // Takes in what came from outside since the last look, without waiting, and hands
  // the machine what may reach it now (InputQueue::Flush); true when the machine got
  // input. It may throw MachineStop to end the run.
  virtual bool TakeInput(uint64_t now_us) = 0;
  // Compares the screen at `look` with what the host shows.
  virtual ScreenNeed Inspect(const Look& look) = 0;
  // Shows the screen at `look`: bytes or pixels out.
  virtual void Show(const Look& look) = 0;
  // Waits up to `us` of host time, returning early when input comes.
  virtual void Idle(uint64_t us) = 0;
  // Machine time at which the host has something of its own to do, such as a lone
  // Escape byte to give up on; kNeverUs when it has none.
  virtual uint64_t OwnDeadlineUs() const { return kNeverUs; }
  // Hands the thread back to a host that shares it, for a moment (Pacing::slice_us).
  virtual void Yield() {}

 private:
  void Wait(uint64_t deadline_us);
  void Present(bool force);

  Machine& machine_;
  Pacing pacing_;
  InputGate gate_;
  ScreenNeed need_;
  bool frame_waiting_ = false;
  uint64_t frame_interval_us_ = kFrameIntervalUs;
  uint64_t last_frame_us_ = 0;
  bool shown_ = false;
  uint64_t slice_start_us_ = 0;
};

}  // namespace vpc::frontend

#endif  // VORK_VPC_FRONTEND_FRONT_END_H_
