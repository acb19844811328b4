// The cat controller on a real X server and window manager, paced by changes:
// a press on the sleeping cat and a window moved in a burst reach it through
// the server's events, not a frame timer.
#include "cat/CatController.h"
#include "cat/SystemSensors.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/x11/X11Platform.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using testsupport::waitUntil;
using Kind = CatActivity::Kind;

void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Counts the frames run up to the moment the cat's view hears the press.
struct PressSpy : QObject {
    const CatController* cat = nullptr;
    std::optional<std::uint64_t> framesAtPress;
    QElapsedTimer sincePress;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress && !framesAtPress) {
            framesAtPress = cat->frames();
            sincePress.start();
        }
        return false;
    }
};

// A foreign program's window, found by its unique title.
struct Foreign {
    QProcess process;
    std::uint32_t id = 0;
    Foreign(const QString& geometry, const QString& title)
    {
        process.start("xlogo", {"-geometry", geometry, "-title", title});
        process.waitForStarted();
        waitUntil([&] {
            QProcess search;
            search.start("xdotool", {"search", "--name", QString("^%1$").arg(title)});
            search.waitForFinished();
            id = search.readAllStandardOutput().split('\n').value(0).trimmed().toUInt();
            return id != 0;
        });
    }
    ~Foreign()
    {
        process.kill();
        process.waitForFinished();
    }
    QString hex() const { return QString("0x%1").arg(id, 0, 16); }
};

class CatControllerX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static QTemporaryDir dir;
        Defaults::resetShared(dir.filePath("defaults.json"));
        installX11Platform();
    }
    void TearDown() override
    {
        run("xdotool", {"mouseup", "1"});
        cat.reset();
    }

    void startCat()
    {
        cat = std::make_unique<CatController>();
        cat->start();
    }
    Rect frame() const { return cat->window().catFrame(); }
    // Landed on `feetY` (read anew, the window manager may still be framing
    // a window), and the landing's spring gone.
    bool settled(const std::function<double()>& feetY)
    {
        auto on = [&] { return frame().width > 0 && std::abs(frame().minY() - feetY()) < 1.5; };
        return waitUntil(on, 8000) && (pause(800), on());
    }

    std::unique_ptr<CatController> cat;
};

TEST_F(CatControllerX11, APressPicksUpTheSleepingCatWithinAFrame)
{
    // Feet on the bottom of the screen (the work area's floor).
    startCat();
    cat->toggleForcedSleep(); // asleep as soon as it lands: no walk or climb to wait out
    ASSERT_TRUE(settled([] { return 0.0; })) << "feet at " << frame().minY();
    const std::uint64_t before = cat->frames();
    pause(1000);
    // The sleep animation, the once-a-second look at the user and what the
    // window manager tells of (a frame or two more on a loaded machine), not 60.
    EXPECT_LE(cat->frames() - before, 12u) << "asleep, the loop waits for changes";

    PressSpy spy;
    spy.cat = cat.get();
    cat->window().catView()->installEventFilter(&spy);
    // A point on the cat's own pixels (the rest lets clicks through).
    const Rect f = frame();
    std::optional<Point> on;
    for (double y = f.height * 0.3; y < f.height && !on; y += 2)
        for (double x = f.width * 0.3; x < f.width * 0.7 && !on; x += 2)
            if (cat->window().catView()->isOpaque(Point{x, y}))
                on = Point{f.x + x, f.y + y};
    ASSERT_TRUE(on.has_value());
    const Rect root = Platform::screens().space().toRoot(Rect{on->x, on->y, 1, 1});
    ASSERT_TRUE(run("xdotool", {"mousemove", QString::number(int(std::lround(root.x))), QString::number(int(std::lround(root.y)))}));
    ASSERT_TRUE(run("xdotool", {"mousedown", "1"}));
    ASSERT_TRUE(waitUntil([&] { return cat->animation() == "held"; }, 2000))
        << cat->animation();
    ASSERT_TRUE(spy.framesAtPress.has_value());
    // The frame after the press draws the cat held: not the sleeping loop's next look.
    EXPECT_LE(cat->frames() - *spy.framesAtPress, 1u);
    EXPECT_LT(spy.sincePress.elapsed(), 150);
    ASSERT_TRUE(run("xdotool", {"mouseup", "1"}));
}

TEST_F(CatControllerX11, StaysOnAWindowMovedInABurst)
{
    // Under the drop point in the middle of the screen.
    Foreign logo("700x300+290+420", "burst-logo");
    ASSERT_NE(logo.id, 0u);
    auto top = [&] {
        const auto frames = SystemSensors::frames({logo.id});
        return frames.contains(logo.id) ? frames.at(logo.id).maxY() : -1.0;
    };
    ASSERT_TRUE(waitUntil([&] { return top() > 0; }));
    startCat();
    cat->toggleForcedSleep();
    ASSERT_TRUE(settled(top)) << "feet at " << frame().minY() << ", window top at " << top();

    bool fell = false;
    cat->onRender = [&](const Rect&) { fell = fell || cat->animation() == "fall"; };
    const double x0 = frame().midX();
    for (int i = 1; i <= 24; ++i)
        ASSERT_TRUE(run("xdotool", {"windowmove", logo.hex(), QString::number(290 + 10 * i), QString::number(420 - 4 * i)}));
    EXPECT_TRUE(waitUntil([&] { return std::abs(frame().minY() - top()) < 1.5; }, 1000))
        << "feet at " << frame().minY() << ", window top at " << top();
    EXPECT_NEAR(frame().midX() - x0, 240, 12) << "carried along with the window";
    EXPECT_FALSE(fell);
    EXPECT_EQ(cat->activity(), CatActivity(Kind::sleep));
    cat->onRender = nullptr;
}

} // namespace
