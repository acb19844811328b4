/*
 * Checks how descriptions from the window server become the windows the cat can use, and when the
 * user is asked for accessibility access. The filter and frame tests pass tables of descriptions
 * straight to the conversion functions, with a fixed screen and a made-up own process. The later
 * tests install fakes through Platform and call the entry points that look up the services
 * themselves. The permission tests also share one defaults file, whose stored flag decides whether
 * the question is put again.
 */
#include "cat/Permissions.h"
#include "cat/SystemSensors.h"

#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindowServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Kind = WindowDescription::Kind;

// A plain undecorated window at (x, y) of w x h, root coordinates.
WindowDescription window(std::uint32_t id, double x, double y, double w, double h)
{
    WindowDescription d;
    d.id = id;
    // Differs from the 1000 in kSelf, so a window belongs to another program unless a test changes
    // it.
    d.pid = 4242;
    d.client = Rect{x, y, w, h};
    return d;
}

// On this screen a window's top y and height h turn into 800 - y - h, since root coordinates run
// down and the cat's run up.
const ScreenSpace kSpace{{0, 0, 1280, 800}};
const std::unordered_set<std::uint32_t> kOwnIds{77};
// Holds a pointer to the set above, which therefore has to live as long as this does.
const SystemSensors::Self kSelf{1000, &kOwnIds};

struct FilterCase {
    const char* name;
    WindowDescription d;
    // Without a value the current desktop is unknown, and then a window's own desktop does not
    // rule it out.
    std::optional<std::uint32_t> currentDesktop;
    bool kept;
};

template <class F>
WindowDescription with(WindowDescription d, F change)
{
    // Works on its own copy, so each row can change one property of the base and leave the others
    // as they were.
    change(d);
    return d;
}

// The size limits are exclusive and apply to the outer frame, so 160 by 80 is already too small. A
// client 70 high with a title bar of 20 and a border of 1 counts as 91 and is kept; one 170 wide
// with a shadow of 6 on either side counts as 158 and is dropped.
TEST(SystemSensorsFilter, KeepsOnlyUsableWindowsOfOtherPrograms)
{
    const WindowDescription base = window(1, 100, 100, 400, 300);
    const FilterCase cases[] = {
        {"ordinary window", base, 0, true},
        {"161 x 81 is large enough", window(1, 0, 0, 161, 81), 0, true},
        {"160 wide is too narrow", window(1, 0, 0, 160, 200), 0, false},
        {"80 high is too low", window(1, 0, 0, 300, 80), 0, false},
        {"size counts the title bar", with(window(1, 0, 0, 300, 70), [](auto& d) { d.frameExtents = {1, 1, 20, 1}; }), 0, true},
        {"size leaves out a client-side shadow",
         with(window(1, 0, 0, 170, 300), [](auto& d) { d.clientSideExtents = {6, 6, 6, 6}; }), 0, false},
        {"no geometry", with(base, [](auto& d) { d.client.reset(); }), 0, false},
        {"opacity 0.1 is invisible", with(base, [](auto& d) { d.opacity = 0.1; }), 0, false},
        {"opacity 0 is invisible", with(base, [](auto& d) { d.opacity = 0.0; }), 0, false},
        {"opacity just above 0.1", with(base, [](auto& d) { d.opacity = 0.11; }), 0, true},
        {"our own process", with(base, [](auto& d) { d.pid = 1000; }), 0, false},
        {"our own window without a pid", with(window(77, 0, 0, 400, 300), [](auto& d) { d.pid.reset(); }), 0, false},
        {"another program without a pid", with(base, [](auto& d) { d.pid.reset(); }), 0, true},
        {"minimised", with(base, [](auto& d) { d.hidden = true; }), 0, false},
        {"unmapped", with(base, [](auto& d) { d.viewable = false; }), 0, false},
        {"dialog", with(base, [](auto& d) { d.kind = Kind::Dialog; }), 0, true},
        {"dock, menu or other type", with(base, [](auto& d) { d.kind = Kind::Other; }), 0, false},
        {"on another desktop", with(base, [](auto& d) { d.desktop = 2; }), 0, false},
        {"on the current desktop", with(base, [](auto& d) { d.desktop = 2; }), 2, true},
        {"on every desktop", with(base, [](auto& d) { d.desktop = WindowDescription::AllDesktops; }), 0, true},
        {"desktop unknown", with(base, [](auto& d) { d.desktop = 3; }), std::nullopt, true},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A list of one window, so the size of the result tells directly whether it was kept.
        const WindowList list{{c.d}, c.currentDesktop};
        EXPECT_EQ(SystemSensors::qualifying(list, kSpace, kSelf).size(), c.kept ? 1u : 0u);
    }
}

