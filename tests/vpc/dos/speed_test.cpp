// Programs that time themselves by the BIOS tick see the PC's speed: a delay loop takes
// the ticks its instructions or clocks take at the set rate, and a runtime's delay
// calibration divides without a fault at the PCs' speeds and faults above them, as on
// the real machines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/vpc/dos/dos_test_util.h"
#include "vpc/board/speed.h"

namespace vpc::dos {
namespace {

using testing::DosMachine;

// The BIOS tick: 65,536 periods of the timer's 1.193182 MHz input.
constexpr double kTickMs = 65536.0 / 1193.182;

// The number after `label` in the console's text, or -1.
long NumberAfter(const std::string& console, const std::string& label) {
  const size_t at = console.find(label);
  if (at == std::string::npos) return -1;
  return std::strtol(console.c_str() + at + label.size(), nullptr, 10);
}

TEST(Speed, ADelayLoopTakesTheTicksOfItsWorkAtTheRate) {
  // 160 x 65,536 LOOPs and the 320 instructions around them; on the 8086 a LOOP taken
  // is 17 clocks and the last of each 65,536 is 5, DEC and JNZ 2 and 16, XOR 3.
  constexpr double kInstructions = 160.0 * 65536 + 160 * 3;
  constexpr double kClocks8086 = 160.0 * (65535 * 17 + 5 + 3 + 2 + 16);
  struct Case {
    const char* speed;
    CpuModel cpu;
    double expected_ms;
  };
  const Case cases[] = {
      {"3000kips", CpuModel::k80386, kInstructions / 3000},
      {"20000kips", CpuModel::k80386, kInstructions / 20000},
      {"xt", CpuModel::k8086, kClocks8086 / 4772.727},
      {"max", CpuModel::k80386, kInstructions * kVirtualNsPerInstruction / 1e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    DosMachine dos(MachineOptions{.cpu = c.cpu, .speed = *ParseSpeed(c.speed)});
    dos.AddProgram("looptime.com", "LOOPTIME.COM");
    const int code = dos.Run("LOOPTIME.COM");
    const long ticks = NumberAfter(dos.console, "ticks ");
    EXPECT_EQ(code, ticks & 0xFF);
    // The loop starts on a tick's edge and ends anywhere in a tick.
    const double expected = c.expected_ms / kTickMs;
    EXPECT_GE(static_cast<double>(ticks), expected - 1.0) << dos.console;
    EXPECT_LE(static_cast<double>(ticks), expected + 1.0) << dos.console;
  }
}

TEST(Speed, ARuntimesDelayCalibrationFaultsOnlyAboveThePCsOfItsTime) {
  // A turn of the loop: ADD, ADC, CMP with memory, JE taken. 41 clocks on the 8086 (the
  // CMP's 9 with the displacement's 6 and the override's 2), 18 on the 386 (the taken
  // JE 7+m).
  struct Case {
    CpuModel cpu;
    const char* speed;  // nullptr: the model's own
    long loops_a_ms;    // -1: the divide error
  };
  const Case cases[] = {
      {CpuModel::k8086, nullptr, 4772727 / 41 / 1000},
      {CpuModel::k80386, nullptr, 33000000 / 18 / 1000},
      {CpuModel::k80386, "300000kips", -1},
  };
  for (const Case& c : cases) {
    const Speed speed = c.speed != nullptr ? *ParseSpeed(c.speed) : DefaultSpeed(c.cpu);
    SCOPED_TRACE(SpeedName(speed));
    DosMachine dos(MachineOptions{.cpu = c.cpu, .speed = speed});
    dos.AddProgram("calib.com", "CALIB.COM");
    const int code = dos.Run("CALIB.COM");
    if (c.loops_a_ms < 0) {
      EXPECT_EQ(code, 0xFF);
      EXPECT_NE(dos.console.find("Divide overflow"), std::string::npos) << dos.console;
      continue;
    }
    EXPECT_EQ(code, 0) << dos.console;
    const long loops = NumberAfter(dos.console, "loops a ms ");
    EXPECT_NEAR(static_cast<double>(loops), static_cast<double>(c.loops_a_ms),
                static_cast<double>(c.loops_a_ms) * 0.05)
        << dos.console;
  }
}

}  // namespace
}  // namespace vpc::dos
