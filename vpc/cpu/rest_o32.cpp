// The instructions seldom run, under the 386's operand-size prefix.
#include "vpc/cpu/dispatch.h"

namespace vpc::interp {

template Interpreter::Sized Interpreter::RestOn<uint32_t, uint16_t>(Cpu&, Live&, uint8_t, uint16_t,
                                                                    uint8_t, uint8_t, uint8_t,
                                                                    uint64_t, bool);

}  // namespace vpc::interp
