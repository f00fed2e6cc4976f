#include "vpc/cpu/x87.h"
#include "vpc/cpu/x87_soft.h"

namespace vpc::x87 {

void Unit::Transcendental(uint8_t modrm) { (void)modrm; }

}  // namespace vpc::x87
