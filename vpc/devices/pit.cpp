// Behaviour from the Intel 8254 data sheet: modes 0-5 with their gate rules, the
// access modes, the counter latch and read-back commands, BCD counting. Port 61h from
// the IBM PC/AT Technical Reference: bit 0 gates channel 2, bit 1 enables the speaker,
// bit 4 toggles with each memory refresh (every 15 microseconds), bit 5 reads channel
// 2's output.
#include "vpc/devices/pit.h"

#include <algorithm>

namespace vpc {

namespace {

constexpr uint64_t kNsPerSecond = 1000000000;
// Channel 1 paces memory refresh: one toggle of port 61h bit 4 per 18 input clocks.
constexpr uint64_t kRefreshClocks = 18;
// How far behind channel 0's rises the machine may fall and still get each of them, and
// how far apart the late ones come at most.
constexpr uint64_t kIrq0CatchUpNs = 250000000;
constexpr uint64_t kIrq0LateGapNs = 500000;

uint32_t FromBcd(uint16_t value) {
  return ((value >> 12) & 15) * 1000u + ((value >> 8) & 15) * 100u + ((value >> 4) & 15) * 10u +
         (value & 15);
}
uint16_t ToBcd(uint32_t value) {
  return static_cast<uint16_t>((value / 1000 % 10) << 12 | (value / 100 % 10) << 8 |
                               (value / 10 % 10) << 4 | (value % 10));
}

}  // namespace

uint64_t PitClockAt(uint64_t ns) {
  // Split so that hours of machine time do not overflow 64 bits.
  return ns / kNsPerSecond * kPitInputHz + ns % kNsPerSecond * kPitInputHz / kNsPerSecond;
}

uint64_t PitClockTimeNs(uint64_t clock) {
  uint64_t rest = clock % kPitInputHz;
  return clock / kPitInputHz * kNsPerSecond + (rest * kNsPerSecond + kPitInputHz - 1) / kPitInputHz;
}

Pit::Pit(PortBus& ports, Scheduler& scheduler, std::function<uint64_t()> now_ns,
         std::function<void()> irq0)
    : scheduler_(scheduler), now_ns_(std::move(now_ns)), irq0_(std::move(irq0)) {
  irq0_event_ = scheduler_.Add([this](uint64_t) {
    irq0_();
    NextIrq0After(irq0_rise_);
  });
  ports.Register(kPitChannel0Port, kPitControlPort, this);
  ports.Register(kSystemPortB, kSystemPortB, this);
  // Channel 2's gate comes from port 61h, which starts at 0.
  channels_[2].gate = false;
}

Pit::Channel Pit::Settled(const Channel& c, uint64_t clock) {
  Channel settled = c;
  if (c.switch_pending && clock >= c.switch_clock) {
    settled.reload = c.next_reload;
    settled.start_value = c.next_reload;
    settled.start_clock = c.switch_clock;
    settled.switch_pending = false;
  }
  return settled;
}

uint32_t Pit::CountAt(const Channel& given, uint64_t clock) const {
  const Channel c = Settled(given, clock);
  if (!c.counting) return c.value;
  if (clock < c.start_clock) return c.start_value;
  const uint64_t elapsed = clock - c.start_clock;
  const uint32_t period = c.reload;
  switch (c.mode) {
    case 2: return period - static_cast<uint32_t>(elapsed % period);
    case 3: {
      // Each half of the wave counts down by two from the even part of the count.
      const uint64_t high = (period + 1) / 2;
      uint64_t phase = elapsed % period;
      if (phase >= high) phase -= high;
      const uint32_t even = std::max<uint32_t>(period & ~1u, 2);
      return static_cast<uint32_t>(std::max<int64_t>(even - 2 * static_cast<int64_t>(phase), 2));
    }
    default: {
      const uint32_t modulus = Modulus(c);
      return static_cast<uint32_t>((c.start_value + modulus - elapsed % modulus) % modulus);
    }
  }
}

bool Pit::OutputAt(const Channel& given, uint64_t clock) const {
  const Channel c = Settled(given, clock);
  if (!c.counting) return c.output;
  if (clock < c.start_clock) return c.mode != 0 && c.output;
  const uint64_t elapsed = clock - c.start_clock;
  switch (c.mode) {
    case 0: return c.passed || elapsed >= c.start_value;
    case 1: return elapsed >= c.start_value;
    case 2: return elapsed % c.reload != c.reload - 1;
    case 3: return elapsed % c.reload < (c.reload + 1) / 2;
    default: return c.passed || elapsed != c.start_value;
  }
}

uint64_t Pit::NextRise(const Channel& given, uint64_t clock) const {
  // Before a pending switch the old period's next rise is the switch itself.
  const Channel c = Settled(given, clock);
  if (!c.counting) return kNever;
  uint64_t rise = kNever;
  switch (c.mode) {
    case 0:
    case 1:
      if (!c.passed) rise = c.start_clock + c.start_value;
      break;
    case 2:
    case 3: {
      const uint64_t periods = clock < c.start_clock ? 0 : (clock - c.start_clock) / c.reload;
      return c.start_clock + (periods + 1) * c.reload;
    }
    default:
      if (!c.passed) rise = c.start_clock + c.start_value + 1;
      break;
  }
  return rise > clock ? rise : kNever;
}

uint64_t Pit::NextOutputChange(int n, uint64_t clock) const {
  const Channel& raw = channels_[n];
  const Channel c = Settled(raw, clock);
  if (!c.counting) return kNever;
  // The output only moves at these clocks: the start, the terminal count and the clock
  // after it, and in the periodic modes each period's start and middle or last clock.
  uint64_t candidates[6];
  int count = 0;
  if (c.mode == 2 || c.mode == 3) {
    const uint64_t period = c.reload;
    const uint64_t base =
        clock < c.start_clock ? c.start_clock : c.start_clock + (clock - c.start_clock) / period * period;
    const uint64_t low = c.mode == 3 ? (period + 1) / 2 : period - 1;
    for (uint64_t at : {c.start_clock, base, base + low, base + period, base + period + low})
      candidates[count++] = at;
  } else {
    for (uint64_t at : {c.start_clock, c.start_clock + c.start_value, c.start_clock + c.start_value + 1})
      candidates[count++] = at;
  }
  uint64_t change = kNever;
  for (int i = 0; i < count; ++i) {
    const uint64_t at = candidates[i];
    if (at <= clock || at >= change || at == 0) continue;
    if (OutputAt(c, at) != OutputAt(c, at - 1)) change = at;
  }
  // A new count waiting for the period's end changes the wave from there on.
  if (raw.switch_pending && clock < raw.switch_clock) change = std::min(change, raw.switch_clock);
  return change;
}

uint16_t Pit::Count(int n) const {
  const Channel& c = channels_[n];
  uint32_t value = CountAt(c, Clock()) % Modulus(c);
  return c.bcd ? ToBcd(value) : static_cast<uint16_t>(value);
}

bool Pit::Output(int n) const {
  return OutputAt(channels_[n], Clock());
}

void Pit::ScheduleIrq0() {
  uint64_t rise = NextRise(channels_[0], Clock());
  irq0_rise_ = rise;
  scheduler_.Set(irq0_event_, rise == kNever ? kNever : PitClockTimeNs(rise));
}

void Pit::NextIrq0After(uint64_t rise_clock) {
  // The machine may come to a rise late, when the host's clock went on while the host
  // was busy elsewhere: the rises it passed meanwhile still come, one at a time and a
  // little apart so that each is taken, unless they are too far behind to matter.
  const uint64_t now_ns = now_ns_();
  if (now_ns > PitClockTimeNs(rise_clock) + kIrq0CatchUpNs) {
    ScheduleIrq0();
    return;
  }
  const uint64_t rise = NextRise(channels_[0], rise_clock);
  irq0_rise_ = rise;
  if (rise == kNever) {
    scheduler_.Set(irq0_event_, kNever);
    return;
  }
  // Late ones come faster than the timer's own rate, so that they catch up.
  const uint64_t rise_ns = PitClockTimeNs(rise);
  const uint64_t gap_ns = std::min(kIrq0LateGapNs, PitClockTimeNs(channels_[0].reload) / 2);
  scheduler_.Set(irq0_event_, rise_ns > now_ns ? rise_ns : now_ns + gap_ns);
}

void Pit::Load(int n, uint32_t count) {
  Channel& c = channels_[n];
  const uint64_t now = Clock();
  c = Settled(c, now);
  uint32_t value = c.bcd ? FromBcd(static_cast<uint16_t>(count)) : count;
  uint32_t reload = value == 0 ? Modulus(c) : value;
  // Modes 2 and 3 cannot count a period of one.
  if ((c.mode == 2 || c.mode == 3) && reload == 1) reload = 2;
  if ((c.mode == 2 || c.mode == 3) && c.counting && !c.null_count) {
    // A new rate while the wave runs: the current period ends first.
    c.switch_clock = NextRise(c, now);
    c.next_reload = reload;
    c.switch_pending = true;
    if (n == 0) ScheduleIrq0();
    if (n == 2) UpdateSpeaker();
    return;
  }
  c.reload = reload;
  c.switch_pending = false;
  c.null_count = false;
  const uint64_t next = now + 1;
  switch (c.mode) {
    case 1:
    case 5:
      // The one-shots wait for a rising edge of the gate.
      if (!c.counting) c.value = c.reload;
      break;
    default:
      c.passed = false;
      c.start_value = c.reload;
      c.value = c.reload;
      c.output = c.mode != 0;
      c.counting = c.gate;
      c.start_clock = next;
      break;
  }
  if (n == 0) ScheduleIrq0();
  if (n == 2) UpdateSpeaker();
}

void Pit::SetGate(int n, bool high) {
  Channel& c = channels_[n];
  if (c.gate == high) return;
  c.gate = high;
  const uint64_t now = Clock();
  c = Settled(c, now);
  if (c.switch_pending) {
    // Stopping or restarting the count takes the newest count at once.
    c.reload = c.next_reload;
    c.switch_pending = false;
  }
  switch (c.mode) {
    case 0:
    case 4:
      // The gate pauses counting and resumes it where it stopped.
      if (!high) {
        if (!c.null_count) {
          c.value = CountAt(c, now);
          c.output = OutputAt(c, now);
          c.passed = c.mode == 0 ? c.output : c.passed || now >= c.start_clock + c.start_value;
        }
        c.counting = false;
      } else if (!c.null_count) {
        c.start_value = c.value == 0 ? Modulus(c) : c.value;
        c.start_clock = now + 1;
        c.counting = true;
      }
      break;
    case 2:
    case 3:
      // A low gate stops the count with the output high; a rising one reloads it.
      if (!high) {
        c.value = CountAt(c, now);
        c.output = true;
        c.counting = false;
      } else if (!c.null_count) {
        c.start_value = c.reload;
        c.start_clock = now + 1;
        c.counting = true;
      }
      break;
    default:
      // Modes 1 and 5: a rising edge triggers the one-shot.
      if (high && !c.null_count) {
        c.start_value = c.reload;
        c.start_clock = now + 1;
        c.passed = false;
        c.counting = true;
      }
      break;
  }
  if (n == 0) ScheduleIrq0();
  if (n == 2) UpdateSpeaker();
}

void Pit::SetControl(uint8_t value) {
  if ((value >> 6) == 3) {
    ReadBack(value);
    return;
  }
  const int n = value >> 6;
  Channel& c = channels_[n];
  const int access = (value >> 4) & 3;
  if (access == 0) {
    // Counter latch: holds the count until it is read; a second latch before then is
    // ignored.
    if (!c.count_latched) {
      c.latch = Count(n);
      c.count_latched = true;
    }
    return;
  }
  int mode = (value >> 1) & 7;
  if (mode >= 6) mode -= 4;
  c.mode = mode;
  c.access = access;
  c.bcd = (value & 1) != 0;
  c.control = static_cast<uint8_t>(value & 0x3F);
  c.counting = false;
  c.passed = false;
  c.null_count = true;
  c.switch_pending = false;
  c.write_msb_next = false;
  c.read_msb_next = false;
  c.count_latched = false;
  c.status_latched = false;
  c.output = mode != 0;
  if (n == 0) ScheduleIrq0();
  if (n == 2) UpdateSpeaker();
}

void Pit::ReadBack(uint8_t value) {
  for (int n = 0; n < 3; ++n) {
    if (!(value & (2 << n))) continue;
    Channel& c = channels_[n];
    if (!(value & 0x20) && !c.count_latched) {
      c.latch = Count(n);
      c.count_latched = true;
    }
    if (!(value & 0x10) && !c.status_latched) {
      c.status =
          static_cast<uint8_t>((Output(n) ? 0x80 : 0) | (c.null_count ? 0x40 : 0) | c.control);
      c.status_latched = true;
    }
  }
}

uint8_t Pit::ReadCounter(int n) {
  Channel& c = channels_[n];
  if (c.status_latched) {
    c.status_latched = false;
    return c.status;
  }
  const uint16_t value = c.count_latched ? c.latch : Count(n);
  bool high_byte = c.access == 2;
  if (c.access == 3) {
    high_byte = c.read_msb_next;
    c.read_msb_next = !c.read_msb_next;
  }
  if (c.access != 3 || high_byte) c.count_latched = false;
  return static_cast<uint8_t>(high_byte ? value >> 8 : value);
}

void Pit::WriteCounter(int n, uint8_t value) {
  Channel& c = channels_[n];
  switch (c.access) {
    case 1: Load(n, value); break;
    case 2: Load(n, static_cast<uint32_t>(value) << 8); break;
    default:
      if (!c.write_msb_next) {
        c.write_low = value;
        c.write_msb_next = true;
        // In mode 0 the first byte stops the count.
        if (c.mode == 0 && c.counting) {
          c.value = CountAt(c, Clock());
          c.counting = false;
          c.output = false;
          c.null_count = true;
          if (n == 0) ScheduleIrq0();
        }
        return;
      }
      c.write_msb_next = false;
      Load(n, static_cast<uint32_t>(c.write_low) | static_cast<uint32_t>(value) << 8);
      break;
  }
}

void Pit::UpdateSpeaker() {
  const Channel& c = channels_[2];
  const bool on = (port_b_ & 3) == 3 && c.counting && (c.mode == 3 || c.mode == 2);
  const uint32_t period = c.switch_pending ? c.next_reload : c.reload;
  const uint32_t frequency = on ? static_cast<uint32_t>(kPitInputHz / period) : 0;
  const uint64_t now = now_ns_();
  if (playing_ && (!on || frequency != current_.frequency_hz)) {
    current_.length_ns = now - current_.start_ns;
    if (tones_.size() == kToneRecord) tones_.erase(tones_.begin());
    tones_.push_back(current_);
    playing_ = false;
  }
  if (on && !playing_) {
    current_ = {frequency, now, 0};
    playing_ = true;
    ++tones_started_;
  }
}

std::vector<Tone> Pit::tones() const {
  std::vector<Tone> all = tones_;
  if (playing_)
    all.push_back({current_.frequency_hz, current_.start_ns, now_ns_() - current_.start_ns});
  return all;
}

uint8_t Pit::PortIn(uint16_t port) {
  if (port == kSystemPortB) {
    const bool refresh = (Clock() / kRefreshClocks) & 1;
    return static_cast<uint8_t>((port_b_ & 0x0F) | (refresh ? 0x10 : 0) | (Output(2) ? 0x20 : 0));
  }
  if (port == kPitControlPort) return 0xFF;
  return ReadCounter(port - kPitChannel0Port);
}

void Pit::PortOut(uint16_t port, uint8_t value) {
  // Channel 0's latch commands, which timing loops write over and over, leave the
  // speaker alone.
  const bool speaker = port == kSystemPortB || port == kPitChannel0Port + 2 ||
                       (port == kPitControlPort && (value >> 6) == 2);
  if (speaker && speaker_before_) speaker_before_();
  Write(port, value);
  if (speaker && speaker_after_) speaker_after_();
}

void Pit::Write(uint16_t port, uint8_t value) {
  if (port == kSystemPortB) {
    port_b_ = value;
    SetGate(2, (value & 1) != 0);
    UpdateSpeaker();
    return;
  }
  if (port == kPitControlPort) {
    SetControl(value);
    return;
  }
  WriteCounter(port - kPitChannel0Port, value);
}

}  // namespace vpc
