/*
 * Runs window, screen and idle sensing against a live X server and window manager. Programs are
 * started, then moved, minimised or sent to another desktop with xdotool and wmctrl, and the
 * answers are compared with the X tree as read over a separate connection. The fixture installs
 * the window server and screens in Platform before each test and removes them afterwards. The
 * window manager acts in its own time, so checks that depend on it poll with waitUntil. The last
 * test works without the fixture and switches the accessibility bus over D-Bus.
 */
#include "cat/SystemSensors.h"

#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/x11/AtSpiAccessibility.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11WindowServer.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using testsupport::waitUntil;

// Runs a command with a fixed argument list and waits for it.
void run(const QString& program, const QStringList& args)
{
    // A failed ASSERT returns from this helper only: the calling test records the failure and
    // carries on with its next step.
    QProcess p;
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(10000)) << program.toStdString();
    ASSERT_EQ(p.exitCode(), 0) << program.toStdString() << " " << args.join(' ').toStdString();
}

// Formats an id for the command line tools, for example 4194305 as 0x400001.
QString hex(std::uint32_t id) { return QStringLiteral("0x%1").arg(id, 0, 16); }

// The window manager's frame around a client, read straight from the X tree:
// the root's child that holds it.
class XTree {
public:
    // Has its own connection, so the frames it reports do not pass through the code under test.
    XTree() : c_(xcb_connect(nullptr, nullptr)) { root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
    ~XTree() { xcb_disconnect(c_); }
    xcb_connection_t* get() const { return c_; }
    xcb_window_t root() const { return root_; }

    // Climbs from parent to parent until the next one is the root. What remains in w is the window
    // manager's frame, or the client itself if it was never reparented. A window that disappears
    // on the way gives a null reply and an empty Rect.
    Rect outerFrame(xcb_window_t w) const
    {
        for (;;) {
            xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
            if (!t)
                return {};
            const xcb_window_t parent = t->parent;
            std::free(t);
            if (parent == root_)
                break;
            w = parent;
        }
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        if (!g)
            return {};
        // X reports the size without the border but the position of the border's outer corner, so
        // the border is added twice to each side length: 300 wide with a border of 2 gives 304.
        // The position is relative to the root, with y pointing down.
        const Rect r{double(g->x), double(g->y), double(g->width + 2 * g->border_width), double(g->height + 2 * g->border_width)};
        std::free(g);
        return r;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
};

// A foreign program's window, found by its unique title.
class Foreign {
public:
    // Polls until a window with exactly this title exists. The pattern is anchored at both ends,
    // so a longer title that contains this one does not match. While nothing matches, the output
    // is empty and converts to 0, which keeps the wait going. If time runs out, id() stays 0.
    Foreign(const QString& program, QStringList args, const QString& title)
    {
        args << QStringLiteral("-title") << title;
        process_.start(program, args);
        process_.waitForStarted();
        QProcess search;
        waitUntil([&] {
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
            search.waitForFinished();
            id_ = search.readAllStandardOutput().split('\n').value(0).trimmed().toUInt();
            return id_ != 0;
        });
    }
    ~Foreign()
    {
        // Killing the program closes its X connection, and the server then destroys its windows.
        // Waiting makes sure the process has ended before process_ is destroyed.
        process_.kill();
        process_.waitForFinished();
    }
    std::uint32_t id() const { return id_; }

private:
    QProcess process_;
    std::uint32_t id_ = 0;
};

class X11Sensing : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto ws = std::make_unique<X11WindowServer>();
        // The plain pointer is taken before the move, because ws is empty afterwards. Ownership
        // goes to Platform, so server and screens are valid only until TearDown.
        server = ws.get();
        ASSERT_TRUE(server->isConnected());
        Platform::setWindowServer(std::move(ws));
        auto sc = std::make_unique<X11Screens>();
        screens = sc.get();
        Platform::setScreens(std::move(sc));
    }
    void TearDown() override
    {
        Platform::setWindowServer(nullptr);
        Platform::setScreens(nullptr);
    }

