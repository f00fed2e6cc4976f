// Small stand-ins for what the Sound Blaster's chips see of the board: a clock the test
// moves, DMA channels over a buffer, and a sound bus that only counts.
#ifndef VORK_TESTS_VPC_SOUND_SOUND_FAKES_H_
#define VORK_TESTS_VPC_SOUND_SOUND_FAKES_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "vpc/core/dma.h"
#include "vpc/core/scheduler.h"
#include "vpc/core/sound.h"

namespace vpc::testing {

// A channel over `memory`, read from its start; auto-initialising channels wrap.
class FakeChannel final : public DmaChannel {
 public:
  std::vector<uint8_t> memory;
  bool auto_init = true;
  bool is_sixteen = false;
  bool masked = false;
  size_t position = 0;
  size_t moved = 0;

  bool sixteen_bit() const override { return is_sixteen; }
  bool ready() const override { return !masked && (auto_init || position < memory.size()); }
  size_t ReadMemory(std::span<uint8_t> into) override {
    size_t done = 0;
    while (done < into.size() && ready()) {
      into[done++] = memory[position++];
      if (position == memory.size() && auto_init) position = 0;
    }
    moved += done;
    return done;
  }
  size_t WriteMemory(std::span<const uint8_t> from) override {
    size_t done = 0;
    while (done < from.size() && ready()) {
      memory[position++] = from[done++];
      if (position == memory.size() && auto_init) position = 0;
    }
    moved += done;
    return done;
  }
  uint32_t bytes_left() const override { return static_cast<uint32_t>(memory.size() - position); }
  void SetOnChange(std::function<void()> changed) override { (void)changed; }
};

class FakeDma final : public DmaBus {
 public:
  FakeChannel channels[8];
  DmaChannel& Channel(int number) override { return channels[number]; }
};

class FakeSoundBus final : public SoundBus {
 public:
  std::vector<SoundSource*> sources;
  int started = 0;
  void AddSource(SoundSource* source) override { sources.push_back(source); }
  void SourceStarted() override { ++started; }
};

// Machine time that the test sets, with the scheduler's events fired up to it.
struct FakeTime {
  Scheduler scheduler;
  uint64_t now_ns = 0;
  std::function<uint64_t()> now() {
    return [this] { return now_ns; };
  }
  void AdvanceTo(uint64_t ns) {
    while (scheduler.next_ns() <= ns) {
      now_ns = std::max(now_ns, scheduler.next_ns());
      scheduler.RunDue(now_ns);
    }
    now_ns = ns;
  }
};

}  // namespace vpc::testing

#endif  // VORK_TESTS_VPC_SOUND_SOUND_FAKES_H_
