/*
 * Checks the cat's decision code with plain numbers: which animation is drawn, which activity a
 * weighted draw picks, where the drawn box lies, where a hop may land and when the next annoying
 * act is due. Nothing here needs a real screen or window, because the tests hand in frames, feet
 * and times directly. Random choices take a generator with a fixed seed, so a failure repeats; the
 * expectations are ranges where the draw matters and exact values where a clamp decides. Heights
 * grow upwards from the floor at y 0, and budget times are in seconds.
 */
#include "cat/AnnoyBudget.h"
#include "cat/CatBehavior.h"
#include "cat_core.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Kind = CatActivity::Kind;

TEST(CatBehavior, AnimationFollowsBodyThenMotionThenActivity)
{
    struct Case {
        int state;
        int moving;
        CatActivity activity;
        std::string anim;
    };
    // The rows go by precedence. Air, climb, held and flying decide alone, so a sleeping cat in
    // the air still falls. On the ground or fixed, a moving value of 1 walks and 2 runs whatever
    // the activity. Only a cat at rest shows its activity, and an act with no animation of its
    // own, such as "dance", sits.
    const Case cases[] = {
        {CAT_S_AIR, 0, Kind::sleep, "fall"},
        {CAT_S_CLIMB, 0, Kind::sit, "walk"},
        {CAT_S_HELD, 0, Kind::idle, "held"},
        {CAT_S_FLYING, 0, Kind::idle, "run"},
        {7, 0, Kind::idle, "idle"}, // an unknown state counts as standing
        {CAT_S_GROUND, 2, Kind::sleep, "run"},
        {CAT_S_FIXED, 1, Kind::sit, "walk"},
        {CAT_S_GROUND, 0, Kind::idle, "idle"},
        {CAT_S_GROUND, 0, Kind::journey, "walk"},
        {CAT_S_GROUND, 0, Kind::visit, "walk"},
        {CAT_S_GROUND, 0, Kind::run, "run"},
        {CAT_S_GROUND, 0, Kind::watch, "sit"},
        {CAT_S_GROUND, 0, Kind::eat, "sit"},
        {CAT_S_GROUND, 0, Kind::purr, "groom"},
        {CAT_S_FIXED, 0, Kind::sleep, "sleep"},
        {CAT_S_FIXED, 0, CatActivity::annoy("sprawl"), "sprawl"},
        {CAT_S_GROUND, 0, CatActivity::annoy("keyboard_walk"), "walk"},
        {CAT_S_FIXED, 0, CatActivity::annoy("push_window"), "walk"},
        {CAT_S_FIXED, 0, CatActivity::annoy("block_cursor"), "sit"},
        {CAT_S_FIXED, 0, CatActivity::annoy("dance"), "sit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anim + " from state " + std::to_string(c.state));
        EXPECT_EQ(CatBehavior::animationFor(c.state, c.moving, c.activity), c.anim);
    }
}

TEST(CatBehavior, ActivitiesCompareByCaseAndAct)
{
    EXPECT_EQ(CatActivity(Kind::sit), CatActivity(Kind::sit));
    EXPECT_FALSE(CatActivity(Kind::sit) == CatActivity(Kind::groom));
    EXPECT_EQ(CatActivity::annoy("sprawl"), CatActivity::annoy("sprawl"));
    EXPECT_FALSE(CatActivity::annoy("sprawl") == CatActivity::annoy("block_cursor"));
    // Neither a journey nor any annoying act tested here counts as ordinary, while eating does.
    EXPECT_TRUE(CatActivity(Kind::eat).isOrdinary());
    EXPECT_FALSE(CatActivity(Kind::journey).isOrdinary());
    EXPECT_FALSE(CatActivity::annoy("sprawl").isOrdinary());
}

TEST(CatBehavior, WeightedPickTakesTheFirstWeightAboveTheDraw)
{
    const std::vector<double> w{30, 14, 0, 10};
    EXPECT_EQ(CatBehavior::pickWeighted(w, 0), 0);
    EXPECT_EQ(CatBehavior::pickWeighted(w, 29.999), 0);
    EXPECT_EQ(CatBehavior::pickWeighted(w, 30), 1); // a weight must exceed the draw
    // The draw is used up weight by weight: 44 - 30 = 14, which 14 does not exceed, leaving 0; the
    // zero weight does not exceed 0 either, so the 10 at index 3 is taken.
    EXPECT_EQ(CatBehavior::pickWeighted(w, 44), 3); // a zero weight is never taken
    EXPECT_EQ(CatBehavior::pickWeighted(w, 54), 0); // rounding past the end: the first
}

TEST(CatBehavior, UniformStaysWithinItsRange)
{
    QRandomGenerator rng(7);
    for (int i = 0; i < 1000; ++i) {
        const double v = CatBehavior::uniform(rng, 3, 8);
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 8);
    }
    // An empty range must give its one value exactly.
    EXPECT_EQ(CatBehavior::uniform(rng, 5, 5), 5);
}

