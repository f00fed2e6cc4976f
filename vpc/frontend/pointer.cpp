#include "vpc/frontend/pointer.h"

#include <algorithm>

#include "vpc/board/machine.h"
#include "vpc/mouse/mouse.h"

namespace vpc::frontend {

std::optional<DriverPoint> MapPointer(const PointerPlace& place, const ScreenShape& shape) {
  if (place.width <= 0 || place.height <= 0) return std::nullopt;
  if (shape.picture) {
    if (shape.lines <= 0) return std::nullopt;
    int64_t x = std::clamp(place.x, 0, place.width - 1);
    int64_t y = std::clamp(place.y, 0, place.height - 1);
    return DriverPoint{static_cast<int>(x * kDriverWidth / place.width),
                       static_cast<int>(y * shape.lines / place.height)};
  }
  if (shape.columns <= 0 || shape.rows <= 0) return std::nullopt;
  int64_t column = int64_t{place.x} * shape.columns / place.width;
  int64_t row = int64_t{place.y} * shape.rows / place.height;
  // A place left of or above the area divides towards zero: the first cell either way.
  column = std::clamp<int64_t>(place.x < 0 ? 0 : column, 0, shape.columns - 1);
  row = std::clamp<int64_t>(place.y < 0 ? 0 : row, 0, shape.rows - 1);
  return DriverPoint{static_cast<int>(column) * (kDriverWidth / shape.columns),
                     static_cast<int>(row) * kDriverPixelsPerRow};
}

PointerPlace CellPlace(int column, int row, int origin_column, int origin_row, int columns,
                       int rows) {
  return {column - origin_column, row - origin_row, columns, rows};
}

PointerPlace SharePlace(int x_share, int y_share) {
  return {x_share, y_share, kShareScale, kShareScale};
}

bool DeliverPointer(Machine& machine, const PointerPlace& place, const ScreenShape& shape,
                    uint16_t buttons) {
  MouseDriver& mouse = machine.mouse();
  if (!mouse.present()) return false;
  std::optional<DriverPoint> point = MapPointer(place, shape);
  if (!point) return false;
  mouse.HostMove(point->x, point->y);
  mouse.HostButtons(buttons);
  return true;
}

}  // namespace vpc::frontend
