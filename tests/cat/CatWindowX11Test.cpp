// The cat window and the bubble on a real X server with a window manager:
// clicks through transparent pixels, gestures from real pointer events, no
// taskbar entry or focus, staying on top, placement and a clean look without a
// compositor.
#include "cat/BubbleWindow.h"
#include "cat/CatWindow.h"
#include "config/L10n.h"
#include "config/SpriteRenderer.h"
#include "platform/StackingWatcher.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/X11WindowShaper.h"
#include "tests/cat/GestureRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XTree.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using testsupport::waitUntil;

QByteArray run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // Keep our event loop turning meanwhile: events read in one late batch
    // would have their pointer motions compressed into one.
    EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 15000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << " " << args.join(' ').toStdString() << " "
                               << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

void xdotool(const QStringList& args)
{
    run(QStringLiteral("xdotool"), args);
}

void clickAt(QPoint root)
{
    xdotool({QStringLiteral("mousemove"), QString::number(root.x()), QString::number(root.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

// Window ids listed in a root property, as xprop prints them.
std::vector<unsigned long> rootIds(const char* property)
{
    const QString out = QString::fromLatin1(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QString::fromLatin1(property)}));
    std::vector<unsigned long> ids;
    const qsizetype hash = out.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return ids;
    for (const QString& part : out.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids.push_back(part.trimmed().toULong(nullptr, 16));
    return ids;
}

// A managed window that records where it was pressed (root coordinates).
class ClickRecorder : public QWidget {
public:
    explicit ClickRecorder(QColor colour)
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
    }
    std::vector<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent* e) override { presses.push_back(e->globalPosition().toPoint()); }
};

// A 4 by 4 frame whose left half is opaque red.
SpriteRenderer& halfRenderer()
{
    static SpriteRenderer renderer([] {
        SpriteSheet sheet;
        sheet.width = 4;
        sheet.height = 4;
        sheet.frames["half"] = {"AA..", "AA..", "AA..", "AA.."};
        sheet.frames["right"] = {"..BB", "..BB", "..BB", "..BB"};
        return sheet;
    }());
    return renderer;
}

const Palette red{{"A", "#ff0000"}, {"B", "#0000ff"}};

QRect rootGeometry(xcb_connection_t* c, xcb_window_t root, xcb_window_t w)
{
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    QRect r;
    if (g && t)
        r = QRect(t->dst_x, t->dst_y, g->width, g->height);
    std::free(g);
    std::free(t);
    return r;
}

xcb_connection_t* qtConnection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Waits until the server has handled everything Qt sent so far.
void syncQt()
{
    xcb_connection_t* c = qtConnection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The window's pixels (RGB) as the server holds them, and its bounding shape.
struct ServerSide {
    QImage pixels;
    QRegion shape;
};

ServerSide serverSide(xcb_connection_t* c, xcb_window_t w, QSize size)
{
    ServerSide out;
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, uint16_t(size.width()), uint16_t(size.height()), ~0u),
        nullptr);
    if (img && xcb_get_image_data_length(img) >= size.width() * size.height() * 4)
        out.pixels = QImage(xcb_get_image_data(img), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32)
                         .copy();
    std::free(img);
    xcb_shape_get_rectangles_reply_t* r =
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_BOUNDING), nullptr);
    if (r) {
        const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r); ++i)
            out.shape += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    }
    std::free(r);
    return out;
}

QImage grabScreen(const QString& path)
{
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

class CatWindowX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WindowShaper::install(std::make_unique<X11WindowShaper>());
        X11StackingWatcher::install();
        X11ConfigureFilter::install();
    }

    void SetUp() override
    {
        conn = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;

        below.setWindowTitle(QStringLiteral("below"));
        below.setGeometry(200, 150, 700, 500);
        below.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
        waitUntil([&] { return below.geometry().width() == 700; });

        // The cat sits in the middle of the window below, 80 by 80 pixels.
        catRoot = QRect(below.geometry().center() - QPoint(40, 40), QSize(80, 80));
        space = ScreenSpace::current();
        cat.catView()->setDelegate(&recorder);
        cat.place(space.toScreen(Rect{double(catRoot.x()), double(catRoot.y()), 80, 80}));
        cat.show(QStringLiteral("half"), false, red, 20, 0);
        cat.orderFrontRegardless();
        cat.setIgnoresMouseEvents(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(cat.catView()));
        ASSERT_TRUE(waitUntil([&] { return rootGeometry(conn, root, xcb_window_t(cat.windowId())) == catRoot; }));
    }

    void TearDown() override { xcb_disconnect(conn); }

    QPoint opaque(int dx = 0) const { return catRoot.topLeft() + QPoint(15 + dx, 40); }
    QPoint transparent() const { return catRoot.topLeft() + QPoint(60, 40); }

    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    ClickRecorder below{QColor(120, 170, 220)};
    GestureRecorder recorder;
    CatWindow cat{&halfRenderer()};
    QRect catRoot;
    ScreenSpace space;
};

