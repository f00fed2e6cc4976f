// The 8259A programmable interrupt controller: eight request lines, edge- or
// level-triggered, a mask register, priorities with rotation, the in-service register and
// its end-of-interrupt commands, the IRR/ISR/poll reads of OCW3, and the cascade. An AT
// has two: the master at 20h/21h and, on its IRQ 2, the slave at A0h/A1h (IRQ 8-15).
#ifndef VORK_VPC_DEVICES_PIC_H_
#define VORK_VPC_DEVICES_PIC_H_

#include <cstdint>
#include <functional>

#include "vpc/core/ports.h"

namespace vpc {

inline constexpr uint16_t kPicCommandPort = 0x20;
inline constexpr uint16_t kPicDataPort = 0x21;
inline constexpr uint16_t kSlavePicCommandPort = 0xA0;
inline constexpr uint16_t kSlavePicDataPort = 0xA1;
inline constexpr uint8_t kPicNonSpecificEoi = 0x20;
// The master's line that the slave's output drives.
inline constexpr int kCascadeIrq = 2;

class Pic final : public Chip, public PortDevice {
 public:
  // `output` is called with the controller's interrupt output whenever it may have
  // changed: with true each time a request may have raised it (a master's processor
  // input), with false when it has fallen (a slave's line on its master).
  explicit Pic(PortBus& ports, std::function<void(bool)> output = {},
               uint16_t command_port = kPicCommandPort);

  // The slave whose output drives `line`: the acknowledge of that line, once ICW3 says a
  // slave is there, takes the slave's vector.
  void AttachSlave(int line, Pic* slave);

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
  // ICW3: a master's lines with a slave on them, a slave's identity.
  uint8_t cascade() const { return cascade_; }

  uint8_t PortIn(uint16_t port) override;
  void PortOut(uint16_t port, uint8_t value) override;

 private:
  // The pending level that the processor would get, or -1.
  int PendingLevel() const;
  // The acknowledge on this controller alone: the pending level taken into service (or
  // ended at once in automatic-EOI mode), or -1.
  int Take();
  // Levels from highest to lowest priority: (lowest_ + 1) & 7 first.
  int Level(int rank) const { return (lowest_ + 1 + rank) & 7; }
  void EndOfInterrupt(int level, bool rotate);
  void Command(uint8_t value);
  // Lines whose acknowledge goes on to a slave.
  uint8_t SlaveLines() const { return single_ || slave_ == nullptr ? 0 : cascade_ & slave_line_; }
  void Changed() {
    const bool up = interrupt_pending();
    if (!up && !output_high_) return;
    output_high_ = up;
    if (output_) output_(up);
  }

  std::function<void(bool)> output_;
  uint16_t command_port_;
  Pic* slave_ = nullptr;
  uint8_t slave_line_ = 0;
  bool output_high_ = false;
  uint8_t cascade_ = 0;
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
  // Special fully nested mode (a master's ICW4 bit 4): a slave's line in service lets a
  // higher request of the same slave through.
  bool fully_nested_special_ = false;
  bool rotate_on_auto_eoi_ = false;
  bool special_mask_ = false;
  bool read_isr_ = false;
  bool poll_ = false;
};

}  // namespace vpc

#endif  // VORK_VPC_DEVICES_PIC_H_
