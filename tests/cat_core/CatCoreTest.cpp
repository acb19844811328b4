/*
 * Checks how CatCore turns host data into engine doubles and engine doubles back into a pose.
 * Settings become ordered pairs of id and value, screens and windows are written into the buffer
 * that cat_buf returns, and poseFrom reads a slot array. Heights are flipped against top, so
 * screens must set it, or the test must, before windows or a pose are converted. The tests compare
 * exact numbers, since the inputs are chosen so that the sums have no rounding.
 */
#include "cat_core/host/CatCore.h"

#include "config/BehaviorConfig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The four speeds differ from one another, so a value sent under a neighbour's id shows up. The
// feel part stays unset.
BehaviorConfig motionOnly()
{
    BehaviorConfig cfg;
    cfg.motion.walkSpeed = 61;
    cfg.motion.runSpeed = 181;
    cfg.motion.gravity = 1801;
    cfg.motion.climbSpeed = 71;
    return cfg;
}

using Params = std::vector<std::pair<std::uint32_t, double>>;

TEST(CatCoreParameters, WithoutFeelSendsTheEngineDefaultsThenMotion)
{
    // The vectors compare in order, so the 19 feel pairs must come before the motion pairs, and id
    // 9 last.
    const Params want = {
        {10, 420}, {11, 13},  {12, 0.85}, {13, 1.5},  {14, 300},  {15, 6.5},  {16, 4.5},
        {17, 1.5}, {18, 500}, {19, 5},    {20, 0.16}, {21, 9000}, {22, 0.7},  {23, 1.35},
        {24, 0.28}, {25, 1.4}, {26, 260}, {27, 0.55}, {28, 1.12},
        {2, 61},   {3, 181},  {4, 1801},  {5, 71},    {9, 0.7402609576967045},
    };
    EXPECT_EQ(CatCore::parameters(motionOnly()), want);
    EXPECT_DOUBLE_EQ(std::pow(0.995, 60), 0.7402609576967045);
}

TEST(CatCoreParameters, FeelValuesGoToTheirOwnIds)
{
    BehaviorConfig cfg = motionOnly();
    BehaviorConfig::Feel f;
    // The position in this list is the contract: entry i must arrive under id 10 + i, so gaitMin
    // at index 12 goes to id 22.
    double* fields[] = {&f.springK,  &f.springDamping, &f.squashWidth,   &f.landBase,      &f.landPerSpeed,
                        &f.landMax,  &f.jumpStretch,   &f.wallBase,      &f.wallPerSpeed,  &f.wallMax,
                        &f.airStretchMax, &f.airStretchPerSpeed, &f.gaitMin, &f.gaitMax, &f.gaitWobble,
                        &f.gaitWobbleHz, &f.apexBand, &f.apexGravity, &f.fallGravity};
    for (int i = 0; i < 19; ++i)
        *fields[i] = 1000 + 10 + i; // value = 1000 + its id
    cfg.feel = f;
    const Params got = CatCore::parameters(cfg);
    // 19 feel values plus ids 2, 3, 4, 5 and 9.
    ASSERT_EQ(got.size(), 24u);
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(got[i].first, std::uint32_t(10 + i));
        EXPECT_EQ(got[i].second, 1000 + got[i].first);
    }
}

TEST(CatCoreConversion, ScreensSetTopAndAreas)
{
    CatCore core(7, motionOnly());
    // Primary 1280 x 800 with a 24 point panel on top; a wider screen above it.
    core.screens({{0, 0, 1280, 776}, {0, 800, 1920, 1080}}, {{0, 0, 1280, 800}, {0, 800, 1920, 1080}});
    // The upper screen ends at 800 + 1080 = 1880, which becomes the engine's y = 0.
    EXPECT_EQ(core.top, 1880);
    const double* a = cat_buf(core.h);
    // Each area is x0, y0, x1, y1 with y growing downward: the lower screen starts at 1880 - 776 =
    // 1104 and ends at 1880 - 0.
    const double want[] = {0, 1104, 1280, 1880, 0, 0, 1920, 1080};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(a[i], want[i]) << "double " << i;

    core.screens({}, {});
    EXPECT_EQ(core.top, 0);
}

