// The 8254 programmable interval timer at ports 40h-43h, and system control port B
// (61h) that gates its channel 2 and joins its output to the speaker. Counters are
// worked out from machine time when read, so they move at 1,193,182 Hz without the
// machine stepping them; channel 0's rising output edges are the scheduler's IRQ 0
// events.
#ifndef VORK_VPC_DEVICES_PIT_H_
#define VORK_VPC_DEVICES_PIT_H_

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "vpc/core/ports.h"
#include "vpc/core/scheduler.h"

namespace vpc {

inline constexpr uint16_t kPitChannel0Port = 0x40;
inline constexpr uint16_t kPitControlPort = 0x43;
inline constexpr uint16_t kSystemPortB = 0x61;
inline constexpr uint64_t kPitInputHz = 1193182;

// The timer's input clock count reached at machine time `ns`, and the time of clock
// `clock` (rounded up).
uint64_t PitClockAt(uint64_t ns);
uint64_t PitClockTimeNs(uint64_t clock);

// A tone the speaker played: channel 2's square wave through port 61h.
struct Tone {
  uint32_t frequency_hz;
  uint64_t start_ns;
  uint64_t length_ns;
};

class Pit final : public Chip, public PortDevice {
 public:
  // `irq0` drives IRQ 0 with channel 0's output; `now_ns` gives machine time.
  Pit(PortBus& ports, Scheduler& scheduler, std::function<uint64_t()> now_ns,
      std::function<void()> irq0);

  // Channel `n`'s counter and output now, as a read would see them (no latch involved).
  uint16_t Count(int n) const;
  bool Output(int n) const;
  // The count a channel was last given (65536 as 0) and its mode.
  uint32_t reload(int n) const { return channels_[n].reload; }
  int mode(int n) const { return channels_[n].mode; }

  // Channel `n`'s output at input clock `clock`, from its present programming, and the
  // first clock after `clock` at which it may change (kNever when it holds). The
  // speaker's sound is worked out from these between two changes of the programming.
  bool OutputAtClock(int n, uint64_t clock) const { return OutputAt(channels_[n], clock); }
  uint64_t NextOutputChange(int n, uint64_t clock) const;
  bool counting(int n) const { return channels_[n].counting; }
  // Port 61h bit 1: channel 2's output reaches the speaker.
  bool speaker_enabled() const { return (port_b_ & 2) != 0; }
  // Called around every write that may change what the speaker plays (port 61h, channel
  // 2's counter and control words): `before` while the old programming still holds,
  // `after` once the new one does.
  void SetSpeakerWatch(std::function<void()> before, std::function<void()> after) {
    speaker_before_ = std::move(before);
    speaker_after_ = std::move(after);
  }

  // Tones the speaker has finished and the one playing (length so far), oldest first;
  // the record keeps the latest kToneRecord.
  static constexpr size_t kToneRecord = 256;
  std::vector<Tone> tones() const;
  // Counts every tone that has begun; the terminal rings its bell when it moves.
  uint64_t tones_started() const { return tones_started_; }

  uint8_t PortIn(uint16_t port) override;
  void PortOut(uint16_t port, uint8_t value) override;

 private:
  struct Channel {
    int mode = 3;
    // 1 LSB, 2 MSB, 3 LSB then MSB.
    int access = 3;
    bool bcd = false;
    uint32_t reload = 0x10000;
    // Counting: the value at clock `start_clock`, counting down from there. Stopped:
    // `value` holds still.
    bool counting = false;
    // Modes 0 and 4: the terminal count has passed (the output has risen, the strobe
    // has been given) before a pause of the gate.
    bool passed = false;
    uint64_t start_clock = 0;
    uint32_t start_value = 0x10000;
    uint32_t value = 0;
    bool output = true;  // when not counting
    bool gate = true;
    bool null_count = true;
    // Modes 2 and 3: a count written while counting takes over at the end of the
    // current period, at `switch_clock`.
    bool switch_pending = false;
    uint64_t switch_clock = 0;
    uint32_t next_reload = 0;
    bool write_msb_next = false;
    uint8_t write_low = 0;
    bool read_msb_next = false;
    bool count_latched = false;
    uint16_t latch = 0;
    bool status_latched = false;
    uint8_t status = 0;
    uint8_t control = 0x36;
  };

  uint64_t Clock() const { return PitClockAt(now_ns_()); }
  uint32_t Modulus(const Channel& c) const { return c.bcd ? 10000 : 0x10000; }
  // The channel as it is at `clock`: a pending new count taken over once its time came.
  static Channel Settled(const Channel& c, uint64_t clock);
  uint32_t CountAt(const Channel& c, uint64_t clock) const;
  bool OutputAt(const Channel& c, uint64_t clock) const;
  // The first clock after `clock` at which the output rises, or kNever.
  uint64_t NextRise(const Channel& c, uint64_t clock) const;
  void Load(int n, uint32_t count);
  void SetControl(uint8_t value);
  void ReadBack(uint8_t value);
  uint8_t ReadCounter(int n);
  void WriteCounter(int n, uint8_t value);
  void SetGate(int n, bool high);
  void ScheduleIrq0();
  // After the rise at input clock `rise_clock`: the next one.
  void NextIrq0After(uint64_t rise_clock);
  void Write(uint16_t port, uint8_t value);
  // Port 61h bits 0 and 1 and channel 2 decide whether a tone plays.
  void UpdateSpeaker();

  Scheduler& scheduler_;
  std::function<uint64_t()> now_ns_;
  std::function<void()> irq0_;
  Scheduler::EventId irq0_event_;
  // The rise of channel 0 that the event stands for (input clocks).
  uint64_t irq0_rise_ = kNever;
  std::array<Channel, 3> channels_;
  uint8_t port_b_ = 0;
  bool playing_ = false;
  Tone current_{};
  std::vector<Tone> tones_;
  uint64_t tones_started_ = 0;
  std::function<void()> speaker_before_;
  std::function<void()> speaker_after_;
};

}  // namespace vpc

#endif  // VORK_VPC_DEVICES_PIT_H_
