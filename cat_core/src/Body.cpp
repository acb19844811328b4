// The body step: walking and screen changes on the ground, the air with its catches,
// bounces and landings, climbing with its end-of-climb choice, flights, and the moves.
#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace catcore {

namespace {

constexpr double kTwoPi = 6.283185307179586;

double moveToward(double from, double to, double limit) {
  // A negative or not-a-number speed gives an empty move.
  if (!(limit > 0)) limit = 0;
  return from + std::clamp(to - from, -limit, limit);
}

}  // namespace

// Indexed by the CAT_P_ ids: a value left out would shift the later ones and leave the last at 0.
static const double kDefaults[CAT_P_COUNT] = {
    96,   64,   60,  180,  1800, 70,   0.85, 1800, 0,    0.74, 420,  13,   0.85, 1.5, 300,
    6.5,  4.5,  1.5, 500,  5,    0.16, 9000, 0.7,  1.35, 0.28, 1.4,  260,  0.55, 1.12};

Cat::Cat() {
  std::copy(kDefaults, kDefaults + CAT_P_COUNT, p);
  areas.reserve(CAT_MAX_AREAS);
  // An area exists from the start, because the steps below read the list without checking for an
  // empty one.
  areas.push_back({0, 0, 1280, 800});
  boxes.reserve(CAT_MAX_BOXES);
  faceCands.reserve(CAT_MAX_BOXES);
  leapCands.reserve(CAT_MAX_BOXES);
  leapTargets.reserve(CAT_MAX_BOXES);
}

Range Cat::bounds() const {
  const double half = w() / 2;
  if (state != State::Ground) {
    const Area& a = area(areaIndex(x, y));
    return {a.x0 + half, a.x1 - half};
  }
  if (support.box) {
    const Area& a = area(areaIndex(x, y - 1));
    const int i = findBox(support.id);
    if (i < 0) return {a.x0 + half, a.x1 - half};
    const Box& b = boxes[i];
    // The body may overhang a box: with width 96 its centre stops 28.8 points from the box's side
    // but 48 from the screen's, whichever is tighter.
    return {std::max(a.x0 + half, b.x0 + 0.6 * half), std::min(a.x1 - half, b.x1 - 0.6 * half)};
  }
  // Screens side by side with gaps of at most 4 points form one floor.
  const Area& a = area(support.id);
  double L = a.x0, R = a.x1;
  // Repeats until a pass adds nothing, since one added screen can bring another into reach. Each
  // join widens the span, so the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (const Area& b : areas) {
      if (!(b.y1 >= a.y0 && b.y0 <= a.y1)) continue;
      if (std::fabs(b.x0 - R) <= 4 && b.x1 > R) {
        R = b.x1;
        changed = true;
      }
      if (std::fabs(b.x1 - L) <= 4 && b.x0 < L) {
        L = b.x0;
        changed = true;
      }
    }
  }
  return {L + half, R - half};
}

void Cat::newGait() {
  const double u1 = rng.next();
  const double u2 = rng.next();
  gait = p[CAT_P_GAIT_MIN] + (p[CAT_P_GAIT_MAX] - p[CAT_P_GAIT_MIN]) * u1;
  phase = 6.28 * u2;
}

double Cat::gaitWobble() const {
  return 1 + p[CAT_P_GAIT_WOBBLE] * std::sin(kTwoPi * p[CAT_P_GAIT_WOBBLE_HZ] * clock + phase) +
         0.1 * std::sin(kTwoPi * 0.37 * clock + 2 * phase);
}

double Cat::walkSpeed(bool run) const {
  // The floor of 0.2 keeps the cat moving forward even if the tuning makes the wobble zero or
  // negative.
  return (run ? p[CAT_P_RUN_SPEED] : p[CAT_P_WALK_SPEED]) * std::max(0.2, gait * gaitWobble());
}

double Cat::climbSpeed() const {
  // Climbs in pulses: the last factor swings between 0.3 and 1.2 every 1.25 s, so a speed of 70
  // varies from 21 to 84 before the gait is applied.
  return p[CAT_P_CLIMB_SPEED] * gait * gaitWobble() *
         (0.3 + 0.9 * (0.5 + 0.5 * std::sin(5.026548245743669 * clock)));
}

