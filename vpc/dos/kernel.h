// The DOS kernel of the virtual PC: processes with PSPs and environments, the memory
// arena, program loading (.COM and MZ .EXE), handles on files and devices, the console
// device, and the INT 20h-2Fh services that DOS programs of the early 1990s use. Service
// numbers and register meanings follow the MS-DOS 5 Programmer's Reference and Ralf
// Brown's Interrupt List; the PSP layout follows the MS-DOS Encyclopedia.
//
// Drive C: is the magazine directory on the host, confined to it; drive Z: is in
// memory and holds Z:\COMMAND.COM (a native program) and the scratch folder Z:\TEMP.
#ifndef VORK_VPC_DOS_KERNEL_H_
#define VORK_VPC_DOS_KERNEL_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vpc/board/machine.h"
#include "vpc/dos/arena.h"
#include "vpc/dos/drive.h"
#include "vpc/dos/ems.h"
#include "vpc/dos/names.h"
#include "vpc/dos/upper_memory.h"
#include "vpc/dos/xms.h"

namespace vpc::dos {

// A program of the host's own that runs as a DOS process: it reads its command tail from
// its PSP and works through INT 21h; returning from it ends the process with that code.
using NativeEntry = std::function<int()>;

// Where console output is drawn: the escape-sequence engine on the screen (the default,
// CON as with ANSI.SYS loaded), or the BIOS teletype.
class ConsoleScreen {
 public:
  virtual ~ConsoleScreen() = default;
  virtual void Write(uint8_t byte) = 0;
  // Bytes the screen answers with (a cursor position report); they come back as console
  // input.
  virtual std::string TakeReply() { return {}; }
};

// PSP fields (offsets into the program segment prefix).
namespace psp {
inline constexpr uint16_t kInt20 = 0x00;
inline constexpr uint16_t kTopOfMemory = 0x02;
inline constexpr uint16_t kFarCall = 0x05;
inline constexpr uint16_t kTerminateVector = 0x0A;
inline constexpr uint16_t kBreakVector = 0x0E;
inline constexpr uint16_t kErrorVector = 0x12;
inline constexpr uint16_t kParent = 0x16;
inline constexpr uint16_t kHandles = 0x18;
inline constexpr uint16_t kEnvironment = 0x2C;
inline constexpr uint16_t kStackSave = 0x2E;
inline constexpr uint16_t kHandleCount = 0x32;
inline constexpr uint16_t kHandlePointer = 0x34;
inline constexpr uint16_t kPrevious = 0x38;
inline constexpr uint16_t kVersion = 0x40;
inline constexpr uint16_t kDosCall = 0x50;
inline constexpr uint16_t kFcb1 = 0x5C;
inline constexpr uint16_t kFcb2 = 0x6C;
inline constexpr uint16_t kTail = 0x80;
inline constexpr uint16_t kParagraphs = 0x10;
}  // namespace psp

inline constexpr uint8_t kJftSize = 20;
// The longest command tail: it fills PSP:81h to the end of the PSP.
inline constexpr uint8_t kTailMax = 127;
inline constexpr uint8_t kUnusedHandle = 0xFF;

// The memory of a native program: its PSP, then its transfer area, then its stack. The
// kernel loads native programs high, in upper memory while it has room, so that the
// programs they run find conventional memory as good as free. The default is a whole
// segment; the interpreter needs only its PSP, a scratch area and a stack.
inline constexpr uint16_t kNativeParagraphs = 0x1000;
inline constexpr uint16_t kInterpreterParagraphs = 0x80;
// The smallest block a native program may ask for: its PSP, a scratch area and a stack.
inline constexpr uint16_t kNativeMinParagraphs = 0x80;

// Upper memory: what lies free between the VGA BIOS (C000h-C7FFh) and the ROM at F000h,
// less the EMS page frame while EMS is on.
inline constexpr uint16_t kUpperMemoryStart = 0xC800;
inline constexpr uint16_t kUpperMemoryEnd = 0xF000;

inline constexpr char kInterpreterPath[] = "Z:\\COMMAND.COM";

class Kernel : public Device {
 public:
  // Adds a kernel to `machine` with `c_root` as drive C: and `interpreter` as the
  // program behind Z:\COMMAND.COM. Fails with a message when the directory cannot be
  // opened.
  static Kernel* Install(Machine& machine, const std::string& c_root, NativeEntry interpreter,
                         std::string* error);
  // The same with a drive of the caller's as C: (a scratch copy in memory).
  static Kernel* Install(Machine& machine, std::unique_ptr<Drive> c_drive, NativeEntry interpreter);
  Kernel(Machine& machine, std::unique_ptr<Drive> c_drive, NativeEntry interpreter);
  ~Kernel() override;

