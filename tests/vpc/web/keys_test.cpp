// Key positions of a page as the PC's keyboard knows them, and the keys a page lets go of
// when it loses the keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vpc/web/keys.h"

namespace {

// Keys that share a low byte are told apart by E0h in the high byte: Enter is 0x1C and NumpadEnter
// 0xE01C. Dropping that byte would merge the two, as it would the left and right Ctrl keys.
TEST(WebKeys, PositionsHaveTheirSet1MakeCodes) {
  struct Case {
    const char* code;
    uint16_t make;
  };
  // clang-format off
  const Case kCases[] = {
    {"Escape", 0x01}, {"Digit1", 0x02}, {"Backspace", 0x0E}, {"Tab", 0x0F}, {"KeyQ", 0x10},
    {"Enter", 0x1C}, {"ControlLeft", 0x1D}, {"KeyA", 0x1E}, {"Backquote", 0x29},
    {"ShiftLeft", 0x2A}, {"Backslash", 0x2B}, {"Slash", 0x35}, {"ShiftRight", 0x36},
    {"AltLeft", 0x38}, {"Space", 0x39}, {"CapsLock", 0x3A}, {"F1", 0x3B}, {"F10", 0x44},
    {"NumLock", 0x45}, {"ScrollLock", 0x46}, {"Numpad7", 0x47}, {"NumpadDecimal", 0x53},
    {"IntlBackslash", 0x56}, {"F11", 0x57}, {"F12", 0x58},
    {"NumpadEnter", 0xE01C}, {"ControlRight", 0xE01D}, {"NumpadDivide", 0xE035},
    {"AltRight", 0xE038}, {"Home", 0xE047}, {"ArrowUp", 0xE048}, {"PageUp", 0xE049},
    {"ArrowLeft", 0xE04B}, {"ArrowRight", 0xE04D}, {"End", 0xE04F}, {"ArrowDown", 0xE050},
    {"PageDown", 0xE051}, {"Insert", 0xE052}, {"Delete", 0xE053}, {"MetaLeft", 0xE05B},
    {"Pause", vpc::web::kPauseCode},
  };
  // clang-format on
  for (const Case& c : kCases) {
    std::optional<uint16_t> make = vpc::web::Set1CodeFor(c.code);
    // Stops before the optional is dereferenced when a position has no code.
    ASSERT_TRUE(make.has_value()) << c.code;
    EXPECT_EQ(*make, c.make) << c.code << std::hex << ": got 0x" << *make;
  }
  // A position outside the table gives no value instead of a default code. "keya" shows that the
  // match is case-sensitive, since KeyA is known.
  for (const char* code : {"MediaPlayPause", "LaunchMail", "F13", "", "keya"}) {
    EXPECT_FALSE(vpc::web::Set1CodeFor(code).has_value()) << code;
  }
}

TEST(WebKeys, ThePageLetsGoOfWhatIsHeldAndOfNothingElse) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, bool>> events;
    // Must hold one entry per event, because the loop below reads both lists with the same index.
    std::vector<bool> sent;  // whether the PC sees each event
    bool ctrl;
    std::vector<uint16_t> still_down;
  };
  // A release counts only if its press was seen here, so a lone 0x1E release is not sent. A
  // repeated press is sent again but held once: two presses of 0x1E leave a single 0x1E to let go
  // of.
  const Case kCases[] = {
      {"a press and its release", {{0x1E, true}, {0x1E, false}}, {true, true}, false, {}},
      {"a release of a key pressed elsewhere", {{0x1E, false}}, {false}, false, {}},
      {"a repeat is another press", {{0x1E, true}, {0x1E, true}}, {true, true}, false, {0x1E}},
      {"left Ctrl held", {{0x1D, true}, {0x2E, true}}, {true, true}, true, {0x1D, 0x2E}},
      {"right Ctrl let go", {{0xE01D, true}, {0xE01D, false}}, {true, true}, false, {}},
  };
  for (const Case& c : kCases) {
    vpc::web::HeldKeys keys;
    for (size_t i = 0; i < c.events.size(); ++i) {
      EXPECT_EQ(keys.Event(c.events[i].first, c.events[i].second), c.sent[i])
          << c.what << " #" << i;
    }
    // Asked before TakeAll, which empties the set of held keys that this answer follows.
    EXPECT_EQ(keys.ctrl(), c.ctrl) << c.what;
    EXPECT_EQ(keys.TakeAll(), c.still_down) << c.what;
    // A second call returns nothing, so a page that loses the keyboard twice does not release the
    // same key twice.
    EXPECT_TRUE(keys.TakeAll().empty()) << c.what;
  }
}

}  // namespace
