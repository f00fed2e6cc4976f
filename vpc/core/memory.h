// 1 MiB of PC memory with explicit little-endian access. Addresses wrap at 1 MiB as on
// an 8086. The ROM area (segment F000) can be write-protected, as real ROM is.
#ifndef VORK_VPC_CORE_MEMORY_H_
#define VORK_VPC_CORE_MEMORY_H_

#include <cstdint>
#include <memory>

namespace vpc {

inline constexpr uint32_t kMemorySize = 1u << 20;
inline constexpr uint32_t kAddressMask = kMemorySize - 1;
inline constexpr uint32_t kRomBase = 0xF0000;

constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
  return ((static_cast<uint32_t>(segment) << 4) + offset) & kAddressMask;
}

// Memory that a device serves in place of RAM: the VGA's planes at A0000h in the planar
// modes. Offsets count from kWindowBase.
class MemoryWindow {
 public:
  virtual ~MemoryWindow() = default;
  virtual uint8_t WindowRead(uint32_t offset) = 0;
  virtual void WindowWrite(uint32_t offset, uint8_t value) = 0;
};
inline constexpr uint32_t kWindowBase = 0xA0000;
inline constexpr uint32_t kWindowSize = 0x10000;

class Memory {
 public:
  Memory() : bytes_(new uint8_t[kMemorySize]()) {}

  uint8_t Read8(uint32_t address) const {
    address &= kAddressMask;
    if (Windowed(address)) return window_->WindowRead(address - kWindowBase);
    return bytes_[address];
  }
  void Write8(uint32_t address, uint8_t value) {
    address &= kAddressMask;
    if (address >= write_limit_) return;
    if (Windowed(address)) return window_->WindowWrite(address - kWindowBase, value);
    bytes_[address] = value;
  }
  uint16_t Read16(uint32_t address) const {
    return static_cast<uint16_t>(Read8(address) | (Read8(address + 1) << 8));
  }
  void Write16(uint32_t address, uint16_t value) {
    Write8(address, static_cast<uint8_t>(value));
    Write8(address + 1, static_cast<uint8_t>(value >> 8));
  }
  uint32_t Read32(uint32_t address) const {
    return Read16(address) | (static_cast<uint32_t>(Read16(address + 2)) << 16);
  }
  void Write32(uint32_t address, uint32_t value) {
    Write16(address, static_cast<uint16_t>(value));
    Write16(address + 2, static_cast<uint16_t>(value >> 16));
  }

  // Segment:offset forms; the offset wraps within the segment for the second byte of a
  // word, as the 8086 does.
  uint8_t Read8(uint16_t segment, uint16_t offset) const { return Read8(Linear(segment, offset)); }
  void Write8(uint16_t segment, uint16_t offset, uint8_t value) {
    Write8(Linear(segment, offset), value);
  }
  uint16_t Read16(uint16_t segment, uint16_t offset) const {
    return static_cast<uint16_t>(Read8(segment, offset) |
                                 (Read8(segment, static_cast<uint16_t>(offset + 1)) << 8));
  }
  void Write16(uint16_t segment, uint16_t offset, uint16_t value) {
    Write8(segment, offset, static_cast<uint8_t>(value));
    Write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
  }

  // Whether any of the `size` bytes from `address` (masked to 20 bits) is served by the
  // window's device; the processor's fast paths send such accesses through Read8/Write8.
  bool Windowed(uint32_t address, uint32_t size = 1) const {
    return address + size - 1 - kWindowBase < kWindowSize + size - 1 && window_ != nullptr;
  }
  void SetWindow(MemoryWindow* window) { window_ = window; }
  bool has_window() const { return window_ != nullptr; }

  // Writes that bypass the ROM protection: the machine uses them to build its ROM.
  void WriteRom8(uint32_t address, uint8_t value) { bytes_[address & kAddressMask] = value; }

  // Writes at and above `limit` are ignored; kMemorySize turns the protection off.
  void SetWriteLimit(uint32_t limit) { write_limit_ = limit; }
  uint32_t write_limit() const { return write_limit_; }

  // Raw bytes for bulk readers (renderer, dumps, the CPU's fast paths). Index with an
  // address already masked to 20 bits. They bypass the window.
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  uint32_t write_limit_ = kMemorySize;
  MemoryWindow* window_ = nullptr;
};

}  // namespace vpc

#endif  // VORK_VPC_CORE_MEMORY_H_
