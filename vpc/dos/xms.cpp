#include "vpc/dos/xms.h"

#include <algorithm>

#include "vpc/bios/system.h"

namespace vpc::dos {

namespace {

constexpr uint8_t kInstalled = 0x80;
// The move structure's fields (function 0Bh), from DS:SI.
constexpr uint16_t kMoveLength = 0x00;
constexpr uint16_t kMoveSourceHandle = 0x04;
constexpr uint16_t kMoveSourceOffset = 0x06;
constexpr uint16_t kMoveTargetHandle = 0x0A;
constexpr uint16_t kMoveTargetOffset = 0x0C;
constexpr uint32_t kHmaBytes = 0xFFF0;

uint32_t KbOf(uint32_t bytes) {
  return bytes / 1024;
}

}  // namespace

ExtendedPool::ExtendedPool(Memory& memory) : memory_(memory) {
  if (memory.size() > kPoolBase) total_kb_ = KbOf(memory.size() - kPoolBase);
}

std::optional<uint32_t> ExtendedPool::FindRun(uint32_t kb) const {
  uint32_t at = 0;
  for (const auto& [start, size] : used_) {
    if (start - at >= kb) return at;
    at = start + size;
  }
  if (total_kb_ - at >= kb) return at;
  return std::nullopt;
}

std::optional<uint32_t> ExtendedPool::Allocate(uint32_t kb) {
  if (kb == 0) return kPoolBase;
  const std::optional<uint32_t> run = FindRun(kb);
  if (!run) return std::nullopt;
  used_[*run] = kb;
  return kPoolBase + *run * 1024;
}

void ExtendedPool::Free(uint32_t address) {
  if (address < kPoolBase) return;
  used_.erase((address - kPoolBase) / 1024);
}

uint32_t ExtendedPool::SizeKb(uint32_t address) const {
  if (address < kPoolBase) return 0;
  auto it = used_.find((address - kPoolBase) / 1024);
  return it == used_.end() ? 0 : it->second;
}

std::optional<uint32_t> ExtendedPool::Resize(uint32_t address, uint32_t kb) {
  const uint32_t old_kb = SizeKb(address);
  if (old_kb == 0) return Allocate(kb);
  const uint32_t start = (address - kPoolBase) / 1024;
  if (kb == 0) {
    used_.erase(start);
    return kPoolBase;
  }
  // In place: up to the next block (or the end of the pool).
  auto next = used_.upper_bound(start);
  const uint32_t room = (next == used_.end() ? total_kb_ : next->first) - start;
  if (kb <= room) {
    used_[start] = kb;
    return address;
  }
  used_.erase(start);
  const std::optional<uint32_t> run = FindRun(kb);
  if (!run) {
    used_[start] = old_kb;
    return std::nullopt;
  }
  used_[*run] = kb;
  const uint32_t moved = kPoolBase + *run * 1024;
  memory_.Move(moved, address, old_kb * 1024);
  return moved;
}

uint32_t ExtendedPool::free_kb() const {
  uint32_t used = 0;
  for (const auto& [start, size] : used_) used += size;
  return total_kb_ - used;
}

uint32_t ExtendedPool::largest_free_kb() const {
  uint32_t largest = 0;
  uint32_t at = 0;
  for (const auto& [start, size] : used_) {
    largest = std::max(largest, start - at);
    at = start + size;
  }
  return std::max(largest, total_kb_ - at);
}

Xms::Xms(Machine& machine, ExtendedPool& pool, UpperMemory* const& upper)
    : machine_(machine), pool_(pool), upper_(upper), handles_(xms::kHandles + 1) {
  entry_offset_ = machine_.AddFarService("xms driver", [this](Registers& r) { Call(r); });
  // The driver owns extended memory: what INT 15h 88h reports is none left, as with
  // HIMEM; every other INT 15h call goes on to the BIOS.
  machine_.InstallVector(0x15, "xms int 15h", [this](Registers& r) {
    if (r.ah() == 0x88) {
      r.ax() = 0;
      r.set_flag(kFlagCF, false);
      return;
    }
    machine_.system_bios().Service(r);
  });
}

bool Xms::Multiplex(Registers& r) {
  if (r.ax() == 0x4300) {
    r.set_al(kInstalled);
    return true;
  }
  if (r.ax() == 0x4310) {
    r.es() = kRomSegment;
    r.bx() = entry_offset_;
    return true;
  }
  return false;
}

bool Xms::TakeHma() {
  if (hma_in_use_ || machine_.memory().size() < kMemorySize + kHmaBytes) return false;
  hma_in_use_ = true;
  return true;
}

int Xms::handles_in_use() const {
  return static_cast<int>(
      std::count_if(handles_.begin() + 1, handles_.end(), [](const Handle& h) { return h.used; }));
}

void Xms::Fail(Registers& r, uint8_t code) {
  r.ax() = 0;
  r.set_bl(code);
}

void Xms::Done(Registers& r) {
  r.ax() = 1;
  r.set_bl(0);
}

Xms::Handle* Xms::Find(uint16_t handle) {
  if (handle == 0 || handle >= handles_.size() || !handles_[handle].used) return nullptr;
  return &handles_[handle];
}

void Xms::UpdateA20() {
  machine_.memory().SetA20(global_a20_ || local_a20_ > 0);
}

void Xms::Allocate(Registers& r, uint32_t kb) {
  auto slot =
      std::find_if(handles_.begin() + 1, handles_.end(), [](const Handle& h) { return !h.used; });
  if (slot == handles_.end()) return Fail(r, xms::kNoFreeHandles);
  const std::optional<uint32_t> address = pool_.Allocate(kb);
  if (!address) return Fail(r, xms::kNoFreeMemory);
  *slot = {true, *address, kb, 0};
  r.ax() = 1;
  r.dx() = static_cast<uint16_t>(slot - handles_.begin());
}

void Xms::Reallocate(Registers& r, uint16_t number, uint32_t kb) {
  Handle* handle = Find(number);
  if (handle == nullptr) return Fail(r, xms::kBadHandle);
  if (handle->locks != 0) return Fail(r, xms::kLocked);
  const std::optional<uint32_t> address =
      handle->kb == 0 ? pool_.Allocate(kb) : pool_.Resize(handle->address, kb);
  if (!address) return Fail(r, xms::kNoFreeMemory);
  handle->address = *address;
  handle->kb = kb;
  Done(r);
}

void Xms::Move(Registers& r) {
  Memory& m = machine_.memory();
  const auto field32 = [&](uint16_t at) {
    return m.Read16(r.ds(), static_cast<uint16_t>(r.si() + at)) |
           static_cast<uint32_t>(m.Read16(r.ds(), static_cast<uint16_t>(r.si() + at + 2))) << 16;
  };
  const uint32_t length = field32(kMoveLength);
  if (length % 2 != 0) return Fail(r, xms::kBadLength);
  // Where one side of the move lies: handle 0 is real-mode memory at segment:offset.
  const auto locate = [&](uint16_t handle_at, uint16_t offset_at, uint8_t bad_handle,
                          uint8_t bad_offset, uint32_t* address) -> uint8_t {
    const uint16_t number = m.Read16(r.ds(), static_cast<uint16_t>(r.si() + handle_at));
    const uint32_t offset = field32(offset_at);
    if (number == 0) {
      const uint32_t linear =
          SegmentAddress(static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset));
      if (length > kRealModeEnd - linear) return xms::kBadLength;
      *address = linear;
      return 0;
    }
    Handle* handle = Find(number);
    if (handle == nullptr) return bad_handle;
    const uint32_t size = handle->kb * 1024;
    if (offset > size || (offset == size && length != 0)) return bad_offset;
    if (length > size - offset) return xms::kBadLength;
    *address = handle->address + offset;
    return 0;
  };
  uint32_t from = 0;
  uint32_t to = 0;
  if (uint8_t error = locate(kMoveSourceHandle, kMoveSourceOffset, xms::kBadSourceHandle,
                             xms::kBadSourceOffset, &from)) {
    return Fail(r, error);
  }
  if (uint8_t error = locate(kMoveTargetHandle, kMoveTargetOffset, xms::kBadTargetHandle,
                             xms::kBadTargetOffset, &to)) {
    return Fail(r, error);
  }
  // Past the memory fitted (a handle-0 address above a small machine's top).
  if (!m.Move(to, from, length)) return Fail(r, xms::kBadLength);
  Done(r);
}

