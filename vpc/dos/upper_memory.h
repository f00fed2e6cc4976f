// What the kernel's memory drivers (XMS and EMS) and its upper memory meet at: the XMS
// driver hands out upper memory blocks through whatever fills UpperMemory, and a memory
// report reads the drivers' figures from MemoryFigures.
#ifndef VORK_VPC_DOS_UPPER_MEMORY_H_
#define VORK_VPC_DOS_UPPER_MEMORY_H_

#include <cstdint>

namespace vpc::dos {

// The EMS page frame: four 16 KiB pages at E000h-EFFFh. While EMS is on no upper memory
// block may lie there.
inline constexpr uint16_t kEmsFrameSegment = 0xE000;
inline constexpr uint16_t kEmsFrameParagraphs = 0x1000;

// How an upper memory request ended; the XMS driver turns these into its error codes
// (B0h, B1h, B2h).
enum class UmbStatus : uint8_t {
  kDone,
  kSmallerAvailable,  // *largest holds the largest free block
  kNoneAvailable,
  kBadSegment,
};

// Upper memory blocks as the XMS driver's functions 10h-12h hand them out. The kernel
// fills it; until it does, the driver answers that there are none.
class UpperMemory {
 public:
  virtual ~UpperMemory() = default;
  // A block of `paragraphs`: its segment in *segment. Failing, *largest is the largest
  // free block in paragraphs (0 with kNoneAvailable).
  virtual UmbStatus Allocate(uint16_t paragraphs, uint16_t* segment, uint16_t* largest) = 0;
  virtual UmbStatus Free(uint16_t segment) = 0;
  // Grows or shrinks the block at `segment` in place; failing with kSmallerAvailable,
  // *largest is the most it can have.
  virtual UmbStatus Resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest) = 0;
};

// What the memory drivers report, for a memory report such as MEM's.
struct MemoryFigures {
  // All memory above the first megabyte, as the BIOS counts it (CMOS 17h/18h).
  uint32_t extended_kb = 0;
  // The XMS driver's pool: what it manages, what is free and the largest free block,
  // EMS pages taken from it counting as used. The HMA is apart from these.
  bool xms = false;
  uint32_t xms_total_kb = 0;
  uint32_t xms_free_kb = 0;
  uint32_t xms_largest_kb = 0;
  bool hma_in_use = false;
  // EMS, in 16 KiB pages; ems false when it is off (--ems off), and then no frame.
  bool ems = false;
  uint16_t ems_total_pages = 0;
  uint16_t ems_free_pages = 0;
};

}  // namespace vpc::dos

#endif  // VORK_VPC_DOS_UPPER_MEMORY_H_
