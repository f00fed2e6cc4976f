#include "vpc/dos/arena.h"

namespace vpc::dos {

namespace {
constexpr uint8_t kMore = 'M';
constexpr uint8_t kLast = 'Z';
// Bound on the walk of a chain, so that a chain a program has made circular ends.
constexpr int kMaxBlocks = 4096;
constexpr uint16_t kNameOffset = 8;
constexpr uint16_t kNameLength = 8;
}  // namespace

Arena::Arena(Memory& memory, uint16_t first_mcb, uint16_t top)
    : memory_(memory), first_(first_mcb), top_(top) {
  Write(first_, {kLast, kOwnerFree, static_cast<uint16_t>(top_ - first_ - 1)});
  for (uint16_t i = 5; i < 16; ++i) memory_.Write8(first_, i, 0);
}

Arena::Mcb Arena::Read(uint16_t mcb) const {
  return {memory_.Read8(mcb, 0), memory_.Read16(mcb, 1), memory_.Read16(mcb, 3)};
}

void Arena::Write(uint16_t mcb, const Mcb& block) {
  memory_.Write8(mcb, 0, block.type);
  memory_.Write16(mcb, 1, block.owner);
  memory_.Write16(mcb, 3, block.size);
}

void Arena::ClearName(uint16_t mcb) {
  for (uint16_t b = 5; b < 16; ++b) memory_.Write8(mcb, b, 0);
}

bool Arena::Valid(uint16_t mcb) const {
  uint8_t type = memory_.Read8(mcb, 0);
  return type == kMore || type == kLast;
}

template <typename Visit>
void Arena::Walk(uint16_t start, Visit visit) const {
  uint32_t end = has_upper() ? upper_end_ : top_;
  uint32_t mcb = start;
  for (int i = 0; i < kMaxBlocks; ++i) {
    if (mcb >= end || !Valid(static_cast<uint16_t>(mcb))) return;
    Mcb block = Read(static_cast<uint16_t>(mcb));
    if (!visit(static_cast<uint16_t>(mcb), block)) return;
    if (block.type == kLast) return;
    mcb += 1u + block.size;
  }
}

template <typename Visit>
void Arena::WalkAll(Visit visit) const {
  bool go_on = true;
  Walk(first_, [&](uint16_t mcb, const Mcb& block) { return go_on = visit(mcb, block); });
  if (go_on && has_upper() && !linked_) Walk(upper_first_, visit);
}

bool Arena::SetUpperMemory(uint16_t start, uint16_t end) {
  if (start <= top_ || end <= start + 1) return false;
  if (has_upper()) {
    // Only the end moves, and only while the last upper block is free up to it.
    uint16_t last = 0;
    Mcb block{};
    Walk(upper_first_, [&](uint16_t mcb, const Mcb& b) {
      last = mcb;
      block = b;
      return true;
    });
    if (start != upper_first_ || block.type != kLast || block.owner != kOwnerFree ||
        last + 1u + block.size != upper_end_ || end <= last + 1u) {
      return false;
    }
    Write(last, {kLast, kOwnerFree, static_cast<uint16_t>(end - last - 1)});
    upper_end_ = end;
    return true;
  } else {
    // The last conventional block gives its last paragraph to the system block.
    uint16_t last = 0;
    Mcb block{};
    Walk(first_, [&](uint16_t mcb, const Mcb& b) {
      last = mcb;
      block = b;
      return true;
    });
    if (block.type != kLast || block.owner != kOwnerFree || block.size == 0 ||
        last + 1u + block.size != top_) {
      return false;
    }
    block.type = kMore;
    block.size = static_cast<uint16_t>(block.size - 1);
    Write(last, block);
    sc_mcb_ = static_cast<uint16_t>(top_ - 1);
    ClearName(sc_mcb_);
    memory_.Write8(sc_mcb_, kNameOffset, 'S');
    memory_.Write8(sc_mcb_, kNameOffset + 1, 'C');
  }
  Write(sc_mcb_, {linked_ ? kMore : kLast, kOwnerDos, static_cast<uint16_t>(start - sc_mcb_ - 1)});
  Write(start, {kLast, kOwnerFree, static_cast<uint16_t>(end - start - 1)});
  ClearName(start);
  upper_first_ = start;
  upper_end_ = end;
  return true;
}

bool Arena::MoveStart(uint16_t first) {
  if (first >= first_ || !Valid(first_)) return false;
  Mcb block = Read(first_);
  if (block.owner != kOwnerFree || block.size + uint32_t{first_} - first > 0xFFFF) return false;
  block.size = static_cast<uint16_t>(block.size + (first_ - first));
  Write(first, block);
  ClearName(first);
  first_ = first;
  return true;
}

bool Arena::SetStrategy(uint8_t strategy) {
  uint8_t where = strategy & (kHighOnly | kHighFirst);
  if ((strategy & ~(kHighOnly | kHighFirst)) > kLastFit || where == (kHighOnly | kHighFirst)) {
    return false;
  }
  strategy_ = strategy;
  return true;
}

bool Arena::SetLinked(bool linked) {
  if (!has_upper()) return false;
  if (!Valid(sc_mcb_)) return false;
  Mcb sc = Read(sc_mcb_);
  sc.type = linked ? kMore : kLast;
  Write(sc_mcb_, sc);
  linked_ = linked;
  return true;
}

bool Arena::IntactFrom(uint16_t start, uint32_t end) const {
  bool intact = false;
  Walk(start, [&](uint16_t mcb, const Mcb& block) {
    if (block.type == kLast) intact = mcb + 1u + block.size == end;
    return true;
  });
  return intact;
}

bool Arena::Intact() const {
  if (!has_upper()) return IntactFrom(first_, top_);
  if (linked_) return IntactFrom(first_, upper_end_);
  return IntactFrom(first_, upper_first_) && IntactFrom(upper_first_, upper_end_);
}

std::vector<ArenaBlock> Arena::Blocks() const {
  std::vector<ArenaBlock> blocks;
  WalkAll([&](uint16_t mcb, const Mcb& block) {
    ArenaBlock entry{mcb, block.type, block.owner, block.size, {}};
    for (uint16_t i = 0; i < kNameLength; ++i) {
      uint8_t ch = memory_.Read8(mcb, static_cast<uint16_t>(kNameOffset + i));
      if (ch == 0) break;
      entry.name.push_back(static_cast<char>(ch));
    }
    blocks.push_back(entry);
    return true;
  });
  return blocks;
}

void Arena::Join(uint16_t mcb) {
  uint32_t end = has_upper() ? upper_end_ : top_;
  Mcb block = Read(mcb);
  while (block.type == kMore) {
    uint32_t next = static_cast<uint32_t>(mcb) + 1 + block.size;
    if (next >= end || !Valid(static_cast<uint16_t>(next))) return;
    Mcb following = Read(static_cast<uint16_t>(next));
    if (following.owner != kOwnerFree) return;
    block.type = following.type;
    block.size = static_cast<uint16_t>(block.size + 1 + following.size);
    Write(mcb, block);
  }
}

bool Arena::Find(uint16_t segment, uint16_t* found) const {
  bool hit = false;
  WalkAll([&](uint16_t mcb, const Mcb&) {
    if (mcb + 1u != segment) return true;
    hit = !(has_upper() && mcb == sc_mcb_);
    *found = mcb;
    return false;
  });
  return hit;
}

bool Arena::Search(uint16_t start, Fit fit, uint16_t paragraphs, uint16_t owner,
                   uint16_t* segment, uint16_t* largest) {
  uint32_t end = has_upper() ? upper_end_ : top_;
  uint32_t mcb = start;
  bool found = false;
  uint16_t chosen = 0;
  uint16_t chosen_size = 0;
  for (int i = 0; i < kMaxBlocks; ++i) {
    if (mcb >= end || !Valid(static_cast<uint16_t>(mcb))) break;
    Mcb block = Read(static_cast<uint16_t>(mcb));
    if (block.owner == kOwnerFree) {
      Join(static_cast<uint16_t>(mcb));
      block = Read(static_cast<uint16_t>(mcb));
      if (block.size > *largest) *largest = block.size;
      if (block.size >= paragraphs &&
          (!found || fit == Fit::kLast || (fit == Fit::kBest && block.size < chosen_size))) {
        found = true;
        chosen = static_cast<uint16_t>(mcb);
        chosen_size = block.size;
        if (fit == Fit::kFirst) break;
      }
    }
    if (block.type == kLast) break;
    mcb += 1u + block.size;
  }
  if (!found) return false;

  Mcb block = Read(chosen);
  uint16_t at = chosen;
  if (block.size > paragraphs) {
    uint16_t rest_size = static_cast<uint16_t>(block.size - paragraphs - 1);
    if (fit == Fit::kLast) {
      // Last fit takes the top of the block; the bottom stays free.
      at = static_cast<uint16_t>(chosen + 1 + rest_size);
      Write(chosen, {kMore, kOwnerFree, rest_size});
      ClearName(chosen);
      Write(at, {block.type, owner, paragraphs});
    } else {
      uint16_t rest = static_cast<uint16_t>(chosen + 1 + paragraphs);
      Write(rest, {block.type, kOwnerFree, rest_size});
      ClearName(rest);
      Write(chosen, {kMore, owner, paragraphs});
    }
  } else {
    block.owner = owner;
    Write(chosen, block);
  }
  ClearName(at);
  *segment = static_cast<uint16_t>(at + 1);
  return true;
}

DosError Arena::Allocate(uint16_t paragraphs, uint16_t owner, uint16_t* segment,
                         uint16_t* largest) {
  *largest = 0;
  if (!Intact()) return DosError::kArenaTrashed;
  uint8_t low = strategy_ & ~(kHighOnly | kHighFirst);
  Fit fit = low == kFirstFit ? Fit::kFirst : low == kBestFit ? Fit::kBest : Fit::kLast;
  // The high bits look in upper memory only while it is linked in.
  if ((strategy_ & (kHighOnly | kHighFirst)) != 0) {
    bool upper = has_upper() && linked_;
    if (upper && Search(upper_first_, fit, paragraphs, owner, segment, largest)) {
      return DosError::kNone;
    }
    if ((strategy_ & kHighOnly) != 0) return DosError::kNotEnoughMemory;
  }
  if (Search(first_, fit, paragraphs, owner, segment, largest)) return DosError::kNone;
  return DosError::kNotEnoughMemory;
}

DosError Arena::AllocateHigh(uint16_t paragraphs, uint16_t owner, uint16_t* segment) {
  if (!Intact()) return DosError::kArenaTrashed;
  uint16_t largest = 0;
  if (has_upper() && Search(upper_first_, Fit::kFirst, paragraphs, owner, segment, &largest)) {
    return DosError::kNone;
  }
  if (Search(first_, Fit::kFirst, paragraphs, owner, segment, &largest)) return DosError::kNone;
  return DosError::kNotEnoughMemory;
}

DosError Arena::AllocateUpper(uint16_t paragraphs, uint16_t owner, uint16_t* segment,
                              uint16_t* largest) {
  *largest = 0;
  if (!Intact()) return DosError::kArenaTrashed;
  if (has_upper() && Search(upper_first_, Fit::kFirst, paragraphs, owner, segment, largest)) {
    return DosError::kNone;
  }
  return DosError::kNotEnoughMemory;
}

DosError Arena::Largest(uint16_t* paragraphs) {
  uint16_t segment = 0;
  DosError e = Allocate(0xFFFF, kOwnerFree, &segment, paragraphs);
  return e == DosError::kArenaTrashed ? e : DosError::kNone;
}

DosError Arena::AllocateLargest(uint16_t owner, uint16_t* segment, uint16_t* paragraphs) {
  DosError e = Largest(paragraphs);
  if (e != DosError::kNone) return e;
  if (*paragraphs == 0) return DosError::kNotEnoughMemory;
  uint16_t unused = 0;
  return Allocate(*paragraphs, owner, segment, &unused);
}

DosError Arena::Free(uint16_t segment) {
  uint16_t mcb = 0;
  if (!Find(segment, &mcb)) return DosError::kInvalidBlock;
  Mcb block = Read(mcb);
  block.owner = kOwnerFree;
  Write(mcb, block);
  return DosError::kNone;
}

DosError Arena::Resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
  *largest = 0;
  uint16_t mcb = 0;
  if (!Intact()) return DosError::kArenaTrashed;
  if (!Find(segment, &mcb)) return DosError::kInvalidBlock;
  Mcb block = Read(mcb);
  if (paragraphs > block.size) {
    // Grow into the free blocks that follow, if they are enough.
    uint16_t owner = block.owner;
    block.owner = kOwnerFree;
    Write(mcb, block);
    Join(mcb);
    block = Read(mcb);
    block.owner = owner;
    Write(mcb, block);
    if (paragraphs > block.size) {
      *largest = block.size;
      return DosError::kNotEnoughMemory;
    }
  }
  if (paragraphs < block.size) {
    uint16_t rest = static_cast<uint16_t>(mcb + 1 + paragraphs);
    Write(rest, {block.type, kOwnerFree, static_cast<uint16_t>(block.size - paragraphs - 1)});
    ClearName(rest);
    block.type = kMore;
    block.size = paragraphs;
    Write(mcb, block);
    Join(rest);
  }
  return DosError::kNone;
}

void Arena::FreeOwnedBy(uint16_t owner) {
  WalkAll([&](uint16_t mcb, const Mcb& block) {
    if (block.owner == owner) Write(mcb, {block.type, kOwnerFree, block.size});
    return true;
  });
}

void Arena::SetOwner(uint16_t segment, uint16_t owner) {
  uint16_t mcb = 0;
  if (!Find(segment, &mcb)) return;
  Mcb block = Read(mcb);
  block.owner = owner;
  Write(mcb, block);
}

void Arena::SetName(uint16_t segment, const std::string& name) {
  uint16_t mcb = 0;
  if (!Find(segment, &mcb)) return;
  for (uint16_t i = 0; i < kNameLength; ++i) {
    uint8_t ch = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
    memory_.Write8(mcb, static_cast<uint16_t>(kNameOffset + i), ch);
  }
}

uint16_t Arena::SizeOf(uint16_t segment) const {
  uint16_t mcb = 0;
  return Find(segment, &mcb) ? Read(mcb).size : 0;
}

uint16_t Arena::OwnerOf(uint16_t segment) const {
  uint16_t mcb = 0;
  return Find(segment, &mcb) ? Read(mcb).owner : 0;
}

}  // namespace vpc::dos