void Xms::Call(Registers& r) {
  Memory& m = machine_.memory();
  const uint8_t function = r.ah();
  const bool has_hma = m.size() >= kMemorySize + kHmaBytes;
  switch (function) {
    case 0x00:
      r.ax() = xms::kVersion;
      r.bx() = xms::kRevision;
      r.dx() = has_hma ? 1 : 0;
      return;
    case 0x01:
      if (!has_hma) return Fail(r, xms::kNoHma);
      if (hma_in_use_) return Fail(r, xms::kHmaInUse);
      hma_in_use_ = true;
      return Done(r);
    case 0x02:
      if (!has_hma) return Fail(r, xms::kNoHma);
      if (!hma_in_use_) return Fail(r, xms::kHmaNotAllocated);
      hma_in_use_ = false;
      return Done(r);
    case 0x03:
      global_a20_ = true;
      UpdateA20();
      return Done(r);
    case 0x04:
      global_a20_ = false;
      UpdateA20();
      if (m.a20()) return Fail(r, xms::kA20StillEnabled);
      return Done(r);
    case 0x05:
      ++local_a20_;
      UpdateA20();
      return Done(r);
    case 0x06:
      if (local_a20_ > 0) --local_a20_;
      UpdateA20();
      if (m.a20()) return Fail(r, xms::kA20StillEnabled);
      return Done(r);
    case 0x07:
      r.ax() = m.a20() ? 1 : 0;
      r.set_bl(0);
      return;
    case 0x08: {
      const uint32_t free_kb = pool_.free_kb();
      r.ax() = static_cast<uint16_t>(std::min<uint32_t>(pool_.largest_free_kb(), 0xFFFF));
      r.dx() = static_cast<uint16_t>(std::min<uint32_t>(free_kb, 0xFFFF));
      r.set_bl(free_kb == 0 ? xms::kNoFreeMemory : 0);
      return;
    }
    case 0x09: return Allocate(r, r.dx());
    case 0x0A: {
      Handle* handle = Find(r.dx());
      if (handle == nullptr) return Fail(r, xms::kBadHandle);
      if (handle->locks != 0) return Fail(r, xms::kLocked);
      if (handle->kb != 0) pool_.Free(handle->address);
      *handle = {};
      return Done(r);
    }
    case 0x0B: return Move(r);
    case 0x0C: {
      Handle* handle = Find(r.dx());
      if (handle == nullptr) return Fail(r, xms::kBadHandle);
      if (handle->locks == 0xFF) return Fail(r, xms::kLockOverflow);
      ++handle->locks;
      r.ax() = 1;
      r.dx() = static_cast<uint16_t>(handle->address >> 16);
      r.bx() = static_cast<uint16_t>(handle->address);
      return;
    }
    case 0x0D: {
      Handle* handle = Find(r.dx());
      if (handle == nullptr) return Fail(r, xms::kBadHandle);
      if (handle->locks == 0) return Fail(r, xms::kNotLocked);
      --handle->locks;
      return Done(r);
    }
    case 0x0E:
    case 0x8E: {
      Handle* handle = Find(r.dx());
      if (handle == nullptr) return Fail(r, xms::kBadHandle);
      const auto free_handles = static_cast<uint16_t>(xms::kHandles - handles_in_use());
      r.ax() = 1;
      r.set_bh(handle->locks);
      if (function == 0x0E) {
        r.set_bl(static_cast<uint8_t>(std::min<uint16_t>(free_handles, 0xFF)));
        r.dx() = static_cast<uint16_t>(std::min<uint32_t>(handle->kb, 0xFFFF));
      } else {
        r.cx() = free_handles;
        r.SetReg32(kDX, handle->kb);
      }
      return;
    }
    case 0x0F: return Reallocate(r, r.dx(), r.bx());
    case 0x10: {
      uint16_t segment = 0;
      uint16_t largest = 0;
      const UmbStatus status = upper_ != nullptr ? upper_->Allocate(r.dx(), &segment, &largest)
                                                 : UmbStatus::kNoneAvailable;
      if (status == UmbStatus::kDone) {
        r.ax() = 1;
        r.bx() = segment;
        return;
      }
      Fail(r, status == UmbStatus::kSmallerAvailable ? xms::kSmallerUmb : xms::kNoUmbs);
      r.dx() = status == UmbStatus::kSmallerAvailable ? largest : 0;
      return;
    }
    case 0x11:
      if (upper_ == nullptr) return Fail(r, xms::kNoUmbs);
      if (upper_->Free(r.dx()) != UmbStatus::kDone) return Fail(r, xms::kBadUmbSegment);
      return Done(r);
    case 0x12: {
      if (upper_ == nullptr) return Fail(r, xms::kNoUmbs);
      uint16_t largest = 0;
      const UmbStatus status = upper_->Resize(r.dx(), r.bx(), &largest);
      if (status == UmbStatus::kDone) return Done(r);
      if (status == UmbStatus::kSmallerAvailable) {
        Fail(r, xms::kSmallerUmb);
        r.dx() = largest;
        return;
      }
      return Fail(r, status == UmbStatus::kNoneAvailable ? xms::kNoUmbs : xms::kBadUmbSegment);
    }
    case 0x88: {
      const uint32_t free_kb = pool_.free_kb();
      r.SetReg32(kAX, pool_.largest_free_kb());
      r.SetReg32(kDX, free_kb);
      r.SetReg32(kCX, pool_.end() - 1);
      r.set_bl(free_kb == 0 ? xms::kNoFreeMemory : 0);
      return;
    }
    case 0x89: return Allocate(r, r.Reg32(kDX));
    case 0x8F: return Reallocate(r, r.dx(), r.Reg32(kBX));
    default: break;
  }
  Fail(r, xms::kNotImplemented);
}

}  // namespace vpc::dos