TEST_F(CatWindowX11, ClicksReachTheCatOnlyOnItsPixels)
{
    clickAt(opaque());
    clickAt(transparent());
    ASSERT_TRUE(waitUntil([&] { return below.presses.size() == 1 && recorder.count("pickUp") == 1; }));
    EXPECT_EQ(below.presses[0], transparent());
    EXPECT_EQ(recorder.points[0], space.toScreen(Point{double(opaque().x()), double(opaque().y())}));

    // Ignoring mouse events, the cat lets even its own pixels through.
    cat.setIgnoresMouseEvents(true);
    QTest::qWait(50);
    clickAt(opaque(10));
    ASSERT_TRUE(waitUntil([&] { return below.presses.size() == 2; }));
    EXPECT_EQ(below.presses[1], opaque(10));
    EXPECT_EQ(recorder.count("pickUp"), 1);
}

TEST_F(CatWindowX11, PressDragReleaseThrowsUpAndRight)
{
    const QPoint a = opaque();
    QStringList args{QStringLiteral("mousemove"), QString::number(a.x()), QString::number(a.y()),
                     QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int i = 1; i <= 8; ++i)
        args << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mousemove")
             << QString::number(a.x() + 12 * i) << QString::number(a.y() - 8 * i);
    args << QStringLiteral("mouseup") << QStringLiteral("1");
    xdotool(args);
    ASSERT_TRUE(waitUntil([&] { return recorder.count("release") == 1; }));
    EXPECT_EQ(recorder.calls.front(), "pickUp");
    EXPECT_GE(recorder.count("drag"), 5);
    EXPECT_EQ(recorder.calls.back(), "release");
    // The last drag sample is where the pointer ended, even outside the window.
    EXPECT_EQ(recorder.points.back(), space.toScreen(Point{double(a.x() + 96), double(a.y() - 64)}));
    // Right and up (y up), at roughly 400 and 267 points a second.
    EXPECT_GT(recorder.velocity.dx, 100);
    EXPECT_GT(recorder.velocity.dy, 60);
    EXPECT_NEAR(recorder.velocity.dy / recorder.velocity.dx, 8.0 / 12.0, 0.05);
    EXPECT_TRUE(below.presses.empty());
}

// The second press of a double click is the double click only; a third is a
// new pick-up.
TEST_F(CatWindowX11, DoubleClickIsNoPickUp)
{
    const QPoint a = opaque();
    xdotool({QStringLiteral("mousemove"), QString::number(a.x()), QString::number(a.y()), QStringLiteral("click"),
             QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("--delay"), QStringLiteral("80"),
             QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return recorder.count("release") == 3; }));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"pickUp", "release", "double", "release", "pickUp", "release"}));
    // The next test's first click must not make a pair with the third one.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
}

