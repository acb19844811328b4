// The cat_* functions: the handle, the input buffer, and the commands.
#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

using catcore::Area;
using catcore::Box;
using catcore::State;

// Body and brain get separate generators from one seed, and neither starts at 0. The brain's mixed
// value is 0 only for seed 0x5bd1e995 and is then replaced.
CatHandle::CatHandle(uint32_t seed) {
  cat.rng.s = seed != 0 ? seed : 0x9e3779b9u;
  const uint32_t b = seed ^ 0x5bd1e995u;
  brain.rng.s = b != 0 ? b : 0x9e3779b9u;
  // Reserved to the maximum so that refilling does not allocate; the lists they are swapped with
  // are reserved alike.
  scratchAreas.reserve(CAT_MAX_AREAS);
  scratchBoxes.reserve(CAT_MAX_BOXES);
}

namespace {

bool isFinite(double a) { return std::isfinite(a); }
bool isFinite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// Truncation toward zero with saturation; not-a-number gives 0.
uint32_t toU32(double v) {
  // The negated test also catches not-a-number, and the next one keeps the cast in range, since
  // converting an out-of-range double is undefined.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

}  // namespace

extern "C" {

CatHandle* cat_new(uint32_t seed) {
  // An exception must not leave a C function, so running out of memory ends the process.
  try {
    return new CatHandle(seed);
  } catch (const std::bad_alloc&) {
    std::abort();
  }
}

void cat_free(CatHandle* h) { delete h; }

double* cat_buf(CatHandle* h) { return h->buf; }

uint32_t cat_buf_len(void) { return CAT_BUF_LEN; }

void cat_param(CatHandle* h, uint32_t id, double value) {
  if (id >= CAT_P_COUNT) return;
  if (id == CAT_P_PASS_THROUGH) {
    h->cat.p[id] = value != 0 ? 1 : 0;
    return;
  }
  if (!isFinite(value)) return;  // a broken value would poison every later step
  h->cat.p[id] = value;
}

void cat_set_areas(CatHandle* h, uint32_t n) {
  if (n == 0) return;
  n = std::min(n, CAT_MAX_AREAS);
  // Built aside and swapped in whole, so input without a usable record leaves the current areas as
  // they were.
  auto& s = h->scratchAreas;
  s.clear();
  for (uint32_t i = 0; i < n; ++i) {
    const double* r = h->buf + i * CAT_AREA_DOUBLES;
    // Skipping a record moves later ones down, so an area's index can differ from its place in the
    // buffer.
    if (!isFinite(r[0], r[1]) || !isFinite(r[2], r[3])) continue;
    s.push_back(Area{r[0], r[1], r[2], r[3]});
  }
  if (s.empty()) return;  // the area list is never empty
  h->cat.areas.swap(s);
}

void cat_set_boxes(CatHandle* h, uint32_t n) {
  n = std::min(n, CAT_MAX_BOXES);
  // An empty result is accepted here, unlike for areas: a cat standing on a vanished box falls at
  // its next step.
  auto& s = h->scratchBoxes;
  s.clear();
  for (uint32_t i = 0; i < n; ++i) {
    const double* r = h->buf + i * CAT_BOX_DOUBLES;
    // The id and flags need no check, because toU32() turns any double into a valid integer.
    if (!isFinite(r[1], r[2]) || !isFinite(r[3], r[4])) continue;
    s.push_back(Box{r[1], r[2], r[3], r[4], toU32(r[0]), toU32(r[5])});
  }
  h->cat.boxes.swap(s);
}

uint32_t cat_step(CatHandle* h, double dt) { return h->cat.step(dt); }

const double* cat_pose(CatHandle* h) {
  const catcore::Cat& c = h->cat;
  const catcore::Pose p = c.pose();
  const catcore::Range r = c.bounds();
  double* o = h->pose;
  o[0] = p.cx;
  o[1] = p.cy;
  o[2] = p.angle;
  o[3] = p.flip ? 1 : 0;
  o[4] = p.sx;
  o[5] = p.sy;
  o[6] = p.fx;
  o[7] = p.fy;
  o[8] = p.state;
  o[9] = p.moving;
  o[10] = p.support;
  o[11] = p.vx;
  o[12] = p.vy;
  o[13] = p.boxFace ? 1 : 0;
  o[14] = p.left ? 1 : 0;
  o[15] = p.hx;
  o[16] = p.hy;
  // An area narrower than the body gives lo above hi: 50 points for a body of 96 gives 48 and 2,
  // written as 2 and 48.
  o[17] = std::min(r.lo, r.hi);
  o[18] = std::max(r.lo, r.hi);
  o[19] = 0;
  return o;
}

void cat_place(CatHandle* h, double x, double y) {
  if (!isFinite(x, y)) return;
  catcore::Cat& c = h->cat;
  c.x = x;
  c.y = y;
  c.vx = c.vy = 0;
  // The body falls from rest; dropping the walk, the pending climb and the last wall keeps older
  // moves from steering it.
  c.state = State::Air;
  c.walk.reset();
  c.pending.reset();
  c.lastWall.reset();
}

void cat_walk_to(CatHandle* h, int32_t run, double x) {
  catcore::Cat& c = h->cat;
  if (c.state != State::Ground || !isFinite(x)) return;
  // A climb waiting for the old goal must not start at the new one.
  c.pending.reset();
  c.setWalk({x, run != 0, false});
}

void cat_walk_off(CatHandle* h, int32_t run, double direction) {
  catcore::Cat& c = h->cat;
  if (c.state != State::Ground) return;
  c.pending.reset();
  // The goal is a million points away and marked offscreen, so walkStep() does not clamp it to the
  // floor. A direction of -0.0 counts as left.
  c.setWalk({c.x + (std::signbit(direction) ? -1e6 : 1e6), run != 0, true});
}

void cat_stop(CatHandle* h) {
  // Only intentions are dropped; a fall, climb or flight goes on.
  h->cat.walk.reset();
  h->cat.pending.reset();
}

void cat_face(CatHandle* h, int32_t left) { h->cat.left = left != 0; }

void cat_grab(CatHandle* h, double x, double y) {
  if (!isFinite(x, y)) return;
  catcore::Cat& c = h->cat;
  // Must run while the state is still Climb: it restores the feet coordinates that the grab offset
  // is measured from.
  c.leaveWall();
  c.state = State::Held;
  c.walk.reset();
  c.pending.reset();
  c.lastWall.reset();
  // Keeps the hold point: feet at 100 grabbed at 110 store -10, so a drag to 200 puts them at 190.
  c.grabDx = c.x - x;
  c.grabDy = c.y - y;
}

void cat_drag(CatHandle* h, double x, double y) {
  catcore::Cat& c = h->cat;
  if (c.state != State::Held || !isFinite(x, y)) return;
  c.x = x + c.grabDx;
  c.y = y + c.grabDy;
}

void cat_release(CatHandle* h, double vx, double vy) {
  catcore::Cat& c = h->cat;
  if (c.state != State::Held) return;
  // A broken velocity still lets go, from rest in that direction.
  c.vx = isFinite(vx) ? std::clamp(vx, -2600.0, 2600.0) : 0;
  c.vy = isFinite(vy) ? std::clamp(vy, -2200.0, 2200.0) : 0;
  c.state = State::Air;
}

void cat_fix_at(CatHandle* h, double x, double y) {
  if (!isFinite(x, y)) return;
  catcore::Cat& c = h->cat;
  c.leaveWall();
  c.x = x;
  c.y = y;
  c.state = State::Fixed;
  c.walk.reset();
  c.pending.reset();
}

void cat_unfix(CatHandle* h) {
  catcore::Cat& c = h->cat;
  if (c.state != State::Fixed) return;
  c.state = State::Air;
  // Fixing the body leaves its old velocity in place, so it is cleared before the fall.
  c.vx = c.vy = 0;
}

void cat_fly_fix(CatHandle* h, double x, double y) {
  if (isFinite(x, y)) h->cat.fly(true, x, y);
}

void cat_hop_to(CatHandle* h, double x, double y) {
  // This flight ends in the air just above the target, and stepAir() does the landing.
  if (isFinite(x, y)) h->cat.fly(false, x, y);
}

int32_t cat_climb_auto(CatHandle* h) { return h->cat.climbAuto() ? 1 : 0; }

void cat_poke(CatHandle* h, double amount) {
  if (isFinite(amount)) h->cat.soft.v += amount;
}

uint32_t cat_think(CatHandle* h, int32_t host, double dt, double host_x, double host_y) {
  return h->brain.think(h->cat, host != 0, dt, host_x, host_y);
}

}  // extern "C"
