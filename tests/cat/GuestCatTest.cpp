// The visiting friend's cat with the real engine, art and configuration on
// in-memory screens: how it looks, where it walks in and out, its name tag.
#include "cat/GuestCat.h"
#include "cat/GuestLook.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/fake/FakeScreens.h"
#include "tests/support/FakeDesk.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The user's defaults (the language of the texts) in a folder of the test's own.
const bool kOwnDefaults = [] {
    // Static, so the folder outlives this lambda: a QTemporaryDir removes its folder when it is
    // destroyed, and the shared defaults go on using the file in it for the whole run.
    static QTemporaryDir dir;
    Defaults::resetShared(dir.filePath(QStringLiteral("defaults.json")));
    return true;
}();

// The expected values follow from three steps: drop the fraction, keep the low 32 bits, set the
// lowest bit. So 2 becomes 3 while 1 stays 1, and 0 also gives 1, which means that a seed is odd
// and cannot be 0.
TEST(GuestLook, SeedsComeFromTheArrivalsWholeSeconds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, std::uint32_t> cases[] = {
        {0, 1},
        {0.9, 1},
        {1, 1},
        {2, 3},
        {1234567890.7, 1234567891},
        {4294967296.0 + 4, 5},     // only the low 32 bits count
        {-1, 0xffffffffu},         // two's complement of -1
        {-0.5, 1},                 // the fraction goes towards zero
        {nan, 1},                  // never undefined behaviour
        {inf, 0xffffffffu},        // saturated at the largest second
        {-inf, 1},                 // saturated at the smallest (low bits 0)
        {1e300, 0xffffffffu},
    };
    for (const auto& [seconds, seed] : cases)
        EXPECT_EQ(GuestLook::seed(seconds), seed) << seconds;
}

// Whitespace goes from both ends, and a name made only of whitespace gives the localised default.
// Characters that mean something in markup or in format strings come through unchanged. The
// expected default is read through L10n, so the test holds in whichever language is active.
TEST(GuestLook, LabelsTrimAndFallBackToTheDefaultName)
{
    EXPECT_EQ(GuestLook::labelText(QStringLiteral("  \n\t ")), L10n::t(QStringLiteral("guest.default")));
    EXPECT_EQ(GuestLook::labelText(QStringLiteral(" Mochi\n")), QStringLiteral("Mochi"));
    EXPECT_EQ(GuestLook::labelText(QStringLiteral("<b>x</b>%@&")), QStringLiteral("<b>x</b>%@&"));
}

// Each call takes away one more source: a known skin wins even beside a valid coat, an unknown
// skin falls back to the coat, and an unknown or absent coat falls back to cheese.
TEST(GuestLook, PalettesPreferTheSkinThenTheCoatThenCheese)
{
    const SpriteSheet& sheet = SharedConfig::sprites();
    const SkinCatalog& skins = SharedConfig::skins();
    // Stops the test here, because front() on an empty vector below would be undefined.
    ASSERT_FALSE(skins.skins.empty());
    const Palette& skin = skins.skins.front().palette;
    const QString skinId = QString::fromStdString(skins.skins.front().id);
    EXPECT_EQ(GuestLook::palette(QStringLiteral("nero"), skinId), skin);
    EXPECT_EQ(GuestLook::palette(QStringLiteral("nero"), QStringLiteral("no-such-skin")), sheet.coats.at("nero"));
    EXPECT_EQ(GuestLook::palette(QStringLiteral("no-such-coat"), std::nullopt), sheet.coats.at("cheese"));
    EXPECT_EQ(GuestLook::palette(std::nullopt, std::nullopt), sheet.coats.at("cheese"));

    // A copy, since the sheet from SharedConfig is shared with the other tests and must keep its
    // cheese coat.
    SpriteSheet noCheese = sheet;
    noCheese.coats.erase("cheese");
    EXPECT_EQ(GuestLook::defaultPalette(noCheese), noCheese.coats.begin()->second) << "the first name";
}

// The state is looked at first: in the air the result is "fall" although the row also says moving
// 2 and act 5. On the ground, movement comes next (2 runs, 1 walks), and only at 0 does the act
// choose, so act 5 gives "run" when moving and "sleep" when still.
TEST(GuestLook, AnimationsFollowThePoseThenTheAct)
{
    using S = CatCore::State;
    struct Case {
        S state;
        int moving;
        std::uint32_t act;
        const char* name;
    };
    const Case cases[] = {
        {S::air, 2, 5, "fall"},   {S::flying, 0, 0, "run"}, {S::climb, 0, 0, "walk"}, {S::ground, 2, 5, "run"},
        {S::ground, 1, 4, "walk"}, {S::ground, 0, 3, "sit"}, {S::ground, 0, 6, "sit"},  {S::ground, 0, 4, "groom"},
        {S::ground, 0, 5, "sleep"}, {S::ground, 0, 0, "idle"}, {S::held, 0, 99, "idle"},
    };
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    for (const Case& c : cases)
        EXPECT_STREQ(GuestLook::animation(c.state, c.moving, c.act), c.name);
}

