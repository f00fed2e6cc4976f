// INT 08h/1Ah behaviour from the IBM PC/AT BIOS listing: the tick count rolls over at
// 1800B0h ticks with the midnight flag set; the RTC services answer in BCD.
#include "vpc/bios/timer.h"

#include <ctime>

#include "vpc/bios/bda.h"
#include "vpc/devices/pic.h"
#include "vpc/devices/pit.h"

namespace vpc {

namespace {

constexpr uint8_t kUserTickVector = 0x1C;
// Headless machines start at a fixed moment, so their screens do not depend on the day
// they run: 1 March 1994, 12:00:00.
constexpr uint32_t kVirtualStartSeconds = 12 * 3600;

uint8_t Bcd(int value) {
  return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

}  // namespace

TimerBios::TimerBios(Services& services) : machine_(services) {
  // The power-on programming: channel 0 a square wave of 65536 counts, channel 1 the
  // refresh rate.
  PortBus& ports = machine_.ports();
  ports.Out8(kPitControlPort, 0x36);
  ports.Out8(kPitChannel0Port, 0x00);
  ports.Out8(kPitChannel0Port, 0x00);
  ports.Out8(kPitControlPort, 0x54);
  ports.Out8(kPitChannel0Port + 1, 18);
  StartTime(&start_seconds_, &start_year_, &start_month_, &start_day_);
  uint64_t ticks = static_cast<uint64_t>(start_seconds_) * kPitInputHz / 65536;
  SetCount(static_cast<uint32_t>(ticks % bda::kTicksPerDay));
  machine_.memory().Write16(bda::kSegment, bda::kMemorySizeKb, 640);
  machine_.InstallVector(0x08, "timer irq", [this](Registers& r) { Tick(r); });
  machine_.InstallVector(0x1A, "time of day", [this](Registers& r) { Service(r); });
  machine_.InstallVector(0x11, "equipment", [this](Registers& r) {
    r.ax() = machine_.memory().Read16(bda::kSegment, bda::kEquipment);
  });
  machine_.InstallVector(0x12, "memory size", [this](Registers& r) {
    r.ax() = machine_.memory().Read16(bda::kSegment, bda::kMemorySizeKb);
  });
  machine_.SetVector(kUserTickVector, kRomSegment, machine_.IretOffset());
}

void TimerBios::StartTime(uint32_t* seconds, int* year, int* month, int* day) const {
  if (machine_.clock().is_virtual()) {
    *seconds = kVirtualStartSeconds;
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  *seconds = static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  *year = local.tm_year + 1900;
  *month = local.tm_mon + 1;
  *day = local.tm_mday;
}

uint32_t TimerBios::Count() const {
  return machine_.memory().Read32(Linear(bda::kSegment, bda::kTickCount));
}
void TimerBios::SetCount(uint32_t count) {
  machine_.memory().Write32(Linear(bda::kSegment, bda::kTickCount), count);
}

void TimerBios::Tick(Registers& /*r*/) {
  uint32_t count = Count() + 1;
  if (count >= bda::kTicksPerDay) {
    count = 0;
    machine_.memory().Write8(bda::kSegment, bda::kMidnightFlag, 1);
  }
  SetCount(count);
  Registers user = machine_.program_registers();
  machine_.CallInterrupt(kUserTickVector, user);
  machine_.ports().Out8(kPicCommandPort, kPicNonSpecificEoi);
}

void TimerBios::Service(Registers& r) {
  Memory& m = machine_.memory();
  switch (r.ah()) {
    case 0x00: {
      uint32_t count = Count();
      r.cx() = static_cast<uint16_t>(count >> 16);
      r.dx() = static_cast<uint16_t>(count);
      r.set_al(m.Read8(bda::kSegment, bda::kMidnightFlag));
      m.Write8(bda::kSegment, bda::kMidnightFlag, 0);
      machine_.ClockPoll(count);
      break;
    }
    case 0x01:
      SetCount((static_cast<uint32_t>(r.cx()) << 16) | r.dx());
      m.Write8(bda::kSegment, bda::kMidnightFlag, 0);
      break;
    case 0x02: {
      uint64_t seconds = (start_seconds_ + machine_.clock().now_us() / 1000000) % 86400;
      r.set_ch(Bcd(static_cast<int>(seconds / 3600)));
      r.set_cl(Bcd(static_cast<int>(seconds / 60 % 60)));
      r.set_dh(Bcd(static_cast<int>(seconds % 60)));
      r.set_dl(0);
      r.set_flag(kFlagCF, false);
      break;
    }
    case 0x04:
      r.set_ch(Bcd(start_year_ / 100));
      r.set_cl(Bcd(start_year_ % 100));
      r.set_dh(Bcd(start_month_));
      r.set_dl(Bcd(start_day_));
      r.set_flag(kFlagCF, false);
      break;
    case 0x03:
    case 0x05:
      // The real-time clock belongs to the host: setting it is accepted and ignored.
      r.set_flag(kFlagCF, false);
      break;
    default: break;
  }
}

}  // namespace vpc
