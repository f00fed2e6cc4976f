// DOS's own tables and the services that hand them out: the list of lists, the drive
// parameter blocks and allocation figures, the InDOS flag and the swappable data area,
// country information for the United States on code page 437, the code page, truename,
// extended open, the PSP services and what a DOS without a network answers. Layouts
// follow the MS-DOS 5 Programmer's Reference and Ralf Brown's Interrupt List.
#include <algorithm>

#include "vpc/dos/kernel.h"

namespace vpc::dos {

namespace {

// DOS's data below the chain, at kDosDataSegment. Loaded high, DOS keeps only this
// segment's first 256 bytes low, so everything of its own fits there.
constexpr uint16_t kListOffset = 0x0010;
constexpr uint16_t kListFirstDpb = 0x00;
constexpr uint16_t kListSectorBytes = 0x10;
constexpr uint16_t kListCds = 0x16;
constexpr uint16_t kListBlockDevices = 0x20;
constexpr uint16_t kListLastDrive = 0x21;
constexpr uint16_t kListBuffers = 0x3F;
constexpr uint16_t kListBootDrive = 0x43;
constexpr uint16_t kListDwordMoves = 0x44;
constexpr uint16_t kListExtendedKb = 0x45;
// The swappable data area: the critical error flag, then InDOS.
constexpr uint16_t kSdaOffset = 0x0060;
// Holds the fields below, the last being the drive byte at 16h. The area ends at 60h + 18h = 78h,
// short of the parameter blocks at 80h.
constexpr uint16_t kSdaSize = 0x18;
constexpr uint16_t kSdaInDos = 0x01;
constexpr uint16_t kSdaLastError = 0x04;
constexpr uint16_t kSdaDta = 0x0C;
constexpr uint16_t kSdaPsp = 0x10;
constexpr uint16_t kSdaReturnCode = 0x14;
constexpr uint16_t kSdaDrive = 0x16;
constexpr uint16_t kDpbOffset = 0x0080;
// Two blocks stand back to back, C: at 80h and Z: at A1h, and end at C2h, below the double-byte
// table at C4h. A longer block would run into it.
constexpr uint16_t kDpbSize = 0x21;
constexpr uint16_t kDbcsOffset = 0x00C4;
// The 24 bytes of kTerminatorTable end at E0h, within the 256 that stay low.
constexpr uint16_t kTerminatorsOffset = 0x00C8;
// In the kernel's own block, past the root's transfer area.
constexpr uint16_t kUpperTableOffset = 0x2E00;
// The upper-case table takes 2 + 80h bytes and ends at 2E82h, so the two do not overlap.
constexpr uint16_t kCollateOffset = 0x2E90;

// DPB fields (DOS 4 and later).
constexpr uint16_t kDpbDrive = 0x00;
constexpr uint16_t kDpbUnit = 0x01;
constexpr uint16_t kDpbSectorBytes = 0x02;
constexpr uint16_t kDpbClusterMask = 0x04;
constexpr uint16_t kDpbClusterShift = 0x05;
constexpr uint16_t kDpbReserved = 0x06;
constexpr uint16_t kDpbFats = 0x08;
constexpr uint16_t kDpbRootEntries = 0x09;
constexpr uint16_t kDpbFirstData = 0x0B;
constexpr uint16_t kDpbHighestCluster = 0x0D;
constexpr uint16_t kDpbFatSectors = 0x0F;
constexpr uint16_t kDpbFirstDirectory = 0x11;
constexpr uint16_t kDpbDevice = 0x13;
constexpr uint16_t kDpbMedia = 0x17;
constexpr uint16_t kDpbAccessed = 0x18;
constexpr uint16_t kDpbNext = 0x19;
constexpr uint16_t kDpbFreeSearch = 0x1D;
constexpr uint16_t kDpbFreeClusters = 0x1F;
constexpr uint8_t kMediaFixed = 0xF8;

constexpr uint16_t kCountryUsa = 1;
constexpr uint16_t kCodePage437 = 437;
constexpr uint16_t kCountryInfoSize = 34;
constexpr uint16_t kCountryCaseMap = 0x12;

// What code page 437 makes of its letters from 80h up in upper case, as the United
// States table of DOS has it: accented small letters lose their accent unless the code
// page holds the capital.
constexpr uint8_t kUpper437[128] = {
    0x80, 0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,
    0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// The characters that end a file name, after the bounds of the characters a name may
// hold: the filename terminator table.
const uint8_t kTerminatorTable[] = {0x16, 0x00, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x20,
                                    0x02, 0x0E, '.',  '"',  '/',  '\\', '[',  ']',
                                    ':',  '|',  '<',  '>',  '+',  '=',  ';',  ','};

// Sort order: small letters with capitals, accented capitals with their plain letter.
uint8_t Collate437(uint8_t ch) {
  // Folding case first means the switch has to know capitals only: 82h becomes 90h and sorts as
  // 'E'. What is not listed sorts by its upper-case code.
  uint8_t upper = UpperCase437(ch);
  switch (upper) {
    case 0x80: return 'C';
    case 0x8E:
    case 0x8F:
    case 0x92: return 'A';
    case 0x90: return 'E';
    case 0x99: return 'O';
    case 0x9A: return 'U';
    case 0xA5: return 'N';
    default: return upper;
  }
}

}  // namespace

// The table starts at 80h, so 84h reads entry 4 and gives 8Eh. Below 80h only a to z change.
uint8_t UpperCase437(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 'a' + 'A');
  return ch >= 0x80 ? kUpper437[ch - 0x80] : ch;
}

// Writes the tables that programs reach through pointers. root_psp_ must be set by now, because
// the two long tables go into the root's block, and so must the drives, which FillDpb asks for
// their space. It also registers the case map routine whose address WriteCountryInfo hands out.
void Kernel::InstallSystemTables() {
  Memory& m = machine_.memory();
  const uint16_t seg = kDosDataSegment;
  const uint16_t list = kListOffset;
  // A far pointer lies in memory with the offset first, so the segment goes in the upper half of
  // the 32-bit value.
  m.Write32(Linear(seg, list + kListFirstDpb), static_cast<uint32_t>(seg) << 16 | kDpbOffset);
  m.Write16(seg, list + kListSectorBytes, 512);
  // The kernel keeps its current directories itself: no CDS array to walk.
  m.Write32(Linear(seg, list + kListCds), 0xFFFFFFFFu);
  // Matches the chain of two parameter blocks filled in below.
  m.Write8(seg, list + kListBlockDevices, 2);
  m.Write8(seg, list + kListLastDrive, 26);
  m.Write16(seg, list + kListBuffers, 15);
  // Counts A: as 1 where kDriveC counts it as 0, so C: is 3 here.
  m.Write8(seg, list + kListBootDrive, kDriveC + 1);
  m.Write8(seg, list + kListDwordMoves, machine_.options().cpu == CpuModel::k8086 ? 0 : 1);
  // In KiB, held at FFFFh when the size does not fit the word.
  m.Write16(seg, list + kListExtendedKb,
            static_cast<uint16_t>(std::min<uint64_t>(m.extended_size() / 1024, 0xFFFF)));
  for (uint16_t i = 0; i < kSdaSize; ++i) m.Write8(seg, static_cast<uint16_t>(kSdaOffset + i), 0);
  for (int drive : {kDriveC, kDriveZ}) FillDpb(drive);
  // A length word of 0 and then the pair of zeros that ends the list: code page 437 has no lead
  // bytes.
  m.Write32(Linear(seg, kDbcsOffset), 0);
  for (uint16_t i = 0; i < sizeof kTerminatorTable; ++i) {
    m.Write8(seg, static_cast<uint16_t>(kTerminatorsOffset + i), kTerminatorTable[i]);
  }
  // The length word comes first. The entries cover 80h to FFh, so a reader subtracts 80h from the
  // character; the collating table below covers all 256.
  m.Write16(root_psp_, kUpperTableOffset, 0x80);
  for (uint16_t i = 0; i < 0x80; ++i) {
    m.Write8(root_psp_, static_cast<uint16_t>(kUpperTableOffset + 2 + i), kUpper437[i]);
  }
  m.Write16(root_psp_, kCollateOffset, 0x100);
  for (uint16_t i = 0; i < 0x100; ++i) {
    m.Write8(root_psp_, static_cast<uint16_t>(kCollateOffset + 2 + i),
             Collate437(static_cast<uint8_t>(i)));
  }
  // The country table's case map routine: AL from 80h up in upper case, far called.
  case_map_offset_ = machine_.AddFarService("dos case map", [](Registers& r) {
    // Characters below 80h come back unchanged, even small letters.
    if (r.al() >= 0x80) r.set_al(UpperCase437(r.al()));
  });
}

// Anything but Z: gives the block of C:, so callers pass one of these two drives; the register
// services check that through Figures first.
uint16_t Kernel::DpbOffset(int drive) const {
  return static_cast<uint16_t>(kDpbOffset + (drive == kDriveZ ? kDpbSize : 0));
}

// Turns a drive's byte counts into sector and cluster figures that fit 16-bit registers. Returns
// false for a drive other than C: or Z:, or when the drive cannot tell its space, and then leaves
// `figures` untouched.
bool Kernel::Figures(int drive, DiskFigures* figures) {
  DriveSpace space;
  if ((drive != kDriveC && drive != kDriveZ) || DriveOf(drive)->Space(&space) != DosError::kNone) {
    return false;
  }
  // The smallest cluster (of 512-byte sectors) that counts the whole drive in 16 bits,
  // so that a small drive reads exactly and a large one as the 2 GiB a DOS 5 drive has
  // at most.
  constexpr uint64_t kSectorBytes = 512;
  constexpr uint64_t kMostSectorsPerCluster = 64;
  constexpr uint64_t kMostClusters = 0xFFFF;
  uint64_t sectors_per_cluster = 1;
  // For 100 MiB, 1 sector per cluster gives 204800 clusters, 2 give 102400 and 4 give 51200, which
  // fits, so the loop stops at 4.
  while (sectors_per_cluster < kMostSectorsPerCluster &&
         space.total_bytes / (sectors_per_cluster * kSectorBytes) > kMostClusters) {
    sectors_per_cluster *= 2;
  }
  uint64_t cluster_bytes = sectors_per_cluster * kSectorBytes;
  // At 64 sectors a cluster is 32 KiB and the loop can go no higher; a drive of more than 2 GiB is
  // held at FFFFh clusters here.
  uint64_t total = std::min(space.total_bytes / cluster_bytes, kMostClusters);
  figures->sectors_per_cluster = static_cast<uint16_t>(sectors_per_cluster);
  figures->bytes_per_sector = static_cast<uint16_t>(kSectorBytes);
  figures->total_clusters = static_cast<uint16_t>(total);
  // Capped by the total, so a large drive does not report more free clusters than it has.
  figures->free_clusters = static_cast<uint16_t>(std::min(space.free_bytes / cluster_bytes, total));
  return true;
}

// Rebuilds the drive's whole parameter block from fresh figures. The services that hand out its
// address call this first, so a program sees the free space of that moment. The FAT and root
// directory positions are worked out from the cluster count, as if the drive were a FAT16 volume.
void Kernel::FillDpb(int drive) {
  Memory& m = machine_.memory();
  const uint16_t seg = kDosDataSegment;
  const uint16_t at = DpbOffset(drive);
  DiskFigures figures;
  if (!Figures(drive, &figures)) figures = DiskFigures{};
  auto put8 = [&](uint16_t field, unsigned value) {
    m.Write8(seg, static_cast<uint16_t>(at + field), static_cast<uint8_t>(value));
  };
  auto put16 = [&](uint16_t field, unsigned value) {
    m.Write16(seg, static_cast<uint16_t>(at + field), static_cast<uint16_t>(value));
  };
  // The power of two behind the cluster size: 4 sectors give a shift of 2 and a mask of 3.
  uint8_t shift = 0;
  while ((1u << shift) < figures.sectors_per_cluster) ++shift;
  // A FAT of 16-bit entries for the clusters, two copies, a root of 512 entries.
  const unsigned fat_sectors = (figures.total_clusters + 2u) * 2 / 512 + 1;
  // One reserved sector comes before the FATs. For 51200 clusters a FAT takes 102404 / 512 + 1 =
  // 201 sectors, so the root starts at 1 + 402 = 403 and the data, 32 sectors later, at 435.
  const unsigned first_directory = 1 + 2 * fat_sectors;
  put8(kDpbDrive, drive);
  put8(kDpbUnit, drive == kDriveZ ? 1 : 0);
  put16(kDpbSectorBytes, figures.bytes_per_sector);
  put8(kDpbClusterMask, figures.sectors_per_cluster - 1);
  put8(kDpbClusterShift, shift);
  put16(kDpbReserved, 1);
  put8(kDpbFats, 2);
  put16(kDpbRootEntries, 512);
  put16(kDpbFirstDirectory, first_directory);
  put16(kDpbFirstData, first_directory + 512 * 32 / 512);
  // Clusters are numbered from 2, so 51200 of them end at 51201. With the count at its cap the sum
  // would pass 16 bits and is held at FFFFh.
  put16(kDpbHighestCluster, std::min(figures.total_clusters + 1u, 0xFFFFu));
  put16(kDpbFatSectors, fat_sectors);
  m.Write32(Linear(seg, static_cast<uint16_t>(at + kDpbDevice)), 0xFFFFFFFFu);
  put8(kDpbMedia, kMediaFixed);
  put8(kDpbAccessed, 0);
  // C: links to Z:, and FFFF:FFFF ends the chain there.
  const uint32_t next =
      drive == kDriveC ? static_cast<uint32_t>(seg) << 16 | DpbOffset(kDriveZ) : 0xFFFFFFFFu;
  m.Write32(Linear(seg, static_cast<uint16_t>(at + kDpbNext)), next);
  put16(kDpbFreeSearch, 0xFFFF);
  put16(kDpbFreeClusters, figures.free_clusters);
}

// drive_number 0 is the current drive and 1 is A:, so 3 becomes drive 2, C:. DS:BX points at the
// media byte inside the refreshed parameter block. Failure shows as AL = FFh and does not go
// through SetError.
void Kernel::DriveAllocation(Registers& r, uint8_t drive_number) {
  int drive = drive_number == 0 ? current_drive_ : drive_number - 1;
  DiskFigures figures;
  if (!Figures(drive, &figures)) {
    r.set_al(0xFF);
    return;
  }
  FillDpb(drive);
  r.set_al(static_cast<uint8_t>(figures.sectors_per_cluster));
  r.cx() = figures.bytes_per_sector;
  r.dx() = figures.total_clusters;
  r.ds() = kDosDataSegment;
  r.bx() = static_cast<uint16_t>(DpbOffset(drive) + kDpbMedia);
}

// Numbers the drives and reports failure as DriveAllocation does, but DS:BX points at the start of
// the parameter block.
void Kernel::DriveParameters(Registers& r, uint8_t drive_number) {
  int drive = drive_number == 0 ? current_drive_ : drive_number - 1;
  DiskFigures figures;
  if (!Figures(drive, &figures)) {
    r.set_al(0xFF);
    return;
  }
  FillDpb(drive);
  r.set_al(0);
  r.ds() = kDosDataSegment;
  r.bx() = DpbOffset(drive);
}

// A program multiplies AX, BX and CX for the free bytes: 4 * 10000 * 512 = 20480000. FFFFh in AX
// cannot be mistaken for a cluster size, which is 64 sectors at most.
void Kernel::FreeSpace(Registers& r) {
  int drive = r.dl() == 0 ? current_drive_ : r.dl() - 1;
  DiskFigures figures;
  if (!Figures(drive, &figures)) {
    r.ax() = 0xFFFF;
    return;
  }
  r.ax() = figures.sectors_per_cluster;
  r.bx() = figures.free_clusters;
  r.cx() = figures.bytes_per_sector;
  r.dx() = figures.total_clusters;
}

void Kernel::InDosAddress(Registers& r) {
  r.es() = kDosDataSegment;
  // 60h + 1 = 61h. The byte just before it is the critical error flag, which programs read at BX -
  // 1.
  r.bx() = kSdaOffset + kSdaInDos;
}

// Builds the full 34-byte record on the host and writes no more than `size` bytes of it. Fields
// not set stay 0, and for the date and time formats that 0 is itself the value for the United
// States.
void Kernel::WriteCountryInfo(uint16_t segment, uint16_t offset, uint16_t size) {
  uint8_t info[kCountryInfoSize] = {};
  // Month, day, year; "$" before the amount with two decimals; 12-hour clock.
  info[0x02] = '$';
  info[0x07] = ',';
  info[0x09] = '.';
  info[0x0B] = '-';
  info[0x0D] = ':';
  info[0x10] = 2;
  // A far pointer to the routine registered in InstallSystemTables, offset before segment and low
  // byte first.
  info[kCountryCaseMap] = static_cast<uint8_t>(case_map_offset_);
  info[kCountryCaseMap + 1] = static_cast<uint8_t>(case_map_offset_ >> 8);
  info[kCountryCaseMap + 2] = static_cast<uint8_t>(kRomSegment);
  info[kCountryCaseMap + 3] = static_cast<uint8_t>(kRomSegment >> 8);
  info[0x16] = ',';
  Memory& m = machine_.memory();
  for (uint16_t i = 0; i < std::min(size, kCountryInfoSize); ++i) {
    m.Write8(segment, static_cast<uint16_t>(offset + i), info[i]);
  }
}

// AL = FFh means the country number is in BX, which makes room for numbers that do not fit a byte;
// 0 asks for the current country. DX = FFFFh turns the call from a query into a setting, which
// writes nothing to memory.
void Kernel::CountryInfo(Registers& r) {
  uint16_t country = r.al() == 0xFF ? r.bx() : r.al();
  bool known = country == 0 || country == kCountryUsa;
  if (r.dx() == 0xFFFF) {
    // Setting the country: only the one DOS has.
    if (!known) SetError(r, DosError::kFileNotFound);
    return;
  }
  if (!known) {
    SetError(r, DosError::kFileNotFound);
    return;
  }
  WriteCountryInfo(r.ds(), r.dx(), kCountryInfoSize);
  r.bx() = kCountryUsa;
  r.ax() = kCountryUsa;
}

// Two groups of functions. Those from 20h, and their twins from A0h, convert or test characters
// and return at once. Those from 01h to 07h fill the buffer at ES:DI, and the checks of country,
// code page and buffer size apply to them alone.
void Kernel::ExtendedCountry(Registers& r) {
  Memory& m = machine_.memory();
  const uint8_t function = r.al();
  auto capitalize = [](uint8_t ch) { return UpperCase437(ch); };
  switch (function) {
    case 0x20:
    case 0xA0: r.set_dl(capitalize(r.dl())); return;
    case 0x21:
    case 0xA1:
      for (uint16_t i = 0; i < r.cx(); ++i) {
        uint16_t at = static_cast<uint16_t>(r.dx() + i);
        m.Write8(r.ds(), at, capitalize(m.Read8(r.ds(), at)));
      }
      return;
    case 0x22:
    case 0xA2:
      // Goes on to the NUL. The bound ends the loop when the segment holds none, as offsets wrap
      // at 64 KiB.
      for (uint16_t i = 0; i < 0xFFFF; ++i) {
        uint16_t at = static_cast<uint16_t>(r.dx() + i);
        uint8_t ch = m.Read8(r.ds(), at);
        if (ch == 0) break;
        m.Write8(r.ds(), at, capitalize(ch));
      }
      return;
    case 0x23: {
      uint8_t ch = capitalize(r.dl());
      // Answers a yes or no prompt: 'y' and 'Y' give 1, 'n' and 'N' give 0, anything else 2.
      r.ax() = ch == 'Y' ? 1 : ch == 'N' ? 0 : 2;
      return;
    }
    default: break;
  }
  // FFFFh stands for the current country or code page.
  const bool country_ok = r.dx() == 0xFFFF || r.dx() == 0 || r.dx() == kCountryUsa;
  const bool page_ok = r.bx() == 0xFFFF || r.bx() == kCodePage437;
  if (function < 0x01 || function > 0x07 || function == 0x03) {
    SetError(r, DosError::kInvalidFunction);
    return;
  }
  if (!country_ok || !page_ok) {
    SetError(r, DosError::kFileNotFound);
    return;
  }
  // The smallest answer is 5 bytes: the function number and a far pointer.
  if (r.cx() < 5) {
    SetError(r, DosError::kInvalidFunction);
    return;
  }
  m.Write8(r.es(), r.di(), function);
  if (function == 0x01) {
    // The country's identity, then its table: 7 bytes and 34.
    uint16_t size = std::min<uint16_t>(r.cx(), 7 + kCountryInfoSize);
    // The length word leaves out itself and the function byte before it: 7 + 34 - 3 = 38. Code
    // page 437 is 01B5h, stored as B5h 01h.
    uint8_t head[7] = {0x01,
                       7 + kCountryInfoSize - 3,
                       0,
                       kCountryUsa,
                       0,
                       static_cast<uint8_t>(kCodePage437),
                       static_cast<uint8_t>(kCodePage437 >> 8)};
    // Starts at 1 because the function byte is already written. A buffer of 20 bytes gets these 7
    // and the first 13 of the country record.
    for (uint16_t i = 1; i < std::min<uint16_t>(size, 7); ++i) {
      m.Write8(r.es(), static_cast<uint16_t>(r.di() + i), head[i]);
    }
    if (size > 7) WriteCountryInfo(r.es(), static_cast<uint16_t>(r.di() + 7), size - 7);
    r.cx() = size;
    r.ax() = kCountryUsa;
    return;
  }
  uint16_t segment = kDosDataSegment, offset = 0;
  // Characters and file names share one upper-case table, so 02h and 04h give the same pointer.
  // The default is 07h, as 01h has returned and 03h was refused.
  switch (function) {
    case 0x02:
    case 0x04: segment = root_psp_, offset = kUpperTableOffset; break;
    case 0x05: offset = kTerminatorsOffset; break;
    case 0x06: segment = root_psp_, offset = kCollateOffset; break;
    default: offset = kDbcsOffset; break;
  }
  m.Write16(r.es(), static_cast<uint16_t>(r.di() + 1), offset);
  m.Write16(r.es(), static_cast<uint16_t>(r.di() + 3), segment);
  r.cx() = 5;
  r.ax() = kCountryUsa;
}

// 01h reports the active code page in BX and the system's in DX. 02h accepts the one page there is
// and changes nothing.
void Kernel::CodePage(Registers& r) {
  if (r.al() == 0x01) {
    r.bx() = kCodePage437;
    r.dx() = kCodePage437;
  } else if (r.al() == 0x02) {
    if (r.bx() != kCodePage437) SetError(r, DosError::kFileNotFound);
  } else {
    SetError(r, DosError::kInvalidFunction);
  }
}

void Kernel::DbcsTable(Registers& r) {
  if (r.al() == 0x00) {
    r.ds() = kDosDataSegment;
    // Points past the length word, straight at the pair of zeros that ends the empty list.
    r.si() = kDbcsOffset + 2;
    r.set_al(0);
  } else if (r.al() == 0x01 || r.al() == 0x02) {
    // The interim console flag means nothing without double-byte characters.
    if (r.al() == 0x02) r.set_dl(0);
    r.set_al(0);
  } else {
    r.set_al(0xFF);
  }
}

// Resolves the name at DS:SI to a full path and writes it with its NUL to ES:DI. The file need not
// exist, since no drive is asked for it, and wildcards may stand in the last component.
void Kernel::Truename(Registers& r) {
  Memory& m = machine_.memory();
  std::string text = ReadString(m, r.ds(), r.si());
  // A drive alone names its current directory.
  if (text.size() == 2 && text[1] == ':') text += '.';
  DosPath path;
  DosError e = ParsePath(text, current_drive_, cwd_, true, &path);
  if (e != DosError::kNone) {
    SetError(r, e == DosError::kInvalidDrive ? DosError::kPathNotFound : e);
    return;
  }
  std::string name;
  if (DeviceFor(path) != DeviceKind::kNone) {
    const std::string& last = path.parts.back();
    // A device is written with a forward slash and without directory or extension: CON.TXT on C:,
    // if taken as a device, becomes C:/CON.
    name =
        std::string(1, static_cast<char>('A' + path.drive)) + ":/" + last.substr(0, last.find('.'));
  } else {
    if (!path.parts.empty()) path.parts.back() = NameOfFcb(ToFcb(path.parts.back()));
    name = PathText(path);
  }
  for (size_t i = 0; i <= name.size(); ++i) {
    m.Write8(r.es(), static_cast<uint16_t>(r.di() + i),
             i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
  }
  r.ax() = 0;
}

// DL holds two choices: the low digit for a file that exists (0 fail, 1 open, 2 replace) and the
// high digit for one that is missing (0 fail, 1 create). So 01h opens existing files only, and 12h
// creates or replaces.
void Kernel::ExtendedOpen(Registers& r) {
  constexpr uint8_t kIfExistsMask = 0x0F;
  constexpr uint8_t kOpenIfExists = 0x01;
  constexpr uint8_t kReplaceIfExists = 0x02;
  constexpr uint8_t kCreateIfMissing = 0x10;
  const uint8_t action = r.dl();
  const uint8_t if_exists = action & kIfExistsMask;
  const uint8_t if_missing = action & 0xF0;
  // An action of 0 would fail whether or not the file exists, so it is refused as a bad call.
  if (r.al() != 0 || r.dh() != 0 || if_exists > kReplaceIfExists || if_missing > kCreateIfMissing ||
      action == 0) {
    SetError(r, DosError::kInvalidFunction);
    return;
  }
  const uint8_t mode = r.bl();
  // The low three bits are the access: 0 read, 1 write, 2 both. The remaining bits go on to
  // OpenPath with the mode.
  if ((mode & 0x07) > 2) {
    SetError(r, DosError::kInvalidAccess);
    return;
  }
  DosPath path;
  DosError e = ResolvePath(r.ds(), r.si(), false, &path);
  if (e != DosError::kNone) {
    SetError(r, e);
    return;
  }
  EntryInfo info;
  // A device counts as existing, and the drive is not asked about it.
  bool exists = DeviceFor(path) != DeviceKind::kNone;
  if (!exists) {
    e = DriveOf(path.drive)->Stat(path.parts, &info);
    // Only a missing file may go on to be created; a missing directory or any other error ends the
    // call here.
    if (e != DosError::kNone && e != DosError::kFileNotFound) {
      SetError(r, e);
      return;
    }
    exists = e == DosError::kNone;
  }
  // What CX reports on success: 1 opened, 2 created, 3 replaced.
  uint16_t handle = 0, status = 0;
  if (exists && if_exists == 0) {
    e = DosError::kFileExists;
  } else if (exists && if_exists == kOpenIfExists) {
    e = OpenPath(path, mode, false, false, &handle);
    status = 1;
  } else if (exists) {
    e = OpenPath(path, mode, true, false, &handle);
    status = 3;
  } else if (if_missing == 0) {
    e = DosError::kFileNotFound;
  } else {
    e = OpenPath(path, mode, true, true, &handle);
    status = 2;
  }
  if (e != DosError::kNone) {
    SetError(r, e);
    return;
  }
  r.ax() = handle;
  r.cx() = status;
}

// 5D06h hands out the swappable data area, 5D0Ah sets the last error, and 5F07h and 5F08h check
// the drive in DL, counted from A: as 0, without changing anything. The rest are refused as
// invalid functions.
void Kernel::Network(Registers& r) {
  Memory& m = machine_.memory();
  const uint16_t function = r.ax();
  if (function == 0x5D06) {
    // A picture of the swappable data area as it stands now; nothing is inside DOS while
    // a program looks.
    const uint16_t seg = kDosDataSegment;
    // The kernel's own variables are what counts; the area mirrors them and is brought up to date
    // at each request.
    m.Write16(seg, kSdaOffset + kSdaLastError, static_cast<uint16_t>(last_error_));
    m.Write16(seg, kSdaOffset + kSdaDta, dta_offset_);
    m.Write16(seg, kSdaOffset + kSdaDta + 2, dta_segment_);
    m.Write16(seg, kSdaOffset + kSdaPsp, current_psp_);
    m.Write16(seg, kSdaOffset + kSdaReturnCode, return_code_);
    m.Write8(seg, kSdaOffset + kSdaDrive, static_cast<uint8_t>(current_drive_));
    r.ds() = seg;
    r.si() = kSdaOffset;
    r.cx() = kSdaSize;
    r.dx() = kSdaSize;
  } else if (function == 0x5D0A) {
    // Takes the first word of the register list at DS:DX, the one for AX, as the error.
    last_error_ = static_cast<DosError>(m.Read16(r.ds(), r.dx()));
  } else if (function == 0x5F07 || function == 0x5F08) {
    if (r.dl() != kDriveC && r.dl() != kDriveZ) SetError(r, DosError::kInvalidDrive);
  } else {
    SetError(r, DosError::kInvalidFunction);
  }
}

// Copies the current PSP to segment DX, parent and environment fields included, and then gives the
// copy the live vectors and its own handle table. The current process stays the same, unlike in
// CreateChildPsp.
void Kernel::CreatePsp(Registers& r) {
  Memory& m = machine_.memory();
  const uint16_t to = r.dx();
  for (uint16_t i = 0; i < 0x100; ++i) m.Write8(to, i, m.Read8(current_psp_, i));
  m.Write32(Linear(to, psp::kTerminateVector), m.Read32(0x22 * 4u));
  m.Write32(Linear(to, psp::kBreakVector), m.Read32(0x23 * 4u));
  m.Write32(Linear(to, psp::kErrorVector), m.Read32(0x24 * 4u));
  // The copy has a handle table of its own, holding the same files.
  const uint32_t from_jft = JftAddress(current_psp_);
  // A copied handle is one more user of its file, so the count goes up. Entries that name no open
  // file become unused. Unlike BuildPsp, the loop does not look at the mode, so private files are
  // carried over too.
  for (uint8_t h = 0; h < kJftSize; ++h) {
    uint8_t slot = h < JftCount(current_psp_) ? m.Read8(from_jft + h) : kUnusedHandle;
    if (slot < files_.size() && files_[slot].refs > 0) {
      ++files_[slot].refs;
    } else {
      slot = kUnusedHandle;
    }
    m.Write8(to, static_cast<uint16_t>(psp::kHandles + h), slot);
  }
  // The copied fields may describe a table elsewhere in memory, so count and pointer are set to
  // the one inside the copy.
  m.Write16(to, psp::kHandleCount, kJftSize);
  m.Write16(to, psp::kHandlePointer, psp::kHandles);
  m.Write16(to, psp::kHandlePointer + 2, to);
}

// Builds a PSP at segment DX with its memory top from SI and makes it current, with the old one as
// parent. The environment segment is shared, not copied, and no Process is pushed, so processes_
// still ends with the program that made the call.
void Kernel::CreateChildPsp(Registers& r) {
  Memory& m = machine_.memory();
  const uint16_t parent = current_psp_;
  uint8_t tail[kTailMax + 1];
  uint8_t length = std::min<uint8_t>(m.Read8(parent, psp::kTail), kTailMax);
  for (uint8_t i = 0; i < length; ++i) {
    tail[i] = m.Read8(parent, static_cast<uint16_t>(psp::kTail + 1 + i));
  }
  BuildPsp(r.dx(), r.si(), parent, m.Read16(parent, psp::kEnvironment), tail, length, true);
  current_psp_ = r.dx();
  r.set_al(0xF0);
}

}  // namespace vpc::dos