    // Takes a new scan at each call, which is what makes it usable inside waitUntil. An empty
    // result means that the id is not among the reported windows, whether it is gone, hidden or
    // filtered out.
    std::optional<ExternalWindow> find(std::uint32_t id)
    {
        for (const ExternalWindow& w : SystemSensors::windows()) {
            if (w.id == id)
                return w;
        }
        return std::nullopt;
    }
    // The frame that the window manager shows, in screen coordinates.
    Rect shownFrame(std::uint32_t id) { return screens->space().toScreen(tree.outerFrame(id)); }

    X11WindowServer* server = nullptr;
    X11Screens* screens = nullptr;
    XTree tree;
};

TEST_F(X11Sensing, ReportsForeignWindowsFrontToBackWithTheirOuterFrames)
{
    Foreign logo(QStringLiteral("xlogo"), {QStringLiteral("-geometry"), QStringLiteral("300x200+100+150")}, QStringLiteral("sensing-logo"));
    ASSERT_NE(logo.id(), 0u);
    ASSERT_TRUE(waitUntil([&] { return find(logo.id()).has_value(); }));
    // Started only once the first window is listed, so the order in which they appear, and with it
    // the stacking checked below, is known.
    Foreign message(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("400x150+600+300"), QStringLiteral("hello")},
                    QStringLiteral("sensing-message"));
    ASSERT_TRUE(waitUntil([&] { return find(message.id()).has_value(); }));

    const std::vector<ExternalWindow> all = SystemSensors::windows();
    ASSERT_EQ(all.size(), 2u) << "the tray's dock window is not a box";
    EXPECT_EQ(all[0].id, message.id()) << "the newer window is in front";
    EXPECT_EQ(all[1].id, logo.id());

    const ExternalWindow w = all[1];
    EXPECT_EQ(w.pid, 0) << "xlogo sets no _NET_WM_PID and is kept anyway";
    EXPECT_EQ(w.frame, shownFrame(logo.id()));
    // The frame includes the title bar: it reaches higher than the 200 point client.
    EXPECT_GT(w.frame.height, 200);
    // Screen coordinates have y pointing up, so maxY is the top edge: 150 down from the top of 800
    // is 650.
    EXPECT_EQ(w.frame.maxY(), 800 - 150) << "top of the frame at root y 150 on an 800 point screen";
    EXPECT_EQ(w.frame.minX(), 100);
}

TEST_F(X11Sensing, FrameRefreshFollowsAMoveAndLeavesOutGoneWindows)
{
    Foreign logo(QStringLiteral("xlogo"), {QStringLiteral("-geometry"), QStringLiteral("300x200+100+150")}, QStringLiteral("sensing-move"));
    ASSERT_TRUE(waitUntil([&] { return find(logo.id()).has_value(); }));
    const Rect before = SystemSensors::frames({logo.id()}).at(logo.id());

    // The window goes from 100,150 to 500,400, and -1 leaves its width and height alone.
    run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), hex(logo.id()), QStringLiteral("-e"), QStringLiteral("0,500,400,-1,-1")});
    ASSERT_TRUE(waitUntil([&] { return SystemSensors::frames({logo.id()}).at(logo.id()) != before; }));
    // This comparison alone could pass before the move, while both sides still show the old place.
    // The wait above rules that out.
    ASSERT_TRUE(waitUntil([&] { return SystemSensors::frames({logo.id()}).at(logo.id()) == shownFrame(logo.id()); }));
    const Rect after = SystemSensors::frames({logo.id()}).at(logo.id());
    EXPECT_EQ(after.size(), before.size());
    EXPECT_GT(after.x, before.x);
    EXPECT_LT(after.y, before.y) << "moved down the screen, so lower in y-up coordinates";

    const auto frames = SystemSensors::frames({logo.id(), 0x7fffff0u});
    EXPECT_EQ(frames.size(), 1u) << "an id that names no window is left out";
}

