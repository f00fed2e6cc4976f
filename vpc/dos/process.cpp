// Processes: EXEC (load and run a .COM or MZ .EXE, or call a native program), the PSP
// and environment a program gets, and the ways a program ends. Load rules from the
// MS-DOS Encyclopedia ("The MS-DOS EXEC function") and the EXE header description of
// the MS-DOS 5 Programmer's Reference; start-up registers as MS-DOS 5 sets them.
#include <algorithm>
#include <utility>

#include "vpc/devices/keyboard_controller.h"
#include "vpc/dos/kernel.h"

namespace vpc::dos {

// Unwinds the host frames of a program that ends, up to the EXEC that started it.
class Kernel::ProgramExit {
 public:
  ProgramExit(int process_id, uint8_t code, uint8_t type, uint16_t keep)
      : process_id(process_id), code(code), type(type), keep_paragraphs(keep) {}
  // RunProcess compares this id with its own child's. On a mismatch it cleans up that child and
  // rethrows, so one throw can end several nested programs.
  int process_id;
  uint8_t code;
  uint8_t type;  // 0 normal, 1 Ctrl-C, 3 stays resident (the high byte of service 4Dh)
  // Paragraphs to keep, counted from the PSP. RunProcess uses the value only when type is 3.
  uint16_t keep_paragraphs;
};

namespace {

// The least stack a native program gets, at the top of its block.
constexpr uint32_t kNativeStackBytes = 0x400;
constexpr uint8_t kTypeNormal = 0;
constexpr uint8_t kTypeBreak = 1;
constexpr uint8_t kTypeResident = 3;
constexpr uint8_t kFaultReturnCode = 0xFF;
// BuildPsp stores the live vectors 22h to 24h in the PSP, Exec replaces the stored 22h with the
// caller's return address, and EndProcess writes all three back to the interrupt table.
constexpr uint8_t kBreakVector = 0x23;
constexpr uint8_t kTerminateVector = 0x22;
constexpr uint8_t kErrorVector = 0x24;

// 1 MiB, the whole real-mode address range. Exec refuses a larger file before it sizes a buffer
// for it.
constexpr uint32_t kMaxProgramFile = 0x100000;
// A .COM image shares one 64 KiB segment with its 256-byte PSP: 10000h - 100h = FF00h.
constexpr uint32_t kMaxComImage = 0xFF00;
// Paragraphs a .COM needs above its image: room for a small stack.
constexpr uint16_t kComStackParagraphs = 0x10;
// A resident program that asks for less is raised to this, 60h bytes, so the PSP fields below that
// offset stay inside its block.
constexpr uint16_t kMinResidentParagraphs = 6;
constexpr uint16_t kEnvironmentLimit = 0x8000;

// Little-endian word. There is no bounds check here: the caller must know that at + 1 lies inside,
// as ParseExe makes sure with its size and table checks.
uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// C:\GAMES\FOO.EXE gives FOO, used as the memory block's name. A name without a dot comes back
// whole, because find then returns npos.
std::string BaseName(const DosPath& path) {
  std::string name = path.parts.empty() ? "" : path.parts.back();
  return name.substr(0, name.find('.'));
}

// The header fields the loader needs. The image offset and load size are in bytes, min_alloc and
// max_alloc in paragraphs; ss and cs count from the load segment, so Exec adds that before using
// them.
struct ExeHeader {
  uint32_t image_offset;
  uint32_t load_size;
  uint16_t relocations;
  uint16_t relocation_table;
  uint16_t min_alloc;
  uint16_t max_alloc;
  uint16_t ss, sp, ip, cs;
};

// The signature decides, not the extension: an MZ file named FOO.COM loads as an .EXE, and a file
// without the signature is taken as a flat image.
bool IsExe(const std::vector<uint8_t>& file) {
  return file.size() >= 2 &&
         ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
}

// Turns the header's sizes into a range of `file`. On success both the image and the relocation
// table lie inside the file, which lets the load loops in Exec and LoadOverlay index it without
// further checks.
DosError ParseExe(const std::vector<uint8_t>& file, ExeHeader* h) {
  if (file.size() < 0x1C) return DosError::kBadFormat;
  uint16_t last_page = Word(file, 2), pages = Word(file, 4);
  // The page count includes the partly filled last page: 3 pages with 100 bytes in the last make 3
  // * 512 - 512 + 100 = 1124 bytes, header included. A last_page of 0 means that page is full.
  uint32_t image = pages * 512u;
  if (last_page != 0) image = image - 512 + last_page;
  // A file shorter than its header says loads what it has; bytes after the stated size are left
  // out of the image.
  image = std::min<uint32_t>(image, static_cast<uint32_t>(file.size()));
  h->image_offset = Word(file, 8) * 16u;
  if (h->image_offset > image) return DosError::kBadFormat;
  h->load_size = image - h->image_offset;
  h->relocations = Word(file, 6);
  h->relocation_table = Word(file, 0x18);
  if (h->relocation_table + h->relocations * 4u > file.size()) return DosError::kBadFormat;
  h->min_alloc = Word(file, 0x0A);
  h->max_alloc = Word(file, 0x0C);
  h->ss = Word(file, 0x0E);
  h->sp = Word(file, 0x10);
  h->ip = Word(file, 0x14);
  h->cs = Word(file, 0x16);
  return DosError::kNone;
}

}  // namespace

// Gathers the copied strings, the count and the program's path in host memory first, since the
// size is known only at the end and a bad source must not cost an allocation. The new block
// belongs to current_psp_ until the caller passes it to the child with SetOwner.
DosError Kernel::BuildEnvironment(uint16_t source, const std::string& program, uint16_t* segment,
                                  bool high) {
  Memory& m = machine_.memory();
  std::vector<uint8_t> bytes;
  if (source != 0) {
    uint16_t at = 0;
    // Copies up to and including the closing NUL: "A=1" and "B=2" take 4 + 4 + 1 = 9 bytes. A
    // source that shows no end within 32 KiB is refused.
    for (;;) {
      if (at >= kEnvironmentLimit) return DosError::kBadEnvironment;
      uint8_t ch = m.Read8(source, at++);
      bytes.push_back(ch);
      // Two NULs in a row end the block (or one at its very start).
      if (ch == 0 && (bytes.size() == 1 || bytes[bytes.size() - 2] == 0)) break;
    }
    // An empty source gave a single NUL; the second brings it to the same form as no source at
    // all.
    if (bytes.size() == 1) bytes.push_back(0);
  } else {
    bytes = {0, 0};
  }
  // DOS 3 and later: a count of strings that follow (one) and the program's full path.
  bytes.push_back(1);
  bytes.push_back(0);
  for (char ch : program) bytes.push_back(static_cast<uint8_t>(ch));
  bytes.push_back(0);
  // Rounds up to whole paragraphs: 40 bytes take (40 + 15) / 16 = 3.
  uint16_t paragraphs = static_cast<uint16_t>((bytes.size() + 15) / 16);
  uint16_t largest = 0;
  DosError e = high ? arena_.AllocateHigh(paragraphs, current_psp_, segment)
                    : arena_.Allocate(paragraphs, current_psp_, segment, &largest);
  if (e != DosError::kNone) return e;
  for (size_t i = 0; i < bytes.size(); ++i) m.Write8(*segment, static_cast<uint16_t>(i), bytes[i]);
  return DosError::kNone;
}

// Fills the 256 bytes of a PSP; `top` is the segment just past the program's block. With `inherit`
// the child shares the parent's open files, so reference counts in files_ go up here, and
// EndProcess closes those handles again.
void Kernel::BuildPsp(uint16_t segment, uint16_t top, uint16_t parent, uint16_t environment,
                      const uint8_t* tail, uint8_t tail_length, bool inherit) {
  Memory& m = machine_.memory();
  // The memory may hold an earlier program's bytes, and fields not set below must read as zero.
  for (uint16_t i = 0; i < 0x100; ++i) m.Write8(segment, i, 0);
  m.Write8(segment, psp::kInt20, 0xCD);
  m.Write8(segment, psp::kInt20 + 1, 0x20);
  m.Write16(segment, psp::kTopOfMemory, top);
  // The CP/M-style far call into DOS, with the byte values MS-DOS puts there.
  const uint8_t far_call[] = {0x9A, 0xF0, 0xFE, 0x1D, 0xF0};
  for (uint16_t i = 0; i < 5; ++i)
    m.Write8(segment, static_cast<uint16_t>(psp::kFarCall + i), far_call[i]);
  m.Write32(Linear(segment, psp::kTerminateVector), m.Read32(kTerminateVector * 4u));
  m.Write32(Linear(segment, psp::kBreakVector), m.Read32(kBreakVector * 4u));
  m.Write32(Linear(segment, psp::kErrorVector), m.Read32(kErrorVector * 4u));
  m.Write16(segment, psp::kParent, parent);
  // A handle keeps its number in the child. Its entry is an index into files_, shared and not
  // reopened, so parent and child work on the same slot.
  for (uint8_t h = 0; h < kJftSize; ++h) {
    uint8_t entry = kUnusedHandle;
    if (inherit && parent != 0 && h < JftCount(parent)) {
      uint8_t slot = m.Read8(JftAddress(parent) + h);
      // Bit 7 of the open mode marks a file as private to the process that opened it; such a
      // handle shows up as unused in the child.
      if (slot < files_.size() && files_[slot].refs > 0 && (files_[slot].mode & 0x80) == 0) {
        ++files_[slot].refs;
        entry = slot;
      }
    }
    m.Write8(segment, static_cast<uint16_t>(psp::kHandles + h), entry);
  }
  m.Write16(segment, psp::kEnvironment, environment);
  m.Write16(segment, psp::kHandleCount, kJftSize);
  m.Write16(segment, psp::kHandlePointer, psp::kHandles);
  m.Write16(segment, psp::kHandlePointer + 2, segment);
  m.Write32(Linear(segment, psp::kPrevious), 0xFFFFFFFFu);
  m.Write8(segment, psp::kVersion, 5);
  // INT 21h followed by RETF, an entry that programs can reach with a far call.
  m.Write8(segment, psp::kDosCall, 0xCD);
  m.Write8(segment, psp::kDosCall + 1, 0x21);
  m.Write8(segment, psp::kDosCall + 2, 0xCB);
  // Drive byte 0 and eleven blanks make an empty FCB name. Exec copies over it when its caller
  // supplies FCBs.
  for (uint16_t fcb : {psp::kFcb1, psp::kFcb2}) {
    for (uint16_t i = 1; i < 12; ++i) m.Write8(segment, static_cast<uint16_t>(fcb + i), ' ');
  }
  m.Write8(segment, psp::kTail, tail_length);
  for (uint8_t i = 0; i < tail_length; ++i) {
    m.Write8(segment, static_cast<uint16_t>(psp::kTail + 1 + i), tail[i]);
  }
  // A tail of 127 characters fills the PSP to its end and has no room for the CR; the
  // length byte still says where it ends.
  if (tail_length < kTailMax)
    m.Write8(segment, static_cast<uint16_t>(psp::kTail + 1 + tail_length), 0x0D);
}

// Runs the program to its end before returning. The result tells only whether it could be started;
// its exit code is left in return_code_ by RunProcess. The steps that can fail come before
// BuildPsp, so an error return leaves no PSP and no raised file counts behind.
DosError Kernel::Exec(const std::string& path_text, uint16_t block_segment, uint16_t block_offset,
                      Registers& caller) {
  Memory& m = machine_.memory();
  DosPath path;
  DosError e = ParsePath(path_text, current_drive_, cwd_, false, &path);
  if (e == DosError::kInvalidDrive) e = DosError::kPathNotFound;
  if (e != DosError::kNone) return e;
  // A device is not a program, whatever file the host holds under its name.
  if (DeviceFor(path) != DeviceKind::kNone) return DosError::kFileNotFound;
  std::string full = PathText(path);

  // The parameter block holds the environment segment at +0 and far pointers to the command tail
  // at +2 and to two FCBs at +6 and +10.
  uint16_t env_source = m.Read16(block_segment, block_offset);
  uint16_t tail_offset = m.Read16(block_segment, static_cast<uint16_t>(block_offset + 2));
  uint16_t tail_segment = m.Read16(block_segment, static_cast<uint16_t>(block_offset + 4));
  uint8_t tail[128];
  uint8_t tail_length = std::min<uint8_t>(m.Read8(tail_segment, tail_offset), kTailMax);
  for (uint8_t i = 0; i < tail_length; ++i) {
    tail[i] = m.Read8(tail_segment, static_cast<uint16_t>(tail_offset + 1 + i));
  }

  // Native programs are looked up by their full canonical path and win over a file of the same
  // name; `file` then stays empty.
  auto native = native_programs_.find(full);
  std::vector<uint8_t> file;
  if (native == native_programs_.end()) {
    std::unique_ptr<FileObject> object;
    e = DriveOf(path.drive)->Open(path.parts, Access::kRead, &object);
    if (e != DosError::kNone) return e;
    uint32_t size = object->Size();
    if (size > kMaxProgramFile) return DosError::kNotEnoughMemory;
    file.resize(size);
    uint32_t got = 0;
    e = object->Read(0, file.data(), size, &got);
    if (e != DosError::kNone) return e;
    file.resize(got);
  }

  // Segment 0 asks for a copy of the parent's environment. If the parent has none either, 0 goes
  // on to BuildEnvironment, which makes an empty one.
  if (env_source == 0) env_source = m.Read16(current_psp_, psp::kEnvironment);
  uint16_t environment = 0;
  // Comes before the program's block: a .COM takes the largest free block whole, which could leave
  // no room for the environment.
  e = BuildEnvironment(env_source, full, &environment, native != native_programs_.end());
  if (e != DosError::kNone) return e;

  auto process = std::make_unique<Process>();
  process->id = next_process_id_++;
  process->path = full;
  Registers regs;
  // Interrupts enabled (bit 9), bit 1 set as on any x86, and bits 12 to 15 set as an 8086 shows
  // them.
  regs.flags = static_cast<uint16_t>(0xF202);
  uint16_t block = 0, paragraphs = 0;
  if (native != native_programs_.end()) {
    process->native = true;
    process->entry = native->second.entry;
    paragraphs = native->second.paragraphs;
    process->paragraphs = paragraphs;
    e = arena_.AllocateHigh(paragraphs, current_psp_, &block);
  } else if (IsExe(file)) {
    ExeHeader h{};
    e = ParseExe(file, &h);
    if (e != DosError::kNone) {
      // The environment still belongs to the parent here, and would stay allocated as long as the
      // parent runs.
      arena_.Free(environment);
      return e;
    }
    // A 5000-byte image takes (5000 + 15) / 16 = 313 paragraphs; with 16 for the PSP and a
    // min_alloc of 32, `need` is 361.
    uint32_t load_paragraphs = (h.load_size + 15) / 16;
    uint32_t need = psp::kParagraphs + load_paragraphs + h.min_alloc;
    uint32_t want = h.max_alloc == 0 ? 0xFFFF : psp::kParagraphs + load_paragraphs + h.max_alloc;
    uint16_t largest = 0;
    e = arena_.Largest(&largest);
    if (e == DosError::kNone && need > largest) e = DosError::kNotEnoughMemory;
    if (e == DosError::kNone) {
      // As much as the program wants, up to the largest free block, but at least `need`: wanting
      // 5000 with 3000 free gives 3000. The outer max matters when max_alloc is smaller than
      // min_alloc.
      paragraphs = static_cast<uint16_t>(std::max(need, std::min<uint32_t>(want, largest)));
      e = arena_.Allocate(paragraphs, current_psp_, &block, &largest);
    }
    if (e == DosError::kNone) {
      uint16_t load = static_cast<uint16_t>(block + psp::kParagraphs);
      // Counts in linear addresses, since an image can pass 64 KiB, where a 16-bit offset would
      // wrap.
      for (uint32_t i = 0; i < h.load_size; ++i) {
        m.Write8(Linear(load, 0) + i, file[h.image_offset + i]);
      }
      // An entry names a word in the loaded image that holds a segment. With load = 1234h, entry
      // 0002:0010 changes the word at 1236:0010, from 0100h to 1334h. The image has to be in
      // memory already.
      for (uint16_t i = 0; i < h.relocations; ++i) {
        uint16_t offset = Word(file, h.relocation_table + i * 4u);
        uint16_t segment =
            static_cast<uint16_t>(Word(file, h.relocation_table + i * 4u + 2) + load);
        m.Write16(segment, offset, static_cast<uint16_t>(m.Read16(segment, offset) + load));
      }
      regs.cs() = static_cast<uint16_t>(load + h.cs);
      regs.ip = h.ip;
      regs.ss() = static_cast<uint16_t>(load + h.ss);
      regs.sp() = h.sp;
    }
  } else {
    uint16_t largest = 0;
    e = file.size() > kMaxComImage ? DosError::kNotEnoughMemory : arena_.Largest(&largest);
    // A 1000-byte file needs 16 + 63 + 16 = 95 paragraphs.
    uint32_t need = psp::kParagraphs + (file.size() + 15) / 16 + kComStackParagraphs;
    if (e == DosError::kNone && need > largest) e = DosError::kNotEnoughMemory;
    if (e == DosError::kNone) e = arena_.AllocateLargest(current_psp_, &block, &paragraphs);
    if (e == DosError::kNone) {
      for (size_t i = 0; i < file.size(); ++i) {
        m.Write8(block, static_cast<uint16_t>(0x100 + i), file[i]);
      }
      regs.cs() = block;
      regs.ip = 0x100;
      regs.ss() = block;
      // The stack starts at the top of the segment, or of the block if that is smaller: 200h
      // paragraphs give 2000h - 2 = 1FFEh.
      regs.sp() = paragraphs >= 0x1000 ? 0xFFFE : static_cast<uint16_t>(paragraphs * 16 - 2);
      // A RET from the program's top level lands on the INT 20h at PSP:0000.
      m.Write16(block, regs.sp(), 0);
    }
  }
  if (e != DosError::kNone) {
    arena_.Free(environment);
    return e;
  }

  process->psp = block;
  // Both blocks pass from the parent to the child, which owns itself, so that EndProcess can
  // release them by one owner.
  arena_.SetOwner(block, block);
  arena_.SetOwner(environment, block);
  arena_.SetName(block, BaseName(path));
  BuildPsp(block, static_cast<uint16_t>(block + paragraphs), current_psp_, environment, tail,
           tail_length, true);
  // The parent goes on after its INT 21h: that address is the child's INT 22h.
  uint32_t frame = Linear(caller.ss(), caller.sp());
  // With the caller in the ROM segment, the IP and CS pushed by INT 21h are on top of its stack.
  // From elsewhere there is no such frame to read, and 0 is stored.
  uint32_t return_address = caller.cs() == kRomSegment ? m.Read32(frame) : 0;
  m.Write32(Linear(block, psp::kTerminateVector), return_address);
  m.Write16(current_psp_, psp::kStackSave, caller.sp());
  m.Write16(current_psp_, psp::kStackSave + 2, caller.ss());
  // A pointer of 0:0 keeps the blank FCB from BuildPsp. Otherwise the first 12 bytes, drive and
  // name, are taken.
  for (uint16_t fcb_at : {uint16_t{6}, uint16_t{10}}) {
    uint16_t offset = m.Read16(block_segment, static_cast<uint16_t>(block_offset + fcb_at));
    uint16_t segment = m.Read16(block_segment, static_cast<uint16_t>(block_offset + fcb_at + 2));
    if (offset == 0 && segment == 0) continue;
    uint16_t to = fcb_at == 6 ? psp::kFcb1 : psp::kFcb2;
    for (uint16_t i = 0; i < 12; ++i) {
      m.Write8(block, static_cast<uint16_t>(to + i),
               m.Read8(segment, static_cast<uint16_t>(offset + i)));
    }
  }

  if (!process->native) {
    regs.ds() = block;
    regs.es() = block;
    // MS-DOS 5's start-up values; a few programs look at them.
    regs.ax() = 0;
    regs.bx() = 0;
    regs.cx() = 0x00FF;
    regs.dx() = block;
    regs.si() = regs.ip;
    regs.di() = regs.sp();
    regs.bp() = 0x091C;
  }
  RunProcess(*process, process->native ? nullptr : &regs);
  return DosError::kNone;
}

DosError Kernel::LoadOverlay(const std::string& path_text, uint16_t block_segment,
                             uint16_t block_offset) {
  Memory& m = machine_.memory();
  DosPath path;
  DosError e = ParsePath(path_text, current_drive_, cwd_, false, &path);
  if (e == DosError::kInvalidDrive) e = DosError::kPathNotFound;
  if (e != DosError::kNone) return e;
  std::unique_ptr<FileObject> object;
  e = DriveOf(path.drive)->Open(path.parts, Access::kRead, &object);
  if (e != DosError::kNone) return e;
  uint32_t size = std::min<uint32_t>(object->Size(), kMaxProgramFile);
  std::vector<uint8_t> file(size);
  uint32_t got = 0;
  object->Read(0, file.data(), size, &got);
  file.resize(got);
  uint16_t load = m.Read16(block_segment, block_offset);
  uint16_t factor = m.Read16(block_segment, static_cast<uint16_t>(block_offset + 2));
  if (!IsExe(file)) {
    for (size_t i = 0; i < file.size(); ++i)
      m.Write8(Linear(load, 0) + static_cast<uint32_t>(i), file[i]);
    return DosError::kNone;
  }
  ExeHeader h{};
  e = ParseExe(file, &h);
  if (e != DosError::kNone) return e;
  for (uint32_t i = 0; i < h.load_size; ++i)
    m.Write8(Linear(load, 0) + i, file[h.image_offset + i]);
  for (uint16_t i = 0; i < h.relocations; ++i) {
    uint16_t offset = Word(file, h.relocation_table + i * 4u);
    uint16_t segment = static_cast<uint16_t>(Word(file, h.relocation_table + i * 4u + 2) + load);
    // `load` finds the word to change and `factor` is what gets added to it; the two may differ.
    m.Write16(segment, offset, static_cast<uint16_t>(m.Read16(segment, offset) + factor));
  }
  return DosError::kNone;
}

// Runs the child nested on the host's stack: a native one as a plain call, a guest one on the CPU
// until a ProgramExit arrives. child_regs must be set for a guest and is unused for a native
// child. Returns the exit code.
int Kernel::RunProcess(Process& child, Registers* child_regs) {
  Registers saved = machine_.cpu().regs();
  pc::Area saved_area = machine_.transfer_area();
  uint16_t parent = current_psp_;
  uint16_t saved_dta_segment = dta_segment_, saved_dta_offset = dta_offset_;
  // The last entry is the running program, and Terminate takes its id from there. The pointer must
  // be popped by `restore` on each way out, since the caller owns the Process.
  processes_.push_back(&child);
  if (!child.native) {
    // The interrupt table as the child finds it, for RestoreVectorsInto. A native child leaves
    // this empty, which skips that step.
    child.vectors.resize(256);
    for (uint32_t v = 0; v < 256; ++v) child.vectors[v] = machine_.memory().Read32(v * 4);
  }
  current_psp_ = child.psp;
  dta_segment_ = child.psp;
  dta_offset_ = psp::kTail;

  auto restore = [&]() {
    processes_.pop_back();
    machine_.cpu().regs() = saved;
    machine_.SetTransferArea(saved_area);
    current_psp_ = parent;
    dta_segment_ = saved_dta_segment;
    dta_offset_ = saved_dta_offset;
  };

  uint8_t code = 0, type = kTypeNormal;
  uint16_t keep = 0;
  try {
    if (child.native) {
      // The transfer area runs from the end of the PSP to the stack, which has a sixteenth
      // of the block (at least 1 KiB) at its top.
      uint32_t bytes = std::min<uint32_t>(child.paragraphs * 16u, 0x10000);
      uint32_t stack = std::max<uint32_t>(bytes / 16, kNativeStackBytes);
      // 400h paragraphs are 4000h bytes: the stack takes 400h at the top, and the transfer area is
      // the 3B00h bytes from 100h to 3C00h.
      machine_.SetTransferArea({child.psp, psp::kTail + 0x80,
                                static_cast<uint16_t>(bytes - stack - (psp::kTail + 0x80))});
      Registers& live = machine_.cpu().regs();
      live.ss() = child.psp;
      live.sp() = static_cast<uint16_t>(bytes - 2);
      code = static_cast<uint8_t>(child.entry());
    } else {
      machine_.cpu().regs() = *child_regs;
      machine_.cpu().ClearHalt();
      // The program ends by throwing ProgramExit from the service that ends it.
      bool never = false;
      machine_.RunUntil(never);
    }
  } catch (const ProgramExit& exit) {
    // The exit is meant for a program further out, as when RequestBreak passes over a native one.
    // This child is ended and the exception goes on to the next RunProcess.
    if (exit.process_id != child.id) {
      EndProcess(child, false);
      restore();
      throw;
    }
    code = exit.code;
    type = exit.type;
    keep = exit.keep_paragraphs;
  } catch (...) {
    // Other exceptions, such as MachineStop, must not leave the child's files and memory behind
    // either.
    EndProcess(child, false);
    restore();
    throw;
  }
  bool resident = type == kTypeResident;
  if (resident) {
    uint16_t largest = 0;
    arena_.Resize(child.psp, std::max(keep, kMinResidentParagraphs), &largest);
  }
  EndProcess(child, resident);
  restore();
  // Type above code: Ctrl-C gives 0100h, and staying resident with code 5 gives 0305h.
  return_code_ = static_cast<uint16_t>((type << 8) | code);
  return code;
}

// The order matters: vectors and handles are dealt with first because they are found through the
// PSP and the block's size, and the memory goes last.
void Kernel::EndProcess(const Process& child, bool resident) {
  Memory& m = machine_.memory();
  // Done for a resident program as well, so its own handlers for 22h to 24h do not outlast it.
  m.Write32(kTerminateVector * 4u, m.Read32(Linear(child.psp, psp::kTerminateVector)));
  m.Write32(kBreakVector * 4u, m.Read32(Linear(child.psp, psp::kBreakVector)));
  m.Write32(kErrorVector * 4u, m.Read32(Linear(child.psp, psp::kErrorVector)));
  RestoreInterruptHardware(resident);
  if (resident) return;
  RestoreVectorsInto(child);
  uint32_t jft = JftAddress(child.psp);
  for (uint8_t h = 0; h < JftCount(child.psp); ++h) {
    uint8_t slot = m.Read8(jft + h);
    if (slot != kUnusedHandle) {
      m.Write8(jft + h, kUnusedHandle);
      CloseSlot(slot);
    }
  }
  arena_.FreeOwnedBy(child.psp);
}

// Puts back only vectors that point into the ending program's block, which would lead into freed
// memory. One that points elsewhere, for instance into a resident child, stays.
void Kernel::RestoreVectorsInto(const Process& child) {
  if (child.vectors.empty()) return;
  Memory& m = machine_.memory();
  const uint32_t start = Linear(child.psp, 0);
  const uint32_t end = start + arena_.SizeOf(child.psp) * 16u;
  for (uint32_t v = 0; v < 256; ++v) {
    const uint32_t vector = m.Read32(v * 4);
    // Compared as linear addresses because many segment:offset pairs name one byte. A block at
    // 2000h of 100h paragraphs covers 20000h to 20FFFh, so 2010:0005, at 20105h, is inside.
    const uint32_t at = ((vector >> 16) << 4) + (vector & 0xFFFF);
    if (at >= start && at < end) m.Write32(v * 4, child.vectors[v]);
  }
}

// Keeps a program that ended with lines masked or interrupts unacknowledged from leaving its
// parent without them. The work goes through the ports, in the commands a guest would use.
void Kernel::RestoreInterruptHardware(bool resident) {
  constexpr uint16_t kPicCommandPort = 0x20;
  constexpr uint16_t kSlavePicCommandPort = 0xA0;
  constexpr uint8_t kReadInService = 0x0B;
  constexpr uint8_t kReadRequests = 0x0A;  // what port 20h reads after initialisation
  constexpr uint8_t kEndOfInterrupt = 0x20;
  constexpr uint8_t kWriteCommandByte = 0x60;
  PortBus& ports = machine_.ports();
  // The slave first, then the master, whose IRQ 2 the slave's levels hold in service.
  for (auto [command, bios_mask] : {std::pair{kSlavePicCommandPort, bios_slave_interrupt_mask_},
                                    std::pair{kPicCommandPort, bios_interrupt_mask_}}) {
    const auto mask_port = static_cast<uint16_t>(command + 1);
    // A level left in service (a handler that never sent its EOI, or was cut short)
    // blocks its own and every lower level: end each, highest first.
    for (int level = 0; level < 8; ++level) {
      ports.Out8(command, kReadInService);
      if (ports.In8(command) == 0) break;
      ports.Out8(command, kEndOfInterrupt);
    }
    ports.Out8(command, kReadRequests);
    // The lines the BIOS had on are on again; a resident program keeps the ones it added.
    const uint8_t mask = ports.In8(mask_port);
    ports.Out8(mask_port, resident ? static_cast<uint8_t>(mask & bios_mask) : bios_mask);
  }
  KeyboardController& keyboard = machine_.keyboard_controller();
  // The controller takes the data byte after command 60h as its new command byte, so the two
  // writes must stay in this order.
  if (keyboard.command_byte() != kBiosCommandByte || keyboard.keyboard_disabled()) {
    ports.Out8(kKeyboardStatusPort, kWriteCommandByte);
    ports.Out8(kKeyboardDataPort, kBiosCommandByte);
  }
}

// Starts a native program from the host, as a child of the root process and with no parameter
// block. A name without a colon is placed on Z:. A shortage of memory is thrown as MachineStop,
// not returned.
int Kernel::StartNative(const std::string& name, NativeEntry entry, const std::string& tail,
                        uint16_t paragraphs) {
  Memory& m = machine_.memory();
  // RunProcess takes the PSP and the stack off the block's size to get the transfer area, and that
  // difference must not drop below zero.
  paragraphs = std::max(paragraphs, kNativeMinParagraphs);
  uint16_t environment = 0;
  std::string path = name.find(':') == std::string::npos ? "Z:\\" + name : name;
  DosError e = BuildEnvironment(m.Read16(root_psp_, psp::kEnvironment), path, &environment, true);
  uint16_t block = 0;
  if (e == DosError::kNone) e = arena_.AllocateHigh(paragraphs, root_psp_, &block);
  if (e != DosError::kNone) throw MachineStop("not enough memory to start " + name);
  arena_.SetOwner(block, block);
  arena_.SetOwner(environment, block);
  arena_.SetName(block, name.substr(0, name.find('.')));
  std::vector<uint8_t> bytes(tail.begin(), tail.end());
  if (bytes.size() > kTailMax) bytes.resize(kTailMax);
  BuildPsp(block, static_cast<uint16_t>(block + paragraphs), root_psp_, environment, bytes.data(),
           static_cast<uint8_t>(bytes.size()), true);
  Process process;
  process.id = next_process_id_++;
  process.psp = block;
  process.path = path;
  process.native = true;
  process.entry = std::move(entry);
  process.paragraphs = paragraphs;
  return RunProcess(process, nullptr);
}

// Does not return: the throw unwinds to the RunProcess of the innermost program.
void Kernel::Terminate(uint8_t code, uint8_t type, uint16_t keep_paragraphs) {
  if (processes_.empty()) throw MachineStop("the kernel's own process was told to end");
  throw ProgramExit(processes_.back()->id, code, type, keep_paragraphs);
}

void Kernel::EndWithMessage(const std::string& message) {
  if (processes_.empty()) throw MachineStop(message);
  for (char ch : "\r\n" + message + "\r\n") ConsoleOut(static_cast<uint8_t>(ch));
  Terminate(kFaultReturnCode, kTypeNormal, 0);
}

// Ends the innermost guest program without asking its INT 23h handler; native programs started
// above it end on the way. Returns, with false, only if no guest is running.
bool Kernel::RequestBreak() {
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
    if ((*it)->native) continue;
    ConsoleOut('^');
    ConsoleOut('C');
    ConsoleOut('\r');
    ConsoleOut('\n');
    throw ProgramExit((*it)->id, 0, kTypeBreak, 0);
  }
  return false;
}

