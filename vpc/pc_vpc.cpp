// platform/pc.h on the virtual PC: every operation goes to the current machine.
#include <stdexcept>

#include "platform/pc.h"
#include "vpc/board/machine.h"

namespace pc {

namespace {

// Looks the current machine up again on each call, so nothing here holds on to a machine that has
// since been replaced. A null pointer becomes a logic_error, which lets the functions below use
// the reference without a test of their own.
vpc::Machine& Current() {
  vpc::Machine* machine = vpc::Machine::Current();
  if (machine == nullptr) throw std::logic_error("system code ran with no current machine");
  return *machine;
}

}  // namespace

void Int(uint8_t vector, Regs& regs) {
  Current().CallInterrupt(vector, regs);
}

// The segment and offset travel on as a pair; no linear address is formed at this level.
uint8_t PeekB(uint16_t segment, uint16_t offset) {
  return Current().memory().Read8(segment, offset);
}
uint16_t PeekW(uint16_t segment, uint16_t offset) {
  return Current().memory().Read16(segment, offset);
}
void PokeB(uint16_t segment, uint16_t offset, uint8_t value) {
  Current().memory().Write8(segment, offset, value);
}
void PokeW(uint16_t segment, uint16_t offset, uint16_t value) {
  Current().memory().Write16(segment, offset, value);
}

uint8_t In(uint16_t port) {
  return Current().ports().In8(port);
}
void Out(uint16_t port, uint8_t value) {
  Current().ports().Out8(port, value);
}

// Passes a plain state and keeps no nesting depth here.
void DisableInterrupts() {
  Current().SetNativeInterrupts(false);
}
void EnableInterrupts() {
  Current().SetNativeInterrupts(true);
}

Area TransferArea() {
  return Current().transfer_area();
}

}  // namespace pc
