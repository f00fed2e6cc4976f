// The block runner's loop: each decoded block's operations, one after another, in a
// function of its own.
#include "vpc/cpu/block_runner.h"

#include <iterator>

namespace vpc::interp {

// Each operation's code ends in a jump through the table to the next one's, so that
// each has a branch of its own for the host to predict.
#define VORK_BLOCK_OP(f, n)                        \
  op_##f##_##n : {                                 \
    const int left = self.Exec<(f)*16 + (n)>(*op); \
    if (left == kGoOn) {                           \
      ++op;                                        \
      goto* kOps[op->kind];                        \
    }                                              \
    if (left == kLeft) goto after;                 \
    if (left == kStop) goto before;                \
    goto bail;                                     \
  }
// One family's sixteen operations in order of number, so label op_f_n runs Exec for kind f * 16 +
// n: op_17_3 is kind 275. Every number gets a body, used or not, since the table needs a label for
// each.
#define VORK_BLOCK_OPS(f)                                                                 \
  VORK_BLOCK_OP(f, 0)                                                                     \
  VORK_BLOCK_OP(f, 1)                                                                     \
  VORK_BLOCK_OP(f, 2)                                                                     \
  VORK_BLOCK_OP(f, 3)                                                                     \
  VORK_BLOCK_OP(f, 4)                                                                     \
  VORK_BLOCK_OP(f, 5)                                                                     \
  VORK_BLOCK_OP(f, 6) VORK_BLOCK_OP(f, 7) VORK_BLOCK_OP(f, 8) VORK_BLOCK_OP(f, 9)         \
      VORK_BLOCK_OP(f, 10) VORK_BLOCK_OP(f, 11) VORK_BLOCK_OP(f, 12) VORK_BLOCK_OP(f, 13) \
          VORK_BLOCK_OP(f, 14) VORK_BLOCK_OP(f, 15)
// The same sixteen as label addresses (the GNU && extension). Their order must match the numbers,
// as a kind is used directly as an index.
#define VORK_BLOCK_LABELS(f)                                                                \
  &&op_##f##_0, &&op_##f##_1, &&op_##f##_2, &&op_##f##_3, &&op_##f##_4, &&op_##f##_5,       \
      &&op_##f##_6, &&op_##f##_7, &&op_##f##_8, &&op_##f##_9, &&op_##f##_10, &&op_##f##_11, \
      &&op_##f##_12, &&op_##f##_13, &&op_##f##_14, &&op_##f##_15