void Cat::setWalk(const WalkGoal& goal) {
  // A new target at the same pace keeps the gait, so moving the goal often does not make the speed
  // jump.
  if (!walk || walk->run != goal.run) newGait();
  left = goal.x < x;
  walk = goal;
}

// Callers put y on the surface first. The squash reads state and vy before both are overwritten: a
// fall at 900 gives 1.5 + 900 / 300 = 4.5, capped at 6.5.
void Cat::landOn(const Support& s) {
  if (state == State::Air)
    soft.v += std::min(p[CAT_P_LAND_MAX], p[CAT_P_LAND_BASE] + std::fabs(vy) / p[CAT_P_LAND_PER_SPEED]);
  state = State::Ground;
  support = s;
  offset = 0;
  if (s.box) {
    const int i = findBox(s.id);
    // Kept relative to the box's left side, so the cat rides along when the box moves.
    if (i >= 0) offset = x - boxes[i].x0;
  }
  vx = vy = 0;
  lastWall.reset();
  walk.reset();
  events |= CAT_EV_LANDED;
}

void Cat::groundOnFloor(uint32_t index) {
  state = State::Ground;
  support = {false, index};
  offset = 0;
  vx = vy = 0;
  walk.reset();
  lastWall.reset();
}

// During a climb the position is climb.c, the body's centre along the wall, while x and y go
// stale. This restores feet coordinates, so it must run before the state changes. Side 0 puts the
// body right of the line, side 1 left of it.
void Cat::leaveWall() {
  if (state != State::Climb) return;
  const double half = w() / 2;
  const double line = wallLine(climb.wall).value_or(x);
  x = climb.wall.side == 0 ? line + half : line - half;
  y = climb.c + h() / 2;
}

// From a climb, leaveWall() has to come first, or the fall starts from the stale x and y.
void Cat::fallFromRest() {
  state = State::Air;
  vx = vy = 0;
  walk.reset();
  pending.reset();
  events |= CAT_EV_LOST;
}

// a is the starting centre along the wall; b is the target and counts only for screen edges. A
// catch from the air squashes by the sideways speed, read before it is cleared: 1000 gives 1.5 +
// 1000 / 500 = 3.5, capped at 5.
void Cat::startClimb(const Wall& wall, bool follow, uint32_t followBox, double a, double b) {
  const double half = w() / 2;
  if (state == State::Air) {
    soft.v += std::min(p[CAT_P_WALL_MAX], p[CAT_P_WALL_BASE] + std::fabs(vx) / p[CAT_P_WALL_PER_SPEED]);
    events |= CAT_EV_WALL_CATCH;
  }
  ClimbState cs;
  cs.wall = wall;
  cs.follow = follow;
  cs.followBox = followBox;
  if (wall.box) {
    const int i = findBox(wall.id);
    const double T = i >= 0 ? boxes[i].y0 : 0;
    const Area& A = area(areaIndex(x, T + 1));
    // At the highest centre 4 points of the body remain below the box top: T = 300 gives 256 for
    // width 96, unless the screen's upper edge forces it lower.
    const double lo = std::max(T - half + 4, A.y0 + half);
    const double hi = std::max(A.y1 - half, lo);
    cs.c = std::clamp(a, lo, hi);
    cs.target = lo;  // a box face is always climbed toward its top
    cs.top = T;
  } else {
    const Area& A = area(wall.id);
    const double lo = A.y0 + half;
    const double hi = std::max(A.y1 - half, lo);
    cs.c = std::min(a, hi);
    cs.target = std::clamp(b, lo, hi);
    cs.top = 0;
  }
  state = State::Climb;
  climb = cs;
  walk.reset();
  pending.reset();
  lastWall.reset();
  vx = vy = 0;
  newGait();
}

