// The one-byte page under both of the 386's size prefixes, on an interpreter of its own.
#include "vpc/cpu/dispatch.h"

namespace vpc::interp {

template Interpreter::Sized Interpreter::DispatchSized<uint32_t, uint32_t>(Cpu&, uint16_t, uint8_t,
                                                                           uint8_t, uint8_t,
                                                                           uint64_t, bool);

}  // namespace vpc::interp
