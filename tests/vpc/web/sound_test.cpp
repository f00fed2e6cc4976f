#include "vpc/web/sound.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace vpc::web {
namespace {

// What the page was handed: each crossing's samples, and "quiet" for each word of silence.
struct Page {
  std::vector<std::vector<int16_t>> sent;
  std::vector<std::string> log;
  PageSound sound{[this](std::span<const int16_t> frames) {
                    sent.emplace_back(frames.begin(), frames.end());
                    log.push_back("frames " + std::to_string(frames.size() / 2));
                  },
                  [this] { log.push_back("quiet"); }};
  std::vector<int16_t> All() const {
    std::vector<int16_t> all;
    for (const auto& each : sent) all.insert(all.end(), each.begin(), each.end());
    return all;
  }
};

// `frames` stereo frames counting up from `first`, left and right alike.
std::vector<int16_t> Ramp(int first, size_t frames) {
  std::vector<int16_t> samples(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(first + static_cast<int>(i));
  }
  return samples;
}

TEST(PageSound, NothingCrossesUntilThePageListens) {
  Page page;
  page.sound.Play(Ramp(0, 2000));
  page.sound.Silent();
  page.sound.Flush();
  EXPECT_TRUE(page.log.empty());
}

TEST(PageSound, FramesCrossInBlocksInOrderAndTheRestOnFlush) {
  Page page;
  page.sound.SetListening(true);
  // A mixer that pulls 100 frames at a time, then the host lets the browser run.
  for (int i = 0; i < 12; ++i) page.sound.Play(Ramp(i * 100, 100));
  EXPECT_EQ(page.log, (std::vector<std::string>{"frames 500", "frames 500"}));
  page.sound.Flush();
  page.sound.Flush();
  EXPECT_EQ(page.log.back(), "frames 200");
  EXPECT_EQ(page.All(), Ramp(0, 1200));
}

TEST(PageSound, SilenceIsToldOnceAfterTheLastFrames) {
  Page page;
  page.sound.SetListening(true);
  page.sound.Silent();
  EXPECT_TRUE(page.log.empty()) << "nothing had sounded";
  page.sound.Play(Ramp(0, 50));
  page.sound.Silent();
  page.sound.Silent();
  page.sound.Play(Ramp(50, 50));
  page.sound.Silent();
  EXPECT_EQ(page.log, (std::vector<std::string>{"frames 50", "quiet", "frames 50", "quiet"}));
}

TEST(PageSound, ALaggingPageGetsOnlyTheNewestItWouldKeep) {
  Page page;
  page.sound.SetListening(true);
  page.sound.Play(Ramp(0, 100));
  // Two seconds at once, as after a tab came back from the background.
  page.sound.Play(Ramp(100, 2 * kMixRateHz));
  page.sound.Flush();
  std::vector<int16_t> all = page.All();
  ASSERT_EQ(all.size(), kSoundMaxQueuedFrames * 2);
  EXPECT_EQ(all, Ramp(100 + 2 * kMixRateHz - static_cast<int>(kSoundMaxQueuedFrames),
                      kSoundMaxQueuedFrames));
}

TEST(PageSound, APageThatStopsListeningDropsWhatIsHeld) {
  Page page;
  page.sound.SetListening(true);
  page.sound.Play(Ramp(0, 100));
  page.sound.SetListening(false);
  page.sound.SetListening(true);
  page.sound.Flush();
  EXPECT_TRUE(page.log.empty());
}

}  // namespace
}  // namespace vpc::web
