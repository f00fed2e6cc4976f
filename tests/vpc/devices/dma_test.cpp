// The two 8237A controllers at their ports, and what a device gets of their channels.
#include "vpc/devices/dma.h"

#include <gtest/gtest.h>

#include <vector>

namespace vpc {
namespace {

constexpr uint32_t kMemoryBytes = 4u << 20;

class DmaTest : public ::testing::Test {
 protected:
  DmaTest() : memory_(kMemoryBytes, 24), dma_(ports_, memory_) {
    memory_.SetA20(true);
    for (uint32_t i = 0; i < 0x100; ++i) {
      memory_.Write8(0x12340 + i, static_cast<uint8_t>(i));
      memory_.Write8(0x13FF0 + i, static_cast<uint8_t>(0x80 + i));
    }
  }
  // Channel 0-7's address and count ports, and its mode and single mask ports.
  static uint16_t AddressPort(int channel) {
    return static_cast<uint16_t>(channel < 4 ? channel * 2 : 0xC0 + (channel - 4) * 4);
  }
  static uint16_t CountPort(int channel) {
    return static_cast<uint16_t>(AddressPort(channel) + (channel < 4 ? 1 : 2));
  }
  static uint16_t Register(int channel, int reg) {
    return static_cast<uint16_t>(channel < 4 ? reg : 0xC0 + reg * 2);
  }
  void Write16(uint16_t port, uint16_t value, int channel) {
    ports_.Out8(Register(channel, 12), 0);
    ports_.Out8(port, static_cast<uint8_t>(value));
    ports_.Out8(port, static_cast<uint8_t>(value >> 8));
  }
  uint16_t Read16(uint16_t port, int channel) {
    ports_.Out8(Register(channel, 12), 0);
    const uint8_t low = ports_.In8(port);
    return static_cast<uint16_t>(low | ports_.In8(port) << 8);
  }
  // A channel programmed as a driver does: masked, mode, page, address, count, unmasked.
  void Program(int channel, uint8_t mode, uint8_t page, uint16_t address, uint16_t count) {
    static constexpr uint16_t kPagePorts[] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
    ports_.Out8(Register(channel, 10), static_cast<uint8_t>(0x04 | (channel & 3)));
    ports_.Out8(Register(channel, 11), static_cast<uint8_t>(mode | (channel & 3)));
    ports_.Out8(kPagePorts[channel], page);
    Write16(AddressPort(channel), address, channel);
    Write16(CountPort(channel), count, channel);
    ports_.Out8(Register(channel, 10), static_cast<uint8_t>(channel & 3));
  }

