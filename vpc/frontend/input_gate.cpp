#include "vpc/frontend/input_gate.h"

namespace vpc::frontend {

bool InputGate::Admit(const InputInfo& info, uint64_t now_us) {
  // A program that never looks for input still gets what waits, a little late; what was
  // held goes on as input that came in together.
  if (holding_ && now_us >= held_since_us_ + kMouseHoldUs) {
    holding_ = false;
    changed_in_batch_ = false;
  }
  if (holding_) return false;
  if (!info.buttons || *info.buttons == buttons_) return true;
  if (changed_in_batch_) {
    holding_ = true;
    held_since_us_ = now_us;
    return false;
  }
  changed_in_batch_ = true;
  buttons_ = *info.buttons;
  return true;
}

void InputGate::ProgramLooked() {
  holding_ = false;
  changed_in_batch_ = false;
}

}  // namespace vpc::frontend
