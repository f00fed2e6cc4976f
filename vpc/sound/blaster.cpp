#include "vpc/sound/blaster.h"

#include <algorithm>
#include <cmath>

#include "vpc/sound/resampler.h"

namespace vpc {

namespace {

// While a transfer runs the DSP takes its samples from DMA at least this often, so a
// program that watches the channel's count sees it move; the block's end is an event
// of its own, at its exact time.
constexpr uint64_t kBatchNs = 2000000;
// Half a second after the last sample the DSP stops sounding and the mixer may sleep.
constexpr uint64_t kQuietNs = 500000000;
// Frames nobody has taken for this long are dropped.
constexpr uint64_t kMaxPendingSeconds = 4;
constexpr int kMinRateHz = 1000;
constexpr int kMaxRateHz = 48000;
constexpr int kFullGain = 1 << 14;
constexpr char kCopyright[] = "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.";

// The DSP's ports, from the card's base.
constexpr uint16_t kMixerIndex = 0x4;
constexpr uint16_t kMixerData = 0x5;
constexpr uint16_t kReset = 0x6;
constexpr uint16_t kFmLeftAddress = 0x8;
constexpr uint16_t kFmLeftData = 0x9;
constexpr uint16_t kReadData = 0xA;
constexpr uint16_t kWrite = 0xC;
constexpr uint16_t kReadStatus = 0xE;
constexpr uint16_t kAck16 = 0xF;

// Mixer chip registers (the Pro's and, from 30h, the SB16's).
constexpr uint8_t kMixReset = 0x00;
constexpr uint8_t kMixVoice = 0x04;
constexpr uint8_t kMixMic = 0x0A;
constexpr uint8_t kMixOutput = 0x0E;
constexpr uint8_t kMixMaster = 0x22;
constexpr uint8_t kMixFm = 0x26;
constexpr uint8_t kMixCd = 0x28;
constexpr uint8_t kMixLine = 0x2E;
constexpr uint8_t kMix16Master = 0x30;
constexpr uint8_t kMix16Voice = 0x32;
constexpr uint8_t kMix16Fm = 0x34;
constexpr uint8_t kMix16Cd = 0x36;
constexpr uint8_t kMix16Line = 0x38;
constexpr uint8_t kMix16Mic = 0x3A;
constexpr uint8_t kMixIrqSelect = 0x80;
constexpr uint8_t kMixDmaSelect = 0x81;
constexpr uint8_t kMixIrqStatus = 0x82;

// A volume of 0-31 in steps of 2 dB down from full, as a gain.
int LevelGain(int level) {
  if (level <= 0) return 0;
  return static_cast<int>(std::lround(kFullGain * std::pow(10.0, (level - 31) * 2.0 / 20.0)));
}

// The Pro's 4-bit volumes on the 5-bit scale.
int NibbleLevel(uint8_t nibble) {
  return ((nibble & 15) << 1) | 1;
}

int16_t Scale(int sample, int gain_q14) {
  return static_cast<int16_t>(std::clamp((sample * gain_q14) >> 14, -32768, 32767));
}

}  // namespace

const char* SoundCardName(SoundCard card) {
  switch (card) {
    case SoundCard::kNone: return "none";
    case SoundCard::kSb2: return "sb2";
    case SoundCard::kSbPro: return "sbpro";
    case SoundCard::kSb16: return "sb16";
  }
  return "none";
}

std::optional<SoundCard> ParseSoundCard(std::string_view name) {
  for (SoundCard card : {SoundCard::kNone, SoundCard::kSb2, SoundCard::kSbPro, SoundCard::kSb16}) {
    if (name == SoundCardName(card)) return card;
  }
  return std::nullopt;
}

std::string BlasterVariable(SoundCard card) {
  // T: the card's type as Creative's drivers number them (3 the 2.0, 4 the Pro 2, 6 the
  // 16); H: the 16-bit DMA channel.
  switch (card) {
    case SoundCard::kNone: return "";
    case SoundCard::kSb2: return "A220 I7 D1 T3";
    case SoundCard::kSbPro: return "A220 I7 D1 T4";
    case SoundCard::kSb16: return "A220 I7 D1 H5 T6";
  }
  return "";
}

SoundBlaster::SoundBlaster(SoundCard card, const BlasterWiring& wiring)
    : card_(card),
      ports_(wiring.ports),
      scheduler_(wiring.scheduler),
      now_ns_(wiring.now_ns),
      irq_line_(wiring.irq_line),
      dma_(wiring.dma),
      sound_(wiring.sound) {
  // The ports are the board's whichever card it has: a PC without one reads them as the
  // empty bus.
  ports_.Register(kBlasterBase, kBlasterBase + 0xF, this);
  ports_.Register(kAdlibBase, kAdlibBase + 3, this);
  if (card_ == SoundCard::kNone) return;
  if (OplBuilt()) {
    opl_ = std::make_unique<Opl>(card_ == SoundCard::kSb2 ? Opl::Kind::kOpl2 : Opl::Kind::kOpl3,
                                 now_ns_, sound_);
  }
  if (sound_ != nullptr) sound_->AddSource(this);
  event_ = scheduler_.Add([this](uint64_t now) { OnEvent(now); });
  ResetMixer(true);
}

SoundBlaster::~SoundBlaster() = default;

// --- Ports -------------------------------------------------------------------------------

uint8_t SoundBlaster::PortIn(uint16_t port) {
  if (card_ == SoundCard::kNone) return 0xFF;
  if (port >= kAdlibBase) {
    if (opl_ == nullptr) return 0xFF;
    return opl_->Read(port - kAdlibBase);
  }
  const uint16_t offset = port - kBlasterBase;
  switch (offset) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
      if (opl_ == nullptr || card_ == SoundCard::kSb2) return 0xFF;
      return opl_->Read(offset);
    case kFmLeftAddress:
    case kFmLeftData: return opl_ != nullptr ? opl_->Read(0) : 0xFF;
    case kMixerIndex: return mixer_stereo() ? mixer_index_ : 0xFF;
    case kMixerData: return mixer_stereo() ? ReadMixer() : 0xFF;
    case kReadData:
      if (!output_.empty()) {
        last_output_ = output_.front();
        output_.pop_front();
      }
      return last_output_;
    // Bit 7 clear: the DSP takes a command or data byte at once.
    case kWrite: return 0x7F;
    case kReadStatus:
      // Reading it is also how the 8-bit interrupt is acknowledged.
      if (pending8_) {
        pending8_ = false;
        UpdateLine();
      }
      return output_.empty() ? 0x7F : 0xFF;
    case kAck16:
      if (card_ != SoundCard::kSb16) return 0xFF;
      if (pending16_) {
        pending16_ = false;
        UpdateLine();
      }
      return 0xFF;
    default: return 0xFF;
  }
}

