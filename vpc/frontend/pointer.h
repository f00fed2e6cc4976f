// The host's pointer in the mouse driver's coordinates. A host tells where its pointer
// is over the PC screen it shows (a terminal in cells, a page in shares of its canvas);
// the driver counts 640 virtual pixels across and, over text, 8 to a row.
#ifndef VORK_VPC_FRONTEND_POINTER_H_
#define VORK_VPC_FRONTEND_POINTER_H_

#include <cstdint>
#include <optional>

namespace vpc {
class Machine;
}

namespace vpc::frontend {

inline constexpr int kDriverWidth = 640;
inline constexpr int kDriverPixelsPerRow = 8;
// A page tells positions in 1/65536ths of its canvas.
inline constexpr int kShareScale = 65536;

// Where the pointer is: `x` of `width` across the screen's area, `y` of `height` down,
// counted from its top-left corner; outside the area is the nearest edge.
struct PointerPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What the host shows, for the mouse: text of `columns` by `rows` cells, or a picture
// of `lines` lines.
struct ScreenShape {
  bool picture = false;
  int columns = 80;
  int rows = 25;
  int lines = 0;
};

struct DriverPoint {
  int x = 0;
  int y = 0;
  bool operator==(const DriverPoint&) const = default;
};

// Over text the pointer is at the cell under it, as the driver reports cells; over a
// picture at its share of 640 across and the mode's lines down. Nothing for an area or
// screen of no size.
std::optional<DriverPoint> MapPointer(const PointerPlace& place, const ScreenShape& shape);

// A pointer `column`, `row` of a terminal whose screen begins at `origin_column`,
// `origin_row` and is `columns` by `rows` cells.
PointerPlace CellPlace(int column, int row, int origin_column, int origin_row, int columns,
                       int rows);
// A page's position in 1/65536ths of its canvas.
PointerPlace SharePlace(int x_share, int y_share);

// Moves the machine's mouse to the pointer and sets its buttons; false when the machine
// has no mouse or the pointer is nowhere on the screen.
bool DeliverPointer(Machine& machine, const PointerPlace& place, const ScreenShape& shape,
                    uint16_t buttons);

}  // namespace vpc::frontend

#endif  // VORK_VPC_FRONTEND_POINTER_H_
