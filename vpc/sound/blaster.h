// The Sound Blaster at 220h: its DSP (sampled sound through DMA, the direct DAC, the
// ADPCM forms), its mixer chip and its FM chip (vpc/sound/opl), in the models a PC of
// the time had: the Sound Blaster 2.0, the Sound Blaster Pro 2 and the Sound Blaster 16.
#ifndef VORK_VPC_SOUND_BLASTER_H_
#define VORK_VPC_SOUND_BLASTER_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vpc/core/dma.h"
#include "vpc/core/ports.h"
#include "vpc/core/scheduler.h"
#include "vpc/core/sound.h"
#include "vpc/sound/opl.h"

namespace vpc {

enum class SoundCard { kNone, kSb2, kSbPro, kSb16 };

// The names --sound takes ("none", "sb2", "sbpro", "sb16").
const char* SoundCardName(SoundCard card);
std::optional<SoundCard> ParseSoundCard(std::string_view name);
// The BLASTER variable a DOS setup gives the card ("A220 I7 D1 H5 T6"); empty for none.
std::string BlasterVariable(SoundCard card);

inline constexpr uint16_t kBlasterBase = 0x220;
inline constexpr uint16_t kAdlibBase = 0x388;

struct BlasterWiring {
  PortBus& ports;
  Scheduler& scheduler;
  std::function<uint64_t()> now_ns;
  // Drives interrupt line 0-15 (the card's line is the program's choice).
  std::function<void(int irq, bool high)> irq_line;
  DmaBus* dma = nullptr;
  SoundBus* sound = nullptr;
};

class SoundBlaster final : public Chip, public PortDevice, public SoundSource {
 public:
  SoundBlaster(SoundCard card, const BlasterWiring& wiring);
  ~SoundBlaster() override;

  SoundCard card() const { return card_; }
  int irq() const { return irq_; }
  int dma8() const { return dma8_; }
  int dma16() const { return dma16_; }
  // The FM chip, when the card has one and the build has its emulator.
  Opl* opl() { return opl_.get(); }
  // Interrupts the DSP has raised since power-on, 8-bit and 16-bit ones together.
  uint64_t interrupts_raised() const { return interrupts_raised_; }

  uint8_t PortIn(uint16_t port) override;
  void PortOut(uint16_t port, uint8_t value) override;

  const char* sound_name() const override { return "DSP"; }
  int sample_rate_hz() const override { return out_rate_hz_; }
  void RenderUntil(uint64_t until_ns, std::vector<int16_t>& frames) override;
  void SkipUntil(uint64_t from_ns, uint64_t until_ns) override;
  bool sounding() const override { return sounding_; }

 private:
  enum class Codec { kPcm8, kPcm16, kAdpcm4, kAdpcm3, kAdpcm2 };
  // A DMA transfer the DSP runs: playback, recording (silence written to memory) or a
  // silent block (command 80h, no DMA at all).
  struct Transfer {
    bool active = false;
    bool paused = false;
    bool input = false;
    bool silent = false;
    bool auto_init = false;
    bool exit_at_block_end = false;
    bool high_speed = false;
    bool sixteen = false;
    Codec codec = Codec::kPcm8;
    bool stereo = false;
    bool is_signed = false;
    // A reference byte starts the ADPCM data.
    bool reference = false;
    uint64_t block_frames = 1;
    // Output frame (of the output clock) where the transfer's frame 0 plays; it moves
    // on by the frames a pause lasted.
    uint64_t first_frame = 0;
    uint64_t frames_done = 0;
    uint64_t blocks_done = 0;
  };

  void Reset();
  void WriteDsp(uint8_t value);
  void Execute();
  int ArgumentCount(uint8_t command) const;
  void Reply(uint8_t value) { output_.push_back(value); }
  void StartTransfer(const Transfer& shape, uint32_t units, int rate_hz);
  void StartSixteenBitForm(uint8_t command, uint8_t mode, uint32_t samples);
  void Pause(bool sixteen, bool pause);
  void StopTransfer();
  // Renders the output clock up to machine time `now_ns`, taking the transfer's samples
  // from DMA as they fall due.
  void Advance(uint64_t now_ns);
  // Takes up to `count` frames from the transfer's channel into fetched_ (recording:
  // writes them), and returns how many it moved.
  uint64_t FetchFrames(uint64_t count);
  bool DecodeAdpcm(int16_t* sample);
  void OnEvent(uint64_t now_ns);
  void ScheduleEvent(uint64_t now_ns);
  uint64_t FrameTime(uint64_t frame) const;
  uint64_t FramesBefore(uint64_t ns) const;
  void Retime(uint64_t now_ns, int rate_hz);
  void Wake(uint64_t now_ns);
  void RaiseInterrupt(bool sixteen);
  void UpdateLine();

  // The mixer chip.
  void ResetMixer(bool power_on);
  uint8_t ReadMixer() const;
  void WriteMixer(uint8_t value);
  void ApplyVolumes();
  bool mixer_stereo() const { return card_ == SoundCard::kSbPro || card_ == SoundCard::kSb16; }

  SoundCard card_;
  PortBus& ports_;
  Scheduler& scheduler_;
  std::function<uint64_t()> now_ns_;
  std::function<void(int, bool)> irq_line_;
  DmaBus* dma_;
  SoundBus* sound_;
  std::unique_ptr<Opl> opl_;
  Scheduler::EventId event_ = 0;

  // DSP.
  bool reset_high_ = false;
  bool high_speed_locked_ = false;
  std::deque<uint8_t> output_;
  uint8_t last_output_ = 0xFF;
  bool have_command_ = false;
  uint8_t command_ = 0;
  int arguments_needed_ = 0;
  std::vector<uint8_t> arguments_;
  uint8_t test_register_ = 0;
  bool speaker_on_ = false;
  int rate_hz_ = 22050;
  uint32_t block_bytes_ = 0x800;
  Transfer transfer_;
  // The ADPCM decoder: the current 8-bit level, its step, and the codes left of a byte.
  int adpcm_level_ = 128;
  int adpcm_step_ = 0;
  uint8_t adpcm_byte_ = 0;
  int adpcm_codes_left_ = 0;
  bool adpcm_need_reference_ = false;

  // Interrupts.
  int irq_ = 7;
  int dma8_ = 1;
  int dma16_ = 5;
  bool pending8_ = false;
  bool pending16_ = false;
  bool line_high_ = false;
  int line_irq_ = 7;
  uint64_t interrupts_raised_ = 0;

  // The output clock: frame k at k * 10^9 / out_rate_hz_ ns of machine time, as the
  // mixer counts them; the DAC holds the last frame between samples. Frames before
  // out_frames_ are rendered, those up to handed_ns_ handed to the mixer.
  int out_rate_hz_ = 22050;
  uint64_t out_frames_ = 0;
  uint64_t handed_ns_ = 0;
  int16_t dac_[2] = {0, 0};
  std::vector<int16_t> pending_;
  std::vector<int16_t> fetched_;
  bool sounding_ = false;
  uint64_t last_activity_ns_ = 0;

  // Mixer chip: the register index, the registers as read back, and the volumes as
  // 5-bit levels (master, voice, FM; left and right).
  uint8_t mixer_index_ = 0;
  uint8_t mixer_[256] = {};
  int gain_left_ = 1 << 14;
  int gain_right_ = 1 << 14;
};

}  // namespace vpc

#endif  // VORK_VPC_SOUND_BLASTER_H_