void SoundBlaster::PortOut(uint16_t port, uint8_t value) {
  if (card_ == SoundCard::kNone) return;
  if (port >= kAdlibBase) {
    if (opl_ != nullptr) opl_->Write(port - kAdlibBase, value);
    return;
  }
  const uint16_t offset = port - kBlasterBase;
  switch (offset) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
      if (opl_ != nullptr && card_ != SoundCard::kSb2) opl_->Write(offset, value);
      return;
    case kFmLeftAddress:
    case kFmLeftData:
      if (opl_ != nullptr) opl_->Write(offset - kFmLeftAddress, value);
      return;
    case kMixerIndex: mixer_index_ = value; return;
    case kMixerData:
      if (mixer_stereo()) WriteMixer(value);
      return;
    case kReset:
      if (value & 1) {
        // Held in reset the DSP stops; letting go of it starts it again with AAh.
        if (!reset_high_) {
          Advance(now_ns_());
          StopTransfer();
        }
        reset_high_ = true;
      } else if (reset_high_) {
        reset_high_ = false;
        Reset();
      }
      return;
    case kWrite: WriteDsp(value); return;
    default: return;
  }
}

// --- The DSP ------------------------------------------------------------------------------

void SoundBlaster::Reset() {
  Advance(now_ns_());
  StopTransfer();
  output_.clear();
  Reply(0xAA);
  have_command_ = false;
  arguments_.clear();
  high_speed_locked_ = false;
  speaker_on_ = false;
  pending8_ = pending16_ = false;
  UpdateLine();
  dac_[0] = dac_[1] = 0;
  adpcm_level_ = 128;
  adpcm_step_ = 0;
  adpcm_codes_left_ = 0;
}

