// DOS's EMS 4.0 (LIM) driver: INT 67h, the EMMXXXX0 device's name where programs look
// for it, and the page frame at E000h, with its pages drawn from the extended memory pool
// the XMS driver shares. Function numbers, register meanings and status codes are those of
// LIM EMS 4.0, the expanded memory interface Lotus, Intel and Microsoft published.
//
// Mapping copies: the frame is plain RAM, so that every access to it runs on the
// processor's fast paths. Mapping a page writes the frame page's bytes back to the
// logical page it held and copies the new one in; every call that reads or writes
// logical pages (the move and exchange, deallocation) first writes the frame back. A
// logical page mapped at two frame positions agrees at both after every such call: the
// position whose bytes changed is written back (the higher one when both did), and
// between calls each position is a copy of its own.
#ifndef VORK_VPC_DOS_EMS_H_
#define VORK_VPC_DOS_EMS_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vpc/board/machine.h"
#include "vpc/dos/xms.h"

namespace vpc::dos {

namespace ems {
inline constexpr uint8_t kSoftwareFailure = 0x80;
inline constexpr uint8_t kBadHandle = 0x83;
inline constexpr uint8_t kUndefinedFunction = 0x84;
inline constexpr uint8_t kNoHandles = 0x85;
inline constexpr uint8_t kSavedContext = 0x86;
inline constexpr uint8_t kMoreThanTotal = 0x87;
inline constexpr uint8_t kMoreThanFree = 0x88;
inline constexpr uint8_t kZeroPages = 0x89;
inline constexpr uint8_t kBadLogicalPage = 0x8A;
inline constexpr uint8_t kBadPhysicalPage = 0x8B;
inline constexpr uint8_t kSaveAreaFull = 0x8C;
inline constexpr uint8_t kAlreadySaved = 0x8D;
inline constexpr uint8_t kNotSaved = 0x8E;
inline constexpr uint8_t kBadSubfunction = 0x8F;
inline constexpr uint8_t kUndefinedAttribute = 0x90;
inline constexpr uint8_t kUnsupportedFeature = 0x91;
inline constexpr uint8_t kOverlapMoved = 0x92;
inline constexpr uint8_t kLengthPastHandle = 0x93;
inline constexpr uint8_t kConventionalOverlap = 0x94;
inline constexpr uint8_t kOffsetPastPage = 0x95;
inline constexpr uint8_t kRegionTooLong = 0x96;
inline constexpr uint8_t kExchangeOverlap = 0x97;
inline constexpr uint8_t kBadMemoryType = 0x98;
inline constexpr uint8_t kNoAlternateSets = 0x9C;
inline constexpr uint8_t kNameNotFound = 0xA0;
inline constexpr uint8_t kNameExists = 0xA1;
inline constexpr uint8_t kWrapsPastMegabyte = 0xA2;
inline constexpr uint8_t kBadSourceArray = 0xA3;

inline constexpr uint8_t kVersion = 0x40;
inline constexpr uint16_t kHandles = 255;
inline constexpr uint32_t kPageBytes = 0x4000;
inline constexpr uint32_t kPageKb = 16;
inline constexpr int kFramePages = 4;
// The ROM segment that holds the EMMXXXX0 header at offset 0Ah, where INT 67h points.
inline constexpr uint16_t kDeviceSegment = 0xF800;
}  // namespace ems

class Ems {
 public:
  Ems(Machine& machine, ExtendedPool& pool);
  ~Ems();

  void Int67(Registers& r);

  uint16_t total_pages() const;
  uint16_t free_pages() const;

 private:
  struct Handle {
    bool used = false;
    std::vector<uint32_t> pages;  // each a 16 KiB block of the pool
    std::array<char, 8> name{};
  };
  // A frame position: the handle and logical page it shows, or none.
  struct Mapping {
    uint16_t handle = 0xFFFF;
    uint16_t page = 0;
    bool operator==(const Mapping&) const = default;
  };
  using PageMap = std::array<Mapping, ems::kFramePages>;

  Handle* Find(uint16_t handle);
  uint8_t AllocateHandle(uint16_t pages, bool zero_allowed, uint16_t* number);
  uint8_t Resize(Handle& handle, uint16_t pages);
  void ReleasePages(Handle& handle);
  // Copies every mapped frame page back to its logical page.
  void WriteBack();
  // Copies every mapped logical page into the frame.
  void Reload();
  // Maps `page` of `handle` (FFFFh: unmaps) at `position`.
  uint8_t Map(int position, uint16_t handle, uint16_t page);
  void SetMap(const PageMap& map);
  // Maps from an array of word pairs (logical page, position or segment) at
  // `segment`:`offset`, for 50h, 55h and 56h.
  uint8_t MapArray(uint16_t handle, bool by_segment, uint16_t segment, uint16_t offset,
                   uint16_t count);
  int PositionOfSegment(uint16_t segment) const;
  uint8_t MoveRegion(Registers& r, bool exchange);
  void Named(Registers& r);
  void Directory(Registers& r);
  void Jump(Registers& r, bool call);
  void ReturnFromCall(Registers& r);

  Machine& machine_;
  ExtendedPool& pool_;
  std::vector<Handle> handles_;
  PageMap map_{};
  // Page maps saved by 47h, by handle.
  std::vector<std::pair<uint16_t, PageMap>> saved_;
  // What to map as 56h's calls return, innermost last: an array as MapArray reads it.
  struct ReturnMap {
    uint16_t handle;
    bool by_segment;
    uint16_t segment;
    uint16_t offset;
    uint16_t count;
  };
  std::vector<ReturnMap> call_returns_;
  uint16_t return_stub_ = 0;
  uint32_t os_key_ = 0;
  bool os_functions_ = true;
};

}  // namespace vpc::dos

#endif  // VORK_VPC_DOS_EMS_H_
