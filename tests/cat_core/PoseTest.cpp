// The squash spring, the pose slots and the transition blends.
#include "EngineFixture.h"

using namespace cattest;
using catcore::Blend;
using catcore::BlendKind;
using catcore::State;

TEST(CatPose, AtRestOnAFloor) {
  Eng e;
  e.landAt(500, 800);
  e.run(300);  // the landing squash has died away
  const double* p = e.pose();
  EXPECT_NEAR(p[CAT_POSE_SX], 1, 1e-6);
  EXPECT_NEAR(p[CAT_POSE_SY], 1, 1e-6);
  EXPECT_EQ(p[CAT_POSE_ANGLE], 0);
  EXPECT_EQ(p[CAT_POSE_CX], 500);
  EXPECT_EQ(p[CAT_POSE_CY], 800 - 32);
  EXPECT_EQ(p[CAT_POSE_HX], 500);
  EXPECT_EQ(p[CAT_POSE_HY], 800 - 64);
  EXPECT_EQ(p[CAT_POSE_FLIP], 0);
  EXPECT_EQ(p[CAT_POSE_ON_BOX_FACE], 0);
  cat_face(e.h, 1);
  EXPECT_EQ(e.slot(CAT_POSE_FLIP), 1);
  EXPECT_EQ(e.slot(CAT_POSE_LEFT), 1);
}

TEST(CatPose, LandingKickGrowsWithSpeedUpToItsCap) {
  struct Case {
    double vy, kick;
  };
  for (const Case c : {Case{300, 2.5}, Case{1200, 5.5}, Case{2000, 6.5}}) {
    SCOPED_TRACE(c.vy);
    Eng e;
    // Without gravity and spring the fall speed and the spring velocity stay as set.
    cat_param(e.h, CAT_P_GRAVITY, 0);
    cat_param(e.h, CAT_P_SPRING_K, 0);
    cat_param(e.h, CAT_P_SPRING_DAMPING, 0);
    e.throwFrom(640, 780, 0, c.vy);
    e.cat().soft = {};
    EXPECT_EQ(e.runUntil(CAT_EV_LANDED, 10), CAT_EV_LANDED);
    EXPECT_DOUBLE_EQ(e.cat().soft.v, c.kick);
  }
}

TEST(CatPose, SquashAfterAHardLandingStaysBoundedAndSettles) {
  Eng e;
  e.throwFrom(640, 500, 0, 1500);
  e.runUntil(CAT_EV_LANDED);
  double top = 0;
  for (int i = 0; i < 240; ++i) {
    e.step();
    top = std::max(top, e.cat().soft.s);
    EXPECT_LE(e.cat().soft.s, 0.32);
    EXPECT_GE(e.cat().soft.s, -0.3);
  }
  EXPECT_GT(top, 0.1);
  EXPECT_NEAR(e.cat().soft.s, 0, 1e-3);
  EXPECT_NEAR(e.slot(CAT_POSE_SX), 1 + e.cat().soft.s * 0.85, 1e-12);
  EXPECT_NEAR(e.slot(CAT_POSE_SY), 1 - e.cat().soft.s, 1e-12);
}

TEST(CatPose, FallingStretchesTowardASpeedTarget) {
  struct Case {
    double vy, s;
  };
  for (const Case c : {Case{1800, -0.16}, Case{900, -0.1}}) {
    SCOPED_TRACE(c.vy);
    Eng e;
    e.areas({{0, 0, 1280, 100000}});
    cat_param(e.h, CAT_P_GRAVITY, 0);
    e.throwFrom(640, 100, 0, c.vy);
    e.run(120);
    EXPECT_EQ(e.state(), CAT_S_AIR);
    EXPECT_NEAR(e.cat().soft.s, c.s, 1e-6);
  }
}

TEST(CatPose, PokeAndJumpsKickTheSpring) {
  Eng e;
  e.landAt(640, 800);
  e.run(300);
  const double v = e.cat().soft.v;
  cat_poke(e.h, 1.2);
  EXPECT_DOUBLE_EQ(e.cat().soft.v, v + 1.2);
  e.step();
  EXPECT_GT(e.cat().soft.s, 0);  // a positive poke squashes
  const double v2 = e.cat().soft.v;
  cat_hop_to(e.h, 700, 700);
  EXPECT_DOUBLE_EQ(e.cat().soft.v, v2 - 4.5);
}

namespace {

// A fixed body at (100, 400) under a hand-made over-the-top blend from the origin.
void overTheTopAt(Eng& e, double k) {
  cat_fix_at(e.h, 100, 400);
  e.cat().soft = {};
  e.cat().clock = 10;
  e.cat().blend = Blend{BlendKind::OverTheTop, 10 - k * 1.1, 1.1, 0, 0, 0, 0, 0};
}

}  // namespace

