// The body step: walking, screen changes, riding boxes, the air, walls, climbing and flights.
#include "EngineFixture.h"

using namespace cattest;
using catcore::BlendKind;

// A gap of 3 is bridged, so the range runs to the far end of the second screen: 2723 - 48 = 2675.
// A gap of 5 splits the floor, and the range ends on the first screen at 1440 - 48 = 1392.
TEST(CatBody, ScreensSideBySideFormOneFloorAcrossGapsOfFour) {
  struct Case {
    double gap, hi;
  };
  for (const Case c : {Case{3, 2720 + 3 - 48}, Case{5, 1440 - 48}}) {
    SCOPED_TRACE(c.gap);
    Eng e;
    e.areas({{0, 0, 1440, 900}, {1440 + c.gap, 0, 2720 + c.gap, 900}});
    e.landAt(1000, 900);
    EXPECT_EQ(e.slot(CAT_POSE_LO), 48);
    EXPECT_EQ(e.slot(CAT_POSE_HI), c.hi);
    // 5000 lies beyond both ranges. The goal is moved to the range's end, so the walk can still
    // finish.
    cat_walk_to(e.h, 1, 5000);
    EXPECT_NE(e.runUntil(CAT_EV_GOAL, 3000) & CAT_EV_GOAL, 0u);
    EXPECT_NEAR(e.slot(CAT_POSE_FX), c.hi, 2);
    EXPECT_EQ(e.slot(CAT_POSE_FY), 900);
    EXPECT_EQ(e.state(), CAT_S_GROUND);
  }
}

// The floors are 300 apart. A walk with a goal turns into a flight to the lower screen, while
// walking off stays on the ground and changes height at once.
TEST(CatBody, WalkingOntoAMuchLowerScreenHopsUnlessWalkingOff) {
  Eng e;
  e.areas({{0, 0, 1280, 800}, {1280, 0, 2560, 1100}});
  e.landAt(1200, 800);
  cat_walk_to(e.h, 0, 2000);
  for (int i = 0; i < 1000 && e.state() != CAT_S_FLYING; ++i) e.step();
  ASSERT_EQ(e.state(), CAT_S_FLYING);
  // The flight aims at 1358, which is 78 past the seam, so the cat comes down clear of the edge.
  // The walk itself is dropped when the flight starts.
  EXPECT_EQ(e.cat().flight.x1, 1280 + 48 + 30);
  EXPECT_EQ(e.cat().flight.y1, 1100);
  EXPECT_FALSE(e.cat().walk.has_value());
  EXPECT_NE(e.runUntil(CAT_EV_FLIGHT_END) & CAT_EV_FLIGHT_END, 0u);
  // The flight ends just above the floor in the air state, so the landing is a separate event a
  // few steps later.
  EXPECT_EQ(e.runUntil(CAT_EV_LANDED, 5), CAT_EV_LANDED);
  EXPECT_EQ(e.slot(CAT_POSE_FX), 1358);
  EXPECT_EQ(e.slot(CAT_POSE_FY), 1100);

  Eng off;
  off.areas({{0, 0, 1280, 800}, {1280, 0, 2560, 1100}});
  off.landAt(1200, 800);
  cat_walk_off(off.h, 0, 1);
  for (int i = 0; i < 300; ++i) {
    off.step();
    ASSERT_EQ(off.state(), CAT_S_GROUND);
    // For a floor, the support id is the index of its area in the list, so 1 is the second screen.
    if (off.cat().support.id == 1) {
      EXPECT_EQ(off.slot(CAT_POSE_FY), 1100);  // more than 200 apart: put straight down
      return;
    }
  }
  FAIL() << "never reached the second screen";
}

// The floors are 100 apart, which is small enough to ease. 600 per second is 10 per step at 60
// steps a second, so the drop takes ten steps.
TEST(CatBody, ASmallFloorStepEasesAt600PerSecond) {
  Eng e;
  e.areas({{0, 0, 1280, 800}, {1280, 0, 2560, 900}});
  e.landAt(1250, 800);
  cat_walk_to(e.h, 0, 1500);
  // The step that changes the support also makes the first 10 of the drop, so the feet are at 810
  // when the loop ends.
  int i = 0;
  while (e.cat().support.id != 1 && i++ < 1000) e.step();
  ASSERT_EQ(e.state(), CAT_S_GROUND);
  EXPECT_NEAR(e.slot(CAT_POSE_FY), 810, 1e-9);
  for (int k = 2; k <= 10; ++k) {
    e.step();
    EXPECT_NEAR(e.slot(CAT_POSE_FY), 800 + 10 * k, 1e-9);
  }
  // The tenth step has already reached 900. One more must leave the feet exactly on the floor
  // instead of going on by another 10.
  e.step();
  EXPECT_EQ(e.slot(CAT_POSE_FY), 900);
}

