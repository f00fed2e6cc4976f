#include "command/mem.h"

#include <stdint.h>

#include "platform/dos.h"
#include "platform/near.h"
#include "platform/pc.h"

namespace command {

namespace {

constexpr uint8_t kDosInt = 0x21;
constexpr uint8_t kListOfLists = 0x52;
constexpr uint16_t kGetLink = 0x5802;
constexpr uint16_t kSetLink = 0x5803;
constexpr uint8_t kMemorySizeInt = 0x12;
constexpr uint8_t kSystemInt = 0x15;
constexpr uint8_t kExtendedSize = 0x88;
constexpr uint8_t kMultiplexInt = 0x2F;
constexpr uint16_t kXmsInstalled = 0x4300;
constexpr uint8_t kXmsPresent = 0x80;
constexpr uint16_t kXmsEntry = 0x4310;
constexpr uint8_t kXmsQueryFree = 0x08;
constexpr uint16_t kExtendedSizes = 0xE801;
constexpr uint16_t kTrueVersion = 0x3306;
constexpr uint8_t kDosInHma = 0x10;
constexpr uint8_t kGetVector = 0x35;
constexpr uint8_t kSetVector = 0x25;
// A user vector, borrowed for the time of one call: it points at a far call into the XMS
// driver, which the interpreter has no other way to make.
constexpr uint8_t kThunkVector = 0x66;
constexpr uint16_t kThunkOffset = 0x1F0;
constexpr uint8_t kCallFar = 0x9A;
constexpr uint8_t kIret = 0xCF;
constexpr uint8_t kEmsInt = 0x67;
constexpr uint8_t kEmsPageCounts = 0x42;
constexpr uint32_t kEmsPageBytes = 16384;
constexpr uint16_t kDeviceName = 0x0A;
constexpr uint16_t kOwnerDos = 8;
// All of the first megabyte above conventional memory: what upper memory does not use
// is reserved for adapters and ROMs.
constexpr uint32_t kAboveConventionalKb = 384;
constexpr uint32_t kHmaKb = 64;
constexpr int kMaxBlocks = 4096;

struct Figures {
  uint32_t total = 0;
  uint32_t free = 0;
};

struct Report {
  Figures conventional, upper;
  uint32_t largest_conventional = 0;
  uint32_t largest_upper = 0;
  bool xms = false;
  uint32_t extended_kb = 0;
  uint32_t xms_free_kb = 0;
  bool ems = false;
  uint32_t ems_total = 0, ems_free = 0;
};

void Out(const char* text) {
  int n = 0;
  while (text[n] != '\0') ++n;
  platform::DosWrite(platform::kStdOut, text, static_cast<uint16_t>(n));
}

// `value` with thousands separated by commas, right-aligned in `width`, then `suffix`.
void Number(uint32_t value, int width, const char* suffix) {
  char digits[16];
  int n = 0;
  int since_comma = 0;
  do {
    if (since_comma == 3) {
      digits[n++] = ',';
      since_comma = 0;
    }
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
    ++since_comma;
  } while (value != 0);
  char line[24];
  int at = 0;
  for (int pad = n; pad < width && at < 16; ++pad) line[at++] = ' ';
  while (n > 0) line[at++] = digits[--n];
  line[at] = '\0';
  Out(line);
  Out(suffix);
}

uint32_t Kb(uint32_t bytes) {
  return (bytes + 512) / 1024;
}

void Padded(const char* text, int width) {
  Out(text);
  int n = 0;
  while (text[n] != '\0') ++n;
  for (; n < width; ++n) Out(" ");
}

void Row(const char* name, uint32_t total_kb, uint32_t used_kb, uint32_t free_kb) {
  Padded(name, 17);
  Number(total_kb, 7, "K");
  Number(used_kb, 9, "K");
  Number(free_kb, 9, "K\r\n");
}

void Largest(const char* what, uint32_t bytes) {
  Padded(what, 36);
  Number(Kb(bytes), 5, "K ");
  char open[2] = {'(', '\0'};
  // The byte count sits in a field of its own, as MEM lines it up.
  uint32_t digits = 1;
  for (uint32_t v = bytes; v >= 10; v /= 10) ++digits;
  uint32_t width = digits + (digits - 1) / 3;
  for (uint32_t pad = width; pad < 7; ++pad) Out(" ");
  Out(open);
  Number(bytes, 0, " bytes)\r\n");
}

// Walks DOS's chain with upper memory linked in for the walk.
void ReadChain(Report* report) {
  pc::Regs regs;
  regs.ax = pc::Word(kListOfLists, 0);
  pc::Int(kDosInt, regs);
  uint16_t mcb = pc::PeekW(regs.es, static_cast<uint16_t>(regs.bx - 2));
  pc::Regs link;
  link.ax = kGetLink;
  pc::Int(kDosInt, link);
  bool was_linked = !link.carry() && link.al() == 1;
  pc::Regs set;
  set.ax = kSetLink;
  set.bx = 1;
  pc::Int(kDosInt, set);

  pc::Regs size;
  pc::Int(kMemorySizeInt, size);
  uint32_t top = static_cast<uint32_t>(size.ax) * 64;
  report->conventional.total = static_cast<uint32_t>(size.ax) * 1024;
  for (int i = 0; i < kMaxBlocks; ++i) {
    uint8_t type = pc::PeekB(mcb, 0);
    if (type != 'M' && type != 'Z') break;
    uint16_t owner = pc::PeekW(mcb, 1);
    uint32_t paragraphs = pc::PeekW(mcb, 3);
    bool hole = owner == kOwnerDos && pc::PeekB(mcb, 8) == 'S' && pc::PeekB(mcb, 9) == 'C';
    uint32_t bytes = paragraphs * 16;
    if (mcb + 1u >= top && !hole) {
      report->upper.total += bytes + 16;
      if (owner == 0) {
        report->upper.free += bytes;
        if (bytes > report->largest_upper) report->largest_upper = bytes;
      }
    } else if (owner == 0 && mcb + 1u < top) {
      report->conventional.free += bytes;
      if (bytes > report->largest_conventional) report->largest_conventional = bytes;
    }
    if (type == 'Z') break;
    mcb = static_cast<uint16_t>(mcb + 1 + paragraphs);
  }
  set.ax = kSetLink;
  set.bx = was_linked ? 1 : 0;
  pc::Int(kDosInt, set);
}

// Calls the XMS driver's entry with `regs`, through the borrowed vector.
void XmsCall(pc::Regs& regs) {
  pc::Regs entry;
  entry.ax = kXmsEntry;
  pc::Int(kMultiplexInt, entry);
  uint16_t segment = platform::ScratchSegment();
  uint16_t at = static_cast<uint16_t>(platform::ScratchOffset() + kThunkOffset);
  const uint8_t thunk[] = {kCallFar,
                           static_cast<uint8_t>(entry.bx),
                           static_cast<uint8_t>(entry.bx >> 8),
                           static_cast<uint8_t>(entry.es),
                           static_cast<uint8_t>(entry.es >> 8),
                           kIret};
  for (uint16_t i = 0; i < sizeof thunk; ++i) {
    pc::PokeB(segment, static_cast<uint16_t>(at + i), thunk[i]);
  }
  pc::Regs saved;
  saved.ax = pc::Word(kGetVector, kThunkVector);
  pc::Int(kDosInt, saved);
  pc::Regs set;
  set.ax = pc::Word(kSetVector, kThunkVector);
  set.ds = segment;
  set.dx = at;
  pc::Int(kDosInt, set);
  pc::Int(kThunkVector, regs);
  set.ds = saved.es;
  set.dx = saved.bx;
  pc::Int(kDosInt, set);
}

void ReadDrivers(Report* report) {
  // All of extended memory, as the BIOS counts it; an XMS driver owns it and leaves
  // INT 15h 88h none to report, so the larger form comes first.
  pc::Regs sizes;
  sizes.ax = kExtendedSizes;
  sizes.flags = static_cast<uint16_t>(sizes.flags | pc::kCarryFlag);
  pc::Int(kSystemInt, sizes);
  if (!sizes.carry()) {
    report->extended_kb = sizes.ax + static_cast<uint32_t>(sizes.bx) * 64;
  } else {
    pc::Regs extended;
    extended.ax = pc::Word(kExtendedSize, 0);
    extended.flags = static_cast<uint16_t>(extended.flags | pc::kCarryFlag);
    pc::Int(kSystemInt, extended);
    if (!extended.carry()) report->extended_kb = extended.ax;
  }

  pc::Regs xms;
  xms.ax = kXmsInstalled;
  pc::Int(kMultiplexInt, xms);
  report->xms = xms.al() == kXmsPresent;
  if (report->xms) {
    pc::Regs query;
    query.ax = pc::Word(kXmsQueryFree, 0);
    XmsCall(query);
    report->xms_free_kb = query.dx;
  }

  // An EMS driver is a device named EMMXXXX0 in the segment its interrupt points into.
  uint16_t segment = pc::PeekW(0, kEmsInt * 4 + 2);
  const char kName[] = "EMMXXXX0";
  bool named = true;
  for (uint16_t i = 0; i < 8; ++i) {
    if (pc::PeekB(segment, static_cast<uint16_t>(kDeviceName + i)) != kName[i]) named = false;
  }
  if (named) {
    pc::Regs pages;
    pages.ax = pc::Word(kEmsPageCounts, 0);
    pc::Int(kEmsInt, pages);
    if (pages.ah() == 0) {
      report->ems = true;
      report->ems_total = pages.dx * kEmsPageBytes;
      report->ems_free = pages.bx * kEmsPageBytes;
    }
  }
}

}  // namespace

void MemReport() {
  Report r;
  ReadChain(&r);
  ReadDrivers(&r);

  uint32_t conventional_kb = Kb(r.conventional.total);
  uint32_t conventional_free_kb = Kb(r.conventional.free);
  uint32_t upper_kb = Kb(r.upper.total);
  uint32_t upper_free_kb = Kb(r.upper.free);
  uint32_t reserved_kb = upper_kb < kAboveConventionalKb ? kAboveConventionalKb - upper_kb : 0;
  // Without an XMS driver to ask, the extended memory the BIOS reports counts as free.
  uint32_t extended_kb = r.extended_kb;
  // A BIOS that knows only 88h, which the XMS driver answers with none: the driver's
  // free memory and the HMA are there at least.
  if (r.xms && extended_kb < r.xms_free_kb + kHmaKb) extended_kb = r.xms_free_kb + kHmaKb;
  uint32_t extended_free_kb = r.xms ? r.xms_free_kb : r.extended_kb;
  if (extended_free_kb > extended_kb) extended_free_kb = extended_kb;

  Out("\r\nMemory Type        Total  =   Used  +   Free\r\n");
  Out("----------------  -------   -------   -------\r\n");
  Row("Conventional", conventional_kb, conventional_kb - conventional_free_kb,
      conventional_free_kb);
  Row("Upper", upper_kb, upper_kb - upper_free_kb, upper_free_kb);
  Row("Reserved", reserved_kb, reserved_kb, 0);
  Row(r.xms ? "Extended (XMS)" : "Extended", extended_kb, extended_kb - extended_free_kb,
      extended_free_kb);
  Out("----------------  -------   -------   -------\r\n");
  uint32_t total_kb = conventional_kb + upper_kb + reserved_kb + extended_kb;
  uint32_t free_kb = conventional_free_kb + upper_free_kb + extended_free_kb;
  Row("Total memory", total_kb, total_kb - free_kb, free_kb);
  Out("\r\n");
  uint32_t under_kb = conventional_kb + upper_kb;
  uint32_t under_free_kb = conventional_free_kb + upper_free_kb;
  Row("Total under 1 MB", under_kb, under_kb - under_free_kb, under_free_kb);
  Out("\r\n");
  if (r.ems) {
    Largest("Total Expanded (EMS)", r.ems_total);
    Largest("Free Expanded (EMS)", r.ems_free);
    Out("\r\n");
  }
  Largest("Largest executable program size", r.largest_conventional);
  Largest("Largest free upper memory block", r.largest_upper);
  pc::Regs version;
  version.ax = kTrueVersion;
  pc::Int(kDosInt, version);
  if (version.al() != 0xFF && (version.dh() & kDosInHma) != 0) {
    Out("MS-DOS is resident in the high memory area.\r\n");
  }
}

}  // namespace command