int SoundBlaster::ArgumentCount(uint8_t command) const {
  const bool sb16 = card_ == SoundCard::kSb16;
  if (sb16 && command >= 0xB0 && command <= 0xCF) return 3;
  switch (command) {
    case 0x10:
    case 0x38:
    case 0x40:
    case 0xE0:
    case 0xE2:
    case 0xE4: return 1;
    case 0x14:
    case 0x16:
    case 0x17:
    case 0x24:
    case 0x48:
    case 0x74:
    case 0x75:
    case 0x76:
    case 0x77:
    case 0x80: return 2;
    case 0x41:
    case 0x42: return sb16 ? 2 : 0;
    default: return 0;
  }
}

void SoundBlaster::WriteDsp(uint8_t value) {
  // In high-speed mode the older DSPs hear nothing but a reset.
  if (high_speed_locked_) return;
  if (!have_command_) {
    command_ = value;
    arguments_.clear();
    arguments_needed_ = ArgumentCount(value);
    have_command_ = arguments_needed_ > 0;
    if (!have_command_) Execute();
    return;
  }
  arguments_.push_back(value);
  if (static_cast<int>(arguments_.size()) < arguments_needed_) return;
  have_command_ = false;
  Execute();
}

void SoundBlaster::Execute() {
  const bool sb16 = card_ == SoundCard::kSb16;
  const uint8_t* a = arguments_.data();
  auto length = [a] { return static_cast<uint32_t>(a[0] | (a[1] << 8)) + 1; };
  const uint64_t now = now_ns_();
  // The shapes of the older cards' 8-bit transfers: what the command plays, with the
  // Pro's stereo switch in its mixer.
  auto eight_bit = [this](bool input, bool auto_init) {
    Transfer t;
    t.input = input;
    t.auto_init = auto_init;
    t.stereo = mixer_stereo() && !input && (mixer_[kMixOutput] & 0x02) != 0;
    return t;
  };
  auto adpcm = [](Codec codec, bool reference, bool auto_init) {
    Transfer t;
    t.codec = codec;
    t.reference = reference;
    t.auto_init = auto_init;
    return t;
  };
  const uint8_t c = command_;
  if (sb16 && c >= 0xB0 && c <= 0xCF) {
    StartSixteenBitForm(c, a[0], static_cast<uint32_t>(a[1] | (a[2] << 8)) + 1);
    return;
  }
  switch (c) {
    case 0x10: {
      // The direct DAC: one sample now, held until the next.
      Advance(now);
      Wake(now);
      if (!transfer_.active && out_rate_hz_ < 44100) Retime(now, 44100);
      dac_[0] = dac_[1] = static_cast<int16_t>((a[0] - 128) << 8);
      last_activity_ns_ = now;
      return;
    }
    case 0x14: StartTransfer(eight_bit(false, false), length(), rate_hz_); return;
    case 0x1C: StartTransfer(eight_bit(false, true), block_bytes_, rate_hz_); return;
    case 0x24: StartTransfer(eight_bit(true, false), length(), rate_hz_); return;
    case 0x2C: StartTransfer(eight_bit(true, true), block_bytes_, rate_hz_); return;
    case 0x90:
    case 0x91:
    case 0x98:
    case 0x99: {
      Transfer t = eight_bit((c & 0x08) != 0, c == 0x90 || c == 0x98);
      t.high_speed = !sb16;
      StartTransfer(t, block_bytes_, rate_hz_);
      if (t.high_speed) high_speed_locked_ = true;
      return;
    }
    case 0x16: StartTransfer(adpcm(Codec::kAdpcm2, false, false), length(), rate_hz_); return;
    case 0x17: StartTransfer(adpcm(Codec::kAdpcm2, true, false), length(), rate_hz_); return;
    case 0x1F: StartTransfer(adpcm(Codec::kAdpcm2, true, true), block_bytes_, rate_hz_); return;
    case 0x74: StartTransfer(adpcm(Codec::kAdpcm4, false, false), length(), rate_hz_); return;
    case 0x75: StartTransfer(adpcm(Codec::kAdpcm4, true, false), length(), rate_hz_); return;
    case 0x7D: StartTransfer(adpcm(Codec::kAdpcm4, true, true), block_bytes_, rate_hz_); return;
    case 0x76: StartTransfer(adpcm(Codec::kAdpcm3, false, false), length(), rate_hz_); return;
    case 0x77: StartTransfer(adpcm(Codec::kAdpcm3, true, false), length(), rate_hz_); return;
    case 0x7F: StartTransfer(adpcm(Codec::kAdpcm3, true, true), block_bytes_, rate_hz_); return;
    case 0x80: {
      Transfer t;
      t.silent = true;
      StartTransfer(t, length(), rate_hz_);
      return;
    }
    case 0x20: Reply(0x80); return;
    case 0x40: rate_hz_ = std::clamp(1000000 / (256 - a[0]), kMinRateHz, kMaxRateHz); return;
    case 0x41:
    case 0x42: rate_hz_ = std::clamp((a[0] << 8) | a[1], kMinRateHz, kMaxRateHz); return;
    case 0x48: block_bytes_ = length(); return;
    case 0xD0: Pause(false, true); return;
    case 0xD4: Pause(false, false); return;
    case 0xD5:
      if (sb16) Pause(true, true);
      return;
    case 0xD6:
      if (sb16) Pause(true, false);
      return;
    case 0xD9:
    case 0xDA:
      if (c == 0xD9 && !sb16) return;
      if (transfer_.active && transfer_.sixteen == (c == 0xD9)) transfer_.exit_at_block_end = true;
      return;
    case 0xD1:
    case 0xD3:
      Advance(now);
      speaker_on_ = c == 0xD1;
      return;
    case 0xD8: Reply(speaker_on_ ? 0xFF : 0x00); return;
    case 0xE0: Reply(static_cast<uint8_t>(~a[0])); return;
    case 0xE1:
      switch (card_) {
        case SoundCard::kSb2: Reply(2), Reply(1); break;
        case SoundCard::kSbPro: Reply(3), Reply(2); break;
        default: Reply(4), Reply(5); break;
      }
      return;
    case 0xE3:
      if (!sb16) return;
      for (char ch : kCopyright) Reply(static_cast<uint8_t>(ch));
      return;
    case 0xE4: test_register_ = a[0]; return;
    case 0xE8: Reply(test_register_); return;
    case 0xF2: RaiseInterrupt(false); return;
    case 0xF3:
      if (sb16) RaiseInterrupt(true);
      return;
    case 0xF8: Reply(0x00); return;
    default: return;
  }
}

