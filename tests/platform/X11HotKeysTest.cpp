// Global shortcuts on a real X server: presses from the keyboard (XTest), with
// and without Num Lock and Caps Lock, a held key, and a combination that
// another client grabbed first.
#include "platform/x11/X11HotKeyGrabber.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <vector>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

void xdotool(const QStringList& args)
{
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(10000);
}

void settle(int ms = 300)
{
    testsupport::waitUntil([] { return false; }, ms);
}

TEST(X11HotKeys, PressesArriveOncePerPressWhateverTheLocksAndATakenComboFailsQuietly)
{
    // Another client holds Control+Alt+C.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabKey(other, XKeysymToKeycode(other, XK_c), ControlMask | Mod1Mask, DefaultRootWindow(other), True,
             GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    X11HotKeyGrabber grabber;
    std::vector<int> presses;
    grabber.onPressed = [&](int id) { presses.push_back(id); };
    EXPECT_FALSE(grabber.grab(1, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_TRUE(grabber.grab(2, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(grabber.grab(3, Qt::Key_Enter, Qt::ControlModifier)) << "letters only";

    xdotool({"key", "ctrl+alt+s"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return presses.size() == 1; }));
    xdotool({"key", "ctrl+alt+c"}); // the other client's
    xdotool({"key", "ctrl+s"});     // not the combination
    xdotool({"key", "Num_Lock"});
    xdotool({"key", "ctrl+alt+s"});
    xdotool({"key", "Num_Lock"});
    xdotool({"key", "Caps_Lock"});
    xdotool({"key", "ctrl+alt+s"});
    xdotool({"key", "Caps_Lock"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return presses.size() == 3; }));

    // Held well past the auto-repeat delay: one press.
    xdotool({"keydown", "ctrl+alt+s"});
    settle(1500);
    xdotool({"keyup", "ctrl+alt+s"});
    settle(500);
    EXPECT_EQ(presses, (std::vector<int>{2, 2, 2, 2}));

    // Once the other client lets go, our grab there is still ours to make.
    XUngrabKey(other, XKeysymToKeycode(other, XK_c), ControlMask | Mod1Mask, DefaultRootWindow(other));
    XSync(other, False);
    EXPECT_TRUE(grabber.grab(4, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier));
    xdotool({"key", "ctrl+alt+c"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return presses.size() == 5; }));
    EXPECT_EQ(presses.back(), 4);
    XCloseDisplay(other);
}

} // namespace
