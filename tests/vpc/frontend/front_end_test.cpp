// The policy both hosts share, driven through the core with each host's own events,
// classification, pointer places and pacing: a terminal's decoded events in cells, a
// page's events in shares of its canvas. The machine runs on its virtual clock, and the
// test host's idling moves that clock, so every wait and frame lands on a known time.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "vpc/board/machine.h"
#include "vpc/frontend/front_end.h"
#include "vpc/frontend/pointer.h"
#include "vpc/host/terminal_host.h"
#include "vpc/mouse/mouse.h"
#include "vpc/web/web_host.h"

namespace {

using namespace vpc;
using namespace vpc::frontend;

// A terminal's screen starts a few cells in from its corner, centred on a margin.
constexpr int kOriginColumn = 3;
constexpr int kOriginRow = 2;

struct TerminalFlavour {
  using Event = host::InputEvent;
  static constexpr Pacing kPacing = kTerminalPacing;
  static InputInfo Info(const Event& event) { return host::InfoOf(event); }
  static Event Key() { return {host::InputKind::kKey, 0x1E61}; }
  // The pointer over the screen's cell `column`, `row`.
  static Event Mouse(int column, int row, uint16_t buttons) {
    Event event;
    event.kind = host::InputKind::kMouse;
    event.column = column + kOriginColumn;
    event.row = row + kOriginRow;
    event.buttons = buttons;
    return event;
  }
  static PointerPlace Place(const Event& event) {
    return CellPlace(event.column, event.row, kOriginColumn, kOriginRow, 80, 25);
  }
};

struct PageFlavour {
  using Event = web::PageEvent;
  static constexpr Pacing kPacing = kPagePacing;
  static InputInfo Info(const Event& event) { return web::InfoOf(event); }
  static Event Key() {
    Event event;
    event.kind = web::PageEventKind::kKey;
    event.a = 1;
    event.text = "KeyA";
    return event;
  }
  // The middle of the cell, in 1/65536ths of the canvas.
  static Event Mouse(int column, int row, uint16_t buttons) {
    Event event;
    event.kind = web::PageEventKind::kMouse;
    event.a = (column * 2 + 1) * kShareScale / 160;
    event.b = (row * 2 + 1) * kShareScale / 50;
    event.c = buttons;
    return event;
  }
  static PointerPlace Place(const Event& event) { return SharePlace(event.a, event.b); }
};

// A host that keeps what the core asks of it: the keys it delivered, the frames it
// showed, how long it idled. Input the test sends is taken in at the next look; input
// scheduled for a time arrives while the host idles.
template <typename Flavour>
class TestHost final : public FrontEnd {
 public:
  using Event = typename Flavour::Event;
  explicit TestHost(Machine& machine)
      : FrontEnd(machine, Flavour::kPacing), queue_(gate()), machine_(machine) {}

  void Send(const Event& event) { outside_.push_back(event); }
  void SendAt(uint64_t time_us, const Event& event) { later_.push_back({time_us, event}); }
  // The program drew: the screen differs from what is shown.
  void Draw() { drawn_ = true; }

  std::vector<Event> keys;
  std::vector<uint64_t> frames;
  std::vector<uint64_t> idles;
  int yields = 0;
  bool blinks = false;

 private:
  struct Later {
    uint64_t time_us;
    Event event;
  };

  bool TakeInput(uint64_t now_us) override {
    for (const Event& event : outside_) queue_.Push(event, Flavour::Info(event));
    outside_.clear();
    return queue_.Flush(now_us, [this](const Event& event) {
      std::optional<uint16_t> buttons = Flavour::Info(event).buttons;
      if (buttons) return DeliverPointer(machine_, Flavour::Place(event), ScreenShape{}, *buttons);
      keys.push_back(event);
      return true;
    });
  }
  ScreenNeed Inspect(const Look& look) override {
    ScreenNeed need;
    need.changed = drawn_ || (blinks && look.blink.text_on != shown_text_on_);
    need.text_blinks = blinks;
    return need;
  }
  void Show(const Look& look) override {
    frames.push_back(look.now_us);
    shown_text_on_ = look.blink.text_on;
    drawn_ = false;
  }
  void Idle(uint64_t us) override {
    idles.push_back(us);
    uint64_t until = NowUs() + us;
    if (!later_.empty() && later_.front().time_us < until) {
      until = later_.front().time_us;
      outside_.push_back(later_.front().event);
      later_.pop_front();
    }
    machine_.clock().AdvanceTo(until);
  }
  void Yield() override { ++yields; }

