// The VGA chip: sequencer, CRT controller, graphics controller, attribute controller and
// DAC behind their ports, the four 64 KiB planes of display memory, and the input status
// register whose retrace bits follow the machine clock at 70 frames a second.
//
// Text and the CGA-compatible modes keep their cells and pixels in ordinary memory at
// B800h/B000h, and mode 13h's chained pixels at A0000h, as programs address them. When
// the graphics controller maps A0000h and the sequencer does not chain the planes (the
// EGA/VGA planar modes, mode X, a program loading a font into plane 2), that window of
// memory is served by the planes, with the latches, write modes and read modes.
#ifndef VORK_VPC_DEVICES_VGA_H_
#define VORK_VPC_DEVICES_VGA_H_

#include <array>
#include <cstdint>

#include "vpc/core/memory.h"
#include "vpc/core/ports.h"
#include "vpc/core/services.h"

namespace vpc {

inline constexpr uint32_t kPlaneBytes = 0x10000;
inline constexpr int kDacEntries = 256;

// Register counts of each controller.
inline constexpr int kSeqRegisters = 5;
inline constexpr int kCrtcRegisters = 25;
inline constexpr int kGcRegisters = 9;
inline constexpr int kAttrRegisters = 21;

// Ports, as the VGA documentation names them.
inline constexpr uint16_t kAttrPort = 0x3C0;
inline constexpr uint16_t kAttrReadPort = 0x3C1;
inline constexpr uint16_t kMiscWritePort = 0x3C2;
inline constexpr uint16_t kSeqIndexPort = 0x3C4;
inline constexpr uint16_t kSeqDataPort = 0x3C5;
inline constexpr uint16_t kPelMaskPort = 0x3C6;
inline constexpr uint16_t kDacReadIndexPort = 0x3C7;
inline constexpr uint16_t kDacWriteIndexPort = 0x3C8;
inline constexpr uint16_t kDacDataPort = 0x3C9;
inline constexpr uint16_t kMiscReadPort = 0x3CC;
inline constexpr uint16_t kGcIndexPort = 0x3CE;
inline constexpr uint16_t kGcDataPort = 0x3CF;
inline constexpr uint16_t kCrtcIndexColour = 0x3D4;
inline constexpr uint16_t kCrtcIndexMono = 0x3B4;
inline constexpr uint16_t kStatusColour = 0x3DA;
inline constexpr uint16_t kStatusMono = 0x3BA;
inline constexpr uint16_t kCgaModePort = 0x3D8;
inline constexpr uint16_t kCgaColourPort = 0x3D9;
inline constexpr uint16_t kMdaModePort = 0x3B8;

// Input status 1 bits.
inline constexpr uint8_t kStatusDisplayOff = 0x01;  // horizontal or vertical blanking
inline constexpr uint8_t kStatusVerticalRetrace = 0x08;

// Register indices the BIOS and the picture use by name.
namespace seq {
inline constexpr int kClocking = 1;
inline constexpr int kMapMask = 2;
inline constexpr int kCharMap = 3;
inline constexpr int kMemoryMode = 4;
inline constexpr uint8_t kClockingDot8 = 0x01;
inline constexpr uint8_t kMemoryChain4 = 0x08;
}  // namespace seq
namespace gc {
inline constexpr int kSetReset = 0;
inline constexpr int kEnableSetReset = 1;
inline constexpr int kColourCompare = 2;
inline constexpr int kRotate = 3;
inline constexpr int kReadMap = 4;
inline constexpr int kMode = 5;
inline constexpr int kMisc = 6;
inline constexpr int kColourDontCare = 7;
inline constexpr int kBitMask = 8;
inline constexpr uint8_t kModeShiftInterleave = 0x20;
}  // namespace gc
namespace crtc {
inline constexpr int kHorizontalDisplayEnd = 0x01;
inline constexpr int kOverflow = 0x07;
inline constexpr int kPresetRowScan = 0x08;
inline constexpr int kMaxScanLine = 0x09;
inline constexpr int kCursorStart = 0x0A;
inline constexpr int kCursorEnd = 0x0B;
inline constexpr int kStartHigh = 0x0C;
inline constexpr int kStartLow = 0x0D;
inline constexpr int kCursorHigh = 0x0E;
inline constexpr int kCursorLow = 0x0F;
inline constexpr int kVerticalDisplayEnd = 0x12;
inline constexpr int kOffset = 0x13;
inline constexpr int kUnderline = 0x14;
inline constexpr int kModeControl = 0x17;
inline constexpr int kLineCompare = 0x18;
}  // namespace crtc
namespace attr {
inline constexpr int kModeControl = 0x10;
inline constexpr int kOverscan = 0x11;
inline constexpr int kPlaneEnable = 0x12;
inline constexpr int kPanning = 0x13;
inline constexpr int kColourSelect = 0x14;
inline constexpr uint8_t kModeGraphics = 0x01;
inline constexpr uint8_t kModeMono = 0x02;
inline constexpr uint8_t kModeLineGraphics = 0x04;
inline constexpr uint8_t kModeBlink = 0x08;
inline constexpr uint8_t kModePanCompat = 0x20;
inline constexpr uint8_t kMode256 = 0x40;
inline constexpr uint8_t kModeP54 = 0x80;
}  // namespace attr

// The VGA's refresh: 70 frames a second of 449 lines, 400 of them shown.
inline constexpr uint64_t kFrameNs = 1000000000ull / 70;
inline constexpr uint64_t kLinesPerFrame = 449;
inline constexpr uint64_t kShownLines = 400;
// The vertical retrace pulse begins 12 lines after the picture and lasts 2.
inline constexpr uint64_t kRetraceFirstLine = 412;
inline constexpr uint64_t kRetraceLines = 2;

class Vga final : public Chip, private PortDevice, private MemoryWindow {
 public:
  // The status register's reads are told to `idle`, so that a program waiting for the
  // retrace lets the machine idle.
  Vga(PortBus& ports, Memory& memory, Clock& clock, Idle& idle);