TEST_F(X11Sensing, MinimisedAndOtherDesktopWindowsAreLeftOut)
{
    // Watches from the start, so that minimising, activating and sending the window away are all
    // shown to cause no desktop switch.
    QSignalSpy switched(screens, &Screens::desktopChanged);
    Foreign logo(QStringLiteral("xlogo"), {QStringLiteral("-geometry"), QStringLiteral("300x200+100+150")}, QStringLiteral("sensing-hide"));
    const QString id = hex(logo.id());
    ASSERT_TRUE(waitUntil([&] { return find(logo.id()).has_value(); }));

    run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id});
    EXPECT_TRUE(waitUntil([&] { return !find(logo.id()); }));
    run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), id});
    EXPECT_TRUE(waitUntil([&] { return find(logo.id()).has_value(); }));

    // Sends only the window to desktop 1. The user stays on desktop 0, so the window must drop out
    // of the list without a switch being signalled.
    run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), id, QStringLiteral("-t"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return !find(logo.id()); }));
    EXPECT_EQ(switched.count(), 0);

    // Following it to its desktop brings it back, and the switch is noticed.
    run(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return switched.count() > 0; }));
    EXPECT_TRUE(waitUntil([&] { return find(logo.id()).has_value(); }));
    // The current desktop belongs to the session and outlasts this test, so it is put back for the
    // tests that follow.
    run(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")});
    EXPECT_TRUE(waitUntil([&] { return switched.count() > 1; }));
}

TEST_F(X11Sensing, RewritingTheCurrentDesktopIsNoSwitch)
{
    // A window manager that restarts deletes and sets the current desktop again
    // with the same number: the user has not moved anywhere.
    xcb_connection_t* c = tree.get();
    const char name[] = "_NET_CURRENT_DESKTOP";
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    ASSERT_NE(a, nullptr);
    const xcb_atom_t atom = a->atom;
    std::free(a);
    xcb_get_property_reply_t* p = xcb_get_property_reply(c, xcb_get_property(c, 0, tree.root(), atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    ASSERT_NE(p, nullptr);
    // One 32-bit value is four bytes. A missing property would have length 0, and there would be
    // nothing to read below.
    ASSERT_EQ(xcb_get_property_value_length(p), 4);
    const std::uint32_t current = *static_cast<const std::uint32_t*>(xcb_get_property_value(p));
    std::free(p);

    QSignalSpy switched(screens, &Screens::desktopChanged);
    // The delete leaves a moment without any value, and the two writes then bring the same number
    // twice. None of the three may count as a switch.
    xcb_delete_property(c, tree.root(), atom);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tree.root(), atom, XCB_ATOM_CARDINAL, 32, 1, &current);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tree.root(), atom, XCB_ATOM_CARDINAL, 32, 1, &current);
    xcb_flush(c);
    // Something that must not happen cannot be polled for, so this allows a fixed time. qWait
    // keeps the event loop running, so a wrong signal would be delivered and counted.
    QTest::qWait(300);
    EXPECT_EQ(switched.count(), 0);

    // A real switch must still be noticed after the property was deleted and set again.
    run(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return switched.count() == 1; }));
    run(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QString::number(current)});
    EXPECT_TRUE(waitUntil([&] { return switched.count() == 2; }));
    // Leaves time for a surplus signal to arrive after the second one.
    QTest::qWait(100);
    EXPECT_EQ(switched.count(), 2) << "one notice per switch";
}

TEST_F(X11Sensing, OwnWindowsAreNeverReported)
{
    QWidget managed; // carries our pid
    managed.setWindowTitle(QStringLiteral("own"));
    managed.setGeometry(200, 200, 400, 300);
    managed.show();

    // A bare window of ours without a pid, known only by its id.
    xcb_connection_t* c = tree.get();
    const xcb_window_t bare = xcb_generate_id(c);
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, bare, s->root, 50, 50, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, 0, nullptr);
    xcb_map_window(c, bare);
    xcb_flush(c);

    // Listed and mapped by the window manager, whatever the filter says.
    const auto shown = [&](std::uint32_t id) {
        const WindowList list = server->windowList();
        return std::any_of(list.windows.begin(), list.windows.end(),
                           [&](const WindowDescription& d) { return d.id == id && d.viewable; });
    };
    // Both windows must be up before the filter is tested. Otherwise the checks for their absence
    // below could pass just because they were not mapped yet.
    ASSERT_TRUE(waitUntil([&] { return shown(std::uint32_t(managed.winId())) && shown(bare); }));
    ASSERT_TRUE(find(bare).has_value()) << "a window without a pid counts as foreign until registered";
    Platform::addOwnWindow(bare);
    EXPECT_FALSE(find(bare).has_value());
    EXPECT_FALSE(find(std::uint32_t(managed.winId())).has_value());
    // The registration is kept in Platform, not in this test, and X can hand out an id again once
    // its window is gone.
    Platform::removeOwnWindow(bare);
    xcb_destroy_window(c, bare);
    xcb_flush(c);
}

