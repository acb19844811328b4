// The C interface: handle creation, input buffer, parameters, commands and their guards.
#include "EngineFixture.h"

#include <limits>

using namespace cattest;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(CatApi, NewHandleStartsInAirAndFallsOntoDefaultFloor) {
  Eng e(7);
  // The buffer holds 3072 doubles, which is 768 area records of four values each.
  EXPECT_EQ(cat_buf_len(), 3072u);
  const double* p = e.pose();
  EXPECT_EQ(p[CAT_POSE_STATE], 1);
  EXPECT_EQ(p[CAT_POSE_FX], 640);
  EXPECT_EQ(p[CAT_POSE_FY], 0);
  EXPECT_EQ(p[CAT_POSE_SUPPORT], -2);
  EXPECT_EQ(p[CAT_POSE_LEFT], 0);
  // Compared for equality, not masked, so the landing must be reported without another event bit.
  const uint32_t ev = e.runUntil(CAT_EV_LANDED);
  EXPECT_EQ(ev, CAT_EV_LANDED);
  p = e.pose();
  EXPECT_EQ(p[CAT_POSE_STATE], 0);
  EXPECT_EQ(p[CAT_POSE_FY], 800);
  EXPECT_EQ(p[CAT_POSE_SUPPORT], -1);
  // The range keeps the feet 48 inside both ends of the 1280 wide floor: 0 + 48 and 1280 - 48 =
  // 1232.
  EXPECT_EQ(p[CAT_POSE_LO], 48);
  EXPECT_EQ(p[CAT_POSE_HI], 1232);
}

TEST(CatApi, SetAreasKeepsListOnZeroAndReadsAtMost768) {
  Eng e;
  e.areas({{0, 0, 1000, 800}, {1000, 0, 2000, 600}});
  // A count of 0 leaves both areas in place. The floor of 600 at x 1500 belongs to the second one,
  // so a return to the default floor of 800 would show.
  cat_set_areas(e.h, 0);
  e.landAt(1500, 0);
  EXPECT_EQ(e.slot(CAT_POSE_FY), 600);

  // 768 records fill the buffer exactly; asking for 1000 must read only those.
  double* b = cat_buf(e.h);
  // The strips stand side by side and each has its own floor, so the landing height tells which
  // record was read. Record 767 spans 153400 to 153600 with its floor at 1267.
  for (int i = 0; i < 768; ++i) {
    b[i * 4 + 0] = i * 200.0;
    b[i * 4 + 1] = 0;
    b[i * 4 + 2] = i * 200.0 + 200;
    b[i * 4 + 3] = 500 + i;
  }
  cat_set_areas(e.h, 1000);
  EXPECT_EQ(e.cat().areas.size(), 768u);
  e.landAt(767 * 200.0 + 100, 0);
  EXPECT_EQ(e.slot(CAT_POSE_FY), 500 + 767);
}

TEST(CatApi, SetAreasSkipsRecordsThatAreNotFinite) {
  Eng e;
  e.areas({{kNaN, 0, 500, 500}, {0, 0, 1280, 700}});
  EXPECT_EQ(e.cat().areas.size(), 1u);
  e.areas({{kInf, 0, 500, 500}});  // nothing usable: the old list stays
  ASSERT_EQ(e.cat().areas.size(), 1u);
  e.landAt(640, 0);
  EXPECT_EQ(e.slot(CAT_POSE_FY), 700);
}

// Ids and flags arrive as doubles, and converting a double outside the integer's range is
// undefined in C++, so they have to be limited first. Fractions are cut (id 12.7 becomes 12, flags
// 0.9 become 0), negative values and a NaN id become 0, and ids that are too large become
// 4294967295.
TEST(CatApi, BoxIdsAndFlagsSaturate) {
  struct Case {
    double id, flags;
    double support;  // expected support after dropping onto the box
  };
  const Case cases[] = {
      {-5.0, 7.9, 0},           {12.7, 1.9, 12},         {5e9, 3, 4294967295.0}, {kInf, 3, 4294967295.0},
      {kNaN, 3, 0},             {4294967295.0, 3, 4294967295.0},
      {12, 0.9, -1},  // flags 0: not standable, falls through to the floor
      {12, -3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " flags " << c.flags);
    Eng e;
    e.boxes({{c.id, 500, 400, 800, 800, c.flags}});
    e.landAt(650, 300);
    EXPECT_EQ(e.slot(CAT_POSE_SUPPORT), c.support);
  }
}