// The cat keeps its distance from the box's left end, here 600 - 400 = 200. When the box moves to
// 410 the feet move to 610, and when it shrinks to a width of 150 the distance no longer fits and
// the cat falls. The box is found again by its id, so a list with another id counts as gone.
TEST(CatBody, RidesItsBoxAndFallsWhenTheBoxNoLongerCarriesIt) {
  struct Case {
    const char* name;
    BoxRec after;
    uint32_t ev;
    double fx, fy;
  };
  const Case cases[] = {
      {"moved right 10", {9, 410, 500, 810, 800, 3}, 0, 610, 500},
      {"moved up 3", {9, 400, 497, 800, 800, 3}, 0, 600, 497},
      {"cannot be stood on", {9, 400, 500, 800, 800, 2}, CAT_EV_LOST, 600, 500},
      {"gone", {10, 1000, 500, 1200, 800, 3}, CAT_EV_LOST, 600, 500},
      // The feet would hang beyond the box's right end.
      {"narrower than the feet's offset", {9, 400, 500, 550, 800, 3}, CAT_EV_LOST, 600, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Eng e;
    e.boxes({{9, 400, 500, 800, 800, 3}});
    e.landAt(600, 400);
    ASSERT_EQ(e.slot(CAT_POSE_SUPPORT), 9);
    e.boxes({c.after});
    EXPECT_EQ(e.step(), c.ev);
    EXPECT_EQ(e.slot(CAT_POSE_FX), c.fx);
    // The step that loses the box only changes the state. Position is untouched and the velocity
    // is 0, so the fall begins with the following step.
    EXPECT_EQ(e.slot(CAT_POSE_FY), c.fy);
    if (c.ev == CAT_EV_LOST) {
      EXPECT_EQ(e.state(), CAT_S_AIR);
      EXPECT_EQ(e.slot(CAT_POSE_VY), 0);
      EXPECT_EQ(e.runUntil(CAT_EV_LANDED), CAT_EV_LANDED);
      EXPECT_EQ(e.slot(CAT_POSE_SUPPORT), -1);
    } else {
      EXPECT_EQ(e.state(), CAT_S_GROUND);
    }
  }
}

namespace {

// Describes the step that decided the throw. The values from before it let a test replay its
// random draws and work out the expected bounce speed. If neither flag is set, the steps ran out
// first.
struct Throw {
  bool caught = false, bounced = false;
  uint32_t rngBefore = 0, rngAfter = 0;
  double vxBefore = 0;
};

// Steps until the thrown body catches a wall or turns back.
Throw untilCatchOrBounce(Eng& e, int maxSteps = 200) {
  Throw t;
  for (int i = 0; i < maxSteps; ++i) {
    // Sampled anew before each step, so that on return these values belong to the deciding step
    // and not to the start of the throw.
    t.vxBefore = e.slot(CAT_POSE_VX);
    t.rngBefore = e.cat().rng.s;
    const uint32_t ev = e.step();
    t.rngAfter = e.cat().rng.s;
    // The catch has to be tested before the turn: if a caught body's velocity drops to 0, the sign
    // test below would take it for a bounce.
    if (ev & CAT_EV_WALL_CATCH) {
      t.caught = true;
      return t;
    }
    if ((e.slot(CAT_POSE_VX) > 0) != (t.vxBefore > 0)) {
      t.bounced = true;
      return t;
    }
  }
  return t;
}

}  // namespace

TEST(CatBody, BoxFacesAreCaughtOrBouncedOff) {
  struct Case {
    double vx, chance;
    bool caught;
    int draws;
  };
  // Speed is checked before chance: at 2000 the face refuses the catch without a draw, even with
  // chance 1. At 500 one draw decides, and a catch takes two more for the climb.
  const Case cases[] = {
      {500, 1, true, 3},  // catch draw, then the climb's gait
      {500, 0, false, 1},   {2000, 1, false, 0}, {-500, 1, true, 3}, {-2000, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vx " << c.vx << " chance " << c.chance);
    Eng e(11);
    e.boxes({{3, 600, 200, 900, 800, 7}});
    cat_param(e.h, CAT_P_CATCH_CHANCE, c.chance);
    e.throwFrom(c.vx > 0 ? 450 : 1050, 600, c.vx, -200);
    const Throw t = untilCatchOrBounce(e);
    // Replays the expected number of draws from the state before the step. One draw too many or
    // too few would shift the random choices that follow, so the generator's state is compared and
    // not just the outcome.
    RefRng r{t.rngBefore};
    r.take(c.draws);
    EXPECT_EQ(t.rngAfter, r.s);
    if (c.caught) {
      ASSERT_TRUE(t.caught);
      EXPECT_EQ(e.state(), CAT_S_CLIMB);
      EXPECT_EQ(e.slot(CAT_POSE_ON_BOX_FACE), 1);
      EXPECT_EQ(e.slot(CAT_POSE_LEFT), c.vx < 0 ? 1 : 0);  // faces the wall
      const double line = c.vx > 0 ? 600 : 900;
      ASSERT_TRUE(e.cat().blend.has_value());
      const catcore::Blend b = *e.cat().blend;
      EXPECT_EQ(b.kind, BlendKind::AirToWall);
      EXPECT_EQ(b.dur, 0.22);
      // The blend's control point lies halfway between the pose at the catch and the place on the
      // wall.
      EXPECT_DOUBLE_EQ(b.cx, (b.p0x + line) / 2);
      EXPECT_DOUBLE_EQ(b.cy, (b.p0y + e.cat().climb.c) / 2);
      e.run(14);  // past the blend
      EXPECT_EQ(e.slot(CAT_POSE_ANGLE), c.vx > 0 ? -90 : 90);
      EXPECT_EQ(e.slot(CAT_POSE_FX), line);
    } else {
      ASSERT_TRUE(t.bounced);
      // Air drag is applied first, then the speed is reversed and cut to 0.4. A body arriving with
      // 500 leaves with about -199.
      EXPECT_NEAR(e.slot(CAT_POSE_VX), -0.4 * t.vxBefore * std::pow(0.74, kDt), 1e-9);
      // The body is put back 48 from the face it hit: 600 - 48 = 552 on the left, 900 + 48 = 948
      // on the right.
      EXPECT_EQ(e.slot(CAT_POSE_FX), c.vx > 0 ? 552 : 948);
    }
  }
}

// Side 1 is the face met when flying right, here the one at 600. If it is the last wall, it is
// caught even at 2000 with chance 0. If the other face, side 0, is the last wall, the body passes
// through this one.
TEST(CatBody, TheLastWallIsAlwaysCaughtAndItsOtherFaceIgnored) {
  struct Case {
    int lastSide;
    double vx;
    bool caught;
    int steps;  // enough to cross the face, too few to reach the screen edge
  };
  for (const Case c : {Case{0, 500, false, 25}, Case{0, 2000, false, 8}, Case{1, 2000, true, 8}}) {
    SCOPED_TRACE(testing::Message() << "last side " << c.lastSide << " vx " << c.vx);
    Eng e;
    e.boxes({{3, 600, 200, 900, 800, 7}});
    // The chance is set against the expected result, 1 where no catch may happen and 0 where one
    // must, so the outcome can come only from the last wall.
    cat_param(e.h, CAT_P_CATCH_CHANCE, c.lastSide == 0 ? 1 : 0);
    e.throwFrom(450, 600, c.vx, -200);
    e.cat().lastWall = catcore::LastWall{3, c.lastSide};
    const Throw t = untilCatchOrBounce(e, c.steps);
    EXPECT_EQ(t.caught, c.caught);
    EXPECT_FALSE(t.bounced);
    if (c.caught) {
      // Caught without a draw: only the climb's gait was drawn.
      RefRng r{t.rngBefore};
      r.take(2);
      EXPECT_EQ(t.rngAfter, r.s);
    } else {
      EXPECT_GT(e.slot(CAT_POSE_FX), 600);  // went on into the box
    }
  }
}

TEST(CatBody, RisingIntoTheScreenTopBouncesDown) {
  Eng e;
  e.throwFrom(640, 80, 0, -2000);
  e.step();
  EXPECT_EQ(e.slot(CAT_POSE_FY), 64);
  // Gravity acts before the bounce: 2000 - 30 = 1970 upward becomes 591 downward. Without the stop
  // at 64 the step would have ended at about 47.
  EXPECT_NEAR(e.slot(CAT_POSE_VY), 0.3 * (2000 - 1800 * kDt), 1e-9);
}

TEST(CatBody, LandingPrefersTheHighestCrossedTopAwayFromItsEnds) {
  struct Case {
    const char* name;
    std::vector<BoxRec> boxes;
    double x, support;
  };
  // The first two cases separate height from list order: a higher top wins although it comes
  // second, and order decides only between equal tops. A distance of exactly 8 from an end still
  // carries the cat, while at 5 it falls past to the floor.
  const Case cases[] = {
      {"highest top wins", {{1, 500, 600, 800, 800, 3}, {2, 500, 550, 800, 800, 3}}, 650, 2},
      {"first on a tie", {{1, 500, 550, 800, 800, 3}, {2, 500, 550, 800, 800, 3}}, 650, 1},
      {"5 from the end", {{1, 500, 550, 800, 800, 3}}, 505, -1},
      {"8 from the end", {{1, 500, 550, 800, 800, 3}}, 508, 1},
      {"8 from the right end", {{1, 500, 550, 800, 800, 3}}, 792, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Eng e;
    e.boxes(c.boxes);
    // At 2000 per second a step of 0.05 covers at least 100, from 540 to beyond both 550 and 600.
    // Slower throws would meet the tops one after another and not test the choice.
    e.throwFrom(c.x, 540, 0, 2000);
    const uint32_t first = e.step(0.05);  // crosses both tops in one step
    if (c.support >= 0) {
      EXPECT_EQ(first, CAT_EV_LANDED);
    }
    e.runUntil(CAT_EV_LANDED);
    EXPECT_EQ(e.slot(CAT_POSE_SUPPORT), c.support);
  }
}

TEST(CatBody, ClimbingOverAWindowTopLandsInsideItAndHoldsTheWalk) {
  Eng e;
  e.boxes({{4, 600, 300, 900, 800, 7}});
  cat_param(e.h, CAT_P_CATCH_CHANCE, 1);
  e.throwFrom(450, 700, 500, -100);
  ASSERT_TRUE(untilCatchOrBounce(e).caught);
  const uint32_t ev = e.runUntil(CAT_EV_LANDED, 3000);
  EXPECT_EQ(ev, CAT_EV_LANDED | CAT_EV_CLIMB_OVER);
  // The body is read instead of the pose, because the pose is still blending from the wall to the
  // new place. The feet land 38.4 inside the left end.
  EXPECT_DOUBLE_EQ(e.cat().x, 600 + 0.4 * 96);
  EXPECT_EQ(e.cat().y, 300);
  EXPECT_EQ(e.slot(CAT_POSE_SUPPORT), 4);
  EXPECT_EQ(e.slot(CAT_POSE_LEFT), 0);
  ASSERT_TRUE(e.cat().blend.has_value());
  const catcore::Blend b = *e.cat().blend;
  EXPECT_EQ(b.kind, BlendKind::OverTheTop);
  EXPECT_EQ(b.dur, 1.1);
  EXPECT_EQ(b.cx, 600);
  EXPECT_DOUBLE_EQ(b.cy, std::min(300.0, b.p0y) - 0.3 * 64);
  EXPECT_DOUBLE_EQ(e.cat().holdUntil, e.cat().clock + 1.5);

  const double x = e.cat().x;
  // The walk is accepted during the hold but moves nothing until 1.5 s have passed. After 88 steps
  // the body still stands, and after 98 steps, about 1.63 s, it has moved.
  cat_walk_to(e.h, 0, 800);
  e.run(88);  // 1.47 s
  EXPECT_EQ(e.cat().x, x);
  e.run(10);
  EXPECT_GT(e.cat().x, x);
  e.run(50);  // the blend and its ring are over
  EXPECT_FALSE(e.cat().blend.has_value());
  EXPECT_EQ(e.slot(CAT_POSE_FX), e.cat().x);
  EXPECT_EQ(e.slot(CAT_POSE_ANGLE), 0);
}

// With its bottom at 800 the window reaches the floor, so the cat can step off. At 700 there is a
// gap of 100 below the window and the cat leaps instead.
TEST(CatBody, AtTheFootOfAWindowTheCatStepsOffOrLeaps) {
  for (const double bottom : {800.0, 700.0}) {
    SCOPED_TRACE(bottom);
    Eng e(5);
    e.boxes({{4, 600, -100, 900, bottom, 7}});  // top cut off by the screen
    cat_param(e.h, CAT_P_CATCH_CHANCE, 1);
    e.throwFrom(450, 600, 500, -100);
    ASSERT_TRUE(untilCatchOrBounce(e).caught);
    // The target lies far below the window, so the climb has to stop at the end of the face by
    // itself.
    e.cat().climb.target = 1e6;  // head for the bottom
    uint32_t ev = 0;
    uint32_t rngBefore = 0;
    for (int i = 0; i < 3000 && !ev; ++i) {
      rngBefore = e.cat().rng.s;
      // The mask leaves just the leap and landing bits, so the comparison with CAT_EV_STEP_OFF
      // below can hold only if that constant is made of them.
      ev = e.step() & (CAT_EV_LEAP | CAT_EV_LANDED);
    }
    ASSERT_TRUE(e.cat().blend.has_value());
    if (bottom == 800) {
      EXPECT_EQ(ev, CAT_EV_STEP_OFF);
      EXPECT_EQ(e.state(), CAT_S_GROUND);
      EXPECT_EQ(e.cat().x, 600 - 48);
      EXPECT_EQ(e.cat().y, 800);
      EXPECT_EQ(e.slot(CAT_POSE_LEFT), 1);
      EXPECT_EQ(e.cat().blend->kind, BlendKind::WallToGround);
      EXPECT_EQ(e.cat().blend->dur, 0.5);
      EXPECT_EQ(e.cat().blend->cx, 600);
      EXPECT_EQ(e.cat().blend->cy, 800);
    } else {
      EXPECT_EQ(ev, CAT_EV_LEAP);
      EXPECT_EQ(e.state(), CAT_S_AIR);
      RefRng r{rngBefore};
      // The leap's speed is the first draw of its step and lies between 250 and 600. The minus
      // sign points away from the left face.
      EXPECT_DOUBLE_EQ(e.slot(CAT_POSE_VX), -(250 + 350 * r.next()));
      EXPECT_EQ(e.slot(CAT_POSE_VY), -300);
      EXPECT_EQ(e.slot(CAT_POSE_LEFT), 1);
      EXPECT_EQ(e.cat().blend->kind, BlendKind::WallToAir);
      EXPECT_EQ(e.cat().blend->dur, 0.22);
    }
  }
}

TEST(CatBody, LosingTheClimbedWallDropsTheCat) {
  struct Case {
    const char* name;
    std::vector<BoxRec> after;
  };
  const Case cases[] = {
      {"gone", {}},
      {"no width", {{3, 600, 200, 600, 800, 7}}},
      {"below the screen", {{3, 600, 900, 900, 1200, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Eng e;
    e.boxes({{3, 600, 200, 900, 800, 7}});
    cat_param(e.h, CAT_P_CATCH_CHANCE, 1);
    e.throwFrom(450, 600, 500, -100);
    ASSERT_TRUE(untilCatchOrBounce(e).caught);
    e.run(5);
    // Read before the step, since the step that loses the wall also ends the climb.
    const double c0 = e.cat().climb.c;
    // An empty list has no first record to pass on, so it is set through a count of 0.
    if (c.after.empty())
      cat_set_boxes(e.h, 0);
    else
      e.boxes({c.after[0]});
    EXPECT_EQ(e.step(), CAT_EV_LOST);
    EXPECT_EQ(e.state(), CAT_S_AIR);
    EXPECT_EQ(e.slot(CAT_POSE_VX), 0);
    EXPECT_EQ(e.cat().y, c0 + 32);  // set down beside the wall first
  }
}

TEST(CatBody, TheFloorsAreaVanishingDropsTheCat) {
  Eng e;
  e.areas({{0, 0, 1280, 800}, {1280, 0, 2560, 800}});
  e.landAt(2000, 800);
  e.areas({{0, 0, 1280, 800}});
  EXPECT_EQ(e.step(), CAT_EV_LOST);
  EXPECT_EQ(e.state(), CAT_S_AIR);
}

TEST(CatBody, ScreenEdgeCatchDrawsCatchGaitThenPause) {
  const uint32_t seed = 99;
  Eng e(seed);
  cat_param(e.h, CAT_P_CATCH_CHANCE, 1);
  e.throwFrom(200, 400, -500, 0);
  const uint32_t ev = e.runUntil(CAT_EV_WALL_CATCH, 100);
  ASSERT_EQ(ev, CAT_EV_WALL_CATCH);
  // Starting from the handle's own seed also shows that the flight up to the edge draws nothing.
  RefRng r{seed};
  // In order: catch, gait, phase, pause. A screen edge takes one draw more than a box face, for
  // the pause of 0.5 to 1.5 s before the climb.
  const std::vector<double> u = r.take(4);
  const catcore::Cat& c = e.cat();
  EXPECT_EQ(c.rng.s, r.s);
  EXPECT_DOUBLE_EQ(c.gait, 0.7 + 0.65 * u[1]);
  EXPECT_DOUBLE_EQ(c.phase, 6.28 * u[2]);
  EXPECT_DOUBLE_EQ(c.climb.pauseUntil, c.clock + 0.5 + u[3]);
  EXPECT_FALSE(c.climb.wall.box);
  EXPECT_EQ(c.climb.wall.side, 0);
  EXPECT_EQ(e.slot(CAT_POSE_MOVING), 0);
  EXPECT_EQ(e.slot(CAT_POSE_ON_BOX_FACE), 0);
}

TEST(CatBody, EndOfClimbChoice) {
  auto below = [](double v) { return [v](double u) { return u < v; }; };
  auto within = [](double a, double b) { return [a, b](double u) { return u >= a && u < b; }; };
  struct Case {
    const char* name;
    uint32_t state;
    double throwY;
    int outcome;  // 0 pause, 1 down, 2 higher, 3 leap
  };
  const Case cases[] = {
      {"pause", stateWhere({below(0.3)}), 400, 0},
      {"climb down", stateWhere({within(0.3, 0.55)}), 400, 1},
      {"climb higher", stateWhere({within(0.55, 0.72)}), 400, 2},
      {"no room higher: leap", stateWhere({within(0.55, 0.72)}), 100, 3},
      {"leap", stateWhere({within(0.72, 1)}), 400, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Eng e;
    cat_param(e.h, CAT_P_CATCH_CHANCE, 1);
    e.throwFrom(200, c.throwY, -500, 0);
    ASSERT_EQ(e.runUntil(CAT_EV_WALL_CATCH, 100), CAT_EV_WALL_CATCH);
    // Replaced after the catch, whose own draws would otherwise use up the chosen state.
    e.cat().rng.s = c.state;
    uint32_t ev = 0;
    // The climb draws nothing until it is finished, so the first change of the state marks the
    // step that made the choice, and ev holds that step's events.
    for (int i = 0; i < 200 && e.cat().rng.s == c.state; ++i) ev = e.step();
    RefRng r{c.state};
    const double u = r.next(), u2 = r.next();
    const catcore::Cat& k = e.cat();
    switch (c.outcome) {
      case 0:
        EXPECT_EQ(k.climb.target, k.climb.c);
        EXPECT_DOUBLE_EQ(k.climb.pauseUntil, k.clock + 1 + 2.5 * u2);
        EXPECT_EQ(e.slot(CAT_POSE_MOVING), 0);
        break;
      case 1: EXPECT_EQ(k.climb.target, 800 - 48); break;
      case 2:
        // With c at 400 and a draw of 0.5 the target is 48 + 292 * 0.5 = 194. Even a draw close to
        // 1 stays 60 above c.
        EXPECT_DOUBLE_EQ(k.climb.target, 48 + (k.climb.c - 48 - 60) * u2);
        EXPECT_LE(k.climb.target, k.climb.c - 60);
        break;
      case 3:
        EXPECT_EQ(ev, CAT_EV_LEAP);
        EXPECT_EQ(k.state, catcore::State::Air);
        EXPECT_DOUBLE_EQ(k.vx, 250 + 350 * u2);
        EXPECT_EQ(k.x, 48);
        break;
    }
    (void)u;
    if (c.outcome != 3) {
      EXPECT_EQ(k.state, catcore::State::Climb);
    }
  }
}

TEST(CatBody, FlightsFollowTheirArcAndEndFallingOrFixed) {
  Eng e;
  cat_place(e.h, 0, 500);
  cat_hop_to(e.h, 100, 500);
  EXPECT_EQ(e.state(), CAT_S_FLYING);
  EXPECT_EQ(e.cat().flight.dur, 0.35);
  // Seven steps of 0.025 are half of 0.35 s. The body is then halfway along and 75 above the
  // straight line.
  e.run(7, 0.025);
  EXPECT_NEAR(e.slot(CAT_POSE_FX), 50, 1e-9);
  EXPECT_NEAR(e.slot(CAT_POSE_FY), 425, 1e-9);
  EXPECT_EQ(e.runUntil(CAT_EV_FLIGHT_END, 10, 0.025), CAT_EV_FLIGHT_END);
  EXPECT_EQ(e.state(), CAT_S_AIR);
  EXPECT_EQ(e.slot(CAT_POSE_FX), 100);
  // A hop ends 3 above its target and moving down, so the fall makes the contact with the ground.
  // The fixed flight below ends exactly on its point instead.
  EXPECT_EQ(e.slot(CAT_POSE_FY), 497);
  EXPECT_EQ(e.slot(CAT_POSE_VY), 450);

  cat_fly_fix(e.h, 900, 300);
  EXPECT_EQ(e.slot(CAT_POSE_LEFT), 0);
  EXPECT_EQ(e.runUntil(CAT_EV_FLIGHT_END), CAT_EV_FLIGHT_END);
  EXPECT_EQ(e.state(), CAT_S_FIXED);
  EXPECT_EQ(e.slot(CAT_POSE_FX), 900);
  EXPECT_EQ(e.slot(CAT_POSE_FY), 300);
  e.run(30);
  EXPECT_EQ(e.slot(CAT_POSE_FY), 300);
  cat_unfix(e.h);
  EXPECT_EQ(e.state(), CAT_S_AIR);

  struct Dur {
    double d, dur;
  };
  // The duration is the distance divided by 900, held between 0.35 and 0.9: 450 gives 0.5, while
  // 100 and 2000 meet the limits.
  for (const Dur c : {Dur{100, 0.35}, Dur{450, 0.5}, Dur{2000, 0.9}}) {
    cat_place(e.h, 0, 500);
    cat_hop_to(e.h, c.d, 500);
    EXPECT_DOUBLE_EQ(e.cat().flight.dur, c.dur);
  }
}

TEST(CatBody, JumpTimesItsArcByDistance) {
  Eng e;
  cat_place(e.h, 200, 700);
  e.cat().soft.v = 0;
  e.cat().jumpTo(1000, 700);
  EXPECT_EQ(e.state(), CAT_S_AIR);
  EXPECT_DOUBLE_EQ(e.slot(CAT_POSE_VX), 800 / 0.95);
  // Half of 1800 * 0.95 upward brings the body back to its starting height after 0.95 s, just when
  // it has covered the 800.
  EXPECT_NEAR(e.slot(CAT_POSE_VY), -855, 1e-9);
  EXPECT_EQ(e.slot(CAT_POSE_LEFT), 0);
  EXPECT_EQ(e.cat().soft.v, -4.5);
}

TEST(CatBody, WalkingReachesItsGoalInsideTheRange) {
  Eng e;
  e.landAt(640, 800);
  cat_walk_to(e.h, 0, 5000);
  EXPECT_EQ(e.slot(CAT_POSE_MOVING), 1);
  // The fastest possible step is about 1.86. The base speed is 60, and 1.35 is the upper end of
  // the drawn gait, 0.7 + 0.65.
  const double maxStep = 60 * 1.35 * 1.38 * kDt + 1e-9;
  double x = e.slot(CAT_POSE_FX);
  uint32_t ev = 0;
  for (int i = 0; i < 2000 && !(ev & CAT_EV_GOAL); ++i) {
    ev = e.step();
    const double nx = e.slot(CAT_POSE_FX);
    EXPECT_LE(nx - x, maxStep);
    EXPECT_GT(nx - x, 0);
    x = nx;
  }
  EXPECT_EQ(ev, CAT_EV_GOAL);
  EXPECT_NEAR(x, 1232, 2);
  EXPECT_EQ(e.slot(CAT_POSE_MOVING), 0);
  EXPECT_EQ(e.slot(CAT_POSE_LEFT), 0);

  cat_walk_to(e.h, 1, 100);
  EXPECT_EQ(e.slot(CAT_POSE_LEFT), 1);
  EXPECT_EQ(e.slot(CAT_POSE_MOVING), 2);
  cat_stop(e.h);
  EXPECT_EQ(e.slot(CAT_POSE_MOVING), 0);
}

// Keeping 48 from both ends of a 60 wide area would give 48 and 12, a range in reverse. The margin
// shrinks to 12, so the range is 12 to 48.
TEST(CatBody, AnAreaNarrowerThanTheCatKeepsItsRangeInOrder) {
  Eng e;
  e.areas({{0, 0, 60, 800}});
  e.landAt(30, 800);
  EXPECT_EQ(e.slot(CAT_POSE_LO), 12);
  EXPECT_EQ(e.slot(CAT_POSE_HI), 48);
  cat_walk_to(e.h, 0, 0);
  EXPECT_EQ(e.runUntil(CAT_EV_GOAL), CAT_EV_GOAL);
  EXPECT_NEAR(e.slot(CAT_POSE_FX), 12, 2);
}

TEST(CatBody, ScreenEdgesBounceWhenNotCaughtAndOpenOntoNeighbours) {
  struct Case {
    const char* name;
    double y, vx, chance;
    int draws;
  };
  const Case cases[] = {
      {"missed catch", 400, -500, 0, 1},
      {"too fast to catch", 400, -2000, 1, 0},
      {"too near the floor to catch", 760, -1500, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Eng e;
    cat_param(e.h, CAT_P_CATCH_CHANCE, c.chance);
    e.throwFrom(200, c.y, c.vx, 0);
    const Throw t = untilCatchOrBounce(e);
    ASSERT_TRUE(t.bounced);
    RefRng r{t.rngBefore};
    r.take(c.draws);
    EXPECT_EQ(t.rngAfter, r.s);
    EXPECT_EQ(e.slot(CAT_POSE_FX), 48);
    EXPECT_NEAR(e.slot(CAT_POSE_VX), -0.4 * t.vxBefore * std::pow(0.74, kDt), 1e-9);
  }

  // A screen beyond the edge: open to a body that arrives inside it within one step;
  // one that comes within half a body of the seam first treats the seam as an edge.
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "into the neighbour" : "onto the seam");
    Eng e;
    e.areas({{0, 0, 1280, 800}, {-1280, 0, 0, 800}});
    cat_param(e.h, CAT_P_CATCH_CHANCE, 1);
    e.throwFrom(100, 400, fast ? -2600 : -800, -200);
    // At -2600 one step of 0.05 goes from 100 to about -28, inside the neighbour. At -800 it stops
    // near 60, and the next steps reach 48, where the seam acts as an edge.
    const uint32_t ev = e.step(0.05);
    if (fast) {
      EXPECT_EQ(ev, 0u);
      EXPECT_LT(e.slot(CAT_POSE_FX), 0);
    } else {
      EXPECT_EQ(ev | e.run(10), CAT_EV_WALL_CATCH);
      EXPECT_EQ(e.state(), CAT_S_CLIMB);
      EXPECT_EQ(e.cat().climb.wall.id, 0u);
      EXPECT_EQ(e.cat().climb.wall.side, 0);
    }
  }
}

TEST(CatBody, ANegativeSpeedMovesNothing) {
  Eng e;
  e.landAt(640, 800);
  cat_param(e.h, CAT_P_WALK_SPEED, -60);
  cat_walk_to(e.h, 0, 900);
  e.run(60);
  EXPECT_EQ(e.slot(CAT_POSE_FX), 640);
  // The walk was kept while the speed was negative, so it goes on without a new command.
  cat_param(e.h, CAT_P_WALK_SPEED, 60);
  e.run(60);
  EXPECT_GT(e.slot(CAT_POSE_FX), 640);
}

TEST(CatBody, FeelValuesThatCannotSettleNeverBreakThePose) {
  struct Case {
    const char* name;
    uint32_t id;
    double value;
  };
  const Case cases[] = {
      {"damping too strong for the frame rate", CAT_P_SPRING_DAMPING, 1e4},
      {"negative air drag", CAT_P_AIR_DRAG, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Eng e;
    cat_param(e.h, c.id, c.value);
    e.throwFrom(300, 300, 500, -200);
    cat_poke(e.h, 1.2);
    bool landed = false;
    int broken = -1;
    for (int i = 0; i < 600 && broken < 0; ++i) {
      // The step has to stand left of the ||. The other way round, it would be skipped once the
      // cat had landed.
      landed = (e.step() & CAT_EV_LANDED) || landed;
      const double* p = e.pose();
      for (int k = 0; k < static_cast<int>(CAT_POSE_LEN); ++k)
        if (!std::isfinite(p[k])) broken = k;
    }
    EXPECT_EQ(broken, -1) << "first slot that is not a number";
    EXPECT_TRUE(landed);
    EXPECT_EQ(e.state(), CAT_S_GROUND);
    EXPECT_EQ(e.slot(CAT_POSE_FY), 800);
  }
}
