// The cat controller running on in-memory screens, window list and idle time,
// with the real engine and configuration: what it senses each frame shows in
// where the cat is drawn and what it does.
#include "cat/BubbleWindow.h"
#include "cat/CatController.h"
#include "cat/CatStore.h"
#include "cat/GuestCat.h"
#include "cat/VisitEngine.h"
#include "config/L10n.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/fake/FakeCallSensors.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindowServer.h"
#include "tests/support/FakeDesk.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Visits as the test sets them.
struct StubVisits final : VisitEngine {
    bool away = false;
    std::optional<OutboundVisit> o;
    std::optional<Guest> g;
    bool isAway(const std::optional<QDateTime>&) const override { return away; }
    const std::optional<OutboundVisit>& outbound() const override { return o; }
    const std::optional<Guest>& guest() const override { return g; }
};

using Kind = CatActivity::Kind;
using testsupport::waitUntil;

// One 1280x800 screen with a 24-point panel at the top. Every test runs twice:
// with the loop running every frame and asking for the windows, and paced by
// changes with the window server telling of them, as the X server's does; the
// cat must do the same either way.
class CatControllerTest : public ::testing::TestWithParam<CatController::Pacing> {
protected:
    static void SetUpTestSuite()
    {
        static QTemporaryDir dir;
        Defaults::resetShared(dir.filePath("defaults.json"));
    }

    void SetUp() override
    {
        auto server = fakedesk::windowServer(GetParam() == CatController::Pacing::onChange);
        this->server = server.get();
        Platform::setScreens(fakedesk::screen());
        Platform::setWindowServer(std::move(server));
        Platform::setCallSensors(std::make_unique<FakeCallSensors>());
    }

    void TearDown() override
    {
        cat.reset();
        Platform::setScreens(nullptr);
        Platform::setWindowServer(nullptr);
        Platform::setCallSensors(nullptr);
    }

    void make()
    {
        cat = std::make_unique<CatController>();
        cat->setPacing(GetParam());
    }

    // A cat with these visits, started and standing on the floor.
    bool startWith(VisitEngine& visits)
    {
        make();
        cat->setVisitEngine(&visits);
        cat->start();
        return waitUntil([&] { return standsAt(0); }, 4000);
    }

    // Another application's window; `root` is in root coordinates (y down).
    // The server tells of it as its events would: a window it had moved, a new
    // one changed the list.
    void putWindow(std::uint32_t id, QRect root)
    {
        WindowDescription d;
        d.id = id;
        d.pid = 4242;
        d.desktop = 0;
        d.client = Rect{double(root.x()), double(root.y()), double(root.width()), double(root.height())};
        const bool known = !server->list.windows.empty() && server->list.windows.front().id == id;
        server->list.windows = {d};
        if (known)
            server->moved(id);
        else
            server->listChanged();
    }
    void removeWindows()
    {
        server->list.windows.clear();
        server->listChanged();
    }

    Rect frame() const { return cat->window().catFrame(); }
    bool standsAt(double y) const { return std::abs(frame().minY() - y) < 0.5; }

    FakeWindowServer* server = nullptr;
    std::unique_ptr<CatController> cat;
};

TEST_P(CatControllerTest, DropsInAtTheTopOfTheWorkAreaAndLandsOnTheFloor)
{
    make();
    cat->start();
    ASSERT_TRUE(waitUntil([&] { return frame().width > 0; }, 2000));
    // The feet start 40 points under the top of the work area (776 - 40).
    EXPECT_NEAR(frame().midX(), 640, 1);
    EXPECT_GT(frame().minY(), 600);
    EXPECT_TRUE(waitUntil([&] { return standsAt(0); }, 4000)) << "feet at " << frame().minY();
    EXPECT_EQ(cat->animation() == "fall", false);
}

TEST_P(CatControllerTest, RidesAWindowAndFallsWhenItGoes)
{
    // Under the drop point: top edge at root y 400, that is screen y 400.
    putWindow(77, QRect(300, 400, 700, 300));
    make();
    cat->start();
    ASSERT_TRUE(waitUntil([&] { return standsAt(400); }, 4000)) << "feet at " << frame().minY();
    const double x = frame().midX();

    // Between two full scans the frame is followed too.
    putWindow(77, QRect(420, 330, 700, 300));
    EXPECT_TRUE(waitUntil([&] { return standsAt(470); }, 1000)) << "feet at " << frame().minY();
    EXPECT_NEAR(frame().midX() - x, 120, 30);

    removeWindows();
    EXPECT_TRUE(waitUntil([&] { return standsAt(0); }, 4000)) << "feet at " << frame().minY();
}

