// The FM chip as programs see it: the timers and status of the AdLib detection, the
// two chip kinds, and a note rendered in machine time.
#include "vpc/sound/opl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/vpc/sound/sound_fakes.h"

namespace vpc {
namespace {

using testing::FakeSoundBus;
using testing::FakeTime;

void WriteReg(Opl& opl, int reg, uint8_t value) {
  opl.Write(reg >= 0x100 ? 2 : 0, static_cast<uint8_t>(reg));
  opl.Write(reg >= 0x100 ? 3 : 1, value);
}

TEST(OplTimers, StatusFollowsTheTimersAsTheAdlibDetectionReadsThem) {
  FakeTime time;
  FakeSoundBus bus;
  Opl opl(Opl::Kind::kOpl3, time.now(), &bus);
  // Reset both timers and their flags, as the detection does first.
  WriteReg(opl, 0x04, 0x60);
  WriteReg(opl, 0x04, 0x80);
  EXPECT_EQ(opl.Read(0) & 0xE0, 0x00);
  // Timer 1 at FFh overflows after one 80 us step; timer 2 stays masked.
  WriteReg(opl, 0x02, 0xFF);
  WriteReg(opl, 0x04, 0x21);
  time.now_ns += kOplTimer1StepNs - 1000;
  EXPECT_EQ(opl.Read(0) & 0xE0, 0x00) << "before the step ends";
  time.now_ns += 1000;
  EXPECT_EQ(opl.Read(0) & 0xE0, 0xC0);
  // The flag stays until the program clears it.
  time.now_ns += 10 * kOplTimer1StepNs;
  EXPECT_EQ(opl.Read(0) & 0xE0, 0xC0);
  WriteReg(opl, 0x04, 0x60);
  WriteReg(opl, 0x04, 0x80);
  EXPECT_EQ(opl.Read(0) & 0xE0, 0x00);
  // Bit 7 alone does not stop a timer: timer 2 counts 320 us steps.
  WriteReg(opl, 0x03, 0xFE);
  WriteReg(opl, 0x04, 0x42);
  time.now_ns += 2 * kOplTimer2StepNs - 1;
  EXPECT_EQ(opl.Read(0) & 0xE0, 0x00);
  time.now_ns += 1;
  EXPECT_EQ(opl.Read(0) & 0xE0, 0xA0);
  WriteReg(opl, 0x04, 0x80);
  EXPECT_EQ(opl.Read(0) & 0xE0, 0x00);
  time.now_ns += 2 * kOplTimer2StepNs;
  EXPECT_EQ(opl.Read(0) & 0xE0, 0xA0) << "the running timer overflows again";
}

TEST(OplTimers, AMaskedTimerSetsNoFlagEvenWhenItOverflows) {
  FakeTime time;
  Opl opl(Opl::Kind::kOpl3, time.now(), nullptr);
  WriteReg(opl, 0x02, 0x00);
  WriteReg(opl, 0x04, 0x41);  // timer 1 runs, masked
  time.now_ns += 256 * kOplTimer1StepNs;
  EXPECT_EQ(opl.Read(0) & 0xE0, 0x00);
  WriteReg(opl, 0x04, 0x01);  // unmasked now: the next overflow counts
  time.now_ns += 256 * kOplTimer1StepNs;
  EXPECT_EQ(opl.Read(0) & 0xE0, 0xC0);
}

TEST(OplKinds, TheOpl2AnswersSixInTheLowBitsAndHasOneBank) {
  FakeTime time;
  Opl opl2(Opl::Kind::kOpl2, time.now(), nullptr);
  Opl opl3(Opl::Kind::kOpl3, time.now(), nullptr);
  EXPECT_EQ(opl2.Read(0), 0x06);
  EXPECT_EQ(opl3.Read(0), 0x00);
  EXPECT_STREQ(opl2.sound_name(), "OPL2");
  EXPECT_STREQ(opl3.sound_name(), "OPL3");
}

// A = 440 Hz: F-number 580 in block 4, a sustained sine on channel 0's carrier alone.
void KeyOnA440(Opl& opl) {
  WriteReg(opl, 0x20, 0x21);
  WriteReg(opl, 0x23, 0x21);
  WriteReg(opl, 0x40, 0x3F);
  WriteReg(opl, 0x43, 0x00);
  WriteReg(opl, 0x60, 0xF0);
  WriteReg(opl, 0x63, 0xF0);
  WriteReg(opl, 0x80, 0x0F);
  WriteReg(opl, 0x83, 0x0F);
  WriteReg(opl, 0xC0, 0x31);
  WriteReg(opl, 0xA0, 0x44);
  WriteReg(opl, 0xB0, 0x32);
}

TEST(OplNote, ANoteSoundsAtItsPitchFromTheTimeOfItsKeyOn) {
  if (!OplBuilt()) GTEST_SKIP() << "built without libadplug";
  FakeTime time;
  FakeSoundBus bus;
  Opl opl(Opl::Kind::kOpl3, time.now(), &bus);
  ASSERT_EQ(bus.sources.size(), 1u);
  time.now_ns = 5000000;
  KeyOnA440(opl);
  EXPECT_TRUE(opl.sounding());
  EXPECT_EQ(bus.started, 1);
  std::vector<int16_t> frames;
  opl.RenderUntil(1005000000, frames);
  const size_t key_on = 5000000ull * kOplRateHz / 1000000000ull;
  ASSERT_EQ(frames.size(), 2u * (1005000000ull * kOplRateHz / 1000000000ull + 1));
  for (size_t i = 0; i + 2 < key_on; ++i) ASSERT_EQ(frames[2 * i], 0) << "frame " << i;
  // One second after the key-on: 440 cycles, two sign changes each.
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    int crossings = 0;
    int peak = 0;
    for (size_t i = key_on + 2; i < key_on + kOplRateHz; ++i) {
      const int a = frames[2 * (i - 1) + side], b = frames[2 * i + side];
      if ((a < 0) != (b < 0)) ++crossings;
      peak = std::max(peak, std::abs(b));
    }
    EXPECT_NEAR(crossings, 880, 2);
    EXPECT_GT(peak, 2000);
  }
  // Key off: the fast release ends the sound, and half a second later the chip is quiet.
  time.now_ns = 1005000000;
  WriteReg(opl, 0xB0, 0x12);
  frames.clear();
  opl.RenderUntil(1705000000, frames);
  EXPECT_LE(std::abs(frames[frames.size() - 2]), 8);
  EXPECT_FALSE(opl.sounding());
}

TEST(OplNote, TheSamplesDoNotDependOnHowTheTimeIsSplit) {
  if (!OplBuilt()) GTEST_SKIP() << "built without libadplug";
  auto render = [](std::vector<uint64_t> pulls) {
    FakeTime time;
    FakeSoundBus bus;
    Opl opl(Opl::Kind::kOpl3, time.now(), &bus);
    std::vector<int16_t> frames;
    time.now_ns = 1234567;
    KeyOnA440(opl);
    for (uint64_t at : pulls) {
      // A register write between pulls lands at its own time.
      if (at > 40000000 && time.now_ns <= 40000000) {
        time.now_ns = 40000000;
        WriteReg(opl, 0x43, 0x10);
      }
      opl.RenderUntil(at, frames);
    }
    return frames;
  };
  const std::vector<int16_t> once = render({80000000});
  const std::vector<int16_t> often =
      render({2000000, 2000001, 16666666, 39999999, 41000000, 55555555, 80000000});
  EXPECT_EQ(once, often);
}

}  // namespace
}  // namespace vpc
