// The loop of the 8086 and 80186, which never fault on a segment's end.
#include "vpc/cpu/dispatch.h"

namespace vpc::interp {

template uint64_t InterpretModel<false, false>(Cpu&, uint64_t, bool);

}  // namespace vpc::interp