TEST_F(CatWindowX11, NeverListedNeverActiveAlwaysOnTop)
{
    const auto catId = static_cast<unsigned long>(cat.windowId());
    BubbleWindow bubble;
    bubble.say(QStringLiteral("mew"), {{QStringLiteral("ok"), {}}}, 3);
    bubble.follow(space.toScreen(Point{double(catRoot.center().x()), double(catRoot.top())}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble.window()));
    const auto bubbleId = static_cast<unsigned long>(bubble.windowId());

    clickAt(opaque());
    ASSERT_TRUE(waitUntil([&] { return recorder.count("pickUp") == 1; }));
    QTest::qWait(200);
    const auto clients = rootIds("_NET_CLIENT_LIST");
    EXPECT_NE(std::find(clients.begin(), clients.end(), static_cast<unsigned long>(below.winId())), clients.end());
    EXPECT_EQ(std::find(clients.begin(), clients.end(), catId), clients.end());
    EXPECT_EQ(std::find(clients.begin(), clients.end(), bubbleId), clients.end());
    const auto active = rootIds("_NET_ACTIVE_WINDOW");
    EXPECT_TRUE(active.empty() || (active[0] != catId && active[0] != bubbleId));
    for (unsigned long id : {catId, bubbleId}) {
        EXPECT_TRUE(QString::fromLatin1(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)}))
                        .contains(QStringLiteral("Override Redirect State: yes")));
        // Nothing of ours asks for the keyboard.
        EXPECT_TRUE(QString::fromLatin1(run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id),
                                                                     QStringLiteral("WM_HINTS")}))
                        .contains(QStringLiteral("accepts input or input focus: False")));
    }

    // A window raised over the cat: the cat comes back on top.
    ClickRecorder cover(QColor(200, 200, 120));
    cover.setWindowTitle(QStringLiteral("cover"));
    cover.setGeometry(catRoot.adjusted(-60, -60, 60, 60));
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(cover.winId())});
    const xcb_window_t coverFrame = testsupport::topLevelOf(conn, root, xcb_window_t(cover.winId()));
    auto indexOf = [&](xcb_window_t w) {
        const auto kids = testsupport::rootChildren(conn, root);
        return std::find(kids.begin(), kids.end(), w) - kids.begin();
    };
    ASSERT_TRUE(waitUntil([&] { return indexOf(xcb_window_t(catId)) > indexOf(coverFrame); }));
    EXPECT_GT(indexOf(xcb_window_t(bubbleId)), indexOf(coverFrame));
    clickAt(opaque(10));
    ASSERT_TRUE(waitUntil([&] { return recorder.count("pickUp") == 2; }));
    EXPECT_TRUE(cover.presses.empty());
    const auto activeAfter = rootIds("_NET_ACTIVE_WINDOW");
    EXPECT_TRUE(activeAfter.empty() || activeAfter[0] != catId);
}

TEST_F(CatWindowX11, BubbleSitsAboveTheHeadAndOnlyChoicesTakeClicks)
{
    BubbleWindow bubble;
    int chosen = 0;
    bubble.say(QStringLiteral("Can I?"), {{QStringLiteral("Sure"), [&] { ++chosen; }}}, 3);
    const Point head = space.toScreen(Point{double(catRoot.center().x()), double(catRoot.top())});
    bubble.follow(head);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble.window()));
    QRect g;
    ASSERT_TRUE(waitUntil([&] {
        g = rootGeometry(conn, root, xcb_window_t(bubble.windowId()));
        return g.bottom() + 1 == catRoot.top() - 4;
    })) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
    EXPECT_LE(std::abs(g.center().x() - catRoot.center().x()), 1);

    // The choice takes the click.
    const auto* button = bubble.view()->findChild<BubbleButton*>();
    ASSERT_NE(button, nullptr);
    clickAt(g.topLeft() + button->geometry().center());
    ASSERT_TRUE(waitUntil([&] { return chosen == 1; }));
    EXPECT_FALSE(bubble.isVisible());

    // A plain line lets it through to the window below.
    bubble.say(QStringLiteral("a plain line that lets clicks through"), {}, 30);
    bubble.follow(head);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble.window()));
    waitUntil([&] { return rootGeometry(conn, root, xcb_window_t(bubble.windowId())).bottom() + 1 == catRoot.top() - 4; });
    const QRect line = rootGeometry(conn, root, xcb_window_t(bubble.windowId()));
    clickAt(line.center());
    ASSERT_TRUE(waitUntil([&] { return below.presses.size() == 1; }));
    EXPECT_EQ(below.presses[0], line.center());
}

