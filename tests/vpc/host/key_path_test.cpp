// Keys from every host take one path: the terminal's bytes (decoded), the page's key
// positions and a scenario's lines become key events, the keyboard controller sends their
// scan codes through IRQ 1, and INT 09h alone makes the key codes INT 16h reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vpc/board/bios_test_util.h"
#include "vpc/bios/bda.h"
#include "vpc/bios/keyboard.h"
#include "vpc/bios/typing.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/host/input.h"
#include "vpc/script/scenario.h"
#include "vpc/web/keys.h"

namespace vpc {

// Stands in vpc itself and not in the unnamed namespace below, because googletest finds PrintTo by
// argument-dependent lookup. With it a failed comparison prints readable events: a grey Up press
// shows make E0 48 and down.
void PrintTo(const KeyEvent& key, std::ostream* out) {
  char text[48];
  std::snprintf(text, sizeof text, "{kind %d make %s%02X %s char %02X}", static_cast<int>(key.kind),
                key.extended ? "E0 " : "", key.make, key.down ? "down" : "up", key.character);
  *out << text;
}

namespace {

using testing::Call;
using testing::DeliverKeys;

// Picks the converter for a case's input. kTerminal and kKittyEvents share one decoder and differ
// only in whether it takes key events, with presses and releases of their own.
enum class From { kTerminal, kKittyEvents, kPage, kScenario };

// Time is passed in as a number, so nothing sleeps: the bytes arrive at 1000 and Expire runs one
// full escape wait later, which settles an Escape the decoder may still be holding as the start of
// a sequence. Each decoded event then adds its key events to one list, in order.
std::vector<KeyEvent> TerminalKeys(const std::string& bytes, bool kitty_events) {
  host::InputDecoder decoder;
  decoder.SetKeyEvents(kitty_events);
  std::vector<host::InputEvent> decoded;
  decoder.Feed(bytes, 1000, &decoded);
  decoder.Expire(1000 + host::kEscapeWaitUs, &decoded);
  std::vector<KeyEvent> keys;
  for (const host::InputEvent& event : decoded) host::KeyEventsOf(event, &keys);
  return keys;
}

// `input`: the page's key positions, "+Code" for a press and "-Code" for a release;
// "blur" when the page loses the keyboard.
std::vector<KeyEvent> PageKeys(const std::string& input) {
  // One HeldKeys lasts for the whole input, since a release counts only if its press was seen:
  // "-KeyA" alone must yield no events.
  web::HeldKeys held;
  std::vector<KeyEvent> keys;
  std::istringstream words(input);
  for (std::string word; words >> word;) {
    if (word == "blur") {
      held.LetGoOfAll(&keys);
    } else {
      // The first character is the sign and the rest the position's name. Any sign but '+' counts
      // as a release.
      held.Key(word.substr(1), word[0] == '+', &keys);
    }
  }
  return keys;
}

// Joins the key events of all the commands in script order. A failed parse is reported with its
// error but does not stop the function, so the codes read later will probably mismatch as well.
std::vector<KeyEvent> ScenarioKeys(const std::string& text) {
  script::Scenario scenario;
  std::string error;
  EXPECT_TRUE(script::Scenario::Parse(text, &scenario, &error)) << error;
  std::vector<KeyEvent> keys;
  for (const script::Command& command : scenario.commands()) {
    std::vector<KeyEvent> more = script::KeyEventsOf(command);
    keys.insert(keys.end(), more.begin(), more.end());
  }
  return keys;
}

// What a program reads through INT 16h service 10h, which gives each code as the ring
// holds it, reading as the keys come in (so that keys typed ahead of a full ring wait).
std::vector<uint16_t> ReadAll(Machine& m) {
  // Alternates delivery and reading: DeliverKeys puts in what the ring can take, the inner loop
  // empties it, and the next delivery brings keys that had to wait. It ends when a delivery leaves
  // the ring empty. Checking buffered() first matters because service 10h waits for a key when
  // there is none.
  std::vector<uint16_t> read;
  for (;;) {
    DeliverKeys(m);
    if (m.keyboard().buffered() == 0) return read;
    while (m.keyboard().buffered() > 0) read.push_back(Call(m, 0x16, {.ax = 0x1000}).ax());
  }
}

TEST(KeyPath, EveryHostsKeysBecomeTheCodesInt16hReads) {
  struct Case {
    const char* what;
    From from;
    std::string input;
    std::vector<uint16_t> read;
  };
  // Twenty letters, more than the ring takes at once, so ReadAll has to go round again to get them
  // all.
  const std::string kTyped = "abcdefghijklmnopqrst";
  std::vector<uint16_t> typed_codes;
  for (char ch : kTyped) typed_codes.push_back(*KeyCodeForChar(ch));
  // The codes of a to p, then the keyless 0xFF00, then z (0x2C7A): the order of the scenario that
  // types sixteen letters before a code no key gives. The code must not overtake the letters still
  // waiting.
  std::vector<uint16_t> full_then_keyless(typed_codes.begin(), typed_codes.begin() + 16);
  full_then_keyless.push_back(0xFF00);
  full_then_keyless.push_back(0x2C7A);

  // A code has the scan code in its high byte and the character in its low one: 0x1E61 is key 1E
  // with 'a'. Grey keys carry E0 as the character (0x48E0), where the keypad's 8 carries 0
  // (0x4800). Characters entered by Alt and the keypad have scan code 0, so 6 and 5 make 65,
  // 0x0041. In the kitty sequences the number after the semicolon is one plus the modifier bits, 2
  // for Shift and 5 for Ctrl, and ":3" marks a release.
  const Case cases[] = {
      {"a letter", From::kTerminal, "a", {0x1E61}},
      {"a capital, with Shift held around it", From::kTerminal, "A", {0x1E41}},
      {"Enter", From::kTerminal, "\r", {0x1C0D}},
      {"Ctrl-C", From::kTerminal, "\x03", {0x2E03}},
      {"Alt-x", From::kTerminal, "\x1bx", {0x2D00}},
      {"Up, the grey key", From::kTerminal, "\x1b[A", {0x48E0}},
      {"Ctrl-Left", From::kTerminal, "\x1b[1;5D", {0x73E0}},
      {"F11", From::kTerminal, "\x1b[23~", {0x8500}},
      {"Shift-F1", From::kTerminal, "\x1b[1;2P", {0x5400}},
      {"a character no key has, by Alt and the keypad", From::kTerminal, "\xc3\xa9", {0x0082}},
      {"keys typed ahead of a full ring all arrive", From::kTerminal, kTyped, typed_codes},
      {"kitty Ctrl-Pause is Ctrl-Break", From::kTerminal, "\x1b[57362;5u", {0x0000}},
      {"kitty: Shift and a as keys of their own",
       From::kKittyEvents,
       "\x1b[57441;2u\x1b[97;2u\x1b[97;2:3u\x1b[57441;2:3u",
       {0x1E41}},
      {"kitty: right Ctrl held with c", From::kKittyEvents, "\x1b[57448;5u\x1b[99;5u", {0x2E03}},
      {"kitty: a character no key has", From::kKittyEvents, "\x1b[233u", {0x0082}},
      {"a position", From::kPage, "+KeyA -KeyA", {0x1E61}},
      {"Shift held", From::kPage, "+ShiftLeft +KeyA -KeyA -ShiftLeft", {0x1E41}},
      {"the grey Up", From::kPage, "+ArrowUp -ArrowUp", {0x48E0}},
      {"the keypad's 8 without Num Lock", From::kPage, "+Numpad8", {0x4800}},
      {"keypad Enter", From::kPage, "+NumpadEnter", {0xE00D}},
      {"Alt and keypad 6 5",
       From::kPage,
       "+AltLeft +Numpad6 -Numpad6 +Numpad5 -Numpad5 -AltLeft",
       {0x0041}},
      {"Ctrl with Pause is Ctrl-Break", From::kPage, "+ControlLeft +Pause -Pause", {0x0000}},
      {"Pause alone stores nothing", From::kPage, "+Pause -Pause +KeyB", {0x3062}},
      {"a release of a key not held here", From::kPage, "-KeyA", {}},
      {"the keys held when the page lost the keyboard are let go",
       From::kPage,
       "+ShiftLeft +ControlRight blur +KeyA -ShiftLeft",
       {0x1E61}},
      {"a position no PC key has", From::kPage, "+LaunchMail", {}},
      {"key names",
       From::kScenario,
       "key Enter Alt-F1 F12 Ctrl-Home\n",
       {0x1C0D, 0x6800, 0x8600, 0x77E0}},
      {"text", From::kScenario, "text \"Hi!\"\n", {0x2348, 0x1769, 0x0221}},
      {"a code no key gives, in its turn",
       From::kScenario,
       "key a 0xFF00 b 0x0000\n",
       {0x1E61, 0xFF00, 0x3062, 0x0000}},
      {"an Escape of scan code 0, by Alt and the keypad",
       From::kScenario,
       "key 0x001B\n",
       {0x001B}},
      {"a code no key gives waits while the ring is full", From::kScenario,
       "text \"abcdefghijklmnop\"\nkey 0xFF00 z\n", full_then_keyless},
      {"down and up with the modifier they name",
       From::kScenario,
       "down Ctrl-C\nup Ctrl-C\n",
       {0x2E03}},
      {"Caps Lock pressed and let go",
       From::kScenario,
       "down CapsLock\nup CapsLock\nkey a\n",
       {0x1E41}},
  };
  for (const Case& c : cases) {
    std::vector<KeyEvent> keys;
    switch (c.from) {
      case From::kTerminal: keys = TerminalKeys(c.input, false); break;
      case From::kKittyEvents: keys = TerminalKeys(c.input, true); break;
      case From::kPage: keys = PageKeys(c.input); break;
      case From::kScenario: keys = ScenarioKeys(c.input); break;
    }
    // A new machine for each case, so that a lock or a modifier left on by one, such as Caps Lock,
    // cannot change the codes of the next.
    Machine m;
    m.keyboard_controller().Keys(keys);
    EXPECT_EQ(ReadAll(m), c.read) << c.what;
    // ReadAll stops on an empty ring; this also requires that no key is left queued behind it.
    EXPECT_TRUE(m.keyboard_queue_empty()) << c.what;
  }
}

// The letter is already in the ring when Ctrl-Break comes, and reading gives 0x0000 alone: the
// letter is dropped and the zero code takes its place.
TEST(KeyPath, CtrlBreakEmptiesTheRingAndSetsTheBreakFlag) {
  Machine m;
  int breaks = 0;
  // Takes the place of the INT 1Bh handler, to show that the break calls it exactly once.
  m.InstallVector(0x1B, "break counter", [&](Registers&) { ++breaks; });
  TypeCode(m.keyboard_controller(), 0x1E61);
  DeliverKeys(m);
  std::vector<KeyEvent> keys;
  TypeCtrlBreak(&keys);
  m.keyboard_controller().Keys(keys);
  EXPECT_EQ(ReadAll(m), std::vector<uint16_t>{0x0000});
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(m.memory().Read8(bda::kSegment, bda::kBreakFlag), 0x80);
  // Service 02h returns the shift flags in AL, where bit 2 is Ctrl. A set bit would mean that
  // TypeCtrlBreak left the key down.
  EXPECT_EQ(Call(m, 0x16, {.ax = 0x0200}).al() & 0x04, 0) << "Ctrl was let go";
}

// The host side's keys for a wanted code, with the character it meant on the event at
// which the BIOS stores it.
TEST(KeyPath, TypingACodeHoldsTheModifierOrUsesAltAndTheKeypad) {
  struct Case {
    uint16_t code;
    std::vector<KeyEvent> keys;
  };
  // Builds events for keys without the E0 prefix; the grey Up below calls KeyEvent::Key itself to
  // set it. Events that store no character keep the default 0.
  auto key = [](uint8_t make, bool down, uint8_t character = 0) {
    return KeyEvent::Key(make, false, down, character);
  };
  // Modifiers wrap the key: Shift (2A) goes down first and up last. The character sits on the
  // key's press, except with Alt and the keypad, where the release of Alt (38) completes the
  // number. Codes that no key gives become a single keyless event.
  const Case cases[] = {
      {0x1E61, {key(0x1E, true, 'a'), key(0x1E, false)}},
      {0x1E41, {key(0x2A, true), key(0x1E, true, 'A'), key(0x1E, false), key(0x2A, false)}},
      {0x48E0, {KeyEvent::Key(0x48, true, true), KeyEvent::Key(0x48, true, false)}},
      // 130: keypad 1, 3, 0.
      {0x0082,
       {key(0x38, true), key(0x4F, true), key(0x4F, false), key(0x51, true), key(0x51, false),
        key(0x52, true), key(0x52, false), key(0x38, false, 0x82)}},
      {0x0000, {KeyEvent::Keyless(0x0000)}},
      {0x1234, {KeyEvent::Keyless(0x1234)}},
  };
  for (const Case& c : cases) {
    std::vector<KeyEvent> keys;
    TypeCode(c.code, &keys);
    EXPECT_EQ(keys, c.keys) << std::hex << c.code;
  }
}

}  // namespace
}  // namespace vpc