TEST(CatApi, EmptyingTheBoxListDropsTheCat) {
  Eng e;
  e.boxes({{3, 500, 400, 800, 800, 3}});
  e.landAt(650, 300);
  ASSERT_EQ(e.slot(CAT_POSE_SUPPORT), 3);
  // For boxes a count of 0 does empty the list, unlike for areas. The next step finds the support
  // gone, and the cat falls from 400 to the floor at 800.
  cat_set_boxes(e.h, 0);
  EXPECT_EQ(e.step(), CAT_EV_LOST);
  EXPECT_EQ(e.runUntil(CAT_EV_LANDED), CAT_EV_LANDED);
  EXPECT_EQ(e.slot(CAT_POSE_SUPPORT), -1);
  EXPECT_EQ(e.slot(CAT_POSE_FY), 800);
}

TEST(CatApi, ParamIdsAboveRangeAreIgnoredAndPassThroughIsAnyNonZero) {
  // Equal seeds make both handles run alike, so a refused write that took effect in b could show
  // as a difference in the final poses.
  Eng a(3), b(3);
  cat_param(b.h, 29, 1e9);
  cat_param(b.h, 4000000000u, 1e9);
  cat_param(b.h, CAT_P_HEIGHT, kNaN);  // a broken value is not taken
  for (int i = 0; i < 200; ++i) {
    a.step();
    b.step();
    if (i == 100) {
      cat_walk_to(a.h, 1, 100);
      cat_walk_to(b.h, 1, 100);
    }
  }
  for (int s = 0; s < 20; ++s) EXPECT_EQ(a.slot(s), b.slot(s)) << "slot " << s;

  // A fast throw at the right screen edge: bounced back without the flag, through with it.
  for (double flag : {0.0, 0.5}) {
    Eng e;
    // 0.5 has to count as set, so the value must not be cut to an integer before it is compared
    // with 0.
    cat_param(e.h, CAT_P_PASS_THROUGH, flag);
    EXPECT_EQ(e.cat().passThrough(), flag != 0);
    // At 2600 per second one step covers about 43, so ten steps carry the body well past 1280
    // unless the edge turns it back.
    e.throwFrom(1100, 400, 2600, 0);
    e.run(10);
    if (flag == 0)
      EXPECT_LE(e.slot(CAT_POSE_FX), 1232);
    else
      EXPECT_GT(e.slot(CAT_POSE_FX), 1280);
  }
}

TEST(CatApi, StepClampsDtAndTreatsNonFiniteAsZero) {
  Eng e;
  cat_place(e.h, 640, 100);
  for (double dt : {-1.0, kNaN, kInf, -kInf, 0.0}) {
    e.step(dt);
    EXPECT_EQ(e.cat().clock, 0);
    EXPECT_EQ(e.slot(CAT_POSE_FY), 100);
  }
  e.step(1.0);
  EXPECT_DOUBLE_EQ(e.cat().clock, 0.05);
  // From rest, below the apex band: vy = 1800 * 0.55 * 0.05, then one move.
  EXPECT_NEAR(e.slot(CAT_POSE_VY), 49.5, 1e-12);
  // Velocity is updated before position, so the first move already uses 49.5 and ends at 102.475.
  EXPECT_NEAR(e.slot(CAT_POSE_FY), 100 + 49.5 * 0.05, 1e-12);
}

TEST(CatApi, ReleaseLimitsVelocityAndActsOnlyWhenHeld) {
  Eng e;
  e.landAt(640, 800);
  cat_release(e.h, 5000, -5000);
  cat_drag(e.h, 10, 10);
  EXPECT_EQ(e.state(), CAT_S_GROUND);
  EXPECT_EQ(e.slot(CAT_POSE_FX), 640);
  EXPECT_EQ(e.slot(CAT_POSE_VX), 0);

  cat_grab(e.h, 650, 780);
  EXPECT_EQ(e.state(), CAT_S_HELD);
  cat_drag(e.h, 700, 500);  // the grab offset (-10, 20) is kept
  EXPECT_EQ(e.slot(CAT_POSE_FX), 690);
  EXPECT_EQ(e.slot(CAT_POSE_FY), 520);
  cat_release(e.h, 5000, -5000);
  EXPECT_EQ(e.state(), CAT_S_AIR);
  EXPECT_EQ(e.slot(CAT_POSE_VX), 2600);
  EXPECT_EQ(e.slot(CAT_POSE_VY), -2200);

  // The cat has to be held again, or the release would be ignored and the velocity of the first
  // throw would remain.
  cat_grab(e.h, 0, 0);
  cat_release(e.h, kNaN, -kInf);  // lets go from rest rather than poisoning the body
  EXPECT_EQ(e.state(), CAT_S_AIR);
  EXPECT_EQ(e.slot(CAT_POSE_VX), 0);
  EXPECT_EQ(e.slot(CAT_POSE_VY), 0);
}

TEST(CatApi, GroundOnlyCommandsIgnoreOtherStates) {
  Eng e;
  cat_place(e.h, 640, 300);
  cat_walk_to(e.h, 0, 100);
  cat_walk_off(e.h, 1, -1);
  EXPECT_FALSE(e.cat().walk.has_value());
  cat_unfix(e.h);
  EXPECT_EQ(e.state(), CAT_S_AIR);
  // Running on past the landing shows that the refused walks were not stored for later.
  e.runUntil(CAT_EV_LANDED);
  e.run(30);
  EXPECT_EQ(e.slot(CAT_POSE_FX), 640);
  EXPECT_EQ(e.slot(CAT_POSE_MOVING), 0);
}