  // A native program EXEC runs for `path` (an absolute DOS path such as
  // "Z:\COMMAND.COM"); replaces one registered before. Z:\COMMAND.COM is registered from
  // the start with the interpreter the kernel was made with.
  // `paragraphs` is its block of PC memory (at least kNativeMinParagraphs).
  void AddNativeProgram(const std::string& path, NativeEntry entry,
                        uint16_t paragraphs = kNativeParagraphs);

  // Runs a native program as the first process: a PSP with the standard handles, a copy
  // of the kernel's environment, and a block of PC memory that is its transfer area and
  // stack. Returns its exit code.
  int StartNative(const std::string& name, NativeEntry entry, const std::string& tail = "",
                  uint16_t paragraphs = kNativeParagraphs);

  // Ends the innermost running 8086 program at once, as Ctrl-Break and the default
  // INT 23h would. Call it only from inside the machine's run (a HostLink callback): it
  // unwinds by throwing. Returns false, doing nothing, when no 8086 program runs.
  bool RequestBreak();

  // Console output goes to `screen`; nullptr puts back the default one.
  void SetConsoleScreen(std::unique_ptr<ConsoleScreen> screen);
  // Sees every byte written to the console (a line-mode host prints them).
  void SetConsoleTap(std::function<void(uint8_t)> tap) { console_tap_ = std::move(tap); }
  // Bytes that console input delivers before any key (the answer to a status request).
  void InjectConsoleInput(const std::string& bytes);

  Machine& machine() { return machine_; }
  Arena& arena() { return arena_; }
  MemoryDrive& z_drive() { return *z_drive_; }
  uint16_t current_psp() const { return current_psp_; }
  // The PSP of the kernel's own process, parent of the first program.
  uint16_t root_psp() const { return root_psp_; }
  // Open system file table entries (tests check that nothing leaks).
  int open_files() const;
  // Programs running now, outermost first ("Z:\COMMAND.COM", "C:\F29.COM").
  std::vector<std::string> running() const;

  // The service entry points, as the ROM stubs call them.
  void Int21(Registers& r);

  // Where the XMS driver's upper memory calls (10h-12h) go: from the start the kernel's
  // own upper memory blocks, out of the DOS chain; nullptr answers that there are none.
  // The kernel does not own one set here.
  void SetUpperMemory(UpperMemory* upper) { upper_memory_ = upper; }
  UpperMemory* upper_memory() const { return upper_memory_; }
  // Extended, XMS and EMS memory as the drivers see them now.
  MemoryFigures memory_figures() const;
  // Whether upper memory stops below the EMS page frame (true, the start) or runs on to
  // the ROM; false when upper memory is already in use there. The EMS driver calls it as
  // it installs itself, before the first program.
  bool ReserveEmsFrame(bool reserved);
  // DOS loaded high, as DOS=HIGH asks: DOS takes the HMA from the XMS driver for its own
  // tables and the chain starts lower, right after the list of lists. False, leaving DOS
  // low, without an HMA or once a program has run. Call it before the first program.
  bool LoadDosHigh();
  bool dos_high() const { return dos_high_; }
  // The memory drivers: nullptr on a machine with no extended memory (an XT), and the
  // EMS driver also with MachineOptions::ems off.
  Xms* xms() { return xms_.get(); }
  Ems* ems() { return ems_.get(); }

