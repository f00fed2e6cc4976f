// IRQ 8-15 on the second interrupt controller as the BIOS leaves it: its vectors, its
// masks, and the BIOS's handlers that end each interrupt on both controllers, IRQ 9 by
// way of INT 0Ah and IRQ 13 by way of INT 02h.
#include <gtest/gtest.h>

#include "tests/vpc/board/program_test_util.h"
#include "vpc/board/machine.h"
#include "vpc/devices/pic.h"

namespace vpc {
namespace {

using testing::Code;
using testing::kCodeSegment;
using testing::RunProgram;

TEST(SlaveIrq, TheBiosCascadesTheSlaveOnIrq2AndOpensIrq13ForACoprocessor) {
  struct Case {
    CpuModel cpu;
    Coprocessor coprocessor;
    uint8_t slave_mask;
  };
  const Case cases[] = {
      {CpuModel::k80386, Coprocessor::kNone, 0xFF},
      {CpuModel::k80386, Coprocessor::k387, 0xDF},
      {CpuModel::k80486, Coprocessor::kBuiltIn, 0xDF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CpuModelName(c.cpu));
    Machine m(MachineOptions{.cpu = c.cpu, .coprocessor = c.coprocessor});
    EXPECT_EQ(m.ports().In8(0x21), 0xB8) << "IRQ 2 open";
    EXPECT_EQ(m.ports().In8(0xA1), c.slave_mask);
    EXPECT_EQ(m.pic().cascade(), 0x04);
    EXPECT_EQ(m.slave_pic().cascade(), 0x02);
    EXPECT_EQ(m.slave_pic().vector_base(), 0x70);
    for (int vector = 0x70; vector < 0x78; ++vector) {
      EXPECT_NE(m.VectorOffset(static_cast<uint8_t>(vector)), m.IretOffset()) << vector;
    }
  }
}

// Each line of the slave, raised as a chip's wiring raises it, enters its vector at the
// next instruction boundary; the BIOS's handler leaves nothing in service. The program
// hooks INT 0Ah and INT 02h, which count their calls and end as an XT's handler would.
TEST(SlaveIrq, EveryLineReachesItsVectorAndTheBiosEndsItOnBothControllers) {
  constexpr uint16_t kCounts = 0x0400;  // one byte per vector hooked: 0Ah, 02h
  for (int irq = 8; irq < 16; ++irq) {
    SCOPED_TRACE(irq);
    Machine m(MachineOptions{.cpu = CpuModel::k80386, .coprocessor = Coprocessor::k387});
    Code code;
    code({0xFB}).Nops(4)({0xCD, testing::kDoneVector});  // sti; nop x4; int 60h
    const auto irq2 = static_cast<uint16_t>(code.here());
    // inc byte [cs:400h]; mov al,20h; out 20h,al; iret (an XT's IRQ 2 handler)
    code({0x2E, 0xFE, 0x06, 0x00, 0x04, 0xB0, 0x20, 0xE6, 0x20, 0xCF});
    const auto nmi = static_cast<uint16_t>(code.here());
    code({0x2E, 0xFE, 0x06, 0x01, 0x04, 0xCF});  // inc byte [cs:401h]; iret
    m.SetVector(0x0A, kCodeSegment, irq2);
    m.SetVector(0x02, kCodeSegment, nmi);
    m.ports().Out8(0xA1, 0x00);
    m.PulseIrq(irq);
    EXPECT_EQ(m.slave_pic().irr(), 1u << (irq - 8));
    ASSERT_TRUE(RunProgram(m, code));
    EXPECT_EQ(m.slave_pic().isr(), 0);
    EXPECT_EQ(m.pic().isr(), 0);
    EXPECT_EQ(m.slave_pic().irr(), 0);
    EXPECT_EQ(m.memory().Read8(kCodeSegment, kCounts), irq == 9 ? 1 : 0) << "INT 0Ah";
    EXPECT_EQ(m.memory().Read8(kCodeSegment, kCounts + 1), irq == 13 ? 1 : 0) << "INT 02h";
  }
}

}  // namespace
}  // namespace vpc
