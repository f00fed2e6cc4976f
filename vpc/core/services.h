// What the firmware (the BIOS and the mouse driver) and the chips are given of the PC
// they sit in: the machine implements these, and they reach nothing else of it. The
// devices they talk to (the VGA, the keyboard controller) come to them as peers.
#ifndef VORK_VPC_CORE_SERVICES_H_
#define VORK_VPC_CORE_SERVICES_H_

#include <cstdint>
#include <functional>
#include <string>

#include "vpc/core/clock.h"
#include "vpc/core/memory.h"
#include "vpc/core/ports.h"
#include "vpc/core/registers.h"
#include "vpc/core/scheduler.h"

namespace vpc {

using NativeService = std::function<void(Registers&)>;

// The ROM segment that holds the native service stubs.
inline constexpr uint16_t kRomSegment = 0xF000;

// How the running code tells the machine that it is waiting. The machine decides from
// these alone when the host may sleep and when a headless clock may jump, so no chip or
// service needs to know about the host.
class Idle {
 public:
  virtual ~Idle() = default;
  // A poll of the keyboard or mouse: `found` says whether it found anything new. Many
  // empty polls in a row make an input wait.
  virtual void InputPoll(bool found) = 0;
  // The running code waits for input. `blocking`: a read that cannot return without a
  // key.
  virtual void WaitForInput(bool blocking) = 0;
  // A read of the BIOS tick count: the same count read over and over waits for the
  // clock.
  virtual void ClockPoll(uint32_t count) = 0;
  // A read of a status bit that changes on its own with machine time (the VGA's
  // vertical retrace): `changed` says whether it differs from the read before, and
  // `next_change_us` when it changes next. Reads in a tight loop that see no change
  // wait for it.
  virtual void StatusPoll(bool changed, uint64_t next_change_us) = 0;
};

// What the BIOS and the mouse driver need of the machine: memory and ports, the clock
// and its events, the interrupt vectors and native services, and the idle waits.
class Services : public Idle {
 public:
  virtual Memory& memory() = 0;
  virtual PortBus& ports() = 0;
  virtual Clock& clock() = 0;
  virtual Scheduler& scheduler() = 0;

  // Points vector `vector` at a new ROM stub that calls `handler`. With `mouse_entry`
  // the stub starts with a short jump (EB 00), as a mouse driver's entry does.
  virtual void InstallVector(uint8_t vector, const std::string& name, NativeService handler,
                             bool mouse_entry = false) = 0;
  virtual void SetVector(uint8_t vector, uint16_t segment, uint16_t offset) = 0;
  virtual uint16_t VectorSegment(uint8_t vector) const = 0;
  virtual uint16_t VectorOffset(uint8_t vector) const = 0;
  // Offset in kRomSegment of a lone IRET, for vectors nobody serves.
  virtual uint16_t IretOffset() const = 0;
  // An interrupt called from native code, whoever serves it now.
  virtual void CallInterrupt(uint8_t vector, Registers& regs) = 0;
  // Fires the events that are due and takes pending hardware interrupts, from native
  // code (a service that waits for the keyboard lets its interrupt in).
  virtual void ServiceEvents(bool on_cpu) = 0;
  // Lets the host look in (its keys, signals and frames) when it is due to: a service
  // whose work may run long calls it between bounded pieces of that work.
  virtual void LookAtHost() = 0;
  // The registers of the program the service was called from.
  virtual Registers& program_registers() = 0;

 protected:
  ~Services() override = default;
};

}  // namespace vpc

#endif  // VORK_VPC_CORE_SERVICES_H_
