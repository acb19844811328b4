// Automatic climbing: the three phases, their draws and what the body does next.
#include "EngineFixture.h"

using namespace cattest;
using catcore::BlendKind;

namespace {
// Condition on one draw for stateWhere, used to force the branch a test wants.
auto below(double v) {
  return [v](double u) { return u < v; };
}
// Complement of below with the same limit, so the pair splits the draws without gap or overlap.
auto atLeast(double v) {
  return [v](double u) { return u >= v; };
}
}  // namespace

TEST(CatClimbAuto, OffTheGroundItDoesNothingAndDrawsNothing) {
  Eng e(21);
  e.boxes({{7, 600, 300, 900, 800, 7}});
  cat_place(e.h, 300, 300);
  // A draw changes a nonzero xorshift state, so an equal word at the end proves that no draw was
  // made while falling, held or fixed.
  const uint32_t s = e.cat().rng.s;
  EXPECT_EQ(cat_climb_auto(e.h), 0);
  cat_grab(e.h, 300, 300);
  EXPECT_EQ(cat_climb_auto(e.h), 0);
  cat_fix_at(e.h, 300, 300);
  EXPECT_EQ(cat_climb_auto(e.h), 0);
  EXPECT_EQ(e.cat().rng.s, s);
  EXPECT_FALSE(e.cat().walk.has_value());
  EXPECT_FALSE(e.cat().pending.has_value());
}

TEST(CatClimbAuto, WalksToAWindowFaceClimbsItAndGoesOverTheTop) {
  Eng e;
  e.boxes({{7, 600, 300, 900, 800, 7}});
  e.landAt(300, 800);
  // Only the first draw is constrained; the values of the later ones are taken from the reference
  // generator.
  const uint32_t s0 = stateWhere({below(0.7)});
  e.cat().rng.s = s0;
  RefRng r{s0};
  const std::vector<double> u = r.take(4);  // u, pick, then the walk's gait
  EXPECT_EQ(cat_climb_auto(e.h), 1);
  EXPECT_EQ(e.cat().rng.s, r.s);
  // The gait lies between 0.7 and 1.35, hence the span of 0.65; a draw of 0.5 gives 1.025.
  EXPECT_DOUBLE_EQ(e.cat().gait, 0.7 + 0.65 * u[2]);
  ASSERT_TRUE(e.cat().walk && e.cat().pending);
  // The walk stops 48 short of the face at 600. Side 1 means the wall is to the right of the body.
  EXPECT_EQ(e.cat().walk->x, 552);
  EXPECT_FALSE(e.cat().walk->run);
  EXPECT_EQ(e.cat().pending->kind, 2);
  EXPECT_EQ(e.cat().pending->box, 7u);
  EXPECT_EQ(e.cat().pending->side, 1);

  uint32_t ev = 0;
  // The loop ends right after the step that enters the climb, so ev holds that step's events and
  // nothing from earlier ones.
  for (int i = 0; i < 2000 && e.state() != CAT_S_CLIMB; ++i) ev = e.step();
  ASSERT_EQ(e.state(), CAT_S_CLIMB);
  EXPECT_EQ(ev, CAT_EV_GOAL);
  r.take(2);  // the climb's gait
  EXPECT_EQ(e.cat().rng.s, r.s);
  EXPECT_EQ(e.cat().climb.c, 800 - 48);
  // 256 is above the start at 752, because y grows downward.
  EXPECT_EQ(e.cat().climb.target, 300 - 48 + 4);
  ASSERT_TRUE(e.cat().blend.has_value());
  EXPECT_EQ(e.cat().blend->kind, BlendKind::GroundToWall);
  EXPECT_EQ(e.cat().blend->dur, 0.5);
  EXPECT_EQ(e.cat().blend->cx, 600);
  EXPECT_EQ(e.cat().blend->cy, e.cat().blend->p0y);
  EXPECT_EQ(e.slot(CAT_POSE_ANGLE), 0);  // the blend starts from the standing pose
  // The blend lasts 0.5 s, which is 30 steps of 1/60 s; one more step carries the clock safely
  // past its end.
  e.run(31);
  EXPECT_EQ(e.slot(CAT_POSE_ANGLE), -90);
  EXPECT_EQ(e.slot(CAT_POSE_MOVING), 1);
  EXPECT_EQ(e.slot(CAT_POSE_FLIP), 0);  // target above, wall at the right

  // Equality, not a bit test: the landing and the climb over the top must arrive in the same step
  // with no other event.
  EXPECT_EQ(e.runUntil(CAT_EV_LANDED, 3000), CAT_EV_LANDED | CAT_EV_CLIMB_OVER);
  EXPECT_EQ(e.slot(CAT_POSE_SUPPORT), 7);
}

