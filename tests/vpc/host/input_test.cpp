#include "vpc/host/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vpc::host {

void PrintTo(const InputEvent& event, std::ostream* out) {
  *out << DescribeEvent(event);
}

namespace {

InputEvent K(uint16_t code) {
  return {InputKind::kKey, code};
}
InputEvent E(InputKind kind) {
  return {kind};
}
InputEvent M(int column, int row, uint16_t buttons) {
  return {InputKind::kMouse, 0, column, row, buttons};
}

std::string Describe(const std::vector<InputEvent>& events) {
  std::string text;
  for (const InputEvent& event : events) text += (text.empty() ? "" : ", ") + DescribeEvent(event);
  return text.empty() ? "nothing" : text;
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      text += "ESC ";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X ", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
      text += ' ';
    }
  }
  return text;
}

struct Case {
  const char* what;
  std::string bytes;
  std::vector<InputEvent> expected;
};

// Each case arrives in one read; a trailing Escape is then resolved by its timeout.
void CheckAll(const std::vector<Case>& cases, bool key_events = false) {
  for (const Case& c : cases) {
    InputDecoder decoder;
    decoder.SetKeyEvents(key_events);
    std::vector<InputEvent> events;
    decoder.Feed(c.bytes, 1000, &events);
    decoder.Expire(1000 + kEscapeWaitUs, &events);
    EXPECT_EQ(events, c.expected) << c.what << ": " << Printable(c.bytes) << "gave "
                                  << Describe(events) << ", expected " << Describe(c.expected);
    EXPECT_FALSE(decoder.pending()) << c.what;
  }
}

TEST(InputDecoder, PlainKeys) {
  CheckAll({
      {"letter", "a", {K(0x1E61)}},
      {"capital", "A", {K(0x1E41)}},
      {"digit", "1", {K(0x0231)}},
      {"shifted digit", "!", {K(0x0221)}},
      {"punctuation", "/", {K(0x352F)}},
      {"space", " ", {K(0x3920)}},
      {"Enter", "\r", {K(0x1C0D)}},
      {"Tab", "\t", {K(0x0F09)}},
      {"Backspace as DEL", "\x7f", {K(0x0E08)}},
      {"Backspace as BS", "\x08", {K(0x0E08)}},
      {"several in one read", "ab\x1b[Ac", {K(0x1E61), K(0x3062), K(0x4800), K(0x2E63)}},
      {"CP437 letter from UTF-8", "\xc3\xa9", {K(0x0082)}},
      {"CP437 fraction", "\xc2\xbd", {K(0x00AB)}},
      {"character CP437 lacks", "\xe2\x82\xac", {}},
      {"stray continuation byte", "\x80x", {K(0x2D78)}},
  });
}

TEST(InputDecoder, CtrlKeysAndHostKeys) {
  CheckAll({
      {"Ctrl-A", "\x01", {K(0x1E01)}},
      {"Ctrl-C goes to the PC", "\x03", {K(0x2E03)}},
      {"Ctrl-J", "\x0a", {K(0x240A)}},
      {"Ctrl-@", std::string(1, '\0'), {K(0x0300)}},
      {"Ctrl-^", "\x1e", {K(0x071E)}},
      {"Ctrl-_", "\x1f", {K(0x0C1F)}},
      {"Ctrl-Z suspends", "\x1a", {E(InputKind::kSuspend)}},
      {"quit key", "\x1c", {E(InputKind::kQuitKey)}},
      {"break key", "\x1d", {E(InputKind::kBreakKey)}},
      {"Shift-Tab", "\x1b[Z", {K(0x0F00)}},
  });
}

// Ctrl-Alt-PgUp and Ctrl-Alt-PgDn step the PC's speed; Alt alone stays the PC's key.
TEST(InputDecoder, SpeedKeys) {
  CheckAll({
      {"xterm Ctrl-Alt-PgUp", "\x1b[5;7~", {E(InputKind::kFasterKey)}},
      {"xterm Ctrl-Alt-PgDn", "\x1b[6;7~", {E(InputKind::kSlowerKey)}},
      {"Ctrl-Alt-Shift-PgDn", "\x1b[6;8~", {E(InputKind::kSlowerKey)}},
      {"Alt as ESC before Ctrl-PgUp", "\x1b\x1b[5;5~", {E(InputKind::kFasterKey)}},
      {"rxvt Ctrl-Alt-PgDn", "\x1b\x1b[6^", {E(InputKind::kSlowerKey)}},
      {"Alt-PgUp", "\x1b[5;3~", {K(0x9900)}},
      {"Ctrl-PgDn", "\x1b[6;5~", {K(0x7600)}},
  });
  // kitty's key events: the press steps, its release does nothing.
  CheckAll({{"kitty press and release", "\x1b[5;7:1~\x1b[5;7:3~", {E(InputKind::kFasterKey)}}},
           true);
}