// Nothing is counted while operations follow one another: `remaining` and the clocks are settled
// from the operation's number and place only when a block is left. Every way out passes through
// `done`. The flatten attribute draws the Exec bodies into this one function.
template <bool kCountClocks>
[[gnu::flatten]] uint64_t BlockRunner::RunBlocksOn(Cpu& cpu, Live& live, uint64_t remaining,
                                                   bool& blocks_off) {
  // The families, the same families with 32-bit operands, and all of those with 32-bit
  // addresses.
  static_assert(block_kind::kFamilies == 18);
  // 72 rows of 16 make 1152 entries, and entry 290 is op_18_2, since 18 * 16 + 2 = 290.
  static const void* const kOps[] = {
      VORK_BLOCK_LABELS(0),  VORK_BLOCK_LABELS(1),  VORK_BLOCK_LABELS(2),  VORK_BLOCK_LABELS(3),
      VORK_BLOCK_LABELS(4),  VORK_BLOCK_LABELS(5),  VORK_BLOCK_LABELS(6),  VORK_BLOCK_LABELS(7),
      VORK_BLOCK_LABELS(8),  VORK_BLOCK_LABELS(9),  VORK_BLOCK_LABELS(10), VORK_BLOCK_LABELS(11),
      VORK_BLOCK_LABELS(12), VORK_BLOCK_LABELS(13), VORK_BLOCK_LABELS(14), VORK_BLOCK_LABELS(15),
      VORK_BLOCK_LABELS(16), VORK_BLOCK_LABELS(17), VORK_BLOCK_LABELS(18), VORK_BLOCK_LABELS(19),
      VORK_BLOCK_LABELS(20), VORK_BLOCK_LABELS(21), VORK_BLOCK_LABELS(22), VORK_BLOCK_LABELS(23),
      VORK_BLOCK_LABELS(24), VORK_BLOCK_LABELS(25), VORK_BLOCK_LABELS(26), VORK_BLOCK_LABELS(27),
      VORK_BLOCK_LABELS(28), VORK_BLOCK_LABELS(29), VORK_BLOCK_LABELS(30), VORK_BLOCK_LABELS(31),
      VORK_BLOCK_LABELS(32), VORK_BLOCK_LABELS(33), VORK_BLOCK_LABELS(34), VORK_BLOCK_LABELS(35),
      VORK_BLOCK_LABELS(36), VORK_BLOCK_LABELS(37), VORK_BLOCK_LABELS(38), VORK_BLOCK_LABELS(39),
      VORK_BLOCK_LABELS(40), VORK_BLOCK_LABELS(41), VORK_BLOCK_LABELS(42), VORK_BLOCK_LABELS(43),
      VORK_BLOCK_LABELS(44), VORK_BLOCK_LABELS(45), VORK_BLOCK_LABELS(46), VORK_BLOCK_LABELS(47),
      VORK_BLOCK_LABELS(48), VORK_BLOCK_LABELS(49), VORK_BLOCK_LABELS(50), VORK_BLOCK_LABELS(51),
      VORK_BLOCK_LABELS(52), VORK_BLOCK_LABELS(53), VORK_BLOCK_LABELS(54), VORK_BLOCK_LABELS(55),
      VORK_BLOCK_LABELS(56), VORK_BLOCK_LABELS(57), VORK_BLOCK_LABELS(58), VORK_BLOCK_LABELS(59),
      VORK_BLOCK_LABELS(60), VORK_BLOCK_LABELS(61), VORK_BLOCK_LABELS(62), VORK_BLOCK_LABELS(63),
      VORK_BLOCK_LABELS(64), VORK_BLOCK_LABELS(65), VORK_BLOCK_LABELS(66), VORK_BLOCK_LABELS(67),
      VORK_BLOCK_LABELS(68), VORK_BLOCK_LABELS(69), VORK_BLOCK_LABELS(70), VORK_BLOCK_LABELS(71)};
  // The jumps check no bounds, so a kind without an entry would jump to a wild address.
  static_assert(std::size(kOps) == block_kind::kKinds);
  BlockRunner self(cpu, live);
  BlockCache& cache = *cpu.blocks_;
  self.code_bits_ = cache.code_bits();
  // Must come before the first operation: regs_ and segment_base_ hold zeros until then.
  self.TakeRegisters();
  const BlockOp* op = nullptr;
  const Block* current = nullptr;
  // The clocks of the blocks run, added where each is left.
  uint64_t clocks = 0;
next_block : {
  const uint32_t linear = self.cs_base_ + self.ip_;
  const unsigned slot = BlockCache::Slot(linear);
  // The slot comes from the linear address, which different CS:IP pairs share: 1000:0100 and
  // 1010:0000 are both 10100h. The key tells them apart, as a block's operations carry offsets
  // that are right for one pair only.
  const uint32_t key = static_cast<uint32_t>(self.r_.seg[kCS]) << 16 | self.ip_;
  Block& block = cache.block(slot);
  if (cache.key(slot) != key) [[unlikely]] {
    cache.Fill(slot, self.code_, self.r_.seg[kCS], self.ip_, cpu.model_);
  } else if (block.verified != cache.epoch) [[unlikely]] {
    // A store onto code has raised the epoch since this block was last checked. If its bytes still
    // match, the new stamp spares it the comparison until the next such store.
    if (SameCode(block, self.code_)) {
      block.verified = cache.epoch;
    } else {
      cache.Fill(slot, self.code_, self.r_.seg[kCS], self.ip_, cpu.model_);
    }
  }
  // The first instruction is one for the interpreter. This block's only operation is an exit to
  // its own IP that counts no instructions, so running it would come back here forever.
  if (block.count == 0) goto done;
  // Operations do not look at the budget, so a block starts only if all of it fits: one of 12 with
  // 5 remaining is left alone. Otherwise the unsigned `remaining` could wrap below zero.
  if (block.count > remaining) {
    blocks_off = true;
    goto done;
  }
  op = block.ops;
  if constexpr (kCountClocks) current = &block;
  goto* kOps[op->kind];
}
  // If decoding stopped without an instruction that ends the block, DecodeBlock has put an exit
  // operation after the last, which the step to the next operation then reaches.
  VORK_BLOCK_OPS(0)
  VORK_BLOCK_OPS(1)
  VORK_BLOCK_OPS(2)
  VORK_BLOCK_OPS(3)
  VORK_BLOCK_OPS(4)
  VORK_BLOCK_OPS(5)
  VORK_BLOCK_OPS(6)
  VORK_BLOCK_OPS(7)
  VORK_BLOCK_OPS(8)
  VORK_BLOCK_OPS(9)
  VORK_BLOCK_OPS(10)
  VORK_BLOCK_OPS(11)
  VORK_BLOCK_OPS(12)
  VORK_BLOCK_OPS(13)
  VORK_BLOCK_OPS(14)
  VORK_BLOCK_OPS(15)
  VORK_BLOCK_OPS(16)
  VORK_BLOCK_OPS(17)
  VORK_BLOCK_OPS(18)
  VORK_BLOCK_OPS(19)
  VORK_BLOCK_OPS(20)
  VORK_BLOCK_OPS(21)
  VORK_BLOCK_OPS(22)
  VORK_BLOCK_OPS(23)
  VORK_BLOCK_OPS(24)
  VORK_BLOCK_OPS(25)
  VORK_BLOCK_OPS(26)
  VORK_BLOCK_OPS(27)
  VORK_BLOCK_OPS(28)
  VORK_BLOCK_OPS(29)
  VORK_BLOCK_OPS(30)
  VORK_BLOCK_OPS(31)
  VORK_BLOCK_OPS(32)
  VORK_BLOCK_OPS(33)
  VORK_BLOCK_OPS(34)
  VORK_BLOCK_OPS(35)
  VORK_BLOCK_OPS(36)
  VORK_BLOCK_OPS(37)
  VORK_BLOCK_OPS(38)
  VORK_BLOCK_OPS(39)
  VORK_BLOCK_OPS(40)
  VORK_BLOCK_OPS(41)
  VORK_BLOCK_OPS(42)
  VORK_BLOCK_OPS(43)
  VORK_BLOCK_OPS(44)
  VORK_BLOCK_OPS(45)
  VORK_BLOCK_OPS(46)
  VORK_BLOCK_OPS(47)
  VORK_BLOCK_OPS(48)
  VORK_BLOCK_OPS(49)
  VORK_BLOCK_OPS(50)
  VORK_BLOCK_OPS(51)
  VORK_BLOCK_OPS(52)
  VORK_BLOCK_OPS(53)
  VORK_BLOCK_OPS(54)
  VORK_BLOCK_OPS(55)
  VORK_BLOCK_OPS(56)
  VORK_BLOCK_OPS(57)
  VORK_BLOCK_OPS(58)
  VORK_BLOCK_OPS(59)
  VORK_BLOCK_OPS(60)
  VORK_BLOCK_OPS(61)
  VORK_BLOCK_OPS(62)
  VORK_BLOCK_OPS(63)
  VORK_BLOCK_OPS(64)
  VORK_BLOCK_OPS(65)
  VORK_BLOCK_OPS(66)
  VORK_BLOCK_OPS(67)
  VORK_BLOCK_OPS(68)
  VORK_BLOCK_OPS(69)
  VORK_BLOCK_OPS(70)
  VORK_BLOCK_OPS(71)
after:
  // The operation ran, and IP is where the run goes on.
  remaining -= op->number;
  if constexpr (kCountClocks) {
    clocks += current->clocks_left[op - current->ops];
    // cpu.clocks_ is brought up to date only at `done`, so the sum is compared. The check comes
    // between blocks, and a run can pass its limit by part of a block.
    if (cpu.clocks_ + clocks >= cpu.clock_limit_) goto done;
  }
  // With nothing remaining, another lookup would find a block that does not fit and set
  // `blocks_off` needlessly.
  if (remaining != 0) goto next_block;
  goto done;
// Only the exit operation comes here. Its number is one more than the block's count, so after five
// instructions it is 6 and takes 5 off.
before:
  // The block ended before the operation, at its IP.
  remaining -= op->number - 1u;
  if constexpr (kCountClocks) {
    clocks += current->clocks_before[op - current->ops];
    if (cpu.clocks_ + clocks >= cpu.clock_limit_) goto done;
  }
  if (remaining != 0) goto next_block;
  goto done;
// Unlike `before`, this must not look for another block: one starting at this instruction could
// bail again without end. IP is set here because operations that go on leave it behind.
bail:
  // The operation's instruction is the interpreter's.
  self.ip_ = op->ip;
  if constexpr (kCountClocks) clocks += current->clocks_before[op - current->ops];
  remaining -= op->number - 1u;
done:
  // The blocks changed only the copies in regs_, so these go back before the interpreter reads the
  // register file.
  self.PutRegistersBack();
  if constexpr (kCountClocks) cpu.clocks_ += clocks;
  live = self.Export();
  return remaining;
}

// The template's body is in this file alone, so both forms are made here for callers elsewhere to
// link to.
template uint64_t BlockRunner::RunBlocksOn<false>(Cpu&, Live&, uint64_t, bool&);
template uint64_t BlockRunner::RunBlocksOn<true>(Cpu&, Live&, uint64_t, bool&);

#undef VORK_BLOCK_OP
#undef VORK_BLOCK_OPS
#undef VORK_BLOCK_LABELS

}  // namespace vpc::interp
