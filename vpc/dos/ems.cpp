#include "vpc/dos/ems.h"

#include <algorithm>
#include <cstring>

#include "vpc/dos/upper_memory.h"

namespace vpc::dos {

namespace {

constexpr uint16_t kUnmap = 0xFFFF;
constexpr uint32_t kFrameBase = static_cast<uint32_t>(kEmsFrameSegment) << 4;
constexpr uint16_t kPageParagraphs = 0x400;
// A page map as 4Eh keeps it: a handle and a page for each frame position.
constexpr uint8_t kPageMapBytes = ems::kFramePages * 4;
constexpr uint32_t kMaxRegion = 0x100000;
// The bytes of the caller's stack 56h takes while the called routine runs.
constexpr uint16_t kCallStackBytes = 10;
// The EMMXXXX0 header in ROM, and the jump into the INT 67h stub after it.
constexpr uint16_t kJumpOffset = 0x12;
constexpr uint8_t kJmpFar = 0xEA;

}  // namespace

Ems::Ems(Machine& machine, ExtendedPool& pool)
    : machine_(machine), pool_(pool), handles_(ems::kHandles) {
  // Handle 0 is the operating system's, with no pages, open from the start.
  handles_[0].used = true;
  const uint16_t stub = machine_.AddService("ems", [this](Registers& r) { Int67(r); });
  return_stub_ =
      machine_.AddService("ems call return", [this](Registers& r) { ReturnFromCall(r); });
  // A character device header named EMMXXXX0 at offset 0Ah of the segment INT 67h points
  // into, where programs look for the driver, then a far jump to the service.
  Memory& m = machine_.memory();
  const uint8_t header[kJumpOffset + 5] = {0xFF,
                                           0xFF,
                                           0xFF,
                                           0xFF,
                                           0x00,
                                           0xC0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           'E',
                                           'M',
                                           'M',
                                           'X',
                                           'X',
                                           'X',
                                           'X',
                                           '0',
                                           kJmpFar,
                                           static_cast<uint8_t>(stub),
                                           static_cast<uint8_t>(stub >> 8),
                                           static_cast<uint8_t>(kRomSegment),
                                           static_cast<uint8_t>(kRomSegment >> 8)};
  for (uint16_t i = 0; i < sizeof header; ++i) {
    m.WriteRom8(Linear(ems::kDeviceSegment, i), header[i]);
  }
  machine_.SetVector(0x67, ems::kDeviceSegment, kJumpOffset);
}

Ems::~Ems() = default;

uint16_t Ems::total_pages() const {
  return static_cast<uint16_t>(std::min<uint32_t>(pool_.total_kb() / ems::kPageKb, 0xFFFF));
}
uint16_t Ems::free_pages() const {
  return static_cast<uint16_t>(std::min<uint32_t>(pool_.free_kb() / ems::kPageKb, 0xFFFF));
}

Ems::Handle* Ems::Find(uint16_t handle) {
  if (handle >= handles_.size() || !handles_[handle].used) return nullptr;
  return &handles_[handle];
}

uint8_t Ems::Resize(Handle& handle, uint16_t pages) {
  if (pages > total_pages()) return ems::kMoreThanTotal;
  if (pages > handle.pages.size() && pages - handle.pages.size() > free_pages()) {
    return ems::kMoreThanFree;
  }
  std::vector<uint32_t> added;
  while (handle.pages.size() + added.size() < pages) {
    const std::optional<uint32_t> page = pool_.Allocate(ems::kPageKb);
    if (!page) {
      for (uint32_t address : added) pool_.Free(address);
      return ems::kMoreThanFree;
    }
    added.push_back(*page);
  }
  handle.pages.insert(handle.pages.end(), added.begin(), added.end());
  const auto number = static_cast<uint16_t>(&handle - handles_.data());
  while (handle.pages.size() > pages) {
    pool_.Free(handle.pages.back());
    handle.pages.pop_back();
    for (Mapping& mapping : map_) {
      if (mapping.handle == number && mapping.page >= pages) mapping = {};
    }
  }
  return 0;
}

void Ems::ReleasePages(Handle& handle) {
  Resize(handle, 0);
}

uint8_t Ems::AllocateHandle(uint16_t pages, bool zero_allowed, uint16_t* number) {
  if (pages == 0 && !zero_allowed) return ems::kZeroPages;
  auto slot =
      std::find_if(handles_.begin() + 1, handles_.end(), [](const Handle& h) { return !h.used; });
  if (slot == handles_.end()) return ems::kNoHandles;
  if (pages > total_pages()) return ems::kMoreThanTotal;
  if (pages > free_pages()) return ems::kMoreThanFree;
  *slot = {};
  slot->used = true;
  if (uint8_t error = Resize(*slot, pages)) {
    *slot = {};
    return error;
  }
  *number = static_cast<uint16_t>(slot - handles_.begin());
  return 0;
}

void Ems::WriteBack() {
  Memory& m = machine_.memory();
  // Only the positions whose bytes changed, found before any is written back: a stale
  // copy of a page mapped twice must not overwrite what was written through the other.
  bool changed[ems::kFramePages] = {};
  for (int i = 0; i < ems::kFramePages; ++i) {
    const Mapping& mapping = map_[i];
    if (mapping.handle == kUnmap) continue;
    changed[i] =
        std::memcmp(m.data() + kFrameBase + i * ems::kPageBytes,
                    m.data() + handles_[mapping.handle].pages[mapping.page], ems::kPageBytes) != 0;
  }
  for (int i = 0; i < ems::kFramePages; ++i) {
    if (!changed[i]) continue;
    const Mapping& mapping = map_[i];
    m.Move(handles_[mapping.handle].pages[mapping.page], kFrameBase + i * ems::kPageBytes,
           ems::kPageBytes);
  }
}

void Ems::Reload() {
  Memory& m = machine_.memory();
  for (int i = 0; i < ems::kFramePages; ++i) {
    const Mapping& mapping = map_[i];
    if (mapping.handle == kUnmap) continue;
    m.Move(kFrameBase + i * ems::kPageBytes, handles_[mapping.handle].pages[mapping.page],
           ems::kPageBytes);
  }
}

void Ems::SetMap(const PageMap& map) {
  WriteBack();
  map_ = map;
  Reload();
}

uint8_t Ems::Map(int position, uint16_t handle, uint16_t page) {
  Handle* owner = Find(handle);
  if (owner == nullptr) return ems::kBadHandle;
  if (position < 0 || position >= ems::kFramePages) return ems::kBadPhysicalPage;
  if (page != kUnmap && page >= owner->pages.size()) return ems::kBadLogicalPage;
  PageMap map = map_;
  map[position] = page == kUnmap ? Mapping{} : Mapping{handle, page};
  SetMap(map);
  return 0;
}

int Ems::PositionOfSegment(uint16_t segment) const {
  for (int i = 0; i < ems::kFramePages; ++i) {
    if (segment == kEmsFrameSegment + i * kPageParagraphs) return i;
  }
  return -1;
}

uint8_t Ems::MapArray(uint16_t handle, bool by_segment, uint16_t segment, uint16_t offset,
                      uint16_t count) {
  Memory& m = machine_.memory();
  Handle* owner = Find(handle);
  if (owner == nullptr) return ems::kBadHandle;
  PageMap map = map_;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t page = m.Read16(segment, static_cast<uint16_t>(offset + i * 4));
    const uint16_t where = m.Read16(segment, static_cast<uint16_t>(offset + i * 4 + 2));
    const int position = by_segment ? PositionOfSegment(where) : where;
    if (position < 0 || position >= ems::kFramePages) return ems::kBadPhysicalPage;
    if (page != kUnmap && page >= owner->pages.size()) return ems::kBadLogicalPage;
    map[position] = page == kUnmap ? Mapping{} : Mapping{handle, page};
  }
  SetMap(map);
  return 0;
}

