// Hardware interrupts reach programs at the first instruction boundary where they are
// due and IF allows them, whatever the length of the loop that waits for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/vpc/board/program_test_util.h"
#include "vpc/bios/bda.h"
#include "vpc/devices/pic.h"

namespace vpc {
namespace {

using testing::Code;
using testing::RunProgram;

// Channel 0 as a rate generator of 1024 counts (about 1165 Hz).
void FastTimer(Code& code) {
  code({0xB0, 0x34, 0xE6, 0x43, 0xB0, 0x00, 0xE6, 0x40, 0xB0, 0x04, 0xE6, 0x40});
}

enum class Poll : uint8_t { kInt1A, kBiosTick };

struct TickWait {
  Poll poll;
  int length;  // instructions in the loop, the stub of INT 1Ah not counted
  int window;  // -1: no CLI/STI; else NOPs between CLI and STI
};

std::string Describe(const TickWait& c) {
  return std::string(c.poll == Poll::kInt1A ? "INT 1Ah" : "40:6C") + " loop of " +
         std::to_string(c.length) + " instructions" +
         (c.window < 0 ? "" : ", CLI/STI around " + std::to_string(c.window) + " NOPs");
}

// A loop that waits for the tick count to change, padded with NOPs to its length.
Code TickWaitLoop(const TickWait& c) {
  Code code;
  // A fast timer, so that each case waits a short while.
  FastTimer(code);
  code({0xB8, 0x40, 0x00, 0x8E, 0xC0});  // mov ax,40h; mov es,ax
  code({0x26, 0x8B, 0x2E, 0x6C, 0x00});  // mov bp,[es:6Ch]
  const size_t top = code.here();
  int fixed = c.poll == Poll::kInt1A ? 4 : 2;
  if (c.window >= 0) {
    fixed += 2 + c.window;
    code({0xFA}).Nops(c.window)({0xFB});  // cli; nop...; sti
  }
  code.Nops(c.length - fixed);
  if (c.poll == Poll::kInt1A) {
    code({0xB4, 0x00, 0xCD, 0x1A});  // mov ah,0; int 1Ah
    code({0x39, 0xEA});              // cmp dx,bp
  } else {
    code({0x26, 0x39, 0x2E, 0x6C, 0x00});  // cmp [es:6Ch],bp
  }
  code.JumpBack(0x74, top);  // jz top
  code({0xCD, testing::kDoneVector});
  return code;
}

TEST(Interrupts, TickWaitLoopsOfEveryLengthAndWindowSeeTheClockMove) {
  std::vector<TickWait> cases;
  for (int length = 2; length <= 64; ++length) cases.push_back({Poll::kBiosTick, length, -1});
  for (int length = 4; length <= 64; ++length) cases.push_back({Poll::kInt1A, length, -1});
  for (int window : {0, 1, 2, 5, 20}) {
    for (int length = 6 + window; length <= 64; ++length) {
      cases.push_back({Poll::kInt1A, length, window});
      cases.push_back({Poll::kBiosTick, length - 2, window});
    }
  }
  for (const TickWait& c : cases) {
    Machine m;
    EXPECT_TRUE(RunProgram(m, TickWaitLoop(c))) << Describe(c);
  }
}

// A handler of IRQ 0 that counts into [100h] and returns without an EOI: the timer's
// level stays in service, so neither the timer nor the keyboard interrupts again.
TEST(Interrupts, AHandlerThatSendsNoEoiBlocksItsOwnAndLowerLevels) {
  for (bool eoi : {false, true}) {
    Machine m;
    Code handler;
    handler({0x2E, 0xFF, 0x06, 0x00, 0x01});     // inc word [cs:0100h]
    if (eoi) handler({0xB0, 0x20, 0xE6, 0x20});  // mov al,20h; out 20h,al
    handler({0xCF});                             // iret
    Code code;
    FastTimer(code);
    code({0xFB});  // sti
    const size_t first = code.here();
    code({0x2E, 0x83, 0x3E, 0x00, 0x01, 0x01});  // cmp word [cs:0100h],1
    code.JumpBack(0x72, first);                  // jb first
    // The controller's self test answers through IRQ 1 while IRQ 0 may be in service.
    code({0xB0, 0xAA, 0xE6, 0x64});  // mov al,0AAh; out 64h,al
    const size_t top = code.here();
    code({0x2E, 0x83, 0x3E, 0x00, 0x01, 0x05});  // cmp word [cs:0100h],5
    code.JumpBack(0x72, top);                    // jb top
    code({0xCD, testing::kDoneVector});
    code.bytes.resize(0x100, 0x90);
    code({0x00, 0x00});  // the count
    code.bytes.resize(0x200, 0x90);
    code.bytes.insert(code.bytes.end(), handler.bytes.begin(), handler.bytes.end());
    m.SetVector(0x08, testing::kCodeSegment, 0x200);
    int keyboard_irqs = 0;
    m.InstallVector(0x09, "counting keyboard", [&](Registers&) { ++keyboard_irqs; });
    bool ended = RunProgram(m, code, 100000000);
    EXPECT_EQ(ended, eoi) << "EOI sent: " << eoi;
    uint16_t count = m.memory().Read16(testing::kCodeSegment, 0x100);
    if (eoi) {
      EXPECT_EQ(count, 5);
      EXPECT_EQ(keyboard_irqs, 1);
    } else {
      EXPECT_EQ(count, 1);
      EXPECT_EQ(keyboard_irqs, 0);
      EXPECT_EQ(m.pic().isr(), 0x01);
      EXPECT_EQ(m.pic().irr() & 0x03, 0x03);
    }
  }
}

// A timer handler that records each IP it interrupted at [cs:1000h+2n], n counted in
// [cs:0FFEh], placed behind `code` at 1100h.
void AddRecordingTimerHandler(Machine& m, Code& code) {
  Code handler;
  handler({0x53, 0x56, 0x55, 0x89, 0xE5});        // push bx; push si; push bp; mov bp,sp
  handler({0x2E, 0x8B, 0x36, 0xFE, 0x0F});        // mov si,[cs:0FFEh]
  handler({0x8B, 0x5E, 0x06});                    // mov bx,[bp+6]  (interrupted IP)
  handler({0x2E, 0x89, 0x9C, 0x00, 0x10});        // mov [cs:si+1000h],bx
  handler({0x2E, 0x83, 0x06, 0xFE, 0x0F, 0x02});  // add word [cs:0FFEh],2
  handler({0x81, 0x26, 0xFE, 0x0F, 0xFE, 0x00});  // and word [0FFEh],0FEh (wraps)
  handler({0xB0, 0x20, 0xE6, 0x20});              // mov al,20h; out 20h,al
  handler({0x5D, 0x5E, 0x5B, 0xCF});              // pop bp; pop si; pop bx; iret
  code.bytes.resize(0xFFE, 0x90);
  code({0x00, 0x00});
  code.bytes.resize(0x1100, 0x90);
  code.bytes.insert(code.bytes.end(), handler.bytes.begin(), handler.bytes.end());
  m.SetVector(0x08, testing::kCodeSegment, 0x1100);
}

std::vector<uint16_t> InterruptedIps(Machine& m) {
  std::vector<uint16_t> ips;
  uint16_t count = m.memory().Read16(testing::kCodeSegment, 0xFFE) / 2;
  for (uint16_t i = 0; i < count; ++i) {
    ips.push_back(m.memory().Read16(testing::kCodeSegment, static_cast<uint16_t>(0x1000 + 2 * i)));
  }
  return ips;
}

// An interrupt that fell due while IF was clear comes right after STI and the one
// instruction STI lets through.
TEST(Interrupts, AnInterruptWaitingForStiComesAfterTheInstructionBehindIt) {
  Machine m;
  Code code;
  code({0xFA});  // cli
  code({0xB0, 0x30, 0xE6, 0x43, 0xB0, 0x10, 0xE6, 0x40, 0xB0, 0x00, 0xE6, 0x40});
  // Channel 0 in mode 0 with count 16 (13 microseconds): the interrupt falls due
  // inside the NOPs.
  code.Nops(1000);
  code({0xFB});  // sti
  const uint16_t after_sti = static_cast<uint16_t>(code.here() + 1);
  code({0x90});  // the shadowed instruction
  code({0xCD, testing::kDoneVector});
  AddRecordingTimerHandler(m, code);
  ASSERT_TRUE(RunProgram(m, code));
  EXPECT_EQ(InterruptedIps(m), std::vector<uint16_t>{after_sti});
}

// No interrupt comes between MOV SS and the instruction after it, wherever the timer
// falls in a long run of them.
TEST(Interrupts, NoInterruptComesRightAfterMovSs) {
  Machine m;
  Code code;
  FastTimer(code);
  code({0xFB, 0x8C, 0xD0});  // sti; mov ax,ss
  code({0xB9, 0x20, 0x4E});  // mov cx,20000
  const size_t top = code.here();
  for (int i = 0; i < 10; ++i) code({0x8E, 0xD0, 0x90});  // mov ss,ax; nop
  code.JumpBack(0xE2, top);                               // loop top
  code({0xFA, 0xCD, testing::kDoneVector});
  AddRecordingTimerHandler(m, code);
  ASSERT_TRUE(RunProgram(m, code));
  std::vector<uint16_t> ips = InterruptedIps(m);
  EXPECT_GE(ips.size(), 10u);
  for (uint16_t ip : ips) {
    if (ip >= top && ip < top + 30) {
      EXPECT_NE((ip - top) % 3, 2u) << "interrupted after MOV SS";
    }
  }
}

// A REP MOVSB that an interrupt splits leaves IP on its prefix and goes on where it
// stopped after the IRET: every byte is copied once.
TEST(Interrupts, ARepeatedMoveResumesAfterAnInterrupt) {
  Machine m;
  Code code;
  FastTimer(code);
  code({0xFB, 0x8C, 0xC8, 0x8E, 0xC0});                                // sti; mov ax,cs; mov es,ax
  code({0xBE, 0x00, 0x20, 0xBF, 0x00, 0x80, 0xB9, 0x00, 0x60, 0xFC});  // si, di, cx; cld
  const uint16_t rep = static_cast<uint16_t>(code.here());
  code({0xF3, 0xA4});  // rep movsb
  code({0xFA, 0xCD, testing::kDoneVector});
  AddRecordingTimerHandler(m, code);
  for (uint16_t i = 0; i < 0x6000; ++i) {
    m.memory().Write8(testing::kCodeSegment, static_cast<uint16_t>(0x2000 + i),
                      static_cast<uint8_t>(i * 7));
  }
  ASSERT_TRUE(RunProgram(m, code));
  std::vector<uint16_t> ips = InterruptedIps(m);
  EXPECT_NE(std::find(ips.begin(), ips.end(), rep), ips.end()) << "no interrupt inside the copy";
  EXPECT_EQ(m.cpu().regs().cx(), 0);
  for (uint16_t i = 0; i < 0x6000; ++i) {
    ASSERT_EQ(m.memory().Read8(testing::kCodeSegment, static_cast<uint16_t>(0x8000 + i)),
              static_cast<uint8_t>(i * 7))
        << "byte " << i;
  }
}

// A program that only waits for the clock lets the headless machine jump to the next
// tick: thirteen seconds of machine time take a small part of the instructions that
// running them through would.
TEST(Interrupts, WaitsForTheClockJumpToTheNextTick) {
  for (bool halt : {false, true}) {
    Machine m;
    Code code;
    code({0xB8, 0x40, 0x00, 0x8E, 0xC0});  // mov ax,40h; mov es,ax
    code({0x26, 0x8B, 0x1E, 0x6C, 0x00});  // mov bx,[es:6Ch]
    code({0x81, 0xC3, 0xED, 0x00});        // add bx,237  (13 seconds)
    const size_t top = code.here();
    if (halt) {
      code({0xF4});                          // hlt
      code({0x26, 0x39, 0x1E, 0x6C, 0x00});  // cmp [es:6Ch],bx
      code.JumpBack(0x75, top);              // jne top
    } else {
      code({0xB4, 0x00, 0xCD, 0x1A});  // mov ah,0; int 1Ah
      code({0x39, 0xDA});              // cmp dx,bx
      code.JumpBack(0x75, top);        // jne top
    }
    code({0xCD, testing::kDoneVector});
    ASSERT_TRUE(RunProgram(m, code, 20000000000)) << (halt ? "HLT" : "INT 1Ah");
    EXPECT_GE(m.clock().now_ns(), 12900000000u);
    // Running 13 s through would take 260 million instructions.
    EXPECT_LT(m.cpu().instructions(), 2600000u) << (halt ? "HLT" : "INT 1Ah");
  }
}

// Handlers that never return, entered where native code delivers the interrupt (a key
// wait inside INT 16h) or calls the vector itself: the host's pump still comes, so its
// keys and a bound on machine time end the run.
TEST(Interrupts, AHandlerThatNeverReturnsStillLetsTheHostPump) {
  struct Case {
    const char* what;
    uint8_t vector;
    std::vector<uint8_t> handler;
    bool native_call;  // the test calls the vector; else the program waits in INT 16h
  };
  const Case cases[] = {
      {"INT 08h: cli; jmp $, under a key wait", 0x08, {0xFA, 0xEB, 0xFE}, false},
      {"INT 08h: sti; hlt in a loop, under a key wait", 0x08, {0xFB, 0xF4, 0xEB, 0xFD}, false},
      {"INT 08h: sti; jmp $, under a key wait", 0x08, {0xFB, 0xEB, 0xFE}, false},
      {"INT 10h: cli; jmp $, called by native code", 0x10, {0xFA, 0xEB, 0xFE}, true},
  };
  constexpr uint64_t kLimitNs = 300000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    Code code;
    if (c.native_call) {
      code({0xCD, 0x61});  // int 61h: native code calls the program's INT 10h
      m.InstallVector(0x61, "native caller", [&](Registers& r) {
        Registers regs = r;
        m.CallInterrupt(0x10, regs);
      });
    } else {
      code({0xFB, 0xB4, 0x00, 0xCD, 0x16});  // sti; mov ah,0; int 16h
    }
    code({0xCD, testing::kDoneVector});
    code.bytes.resize(0x200, 0x90);
    code.bytes.insert(code.bytes.end(), c.handler.begin(), c.handler.end());
    m.SetVector(c.vector, testing::kCodeSegment, 0x200);
    EXPECT_FALSE(RunProgram(m, code, kLimitNs));
    // The pump comes about 60 times a second of machine time.
    EXPECT_GT(m.clock().now_ns(), kLimitNs);
    EXPECT_LT(m.clock().now_ns(), kLimitNs + 50000000);
  }
}

}  // namespace
}  // namespace vpc
