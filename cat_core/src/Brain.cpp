// The guest brain: a visiting cat's choice of act, around the host cat when it is near.
#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace catcore {

namespace {

// Any pending climb is dropped first, because climbFace and headForEdge pair one with their own
// walk goal and it must not outlive that goal.
void walkTo(Cat& cat, double x, bool run) {
  cat.pending.reset();
  cat.setWalk({x, run, false});
}

void stop(Cat& cat) {
  cat.walk.reset();
  cat.pending.reset();
}

}  // namespace

// Setting hop to 0 makes the first leap due at once: when think calls this, it falls through to
// its act 9 branch and leaps in the same call. The cooldown runs from the start of play, not its
// end.
void Brain::startPlay() {
  const double u = rng.next();
  act = 9;
  t = 0;
  dur = 3.5 + 2.5 * u;
  cooldown = 25;
  hop = 0;
}

uint32_t Brain::think(Cat& cat, bool host, double dt, double hx, double hy) {
  if (!std::isfinite(dt) || dt < 0) dt = 0;
  // A long frame counts as 0.05 at most, so a gap of 0.2 moves the timers on by only a quarter of
  // it.
  if (dt > 0.05) dt = 0.05;
  if (host && !(std::isfinite(hx) && std::isfinite(hy))) host = false;
  t += dt;
  cooldown = std::max(cooldown - dt, 0.0);

  // Nothing is decided off the ground, though t and cooldown have already moved on. Act 9 is kept
  // so that play continues after landing.
  if (cat.state == State::Air || cat.state == State::Climb) {
    if (act != 9) act = 8;
    return act;
  }
  if (cat.state != State::Ground) return act;

  const double w = cat.w(), h = cat.h(), R = 0.95 * w;
  const Pose ps = cat.pose();
  const double fx = ps.fx, fy = ps.fy;
  const bool moving = ps.moving != 0;
  const Range r = cat.bounds();
  // std::clamp needs its lower end first, so the two bounds are put in order before use.
  const double lo = std::min(r.lo, r.hi), hi = std::max(r.lo, r.hi);
  // Only height is compared, so a host far away sideways still counts as near.
  const bool near = host && std::fabs(hy - fy) < 0.6 * h;

  if (near && std::fabs(fx - hx) < 0.55 * w && act != 7 && act != 9) {
    // Points away from the host; with less than 1 between them the sign means little, so the last
    // dir decides.
    const double s = std::fabs(fx - hx) >= 1 ? (fx - hx > 0 ? 1.0 : -1.0) : dir;
    if (cooldown <= 0) {
      dir = s;
      startPlay();
    } else {
      // Returning here lets a step aside finish; otherwise every call would set a new goal and
      // restart t.
      if (act == 1 && moving) return 1;
      // With w 100, R is 95 and the step is 133. If that leaves the bounds the other side is
      // tried, then clamped.
      double xp = fx + 1.4 * R * s;
      if (xp < lo || xp > hi) xp = fx - 1.4 * R * s;
      walkTo(cat, std::clamp(xp, lo, hi), false);
      act = 1;
      t = 0;
      dur = 1.5;
      return 1;
    }
  }

  if (near) {
    if (act == 9) {
      if (t >= dur) {
        const double u = rng.next();
        act = 6;
        t = 0;
        dur = 5 + 5 * u;
        return 6;
      }
      hop -= dt;
      if (hop <= 0) {
        const double u = rng.next();
        const double tx = std::clamp(hx + dir * R * (1 + 0.8 * u), lo, hi);
        // Flipping dir after each leap sends the next one to the host's other side.
        dir = -dir;
        cat.fly(false, tx, fy);
        hop = 0.9 + 0.7 * rng.next();
        return 9;
      }
      if (!moving) cat.left = hx < fx;
      return 9;
    }
    if (act == 7) {
      // When following ends, control drops into the act 6 branch below in the same call, with dir
      // unchanged.
      if (t >= dur) {
        const double u = rng.next();
        act = 6;
        t = 0;
        dur = 6 + 8 * u;
      } else {
        const double target = std::clamp(hx - R * dir, lo, hi);
        if (std::fabs(target - fx) > 12) walkTo(cat, target, true);
        return 7;
      }
    }
    if (act == 6) {
      const double target = std::clamp(hx - R * dir, lo, hi);
      if (!moving) {
        // The place beside the host is corrected only during the first second; after that the cat
        // just turns to face the host.
        if (std::fabs(target - fx) > 14 && t < 1)
          walkTo(cat, target, false);
        else
          cat.left = hx < fx;
      }
      if (t < dur) return 6;
      return newAct(cat, near, hx, R, lo, hi);
    }
  } else if (act == 6 || act == 7 || act == 9) {
    act = 0;
    t = 0;
    dur = 1;
    return 0;
  }

  // Ending test.
  const bool ended = t >= dur || ((act == 1 || act == 2) && !moving);
  if (!ended) return act;
  return newAct(cat, near, hx, R, lo, hi);
}

// Replaces act, dur and dir and restarts t. Near the host, d1 gives 20% act 6, 10% act 7 and 12%
// play; while the cooldown runs, the play share goes to the general choice below.
uint32_t Brain::newAct(Cat& cat, bool near, double hx, double R, double lo, double hi) {
  const double d1 = rng.next();
  const double d2 = rng.next();
  dir = d2 < 0.5 ? -1 : 1;
  bool chosen = false;
  if (near) {
    if (d1 < 0.2) {
      walkTo(cat, std::clamp(hx - R * dir, lo, hi), false);
      act = 6;
      dur = 8 + 8 * rng.next();
      chosen = true;
    } else if (d1 < 0.3) {
      act = 7;
      dur = 3 + 3 * rng.next();
      chosen = true;
    } else if (d1 < 0.42 && cooldown <= 0) {
      act = 9;
      dur = 3.5 + 2.5 * rng.next();
      cooldown = 25;
      hop = 0;
      chosen = true;
    }
  }
  if (!chosen) {
    const double f = rng.next();
    const double span = std::max(hi - lo, 1.0);
    if (f < 0.28) {
      walkTo(cat, lo + span * rng.next(), false);
      act = 1;
      dur = 3 + 4 * rng.next();
    } else if (f < 0.38) {
      walkTo(cat, lo + span * rng.next(), true);
      act = 2;
      dur = 2 + 2 * rng.next();
    } else if (f < 0.53) {
      stop(cat);
      act = 3;
      dur = 3 + 4 * rng.next();
    } else if (f < 0.68) {
      stop(cat);
      act = 4;
      dur = 4 + 4 * rng.next();
    } else if (f < 0.78) {
      stop(cat);
      act = 5;
      dur = 10 + 10 * rng.next();
    } else if (cat.climbAuto()) {
      act = 8;
      dur = 6 + 4 * rng.next();
    } else {
      act = 0;
      dur = 1.5;
    }
  }
  t = 0;
  return act;
}

}  // namespace catcore
