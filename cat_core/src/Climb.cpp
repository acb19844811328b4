// Automatic climbing: walk to a window face, leap at one, or head for the nearer screen edge.
#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace catcore {

// The first two phases may decline even when they have candidates, but headForEdge commits to a
// move, so a grounded cat gets true.
bool Cat::climbAuto() {
  if (state != State::Ground) return false;
  if (climbFace()) return true;
  if (leapAtFace()) return true;
  headForEdge();
  return true;
}

namespace {

bool isClimbable(const Box& b) { return (b.flags & CAT_BOX_CLIMB) && b.x1 - b.x0 > 0; }

}  // namespace

// Gathers box faces the cat can reach on foot, then takes one 70% of the time. The walk goal
// brings it to the face and the pending climb says which face to take.
bool Cat::climbFace() {
  const double half = w() / 2, h_ = h();
  const Range r = bounds();
  faceCands.clear();
  const uint32_t nb = static_cast<uint32_t>(boxes.size());
  for (uint32_t i = 0; i < nb; ++i) {
    const Box& b = boxes[i];
    if (!isClimbable(b) || (support.box && b.id == support.id)) continue;
    // y grows downward. With h 100 and y 800, the box top must lie above 680 and its bottom below
    // 794, so the face can be gripped from the floor and is worth climbing.
    if (!(b.y0 < y - 1.2 * h_ && b.y1 > y - 6)) continue;
    // The cat's centre would stand half a width outside the face, and that spot must be within
    // bounds. The probe sits 2 inside the box edge at head height.
    const bool leftOk = b.x0 - half >= r.lo && !occluded(i, b.x0 + 2, y - h_);
    const bool rightOk = b.x1 + half <= r.hi && !occluded(i, b.x1 - 2, y - h_);
    int side = -1;
    if (x <= b.x0)
      side = leftOk ? 1 : -1;
    else if (x >= b.x1)
      side = rightOk ? 0 : -1;
    else if (x - b.x0 < b.x1 - x && leftOk)
      side = 1;
    else if (rightOk)
      side = 0;
    if (side < 0) continue;
    faceCands.push_back({b.id, side, side == 1 ? b.x0 - half : b.x1 + half});
  }
  if (faceCands.empty()) return false;
  // This draw happens only when a candidate exists, so an empty list leaves the random sequence
  // untouched.
  if (!(rng.next() < 0.7)) return false;
  const size_t n = faceCands.size();
  const size_t pick = std::min(static_cast<size_t>(rng.next() * n), n - 1);
  const FaceCandidate& c = faceCands[pick];
  setWalk({c.approach, std::fabs(c.approach - x) > 300, false});
  pending = PendingClimb{2, 0, c.side, 0, c.id};
  return true;
}

