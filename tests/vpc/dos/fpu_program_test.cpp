// FPUWAVE.COM (tests/programs/fpuwave.asm), an intro of our own on the coprocessor, draws
// on the virtual PC's 387 what it draws in DOSBox; without a coprocessor it says so.
#include <gtest/gtest.h>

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

// Rows 0-22 are the program's; what DOSBox's prompt writes below them is not compared.
TEST(FpuProgram, TheWavesAndNumbersAreDosBoxs) {
  const std::vector<uint8_t> golden =
      ReadFile(std::string(VORK_FPU_GOLDEN_DIR) + "/fpuwave-dosbox.bin");
  ASSERT_EQ(golden.size(), script::kDumpSize) << "tests/data/fpu/make_golden.sh remakes it";
  dos::testing::DosMachine dos;
  dos.AddProgram("fpuwave.com", "FPUWAVE.COM");
  ASSERT_EQ(dos.Run("FPUWAVE.COM"), 0);
  const std::vector<uint8_t> ours = script::DumpScreen(dos.machine);
  for (int row = 0; row < 23; ++row) {
    EXPECT_EQ(Row(ours, row), Row(golden, row)) << "row " << row;
    for (int column = 0; column < 80; ++column) {
      const size_t at = static_cast<size_t>(row * 80 + column) * 2 + 1;
      ASSERT_EQ(ours[at], golden[at]) << "attribute, row " << row << " column " << column;
    }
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
