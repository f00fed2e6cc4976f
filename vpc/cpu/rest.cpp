// The instructions seldom run, with 16-bit operands and addresses.
#include "vpc/cpu/dispatch.h"

namespace vpc::interp {

template Interpreter::Sized Interpreter::RestOn<uint16_t, uint16_t>(Cpu&, Live&, uint8_t, uint16_t,
                                                                    uint8_t, uint8_t, uint8_t,
                                                                    uint64_t, bool);

}  // namespace vpc::interp
