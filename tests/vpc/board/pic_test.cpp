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

// Two controllers as an AT wires them: the slave's output on the master's IRQ 2, the
// master's on the processor; both as the BIOS programs them, every line open.
class CascadeTest : public ::testing::Test {
 protected:
  CascadeTest()
      : master_(ports_, [this](bool up) { intr_ += up ? 1 : 0; }),
        slave_(
            ports_, [this](bool up) { master_.SetLine(2, up); }, 0xA0) {
    master_.AttachSlave(2, &slave_);
    Init();
  }
  void Init() {
    for (auto [port, value] : {std::pair<uint16_t, uint8_t>{0x20, 0x11},
                               {0x21, 0x08},
                               {0x21, 0x04},
                               {0x21, 0x01},
                               {0x21, 0x00},
                               {0xA0, 0x11},
                               {0xA1, 0x70},
                               {0xA1, 0x02},
                               {0xA1, 0x01},
                               {0xA1, 0x00}}) {
      ports_.Out8(port, value);
    }
  }
  uint8_t Isr(uint16_t command_port) {
    ports_.Out8(command_port, 0x0B);
    const uint8_t isr = ports_.In8(command_port);
    ports_.Out8(command_port, 0x0A);
    return isr;
  }
  PortBus ports_;
  int intr_ = 0;
  Pic master_;
  Pic slave_;
};

// The master's acknowledge of IRQ 2 gives the slave's vector; both levels are then in
// service, and each controller needs its own EOI.
TEST_F(CascadeTest, ASlaveRequestTakesTheSlavesVectorAndNeedsAnEoiOnBoth) {
  slave_.Pulse(5);
  EXPECT_EQ(intr_, 1);
  EXPECT_EQ(master_.irr(), 0x04);
  EXPECT_EQ(master_.Acknowledge(), 0x75);
  EXPECT_EQ(Isr(0xA0), 0x20);
  EXPECT_EQ(Isr(0x20), 0x04);
  slave_.Pulse(6);
  ports_.Out8(0xA0, 0x20);
  EXPECT_EQ(slave_.isr(), 0x00);
  EXPECT_FALSE(master_.interrupt_pending()) << "IRQ 14 waits for the master's EOI";
  ports_.Out8(0x20, 0x20);
  EXPECT_EQ(master_.Acknowledge(), 0x76);
}

// IRQ 8-15 rank between IRQ 1 and IRQ 3: the master's priority of its IRQ 2, and in
// order among themselves.
TEST_F(CascadeTest, PriorityAcrossTheCascade) {
  struct Case {
    const char* what;
    int in_service;  // a line 0-15 taken first, or -1
    int request;     // the line raised next
    bool through;    // whether it interrupts
  };
  const Case cases[] = {
      {"IRQ 9 above IRQ 3", 3, 9, true},
      {"IRQ 9 below IRQ 1", 1, 9, false},
      {"IRQ 8 held by the IRQ 2 of IRQ 10", 10, 8, false},
      {"IRQ 12 below IRQ 10", 10, 12, false},
      {"IRQ 0 above IRQ 15", 15, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Init();
    auto raise = [this](int line) {
      if (line < 8) {
        master_.Pulse(line);
      } else {
        slave_.Pulse(line - 8);
      }
    };
    raise(c.in_service);
    master_.Acknowledge();
    raise(c.request);
    EXPECT_EQ(master_.interrupt_pending(), c.through);
  }
}

// In special fully nested mode (the master's ICW4 bit 4) a higher request of the same
// slave gets through while the cascade is in service.
TEST_F(CascadeTest, SpecialFullyNestedModeLetsAHigherSlaveRequestThrough) {
  for (auto [port, value] :
       {std::pair<uint16_t, uint8_t>{0x20, 0x11}, {0x21, 0x08}, {0x21, 0x04}, {0x21, 0x11}}) {
    ports_.Out8(port, value);
  }
  slave_.Pulse(4);
  EXPECT_EQ(master_.Acknowledge(), 0x74);
  slave_.Pulse(5);
  EXPECT_FALSE(master_.interrupt_pending()) << "below IRQ 12 on the slave";
  slave_.Pulse(1);
  EXPECT_EQ(master_.Acknowledge(), 0x71);
  EXPECT_EQ(slave_.isr(), 0x12);
}

// A masked slave line raises nothing on the master, and a request the slave withdraws
// (masked before the acknowledge) takes the master's IRQ 2 back with it.
TEST_F(CascadeTest, TheSlavesMaskAndAWithdrawnRequest) {
  ports_.Out8(0xA1, 0x01);
  slave_.Pulse(0);
  EXPECT_EQ(master_.irr(), 0x00);
  EXPECT_EQ(ports_.In8(0xA1), 0x01);
  ports_.Out8(0xA1, 0x00);
  EXPECT_EQ(master_.irr(), 0x04);
  ports_.Out8(0xA1, 0x01);
  EXPECT_EQ(master_.irr(), 0x00);
  EXPECT_FALSE(master_.interrupt_pending());
}

// A poll of the master names its IRQ 2, and the slave's poll then names the slave's
// level; with the slave in automatic EOI, a second request waiting there comes next.
TEST_F(CascadeTest, PollsAndAutomaticEoiAcrossTheCascade) {
  slave_.Pulse(3);
  ports_.Out8(0x20, 0x0C);
  EXPECT_EQ(ports_.In8(0x20), 0x82);
  ports_.Out8(0xA0, 0x0C);
  EXPECT_EQ(ports_.In8(0xA0), 0x83);
  EXPECT_EQ(slave_.isr(), 0x08);
  ports_.Out8(0xA0, 0x20);
  ports_.Out8(0x20, 0x20);
  for (auto [port, value] :
       {std::pair<uint16_t, uint8_t>{0xA0, 0x11}, {0xA1, 0x70}, {0xA1, 0x02}, {0xA1, 0x03}}) {
    ports_.Out8(port, value);
  }
  slave_.Pulse(1);
  slave_.Pulse(4);
  EXPECT_EQ(master_.Acknowledge(), 0x71);
  ports_.Out8(0x20, 0x20);
  ASSERT_TRUE(master_.interrupt_pending());
  EXPECT_EQ(master_.Acknowledge(), 0x74);
}

}  // namespace
}  // namespace vpc
