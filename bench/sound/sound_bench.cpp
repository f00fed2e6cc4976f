// CPU seconds per second of machine time of the sound path alone: the timer's port
// writes as a program makes them, the speaker's steps, the mixer and a listener that
// keeps the frames, pulled at the host's 60 pumps a second. Prints one line a case.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "vpc/devices/pit.h"
#include "vpc/sound/mixer.h"
#include "vpc/sound/resampler.h"
#include "vpc/sound/speaker.h"

namespace {

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kPumpNs = 16666667;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class Keep final : public vpc::SoundSink {
 public:
  void Play(std::span<const int16_t> frames) override {
    frames_ += frames.size() / 2;
    last_ = frames.empty() ? last_ : frames.back();
  }
  uint64_t frames_ = 0;
  int16_t last_ = 0;
};

// Runs `seconds` of machine time: `writes(now, pit)` makes the port writes due up to
// `now` and says when the next falls due.
double Cost(double seconds, const std::function<uint64_t(uint64_t, vpc::Pit&)>& writes,
            vpc::SoundSource* extra = nullptr) {
  vpc::PortBus ports;
  vpc::Scheduler scheduler;
  uint64_t now = 0;
  vpc::Pit pit(ports, scheduler, [&now] { return now; }, [] {});
  vpc::Mixer mixer([&now] { return now; });
  vpc::Speaker speaker(pit, mixer, [&now] { return now; });
  mixer.AddSource(&speaker);
  if (extra != nullptr) mixer.AddSource(extra);
  Keep keep;
  mixer.AddSink(&keep);
  const uint64_t end = static_cast<uint64_t>(seconds * 1e9);
  uint64_t next_pull = kPumpNs;
  uint64_t next_write = 0;
  const double start = CpuSeconds();
  while (now < end) {
    if (next_write <= next_pull) {
      now = next_write;
      next_write = writes(now, pit);
      continue;
    }
    now = next_pull;
    mixer.PullUntil(now);
    next_pull += kPumpNs;
  }
  const double cost = (CpuSeconds() - start) / seconds;
  if (keep.frames_ == 0) std::printf("  (no frames came out)\n");
  return cost;
}

// A tune: eight notes of an octave, an eighth of a second each, with the speaker on.
uint64_t Tune(uint64_t now, vpc::Pit& pit) {
  static const uint16_t kCounts[] = {4560, 4063, 3620, 3417, 3044, 2712, 2416, 2280};
  const uint64_t note = now / (125 * kMs);
  const uint16_t count = kCounts[note % 8];
  pit.PortOut(0x43, 0xB6);
  pit.PortOut(0x42, static_cast<uint8_t>(count));
  pit.PortOut(0x42, static_cast<uint8_t>(count >> 8));
  pit.PortOut(0x61, 0x03);
  return (note + 1) * 125 * kMs;
}

// A sample by pulse width at 16 kHz: bit 1 on and off, 32,000 writes a second.
uint64_t Pwm(uint64_t now, vpc::Pit& pit) {
  const uint64_t pulse = now / 62500;
  const bool high = (now % 62500) == 0;
  pit.PortOut(0x61, high ? 0x02 : 0x00);
  const double duty = 0.5 + 0.4 * std::sin(static_cast<double>(pulse) * 0.1);
  return high ? now + static_cast<uint64_t>(62500 * duty) : (pulse + 1) * 62500;
}

// A 44.1 kHz stereo stream, as a Sound Blaster's DMA would give it.
class Stream final : public vpc::SoundSource {
 public:
  const char* sound_name() const override { return "stream"; }
  int sample_rate_hz() const override { return 44100; }
  void RenderUntil(uint64_t until_ns, std::vector<int16_t>& frames) override {
    for (const uint64_t until = vpc::FramesBefore(until_ns, 44100); next_ < until; ++next_) {
      const auto v = static_cast<int16_t>((next_ * 97) % 20000);
      frames.push_back(v);
      frames.push_back(static_cast<int16_t>(-v));
    }
  }
  bool sounding() const override { return true; }

 private:
  uint64_t next_ = 0;
};

}  // namespace

int main() {
  std::printf("CPU seconds per second of machine time (the sound path alone):\n");
  std::printf("  speaker tune, 8 notes a second            %.5f\n", Cost(60, Tune));
  std::printf("  speaker PWM sample, 32,000 writes a second %.5f\n", Cost(20, Pwm));
  Stream stream;
  std::printf("  44.1 kHz stereo stream, resampled          %.5f\n",
              Cost(20, [](uint64_t, vpc::Pit&) { return ~0ull; }, &stream));
  return 0;
}
