// The guest brain: its acts with and without a host, and its own random source.
#include "EngineFixture.h"

#include <set>

using namespace cattest;

namespace {

// The distance the guest keeps from the host's point, 91.2. The expected hop, walk and follow
// targets are built from it.
constexpr double R = 0.95 * 96;

// The brain draws from its own sequence, derived from the handle's seed, so its choices do not
// shift the draws of the body.
uint32_t brainSeed(uint32_t seed) { return seed ^ 0x5bd1e995u; }

}  // namespace

TEST(CatBrain, WithoutAHostOnlyEverydayActsAndClimbs) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Eng e(seed);
    e.boxes({{1, 300, 400, 700, 800, 7}, {2, 900, 250, 1200, 600, 7}});
    cat_place(e.h, 640, 100);
    EXPECT_EQ(cat_think(e.h, 0, kDt, 0, 0), CAT_ACT_CLIMB);  // falling counts as climbing
    std::set<uint32_t> seen;
    for (int i = 0; i < 20000; ++i) {
      const uint32_t act = cat_think(e.h, 0, kDt, 0, 0);
      seen.insert(act);
      e.step();
    }
    // Acts 6, 7 and 9 need a host and must not appear here. Asking for at least four different
    // acts keeps a brain that is stuck in one from passing.
    for (uint32_t a : seen) EXPECT_TRUE(a <= 5 || a == 8) << a;
    EXPECT_GE(seen.size(), 4u);
    for (int s = 0; s < 20; ++s) EXPECT_TRUE(std::isfinite(e.slot(s)));
  }
}

// Replays the brain's draws in order: host act, direction, act, then the values of the chosen act.
// The first is drawn even without a host, so dropping it would shift the ones after it.
TEST(CatBrain, NewActsFollowTheirDrawOrder) {
  std::set<uint32_t> covered;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    Eng e(seed);
    e.landAt(640, 800);
    uint32_t act = 0;
    int calls = 0;
    while (act == 0 && calls++ < 100) act = cat_think(e.h, 0, 0.05, 0, 0);
    RefRng r{brainSeed(seed)};
    r.next();  // host-act choice, unused without a host
    const double d2 = r.next(), f = r.next();
    const catcore::Brain& b = e.brain();
    EXPECT_EQ(b.dir, d2 < 0.5 ? -1 : 1);
    EXPECT_EQ(b.t, 0);
    uint32_t want;
    double dur;
    // Walking and running draw twice, first the goal and then the duration; the other acts draw
    // once. A goal draw of 0.5 gives 48 + 592 = 640.
    if (f < 0.28 || f < 0.38) {
      const double d4 = r.next();
      want = f < 0.28 ? 1 : 2;
      ASSERT_TRUE(e.cat().walk.has_value());
      EXPECT_DOUBLE_EQ(e.cat().walk->x, 48 + 1184 * d4);
      EXPECT_EQ(e.cat().walk->run, want == 2);
      dur = want == 1 ? 3 + 4 * r.next() : 2 + 2 * r.next();
    } else if (f < 0.78) {
      // The bands for f are 0.38 to 0.53 for act 3, up to 0.68 for act 4 and up to 0.78 for act 5.
      // What lies above is the climb.
      want = f < 0.53 ? 3 : (f < 0.68 ? 4 : 5);
      const double d4 = r.next();
      dur = want == 3 ? 3 + 4 * d4 : (want == 4 ? 4 + 4 * d4 : 10 + 10 * d4);
      EXPECT_FALSE(e.cat().walk.has_value());
    } else {
      want = 8;
      dur = 6 + 4 * r.next();
      EXPECT_TRUE(e.cat().pending.has_value());
    }
    EXPECT_EQ(act, want);
    EXPECT_DOUBLE_EQ(b.dur, dur);
    // Equal states prove that the brain made exactly these draws and no further ones.
    EXPECT_EQ(b.rng.s, r.s);
    covered.insert(act);
  }
  EXPECT_GE(covered.size(), 5u);
}