uint8_t Ems::MoveRegion(Registers& r, bool exchange) {
  Memory& m = machine_.memory();
  const auto byte_at = [&](uint16_t at) {
    return m.Read8(r.ds(), static_cast<uint16_t>(r.si() + at));
  };
  const auto word_at = [&](uint16_t at) {
    return m.Read16(r.ds(), static_cast<uint16_t>(r.si() + at));
  };
  const uint32_t length = word_at(0) | static_cast<uint32_t>(word_at(2)) << 16;
  if (length > kMaxRegion) return ems::kRegionTooLong;
  // One side of the move: conventional memory from an address, or a handle's pages from
  // a page and an offset in it.
  struct Side {
    bool expanded = false;
    uint16_t handle = 0;
    uint32_t start = 0;  // linear, or bytes into the handle's pages
  };
  const auto side = [&](uint16_t at, Side* out) -> uint8_t {
    const uint8_t type = byte_at(at);
    const uint16_t handle = word_at(static_cast<uint16_t>(at + 1));
    const uint16_t offset = word_at(static_cast<uint16_t>(at + 3));
    const uint16_t where = word_at(static_cast<uint16_t>(at + 5));
    if (type == 0) {
      out->start = SegmentAddress(where, offset);
      if (out->start + length > kMemorySize) return ems::kWrapsPastMegabyte;
      // The frame's positions that show a page are that page: a region there would be
      // one of expanded memory under another name.
      for (int i = 0; i < ems::kFramePages; ++i) {
        const uint32_t base = kFrameBase + i * ems::kPageBytes;
        if (map_[i].handle != kUnmap && out->start < base + ems::kPageBytes &&
            base < out->start + length) {
          return ems::kConventionalOverlap;
        }
      }
      return 0;
    }
    if (type != 1) return ems::kBadMemoryType;
    Handle* owner = Find(handle);
    if (owner == nullptr) return ems::kBadHandle;
    if (where >= owner->pages.size()) return ems::kBadLogicalPage;
    if (offset >= ems::kPageBytes) return ems::kOffsetPastPage;
    out->expanded = true;
    out->handle = handle;
    out->start = where * ems::kPageBytes + offset;
    if (out->start + length > owner->pages.size() * ems::kPageBytes) return ems::kLengthPastHandle;
    return 0;
  };
  Side from;
  Side to;
  if (uint8_t error = side(4, &from)) return error;
  if (uint8_t error = side(11, &to)) return error;
  const bool overlap = from.expanded == to.expanded && from.handle == to.handle &&
                       from.start < to.start + length && to.start < from.start + length &&
                       length != 0;
  if (exchange && overlap) return ems::kExchangeOverlap;

  WriteBack();
  // The bytes of a side, in pieces that each lie in one page.
  const auto each_piece = [&](const Side& s, auto&& piece) {
    uint32_t done = 0;
    while (done < length) {
      if (!s.expanded) {
        piece(s.start + done, done, length - done);
        return;
      }
      const uint32_t at = s.start + done;
      const uint32_t in_page = at % ems::kPageBytes;
      const uint32_t count = std::min(length - done, ems::kPageBytes - in_page);
      piece(handles_[s.handle].pages[at / ems::kPageBytes] + in_page, done, count);
      done += count;
    }
  };
  const auto read = [&](const Side& s, std::vector<uint8_t>& bytes) {
    bytes.resize(length);
    each_piece(s, [&](uint32_t address, uint32_t done, uint32_t count) {
      for (uint32_t i = 0; i < count; ++i) bytes[done + i] = m.Read8(address + i);
    });
  };
  // Linear addresses past the first megabyte are written as they are, whatever the gate.
  const auto write = [&](const Side& s, const std::vector<uint8_t>& bytes) {
    each_piece(s, [&](uint32_t address, uint32_t done, uint32_t count) {
      for (uint32_t i = 0; i < count; ++i) m.Write8(address + i, bytes[done + i]);
    });
  };
  const bool a20 = m.a20();
  m.SetA20(true);
  std::vector<uint8_t> source;
  std::vector<uint8_t> target;
  read(from, source);
  if (exchange) read(to, target);
  write(to, source);
  if (exchange) write(from, target);
  m.SetA20(a20);
  Reload();
  return overlap ? ems::kOverlapMoved : 0;
}