// One 1280x800 screen with a 24-point panel at the top; a frame of 1/60 s.
class GuestCatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::setScreens(fakedesk::screen());
        // A fixed moment, so arrivals, ends of stay and seeds come out the same on every run.
        wall = QDateTime::fromString(QStringLiteral("2026-05-01T12:00:00Z"), Qt::ISODate);
    }
    void TearDown() override
    {
        // The guest goes before the screens are taken away, so that its windows do not outlive the
        // service they were created under.
        guest.reset();
        Platform::setScreens(nullptr);
    }

    // Both dates are computed from the wall clock at the moment of the call: the stay is 600
    // seconds from then. A record built after frames have run therefore ends later than the guest
    // made earlier in the same test.
    Guest record(const QString& alias = QStringLiteral("Mochi")) const
    {
        return Guest{QStringLiteral("F1"), alias, QStringLiteral("nero"), std::nullopt, wall, wall.addSecs(600)};
    }
    void make(bool fromRight, const Guest& g)
    {
        GuestCat::Setup setup;
        // Reads the fixture's member at each call, so a test moves the guest through its stay
        // simply by assigning to wall.
        setup.wallClock = [this] { return wall; };
        // Fixes the side of entry, which the tests need in order to predict where the guest starts
        // and leaves.
        setup.enterFromRight = [fromRight] { return fromRight; };
        guest = std::make_unique<GuestCat>(g, true, GuestCat::Screens{visible, full}, setup);
    }
    // Frames of the media clock, the wall clock keeping pace.
    void run(double seconds, std::optional<Point> host = std::nullopt)
    {
        // The frame count is truncated, so run(1.0 / 60) is exactly one frame. The loop ends early
        // once the guest has finished, and a finished guest gets no further ticks.
        for (int i = 0; i < int(seconds * 60) && !guest->finished(); ++i) {
            now += 1.0 / 60;
            // The nearest whole number of milliseconds to a sixtieth of a second. Over 60 frames
            // the wall clock gains 1020 ms, a little more than the media clock's one second.
            wall = wall.addMSecs(17);
            guest->tick(now, 1.0 / 60, host, world, GuestCat::Screens{visible, full});
        }
    }
    // Steps one frame at a time and tests the condition before each of them.
    bool runUntil(double seconds, const std::function<bool()>& done)
    {
        for (int i = 0; i < int(seconds * 60); ++i) {
            if (done())
                return true;
            run(1.0 / 60);
        }
        // Asked once more, so that a condition first met by the very last frame still counts.
        return done();
    }

    // The y axis points up from the bottom of the screen, so the panel at the top only shortens
    // the height: 800 - 24 = 776.
    std::vector<Rect> visible{Rect{0, 0, 1280, 776}};
    std::vector<Rect> full{Rect{0, 0, 1280, 800}};
    std::vector<ExternalWindow> world;
    QDateTime wall;
    double now = 100;
    std::unique_ptr<GuestCat> guest;
};

// The targets are 0.65 * 1280 = 832 when coming from the left and 0.35 * 1280 = 448 from the
// right. The feet start half a width inside the edge, so at first the whole cat just fits on the
// screen.
TEST_F(GuestCatTest, WalksInFromASideEdgeTowardsFifteenPercentPastTheMiddle)
{
    struct Case {
        bool fromRight;
        double startX;
        double target;
    };
    for (const Case& c : {Case{false, 0, 0.65 * 1280}, Case{true, 1280, 0.35 * 1280}}) {
        SCOPED_TRACE(c.fromRight ? "from the right" : "from the left");
        make(c.fromRight, record());
        const double w = guest->width();
        EXPECT_DOUBLE_EQ(guest->entryTarget(), c.target);
        EXPECT_NEAR(guest->pose().feet.x, c.fromRight ? c.startX - w / 2 : c.startX + w / 2, 0.5);
        EXPECT_TRUE(guest->window().ignoresMouseEvents());
        EXPECT_TRUE(guest->window().hiddenFromScreenShare());
        EXPECT_TRUE(guest->window().isVisible());
        EXPECT_TRUE(guest->label().isOrderedFront());
        EXPECT_EQ(guest->palette(), SharedConfig::sprites().coats.at("nero"));
        // It lands and walks in; the guest brain may take over once it is near.
        ASSERT_TRUE(runUntil(3, [&] { return guest->pose().state == CatCore::State::ground; }));
        // One more second after landing, so that the walk towards the target is under way when the
        // animation is read.
        run(1);
        EXPECT_EQ(guest->animation(), "walk");
        EXPECT_GT(std::abs(guest->pose().feet.x - c.startX), 30) << "moved away from the edge";
        // The tag sits centred 2 points over the head.
        const Rect& tag = guest->label().screenFrame();
        EXPECT_NEAR(tag.midX(), guest->pose().head.x, 0.5);
        // With y pointing up, minY is the lower edge of the tag.
        EXPECT_NEAR(tag.minY(), guest->pose().head.y + 2, 0.5);
        EXPECT_FALSE(guest->finished());
    }
}

