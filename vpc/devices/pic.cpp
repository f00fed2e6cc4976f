// Behaviour from the Intel 8259A data sheet: ICW1-ICW4, OCW1-OCW3, fully nested mode
// with rotation, special mask mode, automatic EOI, the poll command and the cascade of a
// master and its slaves (ICW3, the slave's vector on the master's acknowledge, special
// fully nested mode).
#include "vpc/devices/pic.h"

namespace vpc {

Pic::Pic(PortBus& ports, std::function<void(bool)> output, uint16_t command_port)
    : output_(std::move(output)), command_port_(command_port) {
  ports.Register(command_port, static_cast<uint16_t>(command_port + 1), this);
}

void Pic::AttachSlave(int line, Pic* slave) {
  slave_ = slave;
  slave_line_ = static_cast<uint8_t>(1u << line);
}

void Pic::SetLine(int irq, bool high) {
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  bool was_high = (lines_ & bit) != 0;
  lines_ = static_cast<uint8_t>(high ? lines_ | bit : lines_ & ~bit);
  if (high && (!was_high || level_triggered_)) {
    irr_ |= bit;
    Changed();
  } else if (!high) {
    irr_ = static_cast<uint8_t>(irr_ & ~bit);
    Changed();
  }
}

void Pic::Pulse(int irq) {
  irr_ |= static_cast<uint8_t>(1u << irq);
  Changed();
}

int Pic::PendingLevel() const {
  uint8_t requests = static_cast<uint8_t>(irr_ & ~imr_);
  if (requests == 0) return -1;
  for (int rank = 0; rank < 8; ++rank) {
    int level = Level(rank);
    uint8_t bit = static_cast<uint8_t>(1u << level);
    // A level in service blocks itself and every lower one, except that in special mask
    // mode masked levels in service block nothing, and in special fully nested mode a
    // slave's line in service lets its slave's next (higher) request through.
    if ((isr_ & bit) && !(special_mask_ && (imr_ & bit))) {
      if (fully_nested_special_ && (requests & bit & SlaveLines())) return level;
      return -1;
    }
    if (requests & bit) return level;
  }
  return -1;
}

int Pic::Take() {
  int level = PendingLevel();
  if (level < 0) return -1;
  uint8_t bit = static_cast<uint8_t>(1u << level);
  irr_ = static_cast<uint8_t>(irr_ & ~bit);
  if (level_triggered_ && (lines_ & bit)) irr_ |= bit;
  if (auto_eoi_) {
    if (rotate_on_auto_eoi_) lowest_ = level;
  } else {
    isr_ |= bit;
  }
  return level;
}

uint8_t Pic::Acknowledge() {
  const int level = Take();
  if (level < 0) return static_cast<uint8_t>(vector_base_ | 7);
  const auto bit = static_cast<uint8_t>(1u << level);
  uint8_t vector = static_cast<uint8_t>(vector_base_ | level);
  if (SlaveLines() & bit) {
    // The slave on this line puts its own vector on the bus; a request it still has
    // (in automatic EOI) asks again.
    vector = slave_->Acknowledge();
    if (slave_->interrupt_pending()) irr_ |= bit;
  }
  Changed();
  return vector;
}

void Pic::EndOfInterrupt(int level, bool rotate) {
  if (level < 0) {
    // Non-specific: the highest-priority level in service.
    for (int rank = 0; rank < 8 && level < 0; ++rank) {
      if (isr_ & (1u << Level(rank))) level = Level(rank);
    }
    if (level < 0) return;
  }
  isr_ = static_cast<uint8_t>(isr_ & ~(1u << level));
  if (rotate) lowest_ = level;
  Changed();
}

void Pic::Command(uint8_t value) {
  if (value & 0x10) {
    // ICW1: initialisation starts; the mask, the in-service register and the special
    // mask are cleared, level 7 gets the lowest priority and reads give the IRR.
    level_triggered_ = (value & 0x08) != 0;
    single_ = (value & 0x02) != 0;
    needs_icw4_ = (value & 0x01) != 0;
    auto_eoi_ = false;
    fully_nested_special_ = false;
    imr_ = 0;
    isr_ = 0;
    irr_ = 0;
    lowest_ = 7;
    special_mask_ = false;
    read_isr_ = false;
    init_step_ = 2;
    Changed();
    return;
  }
  if (value & 0x08) {
    // OCW3
    if (value & 0x40) special_mask_ = (value & 0x20) != 0;
    poll_ = (value & 0x04) != 0;
    if (value & 0x02) read_isr_ = (value & 0x01) != 0;
    Changed();
    return;
  }
  // OCW2: R, SL and EOI in bits 7-5, the level in bits 2-0.
  int level = value & 7;
  switch (value >> 5) {
    case 1: EndOfInterrupt(-1, false); break;
    case 3: EndOfInterrupt(level, false); break;
    case 5: EndOfInterrupt(-1, true); break;
    case 7: EndOfInterrupt(level, true); break;
    case 4: rotate_on_auto_eoi_ = true; break;
    case 0: rotate_on_auto_eoi_ = false; break;
    case 6:
      lowest_ = level;
      Changed();
      break;
    default: break;
  }
}

uint8_t Pic::PortIn(uint16_t port) {
  if (poll_) {
    // The poll command: the read acknowledges the highest request, bit 7 saying there
    // was one.
    // A master's poll gives the slave's line: the program polls the slave next.
    poll_ = false;
    const int level = Take();
    if (level < 0) return 0;
    Changed();
    return static_cast<uint8_t>(0x80 | level);
  }
  if (port != command_port_) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic::PortOut(uint16_t port, uint8_t value) {
  if (port == command_port_) {
    Command(value);
    return;
  }
  switch (init_step_) {
    case 2:
      vector_base_ = static_cast<uint8_t>(value & 0xF8);
      init_step_ = !single_ ? 3 : needs_icw4_ ? 4 : 0;
      return;
    case 3:
      // ICW3: a master's lines with slaves on them, or a slave's identity.
      cascade_ = value;
      init_step_ = needs_icw4_ ? 4 : 0;
      return;
    case 4:
      auto_eoi_ = (value & 0x02) != 0;
      fully_nested_special_ = (value & 0x10) != 0;
      init_step_ = 0;
      return;
    default:
      // OCW1: the mask register.
      imr_ = value;
      Changed();
      return;
  }
}

}  // namespace vpc