TEST_P(CatControllerTest, SleepsWhileTheUserIsAwayAndWakesWhenTheyReturn)
{
    make();
    bool asleep = false;
    int sleepChanges = 0;
    cat->onSleepChange = [&](bool s) {
        asleep = s;
        ++sleepChanges;
    };
    cat->start();
    ASSERT_TRUE(waitUntil([&] { return standsAt(0); }, 4000));

    server->idle = 1e6;
    ASSERT_TRUE(waitUntil([&] { return cat->activity() == CatActivity(Kind::sleep); }, 3000));
    EXPECT_TRUE(asleep);
    EXPECT_EQ(cat->animation(), "sleep");
    // Asleep without end while nobody is there.
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(cat->activity(), CatActivity(Kind::sleep));

    const int changes = sleepChanges;
    server->idle = 0;
    EXPECT_TRUE(waitUntil([&] { return cat->activity() == CatActivity(Kind::idle); }, 2500));
    EXPECT_FALSE(asleep);
    EXPECT_EQ(sleepChanges, changes + 1);
}

TEST_P(CatControllerTest, AForcedSleepOutlastsTheUsersReturn)
{
    make();
    cat->start();
    ASSERT_TRUE(waitUntil([&] { return standsAt(0); }, 4000));
    cat->toggleForcedSleep();
    ASSERT_EQ(cat->activity(), CatActivity(Kind::sleep));

    server->idle = 1e6;
    waitUntil([] { return false; }, 1500);
    server->idle = 0;
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(cat->activity(), CatActivity(Kind::sleep));
    EXPECT_TRUE(cat->forcedSleep());

    cat->toggleForcedSleep();
    EXPECT_EQ(cat->activity(), CatActivity(Kind::idle));
}

TEST_P(CatControllerTest, ListeningHoldsTheCatStillFacingThePointer)
{
    make();
    cat->start();
    // Once it has landed and settled into something still (a climb can keep
    // it busy for up to a minute).
    ASSERT_TRUE(waitUntil(
        [&] {
            const CatActivity a = cat->activity();
            return standsAt(0) && (a == CatActivity(Kind::sit) || a == CatActivity(Kind::groom) ||
                                   a == CatActivity(Kind::watch) || a == CatActivity(Kind::sleep));
        },
        90000));
    cat->setListening(true);
    EXPECT_EQ(cat->activity(), CatActivity(Kind::watch));
    const double x = frame().midX();
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(cat->activity(), CatActivity(Kind::watch)); // nothing else is decided
    EXPECT_NEAR(frame().midX(), x, 0.5);

    cat->setListening(true); // again: nothing changes
    EXPECT_EQ(cat->activity(), CatActivity(Kind::watch));
    cat->setListening(false);
    EXPECT_EQ(cat->activity(), CatActivity(Kind::sit));
}

TEST_P(CatControllerTest, AtRestRunsOnlyWhenSomethingCanChange)
{
    make();
    cat->start();
    ASSERT_TRUE(waitUntil([&] { return frame().width > 0 && standsAt(0); }, 4000));
    cat->toggleForcedSleep();
    waitUntil([] { return false; }, 700); // the landing's spring settles
    const std::uint64_t before = cat->frames();
    waitUntil([] { return false; }, 2000);
    const std::uint64_t ran = cat->frames() - before;
    if (GetParam() == CatController::Pacing::everyFrame) {
        EXPECT_GT(ran, 90u);
    } else {
        // The sleep animation's frames and the once-a-second look at the
        // user's idle time (a frame or two more when a loaded machine wakes
        // the timer late), not 120 frames.
        EXPECT_LE(ran, 20u);
        EXPECT_GE(ran, 2u);
    }
    EXPECT_EQ(cat->animation(), "sleep");
}

// A line closes by itself on time while the loop rests (the loop wakes for
// its end, not to look four times a second).
TEST_P(CatControllerTest, ALineClosesOnTimeWithoutFramesOfItsOwn)
{
    make();
    cat->start();
    ASSERT_TRUE(waitUntil([&] { return frame().width > 0 && standsAt(0); }, 4000));
    cat->toggleForcedSleep();
    waitUntil([] { return false; }, 2500); // the spring settles; the first words are said
    cat->bubble().dismiss();
    QElapsedTimer shown;
    shown.start();
    cat->bubble().say(QStringLiteral("zz"), {}, 1.5);
    ASSERT_TRUE(cat->bubble().isVisible());
    ASSERT_TRUE(waitUntil([&] { return !cat->bubble().isVisible(); }, 4000));
    EXPECT_GE(shown.elapsed(), 1400);
    EXPECT_LE(shown.elapsed(), 2100);
}

TEST_P(CatControllerTest, ASleepingCatRidesAWindowMovedAtOnce)
{
    putWindow(77, QRect(300, 400, 700, 300));
    make();
    cat->start();
    ASSERT_TRUE(waitUntil([&] { return standsAt(400); }, 4000)) << "feet at " << frame().minY();
    cat->toggleForcedSleep();
    waitUntil([] { return false; }, 500);

    // Waking for the move costs no more than a frame or two; without the
    // notice the next look would be up to a second away.
    putWindow(77, QRect(300, 330, 700, 300));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return standsAt(470); }, 1000)) << "feet at " << frame().minY();
    if (GetParam() == CatController::Pacing::onChange) {
        EXPECT_LT(clock.elapsed(), 120);
    }
    EXPECT_EQ(cat->activity(), CatActivity(Kind::sleep));
}

