// The processor inside a Machine: native callers of hooked vectors, the timer and
// keyboard interrupts reaching 8086 handlers, HLT as an idle wait, single-stepping and
// a program run nested inside a native service.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vpc/bios/bda.h"
#include "vpc/bios/keyboard.h"
#include "vpc/bios/typing.h"
#include "vpc/board/machine.h"
#include "vpc/devices/keyboard_controller.h"

namespace vpc {
namespace {

// The test programs live in one segment: handlers from 0000, data words from 0100,
// the main code from 0200, a stack below 1000.
constexpr uint16_t kProgram = 0x2000;
constexpr uint16_t kData = 0x0100;
constexpr uint16_t kMain = 0x0200;
constexpr uint16_t kChild = 0x3000;
constexpr uint8_t kDoneVector = 0x61;
constexpr uint16_t kKeyA = 0x1E61;

class MachineProgram : public ::testing::Test {
 protected:
  MachineProgram() {
    machine_.InstallVector(kDoneVector, "test: done", [this](Registers&) {
      done_ = true;
      machine_.cpu().Stop();
    });
  }

  void Load(uint16_t offset, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      machine_.memory().Write8(kProgram, static_cast<uint16_t>(offset + i), bytes[i]);
    }
  }
  uint16_t Word(uint16_t offset) { return machine_.memory().Read16(kProgram, offset); }
  void SetWord(uint16_t offset, uint16_t value) {
    machine_.memory().Write16(kProgram, offset, value);
  }
  // Keeps the vector's old value at `offset` (offset, segment) for a handler to chain to.
  void Hook(uint8_t vector, uint16_t handler, uint16_t old_at) {
    SetWord(old_at, machine_.VectorOffset(vector));
    SetWord(static_cast<uint16_t>(old_at + 2), machine_.VectorSegment(vector));
    machine_.SetVector(vector, kProgram, handler);
  }
  void RunMain() {
    Registers& r = machine_.cpu().regs();
    r.cs() = r.ds() = r.es() = r.ss() = kProgram;
    r.sp() = 0x1000;
    r.ip = kMain;
    machine_.RunUntil(done_);
  }

