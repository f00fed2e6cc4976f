// The 8259A at its ports: initialisation, masks, priorities, EOI and the OCW3 reads.
#include "vpc/devices/pic.h"

#include <gtest/gtest.h>

namespace vpc {
namespace {

class PicTest : public ::testing::Test {
 protected:
  PicTest() : pic_(ports_) {
    // As the BIOS programs it: edge-triggered, single, vectors 08h-0Fh, 8086 mode.
    for (auto [port, value] :
         {std::pair<uint16_t, uint8_t>{0x20, 0x13}, {0x21, 0x08}, {0x21, 0x01}, {0x21, 0x00}}) {
      ports_.Out8(port, value);
    }
  }
  PortBus ports_;
  Pic pic_;
};

TEST_F(PicTest, InitialisationWordsSetTheVectorsAndClearTheState) {
  pic_.Pulse(3);
  ports_.Out8(0x20, 0x13);
  ports_.Out8(0x21, 0x70);
  ports_.Out8(0x21, 0x01);
  EXPECT_EQ(pic_.irr(), 0);
  EXPECT_EQ(ports_.In8(0x21), 0x00);
  pic_.Pulse(2);
  EXPECT_EQ(pic_.Acknowledge(), 0x72);
}

TEST_F(PicTest, AMaskedRequestWaitsUntilUnmasked) {
  ports_.Out8(0x21, 0x02);
  pic_.Pulse(1);
  EXPECT_FALSE(pic_.interrupt_pending());
  EXPECT_EQ(ports_.In8(0x21), 0x02);
  ports_.Out8(0x21, 0x00);
  EXPECT_TRUE(pic_.interrupt_pending());
  EXPECT_EQ(pic_.Acknowledge(), 0x09);
}

TEST_F(PicTest, ALevelInServiceHoldsOffItselfAndLowerLevelsUntilItsEoi) {
  pic_.Pulse(1);
  EXPECT_EQ(pic_.Acknowledge(), 0x09);
  pic_.Pulse(3);
  EXPECT_FALSE(pic_.interrupt_pending()) << "IRQ 3 is below IRQ 1 in service";
  pic_.Pulse(0);
  EXPECT_EQ(pic_.Acknowledge(), 0x08) << "IRQ 0 is above it";
  // The non-specific EOI ends the highest level in service: IRQ 0.
  ports_.Out8(0x20, 0x20);
  EXPECT_EQ(pic_.isr(), 0x02);
  EXPECT_FALSE(pic_.interrupt_pending());
  // A specific EOI for level 1.
  ports_.Out8(0x20, 0x61);
  EXPECT_EQ(pic_.isr(), 0x00);
  EXPECT_EQ(pic_.Acknowledge(), 0x0B);
}

TEST_F(PicTest, Ocw3ReadsTheRequestAndInServiceRegistersAndPolls) {
  pic_.Pulse(4);
  pic_.Pulse(6);
  EXPECT_EQ(ports_.In8(0x20), 0x50) << "IRR after initialisation";
  pic_.Acknowledge();
  ports_.Out8(0x20, 0x0B);
  EXPECT_EQ(ports_.In8(0x20), 0x10) << "ISR";
  ports_.Out8(0x20, 0x0A);
  EXPECT_EQ(ports_.In8(0x20), 0x40) << "IRR";
  ports_.Out8(0x20, 0x20);
  // Poll: the read acknowledges level 6.
  ports_.Out8(0x20, 0x0C);
  EXPECT_EQ(ports_.In8(0x20), 0x86);
  EXPECT_EQ(pic_.isr(), 0x40);
}

TEST_F(PicTest, RotationAndAutomaticEoi) {
  // Rotate on non-specific EOI: level 0, once served, becomes the lowest.
  pic_.Pulse(0);
  pic_.Acknowledge();
  ports_.Out8(0x20, 0xA0);
  pic_.Pulse(0);
  pic_.Pulse(5);
  EXPECT_EQ(pic_.Acknowledge(), 0x0D);
  // Automatic EOI: nothing stays in service.
  ports_.Out8(0x20, 0x13);
  ports_.Out8(0x21, 0x08);
  ports_.Out8(0x21, 0x03);
  pic_.Pulse(2);
  EXPECT_EQ(pic_.Acknowledge(), 0x0A);
  EXPECT_EQ(pic_.isr(), 0x00);
}

}  // namespace
}  // namespace vpc