// Moving the cat every frame is the program's main cost: a move must not
// repaint, and sub-pixel moves must not reach the X server at all.
TEST_F(CatWindowX11, MovingDoesNotRepaint)
{
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    QTest::qWait(100);
    cat.catView()->installEventFilter(&counter);
    const Rect start = cat.catFrame();
    for (int i = 1; i <= 20; ++i) {
        cat.place(start.offsetBy(i * 3, 0));
        cat.show(QStringLiteral("half"), false, red, 20, 0);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] {
        return rootGeometry(conn, root, xcb_window_t(cat.windowId())) == catRoot.translated(60, 0);
    }));
    QTest::qWait(100);
    EXPECT_EQ(counter.paints, 0);
    const QRect placed = cat.nativeGeometry();
    cat.place(cat.catFrame().offsetBy(0.3, 0.2));
    EXPECT_EQ(cat.nativeGeometry(), placed);
    // A new frame repaints.
    cat.show(QStringLiteral("half"), true, red, 20, 0);
    EXPECT_TRUE(waitUntil([&] { return counter.paints > 0; }));
}

// A new frame's outline never shows the old picture: the moment show()
// returns, every pixel inside the window's shape on the server is the new
// frame's (without a compositor a clear pixel inside it shows black). The
// parts a new outline uncovers are painted with it, so the server does not
// report them (Qt would put the same picture back a second time).
TEST_F(CatWindowX11, NewOutlineNeverShowsTheOldPicture)
{
    struct ExposeCounter : QObject {
        int exposes = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Qt turns an expose of a window on screen into a paint of its own.
            exposes += e->type() == QEvent::Expose || (e->type() == QEvent::Paint && e->spontaneous());
            return false;
        }
    } counter;
    QTest::qWait(100);
    cat.catView()->installEventFilter(&counter);
    const auto w = xcb_window_t(cat.windowId());
    for (int i = 0; i < 6; ++i) {
        const bool right = i % 2 == 0;
        cat.show(right ? QStringLiteral("right") : QStringLiteral("half"), false, red, 20, 0);
        syncQt(); // what the server holds before our event loop turns again
        const ServerSide now = serverSide(conn, w, catRoot.size());
        ASSERT_FALSE(now.pixels.isNull());
        const QRect drawn = right ? QRect(40, 0, 40, 80) : QRect(0, 0, 40, 80);
        const QRgb colour = right ? qRgb(0, 0, 255) : qRgb(255, 0, 0);
        int wrong = 0;
        for (const QRect& r : now.shape)
            for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), 79); ++y)
                for (int x = std::max(r.left(), 0); x <= std::min(r.right(), 79); ++x)
                    wrong += !drawn.contains(x, y) || (now.pixels.pixel(x, y) & 0xffffff) != (colour & 0xffffff);
        EXPECT_EQ(wrong, 0) << "frame " << i << ": pixels in the outline that are not the new picture, such as " << std::hex << now.pixels.pixel(60, 40) << " " << now.pixels.pixel(20, 40);
        EXPECT_EQ(now.shape.boundingRect(), drawn) << "frame " << i;
        QTest::qWait(30);
    }
    QTest::qWait(100);
    EXPECT_EQ(counter.exposes, 0);
}

// A walk's moves go to the server alone: no notice of each step comes back to
// wake the program (Qt hears of none), and a press still lands on the cat.
TEST_F(CatWindowX11, AWalkIsNotEchoedBackAndPressesLandOnTheCat)
{
    QWindow* view = cat.catView();
    struct MoveRecorder : QObject {
        std::vector<QPoint> moves;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Move)
                moves.push_back(static_cast<QMoveEvent*>(e)->pos());
            return false;
        }
    } moved;
    view->installEventFilter(&moved);
    // Screen y grows upward: each step is 7 right and 3 down on the root.
    const Rect start = cat.catFrame();
    for (int i = 1; i <= 10; ++i) {
        cat.place(start.offsetBy(i * 7, -i * 3));
        QCoreApplication::processEvents();
    }
    const QRect expected = catRoot.translated(70, 30);
    ASSERT_TRUE(waitUntil([&] { return rootGeometry(conn, root, xcb_window_t(cat.windowId())) == expected; }));
    QTest::qWait(200);
    EXPECT_TRUE(moved.moves.empty()) << moved.moves.size() << " moves echoed, the last to " << moved.moves.back().x()
                                     << "," << moved.moves.back().y();

    // A press right after the walk lands where the cat is now.
    clickAt(expected.topLeft() + QPoint(15, 40));
    ASSERT_TRUE(waitUntil([&] { return recorder.count("pickUp") == 1; }));
    const Point want = space.toScreen(Point{double(expected.left() + 15), double(expected.top() + 40)});
    EXPECT_NEAR(recorder.points.back().x, want.x, 0.5);
    EXPECT_NEAR(recorder.points.back().y, want.y, 0.5);
}

