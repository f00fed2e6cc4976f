// Turns what a terminal sends for keys and the mouse into PC keyboard codes and mouse
// events: xterm, VT220, rxvt and Linux-console sequences, the kitty keyboard protocol's
// CSI u keys, and SGR (1006) and X10 mouse reports. Pure: bytes in, events out; the
// events of keys reach the PC as the key events of KeyEventsOf.
#ifndef VORK_VPC_HOST_INPUT_H_
#define VORK_VPC_HOST_INPUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vpc/bios/keycodes.h"
#include "vpc/devices/key_event.h"

namespace vpc::host {

// The host keys, shown in the help text: neither has a use in DOS programs.
inline constexpr uint8_t kBreakKeyByte = 0x1D;  // Ctrl-]: end the running DOS program
inline constexpr uint8_t kQuitKeyByte = 0x1C;   // Ctrl-\: leave at once
inline constexpr const char* kBreakKeyName = "Ctrl-]";
inline constexpr const char* kQuitKeyName = "Ctrl-\\";
// The PC one speed slower and faster.
inline constexpr const char* kSlowerKeyName = "Ctrl-Alt-PgDn";
inline constexpr const char* kFasterKeyName = "Ctrl-Alt-PgUp";

// How long an Escape with nothing after it waits for the rest of a sequence.
inline constexpr uint64_t kEscapeWaitUs = 25000;

enum class InputKind : uint8_t {
  kKey,               // `code`: a BIOS key code (scan code high, character low)
  kCtrlBreak,         // the PC's Ctrl-Break
  kBreakKey,          // the host key that ends the running DOS program
  kQuitKey,           // the host key that leaves at once
  kSuspend,           // Ctrl-Z: the terminal's suspend key
  kSlowerKey,         // the host key that steps the PC's speed down
  kFasterKey,         // and up
  kMouse,             // `column`, `row` (terminal cells from 0) and `buttons` (PC bits)
  kKeyDown,           // a key went down (or repeats); `code`: set-1 make code, 100h for E0
  kKeyUp,             // a key went up; `code` as for kKeyDown
  kKittyFlags,        // the terminal answered the kitty keyboard query; `code`: its flags
  kDeviceAttributes,  // the terminal answered the device attributes query; `code`:
                      // kAttributeSixel when it lists sixel graphics (attribute 4)
  kColourReport,      // the terminal reported its SGR; `code` 1: it kept a 24-bit colour
  kGraphicsReply,     // the terminal answered a kitty graphics command; `code` 1: OK
};

inline constexpr uint16_t kAttributeSixel = 0x0001;

struct InputEvent {
  InputKind kind = InputKind::kKey;
  uint16_t code = 0;
  int column = 0;
  int row = 0;
  uint16_t buttons = 0;
  bool operator==(const InputEvent&) const = default;
};

std::string DescribeEvent(const InputEvent& event);

// What the PC's keyboard gets for a decoded event: the keys that type a key code (kKey),
// the key that went down or up (kKeyDown, kKeyUp), or Ctrl-Break (kCtrlBreak); nothing
// for the other kinds, which are the host's own.
void KeyEventsOf(const InputEvent& event, std::vector<KeyEvent>* out);

class InputDecoder {
 public:
  // Decodes `bytes`, read at host time `now_us`, appending the events to `out`. The
  // start of a sequence whose end has not arrived stays pending.
  void Feed(std::string_view bytes, uint64_t now_us, std::vector<InputEvent>* out);
  // Whether bytes wait for the rest of their sequence, and until when.
  bool pending() const { return !buffer_.empty(); }
  uint64_t deadline_us() const { return last_input_us_ + kEscapeWaitUs; }
  // Once the deadline has passed, takes pending bytes as they are: a lone Escape as the
  // Escape key, Escape and one more byte as an Alt key; an unfinished sequence is dropped.
  void Expire(uint64_t now_us, std::vector<InputEvent>* out);
  // With the kitty protocol's event types and all keys as escape codes, keys arrive as
  // presses, repeats and releases of the PC's keys (kKeyDown, kKeyUp), modifier keys
  // included, instead of as typed key codes.
  void SetKeyEvents(bool on) { key_events_ = on; }

 private:
  // Decodes one item from the start of `bytes`; returns the bytes it took, 0 when the
  // item is not complete yet (never when `force`).
  size_t DecodeOne(std::string_view bytes, bool force, std::vector<InputEvent>* out);
  size_t DecodeEscape(std::string_view bytes, bool force, std::vector<InputEvent>* out);
  size_t DecodeCsi(std::string_view bytes, size_t start, bool alt, bool force,
                   std::vector<InputEvent>* out);
  // A device control string the terminal sent as an answer (ESC P ... ESC \\).
  size_t DecodeDcs(std::string_view bytes, bool force, std::vector<InputEvent>* out);
  size_t DecodeSs3(std::string_view bytes, size_t start, bool alt, bool force,
                   std::vector<InputEvent>* out);
  // An application program command (ESC _ ... ESC \\): the kitty graphics replies.
  size_t DecodeApc(std::string_view bytes, bool force, std::vector<InputEvent>* out);
  // A mouse report: xterm's button byte, the cell (from 0) and whether it is a release.
  void Mouse(int b, int column, int row, bool released, std::vector<InputEvent>* out);
  void Drain(bool force, std::vector<InputEvent>* out);

  // The key of a CSI sequence, as a typed code (with `modifier`) or a press or release.
  void CsiKey(char final_byte, int key, Modifier modifier, bool alt, std::vector<InputEvent>* out);
  void KeyEvent(char final_byte, int key, Modifier modifier, bool alt, int event_type,
                std::vector<InputEvent>* out);

  std::string buffer_;
  bool key_events_ = false;
  uint64_t last_input_us_ = 0;
  // Mouse buttons held, as the press and release reports left them.
  uint16_t buttons_ = 0;
};

}  // namespace vpc::host

#endif  // VORK_VPC_HOST_INPUT_H_
