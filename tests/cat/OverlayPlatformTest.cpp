// The program's X11 services as the program installs them: with them the
// speech bubble's plain lines let clicks through, and the cat and its bubble
// come back on top when an ordinary window is raised over them.
#include "cat/BubbleWindow.h"
#include "cat/CatWindow.h"
#include "config/SpriteRenderer.h"
#include "platform/Platform.h"
#include "platform/x11/X11Platform.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XTree.h"

#include <QMouseEvent>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using testsupport::waitUntil;

void xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString();
}

class PressRecorder : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(OverlayPlatform, LinesLetClicksThroughAndOverlaysStayOnTop)
{
    installX11Platform();

    SpriteRenderer renderer([] {
        SpriteSheet sheet;
        sheet.width = 2;
        sheet.height = 2;
        sheet.frames["full"] = {"AA", "AA"};
        return sheet;
    }());
    const ScreenSpace space = ScreenSpace::current();
    const QRect catRoot(600, 400, 80, 80);
    CatWindow cat(&renderer);
    cat.place(space.toScreen(Rect{double(catRoot.x()), double(catRoot.y()), 80, 80}));
    cat.show(QStringLiteral("full"), false, Palette{{"A", "#ff0000"}}, 40, 0);
    cat.setIgnoresMouseEvents(false);
    cat.orderFrontRegardless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cat.catView()));

    BubbleWindow bubble;
    bubble.say(QStringLiteral("a plain line, nothing to click"), {}, 60);
    bubble.follow(space.toScreen(Point{double(catRoot.center().x()), double(catRoot.top())}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble.window()));

    // An ordinary window comes up over both and is made the active one.
    PressRecorder cover;
    cover.setWindowTitle(QStringLiteral("cover"));
    cover.setGeometry(catRoot.adjusted(-200, -200, 200, 200));
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(cover.winId())});

    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    const xcb_window_t coverFrame = testsupport::topLevelOf(conn, root, xcb_window_t(cover.winId()));
    auto index = [&](WId w) {
        const auto kids = testsupport::rootChildren(conn, root);
        return std::find(kids.begin(), kids.end(), xcb_window_t(w)) - kids.begin();
    };
    EXPECT_TRUE(waitUntil([&] {
        return index(cat.windowId()) > index(coverFrame) && index(bubble.windowId()) > index(coverFrame);
    }));

    // A click on the line reaches the window below it.
    const QRect b = bubble.window()->geometry();
    xdotool({QStringLiteral("mousemove"), QString::number(b.center().x()), QString::number(b.center().y()),
             QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return cover.presses == 1; }));
    xcb_disconnect(conn);

    // What the program does at quit, so no service outlives the test's application.
    Platform::setScreens(nullptr);
    Platform::setCallSensors(nullptr);
}

} // namespace
