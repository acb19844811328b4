// Mischief on a real X server and window manager: pushing another
// application's window, and the keyboard walk's checks against a real Qt
// application (AT-SPI on), a terminal, a held modifier and a keyboard grab.
#include "cat/Mischief.h"
#include "config/SharedConfig.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/x11/X11Mischief.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/XConnection.h"
#include "tests/support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace {

using testsupport::waitUntil;

// Waits on a condition that never comes true, so the whole time passes inside waitUntil. SetUp
// relies on the event loop being served meanwhile.
void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

// The first item is the program, the others its arguments. It blocks until the command ends and
// ignores its exit code, so a test has to check the effect itself.
void run(const QStringList& args)
{
    QProcess::execute(args.front(), args.mid(1));
}

// A process with its window, gone with the test.
struct Client {
    QProcess proc;
    QString out;
    std::uint32_t window = 0;

    // Killed and waited for, so that the window does not linger into the next test and the
    // QProcess is not destroyed while its program still runs.
    ~Client()
    {
        proc.kill();
        proc.waitForFinished(2000);
    }
    // Our small Qt application; it tells its window id.
    bool startPawTarget(bool secret)
    {
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Everything the client prints is collected in out, both the "ready" line needed here and
        // the later reports of changes that the tests search.
        QObject::connect(&proc, &QProcess::readyReadStandardOutput, [this] { out += QString::fromUtf8(proc.readAllStandardOutput()); });
        proc.start(testsupport::binaryDir() + "/tests/mischief_client", secret ? QStringList {"secret"} : QStringList {});
        if (!waitUntil([&] { return out.contains("ready "); }, 10000))
            return false;
        // Takes the text between "ready " and the end of that line: "ready 123" gives 123. Text
        // that is no number gives 0, which counts as a failed start.
        window = out.section("ready ", 1).section('\n', 0, 0).toUInt();
        return window != 0;
    }
    // Any other program; found by its class.
    bool start(const QString& program, const QStringList& args, const QString& cls)
    {
        proc.start(program, args);
        // Up to 50 rounds with a pause of 100 ms each, so at least five seconds for the program to
        // show its window. xdotool prints one id per line and the first is taken; empty output
        // converts to 0 and the search goes on.
        for (int i = 0; i < 50 && !window; ++i) {
            pause(100);
            QProcess find;
            find.start("xdotool", {"search", "--onlyvisible", "--class", cls});
            find.waitForFinished(2000);
            window = QString::fromUtf8(find.readAllStandardOutput()).section('\n', 0, 0).toUInt();
        }
        return window != 0;
    }
    void activate() const
    {
        // With --sync the command returns only once the window is active; the pause then leaves
        // the program time to place its own keyboard focus.
        run({"xdotool", "windowactivate", "--sync", QString::number(window)});
        pause(300);
    }
};

class MischiefX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::setScreens(std::make_unique<X11Screens>());
        auto access = std::make_unique<FakeAccessibility>();
        access->trusted = true; // the user's consent is tested on its own; here the desktop is real
        Platform::setAccessibility(std::move(access));
        Platform::setMischief(std::make_unique<X11Mischief>());
        pause(200); // the accessibility registry is joined from the event loop
    }
    void TearDown() override
    {
        Platform::setMischief(nullptr);
        Platform::setAccessibility(nullptr);
        Platform::setScreens(nullptr);
    }

    // The walk's step: every character checked, then typed, as the cat does.
    int walk(const QString& text, std::uint32_t window)
    {
        // Returns how many characters were typed. The check is repeated before each one, because
        // focus, modifiers or a grab can change in the middle of a word; the first refusal ends
        // the walk.
        const BehaviorConfig::KeyboardWalk& kb = SharedConfig::behavior().keyboardWalk;
        int typed = 0;
        for (QChar c : text) {
            if (!Mischief::canWalkOnKeyboard(kb, window) || !Platform::mischief().typeCharacter(QString(c)))
                break;
            ++typed;
            pause(180);
        }
        return typed;
    }
};

TEST_F(MischiefX11, PushesAForeignWindow160PointsAndNeverAFullScreenOne)
{
    Client logo;
    ASSERT_TRUE(logo.start("xlogo", {"-geometry", "300x200+200+200"}, "XLogo"));
    logo.activate();
    const std::optional<Mischief::FocusedWindow> w = Mischief::focusedWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->id, logo.window);
    const std::optional<ActiveWindow> before = Platform::mischief().activeWindow();
    ASSERT_TRUE(before);

    // 107 pushes of 1.5 points make 160.5 in all, sent at about the pace of animation frames. The
    // check below allows 2 points for rounding and for the window manager.
    for (int i = 0; i < 107; ++i) {
        ASSERT_TRUE(Platform::mischief().pushWindow(w->id, 1.5)) << "push " << i;
        pause(16);
    }
    pause(300);
    const std::optional<ActiveWindow> after = Platform::mischief().activeWindow();
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->frame.x - before->frame.x, 160.5, 2);
    EXPECT_NEAR(after->frame.y, before->frame.y, 1);

    run({"wmctrl", "-i", "-r", QString::number(logo.window), "-b", "add,fullscreen"});
    // The window manager applies the request in its own time, so the state is polled. The active
    // window is still reported when it is full screen; only Mischief::focusedWindow() turns it
    // down.
    ASSERT_TRUE(waitUntil([&] {
        const auto a = Platform::mischief().activeWindow();
        return a && a->fullScreen;
    }, 3000));
    EXPECT_FALSE(Mischief::focusedWindow());

    // A window that has gone cannot be pushed.
    logo.proc.kill();
    logo.proc.waitForFinished(2000);
    pause(300);
    EXPECT_FALSE(Platform::mischief().pushWindow(w->id, 1.5));
}