void Cat::runPending(const PendingClimb& pc) {
  // The climbing body lies along the wall, so its centre is half its width above the feet, not
  // half its height.
  const double a = y - w() / 2;
  if (pc.kind == 2) {
    // The box may have gone during the walk; the cat then stays on the ground.
    if (findBox(pc.box) >= 0) startClimb({true, pc.box, pc.side}, false, 0, a, a);
    return;
  }
  startClimb({false, pc.area, pc.side}, pc.kind == 1, pc.box, a, pc.height);
}

void Cat::jumpTo(double tx, double ty) {
  leaveWall();
  const double dx = tx - x, dy = ty - y;
  // Flight time grows with distance from 0.45 to 0.95 s, and the speeds follow from it under plain
  // gravity. For dx 300 and dy -400 the distance is 500, T is 0.7625, vx about 393 and vy about
  // -1211.
  const double T = std::min(std::sqrt(dx * dx + dy * dy) / 1600, 0.5) + 0.45;
  vx = dx / T;
  vy = (dy - p[CAT_P_GRAVITY] / 2 * T * T) / T;
  state = State::Air;
  walk.reset();
  pending.reset();
  lastWall.reset();
  left = dx < 0;
  soft.v -= p[CAT_P_JUMP_STRETCH];
}

void Cat::jumpOffWall(int side) {
  leaveWall();
  state = State::Air;
  const double speed = 250 + 350 * rng.next();
  vx = side == 0 ? speed : -speed;
  vy = -300;
  left = side == 1;
  soft.v -= p[CAT_P_JUMP_STRETCH];
  events |= CAT_EV_LEAP;
}

void Cat::fly(bool fix, double tx, double ty) {
  leaveWall();
  const double D = std::sqrt((tx - x) * (tx - x) + (ty - y) * (ty - y));
  left = tx < x;
  // 450 points take 0.5 s; the limits are 0.35 and 0.9 s.
  flight = {x, y, tx, ty, clock, std::clamp(D / 900, 0.35, 0.9), fix};
  state = State::Flying;
  walk.reset();
  pending.reset();
  lastWall.reset();
  soft.v -= p[CAT_P_JUMP_STRETCH];
}

uint32_t Cat::step(double dt) {
  if (!std::isfinite(dt) || dt < 0) dt = 0;
  // After a stall the body loses time instead of making one huge move.
  if (dt > 0.05) dt = 0.05;
  clock += dt;
  springStep(dt, state == State::Air, vy);
  switch (state) {
    case State::Ground:
      if (support.box)
        stepGroundBox(dt);
      else
        stepGroundFloor(dt);
      break;
    case State::Air: stepAir(dt); break;
    case State::Climb: stepClimb(dt); break;
    case State::Flying: stepFlying(); break;
    case State::Held:
    case State::Fixed: break;
  }
  // Runs before events is cleared, since it reads CAT_EV_CLIMB_OVER to choose a blend.
  bookkeeping();
  const uint32_t ev = events;
  events = 0;
  return ev;
}

void Cat::stepFlying() {
  const Flight& f = flight;
  const double u = std::min((clock - f.t0) / f.dur, 1.0);
  const double L = 0.15 * std::fabs(f.x1 - f.x0) + 60;
  x = f.x0 + (f.x1 - f.x0) * u;
  // A straight line plus an arc that is 0 at both ends and L high halfway: 400 points sideways
  // give L = 120.
  y = f.y0 + (f.y1 - f.y0) * u - 4 * L * u * (1 - u);
  if (u >= 1) {
    events |= CAT_EV_FLIGHT_END;
    x = f.x1;
    if (f.fix) {
      y = f.y1;
      state = State::Fixed;
    } else {
      // A hop ends 3 points above the target and moving down, so stepAir() crosses the surface and
      // lands as after any fall.
      state = State::Air;
      vx = 0;
      vy = 450;
      y = f.y1 - 3;
    }
  }
}

void Cat::stepGroundBox(double dt) {
  const int i = findBox(support.id);
  if (i < 0) {
    fallFromRest();
    return;
  }
  const Box& b = boxes[i];
  x = b.x0 + offset;
  y = b.y0;
  // A box that shrank under the feet no longer carries them.
  if (!standable(static_cast<uint32_t>(i), x) || x < b.x0 || x > b.x1) {
    fallFromRest();
    return;
  }
  walkStep(dt);
}

