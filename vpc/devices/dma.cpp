// Behaviour from the Intel 8237A data sheet and the IBM PC/AT technical reference: the
// registers and their flip-flop, the mode register, masks, software requests, the status
// register, master clear, memory-to-memory transfer through the temporary register, and
// the AT's wiring of the page registers and of the word channels' addresses.
#include "vpc/devices/dma.h"

namespace vpc {

namespace {

// Which page register (its port's low four bits) belongs to each channel.
constexpr std::array<uint8_t, 8> kPagePort = {0x7, 0x3, 0x1, 0x2, 0xF, 0xB, 0x9, 0xA};
constexpr uint8_t kOpenBus = 0xFF;

// The controller's register numbers (a port's offset on the byte controller).
enum Register : uint8_t {
  kStatusCommand = 8,
  kRequest = 9,
  kSingleMask = 10,
  kMode = 11,
  kClearFlipFlop = 12,
  kTemporaryMasterClear = 13,
  kClearMask = 14,
  kAllMask = 15,
};

constexpr uint8_t kCommandMemoryToMemory = 0x01;
constexpr uint8_t kCommandHoldChannel0 = 0x02;
constexpr uint8_t kChannelBits = 0x03;
constexpr uint8_t kSetBit = 0x04;

}  // namespace

Dma::Dma(PortBus& ports, Memory& memory) : memory_(memory) {
  for (int number = 0; number < 8; ++number) {
    ChannelState& channel = channels_[number];
    channel.memory = &memory_;
    channel.controller = &controllers_[number / 4];
    channel.index = number % 4;
    channel.wide = number >= 4;
    controllers_[number / 4].channels[number % 4] = &channel;
  }
  ports.Register(kDma8FirstPort, kDma8LastPort, this);
  ports.Register(kDmaPageFirstPort, kDmaPageLastPort, this);
  ports.Register(kDma16FirstPort, kDma16LastPort, this);
}

uint32_t Dma::ChannelState::Linear() const {
  // A word channel's address counts words: A1-A16 of the bus, the page giving A17-A23,
  // so it moves within 128 KiB; a byte channel's within 64 KiB.
  if (wide) return (static_cast<uint32_t>(page & 0xFE) << 16) | (uint32_t{current_address} << 1);
  return (static_cast<uint32_t>(page) << 16) | current_address;
}

bool Dma::ChannelState::ready() const {
  // Channel 4 carries the byte controller's requests: nothing of its own.
  if (masked || !controller->enabled() || (wide && index == 0)) return false;
  return dma_mode() != DmaMode::kCascade;
}

void Dma::ChannelState::Step() {
  current_address = static_cast<uint16_t>(decrement() ? current_address - 1 : current_address + 1);
  if (current_count-- != 0) return;
  // Terminal count: the status says so, and the channel reloads from its base registers
  // or masks itself.
  controller->status = static_cast<uint8_t>(controller->status | (1u << index));
  controller->requests = static_cast<uint8_t>(controller->requests & ~(1u << index));
  if (auto_init()) {
    current_address = base_address;
    current_count = base_count;
  } else {
    masked = true;
  }
}

size_t Dma::ChannelState::ReadMemory(std::span<uint8_t> into) {
  const size_t unit = wide ? 2 : 1;
  size_t moved = 0;
  // The device gets the memory's bytes in a read transfer; in the others it reads an
  // open bus and the memory is left alone, while the address and count go on.
  const bool reads = transfer() == DmaTransfer::kRead;
  while (moved + unit <= into.size() && ready()) {
    const uint32_t at = Linear();
    for (size_t i = 0; i < unit; ++i) into[moved + i] = reads ? memory->Read8(at + i) : kOpenBus;
    moved += unit;
    Step();
  }
  return moved;
}

size_t Dma::ChannelState::WriteMemory(std::span<const uint8_t> from) {
  const size_t unit = wide ? 2 : 1;
  size_t moved = 0;
  const bool writes = transfer() == DmaTransfer::kWrite;
  while (moved + unit <= from.size() && ready()) {
    const uint32_t at = Linear();
    if (writes) {
      for (size_t i = 0; i < unit; ++i) memory->Write8(at + i, from[moved + i]);
    }
    moved += unit;
    Step();
  }
  return moved;
}

uint8_t Dma::Controller::In(int reg) {
  if (reg < 8) {
    const ChannelState& channel = *channels[reg / 2];
    const uint16_t value = (reg & 1) ? channel.current_count : channel.current_address;
    const bool high = flip_flop;
    flip_flop = !flip_flop;
    return static_cast<uint8_t>(high ? value >> 8 : value);
  }
  switch (reg) {
    case kStatusCommand: {
      // Bits 0-3 terminal counts since the last read, bits 4-7 the requests.
      const auto value = static_cast<uint8_t>((status & 0x0F) | (requests << 4));
      status = 0;
      return value;
    }
    case kTemporaryMasterClear: return temporary;
    default: return kOpenBus;
  }
}

void Dma::Controller::Request(int index) {
  ChannelState& channel = *channels[index];
  requests = static_cast<uint8_t>(requests | (1u << index));
  // Software requests are not masked; a cascade channel or a disabled controller leaves
  // the request standing.
  if (!enabled() || channel.dma_mode() == DmaMode::kCascade || (channel.wide && index == 0)) {
    return;
  }
  if (index == 0 && !channel.wide && (command & kCommandMemoryToMemory)) {
    // Memory to memory: channel 0 reads into the temporary register, channel 1 writes
    // it out, until channel 1 reaches terminal count.
    ChannelState& to = *channels[1];
    bool done = false;
    while (!done) {
      temporary = channel.memory->Read8(channel.Linear());
      to.memory->Write8(to.Linear(), temporary);
      const uint16_t hold = channel.current_address;
      channel.Step();
      if (command & kCommandHoldChannel0) channel.current_address = hold;
      done = to.current_count == 0;
      to.Step();
    }
    requests = static_cast<uint8_t>(requests & ~1u);
    return;
  }
  // Anything else runs to terminal count with no device on the bus: a write transfer
  // leaves memory as it is.
  bool done = false;
  while (!done) {
    done = channel.current_count == 0;
    channel.Step();
  }
}

void Dma::Controller::MasterClear() {
  command = 0;
  status = 0;
  requests = 0;
  temporary = 0;
  flip_flop = false;
  for (ChannelState* channel : channels) channel->masked = true;
}

void Dma::Controller::Out(int reg, uint8_t value) {
  if (reg < 8) {
    ChannelState& channel = *channels[reg / 2];
    uint16_t& base = (reg & 1) ? channel.base_count : channel.base_address;
    uint16_t& current = (reg & 1) ? channel.current_count : channel.current_address;
    base = flip_flop ? static_cast<uint16_t>((base & 0x00FF) | (value << 8))
                     : static_cast<uint16_t>((base & 0xFF00) | value);
    current = base;
    flip_flop = !flip_flop;
    channel.Changed();
    return;
  }
  ChannelState& chosen = *channels[value & kChannelBits];
  switch (reg) {
    case kStatusCommand:
      command = value;
      for (ChannelState* channel : channels) channel->Changed();
      return;
    case kRequest:
      if (value & kSetBit) {
        Request(value & kChannelBits);
      } else {
        requests = static_cast<uint8_t>(requests & ~(1u << (value & kChannelBits)));
      }
      return;
    case kSingleMask:
      chosen.masked = (value & kSetBit) != 0;
      chosen.Changed();
      return;
    case kMode:
      chosen.mode = value;
      chosen.Changed();
      return;
    case kClearFlipFlop: flip_flop = false; return;
    case kTemporaryMasterClear:
      MasterClear();
      for (ChannelState* channel : channels) channel->Changed();
      return;
    case kClearMask:
    case kAllMask:
      for (int i = 0; i < 4; ++i) {
        channels[i]->masked = reg == kAllMask && (value & (1u << i)) != 0;
        channels[i]->Changed();
      }
      return;
    default: return;
  }
}

uint8_t Dma::PortIn(uint16_t port) {
  if (port <= kDma8LastPort) return controllers_[0].In(port & 0x0F);
  if (port <= kDmaPageLastPort) return page_latches_[port & 0x0F];
  // The word controller sits on every other port.
  if (port & 1) return kOpenBus;
  return controllers_[1].In((port - kDma16FirstPort) >> 1);
}

void Dma::PortOut(uint16_t port, uint8_t value) {
  if (port <= kDma8LastPort) {
    controllers_[0].Out(port & 0x0F, value);
    return;
  }
  if (port <= kDmaPageLastPort) {
    page_latches_[port & 0x0F] = value;
    for (int number = 0; number < 8; ++number) {
      if (kPagePort[number] == (port & 0x0F)) channels_[number].page = value;
    }
    return;
  }
  if (port & 1) return;
  controllers_[1].Out((port - kDma16FirstPort) >> 1, value);
}

}  // namespace vpc
