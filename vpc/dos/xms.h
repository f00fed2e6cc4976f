// DOS's own memory managers over the memory above the first megabyte: the pool both
// draw from, and the XMS 3.0 driver (INT 2Fh 4300h/4310h and its far entry point). Function
// numbers, register meanings and error codes are those of XMS 3.0, the published
// extended memory interface; the version and revision are those DOSBox's driver reports.
#ifndef VORK_VPC_DOS_XMS_H_
#define VORK_VPC_DOS_XMS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "vpc/board/machine.h"
#include "vpc/dos/upper_memory.h"

namespace vpc::dos {

// Extended memory above the HMA, handed out in KiB. Blocks are named by their linear
// address; the XMS driver's handles and the EMS driver's pages are its blocks.
class ExtendedPool {
 public:
  // The pool from kPoolBase to the end of `memory` (nothing with no memory there).
  explicit ExtendedPool(Memory& memory);
  static constexpr uint32_t kPoolBase = 0x110000;

  // A block of `kb` KiB (0 allowed: it takes no memory), or nothing when no free run is
  // long enough.
  std::optional<uint32_t> Allocate(uint32_t kb);
  void Free(uint32_t address);
  // Grows or shrinks the block at `address`, moving it (and its bytes) when it cannot
  // grow in place; the new address, or nothing when there is no room, the block as it was.
  std::optional<uint32_t> Resize(uint32_t address, uint32_t kb);
  uint32_t SizeKb(uint32_t address) const;

  uint32_t total_kb() const { return total_kb_; }
  uint32_t free_kb() const;
  uint32_t largest_free_kb() const;
  // The address just past the last byte the pool manages.
  uint32_t end() const { return kPoolBase + total_kb_ * 1024; }

 private:
  // The first free run of `kb` KiB at or after the pool's start, in KiB from kPoolBase.
  std::optional<uint32_t> FindRun(uint32_t kb) const;

  Memory& memory_;
  uint32_t total_kb_ = 0;
  // Blocks in use: KiB from kPoolBase to size in KiB. Zero-sized blocks get no entry.
  std::map<uint32_t, uint32_t> used_;
};

// XMS error codes (BL).
namespace xms {
inline constexpr uint8_t kNotImplemented = 0x80;
inline constexpr uint8_t kA20Error = 0x82;
inline constexpr uint8_t kNoHma = 0x90;
inline constexpr uint8_t kHmaInUse = 0x91;
inline constexpr uint8_t kHmaTooSmall = 0x92;
inline constexpr uint8_t kHmaNotAllocated = 0x93;
inline constexpr uint8_t kA20StillEnabled = 0x94;
inline constexpr uint8_t kNoFreeMemory = 0xA0;
inline constexpr uint8_t kNoFreeHandles = 0xA1;
inline constexpr uint8_t kBadHandle = 0xA2;
inline constexpr uint8_t kBadSourceHandle = 0xA3;
inline constexpr uint8_t kBadSourceOffset = 0xA4;
inline constexpr uint8_t kBadTargetHandle = 0xA5;
inline constexpr uint8_t kBadTargetOffset = 0xA6;
inline constexpr uint8_t kBadLength = 0xA7;
inline constexpr uint8_t kNotLocked = 0xAA;
inline constexpr uint8_t kLocked = 0xAB;
inline constexpr uint8_t kLockOverflow = 0xAC;
inline constexpr uint8_t kSmallerUmb = 0xB0;
inline constexpr uint8_t kNoUmbs = 0xB1;
inline constexpr uint8_t kBadUmbSegment = 0xB2;

inline constexpr uint16_t kVersion = 0x0300;
inline constexpr uint16_t kRevision = 0x0301;
inline constexpr uint16_t kHandles = 50;
}  // namespace xms

class Xms {
 public:
  // Installs the driver's INT 2Fh answers (chained before `multiplex`, the kernel's
  // own) and its INT 15h 88h answer (no extended memory left: the driver has it all).
  Xms(Machine& machine, ExtendedPool& pool, UpperMemory* const& upper);

  // INT 2Fh AX=43xxh; false when it is not the driver's call.
  bool Multiplex(Registers& r);
  // The far entry point's work: function AH.
  void Call(Registers& r);

  uint16_t entry_offset() const { return entry_offset_; }
  // DOS loaded high takes the HMA for itself, as DOS=HIGH does; false when there is
  // none or it is taken. A20 stays as it is.
  bool TakeHma();
  bool hma_in_use() const { return hma_in_use_; }
  // Handles in use (those with a block of memory, zero-sized ones included).
  int handles_in_use() const;

 private:
  struct Handle {
    bool used = false;
    uint32_t address = 0;
    uint32_t kb = 0;
    uint8_t locks = 0;
  };
  // Sets AX to 0 and BL to `code`.
  static void Fail(Registers& r, uint8_t code);
  static void Done(Registers& r);
  Handle* Find(uint16_t handle);
  void Allocate(Registers& r, uint32_t kb);
  void Reallocate(Registers& r, uint16_t handle, uint32_t kb);
  void Move(Registers& r);
  void UpdateA20();

  Machine& machine_;
  ExtendedPool& pool_;
  UpperMemory* const& upper_;
  uint16_t entry_offset_ = 0;
  std::vector<Handle> handles_;
  bool hma_in_use_ = false;
  bool global_a20_ = false;
  uint32_t local_a20_ = 0;
};

}  // namespace vpc::dos

#endif  // VORK_VPC_DOS_XMS_H_