void SoundBlaster::StartSixteenBitForm(uint8_t command, uint8_t mode, uint32_t samples) {
  Transfer t;
  t.sixteen = (command & 0xF0) == 0xB0;
  t.codec = t.sixteen ? Codec::kPcm16 : Codec::kPcm8;
  t.input = (command & 0x08) != 0;
  t.auto_init = (command & 0x04) != 0;
  t.stereo = (mode & 0x20) != 0;
  t.is_signed = (mode & 0x10) != 0;
  // The count is of samples, both channels' together; the rate is of frames.
  StartTransfer(t, samples, rate_hz_ * (t.stereo ? 2 : 1));
}

void SoundBlaster::StartTransfer(const Transfer& shape, uint32_t units, int rate_hz) {
  const uint64_t now = now_ns_();
  Advance(now);
  const int channels = shape.stereo ? 2 : 1;
  uint64_t frames = units;
  switch (shape.codec) {
    case Codec::kPcm8:
    case Codec::kPcm16: frames = units / channels; break;
    case Codec::kAdpcm4: frames = uint64_t{units} * 2; break;
    case Codec::kAdpcm3: frames = uint64_t{units} * 3; break;
    case Codec::kAdpcm2: frames = uint64_t{units} * 4; break;
  }
  Wake(now);
  // The transfer's sample clock starts now: the Pro's stereo plays its rate as pairs.
  Retime(now, std::max(kMinRateHz / 2, rate_hz / channels));
  transfer_ = shape;
  transfer_.active = true;
  transfer_.first_frame = out_frames_;
  transfer_.block_frames = std::max<uint64_t>(frames, 1);
  if (shape.reference) adpcm_need_reference_ = true;
  adpcm_codes_left_ = 0;
  last_activity_ns_ = now;
  ScheduleEvent(now);
}

void SoundBlaster::Pause(bool sixteen, bool pause) {
  if (!transfer_.active || transfer_.sixteen != sixteen || transfer_.paused == pause) return;
  const uint64_t now = now_ns_();
  Advance(now);
  transfer_.paused = pause;
  // Going on, the next of the transfer's frames plays at once.
  if (!pause) transfer_.first_frame = out_frames_ - transfer_.frames_done;
  last_activity_ns_ = now;
  ScheduleEvent(now);
}

void SoundBlaster::StopTransfer() {
  transfer_.active = false;
  if (card_ != SoundCard::kNone) scheduler_.Set(event_, kNever);
}

