// Speeds by name: the presets, clock and instruction rates, max, and the steps the
// terminal's keys and the page's buttons take through them.
#include "vpc/board/speed.h"

#include <gtest/gtest.h>

namespace vpc {
namespace {

constexpr Speed Clocks(uint64_t hz) {
  return {Speed::Unit::kClocks, hz};
}
constexpr Speed Instructions(uint64_t per_second) {
  return {Speed::Unit::kInstructions, per_second};
}

TEST(Speed, NamesAndRates) {
  const struct {
    const char* text;
    Speed speed;
    const char* name;
  } kCases[] = {
      {"xt", Clocks(4772727), "xt"},
      {"AT", Clocks(8000000), "at"},
      {"386sx", Clocks(16000000), "386sx"},
      {"386dx", Clocks(33000000), "386dx"},
      {"25mhz", Clocks(25000000), "25mhz"},
      {"4.77MHz", Clocks(4770000), "4770khz"},
      {"8000khz", Clocks(8000000), "at"},
      {"3000kips", Instructions(3000000), "3000kips"},
      {"20mips", Instructions(20000000), "20000kips"},
      {"max", Speed{}, "max"},
  };
  for (const auto& c : kCases) {
    const std::optional<Speed> speed = ParseSpeed(c.text);
    ASSERT_TRUE(speed) << c.text;
    EXPECT_EQ(*speed, c.speed) << c.text;
    EXPECT_EQ(SpeedName(*speed), c.name) << c.text;
  }
  for (const char* bad : {"", "fast", "25", "mhz", "0kips", "25 mhz", "1.2.3mhz", "-5mhz",
                          "999999999999mhz"}) {
    EXPECT_FALSE(ParseSpeed(bad)) << bad;
  }
}

TEST(Speed, EachModelDefaultsToItsTypicalPC) {
  EXPECT_EQ(SpeedName(DefaultSpeed(CpuModel::k8086)), "xt");
  EXPECT_EQ(SpeedName(DefaultSpeed(CpuModel::k80186)), "at");
  EXPECT_EQ(SpeedName(DefaultSpeed(CpuModel::k80286)), "at");
  EXPECT_EQ(SpeedName(DefaultSpeed(CpuModel::k80386)), "386dx");
}

TEST(Speed, StepsGoThroughThePresetsAndMax) {
  EXPECT_EQ(SpeedName(SlowerSpeed(Speed{})), "pentium");
  EXPECT_EQ(SpeedName(SlowerSpeed(*ParseSpeed("386sx"))), "at");
  EXPECT_EQ(SpeedName(SlowerSpeed(*ParseSpeed("xt"))), "xt");
  EXPECT_EQ(SpeedName(FasterSpeed(*ParseSpeed("386dx"))), "486dx2");
  EXPECT_EQ(SpeedName(FasterSpeed(*ParseSpeed("pentium"))), "max");
  EXPECT_EQ(SpeedName(FasterSpeed(Speed{})), "max");
  // A rate between the presets steps to the neighbours; instructions count as 4 clocks.
  EXPECT_EQ(SpeedName(FasterSpeed(*ParseSpeed("10mhz"))), "386sx");
  EXPECT_EQ(SpeedName(SlowerSpeed(*ParseSpeed("3000kips"))), "at");
}

}  // namespace
}  // namespace vpc