TEST(CatBrain, AHostTooCloseStartsPlayAndTheFirstHopAtOnce) {
  const uint32_t seed = 9;
  Eng e(seed);
  e.landAt(640, 800);
  EXPECT_EQ(cat_think(e.h, 1, kDt, 670, 800), CAT_ACT_PLAY);
  RefRng r{brainSeed(seed)};
  const std::vector<double> u = r.take(3);  // play length, hop spot, hop timer
  const catcore::Brain& b = e.brain();
  EXPECT_EQ(b.rng.s, r.s);
  EXPECT_DOUBLE_EQ(b.dur, 3.5 + 2.5 * u[0]);
  EXPECT_EQ(b.cooldown, 25);
  EXPECT_DOUBLE_EQ(b.hop, 0.9 + 0.7 * u[2]);
  EXPECT_EQ(b.dir, 1);  // the guest is left of the host; the next hop goes the other way
  EXPECT_EQ(e.state(), CAT_S_FLYING);
  // The hop lands between 1 and 1.8 times R left of the host, so between 505.84 and 578.8.
  EXPECT_DOUBLE_EQ(e.cat().flight.x1, 670 - R * (1 + 0.8 * u[1]));
  EXPECT_EQ(e.cat().flight.y1, 800);
  EXPECT_EQ(cat_think(e.h, 1, kDt, 670, 800), CAT_ACT_PLAY);  // unchanged while flying
}

// A difference of 30 in height still counts as the same level, while 100 does not, whether above
// or below. The cooldown is checked as well because starting play sets it.
TEST(CatBrain, AHostCountsOnlyAtAboutTheSameHeight) {
  struct Case {
    double hostY;
    bool near;
  };
  for (const Case c : {Case{800, true}, Case{770, true}, Case{700, false}, Case{900, false}}) {
    SCOPED_TRACE(c.hostY);
    Eng e(4);
    e.landAt(640, 800);
    const uint32_t act = cat_think(e.h, 1, kDt, 670, c.hostY);
    EXPECT_EQ(act == CAT_ACT_PLAY, c.near);
    EXPECT_EQ(e.brain().cooldown > 0, c.near);
  }
}

TEST(CatBrain, LosingTheHostEndsHostActsWithAShortPause) {
  for (uint32_t act : {6u, 7u, 9u}) {
    SCOPED_TRACE(act);
    Eng e;
    e.landAt(640, 800);
    e.brain().act = act;
    // Ten seconds are far from over, so the act can end only because the host is missing.
    e.brain().dur = 10;
    EXPECT_EQ(cat_think(e.h, 0, kDt, 0, 0), 0u);
    EXPECT_EQ(e.brain().dur, 1);
    EXPECT_EQ(e.brain().t, 0);
    // A host point that is not a number is no host.
    e.brain().act = act;
    EXPECT_EQ(cat_think(e.h, 1, kDt, std::nan(""), 800), 0u);
  }
}

TEST(CatBrain, InTheAirOrOnAWallItReportsClimbingOrPlay) {
  for (uint32_t act : {3u, 9u}) {
    Eng e;
    cat_place(e.h, 640, 300);
    e.brain().act = act;
    const double t0 = e.brain().t;
    // The host stands right at the guest, yet no play starts in the air. An act of 9 is kept,
    // another one is reported as 8, and the act's time runs on.
    EXPECT_EQ(cat_think(e.h, 1, 0.02, 640, 300), act == 9 ? 9u : 8u);
    EXPECT_DOUBLE_EQ(e.brain().t, t0 + 0.02);
  }
}

TEST(CatBrain, WithPlayCoolingDownTheGuestStepsAside) {
  struct Case {
    double guest, host, target;
  };
  // The guest moves 1.4 * R = 127.68 away from the host, from 640 to 512.32. From 100 that would
  // end at -27.68, outside the floor, so it goes the other way to 227.68.
  for (const Case c : {Case{640, 670, 640 - 1.4 * R}, Case{100, 130, 100 + 1.4 * R}}) {
    SCOPED_TRACE(c.guest);
    Eng e;
    e.landAt(c.guest, 800);
    e.brain().cooldown = 10;
    EXPECT_EQ(cat_think(e.h, 1, kDt, c.host, 800), 1u);
    ASSERT_TRUE(e.cat().walk.has_value());
    EXPECT_DOUBLE_EQ(e.cat().walk->x, c.target);
    EXPECT_EQ(e.brain().dur, 1.5);
    const uint32_t s = e.brain().rng.s;
    EXPECT_EQ(cat_think(e.h, 1, kDt, c.host, 800), 1u);  // still stepping aside
    // An unchanged state shows that stepping aside continues without a new choice on each call.
    EXPECT_EQ(e.brain().rng.s, s);
  }
}