void Ems::Jump(Registers& r, bool call) {
  Memory& m = machine_.memory();
  const uint8_t mode = r.al();
  if (call && mode == 2) {
    r.bx() = kCallStackBytes;
    r.set_ah(0);
    return;
  }
  if (mode > 1) return r.set_ah(ems::kBadSubfunction);
  const auto word_at = [&](uint16_t at) {
    return m.Read16(r.ds(), static_cast<uint16_t>(r.si() + at));
  };
  const uint16_t target_ip = word_at(0);
  const uint16_t target_cs = word_at(2);
  const uint8_t count = m.Read8(r.ds(), static_cast<uint16_t>(r.si() + 4));
  if (uint8_t error = MapArray(r.dx(), mode == 1, word_at(7), word_at(5), count)) {
    return r.set_ah(error);
  }
  r.set_ah(0);
  const uint16_t sp = r.sp();
  if (!call) {
    // The service's IRET goes on at the target.
    m.Write16(r.ss(), sp, target_ip);
    m.Write16(r.ss(), static_cast<uint16_t>(sp + 2), target_cs);
    return;
  }
  call_returns_.push_back({r.dx(), mode == 1, word_at(12), word_at(10),
                           m.Read8(r.ds(), static_cast<uint16_t>(r.si() + 9))});
  // Below the caller's frame: a frame that the service's IRET takes to the target, and
  // the far return address the target's RETF takes to the return stub, whose IRET takes
  // the caller's frame.
  const uint16_t flags = m.Read16(r.ss(), static_cast<uint16_t>(sp + 4));
  const auto top = static_cast<uint16_t>(sp - kCallStackBytes);
  m.Write16(r.ss(), top, target_ip);
  m.Write16(r.ss(), static_cast<uint16_t>(top + 2), target_cs);
  m.Write16(r.ss(), static_cast<uint16_t>(top + 4), static_cast<uint16_t>(flags & ~kFlagCF));
  m.Write16(r.ss(), static_cast<uint16_t>(top + 6), return_stub_);
  m.Write16(r.ss(), static_cast<uint16_t>(top + 8), kRomSegment);
  r.sp() = top;
}