void SoundBlaster::Wake(uint64_t now_ns) {
  last_activity_ns_ = now_ns;
  if (sounding_) return;
  Advance(now_ns);
  sounding_ = true;
  if (sound_ != nullptr) sound_->SourceStarted();
}

uint64_t SoundBlaster::FrameTime(uint64_t frame) const {
  return FrameTimeNs(frame, out_rate_hz_);
}

uint64_t SoundBlaster::FramesBefore(uint64_t ns) const {
  return vpc::FramesBefore(ns, out_rate_hz_);
}

void SoundBlaster::Retime(uint64_t now_ns, int rate_hz) {
  Advance(now_ns);
  if (rate_hz == out_rate_hz_) return;
  // The mixer hears the whole of its next pull at the new rate: what is held since the
  // last one is stretched onto the new clock, nearest frame each.
  const uint64_t held = pending_.size() / 2;
  const uint64_t wanted =
      vpc::FramesBefore(now_ns, rate_hz) - vpc::FramesBefore(handed_ns_, rate_hz);
  if (held > 0) {
    std::vector<int16_t> stretched(2 * wanted);
    for (uint64_t j = 0; j < wanted; ++j) {
      const uint64_t from = std::min(held - 1, j * held / wanted);
      stretched[2 * j] = pending_[2 * from];
      stretched[2 * j + 1] = pending_[2 * from + 1];
    }
    pending_.swap(stretched);
  } else {
    pending_.assign(2 * wanted, 0);
  }
  out_rate_hz_ = rate_hz;
  out_frames_ = vpc::FramesBefore(now_ns, rate_hz);
}

void SoundBlaster::Advance(uint64_t now_ns) {
  const uint64_t target = FramesBefore(now_ns);
  if (target <= out_frames_) return;
  const uint64_t max_frames = kMaxPendingSeconds * out_rate_hz_;
  if (target - out_frames_ > max_frames) {
    // Nobody listened for that long; only the last seconds can matter.
    const uint64_t skip = target - out_frames_ - max_frames;
    out_frames_ += skip;
    if (transfer_.active && !transfer_.paused) transfer_.frames_done += skip;
    pending_.clear();
  }
  const bool speaker = card_ == SoundCard::kSb16 || speaker_on_;
  auto hold = [this, speaker](uint64_t count) {
    const int16_t left = sounding_ && speaker ? Scale(dac_[0], gain_left_) : 0;
    const int16_t right = sounding_ && speaker ? Scale(dac_[1], gain_right_) : 0;
    for (uint64_t i = 0; i < count; ++i) {
      pending_.push_back(left);
      pending_.push_back(right);
    }
  };
  while (out_frames_ < target) {
    Transfer& t = transfer_;
    uint64_t count = target - out_frames_;
    if (!t.active || t.paused) {
      // Half a second after the last sample the DAC goes to zero and the DSP is silent.
      if (!t.active && sounding_) {
        const uint64_t quiet = FramesBefore(last_activity_ns_ + kQuietNs);
        if (quiet < target) {
          if (quiet > out_frames_) hold(quiet - out_frames_);
          out_frames_ = std::max(out_frames_, quiet);
          sounding_ = false;
          dac_[0] = dac_[1] = 0;
        }
      }
      hold(target - out_frames_);
      out_frames_ = target;
      break;
    }
    // A transfer that ends at its block's end plays no further.
    if (!t.auto_init || t.exit_at_block_end) {
      const uint64_t block_end = (t.blocks_done + 1) * t.block_frames;
      if (t.frames_done >= block_end) {
        hold(count);
        out_frames_ += count;
        break;
      }
      count = std::min(count, block_end - t.frames_done);
    }
    uint64_t got = count;
    if (t.silent) {
      hold(count);
    } else if (t.input) {
      got = FetchFrames(count);
      hold(count);
    } else {
      got = FetchFrames(count);
      for (size_t i = 0; i + 1 < fetched_.size(); i += 2) {
        pending_.push_back(speaker ? Scale(fetched_[i], gain_left_) : 0);
        pending_.push_back(speaker ? Scale(fetched_[i + 1], gain_right_) : 0);
      }
      if (got < count) hold(count - got);
    }
    // A channel that moves less than the DSP asks (masked, or stopped at its terminal
    // count) holds the transfer up: the DAC holds its sample and the block ends later,
    // or never, as on the card.
    t.first_frame += count - got;
    t.frames_done += got;
    out_frames_ += count;
  }
  if (sound_ == nullptr) pending_.clear();
  // Nobody has taken the sound for seconds (the mixer sleeps): the older half goes.
  if (pending_.size() > 2 * max_frames) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(max_frames));
  }
}

