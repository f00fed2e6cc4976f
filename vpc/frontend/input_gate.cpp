#include "vpc/frontend/input_gate.h"

namespace vpc::frontend {

bool InputGate::Admit(const InputInfo& info, uint64_t now_us) {
  // A program that never looks for input still gets what waits, a little late.
  if (unseen_change_ && now_us >= changed_at_us_ + kMouseHoldUs) {
    unseen_change_ = false;
    holding_ = false;
  }
  if (holding_) return false;
  if (!info.buttons || *info.buttons == buttons_) return true;
  if (unseen_change_) {
    holding_ = true;
    return false;
  }
  unseen_change_ = true;
  changed_at_us_ = now_us;
  buttons_ = *info.buttons;
  return true;
}

void InputGate::ProgramLooked() {
  unseen_change_ = false;
  holding_ = false;
}

}  // namespace vpc::frontend