TEST(CatApi, WalkOffFollowsTheSignOfZero) {
  // -0.0 == 0.0 is true in C++, so the direction can be read from the sign bit but not from a
  // comparison with 0.
  for (double dir : {-0.0, 0.0}) {
    Eng e;
    e.landAt(640, 800);
    cat_walk_off(e.h, 1, dir);
    uint32_t ev = e.run(600);  // ten seconds of running
    EXPECT_EQ(ev & CAT_EV_GOAL, 0u);
    EXPECT_EQ(e.slot(CAT_POSE_MOVING), 2);
    if (std::signbit(dir)) {
      EXPECT_LT(e.slot(CAT_POSE_FX), 0);  // not kept inside the walkable range
      EXPECT_EQ(e.slot(CAT_POSE_LEFT), 1);
    } else {
      EXPECT_GT(e.slot(CAT_POSE_FX), 1280);
      EXPECT_EQ(e.slot(CAT_POSE_LEFT), 0);
    }
  }
}

TEST(CatApi, HidingBoxHidesOnlyWhatLiesBehindIt) {
  const BoxRec stand{1, 500, 400, 800, 800, 3};
  const BoxRec hider{2, 400, 300, 900, 500, 4};
  struct Case {
    const char* name;
    std::vector<BoxRec> list;
    double support;
  };
  // Earlier records lie in front of later ones. The hider covers 400 to 900 by 300 to 500, and
  // with it the point (650, 400) where the cat would land on the other box.
  const Case cases[] = {
      {"hider in front", {hider, stand}, -1},
      {"hider behind", {stand, hider}, 1},
      {"a hiding box does not hide itself", {{1, 500, 400, 800, 800, 7}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Eng e;
    e.boxes(c.list);
    e.landAt(650, 350);
    EXPECT_EQ(e.slot(CAT_POSE_SUPPORT), c.support);
  }
}

TEST(CatApi, SupportSlotAndSlot19AcrossStates) {
  Eng e;
  e.boxes({{4, 600, 200, 900, 800, 7}});
  cat_param(e.h, CAT_P_CATCH_CHANCE, 1);
  auto check = [&](int state, double support) {
    SCOPED_TRACE(state);
    const double* p = e.pose();
    EXPECT_EQ(p[CAT_POSE_STATE], state);
    EXPECT_EQ(p[CAT_POSE_SUPPORT], support);
    EXPECT_EQ(p[CAT_POSE_ZERO], 0);
  };
  check(CAT_S_AIR, -2);
  e.landAt(300, 800);
  check(CAT_S_GROUND, -1);
  e.throwFrom(400, 600, 600, -100);
  ASSERT_NE(e.runUntil(CAT_EV_WALL_CATCH) & CAT_EV_WALL_CATCH, 0u);
  check(CAT_S_CLIMB, -2);
  cat_grab(e.h, 500, 500);
  check(CAT_S_HELD, -2);
  cat_fix_at(e.h, 300, 300);
  check(CAT_S_FIXED, -2);
  cat_hop_to(e.h, 200, 700);
  check(CAT_S_FLYING, -2);
}

TEST(CatApi, CommandsWithNonFiniteCoordinatesAreIgnored) {
  Eng e;
  e.landAt(640, 800);
  cat_place(e.h, kNaN, 0);
  cat_hop_to(e.h, kInf, 0);
  cat_fly_fix(e.h, 0, kNaN);
  cat_fix_at(e.h, kNaN, kNaN);
  cat_grab(e.h, kInf, 1);
  cat_walk_to(e.h, 0, kNaN);
  cat_poke(e.h, kNaN);
  EXPECT_EQ(e.state(), CAT_S_GROUND);
  EXPECT_FALSE(e.cat().walk.has_value());
  e.run(300);
  for (int s = 0; s < 20; ++s) EXPECT_TRUE(std::isfinite(e.slot(s))) << "slot " << s;
  EXPECT_EQ(e.slot(CAT_POSE_FX), 640);
  cat_grab(e.h, 640, 800);
  cat_drag(e.h, kNaN, 5);
  EXPECT_EQ(e.slot(CAT_POSE_FX), 640);
}

// C linkage does not encode parameter types, so the linker will not notice if this declaration and
// the C definition drift apart.
extern "C" int cat_core_c_client(CatHandle** out);

TEST(CatApi, CallableFromC) {
  // The C client lands a cat on the default floor through every call of the interface.
  CatHandle* h = nullptr;
  EXPECT_EQ(cat_core_c_client(&h), 800);
  cat_free(h);
}