uint64_t SoundBlaster::FetchFrames(uint64_t count) {
  fetched_.clear();
  if (dma_ == nullptr) return 0;
  const Transfer& t = transfer_;
  DmaChannel& channel = dma_->Channel(t.sixteen ? dma16_ : dma8_);
  const int channels = t.stereo ? 2 : 1;
  if (t.codec == Codec::kPcm8 || t.codec == Codec::kPcm16) {
    const size_t bytes_per_frame = static_cast<size_t>(channels) * (t.sixteen ? 2 : 1);
    std::vector<uint8_t> bytes(count * bytes_per_frame);
    if (t.input) {
      // Recording hears silence: the midpoint of unsigned samples, zero of signed ones.
      const bool zero = t.is_signed || t.sixteen;
      std::fill(bytes.begin(), bytes.end(), zero ? 0x00 : 0x80);
      if (t.sixteen && !t.is_signed) {
        for (size_t i = 1; i < bytes.size(); i += 2) bytes[i] = 0x80;
      }
      return channel.WriteMemory(bytes) / bytes_per_frame;
    }
    const size_t got = channel.ReadMemory(bytes) / bytes_per_frame;
    fetched_.reserve(got * 2);
    for (size_t frame = 0; frame < got; ++frame) {
      int16_t samples[2];
      for (int ch = 0; ch < channels; ++ch) {
        const size_t at = (frame * channels + ch) * (t.sixteen ? 2 : 1);
        int value;
        if (t.sixteen) {
          value = bytes[at] | (bytes[at + 1] << 8);
          value = t.is_signed ? static_cast<int16_t>(value) : value - 0x8000;
        } else {
          value = t.is_signed ? static_cast<int8_t>(bytes[at]) * 256 : (bytes[at] - 128) * 256;
        }
        samples[ch] = static_cast<int16_t>(value);
      }
      fetched_.push_back(samples[0]);
      fetched_.push_back(samples[channels - 1]);
    }
  } else {
    for (uint64_t i = 0; i < count; ++i) {
      int16_t sample;
      if (!DecodeAdpcm(&sample)) break;
      fetched_.push_back(sample);
      fetched_.push_back(sample);
    }
  }
  if (!fetched_.empty()) {
    dac_[0] = fetched_[fetched_.size() - 2];
    dac_[1] = fetched_.back();
  }
  return fetched_.size() / 2;
}

bool SoundBlaster::DecodeAdpcm(int16_t* sample) {
  DmaChannel& channel = dma_->Channel(dma8_);
  auto next_byte = [&channel](uint8_t* byte) {
    return channel.ReadMemory(std::span<uint8_t>(byte, 1)) == 1;
  };
  if (adpcm_need_reference_) {
    uint8_t reference;
    if (!next_byte(&reference)) return false;
    adpcm_need_reference_ = false;
    adpcm_level_ = reference;
    adpcm_step_ = 0;
  }
  // Each code is a sign and a magnitude: the level moves by the magnitude at the
  // present step, and the step grows after the largest magnitude and shrinks after
  // zero. 4-bit codes have four steps, 2.6-bit (three codes a byte) five, 2-bit six.
  int bits, top_step;
  switch (transfer_.codec) {
    case Codec::kAdpcm4: bits = 4, top_step = 3; break;
    case Codec::kAdpcm3: bits = 3, top_step = 4; break;
    default: bits = 2, top_step = 5; break;
  }
  if (adpcm_codes_left_ == 0) {
    if (!next_byte(&adpcm_byte_)) return false;
    adpcm_codes_left_ = bits == 3 ? 3 : 8 / bits;
  }
  int code;
  if (bits == 3) {
    // Bits 7-5, 4-2, then 1-0 with a zero below them.
    const int index = 3 - adpcm_codes_left_;
    code = index == 0   ? adpcm_byte_ >> 5
           : index == 1 ? (adpcm_byte_ >> 2) & 7
                        : (adpcm_byte_ & 3) << 1;
  } else {
    const int shift = (adpcm_codes_left_ - 1) * bits;
    code = (adpcm_byte_ >> shift) & ((1 << bits) - 1);
  }
  --adpcm_codes_left_;
  const int magnitude_bits = bits - 1;
  const int magnitude = code & ((1 << magnitude_bits) - 1);
  const bool negative = (code >> magnitude_bits) & 1;
  const int delta = ((2 * magnitude + 1) << adpcm_step_) >> 1;
  adpcm_level_ = std::clamp(adpcm_level_ + (negative ? -delta : delta), 0, 255);
  const int largest = (1 << magnitude_bits) - 1;
  if (magnitude == largest && adpcm_step_ < top_step) ++adpcm_step_;
  if (magnitude == 0 && adpcm_step_ > 0) --adpcm_step_;
  *sample = static_cast<int16_t>((adpcm_level_ - 128) << 8);
  return true;
}

