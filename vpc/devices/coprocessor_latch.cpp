// As the IBM PC/AT technical reference wires the coprocessor: its error line sets a latch
// that drives IRQ 13, and an output to port F0h clears it.
#include "vpc/devices/coprocessor_latch.h"

namespace vpc {

CoprocessorLatch::CoprocessorLatch(PortBus& ports, std::function<void(bool)> irq)
    : irq_(std::move(irq)) {
  ports.Register(kCoprocessorClearBusyPort, kCoprocessorResetPort, this);
}

void CoprocessorLatch::Error() {
  if (latched_) return;
  latched_ = true;
  if (irq_) irq_(true);
}

uint8_t CoprocessorLatch::PortIn(uint16_t /*port*/) {
  return 0xFF;
}

void CoprocessorLatch::PortOut(uint16_t port, uint8_t /*value*/) {
  // F1h's reset of the coprocessor is left to FNINIT, which its users follow it with.
  if (port != kCoprocessorClearBusyPort || !latched_) return;
  latched_ = false;
  if (irq_) irq_(false);
}

}  // namespace vpc
