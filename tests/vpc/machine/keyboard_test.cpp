#include "vpc/bios/keyboard.h"

#include <gtest/gtest.h>

#include "tests/vpc/machine/bios_test_util.h"
#include "vpc/bios/bda.h"
#include "vpc/bios/keycodes.h"
#include "vpc/devices/keyboard_controller.h"

namespace vpc {
namespace {

using testing::Call;
using testing::DeliverKeys;

bool KeyWaiting(Machine& m, uint16_t* code, uint16_t service = 0x0100) {
  Registers r = Call(m, 0x16, {.ax = service});
  *code = r.ax();
  return !r.flag(kFlagZF);
}

TEST(KeyboardBios, RingStartsEmptyWhereThePcKeepsIt) {
  Machine m;
  EXPECT_EQ(m.memory().Read16(bda::kSegment, bda::kKbdHead), 0x1E);
  EXPECT_EQ(m.memory().Read16(bda::kSegment, bda::kKbdTail), 0x1E);
  EXPECT_EQ(m.memory().Read16(bda::kSegment, bda::kKbdBufferStart), 0x1E);
  EXPECT_EQ(m.memory().Read16(bda::kSegment, bda::kKbdBufferLimit), 0x3E);
  uint16_t code = 0;
  EXPECT_FALSE(KeyWaiting(m, &code));
}

TEST(KeyboardBios, RingHoldsFifteenKeysAndDropsTheSixteenth) {
  Machine m;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(m.keyboard().Store(static_cast<uint16_t>(0x1E61 + i)));
  EXPECT_FALSE(m.keyboard().Store(0x3062));
  EXPECT_EQ(Call(m, 0x16, {.ax = 0x0500, .cx = 0x3062}).al(), 1);  // full
  EXPECT_EQ(m.keyboard().buffered(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(Call(m, 0x16, {.ax = 0x0000}).ax(), 0x1E61 + i);
  EXPECT_EQ(m.keyboard().buffered(), 0u);
}

TEST(KeyboardBios, RingWrapsAroundItsEnd) {
  Machine m;
  // Walk head and tail round the ring several times, a few keys at a time.
  uint16_t next_in = 0x3020, next_out = 0x3020;
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(m.keyboard().Store(next_in++));
    for (int i = 0; i < 7; ++i) ASSERT_EQ(Call(m, 0x16, {.ax = 0x0000}).ax(), next_out++);
  }
  uint16_t tail = m.memory().Read16(bda::kSegment, bda::kKbdTail);
  EXPECT_GE(tail, 0x1E);
  EXPECT_LT(tail, 0x3E);
}

TEST(KeyboardBios, PeekLeavesTheKeyAndReadTakesIt) {
  Machine m;
  m.keyboard().Store(0x1C0D);
  uint16_t code = 0;
  ASSERT_TRUE(KeyWaiting(m, &code));
  EXPECT_EQ(code, 0x1C0D);
  ASSERT_TRUE(KeyWaiting(m, &code));
  EXPECT_EQ(Call(m, 0x16, {.ax = 0x0000}).ax(), 0x1C0D);
  EXPECT_FALSE(KeyWaiting(m, &code));
}

// Services 00h/01h do not see the keys only an enhanced keyboard has; 10h/11h do.
TEST(KeyboardBios, EnhancedKeysOnlyThroughTheExtendedServices) {
  const uint16_t f11 = *KeyCodeFor(NamedKey::kF11);
  {
    Machine m;
    m.keyboard().Store(f11);
    m.keyboard().Store(0x1E61);
    uint16_t code = 0;
    ASSERT_TRUE(KeyWaiting(m, &code));
    EXPECT_EQ(code, 0x1E61);  // F11 was dropped
  }
  {
    Machine m;
    m.keyboard().Store(f11);
    uint16_t code = 0;
    ASSERT_TRUE(KeyWaiting(m, &code, 0x1100));
    EXPECT_EQ(code, f11);
    EXPECT_EQ(Call(m, 0x16, {.ax = 0x1000}).ax(), f11);
  }
}

// Keypad Enter and the grey cursor keys: their E0 codes as the extended services give
// them, the main keys' codes through 00h and 01h.
TEST(KeyboardBios, GreyKeysThroughBothKindsOfService) {
  struct Case {
    uint16_t stored, conventional;
  };
  for (Case c : {Case{0xE00D, 0x1C0D}, Case{0xE00A, 0x1C0A}, Case{0xE02F, 0x352F},
                 Case{0x48E0, 0x4800}, Case{0x53E0, 0x5300}}) {
    Machine m;
    m.keyboard().Store(c.stored);
    m.keyboard().Store(c.stored);
    EXPECT_EQ(Call(m, 0x16, {.ax = 0x0000}).ax(), c.conventional) << std::hex << c.stored;
    EXPECT_EQ(Call(m, 0x16, {.ax = 0x1000}).ax(), c.stored) << std::hex << c.stored;
  }
}

TEST(KeyboardBios, HostKeysArriveThroughTheKeyboardInterrupt) {
  Machine m;
  int irq_calls = 0;
  // A program's INT 09h hook that counts and chains to the BIOS handler.
  uint16_t bios_segment = m.VectorSegment(0x09), bios_offset = m.VectorOffset(0x09);
  std::vector<uint8_t> codes;
  m.InstallVector(0x09, "counting hook", [&](Registers& r) {
    ++irq_calls;
    codes.push_back(m.ports().In8(kKeyboardDataPort));
    m.SetVector(0x70, bios_segment, bios_offset);
    m.CallInterrupt(0x70, r);
  });
  m.keyboard().Type(0x1E61);
  DeliverKeys(m);
  EXPECT_EQ(irq_calls, 2);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x1E, 0x9E}));  // A's make and break codes
  EXPECT_EQ(m.keyboard().buffered(), 1u);
}