TEST(CatBehavior, PlacementUprightAndOnWalls)
{
    // Upright: centred on the feet, standing on them.
    const auto up = CatBehavior::placement({100, 50}, {100, 70}, 0, 1.2, 0.8, 40, 30);
    EXPECT_EQ(up.rot, 0);
    // 40 x 1.2 = 48 wide and 30 x 0.8 = 24 high, so the left edge is 100 - 24 = 76. The bottom is
    // the first point's y, 50, not the second's 70.
    EXPECT_EQ(up.rect, (Rect{76, 50, 48, 24}));
    // On a wall at the cat's left: turned clockwise, reaching right from the feet.
    const auto left = CatBehavior::placement({100, 50}, {115, 200}, 90, 1, 1, 40, 30);
    EXPECT_EQ(left.rot, 2);
    // On a wall the sides swap to 30x40. The x comes from the first point and the y is centred on
    // the second: 200 - 20 = 180.
    EXPECT_EQ(left.rect, (Rect{100, 180, 30, 40}));
    // At its right: counter-clockwise, reaching left.
    const auto right = CatBehavior::placement({100, 50}, {85, 200}, -90, 1, 1, 40, 30);
    EXPECT_EQ(right.rot, 1);
    EXPECT_EQ(right.rect, (Rect{70, 180, 30, 40}));
}

// One 1280x800 screen with a 24-point panel at the top; the cat is 40x30.
struct HopWorld {
    std::vector<Rect> visible{{0, 0, 1280, 776}};
    std::vector<Rect> full{{0, 0, 1280, 800}};
    std::vector<ExternalWindow> windows;

    std::optional<Point> hop(Point feet, int support, QRandomGenerator& rng) const
    {
        CatBehavior::HopInput in;
        in.windows = windows;
        in.visibleFrames = visible;
        in.fullFrames = full;
        in.mainScreen = 0;
        in.feet = feet;
        // The id of the window the cat stands on, or -1 when it stands on none.
        in.support = support;
        in.catW = 40;
        in.catH = 30;
        return CatBehavior::hopTarget(in, rng);
    }
};

ExternalWindow win(std::uint32_t id, Rect frame)
{
    return ExternalWindow{id, 1, frame, std::nullopt};
}

TEST(CatBehavior, HopLandsOnTheTopOfAWindowInReach)
{
    HopWorld world;
    world.windows = {win(5, {300, 200, 400, 300})};
    QRandomGenerator rng(1);
    for (int i = 0; i < 200; ++i) {
        const auto p = world.hop({500, 0}, -1, rng);
        ASSERT_TRUE(p);
        // The window's top edge is 200 + 300 = 500.
        EXPECT_EQ(p->y, 500);
        EXPECT_GE(p->x, 350); // feet.x ± 150
        EXPECT_LE(p->x, 650);
    }
    // Clamped 30 points inside the window's edges.
    const auto edge = world.hop({100, 0}, -1, rng);
    ASSERT_TRUE(edge);
    // Feet at 100 reach only to 250, left of the first allowed landing at 300 + 30.
    EXPECT_EQ(edge->x, 330);
}

TEST(CatBehavior, HopRefusesWindowsOutOfReachOrUnfit)
{
    struct Case {
        const char* name;
        std::vector<ExternalWindow> windows;
        Point feet;
        int support;
    };
    // Several rows sit right on a limit. 100 - 20 = 80 is not above 2 x 40; a top at 746 plus the
    // cat's 30 just touches the panel at 776; a top at 745 is exactly 700 above feet at 45, yet
    // still leaves room under the panel. The window list runs front to back, so window 9 hides the
    // top of window 5.
    const Case cases[] = {
        {"the window stood on", {win(5, {300, 200, 400, 300})}, {500, 500}, 5},
        {"too narrow: width - 20 not above twice the cat", {win(5, {300, 200, 100, 300})}, {350, 0}, -1},
        {"no room for the cat under the panel", {win(5, {300, 200, 400, 546})}, {500, 500}, -1},
        {"600 or more sideways", {win(5, {1000, 200, 270, 300})}, {300, 0}, -1},
        {"700 or more up", {win(5, {300, 400, 400, 345})}, {500, 45}, -1},
        {"top covered by a window in front",
         {win(9, {200, 450, 800, 200}), win(5, {300, 200, 400, 300})},
         {500, 660},
         9},
        {"top off every screen", {win(5, {1400, 200, 400, 300})}, {1279, 0}, -1},
    };
    QRandomGenerator rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HopWorld world;
        world.windows = c.windows;
        // The covered case stands on the window in front; its jump down is the
        // only way out, so no window top may come back.
        for (int i = 0; i < 50; ++i) {
            const auto p = world.hop(c.feet, c.support, rng);
            if (c.support < 0) {
                // With no window underfoot there is nothing to jump down from, so a refused window
                // leaves no target at all.
                EXPECT_FALSE(p);
            } else if (p) {
                EXPECT_EQ(p->y, 0) << "landed on a window top";
            }
        }
    }
}

