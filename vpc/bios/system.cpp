#include "vpc/bios/system.h"

#include <algorithm>
#include <array>

#include "vpc/devices/system_control.h"

namespace vpc {

namespace {

constexpr uint8_t kFastA20 = 0x02;
// 2403h's answer: the gate can be driven through the keyboard controller and port 92h.
constexpr uint16_t kA20Support = 0x0003;
// The most words one block move takes (64 KiB).
constexpr uint16_t kMaxMoveWords = 0x8000;
// The descriptors of the block move's table: the source, then the target.
constexpr uint16_t kSourceDescriptor = 0x10;
constexpr uint16_t kTargetDescriptor = 0x18;
constexpr uint32_t kSmap = 0x534D4150;  // 'SMAP'
constexpr uint32_t kMapEntryBytes = 20;
constexpr uint32_t kUsable = 1;
constexpr uint32_t kReserved = 2;
constexpr uint32_t kVideoRomBase = 0xC0000;
constexpr uint32_t kVideoRomSize = 0x8000;
constexpr uint32_t kSixteenMb = 16u << 20;

struct MapEntry {
  uint32_t base;
  uint32_t length;
  uint32_t type;
};

}  // namespace

SystemBios::SystemBios(Services& services, const SystemBoard& board)
    : machine_(services), board_(board) {
  Memory& m = machine_.memory();
  const std::array<uint8_t, 10> table = {
      8, 0, board_.model, board_.submodel, board_.revision, board_.feature1, 0, 0, 0, 0};
  for (size_t i = 0; i < table.size(); ++i) {
    m.WriteRom8(Linear(kRomSegment, static_cast<uint16_t>(kConfigTableOffset + i)), table[i]);
  }
  m.WriteRom8(Linear(kRomSegment, kModelByteOffset), board_.model);
  machine_.InstallVector(0x15, "system services", [this](Registers& r) { Service(r); });
}

void SystemBios::Fail(Registers& r, uint8_t code) const {
  r.set_ah(code);
  r.set_flag(kFlagCF, true);
}

void SystemBios::Service(Registers& r) {
  const uint8_t ah = r.ah();
  if (ah == 0xC0) {
    r.es() = kRomSegment;
    r.bx() = kConfigTableOffset;
    r.set_ah(0);
    r.set_flag(kFlagCF, false);
    return;
  }
  if (!board_.at_class) return Fail(r, kInt15InvalidCommand);
  Memory& m = machine_.memory();
  const uint32_t extended_kb = m.extended_size() / 1024;
  switch (ah) {
    case 0x24: return A20(r);
    case 0x4F: r.set_flag(kFlagCF, true); return;  // the key stays as it is
    case 0x87: return BlockMove(r);
    case 0x88:
      r.ax() = static_cast<uint16_t>(std::min<uint32_t>(extended_kb, 0xFFFF));
      r.set_flag(kFlagCF, false);
      return;
    case 0x90:
    case 0x91:
      r.set_ah(0);
      r.set_flag(kFlagCF, false);
      return;
    case 0xE8:
      if (r.al() == 0x01) {
        // Between 1 and 16 MiB in KiB, and above 16 MiB in 64 KiB blocks.
        const uint32_t below = std::min<uint32_t>(extended_kb, 15 * 1024);
        const uint32_t above = m.size() > kSixteenMb ? (m.size() - kSixteenMb) >> 16 : 0;
        r.ax() = r.cx() = static_cast<uint16_t>(below);
        r.bx() = r.dx() = static_cast<uint16_t>(above);
        r.set_flag(kFlagCF, false);
        return;
      }
      if (r.al() == 0x20 && board_.has_32_bit_regs) return MemoryMap(r);
      return Fail(r, kInt15Unsupported);
    default: return Fail(r, kInt15Unsupported);
  }
}

void SystemBios::A20(Registers& r) {
  PortBus& ports = machine_.ports();
  const auto set = [&](bool on) {
    const uint8_t now = ports.In8(kSystemControlPort);
    ports.Out8(kSystemControlPort, static_cast<uint8_t>(on ? (now | kFastA20) : (now & ~kFastA20)));
  };
  switch (r.al()) {
    case 0x00: set(false); break;
    case 0x01: set(true); break;
    case 0x02: r.set_al(machine_.memory().a20() ? 1 : 0); break;
    case 0x03: r.bx() = kA20Support; break;
    default: return Fail(r, kInt15Unsupported);
  }
  r.set_ah(0);
  r.set_flag(kFlagCF, false);
}

void SystemBios::BlockMove(Registers& r) {
  Memory& m = machine_.memory();
  const uint16_t words = r.cx();
  const auto base_of = [&](uint16_t descriptor) {
    const uint16_t at = static_cast<uint16_t>(r.si() + descriptor);
    uint32_t base = m.Read8(r.es(), static_cast<uint16_t>(at + 2)) |
                    m.Read8(r.es(), static_cast<uint16_t>(at + 3)) << 8 |
                    m.Read8(r.es(), static_cast<uint16_t>(at + 4)) << 16;
    // The 386 takes the base's top byte from the descriptor's last; a 286 has 24 lines.
    if (board_.has_32_bit_regs)
      base |= static_cast<uint32_t>(m.Read8(r.es(), static_cast<uint16_t>(at + 7))) << 24;
    return base;
  };
  // The descriptors' limits are not held against the move, as on the BIOSes whose
  // moves programs were tried on (DOSBox's included); the memory fitted is.
  if (words > kMaxMoveWords ||
      !m.Move(base_of(kTargetDescriptor), base_of(kSourceDescriptor), words * 2u)) {
    Fail(r, kInt15MoveFailed);
    r.set_flag(kFlagZF, false);
    return;
  }
  r.set_ah(0);
  r.set_flag(kFlagCF, false);
  r.set_flag(kFlagZF, true);
}

void SystemBios::MemoryMap(Registers& r) {
  Memory& m = machine_.memory();
  std::array<MapEntry, 4> map = {{{0, 0xA0000, kUsable},
                                  {kVideoRomBase, kVideoRomSize, kReserved},
                                  {kRomBase, kMemorySize - kRomBase, kReserved},
                                  {kMemorySize, m.extended_size(), kUsable}}};
  const size_t count = m.extended_size() != 0 ? map.size() : map.size() - 1;
  const uint32_t index = r.Reg32(kBX);
  if (r.Reg32(kDX) != kSmap || r.Reg32(kCX) < kMapEntryBytes || index >= count) {
    return Fail(r, kInt15Unsupported);
  }
  const MapEntry& entry = map[index];
  const uint32_t values[5] = {entry.base, 0, entry.length, 0, entry.type};
  for (uint16_t i = 0; i < 5; ++i) {
    m.Write32(SegmentAddress(r.es(), static_cast<uint16_t>(r.di() + i * 4)), values[i]);
  }
  r.SetReg32(kAX, kSmap);
  r.SetReg32(kCX, kMapEntryBytes);
  r.SetReg32(kBX, index + 1 < count ? index + 1 : 0);
  r.set_flag(kFlagCF, false);
}

}  // namespace vpc
