// Decoded blocks: the common instructions of a stretch of code, with 16- and 32-bit
// operands and addresses, decoded once into
// operations the block runner (block_runner.h) executes without fetching or decoding
// again. A block is kept with a copy of the bytes it came from and runs only while
// memory still holds those bytes, so code that writes code, a program loaded over
// another or a device's write into memory never runs stale.
//
// What a block holds never needs a chip's exceptional path: an instruction whose
// operand might cross the end of its segment, reach past the megabyte or into a
// device's window is left, at run time, to the interpreter, which does it as always.
#ifndef VORK_VPC_CPU_BLOCKS_H_
#define VORK_VPC_CPU_BLOCKS_H_

#include <cstdint>
#include <cstring>

#include "vpc/cpu/addressing.h"
#include "vpc/cpu/model.h"
#include "vpc/cpu/opcodes.h"

namespace vpc::interp {

struct BlockOp {
  uint16_t kind;
  uint8_t length;   // bytes of the instruction, prefixes included
  uint8_t reg;      // the register operand (the destination of two-register forms)
  uint8_t rm;       // the second register operand, or the segment register
  uint8_t base;     // a memory operand: segment:(base & base_mask) +
  uint8_t index;    //   ((index & index_mask) << scale) + disp, in 16 bits, or in 32 with
  uint8_t segment;  //   wide_address
  uint8_t number;   // its place in the block, from 1
  uint8_t scale;
  uint8_t sub;  // what the operation takes beside its kind (the bit operation of BT)
  bool wide_address;
  bool on_memory;  // the form's operand is memory (kSetcc, kShiftI, kDouble)
  uint16_t ip;     // where the instruction starts
  uint32_t base_mask;
  uint32_t index_mask;
  uint32_t disp;
  uint32_t imm;  // the immediate, or a jump's target
};

struct Block {
  static constexpr unsigned kMaxOps = 48;
  static constexpr unsigned kMaxBytes = 160;
  static constexpr unsigned kMaxRanges = 6;
  // A stretch of the code segment the block came from: a block goes on at the target
  // of a near JMP or CALL, so its code can be in several places.
  struct Range {
    uint16_t ip;
    uint8_t length;
    uint8_t at;  // where its bytes are in `code`
  };
  uint64_t verified;  // the epoch in which memory last held its bytes
  uint8_t count;      // instructions; 0: the first one is left to the interpreter
  uint8_t ranges;
  Range range[kMaxRanges];
  uint8_t code[kMaxBytes];
  // The operations and, after the last instruction that does not end the block, a
  // kExit at the address after it.
  BlockOp ops[kMaxOps + 1];
  // Clocks of the block up to each operation: before it, and through it when it is the
  // one that leaves the block (kLeft). Summed when the block is made, so a run pays
  // only an addition where it leaves.
  uint16_t clocks_before[kMaxOps + 1];
  uint16_t clocks_left[kMaxOps + 1];
};

// A direct-mapped table of blocks by linear address, each under the CS:IP it was
// decoded for. The blocks themselves are left uninitialized until decoded, so that a
// processor that never runs much code does not pay for the table's pages.
//
// A block is checked against memory when it is entered for the first time since the
// epoch moved on. The epoch moves on whenever memory may have changed under a block:
// at the start of every run (the machine, devices and programs run by a trap may have
// written anywhere), after every instruction the interpreter runs, and when a block's
// store lands on a byte that some block was decoded from.
class BlockCache {
 public:
  static constexpr unsigned kEntries = 4096;
  static constexpr uint32_t kNoKey = 0xFFFFFFFF;  // CS:IP FFFF:FFFF starts no block
  BlockCache() {
    for (uint32_t& key : keys_) key = kNoKey;
    std::memset(code_bits_, 0, sizeof(code_bits_));
  }
  static unsigned Slot(uint32_t linear) { return (linear ^ (linear >> 12)) & (kEntries - 1); }
  // CS << 16 | IP of the block in `slot`.
  uint32_t& key(unsigned slot) { return keys_[slot]; }
  Block& block(unsigned slot) { return blocks_[slot]; }
  // One bit for each byte of memory, set once a block has been decoded from it; a
  // byte more at the end, so that two bits can be read from any address in one word.
  const uint8_t* code_bits() const { return code_bits_; }
  // Whether the `size` bytes (1 or 2) at `address` hold code of a block.
  static bool HoldsCode(const uint8_t* bits, uint32_t address, unsigned size) {
    uint16_t pair = 0;
    std::memcpy(&pair, bits + (address >> 3), 2);
    return ((pair >> (address & 7)) & ((1u << size) - 1)) != 0;
  }
  uint64_t epoch = 1;

  // Decodes the block at CS:IP into `slot`; `segment` is the code segment's bytes.
  void Fill(unsigned slot, const uint8_t* segment, uint16_t cs, uint16_t ip, CpuModel model);

 private:
  uint32_t keys_[kEntries];
  uint8_t code_bits_[kMemorySize / 8 + 1];
  Block blocks_[kEntries];
};

// Whether the code segment at `segment` still holds the block's bytes.
[[gnu::always_inline]] inline bool SameCode(const Block& block, const uint8_t* segment) {
  for (unsigned r = 0; r < block.ranges; ++r) {
    const Block::Range& range = block.range[r];
    const uint8_t* code = segment + range.ip;
    const uint8_t* copy = block.code + range.at;
    const unsigned n = range.length;
    if (n >= 8) {
      uint64_t a = 0;
      uint64_t b = 0;
      for (unsigned i = 0; i + 8 < n; i += 8) {
        std::memcpy(&a, code + i, 8);
        std::memcpy(&b, copy + i, 8);
        if (a != b) return false;
      }
      std::memcpy(&a, code + n - 8, 8);
      std::memcpy(&b, copy + n - 8, 8);
      if (a != b) return false;
    } else {
      for (unsigned i = 0; i < n; ++i) {
        if (code[i] != copy[i]) return false;
      }
    }
  }
  return true;
}

// Decodes the block at CS:IP from `segment`, the code segment's bytes (64 KiB from its
// base, none past the megabyte). Instructions come while they are of the kinds a block
// holds, up to a return or an indirect transfer, the size limits, or the end of the
// segment; they go on at the target of a near JMP or CALL, where a CALL they followed
// returns to, and back at the target of a LOOP or Jcc to an earlier address.
// The block's clocks are the model's.
void DecodeBlock(Block& block, const uint8_t* segment, uint16_t cs, uint16_t ip, CpuModel model);

}  // namespace vpc::interp

#endif  // VORK_VPC_CPU_BLOCKS_H_