TEST_F(MischiefX11, TypesIntoALineEditButNeverAPasswordField)
{
    Client app;
    ASSERT_TRUE(app.startPawTarget(false));
    app.activate();
    // The role reaches us over the accessibility bus some time after the focus has moved, so it is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return Platform::mischief().focusedRole(app.window).has_value(); }, 5000));
    EXPECT_EQ(Platform::mischief().focusedRole(app.window).value_or(""), "text");
    EXPECT_EQ(walk("meow", app.window), 4);
    // The client prints the whole text after every change, so the fourth key yields "line meow".
    EXPECT_TRUE(waitUntil([&] { return app.out.contains("line meow"); }, 3000)) << app.out.toStdString();

    Client secret;
    ASSERT_TRUE(secret.startPawTarget(true));
    secret.activate();
    ASSERT_TRUE(waitUntil([&] { return Platform::mischief().focusedRole(secret.window).has_value(); }, 5000));
    EXPECT_EQ(Platform::mischief().focusedRole(secret.window).value_or(""), "password text");
    // The walk is refused before its first character, so not even one key reaches the field.
    EXPECT_EQ(walk("meow", secret.window), 0);
    // Leaves time for a stray key to be reported; without it the absence checked next would prove
    // little.
    pause(500);
    EXPECT_FALSE(secret.out.contains("password")) << secret.out.toStdString();
}

TEST_F(MischiefX11, AHeldModifierOrAGrabStopsTheWalkAndNoShortcutFires)
{
    Client app;
    ASSERT_TRUE(app.startPawTarget(false));
    app.activate();
    ASSERT_TRUE(waitUntil([&] { return Platform::mischief().focusedRole(app.window).has_value(); }, 5000));
    // One successful character first, which shows that the walk works here and that the zeros
    // below come from the modifier and the grab.
    ASSERT_EQ(walk("a", app.window), 1);

    run({"xdotool", "keydown", "ctrl"});
    pause(100);
    EXPECT_TRUE(Platform::mischief().inputHeld());
    EXPECT_EQ(walk("bcd", app.window), 0);
    run({"xdotool", "keyup", "ctrl"});
    pause(100);
    EXPECT_FALSE(Platform::mischief().inputHeld());

    // Another client (a screen locker, say) holds the keyboard.
    std::unique_ptr<XConnection> locker = XConnection::open();
    ASSERT_TRUE(locker);
    // The reply is null if the request fails, hence the test of g before its status.
    xcb_grab_keyboard_reply_t* g = xcb_grab_keyboard_reply(locker->get(),
        xcb_grab_keyboard(locker->get(), 0, locker->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    ASSERT_TRUE(g && g->status == XCB_GRAB_STATUS_SUCCESS);
    // xcb hands out replies allocated with malloc, and the caller frees them.
    free(g);
    EXPECT_TRUE(Platform::mischief().keyboardGrabbed());
    EXPECT_EQ(walk("efg", app.window), 0);
    xcb_ungrab_keyboard(locker->get(), XCB_CURRENT_TIME);
    // Requests wait in a buffer and no reply is awaited here, so without the flush the keyboard
    // could stay grabbed.
    xcb_flush(locker->get());
    pause(100);
    EXPECT_FALSE(Platform::mischief().keyboardGrabbed());
    EXPECT_EQ(walk("h", app.window), 1);

    // "a" and "h" side by side show that nothing from "bcd" or "efg" got through in between.
    EXPECT_TRUE(waitUntil([&] { return app.out.contains("line ah"); }, 3000)) << app.out.toStdString();
    // The client has a Ctrl shortcut for every letter, so a key typed while Ctrl was down would
    // have been reported here.
    EXPECT_FALSE(app.out.contains("shortcut")) << app.out.toStdString();
}

TEST_F(MischiefX11, NothingIsTypedIntoATerminal)
{
    Client term;
    ASSERT_TRUE(term.start("xterm", {"-geometry", "60x10+100+100"}, "XTerm"));
    term.activate();
    const std::optional<ActiveWindow> a = Platform::mischief().activeWindow();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->wmClass, "XTerm");
    EXPECT_FALSE(Mischief::canWalkOnKeyboard(SharedConfig::behavior().keyboardWalk));
    // Nothing is typed, so the shell in the terminal receives no command.
    EXPECT_EQ(walk("ls", term.window), 0);
}

} // namespace
