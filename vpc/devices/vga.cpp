// Register meanings, the latches and the four write modes and two read modes from the
// IBM VGA technical reference and the published VGA register documentation.
#include "vpc/devices/vga.h"

#include <algorithm>
#include <cstring>

namespace vpc {

namespace {

constexpr uint8_t Rotate(uint8_t value, int count) {
  count &= 7;
  return static_cast<uint8_t>((value >> count) | (value << ((8 - count) & 7)));
}

// A 6-bit DAC value as the PEL port reads back what was written.
constexpr uint8_t Dac6(uint8_t value) {
  return value & 0x3F;
}

}  // namespace

Vga::Vga(PortBus& ports, Memory& memory, Clock& clock, Idle& idle)
    : memory_(memory), clock_(clock), idle_(idle) {
  ports.Register(0x3B0, 0x3DF, this);
}

void Vga::LoadRegisters(uint8_t misc, const uint8_t* seq, const uint8_t* crtc, const uint8_t* gc,
                        const uint8_t* attr) {
  misc_ = misc;
  std::memcpy(seq_, seq, sizeof seq_);
  std::memcpy(crtc_, crtc, sizeof crtc_);
  std::memcpy(gc_, gc, sizeof gc_);
  std::memcpy(attr_, attr, sizeof attr_);
  attr_data_next_ = false;
  ++changes_;
  UpdateWindow();
}

uint8_t Vga::DacIndex(int colour) const {
  uint8_t index = attr_[colour & 0x0F] & 0x3F;
  const uint8_t select = attr_[attr::kColourSelect];
  if (attr_[attr::kModeControl] & attr::kModeP54) {
    index = static_cast<uint8_t>((index & 0x0F) | ((select & 0x03) << 4));
  }
  return static_cast<uint8_t>((index | ((select & 0x0C) << 4)) & pel_mask_);
}

void Vga::SetDac(int index, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t* entry = &dac_[static_cast<size_t>(index & 0xFF) * 3];
  entry[0] = Dac6(red);
  entry[1] = Dac6(green);
  entry[2] = Dac6(blue);
  ++changes_;
}

void Vga::ClearPlanes() {
  for (auto& plane : planes_) plane.fill(0);
  ++changes_;
}

uint8_t Vga::Status(uint64_t now_us) const {
  return Status(now_us, now_us * 1000);
}

uint8_t Vga::Status(uint64_t now_us, uint64_t reads_ns) const {
  uint64_t in_frame_ns = (now_us * 1000) % kFrameNs;
  uint64_t line_ns_x = in_frame_ns * kLinesPerFrame;
  uint64_t line = line_ns_x / kFrameNs;
  // The last fifth of each line is its horizontal blanking, at the reads' time.
  uint64_t within_line = (reads_ns % kFrameNs) * kLinesPerFrame % kFrameNs;
  bool blank = line >= kShownLines || within_line >= kFrameNs * 4 / 5;
  bool retrace = line >= kRetraceFirstLine && line < kRetraceFirstLine + kRetraceLines;
  return static_cast<uint8_t>((blank ? kStatusDisplayOff : 0) |
                              (retrace ? kStatusVerticalRetrace : 0));
}

uint64_t Vga::NextRetraceChangeUs(uint64_t now_us) {
  const uint64_t now_ns = now_us * 1000;
  const uint64_t frame_start = now_ns / kFrameNs * kFrameNs;
  const uint64_t begin = frame_start + kFrameNs * kRetraceFirstLine / kLinesPerFrame;
  const uint64_t end =
      frame_start + kFrameNs * (kRetraceFirstLine + kRetraceLines) / kLinesPerFrame;
  uint64_t next = now_ns < begin ? begin : now_ns < end ? end : begin + kFrameNs;
  return (next + 999) / 1000;
}

uint8_t Vga::PortIn(uint16_t port) {
  if (port == status_port()) {
    attr_data_next_ = false;
    // An ISA read takes about a microsecond, so a loop that polls this register sees
    // the machine clock move even when nothing else runs.
    Clock& clock = clock_;
    clock.AdvanceTo(clock.now_us() + 1);
    // Where a read takes no machine time (the host's clock, native code), the line's
    // blanking still moves a microsecond a read, as on the bus, so a wait for it takes
    // the reads a PC makes and not real time; the lines of the frame and the vertical
    // retrace follow the clock.
    reads_ns_ = std::max(reads_ns_ + 1000, clock.now_us() * 1000);
    const uint8_t status = Status(clock.now_us(), reads_ns_);
    const bool changed = ((status ^ last_status_) & kStatusVerticalRetrace) != 0;
    last_status_ = status;
    idle_.StatusPoll(changed, NextRetraceChangeUs(clock.now_us()));
    return status;
  }
  uint16_t crtc_index = crtc_port();
  if (port == crtc_index) return crtc_index_;
  if (port == crtc_index + 1) return crtc_index_ < kCrtcRegisters ? crtc_[crtc_index_] : 0xFF;
  switch (port) {
    case kAttrPort: return attr_index_;
    case kAttrReadPort: return attr_index_ < kAttrRegisters ? attr_[attr_index_] : 0;
    case kMiscWritePort: return 0x10;  // input status 0: switch sense, as a colour display
    case kSeqIndexPort: return seq_index_;
    case kSeqDataPort: return seq_index_ < kSeqRegisters ? seq_[seq_index_] : 0xFF;
    case kPelMaskPort: return pel_mask_;
    case kDacReadIndexPort: return dac_reading_ ? 0x03 : 0x00;
    case kDacWriteIndexPort: return dac_write_index_;
    case kDacDataPort: {
      uint8_t value = dac_[static_cast<size_t>(dac_read_index_) * 3 + dac_component_];
      if (++dac_component_ == 3) {
        dac_component_ = 0;
        ++dac_read_index_;
      }
      return value;
    }
    case kMiscReadPort: return misc_;
    case kGcIndexPort: return gc_index_;
    case kGcDataPort: return gc_index_ < kGcRegisters ? gc_[gc_index_] : 0xFF;
    default: return 0xFF;
  }
}

void Vga::PortOut(uint16_t port, uint8_t value) {
  uint16_t crtc_index = crtc_port();
  if (port == crtc_index) {
    crtc_index_ = value;
    return;
  }
  if (port == crtc_index + 1) {
    if (crtc_index_ >= kCrtcRegisters) return;
    // Bit 7 of the vertical retrace end protects registers 0-7 (bit 4 of 07h stays free).
    if ((crtc_[0x11] & 0x80) && crtc_index_ <= 7) {
      if (crtc_index_ != 7) return;
      value = static_cast<uint8_t>((crtc_[7] & ~0x10) | (value & 0x10));
    }
    crtc_[crtc_index_] = value;
    ++changes_;
    return;
  }
  switch (port) {
    case kAttrPort:
      if (!attr_data_next_) {
        attr_index_ = value & 0x3F;
      } else if ((attr_index_ & 0x1F) < kAttrRegisters) {
        attr_[attr_index_ & 0x1F] = value;
        ++changes_;
      }
      attr_data_next_ = !attr_data_next_;
      break;
    case kMiscWritePort:
      misc_ = value;
      ++changes_;
      break;
    case kSeqIndexPort: seq_index_ = value; break;
    case kSeqDataPort:
      if (seq_index_ < kSeqRegisters) WriteSeq(seq_index_, value);
      break;
    case kPelMaskPort:
      pel_mask_ = value;
      ++changes_;
      break;
    case kDacReadIndexPort:
      dac_read_index_ = value;
      dac_component_ = 0;
      dac_reading_ = true;
      break;
    case kDacWriteIndexPort:
      dac_write_index_ = value;
      dac_component_ = 0;
      dac_reading_ = false;
      break;
    case kDacDataPort:
      // The DAC takes an entry when its third value arrives.
      dac_pending_[dac_component_] = Dac6(value);
      if (++dac_component_ == 3) {
        dac_component_ = 0;
        SetDac(dac_write_index_++, dac_pending_[0], dac_pending_[1], dac_pending_[2]);
      }
      break;
    case kGcIndexPort: gc_index_ = value; break;
    case kGcDataPort:
      if (gc_index_ < kGcRegisters) WriteGc(gc_index_, value);
      break;
    case kCgaModePort:
    case kMdaModePort:
      // The CGA/MDA mode register's blink bit, which the VGA keeps for old programs.
      attr_[attr::kModeControl] =
          static_cast<uint8_t>((attr_[attr::kModeControl] & ~attr::kModeBlink) |
                               ((value & 0x20) ? attr::kModeBlink : 0));
      ++changes_;
      break;
    case kCgaColourPort:
      if (!(attr_[attr::kModeControl] & attr::kModeGraphics)) {
        attr_[attr::kOverscan] = value & 0x0F;
        ++changes_;
      }
      break;
    default: break;
  }
}

void Vga::WriteSeq(int index, uint8_t value) {
  seq_[index] = value;
  ++changes_;
  if (index == seq::kMemoryMode) UpdateWindow();
}

void Vga::WriteGc(int index, uint8_t value) {
  gc_[index] = value;
  ++changes_;
  if (index == gc::kMisc) UpdateWindow();
}

void Vga::UpdateWindow() {
  uint8_t map = (gc_[gc::kMisc] >> 2) & 3;
  bool at_a000 = map <= 1;
  bool chained = (seq_[seq::kMemoryMode] & seq::kMemoryChain4) != 0;
  bool on = at_a000 && !chained;
  uint8_t* ram = memory_.data() + kWindowBase;
  // Mode 13h's pixels lie in memory, four to a plane address; unchaining (mode X) or
  // chaining again carries them across.
  if (at_a000 && chained_ != chained && window_on_ != on) {
    if (on) {
      for (uint32_t i = 0; i < kWindowSize; ++i) planes_[i & 3][i >> 2] = ram[i];
    } else {
      for (uint32_t i = 0; i < kWindowSize; ++i) ram[i] = planes_[i & 3][i >> 2];
    }
  }
  chained_ = chained;
  window_on_ = on;
  memory_.SetWindow(on ? this : nullptr);
}

uint8_t Vga::WindowRead(uint32_t offset) {
  // The 128 KiB map repeats the 64 KiB of the planes.
  offset &= kPlaneBytes - 1;
  for (int p = 0; p < 4; ++p) latch_[p] = planes_[p][offset];
  if ((gc_[gc::kMode] & 0x08) == 0) return latch_[gc_[gc::kReadMap] & 3];
  // Read mode 1: a bit is set where every plane that counts matches the compare colour.
  uint8_t result = 0xFF;
  for (int p = 0; p < 4; ++p) {
    if (!(gc_[gc::kColourDontCare] & (1 << p))) continue;
    uint8_t want = (gc_[gc::kColourCompare] & (1 << p)) ? 0xFF : 0x00;
    result &= static_cast<uint8_t>(~(latch_[p] ^ want));
  }
  return result;
}

void Vga::WindowWrite(uint32_t offset, uint8_t value) {
  offset &= kPlaneBytes - 1;
  const uint8_t mode = gc_[gc::kMode] & 3;
  const uint8_t rotated = Rotate(value, gc_[gc::kRotate] & 7);
  const uint8_t function = (gc_[gc::kRotate] >> 3) & 3;
  uint8_t mask = gc_[gc::kBitMask];
  if (mode == 3) mask &= rotated;
  const uint8_t planes = seq_[seq::kMapMask] & 0x0F;
  for (int p = 0; p < 4; ++p) {
    if (!(planes & (1 << p))) continue;
    const uint8_t set_reset = (gc_[gc::kSetReset] & (1 << p)) ? 0xFF : 0x00;
    uint8_t data = 0;
    switch (mode) {
      case 0: data = (gc_[gc::kEnableSetReset] & (1 << p)) ? set_reset : rotated; break;
      case 1: planes_[p][offset] = latch_[p]; continue;
      case 2: data = (value & (1 << p)) ? 0xFF : 0x00; break;
      default: data = set_reset; break;
    }
    switch (function) {
      case 1: data &= latch_[p]; break;
      case 2: data |= latch_[p]; break;
      case 3: data ^= latch_[p]; break;
      default: break;
    }
    planes_[p][offset] = static_cast<uint8_t>((data & mask) | (latch_[p] & ~mask));
  }
  ++changes_;
}

}  // namespace vpc
