// System control port A at 92h, the PS/2's "fast A20": bit 1 is the A20 gate, read back
// as the gate is; bit 0 would reset the processor, for a protected-mode program to leave
// it, and is ignored: the PC stays running.
#ifndef VORK_VPC_DEVICES_SYSTEM_CONTROL_H_
#define VORK_VPC_DEVICES_SYSTEM_CONTROL_H_

#include <cstdint>

#include "vpc/core/memory.h"
#include "vpc/core/ports.h"

namespace vpc {

inline constexpr uint16_t kSystemControlPort = 0x92;

class SystemControlPort final : public Chip, public PortDevice {
 public:
  SystemControlPort(PortBus& ports, Memory& memory);

  uint8_t PortIn(uint16_t port) override;
  void PortOut(uint16_t port, uint8_t value) override;

 private:
  Memory& memory_;
  // The bits other than A20 as last written, read back as a PS/2 reads them.
  uint8_t other_bits_ = 0;
};

}  // namespace vpc

#endif  // VORK_VPC_DEVICES_SYSTEM_CONTROL_H_
