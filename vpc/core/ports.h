// The I/O port bus: devices register handlers for port ranges. Reads of a port nobody
// serves give 0xFF, as on a PC's open bus; writes to it are ignored.
#ifndef VORK_VPC_CORE_PORTS_H_
#define VORK_VPC_CORE_PORTS_H_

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
  PortDevice* Find(uint16_t port) const {
    for (const Range& range : ranges_) {
      if (port >= range.first && port <= range.last) return range.device;
    }
    return nullptr;
  }
  std::vector<Range> ranges_;
};

}  // namespace vpc

#endif  // VORK_VPC_CORE_PORTS_H_