TEST(InputDecoder, CursorAndEditingKeysInEveryForm) {
  CheckAll({
      {"Up", "\x1b[A", {K(0x4800)}},
      {"Down", "\x1b[B", {K(0x5000)}},
      {"Right", "\x1b[C", {K(0x4D00)}},
      {"Left", "\x1b[D", {K(0x4B00)}},
      {"Up in cursor key mode", "\x1bOA", {K(0x4800)}},
      {"Home xterm", "\x1b[H", {K(0x4700)}},
      {"End xterm", "\x1b[F", {K(0x4F00)}},
      {"Home SS3", "\x1bOH", {K(0x4700)}},
      {"End SS3", "\x1bOF", {K(0x4F00)}},
      {"Home VT220", "\x1b[1~", {K(0x4700)}},
      {"End VT220", "\x1b[4~", {K(0x4F00)}},
      {"Home rxvt", "\x1b[7~", {K(0x4700)}},
      {"End rxvt", "\x1b[8~", {K(0x4F00)}},
      {"Ins", "\x1b[2~", {K(0x5200)}},
      {"Del", "\x1b[3~", {K(0x5300)}},
      {"PgUp", "\x1b[5~", {K(0x4900)}},
      {"PgDn", "\x1b[6~", {K(0x5100)}},
      {"Ctrl-Up", "\x1b[1;5A", {K(0x8D00)}},
      {"Alt-Down", "\x1b[1;3B", {K(0xA000)}},
      {"Shift-Right is Right", "\x1b[1;2C", {K(0x4D00)}},
      {"Ctrl-Left", "\x1b[1;5D", {K(0x7300)}},
      {"Ctrl-Home", "\x1b[1;5H", {K(0x7700)}},
      {"Ctrl-End", "\x1b[1;5F", {K(0x7500)}},
      {"Ctrl-Shift-Right is Ctrl-Right", "\x1b[1;6C", {K(0x7400)}},
      {"Ctrl-PgUp", "\x1b[5;5~", {K(0x8400)}},
      {"Ctrl-PgDn", "\x1b[6;5~", {K(0x7600)}},
      {"Alt-Del", "\x1b[3;3~", {K(0xA300)}},
      {"rxvt Shift-Up", "\x1b[a", {K(0x4800)}},
      {"rxvt Ctrl-Up", "\x1bOa", {K(0x8D00)}},
      {"rxvt Ctrl-Left", "\x1bOd", {K(0x7300)}},
      {"rxvt Ctrl-PgUp", "\x1b[5^", {K(0x8400)}},
      {"rxvt Shift-Del", "\x1b[3$", {K(0x5300)}},
      {"Alt-Up as ESC before the sequence", "\x1b\x1b[A", {K(0x9800)}},
      {"keypad Enter in application mode", "\x1bOM", {K(0x1C0D)}},
  });
}

TEST(InputDecoder, FunctionKeysInEveryForm) {
  CheckAll({
      {"F1 xterm", "\x1bOP", {K(0x3B00)}},
      {"F2 xterm", "\x1bOQ", {K(0x3C00)}},
      {"F3 xterm", "\x1bOR", {K(0x3D00)}},
      {"F4 xterm", "\x1bOS", {K(0x3E00)}},
      {"F5", "\x1b[15~", {K(0x3F00)}},
      {"F6", "\x1b[17~", {K(0x4000)}},
      {"F7", "\x1b[18~", {K(0x4100)}},
      {"F8", "\x1b[19~", {K(0x4200)}},
      {"F9", "\x1b[20~", {K(0x4300)}},
      {"F10", "\x1b[21~", {K(0x4400)}},
      {"F11", "\x1b[23~", {K(0x8500)}},
      {"F12", "\x1b[24~", {K(0x8600)}},
      {"F1 VT220", "\x1b[11~", {K(0x3B00)}},
      {"F4 VT220", "\x1b[14~", {K(0x3E00)}},
      {"F1 Linux console", "\x1b[[A", {K(0x3B00)}},
      {"F5 Linux console", "\x1b[[E", {K(0x3F00)}},
      {"Shift-F1", "\x1b[1;2P", {K(0x5400)}},
      {"Ctrl-F2", "\x1b[1;5Q", {K(0x5F00)}},
      {"Alt-F3", "\x1b[1;3R", {K(0x6A00)}},
      {"Shift-F5", "\x1b[15;2~", {K(0x5800)}},
      {"Alt-F10", "\x1b[21;3~", {K(0x7100)}},
      {"Ctrl-F12", "\x1b[24;5~", {K(0x8A00)}},
      {"Shift-F1 old xterm", "\x1bO2P", {K(0x5400)}},
      {"Shift-F3 rxvt", "\x1b[25~", {K(0x5600)}},
      {"Shift-F10 rxvt", "\x1b[34~", {K(0x5D00)}},
      {"Ctrl-F1 rxvt", "\x1b[11^", {K(0x5E00)}},
  });
}