// An override-redirect window that another client took in (a tray icon in its
// tray) has its notices relative to the new parent: Qt must still ask.
TEST_F(CatWindowX11, AReparentedWindowIsStillAskedWhereItIs)
{
    const xcb_window_t holder = xcb_generate_id(conn);
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, holder, root, 100, 100, 300, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_map_window(conn, holder);

    QWindow icon;
    icon.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    icon.setGeometry(600, 500, 40, 40);
    icon.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&icon));
    const auto iconId = xcb_window_t(icon.winId());
    xcb_reparent_window(conn, iconId, holder, 10, 20);
    xcb_flush(conn);
    ASSERT_TRUE(waitUntil([&] { return rootGeometry(conn, root, iconId).topLeft() == QPoint(110, 120); }));
    const std::uint32_t to[] = {30, 40};
    xcb_configure_window(conn, iconId, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
    xcb_flush(conn);
    EXPECT_TRUE(waitUntil([&] { return icon.geometry().topLeft() == QPoint(130, 140); }))
        << icon.geometry().x() << "," << icon.geometry().y();
    xcb_destroy_window(conn, holder);
    xcb_flush(conn);
}

TEST_F(CatWindowX11, NoDarkBoxesWithoutACompositor)
{
    BubbleWindow bubble;
    bubble.say(QStringLiteral("Can I?"), {{QStringLiteral("Sure"), {}}}, 3);
    bubble.follow(space.toScreen(Point{double(catRoot.center().x()), double(catRoot.top())}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble.window()));
    xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("795")});
    QTest::qWait(300);
    const QRect b = rootGeometry(conn, root, xcb_window_t(bubble.windowId()));
    // One file per kind of desktop: the suite also runs side by side on others.
    const QString desktop = qEnvironmentVariable("MEWDRIFT_SESSION_WM", QStringLiteral("openbox")) + QLatin1Char('-')
                            + qEnvironmentVariable("MEWDRIFT_SESSION_COMPOSITOR", QStringLiteral("none"));
    const QImage shot =
        grabScreen(QDir(testsupport::binaryDir()).filePath(QStringLiteral("cat_window_x11-%1.png").arg(desktop)));
    ASSERT_FALSE(shot.isNull());
    const QRgb background = qRgb(120, 170, 220);
    EXPECT_EQ(shot.pixel(transparent()), background);                  // the cat's empty half
    EXPECT_EQ(shot.pixel(catRoot.topLeft() + QPoint(79, 0)), background); // its rectangle's corner
    // A compositor that fades windows in may still be a step short of full red.
    const QRgb red = shot.pixel(opaque());
    EXPECT_GE(qRed(red), 245);
    EXPECT_LE(qGreen(red), 10);
    EXPECT_LE(qBlue(red), 10);
    EXPECT_EQ(shot.pixel(b.topLeft() + QPoint(2, 2)), background); // outside the rounded corner
    EXPECT_EQ(shot.pixel(b.bottomRight() - QPoint(2, 2)), background);
    const QRgb fill = shot.pixel(b.left() + 20, b.top() + 8); // cream inside the outline
    EXPECT_GT(qRed(fill), 240);
    EXPECT_GT(qGreen(fill), 235);
    EXPECT_GT(qBlue(fill), 225);
}