  InputQueue<Event> queue_;
  Machine& machine_;
  std::vector<Event> outside_;
  std::deque<Later> later_;
  bool drawn_ = false;
  bool shown_text_on_ = true;
};

template <typename Flavour>
class FrontEndTest : public ::testing::Test {
 protected:
  FrontEndTest() : scope_(machine_), host_(machine_) { machine_.SetHost(&host_); }
  ~FrontEndTest() override { machine_.SetHost(nullptr); }

  uint64_t Now() { return machine_.clock().now_us(); }
  void Advance(uint64_t us) { machine_.clock().AdvanceTo(Now() + us); }
  void Pump() { host_.Pump(machine_); }
  void Wait(uint64_t span_us) { host_.WaitForInput(machine_, Now() + span_us); }
  DriverPoint Pointer() { return {machine_.mouse().x(), machine_.mouse().y()}; }

  Machine machine_;
  MachineScope scope_;
  TestHost<Flavour> host_;
};

using Flavours = ::testing::Types<TerminalFlavour, PageFlavour>;
TYPED_TEST_SUITE(FrontEndTest, Flavours);

TYPED_TEST(FrontEndTest, AClickReachesTheProgramAsAPressThenARelease) {
  // A press and its release in one batch, and a key behind them.
  this->host_.Send(TypeParam::Mouse(10, 5, kMouseLeft));
  this->host_.Send(TypeParam::Mouse(10, 5, 0));
  this->host_.Send(TypeParam::Key());
  this->Pump();
  EXPECT_EQ(this->machine_.mouse().buttons(), kMouseLeft);
  EXPECT_EQ(this->Pointer(), (DriverPoint{80, 40}));
  EXPECT_TRUE(this->host_.keys.empty()) << "the key went past the held release";
  // The program looks for input: the release and the key follow, in order.
  this->Wait(1000000);
  EXPECT_EQ(this->machine_.mouse().buttons(), 0);
  EXPECT_EQ(this->host_.keys.size(), 1u);
}

TYPED_TEST(FrontEndTest, AReleaseThatComesApartGoesOnAtOnce) {
  // The driver keeps the unseen press readable; a busy program must not miss the release.
  this->host_.Send(TypeParam::Mouse(10, 5, kMouseLeft));
  this->Pump();
  this->Advance(5000);
  this->host_.Send(TypeParam::Mouse(10, 5, 0));
  this->Pump();
  EXPECT_EQ(this->machine_.mouse().buttons(), 0);
}

TYPED_TEST(FrontEndTest, MovesWithTheButtonsAsTheyArePassAtOnce) {
  this->host_.Send(TypeParam::Mouse(10, 5, kMouseLeft));
  this->host_.Send(TypeParam::Mouse(20, 6, kMouseLeft));
  this->host_.Send(TypeParam::Key());
  this->Pump();
  EXPECT_EQ(this->Pointer(), (DriverPoint{160, 48}));
  EXPECT_EQ(this->host_.keys.size(), 1u);
}

TYPED_TEST(FrontEndTest, HeldInputReachesAProgramThatNeverLooksALittleLate) {
  this->host_.Send(TypeParam::Mouse(10, 5, kMouseLeft));
  this->host_.Send(TypeParam::Mouse(10, 5, 0));
  this->Pump();
  this->Advance(kMouseHoldUs / 2);
  this->Pump();
  EXPECT_EQ(this->machine_.mouse().buttons(), kMouseLeft);
  this->Advance(kMouseHoldUs / 2);
  this->Pump();
  EXPECT_EQ(this->machine_.mouse().buttons(), 0);
}

TYPED_TEST(FrontEndTest, AWaitEndsWhenInputArrivesAndElseAtItsDeadline) {
  uint64_t start = this->Now();
  this->host_.SendAt(start + 50000, TypeParam::Key());
  this->Wait(1000000);
  EXPECT_EQ(this->Now(), start + 50000);
  EXPECT_EQ(this->host_.keys.size(), 1u);
  // Nothing comes and nothing blinks: one idle to the deadline.
  this->host_.idles.clear();
  this->Wait(500000);
  EXPECT_EQ(this->host_.idles, std::vector<uint64_t>{500000});
  EXPECT_EQ(this->Now(), start + 550000);
}

TYPED_TEST(FrontEndTest, FramesComeAtMostAtTheHostsRate) {
  // A program that keeps drawing, text and then a graphics mode.
  for (bool graphics : {false, true}) {
    if (graphics) {
      Registers regs;
      regs.ax() = 0x0013;
      this->machine_.CallInterrupt(0x10, regs);
    }
    this->host_.frames.clear();
    for (int ms = 0; ms < 200; ++ms) {
      this->host_.Draw();
      this->Pump();
      this->Advance(1000);
    }
    const std::vector<uint64_t>& frames = this->host_.frames;
    uint64_t interval =
        graphics ? TypeParam::kPacing.picture_frame_us : TypeParam::kPacing.text_frame_us;
    ASSERT_GE(frames.size(), 2u);
    for (size_t i = 1; i < frames.size(); ++i) {
      EXPECT_GE(frames[i] - frames[i - 1], interval) << "frame " << i;
      EXPECT_LT(frames[i] - frames[i - 1], interval + 1000) << "frame " << i;
    }
  }
}

TYPED_TEST(FrontEndTest, AWaitWakesForTheFrameThatIsDueAndForBlinking) {
  this->host_.ShowNow();
  uint64_t shown = this->Now();
  this->Advance(1000);
  this->host_.Draw();
  this->Wait(200000);
  // The drawing waited for its frame, not for the end of the wait.
  ASSERT_GE(this->host_.frames.size(), 2u);
  EXPECT_EQ(this->host_.frames[1], shown + TypeParam::kPacing.text_frame_us);
  // Blinking text: the host is woken at each change of phase, and shows each.
  this->host_.blinks = true;
  this->host_.frames.clear();
  uint64_t start = this->Now();
  this->Wait(1000000);
  uint64_t changes = 0;
  for (uint64_t at = NextBlinkChange(start, true, false); at <= start + 1000000;
       at = NextBlinkChange(at, true, false)) {
    ++changes;
    EXPECT_NE(std::find(this->host_.frames.begin(), this->host_.frames.end(), at),
              this->host_.frames.end())
        << "no frame at " << at;
  }
  EXPECT_EQ(this->host_.frames.size(), changes);
}

TYPED_TEST(FrontEndTest, AHostThatSharesItsThreadGetsItBackAfterASlice) {
  this->Pump();
  this->Advance(TypeParam::kPacing.slice_us + 1000);
  this->Pump();
  EXPECT_EQ(this->host_.yields, TypeParam::kPacing.slice_us != 0 ? 1 : 0);
}

// Keys a terminal too small for the screen receives: they wait, in order and up to a
// keyboard buffer's worth, while other input goes on.
TEST(InputQueue, KeysWaitWhileTheScreenIsHidden) {
  InputGate gate;
  InputQueue<int> queue(gate);
  queue.SetScreenHidden(true);
  for (int key = 0; key < static_cast<int>(kMaxWaitingKeys) + 6; ++key) {
    queue.Push(key, InputInfo{true, std::nullopt});
  }
  queue.Push(-1, InputInfo{false, std::nullopt});
  std::vector<int> delivered;
  auto deliver = [&](int event) {
    delivered.push_back(event);
    return true;
  };
  queue.Flush(0, deliver);
  EXPECT_EQ(delivered, std::vector<int>{-1});
  queue.Push(1000, InputInfo{true, std::nullopt});
  queue.SetScreenHidden(false);
  delivered.clear();
  queue.Flush(0, deliver);
  ASSERT_EQ(delivered.size(), kMaxWaitingKeys + 1);
  for (size_t i = 0; i < kMaxWaitingKeys; ++i) EXPECT_EQ(delivered[i], static_cast<int>(i));
  EXPECT_EQ(delivered.back(), 1000);
  EXPECT_TRUE(queue.empty());
}

}  // namespace