void Kernel::Break() {
  ConsoleOut('^');
  ConsoleOut('C');
  ConsoleOut('\r');
  ConsoleOut('\n');
  console_line_.clear();
  Registers regs = machine_.cpu().regs();
  // Carry is cleared going in, so that a set carry afterwards is the handler's answer and not a
  // leftover.
  regs.flags = static_cast<uint16_t>(regs.flags & ~kFlagCF);
  machine_.CallInterrupt(kBreakVector, regs);
  // A handler that returns with carry set (RETF) asks DOS to end the program; one that
  // returns with IRET lets the interrupted service go on.
  if (regs.flag(kFlagCF)) Terminate(0, kTypeBreak, 0);
}

// True means a break came and the program goes on; if the program is to end, Break leaves by
// exception.
bool Kernel::CheckBreak() {
  if (break_pending_) {
    // Cleared before the call, since Break may throw and the flag would then strike the next
    // program.
    break_pending_ = false;
    Break();
    return true;
  }
  uint16_t key = 0;
  if (PeekKey(&key) && (key & 0xFF) == 0x03) {
    Registers regs;
    regs.ax() = 0;
    // INT 16h function 0 takes the key out of the buffer; otherwise the same Ctrl-C would be found
    // again.
    machine_.CallInterrupt(0x16, regs);
    Break();
    return true;
  }
  return false;
}

std::vector<std::string> Kernel::running() const {
  std::vector<std::string> names;
  for (const Process* process : processes_) names.push_back(process->path);
  return names;
}

}  // namespace vpc::dos
