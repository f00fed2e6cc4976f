// PICPROBE.COM, DMAPROBE.COM and FPUIRQ.COM (tests/programs): programs of our own that
// find the interrupt and DMA controllers and the coprocessor's interrupt as a program
// does. DOSBox (0.74, through the shared dosbox-screen) prints for them:
//   start F8 EC                          (its BIOS's masks; an AT's leaves IRQ 8-15 masked
//   init F8 EC                            and opens IRQ 13 for a coprocessor; ICW1 leaves
//   masks 5A A5                           its masks as they were, the 8259A clears them)
//   irq13 00 isr 00 00 after 00 00 irr 00 (its coprocessor raises no errors)
//
//   ch1 1234 5678                        (as here)
//   addr 0102 1213 2324 3435 4546 5657 6768 7879
//   count 0304 1415 2526 3637 4748 5859 696A 7A7B
//   page FF 91 92 93 FF FF FF FF FF 99 9A 9B FF FF FF FF
//                                        (it keeps only the pages of channels 1-3 and
//                                         5-7; every port is a register on an AT)
//   ff 23                                (as here)
//   tc 00 00 0000 0003                   (it ignores software requests)
//
//   sti 0 / cli 0 then 0 / again 0       (no coprocessor errors)
#include <gtest/gtest.h>

#include <string>

#include "tests/vpc/dos/dos_test_util.h"

namespace vpc::dos {
namespace {

using testing::DosMachine;

std::string RunProgram(const std::string& file, const MachineOptions& options = {}) {
  DosMachine dos(options);
  std::string name = file;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  dos.AddProgram(name, file);
  EXPECT_EQ(dos.Run(file), 0) << file;
  return dos.console;
}

TEST(ControllerProbes, BothInterruptControllersReadBackAndIrq13IsInServiceOnBoth) {
  EXPECT_EQ(RunProgram("PICPROBE.COM"),
            "start B8 DF\r\n"
            "init 00 00\r\n"
            "masks 5A A5\r\n"
            "irq13 01 isr 20 04 after 00 00 irr 00\r\n");
}

TEST(ControllerProbes, EveryDmaRegisterReadsBackAndASoftwareRequestRunsToTerminalCount) {
  EXPECT_EQ(RunProgram("DMAPROBE.COM"),
            "ch1 1234 5678 \r\n"
            "addr 0102 1213 2324 3435 4546 5657 6768 7879 \r\n"
            "count 0304 1415 2526 3637 4748 5859 696A 7A7B \r\n"
            "page 90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F \r\n"
            "ff 23\r\n"
            "tc 08 00 0004 FFFF \r\n");
}

// One INT 02h for each error, through IRQ 13 and the BIOS; with IF clear it waits for
// STI; an error left pending raises no second one.
TEST(ControllerProbes, ACoprocessorErrorReachesInt02hThroughIrq13) {
  for (const CpuModel model : {CpuModel::k80386, CpuModel::k80486}) {
    EXPECT_EQ(RunProgram("FPUIRQ.COM", MachineOptions{.cpu = model}),
              "sti 1\r\n"
              "cli 0 then 1\r\n"
              "again 1")
        << CpuModelName(model);
  }
}

}  // namespace
}  // namespace vpc::dos
