#include "vpc/devices/system_control.h"

namespace vpc {

namespace {

constexpr uint8_t kA20 = 0x02;
constexpr uint8_t kReset = 0x01;

}  // namespace

SystemControlPort::SystemControlPort(PortBus& ports, Memory& memory) : memory_(memory) {
  ports.Register(kSystemControlPort, kSystemControlPort, this);
}

uint8_t SystemControlPort::PortIn(uint16_t /*port*/) {
  return static_cast<uint8_t>(other_bits_ | (memory_.a20() ? kA20 : 0));
}

void SystemControlPort::PortOut(uint16_t /*port*/, uint8_t value) {
  other_bits_ = static_cast<uint8_t>(value & ~(kA20 | kReset));
  memory_.SetA20((value & kA20) != 0);
}

}  // namespace vpc
