// The controllers' programming and the slave's handlers as the IBM PC/AT BIOS listing
// has them: both 8259s edge-triggered and cascaded on IRQ 2, the slave's vectors at
// 70h-77h; both 8237s cleared, with channel 4 cascading the byte channels.
#include "vpc/bios/controllers.h"

#include <string>
#include <tuple>

#include "vpc/devices/coprocessor_latch.h"
#include "vpc/devices/dma.h"
#include "vpc/devices/pic.h"

namespace vpc {

namespace {

constexpr uint8_t kIcw1EdgeCascadeIcw4 = 0x11;
constexpr uint8_t kIcw4Mode8086 = 0x01;
constexpr uint8_t kMasterVectorBase = 0x08;
constexpr uint8_t kMasterSlaveLines = 1u << kCascadeIrq;
constexpr uint8_t kRedirectedVector = 0x0A;  // IRQ 9 enters where the XT's IRQ 2 did
constexpr uint8_t kNmiVector = 0x02;
constexpr uint8_t kReadInService = 0x0B;
constexpr uint8_t kReadRequests = 0x0A;
// The word controller's registers, every other port from C0h.
constexpr uint16_t kDma16SingleMaskPort = 0xD4;
constexpr uint16_t kDma16ModePort = 0xD6;
constexpr uint16_t kDma16MasterClearPort = 0xDA;
constexpr uint16_t kDma8MasterClearPort = 0x0D;
constexpr uint8_t kCascadeModeChannel4 = 0xC0;

}  // namespace

ControllersBios::ControllersBios(Services& services, bool coprocessor) : machine_(services) {
  PortBus& ports = machine_.ports();
  for (auto [command, base, cascade] :
       {std::tuple{kPicCommandPort, kMasterVectorBase, kMasterSlaveLines},
        std::tuple{kSlavePicCommandPort, kSlaveVectorBase, static_cast<uint8_t>(kCascadeIrq)}}) {
    const auto data = static_cast<uint16_t>(command + 1);
    ports.Out8(command, kIcw1EdgeCascadeIcw4);
    ports.Out8(data, base);
    ports.Out8(data, cascade);
    ports.Out8(data, kIcw4Mode8086);
  }
  ports.Out8(kPicDataPort, kBiosMasterMask);
  ports.Out8(kSlavePicDataPort, coprocessor ? kBiosSlaveMaskWithCoprocessor : kBiosSlaveMask);
  ports.Out8(kDma8MasterClearPort, 0);
  ports.Out8(kDma16MasterClearPort, 0);
  ports.Out8(kDma16ModePort, kCascadeModeChannel4);
  ports.Out8(kDma16SingleMaskPort, 0);

  for (int irq = 8; irq < 16; ++irq) {
    const auto vector = static_cast<uint8_t>(kSlaveVectorBase + irq - 8);
    const std::string name = "irq " + std::to_string(irq);
    if (irq == 9) {
      machine_.InstallVector(vector, name, [this](Registers& r) { Irq9(r); });
    } else if (irq == kCoprocessorErrorIrq) {
      machine_.InstallVector(vector, name, [this](Registers& r) { CoprocessorError(r); });
    } else {
      machine_.InstallVector(vector, name, [this](Registers&) { EndOfInterrupt(); });
    }
  }
  // INT 0Ah ends the cascade's level on the master, which an IRQ 9 passed on to it left
  // in service.
  machine_.InstallVector(kRedirectedVector, "irq 2", [this](Registers&) {
    PortBus& bus = machine_.ports();
    bus.Out8(kPicCommandPort, kReadInService);
    const bool cascade_in_service = (bus.In8(kPicCommandPort) & kMasterSlaveLines) != 0;
    bus.Out8(kPicCommandPort, kReadRequests);
    if (cascade_in_service) bus.Out8(kPicCommandPort, kPicNonSpecificEoi);
  });
}

void ControllersBios::EndOfInterrupt() {
  machine_.ports().Out8(kSlavePicCommandPort, kPicNonSpecificEoi);
  machine_.ports().Out8(kPicCommandPort, kPicNonSpecificEoi);
}

void ControllersBios::Irq9(Registers& r) {
  // The slave's level ends here; the master's is left to INT 0Ah's handler.
  machine_.ports().Out8(kSlavePicCommandPort, kPicNonSpecificEoi);
  Registers regs = r;
  machine_.CallInterrupt(kRedirectedVector, regs);
}

void ControllersBios::CoprocessorError(Registers& r) {
  // The latch (and the coprocessor's busy signal) cleared, the interrupt ended on both
  // controllers, then the error goes where programs of the XT's day look for it.
  machine_.ports().Out8(kCoprocessorClearBusyPort, 0);
  EndOfInterrupt();
  Registers regs = r;
  machine_.CallInterrupt(kNmiVector, regs);
}

}  // namespace vpc
