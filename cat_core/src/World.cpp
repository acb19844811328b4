// World queries: which area a point belongs to, hidden points, standable tops, wall lines.
#include "Engine.h"

#include <algorithm>

namespace catcore {

// Tries three rules in turn: the area holding the point, then the first one spanning px at any
// height, then the nearest sideways. Edges are inclusive, so a shared edge goes to the lower
// index. With no areas the result is 0.
uint32_t Cat::areaIndex(double px, double py) const {
  const uint32_t n = static_cast<uint32_t>(areas.size());
  for (uint32_t i = 0; i < n; ++i) {
    const Area& a = areas[i];
    if (a.x0 <= px && px <= a.x1 && a.y0 <= py && py <= a.y1) return i;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const Area& a = areas[i];
    if (a.x0 <= px && px <= a.x1) return i;
  }
  uint32_t best = 0;
  double bestD = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Area& a = areas[i];
    const double d = px < a.x0 ? a.x0 - px : (px > a.x1 ? px - a.x1 : 0);
    if (i == 0 || d < bestD) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

// An index out of range falls back to the first area, so the list must not be empty.
const Area& Cat::area(uint32_t i) const { return i < areas.size() ? areas[i] : areas[0]; }

// Only boxes listed before i can hide the point, so list order acts as front to back.
bool Cat::occluded(uint32_t i, double px, double py) const {
  const uint32_t n = std::min<uint32_t>(i, static_cast<uint32_t>(boxes.size()));
  for (uint32_t j = 0; j < n; ++j) {
    const Box& b = boxes[j];
    if ((b.flags & CAT_BOX_HIDE) && b.x0 <= px && px <= b.x1 && b.y0 <= py && py <= b.y1) return true;
  }
  return false;
}

// The top needs 0.6 of a body height below the area's upper edge: at height 50, at least 30.
bool Cat::standable(uint32_t i, double px) const {
  const Box& b = boxes[i];
  if (!(b.flags & CAT_BOX_STAND) || !(b.x1 - b.x0 > 0)) return false;
  const Area& a = area(areaIndex(px, b.y0 + 1));
  if (b.y0 - 0.6 * h() < a.y0) return false;
  if (b.y0 > a.y1 - 4) return false;
  return !occluded(i, px, b.y0 + 2);
}

int Cat::findBox(uint32_t id) const {
  const int n = static_cast<int>(boxes.size());
  for (int i = 0; i < n; ++i)
    if (boxes[i].id == id) return i;
  return -1;
}

// Side 0 is a box's right edge but an area's left edge; either way the body is to the right of the
// line. A wall that no longer exists gives no value.
std::optional<double> Cat::wallLine(const Wall& wall) const {
  if (wall.box) {
    const int i = findBox(wall.id);
    if (i < 0) return std::nullopt;
    return wall.side == 0 ? boxes[i].x1 : boxes[i].x0;
  }
  if (wall.id >= areas.size()) return std::nullopt;
  return wall.side == 0 ? areas[wall.id].x0 : areas[wall.id].x1;
}

}  // namespace catcore