 private:
  class ProgramExit;
  enum class DeviceKind : uint8_t { kNone, kCon, kNul, kAux, kPrn, kClock, kEms };
  // An entry of the system file table; job file tables in the PSPs index these.
  struct OpenFile {
    int refs = 0;
    DeviceKind device = DeviceKind::kNone;
    std::unique_ptr<FileObject> file;
    uint32_t position = 0;
    uint8_t mode = 0;  // the open mode byte: access in bits 0-2, no-inherit in bit 7
    int drive = kDriveC;
    bool written = false;
    bool raw = false;  // CON in raw mode (IOCTL)
  };
  struct Process {
    int id = 0;
    uint16_t psp = 0;
    std::string path;
    bool native = false;
    NativeEntry entry;
    // The vector table when the program started, for the vectors it leaves pointing
    // into its own memory when it ends.
    std::vector<uint32_t> vectors;
    uint16_t paragraphs = 0;
  };
  struct NativeProgram {
    NativeEntry entry;
    uint16_t paragraphs = kNativeParagraphs;
  };
  // A FindFirst in progress; the DTA's reserved bytes name it by `id`. The directory is
  // read once, when the search starts: FindNext hands out what matched then.
  struct Search {
    uint16_t id = 0;
    int drive = kDriveC;
    FcbName pattern;
    uint8_t attributes = 0;
    std::vector<EntryInfo> matches;
    size_t next = 0;
  };

  // --- processes (process.cpp) ---
  DosError Exec(const std::string& path_text, uint16_t block_segment, uint16_t block_offset,
                Registers& caller);
  DosError LoadOverlay(const std::string& path_text, uint16_t block_segment, uint16_t block_offset);
  int RunProcess(Process& child, Registers* child_regs);
  // `high`: in upper memory if it has room, as for a native program.
  DosError BuildEnvironment(uint16_t source, const std::string& program, uint16_t* segment,
                            bool high = false);
  void BuildPsp(uint16_t segment, uint16_t top, uint16_t parent, uint16_t environment,
                const uint8_t* tail, uint8_t tail_length, bool inherit);
  [[noreturn]] void Terminate(uint8_t code, uint8_t type, uint16_t keep_paragraphs);
  // Ends the running program after `message` on the console, as DOS ends a program
  // whose division failed.
  [[noreturn]] void EndWithMessage(const std::string& message);
  void EndProcess(const Process& child, bool resident);
  // Puts back what a program may leave broken of the keyboard controller and the
  // interrupt controller (the command byte, the masks, levels left in service).
  void RestoreInterruptHardware(bool resident);
  // Vectors an ended program left pointing into the memory it gives back get the values
  // they had when it started.
  void RestoreVectorsInto(const Process& child);
  void Break();
  bool CheckBreak();

  // --- files (files.cpp) ---
  DosError ResolvePath(uint16_t segment, uint16_t offset, bool wildcards, DosPath* path);
  Drive* DriveOf(int drive);
  int FreeSlot();
  DosError OpenPath(const DosPath& path, uint8_t mode, bool create, bool exclusive,
                    uint16_t* handle);
  DosError AddHandle(int slot, uint16_t* handle);
  int SlotOf(uint16_t handle);
  uint32_t JftAddress(uint16_t psp_segment) const;
  uint8_t JftCount(uint16_t psp_segment) const;
  void CloseSlot(int slot);
  DosError Close(uint16_t handle);
  DosError ReadSlot(int slot, uint8_t* buffer, uint16_t count, uint16_t* got);
  DosError WriteSlot(int slot, const uint8_t* buffer, uint16_t count, uint16_t* done);
  DosError Read(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count, uint16_t* got);
  DosError Write(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count,
                 uint16_t* done);
  DosError Seek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t* position);
  void Ioctl(Registers& r);
  void FreeSpace(Registers& r);
  void FindFirst(Registers& r);
  void FindNext(Registers& r);
  bool FillDta(Search& search);
  void Match(const std::vector<EntryInfo>& entries, bool subdirectory, Search* search);
  void CreateTemp(Registers& r);
  static std::string ReadString(const Memory& memory, uint16_t segment, uint16_t offset);
  // Device names are known in every directory and with any extension, as in DOS; no
  // file can be made, renamed or deleted under one.
  static DeviceKind DeviceFor(const DosPath& path);

