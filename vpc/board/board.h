// The PC's chips as a table: which chips it has, the ports each answers and the
// interrupt line each drives. A new chip is a file in vpc/devices and a row of the table;
// the machine builds the chips from it in order and hands each what its row says.
#ifndef VORK_VPC_BOARD_BOARD_H_
#define VORK_VPC_BOARD_BOARD_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vpc/core/dma.h"
#include "vpc/core/services.h"
#include "vpc/core/sound.h"
#include "vpc/sound/blaster.h"

namespace vpc {

// What the board hands a chip when it builds it.
struct Wiring {
  PortBus& ports;
  Memory& memory;
  Scheduler& scheduler;
  Clock& clock;
  Idle& idle;
  std::function<uint64_t()> now_ns;
  // The row's interrupt line on the interrupt controller, driven by level or pulsed
  // (a rising edge and nothing else).
  std::function<void(bool)> irq_level;
  std::function<void()> irq_pulse;
  // The processor's interrupt input: the interrupt controller's output may have risen.
  std::function<void()> intr;
  // Any line 0-15, for a chip whose line the program chooses (the Sound Blaster's).
  std::function<void(int irq, bool high)> irq_line = {};
  // The DMA channels, once the board's DMA controllers are built (rows before).
  DmaBus* dma = nullptr;
  // Where a chip that makes sound registers as a source.
  SoundBus* sound = nullptr;
  // The sound card the machine has (--sound).
  SoundCard sound_card = SoundCard::kSb16;
};

inline constexpr int kNoIrq = -1;

struct ChipRow {
  const char* name;
  // The ports the chip answers (registered by the chip itself; the machine checks them).
  std::vector<PortRange> ports;
  int irq;
  std::unique_ptr<Chip> (*make)(const Wiring& wiring);
};

// The chips of the board, the interrupt controllers first: the lines of the others end
// at them (IRQ 8-15 at the slave, whose own line is the master's IRQ 2), and the DMA
// controllers before the chips that use a channel.
std::span<const ChipRow> BoardChips();

// What is wrong with the ports a chip registered (`registered`) against its row: empty
// when they are exactly the row's.
std::string CheckChipPorts(const ChipRow& row, const std::vector<PortRange>& registered);

}  // namespace vpc

#endif  // VORK_VPC_BOARD_BOARD_H_