TEST_F(X11Sensing, ReadsOpacityAndWindowTypeFromTheWindow)
{
    xcb_connection_t* c = tree.get();
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto intern = [&](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    };
    // An empty opacity or a null type means that the property is not set on the window at all. The
    // id is filled in when the window is created.
    struct Case {
        const char* name;
        std::optional<double> opacity;
        const char* type;
        bool kept;
        xcb_window_t id = 0;
    };
    Case cases[] = {
        {"opaque normal", std::nullopt, nullptr, true},
        {"half transparent", 0.5, nullptr, true},
        {"nearly invisible", 0.05, nullptr, false},
        {"dialog", std::nullopt, "_NET_WM_WINDOW_TYPE_DIALOG", true},
        {"utility palette", std::nullopt, "_NET_WM_WINDOW_TYPE_UTILITY", false},
    };
    for (Case& k : cases) {
        k.id = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, k.id, s->root, 0, 0, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          s->root_visual, 0, nullptr);
        if (k.opacity) {
            // Opacity is stored as a share of the full 32-bit range, with the fraction cut off:
            // 0.5 becomes 0x7FFFFFFF.
            const std::uint32_t v = std::uint32_t(*k.opacity * 0xFFFFFFFFu);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, k.id, intern("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 32, 1, &v);
        }
        if (k.type) {
            const xcb_atom_t t = intern(k.type);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, k.id, intern("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
        }
        // Mapped only after its properties are set, so it is never on screen without them.
        xcb_map_window(c, k.id);
    }
    xcb_flush(c);
    // Wait until the window manager has mapped all of them.
    ASSERT_TRUE(waitUntil([&] {
        int mapped = 0;
        // Counts in the server's unfiltered list, because the two windows that are to be dropped
        // would never show up through find(). Each listed window matches at most one case, so the
        // count reaches five when all are viewable.
        for (const WindowDescription& d : server->windowList().windows) {
            for (const Case& k : cases)
                mapped += d.id == k.id && d.viewable;
        }
        return mapped == int(std::size(cases));
    }));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(find(k.id).has_value(), k.kept);
    }
    for (const Case& k : cases)
        xcb_destroy_window(c, k.id);
    xcb_flush(c);
}

TEST_F(X11Sensing, AScanTakesTwoRoundTripsAndARefreshOne)
{
    const QStringList size = {QStringLiteral("-geometry"), QStringLiteral("300x200")};
    Foreign a(QStringLiteral("xlogo"), size, QStringLiteral("sensing-trips-a"));
    Foreign b(QStringLiteral("xlogo"), size, QStringLiteral("sensing-trips-b"));
    ASSERT_TRUE(waitUntil([&] { return find(a.id()) && find(b.id()); }));
    // The counter keeps running, so only differences from this point mean anything: 2 after the
    // scan, then 3 after the refresh, which therefore took one.
    const std::uint64_t before = server->roundTrips();
    server->windowList();
    EXPECT_EQ(server->roundTrips() - before, 2u);
    // Asks about two windows at once, so a refresh that made a trip for each window would fail the
    // check.
    server->describe({a.id(), b.id()});
    EXPECT_EQ(server->roundTrips() - before, 3u);
}