TEST(CatClimbAuto, PicksAmongFacesByTheSecondDraw) {
  for (const bool second : {false, true}) {
    Eng e;
    e.boxes({{7, 600, 300, 900, 800, 7}, {8, 1000, 300, 1150, 800, 7}});
    e.landAt(300, 800);
    // The first draw selects a face climb in both rounds. With two boxes to choose from, the
    // second splits them at 0.5.
    e.cat().rng.s = second ? stateWhere({below(0.7), atLeast(0.5)}) : stateWhere({below(0.7), below(0.5)});
    ASSERT_EQ(cat_climb_auto(e.h), 1);
    EXPECT_EQ(e.cat().pending->box, second ? 8u : 7u);
    EXPECT_EQ(e.cat().walk->x, second ? 952 : 552);
    EXPECT_EQ(e.cat().walk->run, second);  // more than 300 away: runs
  }
}

TEST(CatClimbAuto, AHiddenNearerFaceGivesWayToTheOtherFace) {
  Eng e;
  // A front window covers the tall window's left face; the cat stands on furniture below.
  e.boxes({{3, 380, 100, 470, 560, 7}, {1, 300, 600, 900, 800, 3}, {2, 450, 100, 650, 800, 7}});
  // From x = 520 the left face at 450 is 70 away and the right one at 650 is 130 away. Only the
  // cover over the left face from y 100 to 560 makes the right one win.
  e.landAt(520, 500);
  ASSERT_EQ(e.slot(CAT_POSE_SUPPORT), 1);
  e.cat().rng.s = stateWhere({below(0.7)});
  ASSERT_EQ(cat_climb_auto(e.h), 1);
  ASSERT_TRUE(e.cat().pending.has_value());
  EXPECT_EQ(e.cat().pending->box, 2u);
  EXPECT_EQ(e.cat().pending->side, 0);
  EXPECT_EQ(e.cat().walk->x, 650 + 48);
}

TEST(CatClimbAuto, LeapsOnlyAtFacesWithin700) {
  for (const double d : {600.0, 800.0}) {
    SCOPED_TRACE(d);
    Eng e;
    // The box ends at y 700, above the floor at 800, so its face can't be reached on foot and
    // takes a leap.
    e.boxes({{8, 200 + d, 200, 400 + d, 700, 7}});
    e.landAt(200, 800);
    e.cat().rng.s = stateWhere({below(0.75), below(0.6)});
    ASSERT_EQ(cat_climb_auto(e.h), 1);
    if (d == 600) {
      EXPECT_EQ(e.state(), CAT_S_AIR);
      // The aimed face is already recorded at takeoff, before any contact.
      ASSERT_TRUE(e.cat().lastWall.has_value());
      EXPECT_EQ(e.cat().lastWall->id, 8u);
      EXPECT_EQ(e.cat().lastWall->side, 1);
    } else {
      EXPECT_EQ(e.state(), CAT_S_GROUND);
      ASSERT_TRUE(e.cat().pending.has_value());
      EXPECT_EQ(e.cat().pending->kind, 0);  // went on to the screen edge
    }
  }
}