TEST(InputDecoder, AltKeysAsEscapePrefix) {
  CheckAll({
      {"Alt-X", "\x1bx", {K(0x2D00)}},
      {"Alt-Shift-X", "\x1bX", {K(0x2D00)}},
      {"Alt-1",
       "\x1b"
       "1",
       {K(0x7800)}},
      {"Alt-0",
       "\x1b"
       "0",
       {K(0x8100)}},
      {"Alt-=", "\x1b=", {K(0x8300)}},
      {"Alt-Backspace", "\x1b\x7f", {K(0x0E00)}},
      {"Alt-Enter", "\x1b\r", {K(0x1C00)}},
      {"Alt-Tab", "\x1b\t", {K(0xA500)}},
      {"Ctrl-Alt-A", "\x1b\x01", {K(0x1E00)}},
      {"Alt-Escape", "\x1b\x1b", {K(0x0100)}},
      {"Escape alone", "\x1b", {K(0x011B)}},
      {"Alt-[ alone", "\x1b[", {K(0x1A00)}},
      {"Alt-O alone", "\x1bO", {K(0x1800)}},
      {"Alt-P alone", "\x1bP", {K(0x1900)}},
      {"Alt-P, then a key", "\x1bPa", {K(0x1900), K(0x1E61)}},
  });
}

// Answers to the SGR request made after setting background 1,2,3 in direct colour.
TEST(InputDecoder, ColourAnswers) {
  CheckAll({
      {"xterm keeps it", "\x1bP1$r0;48:2::1:2:3m\x1b\\", {{InputKind::kColourReport, 1}}},
      {"kitty keeps it", "\x1bP1$r48:2:1:2:3m\x1b\\", {{InputKind::kColourReport, 1}}},
      {"semicolons", "\x1bP1$r0;48;2;1;2;3m\x1b\\", {{InputKind::kColourReport, 1}}},
      {"nearest of 256", "\x1bP1$r0;48;5;16m\x1b\\", {{InputKind::kColourReport, 0}}},
      {"another colour", "\x1bP1$r48:2::9:2:3m\x1b\\", {{InputKind::kColourReport, 0}}},
      {"request refused", "\x1bP0$r\x1b\\", {{InputKind::kColourReport, 0}}},
      {"other answers say nothing", "\x1bP0+r524742\x1b\\", {}},
      {"answer then key",
       "\x1bP1$r48:2:1:2:3m\x1b\\\x1b[A",
       {{InputKind::kColourReport, 1}, K(0x4800)}},
      {"unfinished answer is dropped", "\x1bP1$r48:2", {}},
  });
}

