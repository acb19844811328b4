// The cat's mischief on in-memory screens, windows, focus and keyboard: which
// act it picks, when it falls back, how long acts last, the push and the
// keyboard walk frame by frame, and every rule that keeps typing away from
// where it must not go.
#include "cat/CatController.h"
#include "cat/CatStore.h"
#include "cat/Mischief.h"
#include "config/SharedConfig.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeCallSensors.h"
#include "platform/fake/FakeMischiefPort.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindowServer.h"
#include "tests/support/FakeDesk.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

using Kind = CatActivity::Kind;
using testsupport::waitUntil;

// Shared typing rules for the tests. The role list names a password field and a terminal on
// purpose: when typing there is refused, the refusal has to come from the code and not from a role
// missing in the list. makeCat narrows the list to text and entry.
BehaviorConfig::KeyboardWalk walkConfig()
{
    BehaviorConfig::KeyboardWalk kb;
    kb.minChars = 3;
    kb.maxChars = 10;
    kb.keys = "ab";
    kb.blockedBundleIds = {"XTerm", "KeePassXC"};
    kb.allowedRoles = {"text", "entry", "password text", "terminal"}; // the last two must still never pass
    return kb;
}

// In-memory desktop: one 1280x800 screen, trust given, another application's
// window active with an entry focused.
class MischiefDesk : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The directory is static so that the settings
    // file outlives this function and stays valid for each cat built later; the tests of the suite
    // share that file.
    static void SetUpTestSuite()
    {
        static QTemporaryDir dir;
        Defaults::resetShared(dir.filePath("defaults.json"));
    }

    void SetUp() override
    {
        auto server = fakedesk::windowServer(true);
        auto access = std::make_unique<FakeAccessibility>();
        access->trusted = true;
        auto port = std::make_unique<FakeMischiefPort>();
        port->active = ActiveWindow{91, Rect{200, 100, 600, 400}, false, QStringLiteral("Editor")};
        auto sensors = std::make_unique<FakeCallSensors>();
        // The raw pointers must be taken before the moves below, which leave the local owners
        // empty. The locals hide the members of the same name, hence this->.
        this->server = server.get();
        this->access = access.get();
        this->port = port.get();
        this->sensors = sensors.get();
        Platform::setScreens(fakedesk::screen());
        Platform::setWindowServer(std::move(server));
        Platform::setAccessibility(std::move(access));
        Platform::setMischief(std::move(port));
        Platform::setCallSensors(std::move(sensors));
    }

    void TearDown() override
    {
        // The cat goes first: it may still be running an act that uses the fakes, and the calls
        // below take those away.
        cat.reset();
        Platform::setScreens(nullptr);
        Platform::setWindowServer(nullptr);
        Platform::setAccessibility(nullptr);
        Platform::setMischief(nullptr);
        Platform::setCallSensors(nullptr);
    }

    // The active window also listed by the window server (root y down).
    void listActiveWindow()
    {
        // Needs port->active to be set, since its frame is read here. Identifier and frame match
        // the active window, so both fakes describe one window. Tests that skip this call leave
        // the list without it, which is what turns a sprawl into block_cursor.
        WindowDescription d;
        d.id = 91;
        d.pid = 4242;
        d.desktop = 0;
        d.client = port->active->frame;
        server->list.windows = {d};
        server->listChanged();
    }

    // A cat whose only act is `act`, due as soon as it stands on the floor.
    void makeCat(const QString& act, double maxSeconds = 18, std::int64_t chars = -1)
    {
        BehaviorConfig b = SharedConfig::behavior();
        // No grace period and a cycle of 0.001 minutes, which is 0.06 s, make the act due almost
        // at once, while the gap of 60 minutes keeps a second act from starting before the test
        // has looked at the first.
        b.annoyBudget.graceMinutes = 0;
        b.annoyBudget.cycleMinutes = 0.001;
        b.annoyBudget.minGapMinutes = 60; // one act per test
        b.annoyBudget.maxPerCycle = 5;
        b.annoyBudget.maxAnnoySeconds = maxSeconds;
        // A single level starting at 0 is reached at whatever boredom the cat has, so the choice
        // is fixed to this act. What then runs may still be a fallback.
        b.intensity = {{0, {act.toStdString()}}};
        b.keyboardWalk = walkConfig();
        b.keyboardWalk.allowedRoles = {"text", "entry"};
        // The default of -1 keeps the 3 to 10 letters of walkConfig. Zero is a real request here,
        // for a walk with nothing to type, so the test is for >= 0.
        if (chars >= 0)
            b.keyboardWalk.minChars = b.keyboardWalk.maxChars = chars;
        b.personalities.clear();
        // The settings have to be complete before this line. If an earlier cat still existed, the
        // new one would be built before the old one is destroyed, so tests that make a second cat
        // reset the first.
        cat = std::make_unique<CatController>(b);
        cat->start();
    }

    bool inAct(const QString& act) const { return cat->activity() == CatActivity::annoy(act); }
    // Waits for this very act by name; a fallback to another act counts as not started and runs
    // into the time limit.
    bool actStarted(const QString& act) { return waitUntil([&] { return inAct(act); }, 8000); }
    // Ends only when no act at all is running, so a switch from one act to another is not an end.
    // The wait of 12 s is shorter than the default cap of 18 s: an act that should finish by
    // itself but runs on to the cap fails the test.
    bool actEnded() { return waitUntil([&] { return !cat->activity().is(Kind::annoy); }, 12000); }

    // Borrowed pointers: Platform owns the fakes, so these are valid from SetUp until TearDown
    // replaces them. Tests change the desktop under a running cat through them.
    FakeWindowServer* server = nullptr;
    FakeAccessibility* access = nullptr;
    FakeMischiefPort* port = nullptr;
    FakeCallSensors* sensors = nullptr;
    std::unique_ptr<CatController> cat;
};

