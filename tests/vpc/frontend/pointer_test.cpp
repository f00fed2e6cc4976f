// Where a host's pointer lands in the mouse driver's coordinates, and the blink phases
// frames are drawn in.
#include <gtest/gtest.h>

#include <optional>

#include "vpc/frontend/pacing.h"
#include "vpc/frontend/pointer.h"
#include "vpc/picture/frame.h"

namespace {

using namespace vpc::frontend;

TEST(Pointer, LandsOnTheCellOrTheShareOfThePicture) {
  struct Case {
    const char* what;
    PointerPlace place;
    ScreenShape shape;
    std::optional<DriverPoint> point;
  };
  const ScreenShape text80{false, 80, 25, 0};
  const ScreenShape text40{false, 40, 25, 0};
  const ScreenShape text50{false, 80, 50, 0};
  const ScreenShape mode13{true, 0, 0, 200};
  const ScreenShape mode12{true, 0, 0, 480};
  const Case kCases[] = {
      {"a terminal cell", CellPlace(13, 7, 3, 2, 80, 25), text80, DriverPoint{80, 40}},
      {"left of and above the screen", CellPlace(0, 0, 3, 2, 80, 25), text80, DriverPoint{0, 0}},
      {"past the screen's corner", CellPlace(200, 90, 3, 2, 80, 25), text80, DriverPoint{632, 192}},
      {"40 columns: 16 pixels a cell", CellPlace(39, 24, 0, 0, 40, 25), text40,
       DriverPoint{624, 192}},
      {"50 rows: still 8 pixels a row", CellPlace(0, 49, 0, 0, 80, 50), text50,
       DriverPoint{0, 392}},
      {"the middle of a page's canvas", SharePlace(32768, 32768), text80, DriverPoint{320, 96}},
      {"a page's last share", SharePlace(65535, 65535), text80, DriverPoint{632, 192}},
      {"a page's picture, 200 lines", SharePlace(32768, 32768), mode13, DriverPoint{320, 100}},
      {"a page's picture, 480 lines", SharePlace(65535, 65535), mode12, DriverPoint{639, 479}},
      {"a terminal's picture area", CellPlace(45, 12, 5, 2, 80, 20), mode13, DriverPoint{320, 100}},
      {"outside a picture", SharePlace(-5, 70000), mode13, DriverPoint{0, 199}},
      {"an area of no size", CellPlace(1, 1, 0, 0, 0, 0), mode13, std::nullopt},
      {"a picture not shown yet", SharePlace(1, 1), ScreenShape{true, 0, 0, 0}, std::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(MapPointer(c.place, c.shape), c.point) << c.what;
  }
}

TEST(Blink, PhasesAndTheirChangesFollowTheVgaRates) {
  using vpc::picture::kCursorBlinkHalfUs;
  using vpc::picture::kTextBlinkHalfUs;
  EXPECT_EQ(BlinkAt(0), (BlinkPhase{true, true}));
  EXPECT_EQ(BlinkAt(kCursorBlinkHalfUs), (BlinkPhase{true, false}));
  EXPECT_EQ(BlinkAt(2 * kCursorBlinkHalfUs), (BlinkPhase{false, true}));
  EXPECT_EQ(NextBlinkChange(0, true, false), kTextBlinkHalfUs);
  EXPECT_EQ(NextBlinkChange(kTextBlinkHalfUs, true, false), 2 * kTextBlinkHalfUs);
  EXPECT_EQ(NextBlinkChange(1, true, true), kCursorBlinkHalfUs);
  EXPECT_EQ(NextBlinkChange(5, false, false), kNeverUs);
}

}  // namespace
