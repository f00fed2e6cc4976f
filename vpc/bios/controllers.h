// The power-on programming of the AT's interrupt and DMA controllers, and the BIOS's
// handlers for the second interrupt controller's lines: IRQ 9 goes on to INT 0Ah (the
// XT's IRQ 2), IRQ 13 (the coprocessor's error) to INT 02h, and the others end their
// interrupt on both controllers.
#ifndef VORK_VPC_BIOS_CONTROLLERS_H_
#define VORK_VPC_BIOS_CONTROLLERS_H_

#include <cstdint>

#include "vpc/core/services.h"

namespace vpc {

inline constexpr uint8_t kSlaveVectorBase = 0x70;
// IRQ 0, 1, 2 (the slave) and 6 open on the master, the others masked.
inline constexpr uint8_t kBiosMasterMask = 0xB8;
// Every line of the slave masked, but for the coprocessor's when one is fitted.
inline constexpr uint8_t kBiosSlaveMask = 0xFF;
inline constexpr uint8_t kBiosSlaveMaskWithCoprocessor = 0xDF;

class ControllersBios {
 public:
  // `coprocessor`: whether one is fitted, whose error line the BIOS then opens.
  ControllersBios(Services& services, bool coprocessor);

 private:
  // Non-specific EOI to the slave and then the master.
  void EndOfInterrupt();
  void CoprocessorError(Registers& r);  // INT 75h
  void Irq9(Registers& r);              // INT 71h

  Services& machine_;
};

}  // namespace vpc

#endif  // VORK_VPC_BIOS_CONTROLLERS_H_