void Ems::ReturnFromCall(Registers& r) {
  if (call_returns_.empty()) return r.set_ah(ems::kSoftwareFailure);
  const ReturnMap back = call_returns_.back();
  call_returns_.pop_back();
  r.set_ah(MapArray(back.handle, back.by_segment, back.segment, back.offset, back.count));
}

void Ems::Named(Registers& r) {
  Memory& m = machine_.memory();
  Handle* handle = Find(r.dx());
  if (handle == nullptr) return r.set_ah(ems::kBadHandle);
  if (r.al() == 0) {
    for (uint16_t i = 0; i < 8; ++i) {
      m.Write8(r.es(), static_cast<uint16_t>(r.di() + i), static_cast<uint8_t>(handle->name[i]));
    }
    return r.set_ah(0);
  }
  if (r.al() != 1) return r.set_ah(ems::kBadSubfunction);
  std::array<char, 8> name{};
  for (uint16_t i = 0; i < 8; ++i) {
    name[i] = static_cast<char>(m.Read8(r.ds(), static_cast<uint16_t>(r.si() + i)));
  }
  const bool null_name = name == std::array<char, 8>{};
  for (const Handle& other : handles_) {
    if (&other != handle && other.used && !null_name && other.name == name) {
      return r.set_ah(ems::kNameExists);
    }
  }
  handle->name = name;
  r.set_ah(0);
}

