// The 16-bit loop of the 286 and 386, whose limit faults leave it as exceptions.
#include "vpc/cpu/dispatch.h"

namespace vpc::interp {

template uint64_t InterpretModel<true, false>(Cpu&, uint64_t, bool);

}  // namespace vpc::interp
