// PROBES.COM, the places where the differential test steps around Unicorn, on the 386
// and later models. DOSBox (0.74, its normal core, through the shared dosbox-screen)
// prints for the same program:
//   limit read 3412                  (no limit: the read runs on past FFFF, as Unicorn's)
//   shld 9BDE0246 CF 1               (as here)
//   enter 00000000 EBP FFFFFFFC      (EBP and the saved frame from 32-bit arithmetic on
//                                     SP, the frame stored below the stack segment)
//   bswap 12340000                   (as here; Unicorn swaps all of EAX: 78563412)
// A 386 raises INT 0Dh for the word at offset FFFF, and ENTER saves eSP after the push,
// SP in real mode, as its manual says.
#include <gtest/gtest.h>

#include <string>

#include "tests/vpc/dos/dos_test_util.h"

namespace vpc::dos {
namespace {

using testing::DosMachine;

TEST(Probes, TheStepsAroundUnicornEndAsTheManualsSay) {
  for (const CpuModel model : {CpuModel::k80386, CpuModel::k80486, CpuModel::kPentium}) {
    const std::string expected =
        std::string("limit INT 0D\r\n") +
        "shld 9BDE0246 CF 1\r\n"
        "enter 0000FFFC EBP ABCDFFFC\r\n" +
        (model == CpuModel::k80386 ? "bswap INT 06\r\n" : "bswap 12340000\r\n");
    DosMachine dos(MachineOptions{.cpu = model});
    dos.AddProgram("probes.com", "PROBES.COM");
    EXPECT_EQ(dos.Run("PROBES.COM"), 0) << CpuModelName(model);
    EXPECT_EQ(dos.console, expected) << CpuModelName(model);
  }
}

}  // namespace
}  // namespace vpc::dos