void SoundBlaster::ScheduleEvent(uint64_t now_ns) {
  const Transfer& t = transfer_;
  if (!t.active || t.paused) {
    scheduler_.Set(event_, kNever);
    return;
  }
  const uint64_t block_end = FrameTime(t.first_frame + (t.blocks_done + 1) * t.block_frames);
  scheduler_.Set(event_, std::max(now_ns, std::min(block_end, now_ns + kBatchNs)));
}

void SoundBlaster::OnEvent(uint64_t now_ns) {
  Advance(now_ns);
  Transfer& t = transfer_;
  if (t.active && !t.paused && t.frames_done >= (t.blocks_done + 1) * t.block_frames) {
    ++t.blocks_done;
    last_activity_ns_ = now_ns;
    RaiseInterrupt(t.sixteen);
    if (!t.auto_init || t.exit_at_block_end) {
      // A high-speed single transfer lets the DSP listen again when it ends.
      if (t.high_speed && !t.auto_init) high_speed_locked_ = false;
      StopTransfer();
      return;
    }
  }
  ScheduleEvent(now_ns);
}

void SoundBlaster::RaiseInterrupt(bool sixteen) {
  ++interrupts_raised_;
  (sixteen ? pending16_ : pending8_) = true;
  UpdateLine();
}

void SoundBlaster::UpdateLine() {
  const bool high = pending8_ || pending16_;
  if (!irq_line_) return;
  // The state changes before the line does: whatever the line wakes may read 22Eh at once.
  if (line_high_ && (!high || line_irq_ != irq_)) {
    line_high_ = false;
    irq_line_(line_irq_, false);
  }
  if (high && !line_high_) {
    line_high_ = true;
    line_irq_ = irq_;
    irq_line_(line_irq_, true);
  }
}

void SoundBlaster::RenderUntil(uint64_t until_ns, std::vector<int16_t>& frames) {
  Advance(until_ns);
  frames.insert(frames.end(), pending_.begin(), pending_.end());
  pending_.clear();
  handed_ns_ = std::max(handed_ns_, until_ns);
}

void SoundBlaster::SkipUntil(uint64_t from_ns, uint64_t until_ns) {
  (void)from_ns;
  if (until_ns <= handed_ns_) return;
  // Rendered frames past `until_ns` stay for the next pull.
  Advance(until_ns);
  const uint64_t skipped = FramesBefore(until_ns) - FramesBefore(handed_ns_);
  const size_t drop = static_cast<size_t>(std::min<uint64_t>(2 * skipped, pending_.size()));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(drop));
  handed_ns_ = until_ns;
}

// --- The mixer chip -------------------------------------------------------------------------

void SoundBlaster::ResetMixer(bool power_on) {
  // Power-on finds the volumes as a setup program leaves them, full; a reset of the
  // chip gives its own defaults.
  const uint8_t irq = mixer_[kMixIrqSelect];
  const uint8_t dma = mixer_[kMixDmaSelect];
  std::fill(std::begin(mixer_), std::end(mixer_), 0);
  if (card_ == SoundCard::kSb16) {
    const uint8_t volume = power_on ? 0xF8 : 0xC0;
    for (uint8_t reg = kMix16Master; reg < kMix16Cd; ++reg) mixer_[reg] = volume;
    mixer_[0x3C] = 0x1F;
    mixer_[0x3D] = 0x15;
    mixer_[0x3E] = 0x0B;
    for (uint8_t reg = 0x44; reg <= 0x47; ++reg) mixer_[reg] = 0x80;
    mixer_[kMixIrqSelect] = power_on ? 0x04 : irq;
    mixer_[kMixDmaSelect] = power_on ? 0x22 : dma;
  } else {
    const uint8_t volume = power_on ? 0xFF : 0x99;
    mixer_[kMixMaster] = mixer_[kMixVoice] = mixer_[kMixFm] = volume;
  }
  ApplyVolumes();
}

