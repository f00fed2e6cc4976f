// The system services of INT 15h that concern memory, as an AT-class BIOS of the early
// 1990s has them: the A20 gate (2400h-2403h), the block move (87h), the extended memory
// size (88h, E801h), the memory map (E820h, on the 386) and the configuration table
// (C0h). Register meanings and failure codes follow the IBM AT Technical Reference and
// Ralf Brown's Interrupt List: an AT-class BIOS answers a function it lacks with CF set
// and AH 86h, an XT's with AH 80h.
#ifndef VORK_VPC_BIOS_SYSTEM_H_
#define VORK_VPC_BIOS_SYSTEM_H_

#include <cstdint>

#include "vpc/core/services.h"

namespace vpc {

// What INT 15h tells of the board: its class and the bytes of its configuration table.
struct SystemBoard {
  bool at_class = true;         // a 286 or later: extended memory, the A20 gate
  bool has_32_bit_regs = true;  // a 386: E820h, which works on EAX-EDX
  // The IBM AT's first BIOS, as DOSBox reports it too.
  uint8_t model = 0xFC;
  uint8_t submodel = 0x00;
  uint8_t revision = 0x01;
  uint8_t feature1 = 0x60;  // a second 8259 and a real-time clock
};

// The configuration table's place in ROM, where the IBM AT has it, and the model byte's.
inline constexpr uint16_t kConfigTableOffset = 0xE6F5;
inline constexpr uint16_t kModelByteOffset = 0xFFFE;

// INT 15h's status codes in AH.
inline constexpr uint8_t kInt15InvalidCommand = 0x80;  // the PC and XT
inline constexpr uint8_t kInt15Unsupported = 0x86;     // the AT and later
inline constexpr uint8_t kInt15MoveFailed = 0x02;      // the block move would leave memory

class SystemBios {
 public:
  SystemBios(Services& services, const SystemBoard& board);

  void Service(Registers& r);  // INT 15h

 private:
  void Fail(Registers& r, uint8_t code) const;
  void A20(Registers& r);
  void BlockMove(Registers& r);
  void MemoryMap(Registers& r);

  Services& machine_;
  SystemBoard board_;
};

}  // namespace vpc

#endif  // VORK_VPC_BIOS_SYSTEM_H_
