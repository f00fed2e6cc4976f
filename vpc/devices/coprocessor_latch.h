// The AT's coprocessor ports at F0h/F1h and the latch between the coprocessor's error
// output and IRQ 13: an error sets the latch, which holds the line up until a write to
// F0h clears it (and the coprocessor's busy signal with it).
#ifndef VORK_VPC_DEVICES_COPROCESSOR_LATCH_H_
#define VORK_VPC_DEVICES_COPROCESSOR_LATCH_H_

#include <cstdint>
#include <functional>

#include "vpc/core/ports.h"

namespace vpc {

inline constexpr uint16_t kCoprocessorClearBusyPort = 0xF0;
inline constexpr uint16_t kCoprocessorResetPort = 0xF1;
inline constexpr int kCoprocessorErrorIrq = 13;

class CoprocessorLatch final : public Chip, public PortDevice {
 public:
  // `irq` drives IRQ 13 by level.
  CoprocessorLatch(PortBus& ports, std::function<void(bool)> irq);

  // The coprocessor's error output rose.
  void Error();
  bool latched() const { return latched_; }

  uint8_t PortIn(uint16_t port) override;
  void PortOut(uint16_t port, uint8_t value) override;

 private:
  std::function<void(bool)> irq_;
  bool latched_ = false;
};

}  // namespace vpc

#endif  // VORK_VPC_DEVICES_COPROCESSOR_LATCH_H_
