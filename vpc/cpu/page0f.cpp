// The 0F page, for each operand and address size, on an interpreter of its own.
#include "vpc/cpu/dispatch.h"

namespace vpc::interp {

template uint8_t Interpreter::Page0FOn<uint16_t, uint16_t>(Cpu&, uint8_t, uint16_t);
template uint8_t Interpreter::Page0FOn<uint32_t, uint16_t>(Cpu&, uint8_t, uint16_t);
template uint8_t Interpreter::Page0FOn<uint16_t, uint32_t>(Cpu&, uint8_t, uint16_t);
template uint8_t Interpreter::Page0FOn<uint32_t, uint32_t>(Cpu&, uint8_t, uint16_t);

}  // namespace vpc::interp