TEST(CatBehavior, HopJumpsDownFromAWindowWithNothingInReach)
{
    HopWorld world;
    world.windows = {win(5, {300, 200, 400, 300})};
    QRandomGenerator rng(5);
    // The window underfoot is no target, which leaves the floor, still within 150 points sideways
    // of the feet.
    const auto p = world.hop({500, 500}, 5, rng);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->y, 0);
    EXPECT_GE(p->x, 350);
    EXPECT_LE(p->x, 650);

    // A screen narrower than twice the cat: the landing is its maxX - catW.
    world.visible = {{0, 0, 60, 776}};
    world.full = {{0, 0, 60, 800}};
    world.windows = {win(5, {0, 200, 50, 300})};
    const auto narrow = world.hop({20, 500}, 5, rng);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->x, 20);
}

BehaviorConfig::AnnoyBudget budgetConfig()
{
    // In seconds: a cycle of 600, a gap of 60, a grace of 120 and a petting delay of 300.
    BehaviorConfig::AnnoyBudget p;
    p.cycleMinutes = 10;
    p.maxPerCycle = 2;
    p.minGapMinutes = 1;
    p.graceMinutes = 2;
    p.pettingDelayMinutes = 5;
    p.maxAnnoySeconds = 15;
    return p;
}

TEST(AnnoyBudget, CountsActsWithinACycle)
{
    QRandomGenerator rng(11);
    AnnoyBudget b(budgetConfig(), 0, 1, rng);
    EXPECT_GE(b.nextAt, 120);
    EXPECT_LE(b.nextAt, 420);

    b.consume(1000, rng);
    EXPECT_GE(b.nextAt, 1060);
    EXPECT_LE(b.nextAt, 1600);
    b.nextAt = 0;
    b.consume(1300, rng);
    EXPECT_EQ(b.history, (std::vector<double>{1000, 1300}));
    // Clears the wait set by the last act, so that only the count in the history decides.
    b.nextAt = 0;
    EXPECT_FALSE(b.allows(1599)); // two acts within the last 600 s
    EXPECT_TRUE(b.allows(1600));  // the first has left the cycle

    // Acts older than two cycles are forgotten.
    b.consume(2500, rng);
    // Two cycles are 1200 s, and the act at 1300 is exactly that old, so it goes too.
    EXPECT_EQ(b.history, (std::vector<double>{2500}));
}

TEST(AnnoyBudget, ReturnPettingAndPersonalityOnlyPutActsOff)
{
    QRandomGenerator rng(13);
    AnnoyBudget b(budgetConfig(), 0, 1, rng);
    b.nextAt = 50;
    b.userReturned(100, rng);
    EXPECT_GE(b.nextAt, 220);
    EXPECT_LE(b.nextAt, 400);
    b.nextAt = 5000;
    b.userReturned(100, rng);
    // A time already later than the grace would give is kept, never brought forward.
    EXPECT_EQ(b.nextAt, 5000);

    b.petted(100);
    EXPECT_EQ(b.nextAt, 5000);
    b.nextAt = 0;
    b.petted(100);
    // 100 + 300 s of petting delay.
    EXPECT_EQ(b.nextAt, 400);

    // Unchanged personality: nothing moves.
    b.nextAt = 5000;
    EXPECT_FALSE(b.setMultiplier(1, 100));
    EXPECT_EQ(b.nextAt, 5000);
    // A calmer one: clamped into the new cycle (2 x 600 s).
    EXPECT_TRUE(b.setMultiplier(2, 100));
    // 5000 lies beyond 100 + 1200, so it is pulled in to 1300.
    EXPECT_EQ(b.nextAt, 1300);
    // Never sooner than half the new gap.
    b.nextAt = 0;
    EXPECT_TRUE(b.setMultiplier(3, 100));
    // The gap becomes 3 x 60 = 180 s, and half of it after 100 is 190.
    EXPECT_EQ(b.nextAt, 190);
}

} // namespace