  Machine machine_;
  bool done_ = false;
};

TEST_F(MachineProgram, NativeCallerRunsAHookedHandlerUntilItsIret) {
  // ADD AX,BX; MOV CX,1234h; IRET
  Load(0x0000, {0x01, 0xD8, 0xB9, 0x34, 0x12, 0xCF});
  machine_.SetVector(0x60, kProgram, 0x0000);
  Registers r = machine_.cpu().regs();
  r.ax() = 1;
  r.bx() = 2;
  machine_.CallInterrupt(0x60, r);
  EXPECT_EQ(r.ax(), 3);
  EXPECT_EQ(r.cx(), 0x1234);
}

TEST_F(MachineProgram, HookedHandlerChainsToTheNativeService) {
  // INT 11h hooked: PUSHF; CALL FAR [CS:0100h]; OR AX,8000h; IRET
  Load(0x0000, {0x9C, 0x2E, 0xFF, 0x1E, 0x00, 0x01, 0x0D, 0x00, 0x80, 0xCF});
  Registers plain = machine_.cpu().regs();
  machine_.CallInterrupt(0x11, plain);
  Hook(0x11, 0x0000, kData);
  Registers hooked = machine_.cpu().regs();
  machine_.CallInterrupt(0x11, hooked);
  EXPECT_EQ(hooked.ax(), plain.ax() | 0x8000);
}

TEST_F(MachineProgram, TimerTicksReachTheProgramsUserTickHandler) {
  // INT 1Ch: INC WORD [CS:0100h]; IRET
  Load(0x0000, {0x2E, 0xFF, 0x06, 0x00, 0x01, 0xCF});
  machine_.SetVector(0x1C, kProgram, 0x0000);
  // STI; wait: CMP WORD [CS:0100h],3; JB wait; INT 61h; JMP $
  Load(kMain,
       {0xFB, 0x2E, 0x83, 0x3E, 0x00, 0x01, 0x03, 0x72, 0xF8, 0xCD, kDoneVector, 0xEB, 0xFE});
  const uint32_t ticks_before = machine_.memory().Read32(Linear(bda::kSegment, bda::kTickCount));
  RunMain();
  EXPECT_EQ(Word(kData), 3);
  // The BIOS handler counted each tick before it called INT 1Ch.
  EXPECT_EQ(machine_.memory().Read32(Linear(bda::kSegment, bda::kTickCount)) - ticks_before, 3u);
}

TEST_F(MachineProgram, KeyboardInterruptPassesThroughAProgramsHandler) {
  // INT 09h: PUSH AX; IN AL,60h; MOV [CS:0102h],AL; POP AX; JMP FAR [CS:0104h]
  Load(0x0000, {0x50, 0xE4, 0x60, 0x2E, 0xA2, 0x02, 0x01, 0x58, 0x2E, 0xFF, 0x2E, 0x04, 0x01});
  Hook(0x09, 0x0000, 0x0104);
  // STI; poll: MOV AH,1; INT 16h; JZ poll; MOV AH,0; INT 16h; MOV [CS:0106h],AX; INT 61h
  Load(kMain, {0xFB, 0xB4, 0x01, 0xCD, 0x16, 0x74, 0xFA, 0xB4, 0x00, 0xCD, 0x16, 0x2E, 0xA3, 0x06,
               0x01, 0xCD, kDoneVector});
  vpc::TypeCode(machine_.keyboard_controller(), kKeyA);
  RunMain();
  EXPECT_EQ(Word(0x0102) & 0xFF, kKeyA >> 8);  // the scan code, read from port 60h
  EXPECT_EQ(Word(0x0106), kKeyA);              // and the key, through the BIOS buffer
}

// A host that types a key the first time the machine goes to sleep.
class SleepyHost : public HostLink {
 public:
  void WaitForInput(Machine& /*machine*/, uint64_t /*deadline_us*/) override {}
  void Sleep(Machine& machine, uint64_t /*deadline_us*/) override {
    if (sleeps++ == 0) vpc::TypeCode(machine.keyboard_controller(), kKeyA);
  }
  int sleeps = 0;
};

TEST_F(MachineProgram, HltSleepsUntilTheNextInterrupt) {
  SleepyHost host;
  machine_.SetHost(&host);
  // STI; HLT; poll: MOV AH,1; INT 16h; JZ poll; MOV [CS:0100h],AX; INT 61h
  Load(kMain,
       {0xFB, 0xF4, 0xB4, 0x01, 0xCD, 0x16, 0x74, 0xFA, 0x2E, 0xA3, 0x00, 0x01, 0xCD, kDoneVector});
  RunMain();
  EXPECT_EQ(host.sleeps, 1);
  EXPECT_EQ(Word(kData), kKeyA);
  machine_.SetHost(nullptr);
}

TEST_F(MachineProgram, HltWithInterruptsDisabledStopsTheMachine) {
  // CLI; HLT
  Load(kMain, {0xFA, 0xF4});
  EXPECT_THROW(RunMain(), MachineStop);
}

TEST_F(MachineProgram, TrapFlagRaisesInt1AfterEachInstruction) {
  // INT 1: INC WORD [CS:0100h]; IRET
  Load(0x0000, {0x2E, 0xFF, 0x06, 0x00, 0x01, 0xCF});
  machine_.SetVector(0x01, kProgram, 0x0000);
  // PUSHF; POP AX; OR AH,1; PUSH AX; POPF; NOP x3; PUSHF; POP AX; AND AH,FEh; PUSH AX;
  // POPF; INT 61h
  Load(kMain, {0x9C, 0x58, 0x80, 0xCC, 0x01, 0x50, 0x9D, 0x90, 0x90, 0x90, 0x9C, 0x58, 0x80, 0xE4,
               0xFE, 0x50, 0x9D, 0xCD, kDoneVector});
  RunMain();
  // Three NOPs, PUSHF, POP, AND, PUSH and the POPF that clears TF.
  EXPECT_EQ(Word(kData), 8);
}

TEST_F(MachineProgram, ServiceRunsAChildProgramNestedOnTheHostStack) {
  bool child_done = false;
  machine_.InstallVector(0x63, "test: child exit", [&](Registers&) {
    child_done = true;
    machine_.cpu().Stop();
  });
  // INT 62h runs the child at 3000:0000 to its end, as an EXEC does.
  machine_.InstallVector(0x62, "test: exec", [&](Registers&) {
    Registers& live = machine_.cpu().regs();
    live.cs() = live.ds() = live.ss() = kChild;
    live.sp() = 0x1000;
    live.ip = 0;
    machine_.RunUntil(child_done);
  });
  // Child: MOV WORD [0000h],C41Dh; INT 63h
  const std::vector<uint8_t> child = {0xC7, 0x06, 0x00, 0x00, 0x1D, 0xC4, 0xCD, 0x63};
  for (size_t i = 0; i < child.size(); ++i) {
    machine_.memory().Write8(kChild, static_cast<uint16_t>(i), child[i]);
  }
  // Parent: MOV AX,5; INT 62h; ADD AX,1; MOV [CS:0100h],AX; INT 61h
  Load(kMain,
       {0xB8, 0x05, 0x00, 0xCD, 0x62, 0x05, 0x01, 0x00, 0x2E, 0xA3, 0x00, 0x01, 0xCD, kDoneVector});
  RunMain();
  EXPECT_EQ(machine_.memory().Read16(kChild, 0), 0xC41D);
  EXPECT_EQ(Word(kData), 6);  // the parent's registers came back whole
}

}  // namespace
}  // namespace vpc