// The first-run question would hold the bubble; these tests read the cat's lines.
struct NoFirstRunQuestion {
    bool was = CatStore::shared().onboardingDone();
    NoFirstRunQuestion() { CatStore::shared().setOnboardingDone(true); }
    ~NoFirstRunQuestion() { CatStore::shared().setOnboardingDone(was); }
};

QString bubbleText(CatController& c)
{
    return c.bubble().isVisible() && c.bubble().view() ? c.bubble().view()->content().text : QString();
}

TEST_P(CatControllerTest, AVisitWalksTheCatOffAndACallBringsItBackOnlyAfterwards)
{
    StubVisits visits;
    const NoFirstRunQuestion quiet;
    ASSERT_TRUE(startWith(visits));
    cat->call(); // to the left edge, under the pointer at the top left
    ASSERT_TRUE(waitUntil([&] { return standsAt(0) && frame().midX() < 200; }, 5000));

    const QString alias = QStringLiteral("<b>Bea</b>%@&");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    visits.o = OutboundVisit{QStringLiteral("v1"), QStringLiteral("F1"), alias, now, now.addSecs(3600)};
    visits.away = true;
    ASSERT_TRUE(waitUntil([&] { return cat->activity() == CatActivity(Kind::visit); }, 5000));
    EXPECT_EQ(bubbleText(*cat), L10n::format(L10n::t(QStringLiteral("bubble.visitOut")), alias));
    ASSERT_TRUE(waitUntil([&] { return !cat->window().isVisible(); }, 8000)) << "hidden once off the screens";
    EXPECT_LT(frame().midX(), 0);

    // Called while away: nothing happens, the cat stays at the friend's.
    cat->call();
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(cat->window().isVisible());
    EXPECT_EQ(cat->activity(), CatActivity(Kind::visit));

    visits.away = false;
    ASSERT_TRUE(waitUntil([&] { return cat->window().isVisible(); }, 2000));
    EXPECT_EQ(cat->activity(), CatActivity(Kind::run));
    EXPECT_EQ(bubbleText(*cat), L10n::t(QStringLiteral("bubble.visitBack")));
    EXPECT_TRUE(waitUntil([&] { return standsAt(0) && frame().midX() > 0; }, 4000));
}

TEST_P(CatControllerTest, GuestCatsComeOncePerArrivalAndPlayWithAVisibleHost)
{
    StubVisits visits;
    const NoFirstRunQuestion quiet;
    ASSERT_TRUE(startWith(visits));
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // A stay already over makes no guest cat.
    visits.g = Guest{QStringLiteral("F1"), QStringLiteral("Bea"), std::nullopt, std::nullopt, now.addSecs(-60),
                     now.addSecs(-1)};
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(cat->guestCat(), nullptr);

    visits.g = Guest{QStringLiteral("F1"), QStringLiteral("Bea"), QStringLiteral("nero"), std::nullopt, now,
                     now.addSecs(600)};
    cat->announceGuest(*visits.g);
    EXPECT_EQ(bubbleText(*cat), L10n::format(L10n::t(QStringLiteral("bubble.guestIn")), QStringLiteral("Bea")));
    ASSERT_TRUE(waitUntil([&] { return cat->guestCat() != nullptr; }, 1000));
    GuestCat* first = cat->guestCat();
    EXPECT_EQ(first->guest(), *visits.g);
    EXPECT_TRUE(first->window().isVisible());

    // The same arrival reported again changes nothing.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(cat->guestCat(), first);

    // The own cat stands here and is seen: the guest gets its feet.
    ASSERT_TRUE(waitUntil([&] { return standsAt(0) && cat->guestCat()->lastHost().has_value(); }, 3000));
    cat->window().setAlphaValue(0);
    waitUntil([] { return false; }, 200);
    EXPECT_FALSE(cat->guestCat()->lastHost().has_value()) << "a hidden cat does not play";
    cat->window().setAlphaValue(1);

    // A newer arrival replaces the guest cat at once.
    visits.g->arrivedAt = now.addSecs(5);
    ASSERT_TRUE(waitUntil([&] { return cat->guestCat() && cat->guestCat()->guest().arrivedAt == now.addSecs(5); },
                          1000));
}

INSTANTIATE_TEST_SUITE_P(Paced, CatControllerTest,
                         ::testing::Values(CatController::Pacing::everyFrame, CatController::Pacing::onChange),
                         [](const auto& info) {
                             return info.param == CatController::Pacing::everyFrame ? "EveryFrame" : "OnChange";
                         });

} // namespace