uint8_t SoundBlaster::ReadMixer() const {
  const uint8_t r = mixer_index_;
  if (card_ == SoundCard::kSb16) {
    // The Pro's registers read the SB16's: its left and right volumes as nibbles.
    auto pair = [this](uint8_t left) {
      return static_cast<uint8_t>((mixer_[left] & 0xF0) | (mixer_[left + 1] >> 4));
    };
    switch (r) {
      case kMixVoice: return pair(kMix16Voice);
      case kMixMaster: return pair(kMix16Master);
      case kMixFm: return pair(kMix16Fm);
      case kMixCd: return pair(kMix16Cd);
      case kMixLine: return pair(kMix16Line);
      case kMixMic: return static_cast<uint8_t>(mixer_[kMix16Mic] >> 5);
      case kMixIrqStatus: return static_cast<uint8_t>((pending8_ ? 1 : 0) | (pending16_ ? 2 : 0));
      default: return mixer_[r];
    }
  }
  return mixer_[r];
}

void SoundBlaster::WriteMixer(uint8_t value) {
  const uint8_t r = mixer_index_;
  if (r == kMixReset) {
    ResetMixer(false);
    return;
  }
  if (card_ == SoundCard::kSb16) {
    auto pair = [this, value](uint8_t left) {
      mixer_[left] = static_cast<uint8_t>((value & 0xF0) | 0x08);
      mixer_[left + 1] = static_cast<uint8_t>((value << 4) | 0x08);
    };
    switch (r) {
      case kMixVoice: pair(kMix16Voice); break;
      case kMixMaster: pair(kMix16Master); break;
      case kMixFm: pair(kMix16Fm); break;
      case kMixCd: pair(kMix16Cd); break;
      case kMixLine: pair(kMix16Line); break;
      case kMixMic: mixer_[kMix16Mic] = static_cast<uint8_t>((value & 7) << 5); break;
      case kMixIrqStatus: return;
      case kMixIrqSelect: {
        // One line of four; several bits take the lowest.
        static const int kLines[] = {9, 5, 7, 10};
        for (int bit = 0; bit < 4; ++bit) {
          if (value & (1 << bit)) {
            mixer_[r] = static_cast<uint8_t>(1 << bit);
            irq_ = kLines[bit];
            UpdateLine();
            break;
          }
        }
        return;
      }
      case kMixDmaSelect:
        mixer_[r] = value;
        for (int ch : {0, 1, 3}) {
          if (value & (1 << ch)) {
            dma8_ = ch;
            break;
          }
        }
        for (int ch : {5, 6, 7}) {
          if (value & (1 << ch)) {
            dma16_ = ch;
            break;
          }
        }
        return;
      default: mixer_[r] = value; break;
    }
  } else {
    mixer_[r] = value;
  }
  ApplyVolumes();
}

void SoundBlaster::ApplyVolumes() {
  int master[2], voice[2], fm[2];
  if (card_ == SoundCard::kSb16) {
    for (int side = 0; side < 2; ++side) {
      master[side] = mixer_[kMix16Master + side] >> 3;
      voice[side] = mixer_[kMix16Voice + side] >> 3;
      fm[side] = mixer_[kMix16Fm + side] >> 3;
    }
  } else if (card_ == SoundCard::kSbPro) {
    for (int side = 0; side < 2; ++side) {
      const int shift = side == 0 ? 4 : 0;
      master[side] = NibbleLevel(static_cast<uint8_t>(mixer_[kMixMaster] >> shift));
      voice[side] = NibbleLevel(static_cast<uint8_t>(mixer_[kMixVoice] >> shift));
      fm[side] = NibbleLevel(static_cast<uint8_t>(mixer_[kMixFm] >> shift));
    }
  } else {
    master[0] = master[1] = voice[0] = voice[1] = fm[0] = fm[1] = 31;
  }
  Advance(now_ns_());
  gain_left_ = (LevelGain(master[0]) * LevelGain(voice[0])) >> 14;
  gain_right_ = (LevelGain(master[1]) * LevelGain(voice[1])) >> 14;
  if (opl_ != nullptr) {
    opl_->SetGain((LevelGain(master[0]) * LevelGain(fm[0])) >> 14,
                  (LevelGain(master[1]) * LevelGain(fm[1])) >> 14);
  }
}

}  // namespace vpc
