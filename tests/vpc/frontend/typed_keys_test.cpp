// Typed keys from a terminal without releases, held as a typist holds them: what goes
// to the keyboard at each moment for taps, auto-repeat, the next key, and the typings
// that cannot be held.
#include "vpc/frontend/typed_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vpc/bios/keycodes.h"
#include "vpc/bios/typing.h"

namespace vpc::frontend {
namespace {

// "1E" a press, "~1E" a release, "E0 48" an extended key, "*" a keyless code.
std::string Show(const std::vector<KeyEvent>& keys) {
  std::string text;
  for (const KeyEvent& key : keys) {
    char word[16];
    if (key.kind == KeyKind::kKeyless) {
      std::snprintf(word, sizeof word, "*");
    } else {
      std::snprintf(word, sizeof word, "%s%s%02X", key.down ? "" : "~", key.extended ? "E0 " : "",
                    key.make);
    }
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

// One step: a typed code at a time, or only a look at the time (code 0).
struct Step {
  uint64_t at_us;
  uint16_t code;
  const char* sent;  // what reaches the keyboard then
};

std::vector<std::string> Play(const std::vector<Step>& steps) {
  TypedKeys typed;
  std::vector<std::string> sent;
  for (const Step& step : steps) {
    std::vector<KeyEvent> out;
    if (step.code == 0) {
      typed.ReleaseDue(step.at_us, &out);
    } else {
      std::vector<KeyEvent> keys;
      TypeCode(step.code, &keys);
      typed.Type(step.code, keys, step.at_us, &out);
    }
    sent.push_back(Show(out));
  }
  return sent;
}

TEST(TypedKeys, HeldForAWhileThroughRepeatsAndLetGoForTheNextKey) {
  const uint16_t a = *KeyCodeForChar('a');
  const uint16_t b = *KeyCodeForChar('b');
  const uint16_t capital_a = *KeyCodeForChar('A');
  const uint16_t up = *KeyCodeFor(NamedKey::kUp);
  constexpr uint64_t kHold = kTypedKeyHoldUs;
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a tap is down for the hold, then up",
       {{0, a, "1E"}, {kHold - 1, 0, ""}, {kHold, 0, "~1E"}, {kHold + 1, 0, ""}}},
      {"repeats keep it down, each a press, and it goes up a hold after the last",
       {{0, a, "1E"},
        {kHold / 2, a, "1E"},
        {kHold, 0, ""},
        {kHold, a, "1E"},
        {2 * kHold - 1, 0, ""},
        {2 * kHold, 0, "~1E"}}},
      {"a repeat after the hold is a new press",
       {{0, a, "1E"}, {kHold + 5, a, "~1E 1E"}, {2 * kHold + 5, 0, "~1E"}}},
      {"the next key lets go of the held one first",
       {{0, a, "1E"}, {10, b, "~1E 30"}, {10 + kHold, 0, "~30"}}},
      {"Shift stays down with the key, and a repeat presses the key alone",
       {{0, capital_a, "2A 1E"}, {20, capital_a, "1E"}, {40, a, "~1E ~2A 1E"}}},
      {"a grey key is held with its E0", {{0, up, "E0 48"}, {kHold, 0, "~E0 48"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> expected;
    for (const Step& step : c.steps) expected.push_back(step.sent);
    EXPECT_EQ(Play(c.steps), expected);
  }
}

// A character no key gives goes on whole, as Alt and the keypad digits type it or as a
// keyless code, and lets go of a held key first; nothing is held after it.
TEST(TypedKeys, TypingsOfMoreThanOneKeyGoOnWhole) {
  TypedKeys typed;
  std::vector<KeyEvent> out;
  std::vector<KeyEvent> keys;
  const uint16_t a = *KeyCodeForChar('a');
  TypeCode(a, &keys);
  typed.Type(a, keys, 0, &out);
  for (uint16_t code : {uint16_t{0x0082}, uint16_t{0xFE41}}) {
    keys.clear();
    out.clear();
    TypeCode(code, &keys);
    typed.Type(code, keys, 10, &out);
    std::vector<KeyEvent> expected;
    if (code == 0x0082) expected.push_back(KeyEvent::Key(0x1E, false, false));
    expected.insert(expected.end(), keys.begin(), keys.end());
    EXPECT_EQ(Show(out), Show(expected)) << code;
    EXPECT_EQ(typed.release_us(), kNeverUs) << code;
  }
}

}  // namespace
}  // namespace vpc::frontend
