// Prints the host's CPU time per second of machine time that a headless machine takes
// to play a 44.1 kHz 16-bit stereo stream through the Sound Blaster, an FM tune, and
// nothing (the idle baseline), with the mixer's 48 kHz output going to a listener that
// drops it. Build it in Release for figures that mean something.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "vpc/board/machine.h"
#include "vpc/sound/mixer.h"

namespace {

constexpr uint16_t kLoadSegment = 0x2000;
constexpr uint16_t kComOrigin = 0x100;

// Takes the pump, so that the mixer pulls as it does under a host.
class QuietHost final : public vpc::HostLink {
 public:
  void WaitForInput(vpc::Machine& machine, uint64_t deadline_us) override {
    (void)machine;
    (void)deadline_us;
  }
};

class Drop final : public vpc::SoundSink {
 public:
  void Play(std::span<const int16_t> frames) override { frames_ += frames.size() / 2; }
  uint64_t frames_ = 0;
};

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main() {
  std::ifstream file(VORK_STREAM_PATH, std::ios::binary);
  std::vector<uint8_t> program{std::istreambuf_iterator<char>(file), {}};
  if (program.empty()) {
    std::fprintf(stderr, "blaster_bench: cannot read %s\n", VORK_STREAM_PATH);
    return 1;
  }
  const char* kWays[] = {"44.1 kHz 16-bit stereo stream", "FM tune (nine channels)",
                         "idle (no sound)"};
  for (uint16_t way = 0; way < 3; ++way) {
    vpc::Machine machine;
    QuietHost host;
    Drop drop;
    machine.SetHost(&host);
    machine.mixer().AddSink(&drop);
    for (size_t i = 0; i < program.size(); ++i) {
      machine.memory().Write8(kLoadSegment, static_cast<uint16_t>(kComOrigin + i), program[i]);
    }
    bool done = false;
    machine.InstallVector(0x60, "done", [&](vpc::Registers&) {
      done = true;
      machine.cpu().Stop();
    });
    vpc::Registers& r = machine.cpu().regs();
    r.cs() = kLoadSegment;
    r.ip = kComOrigin;
    r.ax() = way;
    const uint64_t start_ns = machine.clock().now_ns();
    const double start = CpuSeconds();
    machine.RunUntil(done);
    const double cpu_s = CpuSeconds() - start;
    const double machine_s = static_cast<double>(machine.clock().now_ns() - start_ns) / 1e9;
    std::printf("%-32s machine %6.2f s  host CPU %7.3f s  %.4f s/s  mixed %llu frames\n",
                kWays[way], machine_s, cpu_s, cpu_s / machine_s,
                static_cast<unsigned long long>(drop.frames_));
    machine.SetHost(nullptr);
  }
  return 0;
}