void Cat::stepGroundFloor(double dt) {
  // The id is an index here, so a shorter screen list can leave it out of range.
  if (support.id >= areas.size()) {
    fallFromRest();
    return;
  }
  const Area A = areas[support.id];
  if (x < A.x0 || x > A.x1) {
    const uint32_t n = static_cast<uint32_t>(areas.size());
    for (uint32_t j = 0; j < n; ++j) {
      if (j == support.id) continue;
      const Area& B = areas[j];
      // The next screen must contain x and overlap the old one in height. If none does, the old
      // floor stays in use, so an offscreen walk goes on past the edge.
      if (!(B.x0 <= x && x <= B.x1 && B.y1 >= A.y0 && B.y0 <= A.y1)) continue;
      // Floors more than 140 points apart are crossed by a hop to a spot 30 points plus half a
      // body inside the new screen.
      if (std::fabs(B.y1 - A.y1) > 140 && !(walk && walk->offscreen)) {
        const double half = w() / 2;
        fly(false, x > A.x1 ? B.x0 + half + 30 : B.x1 - half - 30, B.y1);
        return;
      }
      support.id = j;
      break;
    }
  }
  const double F = areas[support.id].y1;
  // Small differences close at 600 points per second, 10 per frame at 60 Hz; beyond 200 the feet
  // move at once.
  if (std::fabs(F - y) > 200)
    y = F;
  else
    y = moveToward(y, F, 600 * dt);
  walkStep(dt);
}

void Cat::walkStep(double dt) {
  if (clock < holdUntil || !walk) return;
  const Range r = bounds();
  double g = walk->x;
  // std::clamp needs ordered limits, and bounds() can return them reversed on a narrow surface.
  if (!walk->offscreen) g = std::clamp(g, std::min(r.lo, r.hi), std::max(r.lo, r.hi));
  const double d = g - x;
  const double nx = moveToward(x, g, walkSpeed(walk->run) * dt);
  // Without this, stepGroundBox() would put the cat back at its old place on the next step.
  if (support.box) offset += nx - x;
  x = nx;
  if (std::fabs(d) > 0.5) left = d < 0;
  // d is the distance before the move, so arrival is reported by a step that begins within 2
  // points.
  if (std::fabs(d) < 2) {
    walk.reset();
    events |= CAT_EV_GOAL;
    const std::optional<PendingClimb> pc = pending;
    pending.reset();
    if (pc) runPending(*pc);
  }
}