bool Cat::leapAtFace() {
  const double w_ = w(), h_ = h();
  const Area A = area(areaIndex(x, y - 1));
  leapCands.clear();
  const uint32_t nb = static_cast<uint32_t>(boxes.size());
  for (uint32_t i = 0; i < nb; ++i) {
    const Box& b = boxes[i];
    if (!isClimbable(b) || (support.box && b.id == support.id)) continue;
    if (!(b.y1 - b.y0 >= 1.1 * h_ && b.y1 >= A.y0 + 2 * h_ && b.y0 <= y - h_)) continue;
    // bt to bb is the stretch of wall to aim at. With h 100, an area from 0 to 1000 and a box from
    // 300 to 900, it runs from 420 to 900.
    const double bt = std::max(b.y0 + 1.2 * h_, A.y0 + 2 * h_);
    const double bb = std::min(b.y1, A.y1 - 4);
    if (!(bb > bt)) continue;
    const double m = (bt + bb) / 2 - h_ / 2;
    if (b.x0 > A.x0 + w_ && x < b.x0 && b.x0 - x < 700 && b.x0 < A.x1 - w_ && !occluded(i, b.x0 + 3, m))
      leapCands.push_back({b.id, 1, b.x0, bt, bb, std::fabs(b.x0 - x), i});
    else if (b.x1 > A.x0 + w_ && x > b.x1 && x - b.x1 < 700 && b.x1 < A.x1 - w_ &&
             !occluded(i, b.x1 - 3, m))
      leapCands.push_back({b.id, 0, b.x1, bt, bb, std::fabs(b.x1 - x), i});
  }
  if (leapCands.empty()) return false;
  if (!(rng.next() < 0.75)) return false;
  // Stable by distance: equal distances keep box order.
  std::sort(leapCands.begin(), leapCands.end(), [](const LeapCandidate& a, const LeapCandidate& b) {
    // std::sort does not keep equal items in order by itself, so the box index settles ties.
    return a.dist < b.dist || (!(b.dist < a.dist) && a.order < b.order);
  });
  const size_t n = leapCands.size();
  size_t pick = 0;
  // The nearest wall is taken 60% of the time; otherwise the draw covers the whole list, nearest
  // included. With two walls the nearest gets 80%.
  if (!(rng.next() < 0.6)) pick = std::min(static_cast<size_t>(rng.next() * n), n - 1);
  const LeapCandidate c = leapCands[pick];
  const double ty = c.bt + (c.bb - c.bt) * rng.next();
  // The aim is 0.3 of a width short of the wall, less than half a body, so the cat's side reaches
  // it. A face at 500 with w 100 and side 1 gives 470.
  jumpTo(c.side == 0 ? c.wallX + 0.3 * w_ : c.wallX - 0.3 * w_, ty);
  lastWall = LastWall{c.id, c.side};
  return true;
}

// From a box the cat leaps straight towards the edge; from the floor it walks there with a climb
// pending.
void Cat::headForEdge() {
  const double w_ = w(), h_ = h(), half = w_ / 2;
  const uint32_t ai = areaIndex(x, y - 1);
  const Area A = area(ai);
  const bool right = x >= (A.x0 + A.x1) / 2;
  if (support.box) {
    const double u = rng.next();
    // The target lies 40 beyond the area's edge and 40 to 160 above y, but no closer to the area's
    // top than one width.
    jumpTo(right ? A.x1 + 40 : A.x0 - 40, std::max(A.y0 + w_, y - 40 - 120 * u));
    return;
  }
  const double lo = A.y0 + half;
  // Keeps hi from falling below lo in a very low area, which the clamp further down relies on.
  const double hi = std::max(A.y1 - half, lo);
  leapTargets.clear();
  const uint32_t nb = static_cast<uint32_t>(boxes.size());
  for (uint32_t i = 0; i < nb; ++i) {
    const Box& b = boxes[i];
    // The box must reach into the 60% of the area on the chosen side. In an area 1000 wide
    // starting at 0, heading right needs a right end past 400.
    const bool reaches = right ? b.x1 > A.x0 + 0.4 * (A.x1 - A.x0) : b.x0 < A.x0 + 0.6 * (A.x1 - A.x0);
    if (!reaches || !(b.y0 < A.y1 - 1.5 * h_) || !standable(i, (b.x0 + b.x1) / 2)) continue;
    leapTargets.push_back({b.id, b.y0});
  }
  int kind = 0;
  double height;
  uint32_t boxId = 0;
  if (!leapTargets.empty() && rng.next() < 0.6) {
    const size_t n = leapTargets.size();
    const LeapTarget& t = leapTargets[std::min(static_cast<size_t>(rng.next() * n), n - 1)];
    // The climb stops half a width plus 10 above the box top, so a top at 500 with w 100 gives 440
    // before clamping.
    height = std::clamp(t.top - half - 10, lo, hi);
    kind = 1;
    boxId = t.id;
  } else {
    // With lo 50 and hi 950 the height falls between 130 and 890.
    height = lo + 80 + std::max(hi - lo - 140, 1.0) * rng.next();
  }
  const double gx = right ? A.x1 - half : A.x0 + half;
  setWalk({gx, std::fabs(gx - x) > 400, false});
  pending = PendingClimb{kind, ai, right ? 1 : 0, height, boxId};
}

}  // namespace catcore