TEST(KeyboardBios, HostQueueWaitsWhileTheRingIsFull) {
  Machine m;
  const std::string typed = "abcdefghijklmnopqrst";
  for (char ch : typed) m.keyboard().Type(*KeyCodeForChar(ch));
  DeliverKeys(m);
  EXPECT_EQ(m.keyboard().buffered(), 15u);
  EXPECT_FALSE(m.keyboard_queue_empty());
  // Reading makes room; nothing typed is lost.
  for (char ch : typed) {
    DeliverKeys(m);
    EXPECT_EQ(Call(m, 0x16, {.ax = 0x0000}).ax(), *KeyCodeForChar(ch)) << ch;
  }
}

TEST(KeyboardBios, CtrlBreakEmptiesTheRingSetsTheFlagAndCallsInt1B) {
  Machine m;
  int breaks = 0;
  m.InstallVector(0x1B, "break counter", [&](Registers&) { ++breaks; });
  m.keyboard().Store(0x1E61);
  m.keyboard().TypeBreak();
  DeliverKeys(m);
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(m.memory().Read8(bda::kSegment, bda::kBreakFlag), 0x80);
  EXPECT_EQ(Call(m, 0x16, {.ax = 0x0000}).ax(), 0x0000);
  EXPECT_EQ(m.keyboard().buffered(), 0u);
}

TEST(KeyboardBios, ShiftFlags) {
  Machine m;
  m.memory().Write8(bda::kSegment, bda::kShiftFlags, 0x23);
  m.memory().Write8(bda::kSegment, bda::kShiftFlags2, 0x01);
  EXPECT_EQ(Call(m, 0x16, {.ax = 0x0200}).al(), 0x23);
  EXPECT_EQ(Call(m, 0x16, {.ax = 0x1200}).ax(), 0x0123);
}

// Many empty polls in a row make an input wait; a key in between starts the count anew.
TEST(KeyboardBios, EmptyPollsBecomeAnInputWait) {
  Machine m;
  uint16_t code = 0;
  for (int i = 0; i < 31; ++i) KeyWaiting(m, &code);
  EXPECT_EQ(m.input_waits(), 0u);
  m.keyboard().Store(0x1E61);
  KeyWaiting(m, &code);
  Call(m, 0x16, {.ax = 0x0000});
  for (int i = 0; i < 31; ++i) KeyWaiting(m, &code);
  EXPECT_EQ(m.input_waits(), 0u);
  KeyWaiting(m, &code);
  EXPECT_EQ(m.input_waits(), 1u);
}

// The key table gives what a PC keyboard BIOS gives (US layout).
TEST(KeyCodes, NamesAndCharacters) {
  struct Case {
    const char* name;
    uint16_t code;
  };
  const Case cases[] = {
      {"Up", 0x4800},      {"Down", 0x5000},      {"Left", 0x4B00},      {"Right", 0x4D00},
      {"Home", 0x4700},    {"End", 0x4F00},       {"PgUp", 0x4900},      {"PgDn", 0x5100},
      {"Ins", 0x5200},     {"Del", 0x5300},       {"Enter", 0x1C0D},     {"Esc", 0x011B},
      {"Tab", 0x0F09},     {"Backspace", 0x0E08}, {"Space", 0x3920},     {"F1", 0x3B00},
      {"F10", 0x4400},     {"F11", 0x8500},       {"F12", 0x8600},       {"Shift-F1", 0x5400},
      {"Ctrl-F1", 0x5E00}, {"Alt-F1", 0x6800},    {"Shift-Tab", 0x0F00}, {"Alt-X", 0x2D00},
      {"Alt-x", 0x2D00},   {"Ctrl-C", 0x2E03},    {"Ctrl-[", 0x1A1B},    {"Alt-1", 0x7800},
      {"a", 0x1E61},       {"A", 0x1E41},         {"!", 0x0221},         {"~", 0x297E},
      {"0x5000", 0x5000},  {"0x0000", 0x0000},    {"Ctrl-Home", 0x7700}, {"Ctrl-Left", 0x7300},
  };
  for (const Case& c : cases) {
    std::optional<uint16_t> code = ParseKeyName(c.name);
    ASSERT_TRUE(code.has_value()) << c.name;
    EXPECT_EQ(*code, c.code) << c.name;
  }
  for (const char* bad : {"", "Upp", "Ctrl-1", "0x12", "0xZZZZ", "Hyper-A", "\x01"}) {
    EXPECT_FALSE(ParseKeyName(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vpc
