// Key positions of a page into make/break codes, and those into the BIOS key codes a US
// keyboard types with the shift state they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vpc/web/keys.h"

namespace {

using vpc::web::KeyAction;

struct Case {
  const char* what;
  // Events in order: "+Code" a press, "-Code" a release; the last one is checked.
  std::vector<std::string> events;
  KeyAction action;
  uint16_t code;
};

// clang-format off
const Case kCases[] = {
  {"a letter",                       {"+KeyA"},                                 KeyAction::kType, 0x1E61},
  {"Shift held",                     {"+ShiftLeft", "+KeyA"},                   KeyAction::kType, 0x1E41},
  {"Shift let go again",             {"+ShiftRight", "-ShiftRight", "+KeyA"},   KeyAction::kType, 0x1E61},
  {"Caps Lock",                      {"+CapsLock", "-CapsLock", "+KeyA"},       KeyAction::kType, 0x1E41},
  {"Caps Lock and Shift",            {"+CapsLock", "-CapsLock", "+ShiftLeft", "+KeyA"}, KeyAction::kType, 0x1E61},
  {"Caps Lock leaves digits",        {"+CapsLock", "-CapsLock", "+Digit1"},     KeyAction::kType, 0x0231},
  {"a shifted digit",                {"+ShiftLeft", "+Digit1"},                 KeyAction::kType, 0x0221},
  {"Ctrl-C",                         {"+ControlLeft", "+KeyC"},                 KeyAction::kType, 0x2E03},
  {"Alt-X",                          {"+AltLeft", "+KeyX"},                     KeyAction::kType, 0x2D00},
  {"right Alt",                      {"+AltRight", "+KeyX"},                    KeyAction::kType, 0x2D00},
  {"a repeat is a press",            {"+KeyQ", "+KeyQ"},                        KeyAction::kType, 0x1071},
  {"a release types nothing",        {"+KeyA", "-KeyA"},                        KeyAction::kNone, 0},
  {"an arrow",                       {"+ArrowUp"},                              KeyAction::kType, 0x4800},
  {"Ctrl with an arrow",             {"+ControlRight", "+ArrowUp"},             KeyAction::kType, 0x8D00},
  {"Escape",                         {"+Escape"},                               KeyAction::kType, 0x011B},
  {"Tab",                            {"+Tab"},                                  KeyAction::kType, 0x0F09},
  {"Shift-Tab",                      {"+ShiftLeft", "+Tab"},                    KeyAction::kType, 0x0F00},
  {"F5",                             {"+F5"},                                   KeyAction::kType, 0x3F00},
  {"Enter",                          {"+Enter"},                                KeyAction::kType, 0x1C0D},
  {"keypad Enter",                   {"+NumpadEnter"},                          KeyAction::kType, 0x1C0D},
  {"keypad digit, Num Lock on",      {"+Numpad8"},                              KeyAction::kType, 0x4838},
  {"keypad arrow, Num Lock off",     {"+NumLock", "-NumLock", "+Numpad8"},      KeyAction::kType, 0x4800},
  {"keypad arrow by Shift",          {"+ShiftLeft", "+Numpad8"},                KeyAction::kType, 0x4800},
  {"keypad 5 without Num Lock",      {"+NumLock", "-NumLock", "+Numpad5"},      KeyAction::kNone, 0},
  {"keypad star",                    {"+NumpadMultiply"},                       KeyAction::kType, 0x372A},
  {"the 102nd key",                  {"+IntlBackslash"},                        KeyAction::kType, 0x565C},
  {"Ctrl-Break",                     {"+ControlLeft", "+Pause"},                KeyAction::kBreak, 0},
  {"Pause alone",                    {"+Pause"},                                KeyAction::kNone, 0},
  {"a Windows key",                  {"+MetaLeft"},                             KeyAction::kNone, 0},
  {"a modifier alone",               {"+ShiftLeft"},                            KeyAction::kNone, 0},
};
// clang-format on

TEST(WebKeys, PressesTypeTheBiosCodesOfTheShiftStateTheyFind) {
  for (const Case& c : kCases) {
    vpc::web::KeyTranslator keys;
    vpc::web::KeyResult result;
    for (const std::string& event : c.events) {
      std::optional<uint16_t> make = vpc::web::Set1CodeFor(event.substr(1));
      ASSERT_TRUE(make.has_value()) << c.what << ": no code for " << event;
      result = keys.Event(*make, event[0] == '+');
    }
    EXPECT_EQ(result.action, c.action) << c.what;
    EXPECT_EQ(result.code, c.code) << c.what << std::hex << ": got 0x" << result.code;
  }
}

TEST(WebKeys, LosingTheFocusLetsGoOfTheModifiers) {
  vpc::web::KeyTranslator keys;
  keys.Event(*vpc::web::Set1CodeFor("ControlLeft"), true);
  keys.Event(*vpc::web::Set1CodeFor("ShiftLeft"), true);
  keys.ReleaseAll();
  EXPECT_FALSE(keys.ctrl() || keys.shift() || keys.alt());
  EXPECT_EQ(keys.Event(*vpc::web::Set1CodeFor("KeyW"), true).code, 0x1177);
}

TEST(WebKeys, PortBytesOfPressesAndReleases) {
  struct Bytes {
    const char* code;
    bool down;
    std::vector<uint8_t> bytes;
  };
  const Bytes kBytes[] = {
      {"KeyA", true, {0x1E}},
      {"KeyA", false, {0x9E}},
      {"ArrowUp", true, {0xE0, 0x48}},
      {"ArrowUp", false, {0xE0, 0xC8}},
      {"ControlRight", false, {0xE0, 0x9D}},
      {"Pause", true, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {"Pause", false, {}},
  };
  for (const Bytes& b : kBytes) {
    uint8_t out[6] = {};
    int n = vpc::web::Set1Bytes(*vpc::web::Set1CodeFor(b.code), b.down, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), b.bytes) << b.code << (b.down ? " down" : " up");
  }
}

TEST(WebKeys, KeysNoPcHasGetNoCode) {
  for (const char* code : {"MediaPlayPause", "LaunchMail", "F13", "", "keya"}) {
    EXPECT_FALSE(vpc::web::Set1CodeFor(code).has_value()) << code;
  }
}

}  // namespace
