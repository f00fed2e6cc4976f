// FPUWAVE.COM and TSCWAVE.COM (tests/programs), intros of our own on the coprocessor and
// the time-stamp counter, draw on the virtual PC what they draw in DOSBox; without a
// coprocessor or a counter they say so.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/vpc/dos/dos_test_util.h"
#include "vpc/script/scenario.h"

namespace vpc {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Row `row` of a screen dump as its characters.
std::string Row(const std::vector<uint8_t>& dump, int row) {
  std::string text;
  for (int column = 0; column < 80; ++column)
    text += static_cast<char>(dump[(row * 80 + column) * 2]);
  return text;
}

std::string Lower(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Rows 0-22 are the program's; what DOSBox's prompt writes below them is not compared.
void ExpectDosBoxsScreen(const std::string& golden_name, const std::string& program,
                         const MachineOptions& options) {
  const std::vector<uint8_t> golden =
      ReadFile(std::string(VORK_FPU_GOLDEN_DIR) + "/" + golden_name);
  ASSERT_EQ(golden.size(), script::kDumpSize) << "tests/data/fpu/make_*golden.sh remakes it";
  dos::testing::DosMachine dos(options);
  dos.AddProgram(Lower(program), program);
  ASSERT_EQ(dos.Run(program), 0);
  const std::vector<uint8_t> ours = script::DumpScreen(dos.machine);
  for (int row = 0; row < 23; ++row) {
    EXPECT_EQ(Row(ours, row), Row(golden, row)) << "row " << row;
    for (int column = 0; column < 80; ++column) {
      const size_t at = static_cast<size_t>(row * 80 + column) * 2 + 1;
      ASSERT_EQ(ours[at], golden[at]) << "attribute, row " << row << " column " << column;
    }
  }
}

TEST(FpuProgram, TheWavesAndNumbersAreDosBoxs) {
  ExpectDosBoxsScreen("fpuwave-dosbox.bin", "FPUWAVE.COM", {});
}

// TSCWAVE.COM reads the time-stamp counter around coprocessor work; on the Pentium the
// whole screen is DOSBox's (pentium_slow), since it writes nothing that hangs on speed.
TEST(FpuProgram, TheCounterFigureAndNumbersAreDosBoxsOnThePentium) {
  ExpectDosBoxsScreen("tscwave-dosbox.bin", "TSCWAVE.COM", {.cpu = CpuModel::kPentium});
}

// Before the Pentium there is no counter to read (the 386 has no CPUID, the 486 no TSC
// feature bit): the program says so instead of faulting.
TEST(FpuProgram, BeforeThePentiumItFindsNoCounter) {
  for (const CpuModel model : {CpuModel::k80386, CpuModel::k80486}) {
    dos::testing::DosMachine dos(MachineOptions{.cpu = model});
    dos.AddProgram("tscwave.com", "TSCWAVE.COM");
    ASSERT_EQ(dos.Run("TSCWAVE.COM"), 0);
    EXPECT_EQ(Row(script::DumpScreen(dos.machine), 0).substr(0, 24), "Time-stamp counter: none")
        << static_cast<int>(model);
  }
}

TEST(FpuProgram, WithoutACoprocessorItFindsNone) {
  dos::testing::DosMachine dos(MachineOptions{.coprocessor = Coprocessor::kNone});
  dos.AddProgram("fpuwave.com", "FPUWAVE.COM");
  ASSERT_EQ(dos.Run("FPUWAVE.COM"), 0);
  EXPECT_EQ(Row(script::DumpScreen(dos.machine), 0).substr(0, 17), "Coprocessor: none");
}

}  // namespace
}  // namespace vpc
