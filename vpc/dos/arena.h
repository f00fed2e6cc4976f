// DOS's memory arena: a chain of memory control blocks (MCBs) in PC memory, each one
// paragraph long in front of its block. Layout from the MS-DOS Encyclopedia: byte 0 'M'
// (more follow) or 'Z' (last), word 1 owner PSP (0 free, 8 DOS), word 3 size in
// paragraphs, bytes 8-15 the owner's program name (DOS 4 and later).
#ifndef VORK_VPC_DOS_ARENA_H_
#define VORK_VPC_DOS_ARENA_H_

#include <cstdint>
#include <string>

#include "vpc/core/memory.h"
#include "vpc/dos/names.h"

namespace vpc::dos {

inline constexpr uint16_t kOwnerFree = 0;
inline constexpr uint16_t kOwnerDos = 8;

class Arena {
 public:
  // An arena whose first MCB is at `first_mcb` and which ends below segment `top`.
  Arena(Memory& memory, uint16_t first_mcb, uint16_t top);

  // First fit. On failure `*largest` holds the largest free block (paragraphs).
  DosError Allocate(uint16_t paragraphs, uint16_t owner, uint16_t* segment, uint16_t* largest);
  // The largest free block, in one piece (adjacent free blocks are joined first).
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
  // Whether the chain reaches its last block intact.
  bool Intact() const;

 private:
  struct Mcb {
    uint8_t type;
    uint16_t owner;
    uint16_t size;
  };
  Mcb Read(uint16_t mcb) const;
  void Write(uint16_t mcb, const Mcb& block);
  bool Valid(uint16_t mcb) const;
  // Joins free blocks that follow the free block at `mcb`.
  void Join(uint16_t mcb);
  // The MCB of the block at `segment`, if it is one of the chain's.
  bool Find(uint16_t segment, uint16_t* mcb) const;

  Memory& memory_;
  uint16_t first_;
  uint16_t top_;
};

}  // namespace vpc::dos

#endif  // VORK_VPC_DOS_ARENA_H_
