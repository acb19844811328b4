// The cat's life on in-memory screens with a clock the test moves: petting and
// throwing, the needs, growth, the journey and rebirth, treats and the first-run
// questions. Frames are stepped by hand, 60 to a second of the test's clock.
#include "cat/BubbleWindow.h"
#include "cat/CatController.h"
#include "cat/CatStore.h"
#include "cat/Telemetry.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeCallSensors.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindowServer.h"
#include "tests/support/TestSupport.h"

#include <QCursor>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

// What the tests read and step inside the controller.
struct CatControllerProbe {
    // Stops the controller's own timer, so that it adds no ticks between those a test steps
    // through frame().
    static void stopLoop(CatController& c) { c.timer_->stop(); }
    static void frame(CatController& c) { c.tick(); }
    // Goes around tick(): the test passes dt itself and can let an hour pass in one call.
    static void grow(CatController& c, double dt, double now) { c.grow(dt, now); }
    static void startJourney(CatController& c) { c.startJourney(); }
    static void finishJourney(CatController& c) { c.finishJourney(); }
    static void onboarding(CatController& c) { c.onboarding(); }
    // Both steps are needed for a change to FakeScreens to take effect at once: the list is read
    // again, then the world is matched to it. No frame has to run.
    static void readScreens(CatController& c)
    {
        c.readScreens();
        c.syncWorld();
    }
    static void setActivity(CatController& c, CatActivity a, double s) { c.setActivity(a, s); }
    static const CatCore::Pose& pose(const CatController& c) { return c.pose_; }
    static double rubAccum(const CatController& c) { return c.rubAccum_; }
    static double rubResetAt(const CatController& c) { return c.rubResetAt_; }
    static double nextMischief(const CatController& c) { return c.budget_.nextAt; }
    static double catW(const CatController& c) { return c.catW(); }
};

namespace {

using Kind = CatActivity::Kind;
using State = CatCore::State;
using P = CatControllerProbe;

// Expected lines are looked up by key, so a changed wording breaks no test. SetUp fixes the
// language first.
QString t(const char* key)
{
    return L10n::t(QString::fromLatin1(key));
}

// One 1280x800 screen with a 24-point panel at the top; a clock that moves
// only when the test steps frames.
class CatLifeTest : public ::testing::Test {
protected:
    // The directory is static, so the files in it outlast every test of the suite. What the tests
    // store there is therefore shared between them, and SetUp puts the values they start from
    // back.
    static void SetUpTestSuite()
    {
        static QTemporaryDir dir;
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8()); // the usage queue
        Defaults::resetShared(dir.filePath("defaults.json"));
    }

    // Platform takes ownership of the fakes. The fixture keeps plain pointers, taken before the
    // moves, to change the fakes during a test; they are valid until TearDown hands Platform
    // nullptr.
    void SetUp() override
    {
        auto screens = std::make_unique<FakeScreens>();
        // First the whole screen, then the work area. y grows upwards: the 24 points missing from
        // the second height, 800 - 776, are at the top, and the floor the cat lands on is y = 0.
        screens->list = {{Rect{0, 0, 1280, 800}, Rect{0, 0, 1280, 776}}};
        screens->conversion = ScreenSpace{Rect{0, 0, 1280, 800}};
        this->screens = screens.get();
        auto server = std::make_unique<FakeWindowServer>();
        server->list.currentDesktop = 0;
        this->server = server.get();
        auto ax = std::make_unique<FakeAccessibility>();
        access = ax.get();
        Platform::setScreens(std::move(screens));
        Platform::setWindowServer(std::move(server));
        Platform::setCallSensors(std::make_unique<FakeCallSensors>());
        Platform::setAccessibility(std::move(ax));
        // The clock is static and the lambda holds this fixture, so TearDown must clear it before
        // the fixture goes away.
        CatController::setClock([this] { return now; });

        // A first life in its first hours, the first-run questions answered.
        CatStore& s = store();
        // The store is one shared object: without these lines a test would start with the age,
        // needs and album that the test before it left.
        s.setAlbum({});
        s.setLife(1);
        s.setActiveSeconds(0);
        s.setTalks(0);
        s.setFeeds(0);
        s.setHunger(0.3);
        s.setBoredom(0.2);
        s.setSleepy(0.2);
        s.setTelemetryEnabled(true);
        s.setOnboardingDone(true);
        s.setLanguage(QStringLiteral("en"));
        // Used here and in the tests to empty the queue. Events tracked afterwards are still
        // queued, so events() shows just what happened since.
        Telemetry::shared().optOut();
    }

