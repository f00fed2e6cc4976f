// The FM chip: a Yamaha OPL3 (or, on the older cards, the OPL2 view of it) at 388h-38Bh
// and at the Sound Blaster's own ports. The synthesis is Nuked OPL3's, as Debian's
// libadplug ships it; the timers and the status register, which the chip's emulator
// leaves to its host, are worked out here from machine time when a program reads them.
#ifndef VORK_VPC_SOUND_OPL_H_
#define VORK_VPC_SOUND_OPL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vpc/core/sound.h"

namespace vpc {

// Whether this build has the chip's emulator (libadplug); without it the PC has no FM
// chip and its ports read as an empty bus.
bool OplBuilt();

inline constexpr int kOplRateHz = 49716;
// The timers count in steps of 80 us (timer 1) and 320 us (timer 2).
inline constexpr uint64_t kOplTimer1StepNs = 80000;
inline constexpr uint64_t kOplTimer2StepNs = 320000;

class Opl final : public SoundSource {
 public:
  enum class Kind { kOpl2, kOpl3 };
  Opl(Kind kind, std::function<uint64_t()> now_ns, SoundBus* sound);
  ~Opl() override;
  Opl(const Opl&) = delete;
  Opl& operator=(const Opl&) = delete;

  // The chip's four ports: 0 and 2 select a register of the first and second bank, 1
  // and 3 write it; a read of any gives the status. The OPL2 has the first bank only.
  uint8_t Read(int port);
  void Write(int port, uint8_t value);

  // The mixer chip's FM and master volumes as gains, 1 << 14 for full.
  void SetGain(int left_q14, int right_q14);

  const char* sound_name() const override { return kind_ == Kind::kOpl3 ? "OPL3" : "OPL2"; }
  int sample_rate_hz() const override { return kOplRateHz; }
  void RenderUntil(uint64_t until_ns, std::vector<int16_t>& frames) override;
  void SkipUntil(uint64_t from_ns, uint64_t until_ns) override;
  bool sounding() const override { return sounding_; }

 private:
  struct Timer {
    bool running = false;
    bool masked = false;
    bool expired = false;
    uint8_t preset = 0;
    uint64_t start_ns = 0;
    uint64_t period_ns = 0;
    // Overflows up to this time have been looked at.
    uint64_t checked_ns = 0;
  };
  // Generates the chip's samples up to machine time `now_ns` into pending_.
  void Advance(uint64_t now_ns);
  void WriteTimers(uint8_t value, uint64_t now_ns);
  void LatchTimers(uint64_t now_ns);
  void WriteRegister(uint16_t reg, uint8_t value);

  struct Chip;
  Kind kind_;
  std::function<uint64_t()> now_ns_;
  SoundBus* sound_;
  std::unique_ptr<Chip> chip_;
  uint16_t address_ = 0;
  Timer timers_[2];
  // Counted in samples at kOplRateHz since machine time 0: those generated (or skipped
  // as silence while the chip was quiet), those handed to the mixer, and where the
  // generated ones not yet handed out begin.
  uint64_t generated_ = 0;
  uint64_t handed_ = 0;
  uint64_t pending_start_ = 0;
  std::vector<int16_t> pending_;
  bool sounding_ = false;
  // Silent samples in a row: after half a second of them the chip stops sounding.
  uint64_t quiet_samples_ = 0;
  int gain_left_ = 1 << 14;
  int gain_right_ = 1 << 14;
};

}  // namespace vpc

#endif  // VORK_VPC_SOUND_OPL_H_