void Ems::Directory(Registers& r) {
  Memory& m = machine_.memory();
  switch (r.al()) {
    case 0x00: {
      uint16_t at = r.di();
      uint8_t count = 0;
      for (uint16_t h = 0; h < handles_.size(); ++h) {
        if (!handles_[h].used) continue;
        m.Write16(r.es(), at, h);
        for (uint16_t i = 0; i < 8; ++i) {
          m.Write8(r.es(), static_cast<uint16_t>(at + 2 + i),
                   static_cast<uint8_t>(handles_[h].name[i]));
        }
        at = static_cast<uint16_t>(at + 10);
        ++count;
      }
      r.set_al(count);
      return r.set_ah(0);
    }
    case 0x01: {
      std::array<char, 8> name{};
      for (uint16_t i = 0; i < 8; ++i) {
        name[i] = static_cast<char>(m.Read8(r.ds(), static_cast<uint16_t>(r.si() + i)));
      }
      if (name == std::array<char, 8>{}) return r.set_ah(ems::kNameExists);
      for (uint16_t h = 0; h < handles_.size(); ++h) {
        if (handles_[h].used && handles_[h].name == name) {
          r.dx() = h;
          return r.set_ah(0);
        }
      }
      return r.set_ah(ems::kNameNotFound);
    }
    case 0x02: r.bx() = ems::kHandles; return r.set_ah(0);
    default: return r.set_ah(ems::kBadSubfunction);
  }
}

