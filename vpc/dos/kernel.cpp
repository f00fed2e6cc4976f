// The kernel's set-up and its INT 21h dispatcher; the services themselves live in
// process.cpp (programs), files.cpp (handles, files, directories) and console.cpp.
#include "vpc/dos/kernel.h"

#include <algorithm>
#include <cstdio>

#include "vpc/bios/bda.h"
#include "vpc/bios/keyboard.h"
#include "vpc/devices/pit.h"
#include "vpc/sound/blaster.h"
#include "vpc/dos/console.h"

namespace vpc::dos {

namespace {

// DOS's own data take the paragraphs below the first MCB; loaded high, DOS keeps only
// the list of lists there.
constexpr uint16_t kFirstMcb = 0x0100;
constexpr uint16_t kFirstMcbHigh = 0x0070;
// The kernel's own process lives in upper memory with the native programs.
constexpr uint16_t kRootParagraphs = 0x0400;
// The area ends where DOS's country tables start (system.cpp).
constexpr uint16_t kRootAreaSize = 0x2D00;
constexpr uint16_t kRootStackTop = 0x3FFE;
// DOS's list of lists (INT 21h 52h), in DOS's own data below the chain: the word before
// it names the first MCB; the system file tables are the kernel's own, so their link is
// the end mark; the NUL device heads the device chain, as in DOS 5.
constexpr uint16_t kListSegment = kDosDataSegment;
constexpr uint16_t kListOffset = 0x0010;
constexpr uint16_t kListFileTables = 0x04;
constexpr uint16_t kListNulDevice = 0x22;
constexpr size_t kFileTableSize = 64;
constexpr uint8_t kDosVersionMajor = 5;
constexpr uint8_t kDosVersionMinor = 0;
constexpr uint8_t kOemMicrosoft = 0xFF;
constexpr uint8_t kLastDrive = 26;

constexpr uint8_t kTimeOfDayInt = 0x1A;
constexpr uint8_t kRtcReadDate = 0x04;

// What Z:\COMMAND.COM holds when a program reads it as a file: MOV AX,4C01h; INT 21h,
// a program that ends at once should anyone copy it elsewhere and run it.
const std::vector<uint8_t> kInterpreterStub = {0xB8, 0x01, 0x4C, 0xCD, 0x21};

const char kRootEnvironment[] = "COMSPEC=Z:\\COMMAND.COM\0PATH=Z:\\\0TEMP=Z:\\TEMP\0";

// The first program's environment; a sound card has its BLASTER line, as the setup of a
// PC with one put in AUTOEXEC.BAT.
std::string RootEnvironment(SoundCard card) {
  std::string block(kRootEnvironment, sizeof kRootEnvironment - 1);
  const std::string blaster = BlasterVariable(card);
  if (!blaster.empty()) block += "BLASTER=" + blaster + '\0';
  return block + '\0';
}

uint8_t FromBcd(uint8_t value) {
  return static_cast<uint8_t>((value >> 4) * 10 + (value & 15));
}

// Day of the week, 0 for Sunday (Sakamoto's method).
int Weekday(int year, int month, int day) {
  static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The XMS driver's upper memory blocks, from the upper part of the DOS chain: a block
// handed out this way belongs to no process.
class ChainUpperMemory : public UpperMemory {
 public:
  explicit ChainUpperMemory(Arena& arena) : arena_(arena) {}
  UmbStatus Allocate(uint16_t paragraphs, uint16_t* segment, uint16_t* largest) override {
    *largest = 0;
    if (arena_.AllocateUpper(paragraphs, kOwnerXmsUmb, segment, largest) == DosError::kNone) {
      return UmbStatus::kDone;
    }
    return *largest == 0 ? UmbStatus::kNoneAvailable : UmbStatus::kSmallerAvailable;
  }
  UmbStatus Free(uint16_t segment) override {
    if (!Ours(segment)) return UmbStatus::kBadSegment;
    arena_.Free(segment);
    return UmbStatus::kDone;
  }
  UmbStatus Resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest) override {
    *largest = 0;
    if (!Ours(segment)) return UmbStatus::kBadSegment;
    return arena_.Resize(segment, paragraphs, largest) == DosError::kNone
               ? UmbStatus::kDone
               : UmbStatus::kSmallerAvailable;
  }

 private:
  bool Ours(uint16_t segment) const {
    return segment > arena_.upper_first() && arena_.OwnerOf(segment) == kOwnerXmsUmb;
  }
  Arena& arena_;
};

}  // namespace

Kernel* Kernel::Install(Machine& machine, const std::string& c_root, NativeEntry interpreter,
                        std::string* error) {
  std::unique_ptr<Drive> drive = MakeHostDrive(c_root, error);
  if (!drive) return nullptr;
  return Install(machine, std::move(drive), std::move(interpreter));
}

Kernel* Kernel::Install(Machine& machine, std::unique_ptr<Drive> c_drive, NativeEntry interpreter) {
  return machine.AddDevice(
      std::make_unique<Kernel>(machine, std::move(c_drive), std::move(interpreter)));
}

Kernel::Kernel(Machine& machine, std::unique_ptr<Drive> c_drive, NativeEntry interpreter)
    : machine_(machine),
      arena_(
          machine.memory(), kFirstMcb,
          static_cast<uint16_t>(machine.memory().Read16(bda::kSegment, bda::kMemorySizeKb) * 64)),
      c_drive_(std::move(c_drive)),
      z_drive_owned_(std::make_unique<MemoryDrive>()),
      z_drive_(z_drive_owned_.get()) {
  z_drive_->AddRootFile("COMMAND.COM", kInterpreterStub);
  z_drive_->AddFolder("TEMP");
  files_.resize(kFileTableSize);
  screen_ = MakeAnsiConsole(machine_);
  native_programs_[kInterpreterPath] = {std::move(interpreter), kInterpreterParagraphs};
  bios_interrupt_mask_ = machine_.ports().In8(0x21);
  bios_slave_interrupt_mask_ = machine_.ports().In8(0xA1);
  arena_.SetUpperMemory(kUpperMemoryStart, kEmsFrameSegment);
  Memory& low = machine_.memory();
  low.Write16(kListSegment, kListOffset - 2, kFirstMcb);
  low.Write32(Linear(kListSegment, kListOffset + kListFileTables), 0xFFFFFFFFu);
  const uint16_t nul = kListOffset + kListNulDevice;
  low.Write32(Linear(kListSegment, nul), 0xFFFFFFFFu);
  low.Write16(kListSegment, nul + 4, 0x8004);  // a character device, the NUL device
  for (uint16_t i = 0; i < 8; ++i) {
    low.Write8(kListSegment, static_cast<uint16_t>(nul + 10 + i),
               static_cast<uint8_t>("NUL     "[i]));
  }
  own_upper_memory_ = std::make_unique<ChainUpperMemory>(arena_);
  upper_memory_ = own_upper_memory_.get();

  machine_.InstallVector(0x20, "dos terminate", [this](Registers& r) {
    if (!EndLoaded(r, 0, 0, 0)) Terminate(0, 0, 0);
  });
  machine_.InstallVector(0x21, "dos", [this](Registers& r) { Int21(r); });
  machine_.InstallVector(0x22, "dos terminate address", [](Registers&) {});
  machine_.InstallVector(0x23, "dos ctrl-c", [this](Registers& r) {
    if (!EndLoaded(r, 0, 1, 0)) Terminate(0, 1, 0);
  });
  // Critical errors fail the call; the kernel raises none of its own.
  machine_.InstallVector(0x24, "dos critical error", [](Registers& r) { r.set_al(3); });
  machine_.InstallVector(0x27, "dos keep resident", [this](Registers& r) {
    const auto keep = static_cast<uint16_t>((r.dx() + 15u) / 16);
    if (!EndLoaded(r, 0, 3, keep)) Terminate(0, 3, keep);
  });
  machine_.InstallVector(0x28, "dos idle", [this](Registers&) { machine_.InputPoll(false); });
  machine_.InstallVector(0x29, "dos fast console", [this](Registers& r) { ConsoleOut(r.al()); });
  // DOS's memory managers, as HIMEM and EMM386 would be loaded on an AT.
  if (machine_.memory().size() > kMemorySize) {
    pool_ = std::make_unique<ExtendedPool>(machine_.memory());
    xms_ = std::make_unique<Xms>(machine_, *pool_, upper_memory_);
    if (machine_.options().ems) ems_ = std::make_unique<Ems>(machine_, *pool_);
  }
  // Without EMS no page frame lies in upper memory, which then runs on to the ROM.
  if (!ems_) ReserveEmsFrame(false);
  machine_.InstallVector(0x2F, "dos multiplex", [this](Registers& r) {
    if (xms_ && xms_->Multiplex(r)) return;
    // Windows' "release time slice" call: a program that waits says so.
    if (r.ax() == 0x1680) {
      machine_.InputPoll(false);
      r.set_al(0);
    }
  });
  machine_.InstallVector(0x1B, "dos ctrl-break", [this](Registers&) { break_pending_ = true; });
  // A division that fails, or an instruction the processor lacks, ends the program with
  // a message on the console; the program's parent goes on, with return code FFh.
  machine_.InstallVector(0x00, "dos divide overflow",
                         [this](Registers&) { EndWithMessage("Divide overflow"); });
  machine_.SetFaultHandler([this](const std::string& message) { EndWithMessage(message); });

  // The kernel's own process: the parent of the first program, with the standard
  // handles CON, CON, CON, AUX, PRN.
  arena_.AllocateHigh(kRootParagraphs, kOwnerDos, &root_psp_);
  current_psp_ = root_psp_;
  uint16_t environment = 0;
  const std::string root_environment = RootEnvironment(machine_.options().sound);
  uint16_t env_paragraphs = static_cast<uint16_t>((root_environment.size() + 15) / 16);
  arena_.AllocateHigh(env_paragraphs, root_psp_, &environment);
  for (size_t i = 0; i < root_environment.size(); ++i) {
    machine_.memory().Write8(environment, static_cast<uint16_t>(i),
                             static_cast<uint8_t>(root_environment[i]));
  }
  arena_.SetOwner(root_psp_, root_psp_);
  arena_.SetName(root_psp_, "COMMAND");
  BuildPsp(root_psp_, static_cast<uint16_t>(root_psp_ + kRootParagraphs), 0, environment, nullptr,
           0, false);
  machine_.memory().Write16(root_psp_, psp::kParent, root_psp_);
  files_[0].refs = 3;
  files_[0].device = DeviceKind::kCon;
  files_[0].mode = 2;
  files_[1].refs = 1;
  files_[1].device = DeviceKind::kAux;
  files_[1].mode = 2;
  files_[2].refs = 1;
  files_[2].device = DeviceKind::kPrn;
  files_[2].mode = 1;
  const uint8_t standard[] = {0, 0, 0, 1, 2};
  for (uint16_t h = 0; h < 5; ++h) {
    machine_.memory().Write8(root_psp_, static_cast<uint16_t>(psp::kHandles + h), standard[h]);
  }
  dta_segment_ = root_psp_;
  dta_offset_ = psp::kTail;
  InstallSystemTables();
  machine_.SetTransferArea({root_psp_, psp::kTail + 0x80, kRootAreaSize});
  machine_.cpu().regs().ss() = root_psp_;
  machine_.cpu().regs().sp() = kRootStackTop;
}

Kernel::~Kernel() = default;

void Kernel::AddNativeProgram(const std::string& path, NativeEntry entry, uint16_t paragraphs) {
  native_programs_[path] = {std::move(entry), std::max(paragraphs, kNativeMinParagraphs)};
}

void Kernel::SetConsoleScreen(std::unique_ptr<ConsoleScreen> screen) {
  screen_ = screen ? std::move(screen) : MakeAnsiConsole(machine_);
}

void Kernel::InjectConsoleInput(const std::string& bytes) {
  for (char ch : bytes) console_input_.push_back(static_cast<uint8_t>(ch));
}

int Kernel::open_files() const {
  int count = 0;
  for (const OpenFile& file : files_) count += file.refs > 0 ? 1 : 0;
  return count;
}

Drive* Kernel::DriveOf(int drive) {
  return drive == kDriveZ ? static_cast<Drive*>(z_drive_) : c_drive_.get();
}

void Kernel::SetError(Registers& r, DosError error) {
  last_error_ = error;
  r.ax() = static_cast<uint16_t>(error);
  r.set_flag(kFlagCF, true);
}

void Kernel::Unsupported(const Registers& r) {
  if (!logged_services_.insert(r.ah()).second) return;
  std::string where = "native code";
  if (r.cs() == kRomSegment) {
    // Called from the processor: the caller's return address is on its stack.
    uint32_t frame = Linear(r.ss(), r.sp());
    where =
        Hex(machine_.memory().Read16(frame + 2), 4) + ":" + Hex(machine_.memory().Read16(frame), 4);
  }
  machine_.Log("DOS: INT 21h function " + Hex(r.ah(), 2) +
               "h is not supported (AX=" + Hex(r.ax(), 4) + ", called from " + where + ")");
}

std::string Kernel::ReadString(const Memory& memory, uint16_t segment, uint16_t offset) {
  std::string text;
  for (size_t i = 0; i < kMaxPath; ++i) {
    uint8_t ch = memory.Read8(segment, static_cast<uint16_t>(offset + i));
    if (ch == 0) break;
    text += static_cast<char>(ch);
  }
  return text;
}

void Kernel::Int21(Registers& r) {
  Memory& m = machine_.memory();
  r.set_flag(kFlagCF, false);
  switch (r.ah()) {
    case 0x00:
      if (!EndLoaded(r, 0, 0, 0)) Terminate(0, 0, 0);
      break;
    case 0x01: {
      uint8_t ch = StdIn(true);
      StdOut(ch, false);
      r.set_al(ch);
      break;
    }
    case 0x02:
      StdOut(r.dl(), true);
      r.set_al(r.dl());
      break;
    // Nothing is attached to AUX or PRN: input reads the end of a file, output goes
    // nowhere, as NUL's would.
    case 0x03: r.set_al(0x1A); break;
    case 0x04:
    case 0x05: CheckBreak(); break;
    case 0x06:
      if (r.dl() == 0xFF) {
        bool ready = StdInReady(false);
        r.set_flag(kFlagZF, !ready);
        r.set_al(ready ? StdIn(false) : 0);
      } else {
        StdOut(r.dl(), false);
        r.set_al(r.dl());
      }
      break;
    case 0x07: r.set_al(StdIn(false)); break;
    case 0x08: r.set_al(StdIn(true)); break;
    case 0x09: {
      CheckBreak();
      // The string ends at '$'; a string with none stops at the end of its segment.
      for (uint32_t i = 0; i < 0x10000; ++i) {
        uint8_t ch = m.Read8(r.ds(), static_cast<uint16_t>(r.dx() + i));
        if (ch == '$') break;
        StdOut(ch, false);
      }
      r.set_al('$');
      break;
    }
    case 0x0A: BufferedInput(r.ds(), r.dx()); break;
    case 0x0B: r.set_al(StdInReady(true) ? 0xFF : 0x00); break;
    case 0x0C: {
      machine_.keyboard().Flush();
      console_input_.clear();
      console_line_.clear();
      uint8_t function = r.al();
      if (function == 0x01 || function == 0x06 || function == 0x07 || function == 0x08 ||
          function == 0x0A) {
        r.set_ah(function);
        Int21(r);
      } else {
        r.set_al(0);
      }
      break;
    }
    case 0x0D: break;
    case 0x0E:
      if (r.dl() == kDriveC || r.dl() == kDriveZ) current_drive_ = r.dl();
      r.set_al(kLastDrive);
      break;
    case 0x0F:
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x17:
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24:
    case 0x27:
    case 0x28: FcbService(r); break;
    case 0x19: r.set_al(static_cast<uint8_t>(current_drive_)); break;
    case 0x1B: DriveAllocation(r, 0); break;
    case 0x1C: DriveAllocation(r, r.dl()); break;
    case 0x1F: DriveParameters(r, 0); break;
    case 0x26: CreatePsp(r); break;
    case 0x29: ParseFilename(r); break;
    case 0x32: DriveParameters(r, r.dl()); break;
    case 0x34: InDosAddress(r); break;
    case 0x37:
      // The switch character is DOS 5's to report; setting it changes what it reports.
      if (r.al() == 0x00) {
        r.set_dl(static_cast<uint8_t>(switch_char_));
        r.set_al(0);
      } else if (r.al() == 0x01) {
        switch_char_ = static_cast<char>(r.dl());
        r.set_al(0);
      } else if (r.al() == 0x02) {
        r.set_dl(0xFF);  // devices are found in every directory, not only in \DEV
        r.set_al(0);
      } else if (r.al() == 0x03) {
        r.set_al(0);
      } else {
        r.set_al(0xFF);
      }
      break;
    case 0x38: CountryInfo(r); break;
    case 0x1A:
      dta_segment_ = r.ds();
      dta_offset_ = r.dx();
      break;
    case 0x25: machine_.SetVector(r.al(), r.ds(), r.dx()); break;
    case 0x2A: {
      Registers t;
      t.ax() = pc::Word(kRtcReadDate, 0);
      machine_.CallInterrupt(kTimeOfDayInt, t);
      int year = FromBcd(t.ch()) * 100 + FromBcd(t.cl());
      int month = FromBcd(t.dh()), day = FromBcd(t.dl());
      if (year < 1980 || month < 1 || month > 12 || day < 1) {
        year = 1994;
        month = 3;
        day = 1;
      }
      r.cx() = static_cast<uint16_t>(year);
      r.set_dh(static_cast<uint8_t>(month));
      r.set_dl(static_cast<uint8_t>(day));
      r.set_al(static_cast<uint8_t>(Weekday(year, month, day)));
      break;
    }
    case 0x2B:
    case 0x2D: r.set_al(0xFF); break;  // the clock is the host's: setting it is refused
    case 0x2C: {
      uint32_t ticks = m.Read32(Linear(bda::kSegment, bda::kTickCount));
      uint64_t centiseconds = static_cast<uint64_t>(ticks) * 65536 * 100 / kPitInputHz;
      r.set_ch(static_cast<uint8_t>(centiseconds / 360000 % 24));
      r.set_cl(static_cast<uint8_t>(centiseconds / 6000 % 60));
      r.set_dh(static_cast<uint8_t>(centiseconds / 100 % 60));
      r.set_dl(static_cast<uint8_t>(centiseconds % 100));
      machine_.ClockPoll(ticks);
      break;
    }
    case 0x2E: verify_ = r.al() & 1; break;
    case 0x2F:
      r.es() = dta_segment_;
      r.bx() = dta_offset_;
      break;
    case 0x30:
      r.set_al(kDosVersionMajor);
      r.set_ah(kDosVersionMinor);
      r.set_bh(kOemMicrosoft);
      r.set_bl(0);
      r.cx() = 0;
      break;
    case 0x31:
      if (!EndLoaded(r, r.al(), 3, r.dx())) Terminate(r.al(), 3, r.dx());
      break;
    case 0x33:
      switch (r.al()) {
        case 0x00: r.set_dl(break_checking_ ? 1 : 0); break;
        case 0x01: break_checking_ = r.dl() != 0; break;
        case 0x05: r.set_dl(kDriveC + 1); break;
        case 0x06:
          r.bx() = pc::Word(kDosVersionMinor, kDosVersionMajor);
          // DH bit 4: DOS is in the HMA.
          r.dx() = dos_high_ ? 0x1000 : 0;
          break;
        default: r.set_al(0xFF); break;
      }
      break;
    case 0x35:
      r.es() = machine_.VectorSegment(r.al());
      r.bx() = machine_.VectorOffset(r.al());
      break;
    case 0x36: FreeSpace(r); break;
    case 0x39:
    case 0x3A:
    case 0x3B: {
      DosPath path;
      DosError e = ResolvePath(r.ds(), r.dx(), false, &path);
      // A directory made or entered must fit the current directory DOS keeps.
      bool names_directory = r.ah() != 0x3A;
      if (e == DosError::kNone && names_directory &&
          DirectoryLength(path.parts, path.parts.size()) > kMaxDirectory) {
        e = DosError::kPathNotFound;
      }
      if (e == DosError::kNone) {
        Drive* drive = DriveOf(path.drive);
        bool device = DeviceFor(path) != DeviceKind::kNone;
        if (r.ah() == 0x39) {
          e = device ? DosError::kAccessDenied : drive->MakeDirectory(path.parts);
        } else if (device) {
          // A folder the host holds under a device's name is out of reach, as on DOS.
          e = DosError::kPathNotFound;
        } else if (r.ah() == 0x3A) {
          e = path.parts == cwd_[path.drive] ? DosError::kCurrentDirectory
                                             : drive->RemoveDirectory(path.parts);
        } else {
          EntryInfo info;
          e = drive->Stat(path.parts, &info);
          if (e != DosError::kNone || (info.attributes & kAttrDirectory) == 0) {
            e = DosError::kPathNotFound;
          } else {
            cwd_[path.drive] = path.parts;
          }
        }
      }
      if (e != DosError::kNone) SetError(r, e);
      break;
    }
    case 0x3C:
    case 0x3D:
    case 0x5B: {
      DosPath path;
      DosError e = ResolvePath(r.ds(), r.dx(), false, &path);
      uint16_t handle = 0;
      if (e == DosError::kNone) {
        bool create = r.ah() != 0x3D;
        e = OpenPath(path, create ? 2 : r.al(), create, r.ah() == 0x5B, &handle);
      }
      if (e != DosError::kNone) {
        SetError(r, e);
      } else {
        r.ax() = handle;
      }
      break;
    }
    case 0x3E: {
      DosError e = Close(r.bx());
      if (e != DosError::kNone) SetError(r, e);
      break;
    }
    case 0x3F:
    case 0x40: {
      uint16_t count = 0;
      DosError e = r.ah() == 0x3F ? Read(r.bx(), r.ds(), r.dx(), r.cx(), &count)
                                  : Write(r.bx(), r.ds(), r.dx(), r.cx(), &count);
      if (e != DosError::kNone) {
        SetError(r, e);
      } else {
        r.ax() = count;
      }
      break;
    }
    case 0x41:
    case 0x43: {
      DosPath path;
      DosError e = ResolvePath(r.ds(), r.dx(), false, &path);
      if (e == DosError::kNone && r.ah() == 0x41) {
        e = DeviceFor(path) != DeviceKind::kNone ? DosError::kAccessDenied
                                                 : DriveOf(path.drive)->Delete(path.parts);
      } else if (e == DosError::kNone && r.al() == 0) {
        EntryInfo info;
        e = DriveOf(path.drive)->Stat(path.parts, &info);
        if (e == DosError::kNone) r.cx() = info.attributes;
      } else if (e == DosError::kNone && r.al() == 1) {
        e = DriveOf(path.drive)->SetReadOnly(path.parts, (r.cx() & kAttrReadOnly) != 0);
      } else if (e == DosError::kNone) {
        e = DosError::kInvalidFunction;
      }
      if (e != DosError::kNone) SetError(r, e);
      break;
    }
    case 0x42: {
      uint32_t position = 0;
      int32_t offset = static_cast<int32_t>((static_cast<uint32_t>(r.cx()) << 16) | r.dx());
      DosError e = Seek(r.bx(), r.al(), offset, &position);
      if (e != DosError::kNone) {
        SetError(r, e);
      } else {
        r.ax() = static_cast<uint16_t>(position);
        r.dx() = static_cast<uint16_t>(position >> 16);
      }
      break;
    }
    case 0x44: Ioctl(r); break;
    case 0x45:
    case 0x46: {
      int slot = SlotOf(r.bx());
      if (slot < 0) {
        SetError(r, DosError::kInvalidHandle);
        break;
      }
      if (r.ah() == 0x45) {
        uint16_t handle = 0;
        ++files_[slot].refs;
        DosError e = AddHandle(slot, &handle);
        if (e != DosError::kNone) {
          --files_[slot].refs;
          SetError(r, e);
        } else {
          r.ax() = handle;
        }
      } else {
        if (r.cx() >= JftCount(current_psp_)) {
          SetError(r, DosError::kInvalidHandle);
          break;
        }
        if (r.cx() == r.bx()) break;
        // The new reference is counted before CX is closed: a program that copied table
        // entries itself may have both handles on one entry, which must not be freed.
        ++files_[slot].refs;
        if (SlotOf(r.cx()) >= 0) Close(r.cx());
        m.Write8(JftAddress(current_psp_) + r.cx(), static_cast<uint8_t>(slot));
      }
      break;
    }
    case 0x47: {
      int drive = r.dl() == 0 ? current_drive_ : r.dl() - 1;
      if (drive != kDriveC && drive != kDriveZ) {
        SetError(r, DosError::kInvalidDrive);
        break;
      }
      std::string text;
      for (size_t i = 0; i < cwd_[drive].size(); ++i) text += (i ? "\\" : "") + cwd_[drive][i];
      for (size_t i = 0; i <= text.size() && i < 64; ++i) {
        m.Write8(r.ds(), static_cast<uint16_t>(r.si() + i),
                 i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
      }
      r.ax() = 0x0100;
      break;
    }
    case 0x48: {
      uint16_t segment = 0, largest = 0;
      DosError e = arena_.Allocate(r.bx(), current_psp_, &segment, &largest);
      if (e != DosError::kNone) {
        SetError(r, e);
        r.bx() = largest;
      } else {
        r.ax() = segment;
      }
      break;
    }
    case 0x49: {
      DosError e = arena_.Free(r.es());
      if (e != DosError::kNone) SetError(r, e);
      break;
    }
    case 0x4A: {
      uint16_t largest = 0;
      DosError e = arena_.Resize(r.es(), r.bx(), &largest);
      if (e != DosError::kNone) {
        SetError(r, e);
        r.bx() = largest;
      } else if (r.es() == current_psp_ && r.bx() > 0) {
        // A block cut to nothing holds no PSP any more: what lies there now is the free
        // block's header, which the word must not overwrite.
        m.Write16(current_psp_, psp::kTopOfMemory, static_cast<uint16_t>(r.es() + r.bx()));
      }
      break;
    }
    case 0x4B: {
      std::string path = ReadString(m, r.ds(), r.dx());
      DosError e = DosError::kInvalidFunction;
      if (r.al() == 0x00) e = Exec(path, r.es(), r.bx(), r);
      if (r.al() == 0x01) e = LoadOnly(path, r.es(), r.bx(), r);
      if (r.al() == 0x03) e = LoadOverlay(path, r.es(), r.bx());
      if (e != DosError::kNone) SetError(r, e);
      break;
    }
    case 0x4C:
      if (!EndLoaded(r, r.al(), 0, 0)) Terminate(r.al(), 0, 0);
      break;
    case 0x4D:
      r.ax() = return_code_;
      return_code_ = 0;
      break;
    case 0x4E: FindFirst(r); break;
    case 0x4F: FindNext(r); break;
    case 0x50: current_psp_ = r.bx(); break;
    case 0x51:
    case 0x62: r.bx() = current_psp_; break;
    case 0x52:
      r.es() = kListSegment;
      r.bx() = kListOffset;
      break;
    case 0x54: r.set_al(verify_); break;
    case 0x55: CreateChildPsp(r); break;
    case 0x56: {
      DosPath from, to;
      DosError e = ResolvePath(r.ds(), r.dx(), false, &from);
      if (e == DosError::kNone) e = ResolvePath(r.es(), r.di(), false, &to);
      if (e == DosError::kNone && from.drive != to.drive) e = DosError::kNotSameDevice;
      if (e == DosError::kNone &&
          (DeviceFor(from) != DeviceKind::kNone || DeviceFor(to) != DeviceKind::kNone)) {
        e = DosError::kAccessDenied;
      }
      if (e == DosError::kNone) e = DriveOf(from.drive)->Rename(from.parts, to.parts);
      if (e != DosError::kNone) SetError(r, e);
      break;
    }
    case 0x57: {
      int slot = SlotOf(r.bx());
      if (slot < 0) {
        SetError(r, DosError::kInvalidHandle);
      } else if (r.al() > 1) {
        SetError(r, DosError::kInvalidFunction);
      } else if (files_[slot].file && r.al() == 0) {
        uint16_t time = 0, date = 0;
        files_[slot].file->GetTime(&time, &date);
        r.cx() = time;
        r.dx() = date;
      } else if (files_[slot].file) {
        DosError e = files_[slot].file->SetTime(r.cx(), r.dx());
        if (e != DosError::kNone) SetError(r, e);
      } else if (r.al() == 0) {
        r.cx() = 0;
        r.dx() = (14 << 9) | (3 << 5) | 1;
      }
      break;
    }
    case 0x58:
      // The allocation strategy and whether upper memory is linked into the chain.
      if (r.al() == 0x00) {
        r.ax() = arena_.strategy();
      } else if (r.al() == 0x01) {
        if (r.bh() != 0 || !arena_.SetStrategy(r.bl())) SetError(r, DosError::kInvalidFunction);
      } else if (r.al() == 0x02) {
        r.set_al(arena_.linked() ? 1 : 0);
      } else if (r.al() == 0x03) {
        if (r.bx() > 1) {
          SetError(r, DosError::kInvalidFunction);
        } else if (!arena_.Intact()) {
          SetError(r, DosError::kArenaTrashed);
        } else if (!arena_.SetLinked(r.bx() == 1)) {
          SetError(r, DosError::kInvalidFunction);
        }
      } else {
        SetError(r, DosError::kInvalidFunction);
      }
      break;
    case 0x59:
      r.ax() = static_cast<uint16_t>(last_error_);
      r.set_bh(
          last_error_ == DosError::kFileNotFound || last_error_ == DosError::kPathNotFound ? 8 : 1);
      r.set_bl(4);
      r.set_ch(1);
      break;
    case 0x5A: CreateTemp(r); break;
    case 0x5D:
    case 0x5E:
    case 0x5F: Network(r); break;
    case 0x60: Truename(r); break;
    case 0x63: DbcsTable(r); break;
    case 0x65: ExtendedCountry(r); break;
    case 0x66: CodePage(r); break;
    // Every write is already with the host: a commit only checks the handle.
    case 0x68:
    case 0x6A:
      if (SlotOf(r.bx()) < 0) SetError(r, DosError::kInvalidHandle);
      break;
    case 0x6C: ExtendedOpen(r); break;
    case 0x71:
      // No long file names: the answer of a DOS that does not know the functions.
      r.ax() = 0x7100;
      r.set_flag(kFlagCF, true);
      break;
    case 0x67:
      if (r.bx() > kJftSize) SetError(r, DosError::kNotEnoughMemory);
      break;
    default:
      Unsupported(r);
      SetError(r, DosError::kInvalidFunction);
      break;
  }
}

bool Kernel::LoadDosHigh() {
  if (dos_high_) return true;
  if (!xms_ || !processes_.empty() || arena_.first_mcb() != kFirstMcb ||
      arena_.OwnerOf(kFirstMcb + 1) != kOwnerFree) {
    return false;
  }
  if (!xms_->TakeHma()) return false;
  if (!arena_.MoveStart(kFirstMcbHigh)) return false;
  machine_.memory().Write16(kListSegment, kListOffset - 2, kFirstMcbHigh);
  dos_high_ = true;
  return true;
}

bool Kernel::ReserveEmsFrame(bool reserved) {
  return arena_.SetUpperMemory(kUpperMemoryStart, reserved ? kEmsFrameSegment : kUpperMemoryEnd);
}

MemoryFigures Kernel::memory_figures() const {
  MemoryFigures figures;
  figures.extended_kb = machine_.memory().extended_size() / 1024;
  if (xms_) {
    figures.xms = true;
    figures.xms_total_kb = pool_->total_kb();
    figures.xms_free_kb = pool_->free_kb();
    figures.xms_largest_kb = pool_->largest_free_kb();
    figures.hma_in_use = xms_->hma_in_use();
  }
  if (ems_) {
    figures.ems = true;
    figures.ems_total_pages = ems_->total_pages();
    figures.ems_free_pages = ems_->free_pages();
  }
  return figures;
}

}  // namespace vpc::dos
