#include "vpc/bios/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vpc/board/bios_test_util.h"
#include "vpc/bios/bda.h"
#include "vpc/bios/keycodes.h"
#include "vpc/bios/typing.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/devices/pic.h"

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
  TypeCode(m.keyboard_controller(), 0x1E61);
  DeliverKeys(m);
  EXPECT_EQ(irq_calls, 2);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x1E, 0x9E}));  // A's make and break codes
  EXPECT_EQ(m.keyboard().buffered(), 1u);
}

TEST(KeyboardBios, HostQueueWaitsWhileTheRingIsFull) {
  Machine m;
  const std::string typed = "abcdefghijklmnopqrst";
  for (char ch : typed) TypeCode(m.keyboard_controller(), *KeyCodeForChar(ch));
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
  std::vector<KeyEvent> keys;
  TypeCtrlBreak(&keys);
  m.keyboard_controller().Keys(keys);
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

namespace vpc {
namespace {

using testing::Call;
using testing::DeliverKeys;

// Keys pressed (+) and let go (-) by make code, E0 for the extended ones; then what the
// ring holds and the shift flags at 40:17 and 40:18.
struct ScanCase {
  const char* what;
  std::vector<std::pair<int, bool>> keys;  // make code (E0xx extended), down
  std::vector<uint16_t> stored;
  uint8_t flags;
  uint8_t held;
};

TEST(KeyboardBios, ScanCodesKeepTheShiftStateAndStoreTheirCodes) {
  constexpr int kA = 0x1E, kLShift = 0x2A, kRShift = 0x36, kCtrl = 0x1D, kAlt = 0x38, kCaps = 0x3A,
                kNum = 0x45, kIns = 0x52, kPad8 = 0x48, kPad6 = 0x4D, kPad5 = 0x4C, kUp = 0xE048,
                kRCtrl = 0xE01D, kRAlt = 0xE038;
  const ScanCase cases[] = {
      {"a", {{kA, true}, {kA, false}}, {0x1E61}, 0x00, 0x00},
      {"held left Shift", {{kLShift, true}, {kA, true}}, {0x1E41}, 0x02, 0x00},
      {"right Shift let go", {{kRShift, true}, {kRShift, false}, {kA, true}}, {0x1E61}, 0, 0},
      {"Ctrl-A", {{kCtrl, true}, {kA, true}}, {0x1E01}, 0x04, 0x01},
      {"Alt-A", {{kAlt, true}, {kA, true}}, {0x1E00}, 0x08, 0x02},
      {"right Ctrl and right Alt", {{kRCtrl, true}, {kRAlt, true}}, {}, 0x0C, 0x00},
      {"Caps Lock toggles once per press",
       {{kCaps, true}, {kCaps, true}, {kCaps, false}, {kA, true}, {kLShift, true}, {kA, true}},
       {0x1E41, 0x1E61},
       0x42,
       0x00},
      {"Caps Lock held", {{kCaps, true}}, {}, 0x40, 0x40},
      {"Num Lock and the keypad", {{kNum, true}, {kNum, false}, {kPad8, true}}, {0x4838}, 0x20, 0},
      {"keypad without Num Lock", {{kPad8, true}}, {0x4800}, 0x00, 0x00},
      {"grey Up", {{kUp, true}, {kUp, false}}, {0x48E0}, 0x00, 0x00},
      {"Insert toggles", {{kIns, true}, {kIns, false}, {kIns, true}}, {0x5200, 0x5200}, 0, 0x80},
      {"Alt and keypad 6 5",
       {{kAlt, true}, {kPad6, true}, {kPad6, false}, {kPad5, true}, {kPad5, false}, {kAlt, false}},
       {0x0041},
       0x00,
       0x00},
  };
  for (const ScanCase& c : cases) {
    Machine m;
    for (auto [key, down] : c.keys) {
      m.keyboard_controller().Key(KeyEvent::Key(static_cast<uint8_t>(key), key > 0xFF, down));
    }
    DeliverKeys(m);
    std::vector<uint16_t> stored;
    while (m.keyboard().buffered() > 0) stored.push_back(Call(m, 0x16, {.ax = 0x1000}).ax());
    EXPECT_EQ(stored, c.stored) << c.what;
    EXPECT_EQ(m.memory().Read8(bda::kSegment, bda::kShiftFlags), c.flags) << c.what;
    EXPECT_EQ(m.memory().Read8(bda::kSegment, bda::kShiftFlags2), c.held) << c.what;
  }
}

TEST(KeyboardBios, PortSixtyGivesMakeAndBreakCodesAndService12hTheHeldKeys) {
  Machine m;
  std::vector<uint8_t> codes;
  uint16_t bios_segment = m.VectorSegment(0x09), bios_offset = m.VectorOffset(0x09);
  m.InstallVector(0x09, "recording hook", [&](Registers& r) {
    codes.push_back(m.ports().In8(kKeyboardDataPort));
    m.SetVector(0x70, bios_segment, bios_offset);
    m.CallInterrupt(0x70, r);
  });
  // A typed key that needs a modifier comes as the modifier's make, the key's make and
  // break, the modifier's break; then Up, a grey key; then right Ctrl held.
  TypeCode(m.keyboard_controller(), 0x1E41);
  TypeCode(m.keyboard_controller(), 0x4800);
  m.keyboard_controller().Key(KeyEvent::Key(kScanLeftShift, false, true));
  m.keyboard_controller().Key(KeyEvent::Key(kScanCtrl, true, true));
  DeliverKeys(m);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x2A, 0x1E, 0x9E, 0xAA, 0xE0, 0x48, 0xE0, 0xC8, 0x2A, 0xE0,
                                         0x1D}));
  EXPECT_EQ(m.ports().In8(kKeyboardStatusPort) & 0x01, 0) << "the output buffer was read";
  Registers r = Call(m, 0x16, {.ax = 0x1200});
  EXPECT_EQ(r.al(), 0x06);  // left Shift, Ctrl
  EXPECT_EQ(r.ah(), 0x04);  // right Ctrl
  EXPECT_EQ(Call(m, 0x16, {.ax = 0x0200}).al(), 0x06);
}

