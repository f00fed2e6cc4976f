// PC memory with explicit little-endian access: the first megabyte, with a
// write-protected ROM (segment F000) as real ROM is, and extended memory above it up to the
// machine's size. The A20 gate decides whether addresses wrap at 1 MiB, as on an 8086, or
// reach the memory above; on a machine with 20 address lines they always wrap.
#ifndef VORK_VPC_CORE_MEMORY_H_
#define VORK_VPC_CORE_MEMORY_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace vpc {

// The first megabyte: all that an 8086 addresses, and the address mask while A20 is off.
inline constexpr uint32_t kMemorySize = 1u << 20;
inline constexpr uint32_t kAddressMask = kMemorySize - 1;
inline constexpr uint32_t kRomBase = 0xF0000;
// The end of what a real-mode segment:offset reaches (FFFF:FFFF) with A20 on: the HMA is
// the 64 KiB less 16 bytes from kMemorySize.
inline constexpr uint32_t kRealModeEnd = 0x10FFF0;
// The most memory a machine may have: what a 386 board of the time takes in practice.
inline constexpr uint32_t kMaxMemoryMb = 64;

// A segment:offset address within the first megabyte, wrapped as the 8086 wraps it. For
// native code that works on the BIOS's and DOS's areas.
constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
  return ((static_cast<uint32_t>(segment) << 4) + offset) & kAddressMask;
}
// The same before the A20 gate: up to 10FFEFh, for Memory to wrap or not as the gate is.
constexpr uint32_t SegmentAddress(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 4) + offset;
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
  // `size` bytes of RAM and ROM (at least the first megabyte), on `address_lines` address
  // lines (20 for the 8086 and 80186, 24 for the 286, 32 for the 386). Pages are zeroed
  // by the host as they are first touched, so a large memory costs only what is used.
  explicit Memory(uint32_t size = kMemorySize, unsigned address_lines = 20)
      : size_(size < kMemorySize ? kMemorySize : size),
        wide_mask_(address_lines >= 32 ? 0xFFFFFFFFu : (1u << address_lines) - 1),
        bytes_(static_cast<uint8_t*>(std::calloc(Allocated(size_), 1))) {
    if (!bytes_) throw std::bad_alloc();
  }

  uint8_t Read8(uint32_t address) const {
    address &= mask_;
    if (Windowed(address)) return window_->WindowRead(address - kWindowBase);
    // Nothing answers above the memory fitted: the data lines float high.
    if (address >= size_) return 0xFF;
    return bytes_[address];
  }
  void Write8(uint32_t address, uint8_t value) {
    address &= mask_;
    if (address >= write_limit_ && (address < kMemorySize || address >= size_)) return;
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
  // word, as the 8086 does, and the address at 1 MiB as the A20 gate says.
  uint8_t Read8(uint16_t segment, uint16_t offset) const {
    return Read8(SegmentAddress(segment, offset));
  }
  void Write8(uint16_t segment, uint16_t offset, uint8_t value) {
    Write8(SegmentAddress(segment, offset), value);
  }
  uint16_t Read16(uint16_t segment, uint16_t offset) const {
    return static_cast<uint16_t>(Read8(segment, offset) |
                                 (Read8(segment, static_cast<uint16_t>(offset + 1)) << 8));
  }
  void Write16(uint16_t segment, uint16_t offset, uint16_t value) {
    Write8(segment, offset, static_cast<uint8_t>(value));
    Write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
  }

  // Whether any of the `size` bytes from `address` (already masked) is served by the
  // window's device; the processor's fast paths send such accesses through Read8/Write8.
  bool Windowed(uint32_t address, uint32_t size = 1) const {
    return address + size - 1 - kWindowBase < kWindowSize + size - 1 && window_ != nullptr;
  }
  void SetWindow(MemoryWindow* window) { window_ = window; }
  bool has_window() const { return window_ != nullptr; }

  // Writes that bypass the ROM protection: the machine uses them to build its ROM.
  void WriteRom8(uint32_t address, uint8_t value) { bytes_[address & kAddressMask] = value; }

  // Writes at and above `limit` in the first megabyte are ignored; kMemorySize turns the
  // protection off. Memory above the megabyte is RAM whatever the limit.
  void SetWriteLimit(uint32_t limit) { write_limit_ = limit; }
  uint32_t write_limit() const { return write_limit_; }

  // The A20 gate. While it is off (at power-on, as on an AT) addresses wrap at 1 MiB;
  // on, they reach extended memory as far as the address lines go. A machine of 20
  // lines has no gate: it stays off.
  void SetA20(bool on) { mask_ = on ? wide_mask_ : kAddressMask; }
  bool a20() const { return mask_ != kAddressMask; }
  // What every address is masked with now.
  uint32_t address_mask() const { return mask_; }
  // The memory fitted, in bytes; extended memory is what lies above kMemorySize.
  uint32_t size() const { return size_; }
  uint32_t extended_size() const { return size_ - kMemorySize; }

  // Copies `count` bytes from linear address `from` to `to` as a block move in protected
  // mode does: no A20 mask, the ROM drops writes, the window's device serves its range,
  // overlapping ranges copy as memmove does. False, copying nothing, when any byte lies
  // past the memory fitted.
  bool Move(uint32_t to, uint32_t from, uint32_t count) {
    if (!Fits(to, count) || !Fits(from, count)) return false;
    if (count == 0) return true;
    const bool plain = !Windowed(from, count) && !Windowed(to, count) &&
                       (to >= kMemorySize || to + count <= write_limit_);
    if (plain) {
      std::memmove(bytes_.get() + to, bytes_.get() + from, count);
      return true;
    }
    const bool backward = to > from && to < from + count;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t at = backward ? count - 1 - i : i;
      WritePhysical8(to + at, ReadPhysical8(from + at));
    }
    return true;
  }
  bool Fits(uint32_t address, uint32_t count) const {
    return address <= size_ && count <= size_ - address;
  }

  // Raw bytes for bulk readers (renderer, dumps, the CPU's fast paths). Index with an
  // address already masked; past the first megabyte only below size(), or below
  // kRealModeEnd, which is always allocated. They bypass the window.
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }

 private:
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  uint8_t ReadPhysical8(uint32_t address) const {
    if (Windowed(address)) return window_->WindowRead(address - kWindowBase);
    return bytes_[address];
  }
  void WritePhysical8(uint32_t address, uint8_t value) {
    if (address >= write_limit_ && address < kMemorySize) return;
    if (Windowed(address)) return window_->WindowWrite(address - kWindowBase, value);
    bytes_[address] = value;
  }
  // Room for every address a real-mode segment:offset reaches, whatever the size, so
  // that the processor's edge copy may read there.
  static uint32_t Allocated(uint32_t size) { return size > kRealModeEnd ? size : kRealModeEnd; }

  uint32_t size_;
  uint32_t wide_mask_;
  uint32_t mask_ = kAddressMask;
  std::unique_ptr<uint8_t[], Free> bytes_;
  uint32_t write_limit_ = kMemorySize;
  MemoryWindow* window_ = nullptr;
};

}  // namespace vpc

#endif  // VORK_VPC_CORE_MEMORY_H_