  uint8_t seq(int index) const { return seq_[index]; }
  uint8_t crtc(int index) const { return crtc_[index]; }
  uint8_t gc(int index) const { return gc_[index]; }
  uint8_t attr(int index) const { return attr_[index]; }
  uint8_t misc() const { return misc_; }
  uint8_t pel_mask() const { return pel_mask_; }
  // DAC entry `index`: three 6-bit values, red, green, blue.
  const uint8_t* dac(int index) const { return &dac_[index * 3]; }
  const uint8_t* plane(int index) const { return planes_[index].data(); }
  // The DAC entry a 4-bit pixel or text colour shows: through palette register `colour`,
  // with bits 7-6 (and 5-4 under P5-4 select) from the colour select register, then the
  // PEL mask.
  uint8_t DacIndex(int colour) const;
  uint8_t* plane(int index) { return planes_[index].data(); }

  // The CRTC and status ports in use: 3D4h/3DAh, or 3B4h/3BAh with misc output bit 0 clear.
  uint16_t crtc_port() const { return (misc_ & 1) ? kCrtcIndexColour : kCrtcIndexMono; }
  uint16_t status_port() const { return (misc_ & 1) ? kStatusColour : kStatusMono; }

  // Settings a mode set makes all at once (the BIOS's parameter table), without the
  // side effects of the ports; each still takes the path that keeps the window right.
  void LoadRegisters(uint8_t misc, const uint8_t* seq, const uint8_t* crtc, const uint8_t* gc,
                     const uint8_t* attr);
  void SetDac(int index, uint8_t red, uint8_t green, uint8_t blue);
  void ClearPlanes();

  // Input status 1 at machine time `now_us`: blanking and the vertical retrace.
  uint8_t Status(uint64_t now_us) const;
  // The same with the line's blanking at `reads_ns`, the time the status reads have made.
  uint8_t Status(uint64_t now_us, uint64_t reads_ns) const;

  // Changes since the machine started: any write to a register, the DAC or the planes.
  // A display compares it to tell whether anything may look different.
  uint64_t changes() const { return changes_; }

  uint8_t PortIn(uint16_t port) override;
  void PortOut(uint16_t port, uint8_t value) override;

 private:
  uint8_t WindowRead(uint32_t offset) override;
  void WindowWrite(uint32_t offset, uint8_t value) override;

  // Machine time of the next change of the vertical retrace bit after `now_us`.
  static uint64_t NextRetraceChangeUs(uint64_t now_us);

  void WriteSeq(int index, uint8_t value);
  void WriteGc(int index, uint8_t value);
  // Serves A0000h from the planes or leaves it to memory, moving the pixels of mode 13h
  // between the two when the sequencer chains or unchains the planes.
  void UpdateWindow();

  Memory& memory_;
  Clock& clock_;
  Idle& idle_;
  std::array<std::array<uint8_t, kPlaneBytes>, 4> planes_{};
  std::array<uint8_t, 4> latch_{};
  uint8_t seq_[kSeqRegisters] = {};
  uint8_t crtc_[kCrtcRegisters] = {};
  uint8_t gc_[kGcRegisters] = {};
  uint8_t attr_[kAttrRegisters] = {};
  uint8_t misc_ = 0x67;
  uint8_t seq_index_ = 0;
  uint8_t crtc_index_ = 0;
  uint8_t gc_index_ = 0;
  uint8_t attr_index_ = 0;
  bool attr_data_next_ = false;
  std::array<uint8_t, kDacEntries * 3> dac_{};
  uint8_t pel_mask_ = 0xFF;
  uint8_t dac_read_index_ = 0;
  uint8_t dac_write_index_ = 0;
  uint8_t dac_component_ = 0;
  bool dac_reading_ = false;
  uint8_t dac_pending_[3] = {};
  // The status register at its last read, to tell a poll that sees the retrace change.
  uint8_t last_status_ = 0;
  // The status reads' time: the clock's, or a microsecond a read past the last when the
  // clock has not moved so far.
  uint64_t reads_ns_ = 0;
  bool window_on_ = false;
  bool chained_ = false;
  uint64_t changes_ = 0;
};

}  // namespace vpc

#endif  // VORK_VPC_DEVICES_VGA_H_
