// The start of the magazine, the same under every host: a machine, drive C: and the DOS
// kernel on it, and the magazine's main as the first program. The host connects itself
// to the machine and runs that program; the main is handed in, so that the virtual PC
// knows nothing of the magazine.
#ifndef VORK_VPC_FRONTEND_START_H_
#define VORK_VPC_FRONTEND_START_H_

#include <functional>
#include <memory>
#include <string>

#include "vpc/board/machine.h"
#include "vpc/dos/drive.h"
#include "vpc/dos/kernel.h"

namespace vpc::frontend {

// The name the first program runs under.
inline constexpr char kMagazineProgram[] = "VORKMAG.EXE";
// Its block of PC memory: the PSP, the near data of the shell and the window library (the
// menus' strings and arrays, a screen's save area), and a stack.
inline constexpr uint16_t kMagazineParagraphs = 0x300;

// What a run is made of, once it is built.
struct Session {
  Machine& machine;
  dos::Kernel& kernel;
};

struct MagazineStart {
  MachineOptions machine;
  // Drive C:, the issue.
  std::unique_ptr<dos::Drive> drive;
  // The first program's code (the magazine's main, or one that starts a DOS program);
  // returns its exit status.
  std::function<int()> main;
  // The command interpreter behind Z:\COMMAND.COM.
  std::function<int()> interpreter;
  // Called once the kernel is there, before the host: native programs of the caller's.
  std::function<void(Session&)> prepare;
  // DOS loaded high (DOS=HIGH), if the XMS driver has the HMA to give; `dos_low` hears
  // when it has not.
  bool dos_high = false;
  std::function<void()> dos_low;
};

// A host's run: connects the host to `session.machine`, calls `program` (which runs the
// first program to its end) and returns the exit status.
using HostRun = std::function<int(Session& session, const std::function<int()>& program)>;

// Builds the machine, the kernel on the drive and the first program, and hands them to
// `host`; returns what it returns. The machine is current for native code meanwhile.
int StartMagazine(MagazineStart start, const HostRun& host);

}  // namespace vpc::frontend

#endif  // VORK_VPC_FRONTEND_START_H_