  // The character services work on standard input and output, which are the console
  // unless a program's handles 0 and 1 were pointed elsewhere.
  static constexpr uint16_t kStdInHandle = 0;
  static constexpr uint16_t kStdOutHandle = 1;
  bool StdIsConsole(uint16_t handle, int* slot);
  void StdOut(uint8_t byte, bool check);
  uint8_t StdIn(bool check);
  bool StdInReady(bool check);

  // --- console (console.cpp) ---
  void ConsoleOut(uint8_t byte);
  void ConsoleOutChecked(uint8_t byte);
  // A character from the console; `check` acts on Ctrl-C. Extended keys come as 0 and
  // then their scan code. `to_end`: a read of data, which ends with nothing once the
  // host's input has ended and every key typed has been read (see kEndOfInputReads);
  // otherwise a wait for a key, which goes on until the host ends it.
  std::optional<uint8_t> ConsoleRead(bool check, bool to_end);
  // How many reads the end of the host's input answers. A program that reads on after
  // that is waiting for a key that cannot come.
  static constexpr int kEndOfInputReads = 16;
  // A wait for a key, as the character services wait.
  uint8_t ConsoleIn(bool check) { return *ConsoleRead(check, false); }
  // Whether console input has a character; `check` acts on Ctrl-C as service 0Bh does.
  bool ConsoleInputReady(bool check);
  void BufferedInput(uint16_t segment, uint16_t offset);
  // A line typed at the console with DOS's editing keys, echoed; the CR is echoed but not
  // returned. `ended`: the console's input ended before a CR came.
  std::string EditLine(size_t max_length, bool* ended = nullptr);
  // The key at the head of the BIOS ring, without taking it or waiting.
  bool PeekKey(uint16_t* key);

  void Unsupported(const Registers& r);
  void SetError(Registers& r, DosError error);

  Machine& machine_;
  Arena arena_;
  std::unique_ptr<Drive> c_drive_;
  std::unique_ptr<MemoryDrive> z_drive_owned_;
  MemoryDrive* z_drive_;
  std::map<std::string, NativeProgram> native_programs_;
  std::vector<Process*> processes_;  // running, outermost first; owned by their EXEC
  std::vector<OpenFile> files_;
  std::vector<Search> searches_;
  uint16_t next_search_ = 0;
  int next_process_id_ = 1;

  uint16_t root_psp_ = 0;
  // The interrupt controllers' masks as the BIOS left them, taken when the kernel starts.
  uint8_t bios_interrupt_mask_ = 0;
  uint8_t bios_slave_interrupt_mask_ = 0;
  uint16_t current_psp_ = 0;
  uint16_t dta_segment_ = 0;
  uint16_t dta_offset_ = 0;
  int current_drive_ = kDriveC;
  std::vector<std::string> cwd_[26];
  uint16_t return_code_ = 0;
  DosError last_error_ = DosError::kNone;
  bool break_checking_ = false;
  bool break_pending_ = false;
  uint8_t verify_ = 0;
  uint32_t temp_counter_ = 0;

  std::unique_ptr<ConsoleScreen> screen_;
  std::function<void(uint8_t)> console_tap_;
  // The byte last written to the console device (a CR goes before an LF without one).
  uint8_t last_console_byte_ = 0;
  std::deque<uint8_t> console_input_;  // injected bytes and the second byte of keys
  std::string console_line_;           // the rest of a cooked line read from CON
  int end_of_input_reads_ = 0;
  std::set<uint16_t> logged_services_;
  UpperMemory* upper_memory_ = nullptr;
  std::unique_ptr<UpperMemory> own_upper_memory_;
  bool dos_high_ = false;
  std::unique_ptr<ExtendedPool> pool_;
  std::unique_ptr<Xms> xms_;
  std::unique_ptr<Ems> ems_;
};

}  // namespace vpc::dos

#endif  // VORK_VPC_DOS_KERNEL_H_