TEST(CatCoreConversion, WindowsBecomeBoxesMeasuredFromTop)
{
    CatCore core(7, motionOnly());
    core.top = 1000;
    // The first window spans y 200 to 600, so it becomes 1000 - 600 = 400 to 1000 - 200 = 800. The
    // sixth double is 7 without the optional value and 3 with it.
    core.windows({{5, 10, {100, 200, 300, 400}, std::nullopt}, {9, 10, {0, 0, 50, 60}, 3.0}});
    const double* b = cat_buf(core.h);
    const double want[] = {5, 100, 400, 400, 800, 7, 9, 0, 940, 50, 1000, 3};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(b[i], want[i]) << "double " << i;

    // More windows than the engine takes: only the first 512 are written.
    std::vector<ExternalWindow> many(600, ExternalWindow{1, 0, {0, 0, 10, 10}, std::nullopt});
    // Marks the last window that fits, so a cut one too early is noticed.
    many[511].id = 511;
    core.windows(many);
    EXPECT_EQ(cat_buf(core.h)[511 * 6], 511);
}

TEST(CatCoreConversion, PoseFlipsYAndReadsFlagsStrictly)
{
    double s[CAT_POSE_LEN] = {};
    s[CAT_POSE_CX] = 10, s[CAT_POSE_CY] = 100;
    s[CAT_POSE_FX] = 20, s[CAT_POSE_FY] = 132;
    s[CAT_POSE_HX] = 30, s[CAT_POSE_HY] = 80;
    s[CAT_POSE_ANGLE] = 90, s[CAT_POSE_SX] = 1.1, s[CAT_POSE_SY] = 0.9;
    s[CAT_POSE_STATE] = 2, s[CAT_POSE_MOVING] = 1, s[CAT_POSE_SUPPORT] = 17;
    s[CAT_POSE_LO] = 5, s[CAT_POSE_HI] = 600, s[CAT_POSE_LEFT] = 1, s[CAT_POSE_FLIP] = 1;
    CatCore::Pose p = CatCore::poseFrom(s, 1000);
    EXPECT_EQ(p.center, (Point{10, 900}));
    EXPECT_EQ(p.feet, (Point{20, 868}));
    EXPECT_EQ(p.head, (Point{30, 920}));
    EXPECT_EQ(p.angle, 90);
    EXPECT_EQ(p.sx, 1.1);
    EXPECT_EQ(p.sy, 0.9);
    EXPECT_EQ(p.state, CatCore::State::climb);
    EXPECT_EQ(p.moving, 1);
    EXPECT_EQ(p.support, 17);
    EXPECT_EQ(p.lo, 5);
    EXPECT_EQ(p.hi, 600);
    EXPECT_TRUE(p.left);
    EXPECT_TRUE(p.flip);

    // A number without a state of its own, a negative one and NaN fall back to air.
    struct { double slot; CatCore::State state; } states[] = {
        {0, CatCore::State::ground}, {5, CatCore::State::flying}, {7, CatCore::State::air},
        {-1, CatCore::State::air}, {NAN, CatCore::State::air},
    };
    for (const auto& c : states) {
        s[CAT_POSE_STATE] = c.slot;
        EXPECT_EQ(CatCore::poseFrom(s, 0).state, c.state) << c.slot;
    }
    // A flag needs a slot of 1; testing for nonzero or rounding would wrongly accept these two.
    s[CAT_POSE_FLIP] = 0.5;
    s[CAT_POSE_LEFT] = 0.999;
    p = CatCore::poseFrom(s, 0);
    EXPECT_FALSE(p.flip);
    EXPECT_FALSE(p.left);
}

} // namespace