    // The cat goes first, while the clock and the fakes it was built on are still in place.
    void TearDown() override
    {
        cat.reset();
        CatController::setClock(nullptr);
        Platform::setScreens(nullptr);
        Platform::setWindowServer(nullptr);
        Platform::setCallSensors(nullptr);
        Platform::setAccessibility(nullptr);
    }

    static CatStore& store() { return CatStore::shared(); }
    static const BehaviorConfig& cfg() { return SharedConfig::behavior(); }

    // Starts the cat and takes its loop over.
    void launch()
    {
        // A test that launches twice resets the cat in between; the assignment alone would build
        // the second controller while the first is still alive.
        cat = std::make_unique<CatController>();
        cat->start();
        P::stopLoop(*cat);
        // The bubble has a clock of its own. It must be the same one, or saidFor() would subtract
        // times from two different clocks.
        cat->bubble().setClock([this] { return now; });
    }

    // Runs whole frames and moves the clock before each, so a tick sees the time it stands for.
    // Rounding keeps a product such as 0.1 * 60 at 6 frames even if it comes out a hair under 6.
    void step(double seconds)
    {
        for (int i = 0, n = int(std::lround(seconds * 60)); i < n; ++i) {
            now += 1.0 / 60;
            P::frame(*cat);
        }
    }
    // Steps until `done`, at most `seconds` of the clock.
    bool stepUntil(const std::function<bool()>& done, double seconds)
    {
        // The condition is checked before each frame, so nothing is stepped if it holds already,
        // and once more after the last frame.
        for (int i = 0, n = int(seconds * 60); i < n; ++i) {
            if (done())
                return true;
            now += 1.0 / 60;
            P::frame(*cat);
        }
        return done();
    }
    // Returns at once for a cat already on the ground; otherwise gives it up to 600 frames to get
    // there.
    bool land() { return stepUntil([&] { return pose().state == State::ground; }, 10); }

    const CatCore::Pose& pose() const { return P::pose(*cat); }
    CatActivity activity() const { return cat->activity(); }
    // Empty when the bubble has no view or is hidden, so a line that has expired from sight does
    // not count as said.
    QString said() const
    {
        const BubbleView* v = cat->bubble().view();
        return v && cat->bubble().isVisible() ? v->content().text : QString();
    }
    // How long the bubble stays, from now.
    double saidFor() const { return cat->bubble().expiresAt().value_or(-1) - now; }
    // The queue in order, each event as its name, or name=value if it carries one: "pet",
    // "rebirth=2".
    static QStringList events()
    {
        QStringList out;
        for (const Telemetry::Event& e : Telemetry::shared().queue())
            out.append(e.value ? e.name + '=' + *e.value : e.name);
        return out;
    }

    // gtest builds a new fixture for each test, so every test starts at 1000.
    double now = 1000;
    // Not owned: these point into what Platform holds.
    FakeScreens* screens = nullptr;
    FakeWindowServer* server = nullptr;
    FakeAccessibility* access = nullptr;
    std::unique_ptr<CatController> cat;
};

// Throwing ------------------------------------------------------------------

TEST_F(CatLifeTest, OnlyAReleaseFasterThan600PointsPerSecondIsAThrow)
{
    struct Case {
        Vector v;
        bool isThrow;
    };
    // The limit applies to the length of the vector, not to one axis: 360 and 480 give the root of
    // 360000, just 600, and no throw; 500 and 400 give about 640, a throw, though neither alone
    // passes 600.
    const Case cases[] = {
        {{0, 0}, false},     {{600, 0}, false}, {{360, -480}, false}, // exactly 600
        {{600.5, 0}, true},  {{-500, 400}, true},
    };
    launch();
    ASSERT_TRUE(land());
    for (const Case& c : cases) {
        // Away from 0, where a need stops, so that the relief has room to show.
        store().setBoredom(0.5);
        Telemetry::shared().optOut();
        const Point at = pose().center;
        cat->catPickedUp(at);
        EXPECT_EQ(pose().state, State::held);
        cat->catDragged({at.x, at.y + 100});
        step(0.1);
        // Read after the frames, as boredom rises during them by more than the 1e-9 allowed below.
        // Nothing is stepped between here and the check, so the release alone makes the
        // difference.
        const double boredom = store().boredom();
        cat->catReleased(c.v);
        EXPECT_EQ(activity(), CatActivity(Kind::idle));
        const double relief = c.isThrow ? cfg().needs.throwBoredomRelief : 0;
        EXPECT_NEAR(store().boredom(), boredom - relief, 1e-9) << c.v.dx << "," << c.v.dy;
        EXPECT_EQ(events(), c.isThrow ? QStringList{"throw"} : QStringList{}) << c.v.dx << "," << c.v.dy;
        ASSERT_TRUE(land());
    }
}