TEST(InputDecoder, KittyKeyboardProtocol) {
  CheckAll({
      {"Escape", "\x1b[27u", {K(0x011B)}},
      {"Ctrl-C", "\x1b[99;5u", {K(0x2E03)}},
      {"Alt-A", "\x1b[97;3u", {K(0x1E00)}},
      {"Ctrl-Alt-A is Alt-A", "\x1b[97;7u", {K(0x1E00)}},
      {"Ctrl-Shift-A is Ctrl-A", "\x1b[97;6u", {K(0x1E01)}},
      {"Num Lock bit ignored", "\x1b[97;129u", {K(0x1E61)}},
      {"Alt-1", "\x1b[49;3u", {K(0x7800)}},
      {"Ctrl-2", "\x1b[50;5u", {K(0x0300)}},
      {"Ctrl-1 has no PC code", "\x1b[49;5u", {}},
      {"Ctrl-Enter", "\x1b[13;5u", {K(0x1C0A)}},
      {"Ctrl-Tab", "\x1b[9;5u", {K(0x9400)}},
      {"Shift-Tab", "\x1b[9;2u", {K(0x0F00)}},
      {"Alt-Backspace", "\x1b[127;3u", {K(0x0E00)}},
      {"F3 as kitty sends it", "\x1b[13~", {K(0x3D00)}},
      {"Ctrl-F1", "\x1b[1;5P", {K(0x5E00)}},
      {"Ctrl-Pause is Ctrl-Break", "\x1b[57362;5u", {E(InputKind::kCtrlBreak)}},
      {"Pause alone", "\x1b[57362u", {}},
      {"keypad 0", "\x1b[57399u", {K(0x0B30)}},
      {"keypad Enter", "\x1b[57414u", {K(0x1C0D)}},
      {"keypad Up", "\x1b[57419u", {K(0x4800)}},
      {"keypad Delete", "\x1b[57426u", {K(0x5300)}},
      {"quit key", "\x1b[92;5u", {E(InputKind::kQuitKey)}},
      {"break key", "\x1b[93;5u", {E(InputKind::kBreakKey)}},
      {"Ctrl-Z suspends", "\x1b[122;5u", {E(InputKind::kSuspend)}},
      {"Alt-e acute", "\x1b[233;3u", {}},
      {"flags answer", "\x1b[?1u", {{InputKind::kKittyFlags, 1}}},
      {"device attributes", "\x1b[?62;22c", {E(InputKind::kDeviceAttributes)}},
      {"device attributes with sixel",
       "\x1b[?63;1;2;4;6;9;15;16;22;28c",
       {{InputKind::kDeviceAttributes, kAttributeSixel}}},
      {"sixel past the kept parameters",
       "\x1b[?65;1;2;3;6;7;8;9;15;4c",
       {{InputKind::kDeviceAttributes, kAttributeSixel}}},
      {"attribute 42 is not 4", "\x1b[?62;42c", {E(InputKind::kDeviceAttributes)}},
      {"kitty graphics OK", "\x1b_Gi=31;OK\x1b\\", {{InputKind::kGraphicsReply, 1}}},
      {"kitty graphics refused",
       "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\",
       {E(InputKind::kGraphicsReply)}},
      {"graphics reply then a key",
       "\x1b_Gi=31;OK\x1b\\a",
       {{InputKind::kGraphicsReply, 1}, K(0x1E61)}},
  });
}

InputEvent Down(uint16_t make) {
  return {InputKind::kKeyDown, make};
}
InputEvent Up(uint16_t make) {
  return {InputKind::kKeyUp, make};
}

// With event types and all keys as escape codes every key, modifiers included, goes
// down and up as the PC's key of the same place.
TEST(InputDecoder, KittyKeyEventsBecomePressesAndReleasesOfPcKeys) {
  CheckAll(
      {
          {"a pressed", "\x1b[97u", {Down(0x1E)}},
          {"a repeats", "\x1b[97;1:2u", {Down(0x1E)}},
          {"a let go", "\x1b[97;1:3u", {Up(0x1E)}},
          {"A with Shift held: the A key", "\x1b[97;2u", {Down(0x1E)}},
          {"left Shift", "\x1b[57441;2u", {Down(0x2A)}},
          {"right Ctrl let go", "\x1b[57448;5:3u", {Up(0x11D)}},
          {"right Alt", "\x1b[57449;3u", {Down(0x138)}},
          {"Caps Lock", "\x1b[57358u", {Down(0x3A)}},
          {"Up, a grey key", "\x1b[A", {Down(0x148)}},
          {"Up let go", "\x1b[1;1:3A", {Up(0x148)}},
          {"F5 let go", "\x1b[15;1:3~", {Up(0x3F)}},
          {"Enter", "\x1b[13u", {Down(0x1C)}},
          {"Escape", "\x1b[27u", {Down(0x01)}},
          {"break key pressed", "\x1b[93;5u", {E(InputKind::kBreakKey)}},
          {"break key let go", "\x1b[93;5:3u", {}},
          {"a character no key has", "\x1b[233u", {K(0x0082)}},
          {"and its release", "\x1b[233;1:3u", {}},
      },
      true);
}

TEST(InputDecoder, MouseReports) {
  CheckAll({
      {"left press", "\x1b[<0;5;1M", {M(4, 0, 1)}},
      {"left press and release", "\x1b[<0;5;1M\x1b[<0;5;1m", {M(4, 0, 1), M(4, 0, 0)}},
      {"right press", "\x1b[<2;1;1M", {M(0, 0, 2)}},
      {"middle press", "\x1b[<1;1;1M", {M(0, 0, 4)}},
      {"motion without buttons", "\x1b[<35;10;3M", {M(9, 2, 0)}},
      {"drag with left", "\x1b[<0;2;2M\x1b[<32;7;8M", {M(1, 1, 1), M(6, 7, 1)}},
      {"two buttons", "\x1b[<0;1;1M\x1b[<2;1;1M\x1b[<0;1;1m", {M(0, 0, 1), M(0, 0, 3), M(0, 0, 2)}},
      {"modifiers do not matter", "\x1b[<16;3;4M", {M(2, 3, 1)}},
      {"wheel ignored", "\x1b[<64;1;1M\x1b[<65;1;1M", {}},
      {"X10 press", "\x1b[M !!", {M(0, 0, 1)}},
      {"X10 press and release", "\x1b[M $%\x1b[M#$%", {M(3, 4, 1), M(3, 4, 0)}},
  });
}

