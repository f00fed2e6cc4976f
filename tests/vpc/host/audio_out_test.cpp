// The terminal's sound device, on SDL's file-writing driver in place of a sound card:
// it opens at the first frames, holds no more than its latency bound however far ahead
// the machine runs, closes when the sound stops; with no device it says why and plays
// nothing.
#include "vpc/host/audio_out.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace vpc::host {
namespace {

TEST(AudioOut, OpensAtTheFirstSoundKeepsItsQueueShortAndClosesWhenSilent) {
  if (!AudioOut::Built()) GTEST_SKIP() << "built without SDL2";
  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) / ("audio-out-" + std::to_string(::getpid()) + ".raw");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  {
    AudioOut out;
    EXPECT_FALSE(out.playing());
    // A whole second at once: a machine far ahead of the device.
    const std::vector<int16_t> second(static_cast<size_t>(kMixRateHz) * 2, 1000);
    out.Play(second);
    ASSERT_TRUE(out.playing()) << out.why_not();
    const uint32_t bound = kMixRateHz / 1000 * AudioOut::kMaxQueueMs;
    EXPECT_LE(out.queued_frames(), bound);
    EXPECT_GE(out.dropped_frames(), static_cast<uint64_t>(kMixRateHz) - bound);
    // The bound and the device's buffer together stay under 60 ms.
    EXPECT_LT(AudioOut::kMaxQueueMs + AudioOut::kDeviceFrames * 1000 / kMixRateHz, 60);
    out.Silent();
    EXPECT_FALSE(out.playing());
    // The next sound opens it again.
    out.Play(std::vector<int16_t>(960, 0));
    EXPECT_TRUE(out.playing());
  }
  std::filesystem::remove(file);
}

TEST(AudioOut, WithoutADeviceItPlaysNothingAndSaysWhy) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  AudioOut out;
  out.Play(std::vector<int16_t>(960, 100));
  EXPECT_FALSE(out.playing());
  EXPECT_TRUE(out.unavailable());
  EXPECT_FALSE(out.why_not().empty());
  // It does not try again at every pump.
  out.Play(std::vector<int16_t>(960, 100));
  EXPECT_FALSE(out.playing());
}

}  // namespace
}  // namespace vpc::host