TEST_F(CatLifeTest, AThrowFliesAndADropFallsStraightDown)
{
    launch();
    ASSERT_TRUE(land());
    const Point at = pose().center;
    cat->catPickedUp(at);
    cat->catDragged({400, 500});
    step(0.2);
    // Where the held cat is after the drag has been stepped; the drop should end under this point.
    const double x = pose().feet.x;
    cat->catReleased({0, 0});
    ASSERT_TRUE(land());
    EXPECT_NEAR(pose().feet.x, x, 1);

    cat->catPickedUp(pose().center);
    cat->catDragged({400, 500});
    step(0.2);
    cat->catReleased({900, 300});
    // Six frames after the release it must still be in the air, which also makes the land() below
    // wait for the real end of the flight.
    step(0.1);
    EXPECT_NE(pose().state, State::ground);
    ASSERT_TRUE(land());
    // Both releases follow a drag to the same point, so the drop's x serves as the start of the
    // throw.
    EXPECT_GT(pose().feet.x, x + 150);
}

TEST_F(CatLifeTest, APickUpCancelsTheRunThatACallQueued)
{
    // Well left of the right edge, so the called cat has a distance to run after it lands.
    QCursor::setPos(1000, 400);
    launch();
    ASSERT_TRUE(land());
    // Called, the cat drops in at the right edge and runs to the pointer...
    cat->call();
    ASSERT_TRUE(land());
    step(0.2);
    EXPECT_EQ(pose().moving, 2);

    // ...unless it is picked up on the way.
    cat->call();
    // No frame runs between the call and the pick-up, so the run is still waiting for the landing
    // when the cat is caught.
    cat->catPickedUp(pose().center);
    cat->catReleased({0, 0});
    ASSERT_TRUE(land());
    step(0.2);
    EXPECT_EQ(pose().moving, 0);
    // Within 100 points of the right edge at 1280: it stayed where it dropped and did not set out
    // for the pointer at 1000.
    EXPECT_GT(pose().feet.x, 1180);
}

// Petting -------------------------------------------------------------------

TEST_F(CatLifeTest, RubbingOver350PointsWithShortPausesPurrs)
{
    launch();
    ASSERT_TRUE(land());
    store().setBoredom(0.5);

    // 200 points, a pause of 1.4 s that is just short enough to keep the count, then 150: the sum
    // is 350, which is the limit but not over it. One more point starts the purr.
    cat->catRubbed(200);
    step(1.4);
    const double boredom = store().boredom();
    cat->catRubbed(150); // 350 in all: not yet
    EXPECT_NE(activity(), CatActivity(Kind::purr));
    EXPECT_TRUE(events().isEmpty());
    EXPECT_EQ(store().boredom(), boredom);

    const double nextMischief = P::nextMischief(*cat);
    cat->catRubbed(1);
    EXPECT_EQ(activity(), CatActivity(Kind::purr));
    EXPECT_EQ(said(), t("bubble.purr"));
    EXPECT_NEAR(saidFor(), 3, 1e-6);
    EXPECT_EQ(events(), QStringList{"pet"});
    EXPECT_NEAR(store().boredom(), boredom - cfg().needs.petBoredomRelief, 1e-9);
    // Petting can only move the next mischief later: a time already beyond the petting delay must
    // stay.
    EXPECT_GE(P::nextMischief(*cat), std::max(nextMischief, now + cfg().annoyBudget.pettingDelayMinutes * 60));
    EXPECT_EQ(P::rubAccum(*cat), 0);
    // The poke squashes the body for a moment.
    step(0.1);
    EXPECT_GT(std::abs(pose().sy - 1), 0.02);

    // Rubbing during the purr changes nothing, not even the reset time.
    const double resetAt = P::rubResetAt(*cat);
    // Enough to pass the limit by itself, so a count kept during the purr would show up here as a
    // second "pet".
    cat->catRubbed(500);
    EXPECT_EQ(P::rubAccum(*cat), 0);
    EXPECT_EQ(P::rubResetAt(*cat), resetAt);
    EXPECT_EQ(events(), QStringList{"pet"});

    // The purr lasts 4 s.
    step(3.5);
    // 3.6 s into the purr, counting the 0.1 s stepped for the squash; the next second takes it to
    // 4.6 s, past the end.
    EXPECT_EQ(activity(), CatActivity(Kind::purr));
    step(1);
    EXPECT_NE(activity(), CatActivity(Kind::purr));
}