TEST(CatClimbAuto, LeapAtAFaceDrawsInOrderAndIsCaughtWithoutADraw) {
  struct Case {
    const char* name;
    uint32_t state;
    int draws;
  };
  const Case cases[] = {
      {"nearest", stateWhere({below(0.75), below(0.6)}), 3},
      {"picked", stateWhere({below(0.75), atLeast(0.6)}), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Eng e;
    e.boxes({{8, 900, 200, 1100, 700, 7}});
    // Rules out a chance catch, so a catch below can only come from the face having been aimed at.
    cat_param(e.h, CAT_P_CATCH_CHANCE, 0);
    e.landAt(400, 800);
    e.cat().rng.s = c.state;
    ASSERT_EQ(cat_climb_auto(e.h), 1);
    RefRng r{c.state};
    const std::vector<double> u = r.take(c.draws);
    EXPECT_EQ(e.cat().rng.s, r.s);
    // The last draw sets the height on the face, from 276.8 down to the lower end at 700; 0.5
    // gives 488.4.
    const double ty = 276.8 + (700 - 276.8) * u.back();
    const double dx = 900 - 28.8 - 400, dy = ty - 800;
    // Flight time grows with distance at 1600 per second, is capped at 0.5 and has 0.45 added. For
    // a height of 488.4 the distance is about 565, so T is about 0.80.
    const double T = std::min(std::sqrt(dx * dx + dy * dy) / 1600, 0.5) + 0.45;
    EXPECT_NEAR(e.slot(CAT_POSE_VX), dx / T, 1e-9);
    // Solves dy = vy * T + 900 * T * T for vy, 900 being half of a gravity of 1800.
    EXPECT_NEAR(e.slot(CAT_POSE_VY), (dy - 900 * T * T) / T, 1e-9);

    // The aimed face is caught although the catch chance is 0.
    ASSERT_EQ(e.runUntil(CAT_EV_WALL_CATCH | CAT_EV_LANDED, 200), CAT_EV_WALL_CATCH);
    EXPECT_TRUE(e.cat().climb.wall.box);
    EXPECT_EQ(e.cat().climb.wall.id, 8u);
    EXPECT_EQ(e.cat().climb.wall.side, 1);
  }
}

TEST(CatClimbAuto, WithoutLeapTargetsHeadsForTheNearerEdge) {
  struct Case {
    double x, goal;
    int side;
  };
  for (const Case c : {Case{400, 48, 0}, Case{1000, 1232, 1}}) {
    SCOPED_TRACE(c.x);
    Eng e(77);
    e.landAt(c.x, 800);
    const uint32_t s = e.cat().rng.s;
    ASSERT_EQ(cat_climb_auto(e.h), 1);
    const double u = RefRng{s}.next();
    // A copy, because the target height is compared again after the walk, when the pending climb
    // has been used.
    const catcore::PendingClimb p = *e.cat().pending;
    EXPECT_EQ(p.kind, 0);
    EXPECT_EQ(p.side, c.side);
    EXPECT_EQ(p.area, 0u);
    // The single draw spreads the height over 128 to 692; 0.5 gives 410.
    EXPECT_DOUBLE_EQ(p.height, 48 + 80 + (752 - 48 - 140) * u);
    EXPECT_EQ(e.cat().walk->x, c.goal);

    for (int i = 0; i < 2000 && e.state() != CAT_S_CLIMB; ++i) e.step();
    ASSERT_EQ(e.state(), CAT_S_CLIMB);
    EXPECT_FALSE(e.cat().climb.wall.box);
    EXPECT_EQ(e.cat().climb.c, 752);
    EXPECT_DOUBLE_EQ(e.cat().climb.target, p.height);
  }
}

TEST(CatClimbAuto, ClimbsTheScreenEdgeThenLeapsOntoAWindowTop) {
  Eng e;
  e.boxes({{5, 700, 300, 1100, 800, 1}});  // a top to stand on, no faces to climb
  e.landAt(1000, 800);
  const uint32_t s0 = stateWhere({below(0.6)});
  e.cat().rng.s = s0;
  ASSERT_EQ(cat_climb_auto(e.h), 1);
  ASSERT_TRUE(e.cat().pending.has_value());
  EXPECT_EQ(e.cat().pending->kind, 1);
  EXPECT_EQ(e.cat().pending->box, 5u);
  EXPECT_EQ(e.cat().pending->height, 300 - 48 - 10);

  uint32_t ev = 0;
  // Stops at whichever comes first, so a landing before the leap fails the next check.
  for (int i = 0; i < 3000 && !ev; ++i) ev = e.step() & (CAT_EV_LEAP | CAT_EV_LANDED);
  EXPECT_EQ(ev, CAT_EV_LEAP);
  EXPECT_EQ(e.state(), CAT_S_AIR);
  // u, pick, walk gait (2), climb gait (2), leap spot: no end-of-climb draw.
  RefRng r{s0};
  r.take(7);
  EXPECT_EQ(e.cat().rng.s, r.s);
  EXPECT_EQ(e.runUntil(CAT_EV_LANDED), CAT_EV_LANDED);
  EXPECT_EQ(e.slot(CAT_POSE_SUPPORT), 5);
}

TEST(CatClimbAuto, OnABoxLeapsPastTheNearerScreenEdge) {
  Eng e;
  e.boxes({{1, 200, 600, 600, 800, 3}});
  // Makes the catch at the screen edge certain instead of dependent on a draw.
  cat_param(e.h, CAT_P_CATCH_CHANCE, 1);
  e.landAt(400, 500);
  ASSERT_EQ(e.slot(CAT_POSE_SUPPORT), 1);
  const uint32_t s = e.cat().rng.s;
  ASSERT_EQ(cat_climb_auto(e.h), 1);
  RefRng r{s};
  const double u = r.next();
  EXPECT_EQ(e.cat().rng.s, r.s);
  // The leap aims 40 past the edge at x = 0. Its height lies between 560 and 440, so the lower
  // bound of 96 doesn't come into play here.
  const double dx = -40 - 400, dy = std::max(96.0, 600 - 40 - 120 * u) - 600;
  const double T = std::min(std::sqrt(dx * dx + dy * dy) / 1600, 0.5) + 0.45;
  EXPECT_NEAR(e.slot(CAT_POSE_VX), dx / T, 1e-9);
  EXPECT_EQ(e.slot(CAT_POSE_LEFT), 1);
  EXPECT_EQ(e.runUntil(CAT_EV_WALL_CATCH | CAT_EV_LANDED, 200), CAT_EV_WALL_CATCH);
  EXPECT_FALSE(e.cat().climb.wall.box);
  EXPECT_EQ(e.cat().climb.wall.side, 0);
}
