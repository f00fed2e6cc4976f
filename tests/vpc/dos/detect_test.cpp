// DETECT.COM, the processor and coprocessor detection of the programs of the time, on
// every model: each is found as itself, CPUID (where the ID flag moves) gives the
// model's signature, and the coprocessor is found where the model's row has one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/vpc/dos/dos_test_util.h"
#include "vpc/cpu/model.h"

namespace vpc::dos {
namespace {

using testing::DosMachine;

std::string Expected(CpuModel model) {
  const interp::CpuTraits& traits = interp::TraitsOf(model);
  std::string text = std::string("cpu ") + interp::NamesOf(model).part + "\r\n";
  if (traits.cpuid_signature != 0) {
    char signature[16];
    std::snprintf(signature, sizeof signature, "%04X", traits.cpuid_signature);
    text += std::string("cpuid GenuineIntel ") + signature + "\r\n";
  }
  text += interp::HasCoprocessor(traits) ? "fpu present\r\n" : "fpu none\r\n";
  return text;
}

TEST(Detection, EachModelIsFoundAsItself) {
  for (const CpuModel model : {CpuModel::k8086, CpuModel::k80186, CpuModel::k80286,
                               CpuModel::k80386, CpuModel::k80486, CpuModel::kPentium}) {
    DosMachine dos(MachineOptions{.cpu = model});
    dos.AddProgram("detect.com", "DETECT.COM");
    EXPECT_EQ(dos.Run("DETECT.COM"), 0) << CpuModelName(model);
    EXPECT_EQ(dos.console, Expected(model)) << CpuModelName(model);
  }
}

}  // namespace
}  // namespace vpc::dos
