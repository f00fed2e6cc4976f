// Which display adapter the PC has: the BIOS, the machine's options and the hosts
// all name it.
#ifndef VORK_VPC_BIOS_ADAPTER_H_
#define VORK_VPC_BIOS_ADAPTER_H_

#include <cstdint>

namespace vpc {

enum class Adapter : uint8_t { kColour, kMono };

}  // namespace vpc

#endif  // VORK_VPC_BIOS_ADAPTER_H_