TEST(SystemSensorsFilter, KeepsOrderAndReportsOwnerAndScreenFrame)
{
    // The middle window is only 100 wide and drops out, while the other two keep their order. A
    // window without a pid is reported with owner 0. The first frame's y is 800 - 20 - 300 = 480.
    WindowDescription noPid = window(3, 0, 0, 400, 300);
    noPid.pid.reset();
    const WindowList list{{window(1, 10, 20, 400, 300), window(2, 0, 0, 100, 100), noPid}, 0};
    const std::vector<ExternalWindow> got = SystemSensors::qualifying(list, kSpace, kSelf);
    const std::vector<ExternalWindow> want = {
        {1, 4242, {10, 480, 400, 300}, std::nullopt},
        {3, 0, {0, 500, 400, 300}, std::nullopt},
    };
    EXPECT_EQ(got, want);
}

struct FrameCase {
    const char* name;
    WindowDescription d;
    ScreenSpace space;
    Rect frame;
};

// The y axis is flipped about the bottom edge of the primary screen. With a primary that starts at
// 300 and is 1080 high, that edge is 1380, so a window 100 high at the top gets 1380 - 100 = 1280.
// Frame extents come in the order left, right, top, bottom: {2, 3, 24, 4} moves x from 100 to 98
// and widens 400 to 405.
TEST(SystemSensorsFrame, ConvertsOuterFrameToScreenCoordinates)
{
    const FrameCase cases[] = {
        {"top left of a 900 high primary", window(1, 0, 0, 400, 300), ScreenSpace{{0, 0, 1440, 900}}, {0, 600, 400, 300}},
        {"no screens: y comes out negative", window(1, 0, 0, 400, 300), ScreenSpace{}, {0, -300, 400, 300}},
        {"title bar and borders grow the frame",
         with(window(1, 100, 124, 400, 300), [](auto& d) { d.frameExtents = {2, 3, 24, 4}; }), kSpace,
         {98, 372, 405, 328}},
        {"client-side shadow shrinks it",
         with(window(1, 90, 90, 420, 320), [](auto& d) { d.clientSideExtents = {10, 10, 10, 10}; }), kSpace,
         {100, 400, 400, 300}},
        {"primary below a taller screen", window(1, 0, 0, 200, 100), ScreenSpace{{0, 300, 1920, 1080}}, {0, 1280, 200, 100}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemSensors::cocoaFrame(c.d, c.space), c.frame);
    }
    // A description without geometry has no frame to convert.
    WindowDescription none;
    EXPECT_EQ(SystemSensors::cocoaFrame(none, kSpace), std::nullopt);
}

// Installs fakes for the duration of a test and puts the stand-ins back after.
class WithFakes : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto ws = std::make_unique<FakeWindowServer>();
        // Kept as a plain pointer before ownership moves to Platform, so that tests can still set
        // up the fake. It is valid until TearDown replaces the service.
        server = ws.get();
        Platform::setWindowServer(std::move(ws));
        auto sc = std::make_unique<FakeScreens>();
        sc->conversion = kSpace;
        Platform::setScreens(std::move(sc));
        auto ax = std::make_unique<FakeAccessibility>();
        access = ax.get();
        Platform::setAccessibility(std::move(ax));
    }
    void TearDown() override
    {
        Platform::setWindowServer(nullptr);
        Platform::setScreens(nullptr);
        Platform::setAccessibility(nullptr);
    }
    FakeWindowServer* server = nullptr;
    FakeAccessibility* access = nullptr;
};

