// The page's host itself, natively: a stand-in for the page takes the place of the calls
// into JavaScript, and its waits move the machine's virtual clock.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "vpc/bios/keyboard.h"
#include "vpc/board/machine.h"
#include "vpc/board/speed.h"
#include "vpc/mouse/mouse.h"
#include "vpc/picture/frame.h"
#include "vpc/web/page.h"
#include "vpc/web/web_host.h"

namespace {

struct ShownRows {
  int first;
  int rows;
};

// What the page has been asked.
struct FakePage {
  vpc::Machine* machine = nullptr;
  std::deque<vpc::web::PageEvent> events;
  std::vector<double> waits_ms;
  std::vector<ShownRows> frames;
  std::vector<std::string> speeds;
  int yields = 0;
};

FakePage& Page() {
  static FakePage page;
  return page;
}

}  // namespace

namespace vpc::web {

PageEvent PageTakeEvent() {
  if (Page().events.empty()) return {};
  PageEvent event = Page().events.front();
  Page().events.pop_front();
  return event;
}

void PageWait(double timeout_ms) {
  Page().waits_ms.push_back(timeout_ms);
  Clock& clock = Page().machine->clock();
  clock.AdvanceTo(clock.now_us() + static_cast<uint64_t>(timeout_ms * 1000.0 + 0.5));
}

void PageYield() {
  ++Page().yields;
}

void PageShowFrame(const uint8_t* /*rgba*/, int /*width*/, int /*height*/, int first_row,
                   int rows) {
  Page().frames.push_back({first_row, rows});
}

void PageStatus(bool /*running*/, const std::string& /*message*/) {}

void PageSpeed(const std::string& note) {
  Page().speeds.push_back(note);
}

}  // namespace vpc::web

namespace {

using namespace vpc;
using web::PageEvent;
using web::PageEventKind;

class PageHostTest : public ::testing::Test {
 protected:
  PageHostTest() : scope_(machine_), host_(machine_, [this] { ++breaks_; }) {
    Page() = FakePage{};
    Page().machine = &machine_;
    machine_.SetHost(&host_);
  }
  ~PageHostTest() override { machine_.SetHost(nullptr); }

  static void Queue(PageEventKind kind, int a = 0, int b = 0, int c = 0, std::string text = "") {
    Page().events.push_back({kind, a, b, c, std::move(text)});
  }
  uint64_t Now() { return machine_.clock().now_us(); }

  Machine machine_;
  MachineScope scope_;
  int breaks_ = 0;
  web::WebHost host_;
};

TEST_F(PageHostTest, AClickWaitsForTheProgramBetweenPressAndRelease) {
  Queue(PageEventKind::kMouse, 32768, 32768, kMouseLeft);
  Queue(PageEventKind::kMouse, 32768, 32768, 0);
  Queue(PageEventKind::kKey, 1, 0, 0, "KeyA");
  host_.Pump(machine_);
  EXPECT_EQ(machine_.mouse().buttons(), kMouseLeft);
  EXPECT_EQ(machine_.mouse().x(), 320);
  EXPECT_EQ(machine_.mouse().y(), 96);
  EXPECT_TRUE(machine_.keyboard_queue_empty());
  host_.WaitForInput(machine_, Now() + 1000000);
  EXPECT_EQ(machine_.mouse().buttons(), 0);
  EXPECT_FALSE(machine_.keyboard_queue_empty());
}

TEST_F(PageHostTest, AnIdlePageWakesOnlyForTheCursorAndRedrawsOnlyItsRows) {
  host_.ShowNow();
  ASSERT_EQ(Page().frames.size(), 1u);
  EXPECT_EQ(Page().frames[0].first, 0);
  EXPECT_EQ(Page().frames[0].rows, 400);
  uint64_t start = Now();
  host_.WaitForInput(machine_, start + 1000000);
  EXPECT_EQ(Now(), start + 1000000);
  // A wake at each change of the cursor's phase, none in between.
  EXPECT_LE(Page().waits_ms.size(), 1000000 / picture::kCursorBlinkHalfUs + 2);
  for (size_t i = 0; i + 1 < Page().waits_ms.size(); ++i) {
    EXPECT_LE(Page().waits_ms[i], picture::kCursorBlinkHalfUs / 1000.0 + 0.001);
  }
  // The cursor blinks on a still screen: only the rows it covers go to the canvas.
  ASSERT_GT(Page().frames.size(), 1u);
  for (size_t i = 1; i < Page().frames.size(); ++i) EXPECT_LE(Page().frames[i].rows, 16);
}

TEST_F(PageHostTest, TheButtonsOfThePageReachTheirJobs) {
  Queue(PageEventKind::kBreak);
  host_.Pump(machine_);
  EXPECT_EQ(breaks_, 1);
  // Slower from max is the fastest preset, and Faster goes back; the page is told each.
  Queue(PageEventKind::kSlower);
  host_.Pump(machine_);
  EXPECT_EQ(SpeedName(machine_.speed()), "pentium");
  Queue(PageEventKind::kFaster);
  host_.Pump(machine_);
  EXPECT_FALSE(machine_.speed().paced());
  ASSERT_EQ(Page().speeds.size(), 2u);
  EXPECT_EQ(Page().speeds[0], "pentium (Pentium at 100 MHz)");
  Queue(PageEventKind::kRestart);
  EXPECT_THROW(host_.Pump(machine_), web::RestartRequest);
}

TEST_F(PageHostTest, TheMachineHandsThePageItsThreadBackEverySlice) {
  for (int ms = 0; ms < 100; ++ms) {
    machine_.clock().AdvanceTo(Now() + 1000);
    host_.Pump(machine_);
  }
  EXPECT_EQ(Page().yields, static_cast<int>(100000 / frontend::kPagePacing.slice_us));
}

}  // namespace