TEST(InputDecoder, SequencesWithNoKeyAreDropped) {
  CheckAll({
      {"mode report", "\x1b[?2026;2$y", {}},
      {"bracketed paste marks", "\x1b[200~hi\x1b[201~", {K(0x2368), K(0x1769)}},
      {"focus in", "\x1b[I", {}},
      {"huge parameter saturates", "\x1b[99999999999999999999A", {K(0x4800)}},
      {"parameters past the eighth are dropped", "\x1b[1;2;1;1;1;1;1;1;1;1;1;5A", {K(0x4800)}},
      {"interrupted by a control byte", "\x1b[1\x01", {K(0x1E01)}},
      {"unfinished at the timeout", "\x1b[1;", {}},
  });
}

// Bytes that come in pieces: each step is a read at a time or a timeout check.
struct Step {
  std::string bytes;  // empty: only the timeout is checked
  uint64_t at_us;
};

struct SplitCase {
  const char* what;
  std::vector<Step> steps;
  std::vector<InputEvent> expected;
};

TEST(InputDecoder, SequencesSplitAcrossReadsAndTheEscapeTimeout) {
  const std::vector<SplitCase> cases = {
      {"Escape waits", {{"\x1b", 0}, {"", 24999}}, {}},
      {"Escape after 25 ms", {{"\x1b", 0}, {"", 25000}}, {K(0x011B)}},
      {"arrow split after ESC", {{"\x1b", 0}, {"[A", 10000}}, {K(0x4800)}},
      {"arrow split after CSI", {{"\x1b[", 0}, {"A", 20000}}, {K(0x4800)}},
      {"modifier split", {{"\x1b[1;", 0}, {"5A", 5000}}, {K(0x8D00)}},
      {"rest late: Escape, then the rest as keys",
       {{"\x1b", 0}, {"", 30000}, {"[A", 31000}},
       {K(0x011B), K(0x1A5B), K(0x1E41)}},
      {"wait counts from the last byte", {{"\x1b[", 0}, {"1", 20000}, {"", 30000}}, {}},
      {"Alt-[ after the wait", {{"\x1b[", 0}, {"", 25000}}, {K(0x1A00)}},
      {"UTF-8 split", {{"\xc3", 0}, {"\xa9", 1000}}, {K(0x0082)}},
      {"mouse split", {{"\x1b[<0;5", 0}, {";1M", 2000}}, {M(4, 0, 1)}},
      {"answer split",
       {{"\x1bP1$r48:2:1:2", 0}, {":3m\x1b\\", 3000}},
       {{InputKind::kColourReport, 1}}},
      {"two Escapes a while apart",
       {{"\x1b", 0}, {"", 26000}, {"\x1b", 40000}, {"", 66000}},
       {K(0x011B), K(0x011B)}},
  };
  for (const SplitCase& c : cases) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    std::string trace;
    for (const Step& step : c.steps) {
      if (step.bytes.empty()) {
        decoder.Expire(step.at_us, &events);
        trace += "[wait until " + std::to_string(step.at_us) + "] ";
      } else {
        decoder.Feed(step.bytes, step.at_us, &events);
        trace += Printable(step.bytes) + "@" + std::to_string(step.at_us) + " ";
      }
    }
    EXPECT_EQ(events, c.expected) << c.what << ": " << trace << "gave " << Describe(events)
                                  << ", expected " << Describe(c.expected);
  }
}

TEST(InputDecoder, DeadlineFollowsTheLastByte) {
  InputDecoder decoder;
  std::vector<InputEvent> events;
  decoder.Feed("\x1b", 100, &events);
  ASSERT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.deadline_us(), 100 + kEscapeWaitUs);
  decoder.Feed("[", 5000, &events);
  EXPECT_EQ(decoder.deadline_us(), 5000 + kEscapeWaitUs);
  decoder.Feed("B", 6000, &events);
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(events, std::vector<InputEvent>{K(0x5000)});
}

}  // namespace
}  // namespace vpc::host