using SystemSensorsWithServer = WithFakes;

TEST_F(SystemSensorsWithServer, WindowsLeaveOutOwnProcessAndRegisteredWindows)
{
    WindowDescription mine = window(2, 0, 0, 400, 300);
    mine.pid = std::int32_t(::getpid());
    WindowDescription registered = window(3, 0, 0, 400, 300);
    // Without a pid, only the registered id can tell that this window is ours.
    registered.pid.reset();
    server->list = {{window(1, 0, 0, 400, 300), mine, registered}, 0};
    Platform::addOwnWindow(3);
    const std::vector<ExternalWindow> got = SystemSensors::windows();
    // Undone before the ASSERT, which would leave the test on failure and keep the id registered
    // for the tests that follow.
    Platform::removeOwnWindow(3);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 1u);
    // Window 3 counts again once it is no longer registered; window 2 stays out because of its
    // pid.
    EXPECT_EQ(SystemSensors::windows().size(), 2u);
}

// The small window fails the filter by size, opacity and being hidden, yet its frame is returned
// because its id was asked for. The unknown id 99 is simply absent from the result.
TEST_F(SystemSensorsWithServer, FramesOfKnownWindowsIgnoreTheFilter)
{
    WindowDescription small = window(2, 0, 0, 50, 40);
    small.opacity = 0.0;
    small.hidden = true;
    server->list = {{window(1, 10, 20, 400, 300), small}, 0};

    const auto frames = SystemSensors::frames({1, 2, 99});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames.at(1), (Rect{10, 480, 400, 300}));
    EXPECT_EQ(frames.at(2), (Rect{0, 760, 50, 40}));

    EXPECT_TRUE(SystemSensors::frames({}).empty());
    // Still 1 after two calls: an empty set of ids is answered without asking the server.
    EXPECT_EQ(server->describeCalls, 1);
}

using PermissionsPrompt = WithFakes;

TEST_F(PermissionsPrompt, PromptsOncePerInstallation)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("defaults.json");
    Defaults::resetShared(file);

    int asked = 0;
    Permissions::setAsker([&] { ++asked; });
    Permissions::promptAccessibilityOnce();
    Permissions::promptAccessibilityOnce();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(access->prompts, 0) << "asking must not count as the user's grant";
    EXPECT_EQ(Defaults::shared().boolValue("axPrompt"), true);

    // A later launch reads the flag back from the file.
    Defaults::shared().flush();
    Defaults::resetShared(file);
    Permissions::promptAccessibilityOnce();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(access->settingsOpened, 0);

    // The user's explicit yes grants and opens the settings every time.
    Permissions::requestAccessibility();
    Permissions::requestAccessibility();
    EXPECT_EQ(access->prompts, 2);
    EXPECT_EQ(access->settingsOpened, 2);
    // The asker refers to the local counter, so it must be removed before the test returns.
    Permissions::setAsker({});
}

TEST_F(PermissionsPrompt, DoesNotPromptOrSpendTheFlagWhenAlreadyEnabled)
{
    QTemporaryDir dir;
    Defaults::resetShared(dir.filePath("defaults.json"));
    int asked = 0;
    Permissions::setAsker([&] { ++asked; });
    access->trusted = true;
    Permissions::promptAccessibilityOnce();
    EXPECT_EQ(asked, 0);
    // The flag stays unset, so the single question is still available if access is missing later,
    // as the next step shows.
    EXPECT_FALSE(Defaults::shared().hasStoredValue("axPrompt"));

    access->trusted = false;
    Permissions::promptAccessibilityOnce();
    EXPECT_EQ(asked, 1);
    Permissions::setAsker({});
}

} // namespace