// No frames run between the calls of make, so the first two guests share one arrival time; they
// differ in name and side, and neither may change the seed.
TEST_F(GuestCatTest, TheSameArrivalMakesTheSameCat)
{
    make(false, record());
    const std::uint32_t seed = guest->seed();
    make(true, record(QStringLiteral("other")));
    EXPECT_EQ(guest->seed(), seed);
    Guest epoch = record();
    epoch.arrivedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    make(false, epoch);
    // Arrival at second 0 with the lowest bit set.
    EXPECT_EQ(guest->seed(), 1u);
}

TEST_F(GuestCatTest, NameTagsStayOnOneLineWithinTheirWidth)
{
    make(false, record(QStringLiteral("   ")));
    EXPECT_EQ(guest->label().text(), L10n::t(QStringLiteral("guest.default")));
    EXPECT_EQ(guest->label().accessibleName(),
              L10n::format(L10n::t(QStringLiteral("guest.a11y")), L10n::t(QStringLiteral("guest.default"))));

    const QString longName = QStringLiteral("Sir Reginald Whiskerton the Third of Catford");
    make(false, record(longName));
    const Rect& tag = guest->label().screenFrame();
    EXPECT_LE(tag.width, GuestLabelWindow::kMaxWidth);
    EXPECT_LT(tag.height, 30) << "one line";
    // U+2026 is the ellipsis that marks where the shown text was cut.
    EXPECT_TRUE(guest->label().shownText().endsWith(QChar(0x2026)));

    make(false, record(QStringLiteral("<b>x</b>%@&")));
    EXPECT_EQ(guest->label().shownText(), QStringLiteral("<b>x</b>%@&")) << "painted as typed";
}

TEST_F(GuestCatTest, LeavesFromThreeSecondsBeforeTheEndEvenInTheAir)
{
    Guest g = record();
    g.until = wall.addSecs(3); // leaving from the first frame, while it still falls
    make(true, g);
    // After a single frame the guest is already leaving but still falling, which keeps the two
    // flags apart: leaving() follows the clock, walkingOff() has to wait for the ground.
    run(1.0 / 60);
    EXPECT_TRUE(guest->leaving());
    EXPECT_NE(guest->pose().state, CatCore::State::ground);
    EXPECT_FALSE(guest->walkingOff());
    ASSERT_TRUE(runUntil(3, [&] { return guest->walkingOff(); }));
    // Entered from the right and right of the middle: it leaves to the right,
    // and is finished once more than its width beyond the screens.
    double lastX = guest->pose().feet.x;
    // The position is recorded only while the guest is unfinished, so lastX ends up as the feet on
    // its last live frame.
    ASSERT_TRUE(runUntil(20, [&] {
        if (!guest->finished())
            lastX = guest->pose().feet.x;
        return guest->finished();
    }));
    EXPECT_GT(lastX, 1280);
    EXPECT_FALSE(guest->window().isVisible());
    EXPECT_FALSE(guest->label().isOrderedFront());
}

TEST_F(GuestCatTest, AGuestLeftOfTheMiddleLeavesToTheLeft)
{
    make(false, record());
    ASSERT_TRUE(runUntil(3, [&] { return guest->pose().state == CatCore::State::ground; }));
    // 640 is the middle of the screen; the side the guest leaves by depends on which half it
    // stands in, so the rest of the test needs this to hold.
    ASSERT_LT(guest->pose().feet.x, 640);
    // The new record starts from the wall as it is after landing, so this jump is 597 seconds from
    // now. With the frames already run, that lies within the last three seconds of the guest's own
    // stay, or past its end.
    wall = record().until.addSecs(-3);
    double lastX = guest->pose().feet.x;
    ASSERT_TRUE(runUntil(20, [&] {
        if (!guest->finished())
            lastX = guest->pose().feet.x;
        return guest->finished();
    }));
    EXPECT_LT(lastX, 0);
    // A bound on the other side: the guest must finish soon after it is out of sight and not walk
    // on without end.
    EXPECT_GT(lastX, -2 * guest->width());
}

TEST_F(GuestCatTest, AGuestThatCannotReachTheEdgeIsFinishedAfterTwentyFiveSeconds)
{
    // Still in the air on its first frame, far from any edge.
    make(false, record());
    wall = record().until.addSecs(25);
    // Ticked directly, because run() would first move the wall clock by 17 ms and so pass the
    // limit. At exactly 25 seconds the guest must still be there.
    guest->tick(now + 0.01, 0.016, std::nullopt, world, GuestCat::Screens{visible, full});
    EXPECT_FALSE(guest->finished()) << "not yet more than 25 s";
    wall = record().until.addSecs(26);
    guest->tick(now + 0.02, 0.016, std::nullopt, world, GuestCat::Screens{visible, full});
    EXPECT_TRUE(guest->finished());
}

TEST_F(GuestCatTest, NoScreenShowsNothing)
{
    // Emptied before make(), which hands both lists to the constructor: without a screen the guest
    // is finished from the start, before any tick.
    visible.clear();
    full.clear();
    make(false, record());
    EXPECT_TRUE(guest->finished());
    EXPECT_FALSE(guest->window().isVisible());
}

} // namespace