void Cat::stepAir(double dt) {
  const double w_ = w(), h_ = h(), half = w_ / 2;
  const double catchMax = p[CAT_P_CATCH_MAX_SPEED];
  // With the defaults, gravity drops to 0.55 while vertical speed is under 260, so the cat hangs
  // at the top of a jump; faster falls use 1.12.
  const double k = std::fabs(vy) < p[CAT_P_APEX_BAND] ? p[CAT_P_APEX_GRAVITY]
                   : vy > 0                          ? p[CAT_P_FALL_GRAVITY]
                                                     : 1.0;
  vy += p[CAT_P_GRAVITY] * k * dt;
  vx *= std::pow(std::max(p[CAT_P_AIR_DRAG], 0.0), dt);  // below 0 would give not a number
  // The old position lets faces and tops be found by crossing, even when one step goes past them.
  const double xo = x, yo = y;
  x += vx * dt;
  y += vy * dt;

  // Box faces crossed in this step.
  const uint32_t nb = static_cast<uint32_t>(boxes.size());
  for (uint32_t i = 0; i < nb; ++i) {
    const Box& b = boxes[i];
    if (!(b.flags & CAT_BOX_CLIMB) || !(b.x1 - b.x0 > 0)) continue;
    int side;
    // The body's leading edge is taken 0.35 of its width from the centre. Side 1 is the box's left
    // face, side 0 its right.
    if (xo + 0.35 * w_ <= b.x0 + 1 && x + 0.35 * w_ >= b.x0)
      side = 1;
    else if (xo - 0.35 * w_ >= b.x1 - 1 && x - 0.35 * w_ <= b.x1)
      side = 0;
    else
      continue;
    // When lastWall names this box, only the named face counts, and touching it is a sure catch
    // without a random draw.
    if (lastWall && lastWall->id == b.id && lastWall->side != side) continue;
    if (!(b.y0 + 0.6 * h_ < y && y < b.y1 + 0.6 * h_)) continue;
    if (occluded(i, side == 1 ? b.x0 + 3 : b.x1 - 3, y - h_ / 2)) continue;
    bool caught = false;
    if (lastWall && lastWall->id == b.id && lastWall->side == side)
      caught = true;
    else if (std::fabs(vx) <= catchMax)
      caught = rng.next() < p[CAT_P_CATCH_CHANCE];
    if (caught) {
      left = side == 0;
      const double c = std::min(y, b.y1 + h_ / 2) - w_ / 2;
      startClimb({true, b.id, side}, false, 0, c, c);
      return;
    }
    // A missed catch bounces: the body is set clear of the face, and a speed of 500 becomes -200.
    x = side == 1 ? b.x0 - half : b.x1 + half;
    vx *= -0.4;
  }

  // Screen edges: left, then right.
  const uint32_t ai = areaIndex(xo, yo);
  const Area A = area(ai);
  for (int side = 0; side < 2; ++side) {
    const bool touched = side == 0 ? x < A.x0 + half : x > A.x1 - half;
    if (!touched) continue;
    bool open = false;
    for (uint32_t j = 0; j < areas.size() && !open; ++j) {
      if (j == ai) continue;
      const Area& B = areas[j];
      if (B.x0 <= x && x <= B.x1 && (side == 0 ? B.x1 <= A.x0 + 1 : B.x0 >= A.x1 - 1)) open = true;
    }
    if (open) continue;
    if (passThrough() && std::fabs(vx) > catchMax) continue;
    if (std::fabs(vx) <= catchMax && A.y0 + h_ < y && y < A.y1 - h_) {
      if (rng.next() < p[CAT_P_CATCH_CHANCE]) {
        startClimb({false, ai, side}, false, 0, y - h_ / 2, y - h_ / 2);
        const double u2 = rng.next();
        // Set after startClimb(), which replaces the whole climb state.
        if (state == State::Climb) climb.pauseUntil = clock + 0.5 + u2;
        return;
      }
    }
    // The sign comes from the side rather than a flip, so a body already moving inward is not sent
    // back out.
    if (side == 0) {
      x = A.x0 + half;
      vx = 0.4 * std::fabs(vx);
    } else {
      x = A.x1 - half;
      vx = -0.4 * std::fabs(vx);
    }
  }

  if (!passThrough()) {
    double L = areas[0].x0, R = areas[0].x1;
    for (const Area& a : areas) {
      L = std::min(L, a.x0);
      R = std::max(R, a.x1);
    }
    x = std::clamp(x, L + half, std::max(R - half, L + half));
  }

  if (vy < 0 && y - h_ < A.y0 && !passThrough()) {
    y = A.y0 + h_;
    vy = 0.3 * std::fabs(vy);
  }

  // Only a falling body lands, so a jump can rise through box tops.
  if (!(vy > 0)) return;
  int best = -1;
  for (uint32_t i = 0; i < nb; ++i) {
    const Box& b = boxes[i];
    if (!(yo <= b.y0 + 2 && y >= b.y0)) continue;
    if (!(b.x0 + 8 <= x && x <= b.x1 - 8)) continue;
    // Of several tops crossed in one step the highest wins; at equal height the box further front
    // stays.
    if (best >= 0 && !(b.y0 < boxes[best].y0)) continue;
    if (!standable(i, x)) continue;
    best = static_cast<int>(i);
  }
  if (best >= 0) {
    y = boxes[best].y0;
    landOn({true, boxes[best].id});
    return;
  }
  const uint32_t bi = areaIndex(x, yo);
  const Area& B = area(bi);
  if (y >= B.y1 && B.x0 - half <= x && x <= B.x1 + half) {
    y = B.y1;
    landOn({false, bi});
  }
}

