// DOS's memory arena: a chain of memory control blocks (MCBs) in PC memory, each one
// paragraph long in front of its block. Layout from the MS-DOS Encyclopedia: byte 0 'M'
// (more follow) or 'Z' (last), word 1 owner PSP (0 free, 8 DOS), word 3 size in
// paragraphs, bytes 8-15 the owner's program name (DOS 4 and later).
//
// Upper memory is linked in as DOS 5 links it: the last paragraph of conventional memory
// holds a system block ("SC", owned by DOS) that spans the hole up to the first upper
// memory block. While the upper blocks are unlinked that block is marked last, and only
// conventional memory is searched.
#ifndef VORK_VPC_DOS_ARENA_H_
#define VORK_VPC_DOS_ARENA_H_

#include <cstdint>
#include <string>
#include <vector>

#include "vpc/core/memory.h"
#include "vpc/dos/names.h"

namespace vpc::dos {

inline constexpr uint16_t kOwnerFree = 0;
inline constexpr uint16_t kOwnerDos = 8;
// The owner of an upper memory block handed out through the XMS driver: no process owns
// it, so no program's end frees it.
inline constexpr uint16_t kOwnerXmsUmb = 0x40;

// Allocation strategies of INT 21h 5801h: the fit in the low bits, where to look in the
// high bits.
inline constexpr uint8_t kFirstFit = 0x00;
inline constexpr uint8_t kBestFit = 0x01;
inline constexpr uint8_t kLastFit = 0x02;
inline constexpr uint8_t kHighOnly = 0x40;
inline constexpr uint8_t kHighFirst = 0x80;

// One memory control block as a walk of the chain sees it.
struct ArenaBlock {
  uint16_t mcb;
  uint8_t type;
  uint16_t owner;
  uint16_t size;
  std::string name;
};

class Arena {
 public:
  // An arena whose first MCB is at `first_mcb` and which ends below segment `top`.
  Arena(Memory& memory, uint16_t first_mcb, uint16_t top);

  // Adds upper memory from segment `start` to below `end` (above the conventional top),
  // unlinked. Called again it moves the upper end (the EMS page frame taken or given
  // back); it does nothing once an upper block is in use, and returns whether it did it.
  bool SetUpperMemory(uint16_t start, uint16_t end);
  bool has_upper() const { return upper_first_ != 0; }
  uint16_t upper_first() const { return upper_first_; }
  uint16_t upper_end() const { return upper_end_; }
  // The end of conventional memory: the system block's MCB with upper memory, else the
  // top.
  uint16_t conventional_end() const { return has_upper() ? sc_mcb_ : top_; }

  // Starts the chain lower, at `first`, the memory between going to the free block that
  // began it; false, doing nothing, when the chain does not begin with a free block.
  bool MoveStart(uint16_t first);

  // INT 21h 5800h-5803h. SetStrategy refuses a value DOS 5 does not know; SetLinked
  // refuses linking when there is no upper memory.
  uint8_t strategy() const { return strategy_; }
  bool SetStrategy(uint8_t strategy);
  bool linked() const { return linked_; }
  bool SetLinked(bool linked);

  // By the strategy. On failure `*largest` holds the largest free block (paragraphs) of
  // the memory the strategy searched.
  DosError Allocate(uint16_t paragraphs, uint16_t owner, uint16_t* segment, uint16_t* largest);
  // First fit in upper memory, linked or not, else in conventional memory: where DOS
  // loads its own programs high.
  DosError AllocateHigh(uint16_t paragraphs, uint16_t owner, uint16_t* segment);
  // First fit in upper memory only (the XMS driver's UMB request); failing, `*largest` is
  // the largest free upper block.
  DosError AllocateUpper(uint16_t paragraphs, uint16_t owner, uint16_t* segment,
                         uint16_t* largest);
  // The largest free block, in one piece (adjacent free blocks are joined first), of the
  // memory the strategy searches.
  DosError Largest(uint16_t* paragraphs);
  // Allocates the whole of the largest free block.
  DosError AllocateLargest(uint16_t owner, uint16_t* segment, uint16_t* paragraphs);
  DosError Free(uint16_t segment);
  // On failure with kNotEnoughMemory `*largest` holds the most the block can have.
  DosError Resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest);
  void FreeOwnedBy(uint16_t owner);
  void SetOwner(uint16_t segment, uint16_t owner);
  void SetName(uint16_t segment, const std::string& name);
  uint16_t SizeOf(uint16_t segment) const;
  uint16_t OwnerOf(uint16_t segment) const;

  uint16_t first_mcb() const { return first_; }
  // Whether the chain reaches its last block intact (and the upper chain too).
  bool Intact() const;
  // Every block, conventional then upper, for a memory report; stops at a broken link.
  std::vector<ArenaBlock> Blocks() const;

 private:
  struct Mcb {
    uint8_t type;
    uint16_t owner;
    uint16_t size;
  };
  enum class Fit : uint8_t { kFirst, kBest, kLast };
  Mcb Read(uint16_t mcb) const;
  void Write(uint16_t mcb, const Mcb& block);
  bool Valid(uint16_t mcb) const;
  void ClearName(uint16_t mcb);
  bool IntactFrom(uint16_t start, uint32_t end) const;
  // Joins free blocks that follow the free block at `mcb`.
  void Join(uint16_t mcb);
  // The MCB of the block at `segment`, if it is one of the chain's (and not the system
  // block over the hole).
  bool Find(uint16_t segment, uint16_t* mcb) const;
  // Searches the chain from `start` to its last block for `paragraphs`; allocates there.
  // `*largest` grows to the largest free block seen.
  bool Search(uint16_t start, Fit fit, uint16_t paragraphs, uint16_t owner, uint16_t* segment,
              uint16_t* largest);
  // Calls `visit` on each MCB of the chain from `start`; false from it stops the walk.
  template <typename Visit>
  void Walk(uint16_t start, Visit visit) const;
  // Walks conventional memory, then upper memory when it is not linked in.
  template <typename Visit>
  void WalkAll(Visit visit) const;

  Memory& memory_;
  uint16_t first_;
  uint16_t top_;
  uint16_t sc_mcb_ = 0;
  uint16_t upper_first_ = 0;
  uint16_t upper_end_ = 0;
  uint8_t strategy_ = kFirstFit;
  bool linked_ = false;
};

}  // namespace vpc::dos

#endif  // VORK_VPC_DOS_ARENA_H_