// On a scaled screen (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS or Xft.dpi) our
// windows, the pointer and the window scan all agree on Qt's coordinates:
// the server's pixels are those times the screen's factor. Also run at 1.
TEST(CatWindowScaled, MovesResizesClicksAndScansAgreeWithQt)
{
    WindowShaper::install(std::make_unique<X11WindowShaper>());
    X11StackingWatcher::install();
    X11ConfigureFilter::install();
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    const double f = QGuiApplication::primaryScreen()->devicePixelRatio();
    if (qEnvironmentVariableIsSet("MEWDRIFT_EXPECT_SCALE")) { // the session's scaling took effect
        EXPECT_DOUBLE_EQ(f, qEnvironmentVariable("MEWDRIFT_EXPECT_SCALE").toDouble());
    }
    auto native = [f](QRect r) {
        return QRect(int(std::lround(r.x() * f)), int(std::lround(r.y() * f)), int(std::lround(r.width() * f)),
                     int(std::lround(r.height() * f)));
    };
    auto nativePoint = [f](QPoint p) { return QPoint(int(std::lround(p.x() * f)), int(std::lround(p.y() * f))); };
    auto near = [](QRect a, QRect b) {
        return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1 && std::abs(a.width() - b.width()) <= 1 &&
               std::abs(a.height() - b.height()) <= 1;
    };
    const ScreenSpace space = ScreenSpace::current();
    auto toScreen = [&](QRect r) {
        return space.toScreen(Rect{double(r.x()), double(r.y()), double(r.width()), double(r.height())});
    };

    ClickRecorder below(QColor(120, 170, 220));
    below.setWindowTitle(QStringLiteral("below"));
    below.setGeometry(60, 80, 500, 380);
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
    QTest::qWait(200);

    GestureRecorder recorder;
    CatWindow cat(&halfRenderer());
    cat.catView()->setDelegate(&recorder);
    QRect logical(200, 220, 80, 80);
    cat.place(toScreen(logical));
    cat.show(QStringLiteral("half"), false, red, 20, 0);
    cat.orderFrontRegardless();
    cat.setIgnoresMouseEvents(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cat.catView()));
    const auto w = xcb_window_t(cat.windowId());
    QRect got;
    auto placedAt = [&](QRect want) {
        return waitUntil([&] {
            got = rootGeometry(conn, root, w);
            return got == native(want);
        });
    };
    EXPECT_TRUE(placedAt(logical)) << got.x() << "," << got.y() << " " << got.width() << "x" << got.height();

    // A walk of same-size moves, a size change, and walking on.
    for (int i = 0; i < 10; ++i) {
        logical.translate(7, -3);
        cat.place(toScreen(logical));
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(placedAt(logical)) << "after the walk: " << got.x() << "," << got.y();
    logical = QRect(logical.x() - 10, logical.y() - 20, 100, 100);
    cat.place(toScreen(logical));
    cat.show(QStringLiteral("half"), false, red, 25, 0);
    EXPECT_TRUE(placedAt(logical)) << "after the size change: " << got.x() << "," << got.y() << " " << got.width();
    // A size change goes through Qt, which then knows the whole geometry.
    EXPECT_TRUE(near(cat.catView()->geometry(), logical));
    for (int i = 0; i < 5; ++i) {
        logical.translate(5, 0);
        cat.place(toScreen(logical));
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(placedAt(logical)) << "after walking on: " << got.x() << "," << got.y();

    // Outline and picture meet on the server's pixels: nothing clear inside
    // the shape (a dark fringe without a compositor), nothing drawn cut off.
    QTest::qWait(100);
    syncQt();
    const QRect n = native(logical);
    const ServerSide side = serverSide(conn, w, n.size());
    ASSERT_FALSE(side.pixels.isNull());
    int clearInside = 0, drawnOutside = 0;
    for (int y = 0; y < n.height(); ++y)
        for (int x = 0; x < n.width(); ++x) {
            const bool red = (side.pixels.pixel(x, y) & 0xffffff) == 0xff0000;
            const bool inside = side.shape.contains(QPoint(x, y));
            clearInside += inside && !red;
            drawnOutside += !inside && x < n.width() / 2 - 1;
        }
    EXPECT_EQ(clearInside, 0);
    EXPECT_EQ(drawnOutside, 0);

    // The pointer: a press on the cat's pixels is a pick-up where Qt's
    // coordinates say; one on its clear half reaches the window below.
    QTest::qWait(100);
    const QPoint onCat = logical.topLeft() + QPoint(20, 50);
    clickAt(nativePoint(onCat));
    ASSERT_TRUE(waitUntil([&] { return recorder.count("pickUp") == 1; }));
    const Point want = space.toScreen(Point{double(onCat.x()), double(onCat.y())});
    EXPECT_NEAR(recorder.points[0].x, want.x, 1);
    EXPECT_NEAR(recorder.points[0].y, want.y, 1);
    const QPoint clear = logical.topLeft() + QPoint(80, 50);
    clickAt(nativePoint(clear));
    ASSERT_TRUE(waitUntil([&] { return below.presses.size() == 1; }));
    EXPECT_LE((below.presses[0] - clear).manhattanLength(), 2);

    // The bubble over the head, in the server's pixels too.
    BubbleWindow bubble;
    bubble.say(QStringLiteral("mew"), {{QStringLiteral("ok"), {}}}, 3);
    bubble.follow(space.toScreen(Point{double(logical.center().x()), double(logical.top())}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble.window()));
    QRect b;
    EXPECT_TRUE(waitUntil([&] {
        b = rootGeometry(conn, root, xcb_window_t(bubble.windowId()));
        return std::abs(b.y() + b.height() - native(logical).top() + 4 * f) <= 2;
    })) << "bubble at " << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
    EXPECT_LE(std::abs(b.center().x() - native(logical).center().x()), 2);

    // The window scan reads the window below where Qt has it.
    X11WindowServer server;
    const auto described = server.describe({std::uint32_t(below.winId())});
    ASSERT_EQ(described.size(), 1u);
    ASSERT_TRUE(described[0].client.has_value());
    const Rect client = *described[0].client;
    const QRect qt = below.geometry();
    EXPECT_NEAR(client.x, qt.x(), 1);
    EXPECT_NEAR(client.y, qt.y(), 1);
    EXPECT_NEAR(client.width, qt.width(), 1);
    EXPECT_NEAR(client.height, qt.height(), 1);
    xcb_disconnect(conn);
}

// Pictures of the real cat with a question in each language, for a person to
// look at: set MEWDRIFT_SHOT_DIR to write them.
TEST(CatWindowShots, CatWithQuestionInEachLanguage)
{
    const QString dir = qEnvironmentVariable("MEWDRIFT_SHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "MEWDRIFT_SHOT_DIR not set";
    WindowShaper::install(std::make_unique<X11WindowShaper>());
    X11StackingWatcher::install();

    QWidget editor;
    editor.setWindowTitle(QStringLiteral("notes.txt"));
    auto* text = new QPlainTextEdit(&editor);
    text->setPlainText(QStringLiteral("Shopping list\n- milk\n- tuna\n- more tuna\n\nThe cat sits in front of this window."));
    (new QVBoxLayout(&editor))->addWidget(text);
    editor.setGeometry(200, 80, 880, 600);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));

    const ScreenSpace space = ScreenSpace::current();
    const SpriteSheet& sheet = SpriteRenderer::shared().sheet();
    const double pixel = 5;
    CatWindow cat;
    const QPoint feet(640, 560); // in front of the editor, so the bubble is over it too
    const Rect rect = space.toScreen(Rect{feet.x() - sheet.width * pixel / 2, feet.y() - sheet.height * pixel,
                                          double(sheet.width) * pixel, double(sheet.height) * pixel});
    cat.place(rect);
    cat.show(QStringLiteral("sit"), false, sheet.coats.begin()->second, pixel, 0);
    cat.orderFrontRegardless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cat.catView()));

    BubbleWindow bubble;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("795")});
    for (Lang lang : {Lang::ko, Lang::en, Lang::ja}) {
        auto t = [&](const char* key) { return L10n::text(QString::fromLatin1(key), lang).value_or(QString()); };
        bubble.say(t("bubble.telemetry"), {{t("bubble.yes"), {}}, {t("bubble.no"), {}}}, 3);
        bubble.follow({rect.midX(), rect.maxY()});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble.window()));
        QTest::qWait(400);
        grabScreen(QDir(dir).filePath(QStringLiteral("cat_bubble_%1.png").arg(rawValue(lang))));
    }
    QString answer;
    for (int i = 1; i <= 30; ++i)
        answer += QStringLiteral("%1. An answer long enough to scroll, with <b>tags</b> shown as typed.\n").arg(i);
    bubble.talk(answer);
    bubble.follow({rect.midX(), rect.maxY()});
    QTest::qWait(400);
    grabScreen(QDir(dir).filePath(QStringLiteral("cat_answer.png")));
    bubble.talk(std::nullopt);
    bubble.follow({rect.midX(), rect.maxY()});
    QTest::qWait(400);
    grabScreen(QDir(dir).filePath(QStringLiteral("cat_thinking.png")));
}

} // namespace