void Cat::stepClimb(double dt) {
  if (!wallLine(climb.wall)) {
    leaveWall();
    fallFromRest();
    return;
  }
  if (climb.wall.box)
    stepClimbBox(dt);
  else
    stepClimbEdge(dt);
}

void Cat::stepClimbBox(double dt) {
  const double w_ = w(), half = w_ / 2;
  const int side = climb.wall.side;
  const int bi = findBox(climb.wall.id);
  const Box B = boxes[bi];
  const Area A = area(areaIndex(x, std::max(B.y0, 0.0)));
  if (!(B.x1 - B.x0 > 0) || B.y1 < A.y0 || B.y0 > A.y1) {
    leaveWall();
    fallFromRest();
    return;
  }
  // Carries the cat with a box that moves up or down: a top going from 300 to 280 lifts c by 20.
  const double delta = B.y0 - climb.top;
  double c = climb.c + delta;
  climb.top = B.y0;
  const double lo = std::max(B.y0 - half + 4, A.y0 + half);

  if (B.y0 - half + 4 >= A.y0 + half) {
    // The top is on screen: head for it, whatever the target and pause say.
    const double goal = std::min(lo + 0.55 * w_, std::max(A.y1 - half, lo));
    c = std::min(c, A.y1 - half);
    if (std::fabs(goal - c) > 1) {
      climb.c = moveToward(c, goal, climbSpeed() * dt);
      climb.target = goal;
      return;
    }
    climb.c = c;
    const double xp = side == 0 ? B.x1 - 0.4 * w_ : B.x0 + 0.4 * w_;
    if (!standable(static_cast<uint32_t>(bi), xp)) {
      leaveWall();
      fallFromRest();
      return;
    }
    x = xp;
    y = B.y0;
    left = side == 0;
    // landOn() squashes only from the air, so a fixed amount is added here, as for a fall at 300:
    // 1.5 + 1 = 2.5.
    soft.v += std::min(p[CAT_P_LAND_MAX], p[CAT_P_LAND_BASE] + 300 / p[CAT_P_LAND_PER_SPEED]);
    landOn({true, B.id});
    events |= CAT_EV_CLIMB_OVER;
    return;
  }

  // From here on the top is too high to climb over, so the cat moves between the screen's upper
  // edge and the nearer of the floor and the box's foot.
  const double hi = std::max(std::min(A.y1, B.y1) - half, lo);
  climb.target = std::clamp(climb.target + delta, lo, hi);
  c = std::clamp(c, lo, hi);
  climb.c = c;
  if (clock < climb.pauseUntil) return;
  if (std::fabs(climb.target - c) > 1) {
    climb.c = moveToward(c, climb.target, climbSpeed() * dt);
    return;
  }
  if (c >= hi - 1) {
    // A box ending more than 2 points above the floor leaves a gap, so the cat leaps; otherwise it
    // steps off.
    if (B.y1 < A.y1 - 2) {
      jumpOffWall(side);
    } else {
      leaveWall();
      y = A.y1;
      left = side == 1;
      groundOnFloor(areaIndex(x, A.y1 - 1));
      events |= CAT_EV_STEP_OFF;
    }
    return;
  }
  endOfClimbChoice(c, lo, hi);
}

