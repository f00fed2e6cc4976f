// What a device on the board sees of a DMA channel of the two 8237 controllers: it asks
// for bytes to be moved between memory and itself, and the controller moves as many as
// its count, mask and mode allow. The controllers (vpc/devices/dma) implement it.
#ifndef VORK_VPC_CORE_DMA_H_
#define VORK_VPC_CORE_DMA_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace vpc {

class DmaChannel {
 public:
  virtual ~DmaChannel() = default;
  // Channels 4-7 move 16-bit words; every count below is then in bytes, two to a word.
  virtual bool sixteen_bit() const = 0;
  // Whether the channel would move data now: unmasked, and not stopped at terminal
  // count (an auto-initialising channel reloads and goes on).
  virtual bool ready() const = 0;
  // Memory to device (the 8237's read transfer): fills `into` from memory at the
  // channel's address, stepping it and the count, and returns the bytes moved. Fewer
  // than asked when the channel masks itself or stops at terminal count.
  virtual size_t ReadMemory(std::span<uint8_t> into) = 0;
  // Device to memory (the write transfer), the same way.
  virtual size_t WriteMemory(std::span<const uint8_t> from) = 0;
  // Bytes left before terminal count (the current count plus one, in bytes).
  virtual uint32_t bytes_left() const = 0;
  // Called when the program masks, unmasks or reprograms the channel, so that a device
  // waiting on it can start or stop.
  virtual void SetOnChange(std::function<void()> changed) = 0;
};

class DmaBus {
 public:
  virtual ~DmaBus() = default;
  // Channel 0-7; channel 4 is the cascade and moves nothing.
  virtual DmaChannel& Channel(int number) = 0;
};

}  // namespace vpc

#endif  // VORK_VPC_CORE_DMA_H_