void Ems::Int67(Registers& r) {
  Memory& m = machine_.memory();
  const auto write_map = [&](uint16_t segment, uint16_t offset) {
    for (int i = 0; i < ems::kFramePages; ++i) {
      m.Write16(segment, static_cast<uint16_t>(offset + i * 4), map_[i].handle);
      m.Write16(segment, static_cast<uint16_t>(offset + i * 4 + 2), map_[i].page);
    }
  };
  // A map as 4Eh wrote it, or nothing when it names what is not there.
  const auto read_map = [&](uint16_t segment, uint16_t offset, PageMap* map) {
    for (int i = 0; i < ems::kFramePages; ++i) {
      const uint16_t handle = m.Read16(segment, static_cast<uint16_t>(offset + i * 4));
      const uint16_t page = m.Read16(segment, static_cast<uint16_t>(offset + i * 4 + 2));
      if (handle == kUnmap) {
        (*map)[i] = {};
        continue;
      }
      const Handle* owner = Find(handle);
      if (owner == nullptr || page >= owner->pages.size()) return false;
      (*map)[i] = {handle, page};
    }
    return true;
  };
  switch (r.ah()) {
    case 0x40: return r.set_ah(0);
    case 0x41: r.bx() = kEmsFrameSegment; return r.set_ah(0);
    case 0x42:
      r.bx() = free_pages();
      r.dx() = total_pages();
      return r.set_ah(0);
    case 0x43:
    case 0x5A: {
      if (r.ah() == 0x5A && r.al() > 1) return r.set_ah(ems::kBadSubfunction);
      uint16_t number = 0;
      const uint8_t error = AllocateHandle(r.bx(), r.ah() == 0x5A, &number);
      if (error == 0) r.dx() = number;
      return r.set_ah(error);
    }
    case 0x44: return r.set_ah(Map(r.al(), r.dx(), r.bx()));
    case 0x45: {
      Handle* handle = Find(r.dx());
      if (handle == nullptr) return r.set_ah(ems::kBadHandle);
      for (const auto& [owner, map] : saved_) {
        if (owner == r.dx()) return r.set_ah(ems::kSavedContext);
      }
      WriteBack();
      ReleasePages(*handle);
      if (r.dx() != 0) *handle = {};
      return r.set_ah(0);
    }
    case 0x46: r.set_al(ems::kVersion); return r.set_ah(0);
    case 0x47: {
      if (Find(r.dx()) == nullptr) return r.set_ah(ems::kBadHandle);
      for (const auto& [owner, map] : saved_) {
        if (owner == r.dx()) return r.set_ah(ems::kAlreadySaved);
      }
      if (saved_.size() >= ems::kHandles) return r.set_ah(ems::kSaveAreaFull);
      saved_.emplace_back(r.dx(), map_);
      return r.set_ah(0);
    }
    case 0x48: {
      if (Find(r.dx()) == nullptr) return r.set_ah(ems::kBadHandle);
      auto it = std::find_if(saved_.begin(), saved_.end(),
                             [&](const auto& entry) { return entry.first == r.dx(); });
      if (it == saved_.end()) return r.set_ah(ems::kNotSaved);
      PageMap map = it->second;
      saved_.erase(it);
      // A page saved in the map may have gone with its handle since.
      for (Mapping& mapping : map) {
        const Handle* owner = mapping.handle == kUnmap ? nullptr : Find(mapping.handle);
        if (owner == nullptr || mapping.page >= owner->pages.size()) mapping = {};
      }
      SetMap(map);
      return r.set_ah(0);
    }
    case 0x4B:
      r.bx() = static_cast<uint16_t>(
          std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.used; }));
      return r.set_ah(0);
    case 0x4C: {
      Handle* handle = Find(r.dx());
      if (handle == nullptr) return r.set_ah(ems::kBadHandle);
      r.bx() = static_cast<uint16_t>(handle->pages.size());
      return r.set_ah(0);
    }
    case 0x4D: {
      uint16_t at = r.di();
      uint16_t count = 0;
      for (uint16_t h = 0; h < handles_.size(); ++h) {
        if (!handles_[h].used) continue;
        m.Write16(r.es(), at, h);
        m.Write16(r.es(), static_cast<uint16_t>(at + 2),
                  static_cast<uint16_t>(handles_[h].pages.size()));
        at = static_cast<uint16_t>(at + 4);
        ++count;
      }
      r.bx() = count;
      return r.set_ah(0);
    }
    case 0x4E: {
      switch (r.al()) {
        case 0x00: write_map(r.es(), r.di()); return r.set_ah(0);
        case 0x01:
        case 0x02: {
          if (r.al() == 0x02) write_map(r.es(), r.di());
          PageMap map{};
          if (!read_map(r.ds(), r.si(), &map)) return r.set_ah(ems::kBadSourceArray);
          SetMap(map);
          return r.set_ah(0);
        }
        case 0x03: r.set_al(kPageMapBytes); return r.set_ah(0);
        default: return r.set_ah(ems::kBadSubfunction);
      }
    }
    case 0x4F: {
      switch (r.al()) {
        case 0x00: {
          const uint16_t count = m.Read16(r.ds(), r.si());
          if (count > ems::kFramePages) return r.set_ah(ems::kBadPhysicalPage);
          m.Write16(r.es(), r.di(), count);
          for (uint16_t i = 0; i < count; ++i) {
            const uint16_t segment = m.Read16(r.ds(), static_cast<uint16_t>(r.si() + 2 + i * 2));
            const int position = PositionOfSegment(segment);
            if (position < 0) return r.set_ah(ems::kBadPhysicalPage);
            const auto at = static_cast<uint16_t>(r.di() + 2 + i * 6);
            m.Write16(r.es(), at, segment);
            m.Write16(r.es(), static_cast<uint16_t>(at + 2), map_[position].handle);
            m.Write16(r.es(), static_cast<uint16_t>(at + 4), map_[position].page);
          }
          return r.set_ah(0);
        }
        case 0x01: {
          const uint16_t count = m.Read16(r.ds(), r.si());
          if (count > ems::kFramePages) return r.set_ah(ems::kBadSourceArray);
          PageMap map = map_;
          for (uint16_t i = 0; i < count; ++i) {
            const auto at = static_cast<uint16_t>(r.si() + 2 + i * 6);
            const int position = PositionOfSegment(m.Read16(r.ds(), at));
            const uint16_t handle = m.Read16(r.ds(), static_cast<uint16_t>(at + 2));
            const uint16_t page = m.Read16(r.ds(), static_cast<uint16_t>(at + 4));
            if (position < 0) return r.set_ah(ems::kBadSourceArray);
            if (handle == kUnmap) {
              map[position] = {};
              continue;
            }
            const Handle* owner = Find(handle);
            if (owner == nullptr || page >= owner->pages.size()) {
              return r.set_ah(ems::kBadSourceArray);
            }
            map[position] = {handle, page};
          }
          SetMap(map);
          return r.set_ah(0);
        }
        case 0x02:
          if (r.bx() > ems::kFramePages) return r.set_ah(ems::kBadPhysicalPage);
          r.set_al(static_cast<uint8_t>(2 + r.bx() * 6));
          return r.set_ah(0);
        default: return r.set_ah(ems::kBadSubfunction);
      }
    }
    case 0x50:
      if (r.al() > 1) return r.set_ah(ems::kBadSubfunction);
      return r.set_ah(MapArray(r.dx(), r.al() == 1, r.ds(), r.si(), r.cx()));
    case 0x51: {
      Handle* handle = Find(r.dx());
      if (handle == nullptr) return r.set_ah(ems::kBadHandle);
      WriteBack();
      const uint8_t error = Resize(*handle, r.bx());
      Reload();
      r.bx() = static_cast<uint16_t>(handle->pages.size());
      return r.set_ah(error);
    }
    case 0x52:
      if (r.al() == 0x02) {
        r.set_al(0);  // volatile handles only
        return r.set_ah(0);
      }
      if (r.al() > 1) return r.set_ah(ems::kBadSubfunction);
      if (Find(r.dx()) == nullptr) return r.set_ah(ems::kBadHandle);
      if (r.al() == 0x00) {
        r.set_al(0);
        return r.set_ah(0);
      }
      if (r.bl() > 1) return r.set_ah(ems::kUndefinedAttribute);
      return r.set_ah(r.bl() == 0 ? 0 : ems::kUnsupportedFeature);
    case 0x53: return Named(r);
    case 0x54: return Directory(r);
    case 0x55: return Jump(r, false);
    case 0x56: return Jump(r, true);
    case 0x57:
      if (r.al() > 1) return r.set_ah(ems::kBadSubfunction);
      return r.set_ah(MoveRegion(r, r.al() == 1));
    case 0x58:
      if (r.al() > 1) return r.set_ah(ems::kBadSubfunction);
      if (r.al() == 0) {
        for (uint16_t i = 0; i < ems::kFramePages; ++i) {
          const auto at = static_cast<uint16_t>(r.di() + i * 4);
          m.Write16(r.es(), at, static_cast<uint16_t>(kEmsFrameSegment + i * kPageParagraphs));
          m.Write16(r.es(), static_cast<uint16_t>(at + 2), i);
        }
      }
      r.cx() = ems::kFramePages;
      return r.set_ah(0);
    case 0x59:
      if (r.al() == 0x00) {
        const uint16_t info[5] = {kPageParagraphs, 0, kPageMapBytes, 0, 0};
        for (uint16_t i = 0; i < 5; ++i) {
          m.Write16(r.es(), static_cast<uint16_t>(r.di() + i * 2), info[i]);
        }
        return r.set_ah(0);
      }
      if (r.al() == 0x01) {
        r.bx() = free_pages();
        r.dx() = total_pages();
        return r.set_ah(0);
      }
      return r.set_ah(ems::kBadSubfunction);
    case 0x5B:
      // No alternate register sets: set 0, the one there is, is the page map itself.
      switch (r.al()) {
        case 0x00:
          r.set_bl(0);
          r.es() = 0;
          r.di() = 0;
          return r.set_ah(0);
        case 0x01: {
          if (r.bl() != 0) return r.set_ah(ems::kNoAlternateSets);
          if (r.es() != 0 || r.di() != 0) {
            PageMap map{};
            if (!read_map(r.es(), r.di(), &map)) return r.set_ah(ems::kBadSourceArray);
            SetMap(map);
          }
          return r.set_ah(0);
        }
        case 0x02: r.dx() = kPageMapBytes; return r.set_ah(0);
        case 0x03:
        case 0x05: r.set_bl(0); return r.set_ah(0);
        case 0x04:
        case 0x06:
        case 0x07:
        case 0x08: return r.set_ah(r.bl() == 0 ? 0 : ems::kNoAlternateSets);
        default: return r.set_ah(ems::kBadSubfunction);
      }
    case 0x5C: return r.set_ah(0);
    case 0x5D:
      if (r.al() > 2) return r.set_ah(ems::kBadSubfunction);
      // The first call hands out the key that later calls would give.
      if (os_key_ == 0) {
        os_key_ = 0x564F524B;
        r.bx() = static_cast<uint16_t>(os_key_ >> 16);
        r.cx() = static_cast<uint16_t>(os_key_);
      }
      os_functions_ = r.al() != 0x01;
      return r.set_ah(0);
    default: return r.set_ah(ems::kUndefinedFunction);
  }
}

}  // namespace vpc::dos
