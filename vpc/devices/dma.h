// The AT's two 8237A DMA controllers and their page registers: channels 0-3 move bytes
// (ports 00h-0Fh), channels 4-7 move words (ports C0h-DFh, one register every other
// port), and the page registers at 80h-8Fh give the address bits above the controller's.
// Channel 4 cascades the first controller into the second and moves nothing.
#ifndef VORK_VPC_DEVICES_DMA_H_
#define VORK_VPC_DEVICES_DMA_H_

#include <array>
#include <cstdint>
#include <functional>

#include "vpc/core/dma.h"
#include "vpc/core/memory.h"
#include "vpc/core/ports.h"

namespace vpc {

inline constexpr uint16_t kDma8FirstPort = 0x00;
inline constexpr uint16_t kDma8LastPort = 0x0F;
inline constexpr uint16_t kDmaPageFirstPort = 0x80;
inline constexpr uint16_t kDmaPageLastPort = 0x8F;
inline constexpr uint16_t kDma16FirstPort = 0xC0;
inline constexpr uint16_t kDma16LastPort = 0xDF;

// The mode register's fields (port 0Bh or D6h).
enum class DmaTransfer : uint8_t { kVerify = 0, kWrite = 1, kRead = 2, kIllegal = 3 };
enum class DmaMode : uint8_t { kDemand = 0, kSingle = 1, kBlock = 2, kCascade = 3 };

class Dma final : public Chip, public PortDevice, public DmaBus {
 public:
  Dma(PortBus& ports, Memory& memory);

  DmaChannel& Channel(int number) override { return channels_[number & 7]; }

  uint8_t PortIn(uint16_t port) override;
  void PortOut(uint16_t port, uint8_t value) override;

  // For tests and the debugger: a channel's registers as the controller holds them.
  uint16_t base_address(int channel) const { return channels_[channel & 7].base_address; }
  uint16_t current_address(int channel) const { return channels_[channel & 7].current_address; }
  uint16_t base_count(int channel) const { return channels_[channel & 7].base_count; }
  uint16_t current_count(int channel) const { return channels_[channel & 7].current_count; }
  uint8_t page(int channel) const { return channels_[channel & 7].page; }
  bool masked(int channel) const { return channels_[channel & 7].masked; }
  // The physical address the channel's next transfer touches.
  uint32_t linear_address(int channel) const { return channels_[channel & 7].Linear(); }

 private:
  class Controller;

  class ChannelState final : public DmaChannel {
   public:
    bool sixteen_bit() const override { return wide; }
    bool ready() const override;
    size_t ReadMemory(std::span<uint8_t> into) override;
    size_t WriteMemory(std::span<const uint8_t> from) override;
    uint32_t bytes_left() const override {
      return (static_cast<uint32_t>(current_count) + 1) * (wide ? 2u : 1u);
    }
    void SetOnChange(std::function<void()> changed) override { on_change = std::move(changed); }

    uint32_t Linear() const;
    // One unit (a byte, or a word of a 16-bit channel) moved: the address steps, the
    // count goes down, and at terminal count the channel reloads or masks itself.
    void Step();
    void Changed() const {
      if (on_change) on_change();
    }
    DmaTransfer transfer() const { return static_cast<DmaTransfer>((mode >> 2) & 3); }
    DmaMode dma_mode() const { return static_cast<DmaMode>(mode >> 6); }
    bool auto_init() const { return (mode & 0x10) != 0; }
    bool decrement() const { return (mode & 0x20) != 0; }

    Memory* memory = nullptr;
    Controller* controller = nullptr;
    int index = 0;  // 0-3 on its controller
    bool wide = false;
    uint16_t base_address = 0;
    uint16_t current_address = 0;
    uint16_t base_count = 0;
    uint16_t current_count = 0;
    uint8_t mode = 0;
    uint8_t page = 0;
    bool masked = true;
    std::function<void()> on_change;
  };

  class Controller {
   public:
    uint8_t In(int reg);
    void Out(int reg, uint8_t value);
    bool enabled() const { return (command & 0x04) == 0; }
    // A software request: the channel runs to terminal count on its own (memory to
    // memory on channels 0 and 1 when the command register asks for it).
    void Request(int index);
    void MasterClear();

    std::array<ChannelState*, 4> channels{};
    bool flip_flop = false;
    uint8_t command = 0;
    uint8_t status = 0;
    uint8_t requests = 0;
    uint8_t temporary = 0;
  };

  Memory& memory_;
  std::array<ChannelState, 8> channels_;
  std::array<Controller, 2> controllers_;
  // 80h-8Fh: those of the channels are also in ChannelState::page; the rest are latches.
  std::array<uint8_t, 16> page_latches_{};
};

}  // namespace vpc

#endif  // VORK_VPC_DEVICES_DMA_H_
