// The 386's wide loop, which runs the 32-bit operand forms in place.
#include "vpc/cpu/dispatch.h"

namespace vpc::interp {

template uint64_t InterpretModel<true, true>(Cpu&, uint64_t, bool);

}  // namespace vpc::interp
