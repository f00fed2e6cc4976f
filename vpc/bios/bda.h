// The BIOS data area at segment 0040h, as a PC BIOS keeps it. Offsets and values from
// the IBM PC/AT Technical Reference and the published BIOS data area maps.
#ifndef VORK_VPC_BIOS_BDA_H_
#define VORK_VPC_BIOS_BDA_H_

#include <cstdint>

namespace vpc::bda {

inline constexpr uint16_t kSegment = 0x0040;

inline constexpr uint16_t kEquipment = 0x10;     // word: installed hardware
inline constexpr uint16_t kMemorySizeKb = 0x13;  // word: conventional memory in KiB
inline constexpr uint16_t kShiftFlags = 0x17;    // byte: keyboard shift state
inline constexpr uint16_t kShiftFlags2 = 0x18;   // byte: held-key state
inline constexpr uint16_t kAltKeypad = 0x19;     // byte: the code typed with Alt and keypad
inline constexpr uint16_t kKbdHead = 0x1A;       // word: offset of the next key to read
inline constexpr uint16_t kKbdTail = 0x1C;       // word: offset where the next key goes
inline constexpr uint16_t kKbdBuffer = 0x1E;     // 16 words of ring buffer
inline constexpr uint16_t kKbdBufferEnd = 0x3E;
inline constexpr uint16_t kVideoMode = 0x49;       // byte
inline constexpr uint16_t kColumns = 0x4A;         // word
inline constexpr uint16_t kPageSize = 0x4C;        // word: bytes per display page
inline constexpr uint16_t kPageStart = 0x4E;       // word: offset of the displayed page
inline constexpr uint16_t kCursorPos = 0x50;       // 8 words: column, row per page
inline constexpr uint16_t kCursorEnd = 0x60;       // byte: cursor end scan line
inline constexpr uint16_t kCursorStart = 0x61;     // byte: cursor start scan line
inline constexpr uint16_t kActivePage = 0x62;      // byte
inline constexpr uint16_t kCrtcPort = 0x63;        // word: 3D4h colour, 3B4h mono
inline constexpr uint16_t kModeSelect = 0x65;      // byte: value of the mode register
inline constexpr uint16_t kPalette = 0x66;         // byte: value of the palette register
inline constexpr uint16_t kTickCount = 0x6C;       // dword: ticks since midnight
inline constexpr uint16_t kMidnightFlag = 0x70;    // byte
inline constexpr uint16_t kBreakFlag = 0x71;       // byte: bit 7 set by Ctrl-Break
inline constexpr uint16_t kKbdBufferStart = 0x80;  // word: offset of the ring's start
inline constexpr uint16_t kKbdBufferLimit = 0x82;  // word: offset just past the ring
inline constexpr uint16_t kRowsMinusOne = 0x84;    // byte
inline constexpr uint16_t kCharHeight = 0x85;      // word: scan lines per character
inline constexpr uint16_t kVideoControl = 0x87;    // byte: EGA/VGA control (bit 7: no clear)
inline constexpr uint16_t kVideoSwitches = 0x88;   // byte: EGA/VGA switch settings
inline constexpr uint16_t kVgaFlags = 0x89;        // byte: VGA flags (bit 4: 400 lines)
inline constexpr uint16_t kKbdStatus = 0x96;       // byte: bit 4 enhanced keyboard

// Equipment word bits 4-5: initial video mode.
inline constexpr uint16_t kEquipVideoMask = 0x0030;
inline constexpr uint16_t kEquipVideoColour80 = 0x0020;
inline constexpr uint16_t kEquipVideoMono = 0x0030;
// One diskette drive and the planar-memory bits, as a typical PC reports.
inline constexpr uint16_t kEquipBase = 0x000D;
inline constexpr uint16_t kEquipCoprocessor = 0x0002;

// Ticks in a day at 18.2065 Hz, after which the count wraps and the midnight flag is set.
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

}  // namespace vpc::bda

#endif  // VORK_VPC_BIOS_BDA_H_