// A level counts as reached when boredom equals its threshold: 0.4 already gives the acts of the
// second level, and 0.95 gives those of the third only, without mixing in the lower ones.
TEST(MischiefChoice, BoredomPicksTheLastLevelItReaches)
{
    const std::vector<BehaviorConfig::Intensity> levels{
        {0, {"block_cursor"}}, {0.4, {"push_window", "sprawl"}}, {0.8, {"keyboard_walk"}}};
    struct Case {
        std::vector<BehaviorConfig::Intensity> intensity;
        double boredom;
        std::set<QString> acts;
    };
    const std::vector<Case> cases{
        {levels, 0.5, {"push_window", "sprawl"}},
        {levels, 0.4, {"push_window", "sprawl"}},
        {levels, 0.95, {"keyboard_walk"}},
        {levels, 0.1, {"block_cursor"}},
        {{{0.3, {"sprawl"}}}, 0.1, {"block_cursor"}}, // below every level
        {{}, 0.9, {"block_cursor"}},                   // no levels
        {{{0, {}}}, 0.9, {"block_cursor"}},            // a level with no acts
    };
    QRandomGenerator rng(7);
    for (const Case& c : cases) {
        std::set<QString> seen;
        // Comparing whole sets checks both directions: no act outside the level may appear, and
        // each act of the level must turn up within 200 draws. The fixed seed makes a run
        // repeatable.
        for (int i = 0; i < 200; ++i)
            seen.insert(Mischief::chooseAct(c.intensity, c.boredom, rng));
        EXPECT_EQ(seen, c.acts) << "boredom " << c.boredom;
    }
}

// The order is the wanted act, then sprawl, then block_cursor. A push that is not possible never
// becomes a keyboard walk, even when walking would be allowed, as the second case shows.
TEST(MischiefChoice, FallbacksInOrder)
{
    struct Case {
        QString act;
        bool window, walk, windows;
        QString becomes;
    };
    const std::vector<Case> cases{
        {"push_window", true, false, true, "push_window"},
        {"push_window", false, true, true, "sprawl"},
        {"push_window", false, true, false, "block_cursor"}, // sprawl without windows
        {"keyboard_walk", false, true, true, "keyboard_walk"},
        {"keyboard_walk", true, false, true, "sprawl"},
        {"keyboard_walk", true, false, false, "block_cursor"},
        {"sprawl", true, true, false, "block_cursor"},
        {"sprawl", false, false, true, "sprawl"},
        {"block_cursor", false, false, false, "block_cursor"},
    };
    for (const Case& c : cases) {
        int asked = 0;
        // Window and walk are passed as functions so that they are evaluated only on demand, and
        // the counter sees each question. For push_window without a window, one question is asked,
        // and the plain windows flag then decides between sprawl and block_cursor.
        const Mischief::Possible p{[&] { ++asked; return c.window; }, [&] { ++asked; return c.walk; }, c.windows};
        EXPECT_EQ(Mischief::fallBack(c.act, p), c.becomes) << c.act.toStdString();
        // Only the act that needs the desktop asks it.
        EXPECT_EQ(asked, c.act == "push_window" || c.act == "keyboard_walk" ? 1 : 0) << c.act.toStdString();
    }
}

