#include "vpc/frontend/start.h"

#include <utility>

namespace vpc::frontend {

int StartMagazine(MagazineStart start, const HostRun& host) {
  Machine machine(start.machine);
  MachineScope scope(machine);
  dos::Kernel* kernel =
      dos::Kernel::Install(machine, std::move(start.drive), std::move(start.interpreter));
  if (start.dos_high && !kernel->LoadDosHigh() && start.dos_low) start.dos_low();
  Session session{machine, *kernel};
  if (start.prepare) start.prepare(session);
  std::function<int()> main = std::move(start.main);
  auto program = [kernel, &main] {
    return kernel->StartNative(kMagazineProgram, main, "", kMagazineParagraphs);
  };
  return host(session, program);
}

}  // namespace vpc::frontend