  PortBus ports_;
  Memory memory_;
  Dma dma_;
};

// Read, verify and write transfers in single, block and demand modes, with address
// decrement and auto-initialise: the bytes the device gets or puts, where the channel
// stops, and what the status and mask say then.
TEST_F(DmaTest, TransfersInEachModeStopOrReloadAtTerminalCount) {
  // Mode bits: 7-6 demand 00, single 40, block 80; 5 decrement; 4 auto-init; 3-2 verify
  // 00, write 04, read 08.
  struct Case {
    const char* what;
    int channel;
    uint8_t mode;
    uint8_t page;
    uint16_t address;
    uint16_t count;
    size_t asked;              // bytes the device moves (into or out of memory)
    std::vector<uint8_t> got;  // what a read gives the device
    size_t moved;
    uint16_t address_after;
    uint16_t count_after;
    bool masked_after;
  };
  const Case cases[] = {
      {"single read", 1, 0x48, 0x01, 0x2340, 3, 8, {0, 1, 2, 3}, 4, 0x2344, 0xFFFF, true},
      {"block read, part", 1, 0x88, 0x01, 0x2340, 9, 3, {0, 1, 2}, 3, 0x2343, 6, false},
      {"demand read, decrement", 3, 0x28, 0x01, 0x2343, 2, 8, {3, 2, 1}, 3, 0x2340, 0xFFFF, true},
      {"single read, auto-init", 1, 0x58, 0x01, 0x2340, 1, 5, {0, 1, 0, 1, 0}, 5, 0x2341, 0, false},
      {"verify", 2, 0x40, 0x01, 0x2340, 1, 4, {0xFF, 0xFF}, 2, 0x2342, 0xFFFF, true},
      {"write into memory", 1, 0x44, 0x05, 0x0000, 3, 4, {}, 4, 0x0004, 0xFFFF, true},
      // Channels 5-7: words, the address and count in words.
      {"word read", 5, 0x48, 0x00, 0x91A0, 1, 8, {0, 1, 2, 3}, 4, 0x91A2, 0xFFFF, true},
      {"word read, decrement", 6, 0x68, 0x00, 0x91A1, 1, 4, {2, 3, 0, 1}, 4, 0x919F, 0xFFFF, true},
      {"an odd byte is left", 7, 0x48, 0x00, 0x91A0, 7, 3, {0, 1}, 2, 0x91A1, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ports_.Out8(0x0D, 0);
    ports_.Out8(0xDA, 0);
    ports_.Out8(0xD6, 0xC0);  // channel 4 cascades, as the BIOS has it
    Program(c.channel, c.mode, c.page, c.address, c.count);
    DmaChannel& channel = dma_.Channel(c.channel);
    EXPECT_EQ(channel.sixteen_bit(), c.channel >= 4);
    const uint32_t bytes = (c.count + 1u) * (c.channel >= 4 ? 2u : 1u);
    EXPECT_EQ(channel.bytes_left(), bytes);
    size_t moved = 0;
    if ((c.mode & 0x0C) == 0x04) {
      const std::vector<uint8_t> from = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
      moved = channel.WriteMemory(std::span(from).first(c.asked));
      EXPECT_EQ(memory_.Read32(0x50000), 0xA4A3A2A1u);
      EXPECT_EQ(memory_.Read8(0x50004), 0x00) << "nothing after terminal count";
    } else {
      std::vector<uint8_t> into(c.asked, 0xEE);
      moved = channel.ReadMemory(into);
      into.resize(moved);
      EXPECT_EQ(into, c.got);
    }
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(Read16(AddressPort(c.channel), c.channel), c.address_after);
    EXPECT_EQ(Read16(CountPort(c.channel), c.channel), c.count_after);
    EXPECT_EQ(dma_.masked(c.channel), c.masked_after);
    EXPECT_EQ(channel.ready(), !c.masked_after);
    const uint8_t status = ports_.In8(Register(c.channel, 8));
    EXPECT_EQ((status >> (c.channel & 3)) & 1, moved >= bytes ? 1 : 0)
        << "terminal count in the status";
    EXPECT_EQ(ports_.In8(Register(c.channel, 8)) & 0x0F, 0) << "cleared by the read";
  }
}

// A byte channel moves within its 64 KiB page, a word channel within 128 KiB, its page's
// bit 0 unused; the page registers of the channels give A16-A23.
TEST_F(DmaTest, AddressesWrapInsideTheirPageAsOnAnAt) {
  Program(1, 0x48, 0x02, 0xFFFF, 1);
  EXPECT_EQ(dma_.linear_address(1), 0x2FFFFu);
  std::vector<uint8_t> into(2);
  memory_.Write8(0x2FFFF, 0x11);
  memory_.Write8(0x20000, 0x22);
  memory_.Write8(0x30000, 0x33);
  dma_.Channel(1).ReadMemory(into);
  EXPECT_EQ(into, (std::vector<uint8_t>{0x11, 0x22}));
  Program(5, 0x48, 0x13, 0xFFFF, 1);
  EXPECT_EQ(dma_.linear_address(5), 0x13FFFEu);
  memory_.Write16(0x13FFFE, 0x4444);
  memory_.Write16(0x120000, 0x5555);
  std::vector<uint8_t> words(4);
  dma_.Channel(5).ReadMemory(words);
  EXPECT_EQ(words, (std::vector<uint8_t>{0x44, 0x44, 0x55, 0x55}));
  EXPECT_EQ(dma_.page(5), 0x13) << "the register keeps bit 0";
}

// Masks by channel, all at once and cleared; master clear masks every channel, resets
// the flip-flop and leaves the address; the device hears of each change.
TEST_F(DmaTest, MasksMasterClearAndTheDevicesNotice) {
  int changes = 0;
  dma_.Channel(2).SetOnChange([&] { ++changes; });
  Program(2, 0x48, 0, 0x1000, 9);
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(dma_.Channel(2).ready());
  changes = 0;
  ports_.Out8(0x0F, 0x04);
  EXPECT_FALSE(dma_.Channel(2).ready());
  EXPECT_TRUE(dma_.masked(2));
  EXPECT_FALSE(dma_.masked(1));
  ports_.Out8(0x0E, 0);
  EXPECT_TRUE(dma_.Channel(2).ready());
  EXPECT_EQ(changes, 2);
  ports_.Out8(0xD4, 0x01);
  ports_.Out8(0x04, 0x34);  // one byte: the flip-flop now points at the high byte
  ports_.Out8(0x0D, 0);
  for (int channel = 0; channel < 4; ++channel) EXPECT_TRUE(dma_.masked(channel));
  EXPECT_FALSE(dma_.masked(5)) << "the other controller is its own";
  EXPECT_EQ(ports_.In8(0x04), 0x34) << "the low byte first again";
  // The command register's disable bit stops every channel of its controller.
  ports_.Out8(0x0E, 0);
  ports_.Out8(0x08, 0x04);
  EXPECT_FALSE(dma_.Channel(2).ready());
  std::vector<uint8_t> into(1);
  EXPECT_EQ(dma_.Channel(2).ReadMemory(into), 0u);
}

// A software request runs the channel to terminal count with no device; memory to memory
// copies from channel 0 to channel 1 through the temporary register; a request on a
// cascade channel stands in the status. Channel 4 never moves data.
TEST_F(DmaTest, SoftwareRequestsAndMemoryToMemory) {
  Program(0, 0x88, 0x01, 0x2340, 3);
  Program(1, 0x88, 0x06, 0x0000, 3);
  ports_.Out8(0x08, 0x01);  // memory to memory
  ports_.Out8(0x09, 0x04);
  EXPECT_EQ(memory_.Read32(0x60000), 0x03020100u);
  EXPECT_EQ(ports_.In8(0x0D), 0x03) << "the last byte, in the temporary register";
  EXPECT_EQ(ports_.In8(0x08) & 0x03, 0x03) << "both channels at terminal count";
  ports_.Out8(0x08, 0x00);
  Program(3, 0xC8, 0, 0, 3);  // cascade
  ports_.Out8(0x09, 0x07);
  EXPECT_EQ(ports_.In8(0x08), 0x80) << "channel 3's request stands";
  ports_.Out8(0x09, 0x03);
  EXPECT_EQ(ports_.In8(0x08), 0x00);
  ports_.Out8(0xD4, 0x00);
  std::vector<uint8_t> into(2);
  EXPECT_FALSE(dma_.Channel(4).ready());
  EXPECT_EQ(dma_.Channel(4).ReadMemory(into), 0u);
}

}  // namespace
}  // namespace vpc