void Cat::stepClimbEdge(double dt) {
  const double half = w() / 2;
  const int side = climb.wall.side;
  const Area A = areas[climb.wall.id];
  const double lo = A.y0 + half;
  const double hi = std::max(A.y1 - half, lo);
  // Screens can change during a climb, so the target is fitted again on each step.
  climb.target = std::clamp(climb.target, lo, hi);
  if (clock < climb.pauseUntil) return;
  const double c = climb.c;
  if (std::fabs(climb.target - c) > 1) {
    climb.c = moveToward(c, climb.target, climbSpeed() * dt);
    return;
  }
  if (climb.follow) {
    const int bi = findBox(climb.followBox);
    if (bi >= 0) {
      const Box B = boxes[bi];
      const double u = rng.next();
      // On a box 400 wide, d runs from 48 to 220 points in from the near side; a box no wider than
      // the body gives exactly half.
      const double d = half + std::max(std::min(B.x1 - B.x0 - half, 220.0) - half, 0.0) * u;
      double xp = side == 0 ? B.x0 + d : B.x1 - d;
      leaveWall();
      const double a = A.x0 + half, b = A.x1 - half;
      xp = std::clamp(xp, std::min(a, b), std::max(a, b));
      jumpTo(xp, B.y0);
      events |= CAT_EV_LEAP;
      return;
    }
  }
  if (c >= hi - 1) {
    x = side == 0 ? A.x0 + half : A.x1 - half;
    y = A.y1;
    left = side == 1;
    groundOnFloor(climb.wall.id);
    events |= CAT_EV_STEP_OFF;
    return;
  }
  endOfClimbChoice(c, lo, hi);
}

void Cat::endOfClimbChoice(double c, double lo, double hi) {
  // One draw decides: below 0.3 rest, below 0.55 climb down, below 0.72 climb up if there is room,
  // otherwise jump. Without room the jump's share grows from 0.28 to 0.45.
  const double u = rng.next();
  if (u < 0.3) {
    // The target stays at c, so when the pause of 1 to 3.5 s ends the choice is drawn again.
    climb.target = c;
    climb.pauseUntil = clock + 1 + 2.5 * rng.next();
  } else if (u < 0.55) {
    climb.target = hi;
  } else if (u < 0.72 && c - lo > 120) {
    // Goes up at least 60 points: with 200 of room, the target lies between lo and lo + 140.
    climb.target = lo + (c - lo - 60) * rng.next();
  } else {
    jumpOffWall(climb.wall.side);
  }
}

void Cat::startBlend(BlendKind kind, double dur, double cx, double cy) {
  blend = Blend{kind, clock, dur, lastFx, lastFy, lastAngle, cx, cy};
}

void Cat::bookkeeping() {
  if (blend) {
    // OverTheTop is kept a second beyond its duration, so 1.1 s ends after 2.1.
    const double end = blend->t0 + blend->dur + (blend->kind == BlendKind::OverTheTop ? 1 : 0);
    if (clock >= end) blend.reset();
  }
  const bool nowGround = state == State::Ground;
  const bool nowAir = state == State::Air;
  const bool nowClimb = state == State::Climb;
  const std::optional<double> line = nowClimb ? wallLine(climb.wall) : std::nullopt;
  if (nowClimb && prevGround) {
    if (line) startBlend(BlendKind::GroundToWall, 0.5, *line, lastFy);
  } else if (nowGround && prevClimb && lastWallLine) {
    if (events & CAT_EV_CLIMB_OVER) {
      startBlend(BlendKind::OverTheTop, 1.1, *lastWallLine, std::min(y, lastFy) - 0.3 * h());
      // Makes walkStep() wait while the blend over the edge plays; a walk ordered meanwhile starts
      // afterwards.
      holdUntil = clock + 1.5;
    } else {
      startBlend(BlendKind::WallToGround, 0.5, *lastWallLine, y);
    }
  } else if ((nowClimb && prevAir) || (nowAir && prevClimb)) {
    const Pose b = basePose();
    startBlend(nowClimb ? BlendKind::AirToWall : BlendKind::WallToAir, 0.22, (lastFx + b.fx) / 2,
               (lastFy + b.fy) / 2);
  }
  // Stored only after the comparisons above, which need the previous step's state.
  prevGround = nowGround;
  prevAir = nowAir;
  prevClimb = nowClimb;
  lastWallLine = line;
  // Read after a new blend is set, so the next blend starts from the pose reported now.
  const Pose ps = pose();
  lastFx = ps.fx;
  lastFy = ps.fy;
  lastAngle = ps.angle;
}

}  // namespace catcore