TEST_F(X11Sensing, FollowingTellsOfMovesAndOfWindowsThatGoAndOfNothingElse)
{
    int told = 0;
    // May be called for events left over from starting up, so told is set back to 0 before each
    // stage that relies on it.
    server->onChanges = [&] { ++told; };
    ASSERT_TRUE(server->startFollowing());
    Foreign logo(QStringLiteral("xlogo"), {QStringLiteral("-geometry"), QStringLiteral("300x200+100+150")}, QStringLiteral("sensing-follow"));
    ASSERT_TRUE(waitUntil([&] { return find(logo.id()).has_value(); })); // a scan follows what it lists
    WindowChanges changes;
    // The condition is never true, so this simply waits 300 ms while the new window settles. The
    // call after it collects the changes from that time, so they do not count against the quiet
    // stage.
    waitUntil([] { return false; }, 300);
    server->takeChanges(changes);

    // Quiet desktop: not a word.
    told = 0;
    waitUntil([] { return false; }, 600);
    // The same object is used again, so the check for emptiness also requires that takeChanges
    // replaces what an earlier call put there.
    server->takeChanges(changes);
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(changes.empty());

    // Moved by the window manager: told at once, as a move of that window.
    run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), hex(logo.id()), QStringLiteral("500"), QStringLiteral("400")});
    ASSERT_TRUE(waitUntil([&] { return told > 0; }, 2000));
    server->takeChanges(changes);
    // The move may be reported along with other windows, such as ones the window manager shifts,
    // so this looks for the id and does not compare the whole list.
    EXPECT_NE(std::find(changes.moved.begin(), changes.moved.end(), logo.id()), changes.moved.end());

    // Minimised: the list changed.
    told = 0;
    run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), hex(logo.id())});
    ASSERT_TRUE(waitUntil([&] { return told > 0; }, 2000));
    server->takeChanges(changes);
    EXPECT_TRUE(changes.list);
    // The callback refers to told, which ends with this function, while the server lives on until
    // TearDown.
    server->onChanges = nullptr;
}

TEST_F(X11Sensing, IdleSecondsGrowAndResetOnInput)
{
    // Sets the idle time back first, whatever the tests before it left.
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("10"), QStringLiteral("10")});
    EXPECT_LT(SystemSensors::idleSeconds(), 0.5);
    // Waits 1.3 s for a threshold of 1.0 s, which leaves room for coarse timing.
    QTest::qWait(1300);
    EXPECT_GE(SystemSensors::idleSeconds(), 1.0);
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("200")});
    EXPECT_LT(SystemSensors::idleSeconds(), 0.5);
}

TEST_F(X11Sensing, ScreensComeInScreenCoordinates)
{
    const std::vector<ScreenFrames> list = screens->screens();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].frame, (Rect{0, 0, 1280, 800}));
    // Cutting the visible part to the frame changes nothing only if it already lies inside.
    EXPECT_EQ(list[0].visibleFrame.intersected(list[0].frame), list[0].visibleFrame);
    EXPECT_FALSE(list[0].visibleFrame.isEmpty());
}

// Switches the session's accessibility bus as another program would.
void setAccessibilityBus(bool on)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Set"));
    // The Set call expects its value as a D-Bus variant. A bare bool would give the message a
    // different signature.
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(on));
    ASSERT_EQ(QDBusConnection::sessionBus().call(call, QDBus::Block, 3000).type(), QDBusMessage::ReplyMessage);
}

TEST(AtSpiAccessibility, TrustsOnlyTheUsersOwnGrantWithTheBusOn)
{
    // Static, so the folder lasts until the program exits: the shared Defaults uses a file in it
    // and is still there after this test. Being new, it holds no earlier grant.
    static QTemporaryDir dir;
    Defaults::resetShared(dir.filePath(QStringLiteral("defaults.json")));
    AtSpiAccessibility ax;

    // A screen reader switched the bus on: that is not this user's consent.
    setAccessibilityBus(true);
    // Waits until the bus reads as on. Without this, isTrusted() could be false only because the
    // bus was still off, and the check would prove nothing.
    ASSERT_TRUE(waitUntil([] { return AtSpiAccessibility::busEnabled(); }));
    EXPECT_FALSE(ax.isTrusted());

    // The user's own grant records itself and switches the bus on.
    setAccessibilityBus(false);
    // The bus has to be seen off before prompt(), so that trust afterwards shows that prompt()
    // switched it on.
    ASSERT_TRUE(waitUntil([] { return !AtSpiAccessibility::busEnabled(); }));
    ax.prompt();
    EXPECT_TRUE(waitUntil([&] { return ax.isTrusted(); }));
    EXPECT_EQ(Defaults::shared().boolValue(AtSpiAccessibility::grantKey), true);

    // Assistive technologies switched off in the desktop's settings end it.
    setAccessibilityBus(false);
    // Nothing in this test withdraws the recorded grant, so the bus going off must be enough to
    // end the trust.
    EXPECT_TRUE(waitUntil([&] { return !ax.isTrusted(); }));
}

} // namespace