TEST(CatBrain, ActsAroundANearHost) {
  // The host stands 200 to the right: near, not too close.
  const double hx = 840;
  {
    SCOPED_TRACE("play over: stay beside");
    Eng e(2);
    e.landAt(640, 800);
    e.brain().act = 9;
    // The act's time is set past its duration, so the next call has to choose what follows.
    e.brain().t = 10;
    e.brain().dur = 5;
    const uint32_t s = e.brain().rng.s;
    EXPECT_EQ(cat_think(e.h, 1, kDt, hx, 800), 6u);
    EXPECT_DOUBLE_EQ(e.brain().dur, 5 + 5 * RefRng{s}.next());
  }
  {
    SCOPED_TRACE("follow runs to the host's side");
    Eng e(2);
    e.landAt(200, 800);
    e.brain().act = 7;
    e.brain().dur = 5;
    e.brain().dir = 1;
    EXPECT_EQ(cat_think(e.h, 1, kDt, hx, 800), 7u);
    ASSERT_TRUE(e.cat().walk.has_value());
    EXPECT_TRUE(e.cat().walk->run);
    // The side comes from dir: 1 puts the guest left of the host at 748.8, and -1, used further
    // down, right of it at 931.2.
    EXPECT_DOUBLE_EQ(e.cat().walk->x, hx - R);
  }
  {
    SCOPED_TRACE("follow over: stay beside");
    Eng e(2);
    e.landAt(640, 800);
    e.brain().act = 7;
    e.brain().t = 10;
    e.brain().dur = 5;
    const uint32_t s = e.brain().rng.s;
    EXPECT_EQ(cat_think(e.h, 1, kDt, hx, 800), 6u);
    EXPECT_DOUBLE_EQ(e.brain().dur, 6 + 8 * RefRng{s}.next());
  }
  {
    SCOPED_TRACE("stay beside: walk there in the first second, then face the host");
    Eng e(2);
    e.landAt(400, 800);
    e.brain().act = 6;
    e.brain().dur = 8;
    e.brain().dir = -1;
    EXPECT_EQ(cat_think(e.h, 1, kDt, hx, 800), 6u);
    ASSERT_TRUE(e.cat().walk.has_value());
    EXPECT_DOUBLE_EQ(e.cat().walk->x, hx + R);
    cat_stop(e.h);
    // Two seconds into the act the walk to the host's side is no longer started, so the call only
    // turns the guest toward the host.
    e.brain().t = 2;
    cat_face(e.h, 1);
    EXPECT_EQ(cat_think(e.h, 1, kDt, hx, 800), 6u);
    EXPECT_FALSE(e.cat().walk.has_value());
    EXPECT_EQ(e.slot(CAT_POSE_LEFT), 0);
  }
}

TEST(CatBrain, SameSeedSameChoices) {
  auto run = [](uint32_t seed) {
    Eng e(seed);
    e.boxes({{1, 300, 400, 700, 800, 7}});
    cat_place(e.h, 640, 700);
    std::vector<double> trace;
    for (int i = 0; i < 6000; ++i) {
      const double hx = 200 + 0.15 * i;  // a host wandering along the floor
      // The host is present for 600 of every 900 steps, so the trace also covers the host
      // appearing and leaving. Acts and positions are recorded in turn, which makes a difference
      // in either one show.
      trace.push_back(cat_think(e.h, i % 900 < 600, kDt, hx, 800));
      e.step();
      trace.push_back(e.slot(CAT_POSE_FX));
    }
    return trace;
  };
  EXPECT_EQ(run(5), run(5));
  EXPECT_NE(run(5), run(6));
}