TEST_F(CatLifeTest, APauseOfMoreThanOneAndAHalfSecondsStartsTheCountAgain)
{
    launch();
    ASSERT_TRUE(land());
    cat->catRubbed(300);
    step(1.6);
    // The frames clear the count themselves, before another rub comes. Had the 300 been kept, the
    // 100 below would make 400 and a purr.
    EXPECT_EQ(P::rubAccum(*cat), 0);
    cat->catRubbed(100);
    EXPECT_NE(activity(), CatActivity(Kind::purr));
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(CatLifeTest, PettingACatInTheAirRelievesBoredomButStartsNoPurr)
{
    launch();
    ASSERT_TRUE(land());
    store().setBoredom(0.5);
    cat->catPickedUp(pose().center);
    cat->catRubbed(400);
    EXPECT_EQ(pose().state, State::held);
    EXPECT_NE(activity(), CatActivity(Kind::purr));
    // No frame has run since boredom was set, so the start value is still exactly 0.5.
    EXPECT_NEAR(store().boredom(), 0.5 - cfg().needs.petBoredomRelief, 1e-9);
    EXPECT_EQ(said(), t("bubble.purr"));
    EXPECT_EQ(events(), QStringList{"pet"});
}

// Needs and age -----------------------------------------------------------------

TEST_F(CatLifeTest, NeedsRiseWithActiveTimeAndSleepRelievesSleepiness)
{
    launch();
    const auto& n = cfg().needs;
    P::grow(*cat, 0.05, now);
    // The frame's 0.05 s in hours, the unit of the configured rates. The needs start from the
    // values in SetUp.
    const double h = 0.05 / 3600;
    EXPECT_NEAR(store().hunger(), 0.3 + h * n.hungerPerHour, 1e-12);
    EXPECT_NEAR(store().boredom(), 0.2 + h * n.boredomPerHour, 1e-12);
    EXPECT_NEAR(store().sleepy(), 0.2 + h * n.sleepyPerHour, 1e-12);

    // A minute of sleep takes 0.02 off; the needs stop at 0 and 1.
    P::setActivity(*cat, Kind::sleep, 600);
    const double sleepy = store().sleepy();
    P::grow(*cat, 60, now);
    EXPECT_NEAR(store().sleepy(), sleepy - 0.02, 1e-12);
    store().setHunger(0.9999);
    store().setSleepy(0.001);
    // An hour of sleep would take off 60 * 0.02 = 1.2, far more than the 0.001 there is, while
    // hunger goes on rising, since grow() is called directly here. Both must stop at the ends of
    // the range.
    P::grow(*cat, 3600, now);
    EXPECT_EQ(store().hunger(), 1);
    EXPECT_EQ(store().sleepy(), 0);
}

TEST_F(CatLifeTest, ActiveTimeReachesTheStoreOnTheFirstActiveFrameThenEveryFiveSeconds)
{
    launch();
    step(1.0 / 60);
    const double first = store().activeSeconds();
    EXPECT_NEAR(first, 1.0 / 60, 1e-9);
    // Under 5 s since the first addition, so the time is still held back in the controller and the
    // store must not move.
    step(4.9);
    EXPECT_EQ(store().activeSeconds(), first);
    step(0.2);
    // Everything since the first addition, once more than 5 s have passed.
    EXPECT_GT(store().activeSeconds(), first + 5);
    // 4.9 s and 0.2 s make 306 frames, 5.1 s. The held time is added at the first frame past 5 s,
    // and the few frames after it wait for the next addition, hence a value between the two
    // bounds.
    EXPECT_LT(store().activeSeconds(), first + 5.1);
}

TEST_F(CatLifeTest, NothingAgesWhileTheUserIsAwayOrTheCatIsPutToSleep)
{
    launch();
    ASSERT_TRUE(land());
    step(6);
    // First the user is away, then the cat is put to sleep by command. The idle time is set back
    // to 0 after the first round, so the second tests the command alone.
    for (bool forced : {false, true}) {
        if (forced)
            cat->toggleForcedSleep();
        else
            server->idle = 1e6;
        step(1.5); // the user's absence is sensed once a second
        // Asleep (a cat up a wall when the user left is not put to sleep by
        // the loop, so make sure of it).
        if (activity() != CatActivity(Kind::sleep))
            P::setActivity(*cat, Kind::sleep, 600);
        store().setSleepy(0.5);
        const double age = store().activeSeconds(), hunger = store().hunger(), boredom = store().boredom();
        // Longer than two of the 5 s intervals at which active time reaches the store, so time
        // merely held back would show.
        step(12);
        EXPECT_EQ(store().activeSeconds(), age) << forced;
        EXPECT_EQ(store().hunger(), hunger) << forced;
        EXPECT_EQ(store().boredom(), boredom) << forced;
        EXPECT_EQ(store().sleepy(), 0.5) << forced; // not even sleep lowers it
        server->idle = 0;
        step(1.5);
    }
}

// Growth --------------------------------------------------------------------------

TEST_F(CatLifeTest, ANewStageIsAnnouncedOnceAndNotAgainAfterARelaunch)
{
    const auto& stages = cfg().growth.stages;
    // Stops the test here, as stages[1] is read next.
    ASSERT_GE(stages.size(), 2u);
    const double from = stages[1].fromHours * 3600;
    // Two seconds short of the second stage. The first frame adds 1/60 s and announces nothing;
    // the next addition, some 5 s later, crosses the line, which is why 6 s are stepped below.
    store().setActiveSeconds(from - 2);
    launch();
    step(1.0 / 60);
    EXPECT_TRUE(events().isEmpty());
    const double scale = store().scale();
    step(6);
    const QString id = QString::fromStdString(stages[1].id);
    EXPECT_EQ(events(), QStringList{"stage_up=" + id});
    EXPECT_EQ(said(), QString::fromUtf8("\u2728 ") + L10n::t("stage." + id));
    EXPECT_GE(store().scale(), scale);
    // Time for two more additions to the store, each of which could announce the stage again.
    step(11);
    EXPECT_EQ(events(), QStringList{"stage_up=" + id});

    cat.reset();
    // The age in the store is past the stage by now. With the queue emptied, an event after the
    // relaunch could only be a repeat.
    Telemetry::shared().optOut();
    launch();
    step(6);
    EXPECT_TRUE(events().isEmpty());
}

// Journeys --------------------------------------------------------------------------

TEST_F(CatLifeTest, TheJourneyFromTheMiddleLeavesToTheRightAndANewCatDropsIn)
{
    store().setActiveSeconds(cfg().growth.journeyHours * 3600);
    // Read before the launch: the rebirth changes it, and the album must hold the old one.
    const QString coat = store().coat();
    launch();
    ASSERT_TRUE(stepUntil([&] { return activity() == CatActivity(Kind::journey); }, 10));
    EXPECT_EQ(pose().feet.x, 640); // dropped in at the middle, straight down
    EXPECT_EQ(said(), t("bubble.journey"));
    EXPECT_NEAR(saidFor(), 5, 1e-6);

    // Off the right edge, and back as a new cat in a new coat.
    ASSERT_TRUE(stepUntil([&] { return activity() != CatActivity(Kind::journey); }, 60));
    EXPECT_EQ(store().album().size(), 1);
    EXPECT_EQ(store().album().at(0).coat, coat);
    EXPECT_EQ(store().life(), 2);
    EXPECT_NE(store().coat(), coat);
    EXPECT_LT(store().activeSeconds(), 1);
    EXPECT_TRUE(events().contains("rebirth=2"));
    EXPECT_EQ(said(), t("bubble.hello"));
    EXPECT_NEAR(pose().feet.x, 640, 1);
    // The stepping stopped at the frame that ended the journey, so the new cat has hardly begun to
    // fall: it starts at 756, and 10 points are allowed for the fall.
    EXPECT_GT(pose().feet.y, 776 - 20 - 10); // 20 under the top of the work area, falling
    ASSERT_TRUE(land());
    EXPECT_EQ(pose().feet.y, 0);
    EXPECT_NE(activity(), CatActivity(Kind::journey));
}

TEST_F(CatLifeTest, TheFarewellLeadsWithTheLifeSummaryWhenThereIsOne)
{
    // Five and one, to get both the plural "times" and the singular "treat". With both counts at
    // 0, as in the test above, the farewell has no summary and stays 5 s instead of 8.
    store().setTalks(5);
    store().setFeeds(1);
    store().setActiveSeconds(cfg().growth.journeyHours * 3600);
    launch();
    ASSERT_TRUE(stepUntil([&] { return activity() == CatActivity(Kind::journey); }, 10));
    EXPECT_EQ(said(), "We talked 5 times, and I had 1 treat.\n" + t("bubble.journey"));
    EXPECT_NEAR(saidFor(), 8, 1e-6);
}

TEST_F(CatLifeTest, ACatLeftOfTheMiddleLeavesToTheLeft)
{
    launch();
    ASSERT_TRUE(land());
    cat->catPickedUp(pose().center);
    // Left of the middle, which is at 640. The journey is then started by hand, as this life is
    // far too young for it.
    cat->catDragged({300, 200});
    step(0.1);
    cat->catReleased({0, 0});
    ASSERT_TRUE(land());
    const double x = pose().feet.x;
    P::startJourney(*cat);
    step(0.5);
    EXPECT_LT(pose().feet.x, x);
}

TEST_F(CatLifeTest, TheLifeThatFillsTheAlbumEndsWithTheNinthLine)
{
    const auto lives = cfg().growth.lives;
    struct Case {
        qsizetype before;
        const char* line;
        double seconds;
    };
    // The special line belongs to the journey that brings the album to exactly the configured
    // number of lives. One entry fewer before it, or an album already full, gives the usual
    // greeting, and the album still grows by one.
    const Case cases[] = {{lives - 2, "bubble.hello", 3}, {lives - 1, "bubble.ninth", 6}, {lives, "bubble.hello", 3}};
    for (const Case& c : cases) {
        QList<AlbumEntry> album;
        for (qsizetype i = 0; i < c.before; ++i) {
            AlbumEntry e;
            e.life = i + 1;
            e.coat = store().coat();
            e.departedAt = QDateTime::currentDateTimeUtc();
            album.append(e);
        }
        store().setAlbum(album);
        launch();
        // Ends the journey without the walk, so the line is read at the very moment it is said.
        P::finishJourney(*cat);
        EXPECT_EQ(store().album().size(), c.before + 1);
        EXPECT_EQ(said(), t(c.line)) << c.before;
        EXPECT_NEAR(saidFor(), c.seconds, 1e-6) << c.before;
        cat.reset();
    }
}

TEST_F(CatLifeTest, WithoutAScreenTheJourneyWaits)
{
    // Ten seconds short, so that the journey does not begin by itself while the cat lands.
    store().setActiveSeconds(cfg().growth.journeyHours * 3600 - 10);
    launch();
    ASSERT_TRUE(land());
    screens->list.clear();
    P::readScreens(*cat);
    // Now the age is reached and the missing screen is the one thing in the way: neither the start
    // nor the end may do anything, or a life would be lost to the album unseen.
    store().setActiveSeconds(cfg().growth.journeyHours * 3600);
    P::startJourney(*cat);
    EXPECT_NE(activity(), CatActivity(Kind::journey));
    P::finishJourney(*cat);
    EXPECT_TRUE(store().album().isEmpty());
    EXPECT_EQ(store().life(), 1);
}

// Treats and the wardrobe -------------------------------------------------------

TEST_F(CatLifeTest, ATreatFeedsAHungryCatAndAFullOneRefusesIt)
{
    launch();
    ASSERT_TRUE(land());
    // Low enough to count as full. The refusal must leave the hunger, the count of treats and the
    // queue alone.
    store().setHunger(0.09);
    cat->feed();
    EXPECT_EQ(said(), t("bubble.full"));
    EXPECT_EQ(store().hunger(), 0.09);
    EXPECT_EQ(store().feeds(), 0);
    EXPECT_TRUE(events().isEmpty());

    store().setHunger(0.3);
    cat->feed();
    // Hunger stops at 0 even if the relief is larger than the 0.3 there was.
    EXPECT_EQ(store().hunger(), 0);
    EXPECT_EQ(store().feeds(), 1);
    EXPECT_EQ(activity(), CatActivity(Kind::eat));
    EXPECT_EQ(said(), t("bubble.yum"));
    EXPECT_EQ(events(), QStringList{"feed"});
    step(3.9);
    EXPECT_EQ(activity(), CatActivity(Kind::eat));

    // Its line gives way to an Ask answer, as every line the cat says by itself.
    store().setHunger(0.8);
    cat->speak(QStringLiteral("An answer"));
    cat->feed();
    // The treat itself still works while the answer stays in the bubble: only the line is dropped.
    // No frame has run, so the values compare exactly.
    EXPECT_EQ(store().hunger(), 0.8 - cfg().needs.feedHungerRelief);
    EXPECT_EQ(said(), "An answer");
}

TEST_F(CatLifeTest, AWardrobeChangeIsRecordedWithTheSkinElseTheCoat)
{
    launch();
    store().setEquippedSkin(std::nullopt);
    cat->skinChanged();
    store().setEquippedSkin(QStringLiteral("someSkin"));
    cat->skinChanged();
    // SetUp does not set the skin, so it is cleared here for the tests that follow. Without a
    // skinChanged() call this records nothing: two events, not three.
    store().setEquippedSkin(std::nullopt);
    EXPECT_EQ(events(), (QStringList{"skin_change=" + store().coat(), "skin_change=someSkin"}));
}

// The first-run questions ---------------------------------------------------------

TEST_F(CatLifeTest, NoSwitchesUsageStatisticsOffEmptiesTheQueueAndAsksForAccessibility)
{
    store().setOnboardingDone(false);
    launch();
    // Something in the queue for the "no" to throw away.
    Telemetry::shared().track("pet");
    P::onboarding(*cat);
    ASSERT_TRUE(cat->bubble().hasChoices());
    // A reference into the view, used only until the answer is given; the next question is fetched
    // anew.
    const BubbleView::Content& q = cat->bubble().view()->content();
    EXPECT_EQ(q.text, t("bubble.telemetry"));
    ASSERT_EQ(q.choices.size(), 2);
    EXPECT_EQ(q.choices[0].title, t("bubble.yes"));
    EXPECT_EQ(q.choices[1].title, t("bubble.no"));
    // A line of the cat's own does not push the question away.
    cat->feed();
    EXPECT_EQ(said(), t("bubble.telemetry"));

    q.choices[1].action();
    EXPECT_FALSE(store().telemetryEnabled());
    EXPECT_TRUE(store().onboardingDone());
    EXPECT_TRUE(Telemetry::shared().queue().isEmpty());

    // 0.4 s later: the Accessibility question, as the cat is not trusted.
    ASSERT_TRUE(testsupport::waitUntil([&] { return said() == t("bubble.permission"); }, 2000));
    // The second question comes by real time, not by the test's clock, so the wait above runs the
    // event loop instead of stepping frames.
    const BubbleView::Content& p = cat->bubble().view()->content();
    ASSERT_EQ(p.choices.size(), 2);
    EXPECT_EQ(p.choices[0].title, t("bubble.openSettings"));
    EXPECT_EQ(p.choices[1].title, t("bubble.later"));
    p.choices[0].action();
    // One click does both: it asks the system for the permission and opens its settings, each
    // once.
    EXPECT_EQ(access->prompts, 1);
    EXPECT_EQ(access->settingsOpened, 1);
}

TEST_F(CatLifeTest, YesKeepsTheQueueAndATrustedCatAsksNothingMore)
{
    store().setOnboardingDone(false);
    // Set before the answer, as the answer leads on to the Accessibility question.
    access->trusted = true;
    launch();
    Telemetry::shared().track("pet");
    P::onboarding(*cat);
    cat->bubble().view()->content().choices[0].action();
    EXPECT_TRUE(store().telemetryEnabled());
    EXPECT_TRUE(store().onboardingDone());
    EXPECT_EQ(events(), QStringList{"pet"});
    // A plain wait in real time, longer than the 0.4 s after which the second question would have
    // appeared.
    testsupport::waitUntil([] { return false; }, 700);
    EXPECT_FALSE(cat->bubble().isVisible());
    EXPECT_EQ(access->prompts, 0);
}

} // namespace