TEST(CatPose, OverTheTopEasingRisesQuicklyThenRestsThenFinishes) {
  struct Case {
    double k, e;
  };
  for (const Case c : {Case{0.3, 0.38}, Case{0.58, 0.43}, Case{1.0, 1.0}}) {
    SCOPED_TRACE(c.k);
    Eng e;
    overTheTopAt(e, c.k);
    // With start and control point at the origin, the feet are e^2 times the base feet.
    const double fx = e.slot(CAT_POSE_FX);
    EXPECT_NEAR(std::sqrt(fx / 100), c.e, 1e-6);
    EXPECT_NEAR(e.slot(CAT_POSE_FY), 400 * c.e * c.e, 1e-4);
  }
  // Half-way through the rest the body shivers.
  Eng m;
  overTheTopAt(m, 0.44);
  EXPECT_NE(m.slot(CAT_POSE_ANGLE), 0);
  EXPECT_LE(std::fabs(m.slot(CAT_POSE_ANGLE)), 3.5);
  // In the last part it hops up and forward.
  Eng h;
  overTheTopAt(h, 0.79);
  const double e79 = 0.43 + 0.57 * 0.5;
  const double bx = e79 * e79 * 100;
  EXPECT_NEAR(h.slot(CAT_POSE_FX), bx + 0.1 * 64, 1e-6);
}

TEST(CatPose, OverTheTopRingsForOneSecondAfterItsEnd) {
  Eng e;
  overTheTopAt(e, 1.0);
  EXPECT_NEAR(e.slot(CAT_POSE_SY), 1, 1e-12);
  e.cat().clock = 10.1;  // 0.1 s after the nominal end
  const double U = 0.06 * std::exp(-0.1 / 0.55) * std::sin(18.84955592153876 * 0.1);
  EXPECT_NEAR(e.slot(CAT_POSE_SY), 1 + U, 1e-9);
  EXPECT_NEAR(e.slot(CAT_POSE_SX), 1 - 0.5 * U, 1e-9);
  EXPECT_EQ(e.slot(CAT_POSE_FX), 100);  // k stays 1: only the ring moves
  e.cat().clock = 10.9;
  e.step(0.05);
  EXPECT_TRUE(e.cat().blend.has_value());
  e.run(2, 0.05);  // past start + 1.1 + 1
  EXPECT_FALSE(e.cat().blend.has_value());
}

TEST(CatPose, ClimbingPoseFlipAndWobble) {
  struct Case {
    int side;
    double target;
    double flip, angle, cx;
  };
  const Case cases[] = {
      {0, 200, 1, 90, 100 + 32},  {1, 200, 0, -90, 100 - 32},
      {0, 600, 0, 90, 100 + 32},  {1, 600, 1, -90, 100 - 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << " target " << c.target);
    Eng e;
    e.areas({{100, 0, 1380, 800}});
    catcore::Cat& k = e.cat();
    k.state = State::Climb;
    k.climb.wall = {false, 0, c.side};
    if (c.side == 1) k.areas[0] = {-1180, 0, 100, 800};  // its right edge at 100
    k.climb.c = 400;
    k.climb.target = c.target;
    k.climb.pauseUntil = 0;
    k.soft = {};
    k.clock = 0.3;
    const double* p = e.pose();
    EXPECT_EQ(p[CAT_POSE_FLIP], c.flip);
    EXPECT_EQ(p[CAT_POSE_ANGLE], c.angle);
    EXPECT_EQ(p[CAT_POSE_CX], c.cx);
    EXPECT_EQ(p[CAT_POSE_CY], 400);
    EXPECT_EQ(p[CAT_POSE_FX], 100);
    EXPECT_EQ(p[CAT_POSE_FY], 400);
    EXPECT_EQ(p[CAT_POSE_HY], 400 - 48);
    EXPECT_EQ(p[CAT_POSE_MOVING], 1);
    const double q = 0.5 + 0.5 * std::sin(5.026548245743669 * 0.3);
    EXPECT_DOUBLE_EQ(p[CAT_POSE_SX], 1.03 - 0.05 * q);
    EXPECT_DOUBLE_EQ(p[CAT_POSE_SY], 0.96 + 0.07 * q);

    k.climb.pauseUntil = 5;  // paused: still, no wobble
    p = e.pose();
    EXPECT_EQ(p[CAT_POSE_MOVING], 0);
    EXPECT_EQ(p[CAT_POSE_SX], 1);
    EXPECT_EQ(p[CAT_POSE_SY], 1);
  }
}

TEST(CatPose, BlendsCarryTheBodyFromItsLastPose) {
  // A catch from the air: the first pose after it still shows the body where it flew.
  Eng e;
  e.boxes({{3, 600, 200, 900, 800, 7}});
  cat_param(e.h, CAT_P_CATCH_CHANCE, 1);
  e.throwFrom(450, 600, 500, -200);
  double lastAngle = 0, lastFx = 0;
  for (int i = 0; i < 200 && e.state() != CAT_S_CLIMB; ++i) {
    lastFx = e.slot(CAT_POSE_FX);
    lastAngle = e.slot(CAT_POSE_ANGLE);
    e.step();
  }
  ASSERT_EQ(e.state(), CAT_S_CLIMB);
  const Blend b = *e.cat().blend;
  EXPECT_EQ(b.a0, lastAngle);
  EXPECT_EQ(e.slot(CAT_POSE_ANGLE), 0);  // k = 0 in the step that starts it
  EXPECT_EQ(b.p0x, lastFx);
  double prev = 0;
  for (int i = 0; i < 13; ++i) {
    e.step();
    const double a = e.slot(CAT_POSE_ANGLE);
    EXPECT_LT(a, prev);
    EXPECT_GT(a, -90);
    prev = a;
  }
  e.step();
  EXPECT_EQ(e.slot(CAT_POSE_ANGLE), -90);
}