TEST(KeyboardBios, TheControllerAnswersItsCommandsAndTheKeyboardsThroughPortSixty) {
  struct Command {
    uint16_t port;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> replies;
  };
  const Command commands[] = {
      {kKeyboardStatusPort, {0xAA}, {0x55}},
      {kKeyboardStatusPort, {0x20}, {0x45}},
      {kKeyboardDataPort, {0xF2}, {0xFA, 0xAB, 0x83}},
      {kKeyboardDataPort, {0xED, 0x07}, {0xFA, 0xFA}},
      {kKeyboardDataPort, {0xEE}, {0xEE}},
  };
  for (const Command& c : commands) {
    Machine m;
    // The BIOS's INT 09h would take the replies: the test reads them itself.
    m.ports().Out8(kPicDataPort, 0xFF);
    for (uint8_t byte : c.bytes) m.ports().Out8(c.port, byte);
    std::vector<uint8_t> got;
    for (int ms = 0; ms < 20; ++ms) {
      m.clock().AdvanceToNs(m.clock().now_ns() + 1000000);
      m.ServiceEvents(false);
      if (m.ports().In8(kKeyboardStatusPort) & 0x01)
        got.push_back(m.ports().In8(kKeyboardDataPort));
    }
    EXPECT_EQ(got, c.replies) << "command " << std::hex << int(c.bytes[0]);
  }
}

// A program may write anything into the ring's pointers; the services neither loop on
// them nor read outside the ring, and the next key still arrives.
TEST(KeyboardBios, RingPointersAProgramBrokeAreReset) {
  struct Broken {
    uint16_t head, tail, start, limit;
  };
  const Broken cases[] = {
      {0x1E, 0x1F, 0x1E, 0x3E}, {0x1F, 0x1E, 0x1E, 0x3E}, {0x50, 0x20, 0x1E, 0x3E},
      {0x1E, 0x1E, 0x3E, 0x1E}, {0x1E, 0x1E, 0x1F, 0x3F}, {0xFFFE, 0x0000, 0x1E, 0x3E},
  };
  for (const Broken& c : cases) {
    Machine m;
    Memory& mem = m.memory();
    mem.Write16(bda::kSegment, bda::kKbdHead, c.head);
    mem.Write16(bda::kSegment, bda::kKbdTail, c.tail);
    mem.Write16(bda::kSegment, bda::kKbdBufferStart, c.start);
    mem.Write16(bda::kSegment, bda::kKbdBufferLimit, c.limit);
    std::string what = "head " + std::to_string(c.head) + " tail " + std::to_string(c.tail) +
                       " start " + std::to_string(c.start) + " limit " + std::to_string(c.limit);
    Call(m, 0x16, {.ax = 0x0100});
    Call(m, 0x16, {.ax = 0x1100});
    TypeCode(m.keyboard_controller(), 0x1E61);
    DeliverKeys(m);
    EXPECT_EQ(Call(m, 0x16, {.ax = 0x0000}).ax(), 0x1E61) << what;
  }
}

// A blocking read on pointers a program broke keeps asking the host for input (so that
// the host's own keys work) until a key comes.
TEST(KeyboardBios, ABlockingReadOnBrokenPointersKeepsAskingTheHost) {
  class TypingHost : public HostLink {
   public:
    void WaitForInput(Machine& machine, uint64_t) override {
      if (++waits == 3) TypeCode(machine.keyboard_controller(), 0x1E61);
      if (waits > 1000) throw MachineStop("the read never ended");
    }
    int waits = 0;
  };
  Machine m;
  m.memory().Write16(bda::kSegment, bda::kKbdHead, 0x1E);
  m.memory().Write16(bda::kSegment, bda::kKbdTail, 0x1F);
  TypingHost host;
  m.SetHost(&host);
  EXPECT_EQ(Call(m, 0x16, {.ax = 0x0000}).ax(), 0x1E61);
  EXPECT_GE(host.waits, 3);
  m.SetHost(nullptr);
}

}  // namespace
}  // namespace vpc