// A cap of 40 lies above the range of 12 to 25 s and so shows the bare draw; a cap of 15 lies
// inside it and must cut.
TEST(MischiefChoice, DrawnDurationsStayInRangeAndUnderTheCap)
{
    QRandomGenerator rng(3);
    // Both start outside the range, so the first draw replaces them. The checks at 12.5 and 24.5
    // make sure the draws spread to both ends and do not merely stay within them.
    double lo = 100, hi = 0;
    for (int i = 0; i < 2000; ++i) {
        const double s = Mischief::drawnSeconds(40, rng);
        lo = std::min(lo, s);
        hi = std::max(hi, s);
    }
    EXPECT_GE(lo, 12);
    EXPECT_LT(lo, 12.5);
    EXPECT_LE(hi, 25);
    EXPECT_GT(hi, 24.5);
    for (int i = 0; i < 100; ++i)
        EXPECT_LE(Mischief::drawnSeconds(15, rng), 15);
}

TEST(MischiefChoice, PawStringsAreRunsOfTheKeys)
{
    QRandomGenerator rng(11);
    BehaviorConfig::KeyboardWalk kb = walkConfig();
    // A fixed length of 3 over two keys leaves eight possible strings. Looking for aab, bbb and
    // aba shows that a key may repeat and that keys may alternate.
    kb.minChars = kb.maxChars = 3;
    std::set<QString> seen;
    for (int i = 0; i < 300; ++i) {
        const QString s = Mischief::pawString(kb, rng);
        ASSERT_EQ(s.size(), 3);
        for (QChar c : s)
            ASSERT_TRUE(c == 'a' || c == 'b');
        seen.insert(s);
    }
    EXPECT_TRUE(seen.count("aab") && seen.count("bbb") && seen.count("aba")) << seen.size();

    kb.minChars = 1;
    kb.maxChars = 10;
    // With one key only the length can vary. The expected set holds both 1 and 10, so both limits
    // are inclusive.
    kb.keys = "x";
    std::set<qsizetype> lengths;
    for (int i = 0; i < 500; ++i)
        lengths.insert(Mischief::pawString(kb, rng).size());
    EXPECT_EQ(lengths, (std::set<qsizetype>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    kb.keys = "ab";
    // A length of zero or below gives an empty string and must not reach the random draw as an
    // invalid range.
    kb.minChars = kb.maxChars = 0;
    EXPECT_TRUE(Mischief::pawString(kb, rng).isEmpty());
    kb.minChars = kb.maxChars = -2;
    EXPECT_TRUE(Mischief::pawString(kb, rng).isEmpty());

    // Keys beyond the basic plane stay whole characters.
    kb.minChars = kb.maxChars = 4;
    // Four UTF-8 bytes, one character, but two QChar units in a QString. Picking single units
    // would split it, so the checks count with toUcs4: four characters, which size() would report
    // as 8.
    kb.keys = "\xF0\x9F\x90\xBE"; // a paw print
    QString paws = Mischief::pawString(kb, rng);
    EXPECT_EQ(paws.toUcs4().size(), 4);
    // takeCharacter shortens the string it is given and returns what it removed, so one character
    // comes out and three of the four stay behind.
    EXPECT_EQ(Mischief::takeCharacter(paws).toUcs4().size(), 1);
    EXPECT_EQ(paws.toUcs4().size(), 3);
}

TEST_F(MischiefDesk, FocusedWindowNeedsTrustAndNoFullScreen)
{
    const std::optional<Mischief::FocusedWindow> w = Mischief::focusedWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->id, 91u);
    // Root (200, 100, 600, 400) on an 800-point-high screen: bottom at 300, y up.
    EXPECT_EQ(w->frame, (Rect{200, 300, 600, 400}));

    // Each refusal is undone before the next is set, so each of the three conditions has to refuse
    // by itself.
    port->active->fullScreen = true;
    EXPECT_FALSE(Mischief::focusedWindow());
    port->active->fullScreen = false;
    access->trusted = false;
    EXPECT_FALSE(Mischief::focusedWindow());
    access->trusted = true;
    port->active.reset(); // ours, or none
    EXPECT_FALSE(Mischief::focusedWindow());
}

// Each case starts from a desktop where typing is allowed and changes one thing, so a refusal can
// be traced to that one rule.
TEST_F(MischiefDesk, TypingIsAllowedOnlyWhereItIsSafe)
{
    const BehaviorConfig::KeyboardWalk kb = walkConfig();
    struct Case {
        const char* what;
        std::function<void()> set;
        // The window found by an earlier check, if there was one. Without a value any foreign
        // window will do; with 91 the active window still matches, and with 92 typing is refused
        // although everything else is allowed.
        std::optional<std::uint32_t> window;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"an entry of another application", [] {}, std::nullopt, true},
        {"the same window as checked", [] {}, 91u, true},
        {"another window than checked", [] {}, 92u, false},
        {"no consent", [&] { access->trusted = false; }, std::nullopt, false},
        {"another client grabbed the keyboard", [&] { port->grabbed = true; }, std::nullopt, false},
        {"a modifier or button held", [&] { port->held = true; }, std::nullopt, false},
        {"no foreign window active", [&] { port->active.reset(); }, std::nullopt, false},
        {"a blocked class", [&] { port->active->wmClass = "XTerm"; }, std::nullopt, false},
        {"a password field", [&] { port->role = "password text"; }, std::nullopt, false},
        {"a terminal", [&] { port->role = "terminal"; }, std::nullopt, false},
        {"a role not allowed", [&] { port->role = "push button"; }, std::nullopt, false},
        {"no accessibility answer", [&] { port->role.reset(); }, std::nullopt, false},
        {"a text role", [&] { port->role = "text"; }, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // The whole starting state is put back before each case, as the cases before it may have
        // withdrawn trust, emptied the role or removed the active window.
        access->trusted = true;
        port->grabbed = port->held = false;
        port->active = ActiveWindow{91, Rect{200, 100, 600, 400}, false, QStringLiteral("Editor")};
        port->role = QStringLiteral("entry");
        c.set();
        EXPECT_EQ(Mischief::canWalkOnKeyboard(kb, c.window), c.allowed) << c.what;
    }
}

TEST_F(MischiefDesk, APushMovesTheWindow160PointsAndEnds)
{
    listActiveWindow();
    makeCat("push_window");
    ASSERT_TRUE(actStarted("push_window"));
    ASSERT_TRUE(actEnded());
    // 1.5 points a frame: 107 moves reach 160.5, and the next frame ends it.
    EXPECT_EQ(port->pushes, 107);
    // The cat may push from either side, so the sign is read from where the window ended: 200 +
    // 160.5 = 360.5 or 200 - 160.5 = 39.5. A window that never moved would be compared with 39.5
    // and fail. Steps of 1.5 add up exactly in a double.
    EXPECT_DOUBLE_EQ(port->active->frame.x, 200 + 107 * 1.5 * (port->active->frame.x > 200 ? 1 : -1));
}

TEST_F(MischiefDesk, ARefusedPushEndsTheActAtOnce)
{
    listActiveWindow();
    port->refusesMoves = true;
    makeCat("push_window");
    ASSERT_TRUE(actStarted("push_window"));
    // Once the cat has arrived beside the window: the first frame's move fails.
    ASSERT_TRUE(waitUntil([&] { return !inAct("push_window"); }, 4000));
    // The counter stands for moves that were carried out, so a refused one leaves it at zero and
    // the frame where it was.
    EXPECT_EQ(port->pushes, 0);
    EXPECT_DOUBLE_EQ(port->active->frame.x, 200);
}

TEST_F(MischiefDesk, NoPushWithoutTrustOrOfAFullScreenWindow)
{
    listActiveWindow();
    // Full screen rules out the push, while the window stays listed, so the first fallback,
    // sprawl, is still possible.
    port->active->fullScreen = true;
    makeCat("push_window");
    ASSERT_TRUE(actStarted("sprawl")); // windows are on screen
    EXPECT_EQ(port->pushes, 0);
}

TEST_F(MischiefDesk, NoWindowsAtAllBlocksTheCursor)
{
    // Without trust there is no window to push, and with none listed there is none to sprawl on,
    // which leaves the last act in the order.
    access->trusted = false;
    makeCat("push_window");
    ASSERT_TRUE(actStarted("block_cursor"));
}

// No window is listed, as a walk depends on the active window and its focused role. SetUp does not
// set that role: the test relies on the fake starting with one that makeCat allows.
TEST_F(MischiefDesk, AKeyboardWalkTypesItsLettersIntoTheFocusedEntry)
{
    makeCat("keyboard_walk");
    ASSERT_TRUE(actStarted("keyboard_walk"));
    ASSERT_TRUE(actEnded());
    EXPECT_GE(port->typed.size(), 3);
    EXPECT_LE(port->typed.size(), 10);
    for (QChar c : port->typed)
        EXPECT_TRUE(c == 'a' || c == 'b');
}

TEST_F(MischiefDesk, AKeyboardWalkStopsAtOnceWhenTypingBecomesUnsafe)
{
    struct Case {
        const char* what;
        std::function<void()> set;
    };
    const std::vector<Case> cases{
        {"focus moved to a password field", [&] { port->role = "password text"; }},
        {"a modifier held", [&] { port->held = true; }},
        {"a screen locker grabbed the keyboard", [&] { port->grabbed = true; }},
        {"focus moved to another window", [&] { port->active->id = 92; }},
        {"focus moved to a terminal", [&] { port->active->wmClass = "XTerm"; }},
        {"the accessibility bus stopped answering", [&] { port->role.reset(); }},
        {"consent withdrawn", [&] { access->trusted = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old cat has to be gone before the desktop is made typable again, or it could act on
        // the restored state and type into the counter.
        cat.reset();
        access->trusted = true;
        port->held = port->grabbed = false;
        port->active = ActiveWindow{91, Rect{200, 100, 600, 400}, false, QStringLiteral("Editor")};
        port->role = QStringLiteral("entry");
        port->typed.clear();
        makeCat("keyboard_walk");
        // Long enough that the walk cannot run out before the change.
        ASSERT_TRUE(actStarted("keyboard_walk"));
        // The change must hit a walk in progress: waiting for the first letter proves that typing
        // had been allowed and had begun.
        ASSERT_TRUE(waitUntil([&] { return port->typed.size() >= 1; }, 3000));
        c.set();
        // Taken right after the change with no waiting in between, so no letter can slip in. From
        // here on the count must not grow, not even by a letter that was already due.
        const qsizetype typed = port->typed.size();
        ASSERT_TRUE(waitUntil([&] { return !inAct("keyboard_walk"); }, 1000));
        EXPECT_EQ(port->typed.size(), typed);
    }
}

TEST_F(MischiefDesk, AWalkThatMayNotTypeSprawlsAndAnEmptyOneEndsAtOnce)
{
    listActiveWindow();
    port->role = QStringLiteral("password text");
    makeCat("keyboard_walk");
    ASSERT_TRUE(actStarted("sprawl"));
    EXPECT_TRUE(port->typed.isEmpty());

    cat.reset();
    port->role = QStringLiteral("entry");
    makeCat("keyboard_walk", 18, 0);
    ASSERT_TRUE(actStarted("keyboard_walk"));
    // actEnded alone would accept a walk that idles for 10 s, as it waits up to 12 s. The clock
    // tells the two apart.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(actEnded());
    EXPECT_LT(clock.elapsed(), 5000); // at its first step, not after 10 s
    EXPECT_TRUE(port->typed.isEmpty());
}

TEST_F(MischiefDesk, ActsEndAtTheConfiguredLongest)
{
    // A cap of 1 s is far below the shortest drawn duration of 12 s, so the cap decides when the
    // act ends. The limit of 1500 ms below leaves half a second for frames and polling.
    makeCat("block_cursor", 1);
    ASSERT_TRUE(actStarted("block_cursor"));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(actEnded());
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(cat->activity(), CatActivity(Kind::idle));
}

TEST_F(MischiefDesk, NoActWhileTheMicrophoneIsInUse)
{
    sensors->mic = true;
    makeCat("block_cursor");
    // This wait is expected to run out. The act is due almost at once, so only the microphone can
    // be holding it back.
    EXPECT_FALSE(waitUntil([&] { return cat->activity().is(Kind::annoy); }, 4000));
    sensors->mic = false;
    // The microphone is asked every 5 s: the act follows the next answer.
    EXPECT_TRUE(waitUntil([&] { return cat->activity().is(Kind::annoy); }, 15000));
}

} // namespace
