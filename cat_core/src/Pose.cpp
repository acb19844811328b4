// The squash spring and the pose, with the transition blends between ground, wall and air.
#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace catcore {

namespace {

constexpr double kPi = 3.141592653589793;

double smooth(double v) { return v * v * (3 - 2 * v); }

}  // namespace

// Eases the squash towards 0 on a surface, or in the air towards a negative stretch that grows
// with vertical speed up to a cap. The position step uses the speed just updated; with the old
// speed the spring would be less stable.
void Cat::springStep(double dt, bool inAir, double vyNow) {
  const double target =
      inAir ? -std::min(p[CAT_P_AIR_STRETCH_MAX], std::fabs(vyNow) / p[CAT_P_AIR_STRETCH_PER_SPEED]) : 0;
  const double a = -p[CAT_P_SPRING_K] * (soft.s - target) - p[CAT_P_SPRING_DAMPING] * soft.v;
  soft.v += dt * a;
  soft.s += dt * soft.v;
  // The clamp limits only the position, not the speed. A NaN passes through it, so the finite
  // check must come afterwards.
  soft.s = std::clamp(soft.s, -0.3, 0.32);
  // Feel values too strong for the step length make the spring run away; once it
  // overflows it starts again from rest rather than leaving the scale not a number.
  if (!std::isfinite(soft.s) || !std::isfinite(soft.v)) soft = {};
}

Pose Cat::basePose() const {
  Pose r;
  const double w_ = w(), h_ = h();
  r.sx = 1 + soft.s * p[CAT_P_SQUASH_WIDTH];
  r.sy = 1 - soft.s;
  r.vx = vx;
  r.vy = vy;
  r.left = left;
  r.state = static_cast<int>(state);
  if (state == State::Climb) {
    const double line = wallLine(climb.wall).value_or(x);
    const int side = climb.wall.side;
    // The body is turned a quarter here, so its height runs across the wall and the centre lies
    // half a height off the line.
    r.cx = side == 0 ? line + h_ / 2 : line - h_ / 2;
    r.cy = climb.c;
    r.angle = side == 0 ? 90 : -90;
    r.fx = line;
    r.fy = climb.c;
    r.hx = r.cx;
    r.hy = climb.c - w_ / 2;
    r.flip = (climb.target < climb.c) != (side == 1);
    r.moving = std::fabs(climb.target - climb.c) > 1 && !(clock < climb.pauseUntil) ? 1 : 0;
    r.boxFace = climb.wall.box;
    r.support = -2;
    if (r.moving) {
      // As q swings from 0 to 1, the width factor goes from 1.03 to 0.98 and the height factor
      // from 0.96 to 1.03.
      const double q = 0.5 + 0.5 * std::sin(5.026548245743669 * clock);
      r.sx *= 1.03 - 0.05 * q;
      r.sy *= 0.96 + 0.07 * q;
    }
    return r;
  }
  r.cx = x;
  r.cy = y - h_ / 2;
  r.fx = x;
  r.fy = y;
  r.hx = x;
  r.hy = y - h_;
  r.angle = 0;
  r.flip = left;
  if (state == State::Ground) {
    r.moving = !walk ? 0 : (walk->run ? 2 : 1);
    r.support = support.box ? static_cast<double>(support.id) : -1;
  }
  return r;
}

Pose Cat::pose() const {
  Pose r = basePose();
  if (!blend) return r;
  const Blend& b = *blend;
  const bool ott = b.kind == BlendKind::OverTheTop;
  const double k = std::clamp((clock - b.t0) / b.dur, 0.0, 1.0);
  double e;
  // Over the top, progress reaches 0.38 at k 0.3, creeps to 0.43 at 0.58, then eases to 1. The
  // pieces must meet at those values or the body would jump.
  if (!ott)
    e = smooth(k);
  else if (k < 0.3)
    e = 0.38 * (1 - (1 - k / 0.3) * (1 - k / 0.3));
  else if (k < 0.58)
    e = 0.38 + 0.05 * (k - 0.3) / 0.28;
  else
    e = 0.43 + 0.57 * smooth((k - 0.58) / 0.42);

  const double Fx = r.fx, Fy = r.fy;
  const double baseCy = r.cy;
  // A quadratic curve from the stored start to the current feet, so it still ends on the base pose
  // if that moves during the blend.
  double Bx = (1 - e) * (1 - e) * b.p0x + 2 * e * (1 - e) * b.cx + e * e * Fx;
  double By = (1 - e) * (1 - e) * b.p0y + 2 * e * (1 - e) * b.cy + e * e * Fy;
  double theta = b.a0 + e * (r.angle - b.a0);
  if (ott) {
    const double m = (k > 0.3 && k < 0.58) ? std::sin(kPi * (k - 0.3) / 0.28) : 0;
    theta += 3.5 * m * std::sin(2 * kPi * 7 * k);
    const double q = 0.07 * std::sin(kPi * k);
    r.sy *= 1 - q - 0.03 * m * std::fabs(std::sin(2 * kPi * 9 * k));
    r.sx *= 1 + 0.6 * q;
    // Time since the blend ended: a kept blend adds a fading wobble to the scale.
    const double rr = clock - (b.t0 + b.dur);
    if (rr > 0) {
      const double U = 0.06 * std::exp(-rr / 0.55) * std::sin(18.84955592153876 * rr);
      r.sy *= 1 + U;
      r.sx *= 1 - 0.5 * U;
    }
  }
  const double rad = theta * 0.017453292519943295;
  // The centre sits half a height from the feet along the tilted body: straight above at 0
  // degrees, directly to the right at 90.
  double cx = Bx + h() / 2 * std::sin(rad);
  double cy = By - h() / 2 * std::cos(rad);
  if (ott) {
    const double v = std::clamp((k - 0.58) / 0.42, 0.0, 1.0);
    const double pp = std::sin(kPi * v);
    const double dx = (Fx >= b.p0x ? 0.1 : -0.1) * h() * pp;
    const double dy = -0.24 * h() * pp;
    cx += dx;
    cy += dy;
    Bx += dx;
    By += dy;
  }
  r.hx = cx;
  r.hy = r.hy + (cy - baseCy);
  r.cx = cx;
  r.cy = cy;
  r.fx = Bx;
  r.fy = By;
  r.angle = theta;
  return r;
}

}  // namespace catcore
