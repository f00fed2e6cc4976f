// The I/O port bus: devices register handlers for port ranges. Reads of a port nobody
// serves give 0xFF, as on a PC's open bus; writes to it are ignored.
#ifndef VORK_VPC_CORE_PORTS_H_
#define VORK_VPC_CORE_PORTS_H_

#include <array>
#include <cstdint>
#include <vector>

namespace vpc {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t PortIn(uint16_t port) = 0;
  virtual void PortOut(uint16_t port, uint8_t value) = 0;
};

// A chip of the board. The board owns its chips through this base and finds each by its
// type; a chip registers its own ports and scheduler events when it is made.
class Chip {
 public:
  virtual ~Chip() = default;
};

struct PortRange {
  uint16_t first;
  uint16_t last;
  bool operator==(const PortRange&) const = default;
};

class PortBus {
 public:
  void Register(uint16_t first, uint16_t last, PortDevice* device) {
    ranges_.push_back({first, last, device});
    recent_ = {};
  }
  uint8_t In8(uint16_t port) {
    PortDevice* device = Find(port);
    return device != nullptr ? device->PortIn(port) : 0xFF;
  }
  void Out8(uint16_t port, uint8_t value) {
    if (PortDevice* device = Find(port)) device->PortOut(port, value);
  }
  uint16_t In16(uint16_t port) {
    uint8_t low = In8(port);
    return static_cast<uint16_t>(low | (In8(static_cast<uint16_t>(port + 1)) << 8));
  }
  void Out16(uint16_t port, uint16_t value) {
    Out8(port, static_cast<uint8_t>(value));
    Out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  }

  // The ranges registered so far, oldest first: the board checks them against its table.
  std::vector<PortRange> Ranges() const {
    std::vector<PortRange> all;
    for (const Range& range : ranges_) all.push_back({range.first, range.last});
    return all;
  }

 private:
  struct Range {
    uint16_t first;
    uint16_t last;
    PortDevice* device;
  };
  // The ports used last, by their low bits: a driver talks to a few ports in turn (an
  // index and a data port), and the search through the ranges was most of each access.
  struct Recent {
    uint32_t port = UINT32_MAX;
    PortDevice* device = nullptr;
  };
  static constexpr size_t kRecentPorts = 16;
  PortDevice* Find(uint16_t port) const {
    Recent& recent = recent_[port % kRecentPorts];
    if (recent.port == port) return recent.device;
    PortDevice* found = nullptr;
    for (const Range& range : ranges_) {
      if (port >= range.first && port <= range.last) {
        found = range.device;
        break;
      }
    }
    recent = {port, found};
    return found;
  }
  std::vector<Range> ranges_;
  mutable std::array<Recent, kRecentPorts> recent_{};
};

}  // namespace vpc

#endif  // VORK_VPC_CORE_PORTS_H_
