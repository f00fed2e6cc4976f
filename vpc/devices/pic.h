// The 8259A programmable interrupt controller at ports 20h/21h: eight request lines,
// edge- or level-triggered, a mask register, priorities with rotation, the in-service
// register and its end-of-interrupt commands, and the IRR/ISR/poll reads of OCW3.
#ifndef VORK_VPC_DEVICES_PIC_H_
#define VORK_VPC_DEVICES_PIC_H_

#include <cstdint>
#include <functional>

#include "vpc/core/ports.h"

namespace vpc {

inline constexpr uint16_t kPicCommandPort = 0x20;
inline constexpr uint16_t kPicDataPort = 0x21;
inline constexpr uint8_t kPicNonSpecificEoi = 0x20;

class Pic final : public Chip, public PortDevice {
 public:
  // `changed` is called whenever the controller's interrupt output may have risen.
  explicit Pic(PortBus& ports, std::function<void()> changed = {});

  // A device drives request line `irq` (0-7). In edge mode a rising edge latches the
  // request; a line that falls before the processor acknowledges it withdraws it.
  void SetLine(int irq, bool high);
  // A rising edge and nothing else: the request stays latched until acknowledged.
  void Pulse(int irq);

  // Whether the output to the processor is up: an unmasked request of higher priority
  // than every level in service.
  bool interrupt_pending() const { return PendingLevel() >= 0; }
  // The processor's acknowledge cycle: returns the vector and puts the level in service
  // (or, in automatic-EOI mode, ends it at once). With nothing pending the 8259 gives
  // its level 7 vector without setting an in-service bit.
  uint8_t Acknowledge();

  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }
  uint8_t imr() const { return imr_; }
  uint8_t vector_base() const { return vector_base_; }

  uint8_t PortIn(uint16_t port) override;
  void PortOut(uint16_t port, uint8_t value) override;

 private:
  // The pending level that the processor would get, or -1.
  int PendingLevel() const;
  // Levels from highest to lowest priority: (lowest_ + 1) & 7 first.
  int Level(int rank) const { return (lowest_ + 1 + rank) & 7; }
  void EndOfInterrupt(int level, bool rotate);
  void Command(uint8_t value);
  void Changed() {
    if (changed_ && interrupt_pending()) changed_();
  }

  std::function<void()> changed_;
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t imr_ = 0xFF;
  uint8_t lines_ = 0;
  uint8_t vector_base_ = 0x08;
  int lowest_ = 7;
  // Initialisation: the ICW the next data port write is (2-4), 0 when done.
  int init_step_ = 0;
  bool needs_icw4_ = false;
  bool single_ = true;
  bool level_triggered_ = false;
  bool auto_eoi_ = false;
  bool rotate_on_auto_eoi_ = false;
  bool special_mask_ = false;
  bool read_isr_ = false;
  bool poll_ = false;
};

}  // namespace vpc

#endif  // VORK_VPC_DEVICES_PIC_H_
