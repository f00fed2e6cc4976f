// The instructions seldom run, under the 386's address-size prefix.
#include "vpc/cpu/dispatch.h"

namespace vpc::interp {

template Interpreter::Sized Interpreter::RestOn<uint16_t, uint32_t>(Cpu&, Live&, uint8_t, uint16_t,
                                                                    uint8_t, uint8_t, uint8_t,
                                                                    uint64_t, bool);

}  // namespace vpc::interp
