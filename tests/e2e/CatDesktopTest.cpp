// The installed program on a real X server, watched from outside the way a user
// sees it: where its windows are (xdotool, xwininfo), what they show (import),
// and what a user does to the desktop (wmctrl, xdotool).
#include "tests/support/DesktopFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

namespace {

using namespace desktop;
using testsupport::binaryDir;
using testsupport::sourceDir;
using Geometry = Win;

// The program's scale on this desktop (MEWDRIFT_TEST_SCALE: 2 on a session with
// Xft.dpi 192): its points are this many of the server's pixels. The test itself
// runs unscaled and measures in the server's pixels.
double scale()
{
    const double s = qEnvironmentVariable("MEWDRIFT_TEST_SCALE").toDouble();
    return s > 0 ? s : 1;
}

// The configuration the installed program reads, and the sizes it implies.
struct Art : CatSheet {
    QJsonObject behavior;
    double pixel = 0; // points per sprite pixel of a new cat

    static Art load()
    {
        Art a;
        static_cast<CatSheet&>(a) = CatSheet::load();
        a.behavior = readJson(sourceDir() + "/shared/behavior.json");
        const double scale =
            a.behavior["growth"].toObject()["stages"].toArray().at(0).toObject()["scale"].toDouble();
        a.pixel = a.behavior["motion"].toObject()["pixelScale"].toDouble() * scale;
        return a;
    }
};

class CatDesktop : public DesktopTest {
protected:
    static void SetUpTestSuite()
    {
        DesktopTest::SetUpTestSuite();
        QDir().mkpath(shotDir());
    }

    // One folder per kind of desktop: window manager, compositor, scale.
    static QString shotDir()
    {
        const QString wm = qEnvironmentVariable("MEWDRIFT_SESSION_WM", "openbox");
        const QString cm = qEnvironmentVariable("MEWDRIFT_SESSION_COMPOSITOR", "none");
        return binaryDir() + QString("/shots/%1-%2-%3x").arg(wm, cm).arg(scale());
    }

    void SetUp() override
    {
        art = Art::load();
        // Quick enough to watch: every ambient choice offers a hop and none is
        // a long climb elsewhere, no mischief soon, and the user counts as
        // present for an hour of no input.
        behavior = calmBehavior(art.behavior, 1.0, 3600, 120);
    }

    void TearDown() override
    {
        stopProgram(program.get(), 5000);
        if (HasFailure() && program)
            std::cerr << "program output:\n" << program->readAll().toStdString() << std::endl;
    }

    void start()
    {
        ASSERT_TRUE(replaceFile(prefix->path() + "/share/mewdrift/shared/behavior.json", QJsonDocument(behavior).toJson()));

        // A fresh user with a known coat who has answered the first-run questions
        // and put all the furniture away, so the floor is the screen's bottom.
        QJsonObject values{{"coat", typed("string", art.coat)},
                           {"onboardingDone", typed("bool", true)},
                           {"furniturePlaced", typed("strings", QJsonArray{})},
                           {"furnitureSeen", typed("strings", furnitureIds())}};
        for (auto it = moreDefaults.begin(); it != moreDefaults.end(); ++it)
            values[it.key()] = it.value();
        ASSERT_TRUE(writeDefaults(home.path(), values));

        QProcessEnvironment env = homeEnv(home.path());
        env.remove("QT_ENABLE_HIGHDPI_SCALING"); // the test's own switch, not the program's
        ASSERT_TRUE(launch(program, bin(), env));
    }

    // The cat's window: ours, override-redirect, shown, about the cat's size.
    std::optional<std::pair<QString, Geometry>> cat() const
    {
        const double w = art.width * art.pixel * scale(), h = art.height * art.pixel * scale();
        for (const Geometry& g : windowsOf(program->processId())) {
            if (g.viewable && g.overrideRedirect && std::abs(g.width - w) < 0.35 * w &&
                std::abs(g.height - h) < 0.35 * h)
                return std::make_pair(g.id, g);
        }
        return std::nullopt;
    }

    Geometry waitForCat(const std::function<bool(const Geometry&)>& done, int timeoutMs, const char* what)
    {
        Geometry last;
        const bool ok = testsupport::waitUntil(
            [&] {
                const auto c = cat();
                if (!c)
                    return false;
                last = c->second;
                return done(last);
            },
            timeoutMs);
        if (!ok)
            shot(QString("failed-%1").arg(++failures));
        EXPECT_TRUE(ok) << what << "; the cat was last at " << last.x << "," << last.y << " " << last.width << "x"
                        << last.height;
        return last;
    }

    static QString shot(const QString& name)
    {
        const QString path = shotDir() + "/" + name + ".png";
        shootRoot(path);
        return path;
    }

    QString animationShown() const
    {
        const auto c = cat();
        if (!c)
            return "no cat";
        return art.animationShown(grab(c->first, QDir(home.path()).filePath("cat.png")));
    }

    // The floor: the bottom of the primary screen's work area.
    static int floorY() { return 800; }

    Art art;
    int failures = 0;
    QJsonObject behavior;
    QJsonObject moreDefaults; // further user defaults, as stored
    QTemporaryDir home;
};

TEST_F(CatDesktop, DropsInFromTheTopAndLandsOnTheFloor)
{
    QElapsedTimer clock;
    clock.start();
    start();
    const Geometry first = waitForCat([](const Geometry&) { return true; }, 10000, "the cat never appeared");
    // Placed 40 points under the top of the work area (below the 24-point tray
    // bar), and seen before it has fallen far.
    EXPECT_LT(first.bottom(), 24 + (40 + 120) * scale());
    EXPECT_NEAR(first.midX(), 640, 2);

    const Geometry landed = waitForCat([](const Geometry& g) { return g.bottom() == floorY(); }, 10000,
                                       "the cat never landed on the floor");
    shot("01-landed");
    EXPECT_NEAR(landed.midX(), 640, 2); // straight down
    pause(1500);
    const QString anim = animationShown();
    EXPECT_TRUE(anim == "idle" || anim == "sit" || anim == "groom" || anim == "walk" || anim == "sleep" ||
                anim == "run")
        << anim.toStdString();
}

TEST_F(CatDesktop, GetsOntoAWindowRidesItAndFallsWhenItGoes)
{
    start();
    waitForCat([](const Geometry& g) { return g.bottom() == floorY(); }, 10000, "the cat never landed");

    ForeignWindow win(380, 420, 520, 260);
    auto onWindow = [&](const Geometry& g) {
        const QRect f = win.frame();
        return std::abs(g.bottom() - f.top()) <= 2 && g.midX() > f.left() && g.midX() < f.right();
    };
    waitForCat(onWindow, 300000, "the cat never got onto the window's title bar");
    shot("02-on-title-bar");

    // Moving the window carries the cat.
    const Geometry before = cat()->second;
    const QRect f = win.frame();
    run("wmctrl", {"-i", "-r", win.id(), "-e", QString("0,%1,%2,-1,-1").arg(f.left() + 160).arg(f.top() - 80)});
    testsupport::waitUntil([&] { return win.frame().top() != f.top(); }, 5000);
    ASSERT_NE(win.frame().top(), f.top()) << "the window manager did not move the window";
    const Geometry carried = waitForCat(
        [&](const Geometry& g) { return std::abs(g.bottom() - win.frameTop()) <= 2; }, 3000,
        "the cat did not ride the moved window");
    shot("03-carried");
    EXPECT_GT(carried.x - before.x, 60) << "the cat did not move along with the window";

    // Minimised, the window no longer holds the cat.
    run("xdotool", {"windowminimize", win.id()});
    waitForCat([](const Geometry& g) { return g.bottom() == floorY(); }, 5000,
               "the cat did not fall when the window was minimised");
    shot("04-dropped-after-minimise");

    // Back again; once the cat is up there, closing the window drops it too.
    win.w->showNormal();
    run("wmctrl", {"-i", "-a", win.id()});
    waitForCat(onWindow, 300000, "the cat never got back onto the window");
    win.w->close();
    waitForCat([](const Geometry& g) { return g.bottom() == floorY(); }, 5000,
               "the cat did not fall when the window closed");
    shot("05-dropped-after-close");
}

TEST_F(CatDesktop, SleepsWithoutInputAndWakesOnInput)
{
    behavior["idleSeconds"] = 3;
    run("xdotool", {"mousemove", "5", "700"});
    start();
    waitForCat([](const Geometry& g) { return g.bottom() == floorY(); }, 10000, "the cat never landed");

    QString anim;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            anim = animationShown();
            return anim == "sleep";
        },
        15000))
        << "the cat never slept; it showed " << anim.toStdString();
    shot("06-asleep");

    // Sleeping stays sleeping while nobody touches anything.
    pause(2000);
    EXPECT_EQ(animationShown(), "sleep");

    run("xdotool", {"mousemove", "900", "300"});
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            anim = animationShown();
            return anim != "sleep" && !anim.startsWith("unknown") && anim != "no cat";
        },
        4000))
        << "input did not wake the cat; it showed " << anim.toStdString();
    shot("07-awake");
}

TEST_F(CatDesktop, QuitsFromTheTrayMenuAndKeepsItsUsageEvents)
{
    start();
    waitForCat([](const Geometry& g) { return g.bottom() == floorY(); }, 10000, "the cat never landed");

    // The tray icon: our small shown window in the tray at the top right.
    QString icon;
    testsupport::waitUntil(
        [&] {
            for (const Win& g : windowsOf(program->processId())) {
                if (g.viewable && g.width <= 48 && g.height <= 48 && g.y < 24 && g.x > 1000) {
                    icon = g.id;
                    return true;
                }
            }
            return false;
        },
        10000);
    ASSERT_FALSE(icon.isEmpty()) << "no tray icon";
    run("xdotool", {"mousemove", "--window", icon, "8", "8", "click", "3"});
    pause(700);
    shot("08-tray-menu");
    run("xdotool", {"key", "Up", "Return"}); // Quit is the last item

    ASSERT_TRUE(program->waitForFinished(10000)) << "the program did not quit";
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);

    // The session's end reached the usage queue on disk.
    QString events;
    QDirIterator it(home.path() + "/data", {"events.json"}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext())
        events = it.next();
    ASSERT_FALSE(events.isEmpty()) << "no usage queue was written";
    QFile f(events);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray body = f.readAll();
    EXPECT_TRUE(body.contains("session_start")) << body.toStdString();
    EXPECT_TRUE(body.contains("session_end")) << body.toStdString();
}

// Mischief on the real desktop: a behaviour whose only act is the one tested,
// due as soon as the cat stands on the floor, with the accessibility bus on.
class CatMischiefDesktop : public CatDesktop {
protected:
    void SetUp() override
    {
        CatDesktop::SetUp();
        if (scale() != 1 || qEnvironmentVariable("MEWDRIFT_SESSION_WM", "openbox") != "openbox"
            || qEnvironmentVariable("MEWDRIFT_SESSION_COMPOSITOR", "none") != "none")
            GTEST_SKIP() << "mischief is checked on the plain desktop";
        // The user's own grant, and the desktop's assistive technologies on.
        moreDefaults["axGranted"] = QJsonObject{{"type", "bool"}, {"value", true}};
        setAccessibilityBus(true);
    }

    void only(const QString& act)
    {
        QJsonObject budget = behavior["annoyBudget"].toObject();
        budget["graceMinutes"] = 0;
        budget["cycleMinutes"] = 0.02;
        budget["minGapMinutes"] = 600;
        budget["maxPerCycle"] = 3;
        budget["maxAnnoySeconds"] = 25;
        behavior["annoyBudget"] = budget;
        behavior["intensity"] = QJsonArray {QJsonObject {{"minBoredom", 0}, {"annoys", QJsonArray {act}}}};
        QJsonObject motion = behavior["motion"].toObject();
        motion["windowHopChance"] = 0.0;
        behavior["motion"] = motion;
    }
};

TEST_F(CatMischiefDesktop, PushesTheActiveWindowSideways)
{
    only("push_window");
    ForeignWindow win(700, 300, 400, 260);
    run("wmctrl", {"-i", "-a", win.id()});
    pause(300);
    const QRect before = win.frame();
    start();
    waitForCat([](const Geometry& g) { return g.bottom() == floorY(); }, 10000, "the cat never landed");
    // The cat stands left of the window's middle, so it pushes to the right.
    EXPECT_TRUE(testsupport::waitUntil([&] { return win.frame().left() - before.left() > 40; }, 15000))
        << "the window never moved";
    shot("10-push-window");
    EXPECT_TRUE(testsupport::waitUntil([&] { return win.frame().left() - before.left() >= 158; }, 10000));
    pause(1500);
    EXPECT_NEAR(win.frame().left() - before.left(), 160, 3);
    EXPECT_EQ(win.frame().top(), before.top());
}

TEST_F(CatMischiefDesktop, NeverPushesAFullScreenWindow)
{
    only("push_window");
    ForeignWindow win(700, 300, 400, 260);
    run("wmctrl", {"-i", "-a", win.id()});
    run("wmctrl", {"-i", "-r", win.id(), "-b", "add,fullscreen"});
    pause(500);
    const QRect before = win.frame();
    start();
    // With no window to push the cat sprawls across the full-screen one instead.
    waitForCat([](const Geometry&) { return true; }, 10000, "the cat never appeared");
    pause(8000);
    EXPECT_EQ(win.frame(), before);
}

TEST_F(CatMischiefDesktop, TheBusAloneIsNoConsentToPush)
{
    only("push_window");
    moreDefaults.remove("axGranted"); // another program switched the bus on, the user granted nothing
    ForeignWindow win(700, 300, 400, 260);
    run("wmctrl", {"-i", "-a", win.id()});
    pause(300);
    const QRect before = win.frame();
    start();
    waitForCat([](const Geometry&) { return true; }, 10000, "the cat never appeared");
    pause(8000);
    EXPECT_EQ(win.frame(), before);
}

TEST_F(CatMischiefDesktop, SitsOnThePointerAndFollowsIt)
{
    only("block_cursor");
    run("xdotool", {"mousemove", "300", "450"});
    start();
    auto covers = [](int x, int y) {
        return [x, y](const Geometry& g) { return x >= g.x && x < g.x + g.width && y >= g.y && y < g.bottom(); };
    };
    waitForCat(covers(300, 450), 15000, "the cat never sat on the pointer");
    shot("11-block-cursor");
    run("xdotool", {"mousemove", "900", "350"});
    waitForCat(covers(900, 350), 6000, "the cat did not follow the pointer");
}

TEST_F(CatMischiefDesktop, SprawlsAcrossTheFrontWindow)
{
    only("sprawl");
    ForeignWindow win(200, 250, 500, 300);
    start();
    const QRect f = win.frame();
    waitForCat([&](const Geometry& g) { return std::abs(g.midX() - f.center().x()) < 4 && std::abs((g.y + g.bottom()) / 2 - f.center().y()) < 6; },
               15000, "the cat never lay across the window");
    pause(400); // the test's own window repaints where the cat flew past
    shot("12-sprawl");
}

TEST_F(CatMischiefDesktop, WalksOverTheKeyboardIntoALineEdit)
{
    only("keyboard_walk");
    QProcess client;
    QString out;
    QObject::connect(&client, &QProcess::readyReadStandardOutput, [&] { out += QString::fromUtf8(client.readAllStandardOutput()); });
    client.start(binaryDir() + "/tests/mischief_client", {});
    ASSERT_TRUE(testsupport::waitUntil([&] { return out.contains("ready "); }, 10000));
    const QString id = out.section("ready ", 1).section('\n', 0, 0);
    run("xdotool", {"windowactivate", "--sync", id});
    start();
    EXPECT_TRUE(testsupport::waitUntil([&] { return out.contains(QRegularExpression("line [a-z]{2}")); }, 20000))
        << out.toStdString();
    shot("13-keyboard-walk");
    client.kill();
    client.waitForFinished(2000);
}

TEST_F(CatMischiefDesktop, NoActWhileSomeoneRecordsFromTheMicrophone)
{
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("parecord").isEmpty())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/install-deps installs it)";
    // A private sound server with one input, and a client recording from it.
    QTemporaryDir pulseDir;
    const QString socket = pulseDir.path() + "/native";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", pulseDir.path());
    env.insert("PULSE_RUNTIME_PATH", pulseDir.path() + "/run");
    env.insert("PULSE_STATE_PATH", pulseDir.path() + "/state");
    env.insert("PULSE_SERVER", "unix:" + socket);
    QProcess pulse, recorder;
    pulse.setProcessEnvironment(env);
    recorder.setProcessEnvironment(env);
    pulse.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-level=error",
                               "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                               "-L", "module-null-source source_name=mic"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(socket); }, 5000));
    recorder.start("parecord", {"--device=mic", "/dev/null"});
    ASSERT_TRUE(recorder.waitForStarted());
    pause(500);

    only("block_cursor");
    // Due about 9 s after the start: the microphone is looked at every 5 s in
    // the background, so by then the program has its first answer.
    QJsonObject budget = behavior["annoyBudget"].toObject();
    budget["graceMinutes"] = 0.15;
    behavior["annoyBudget"] = budget;
    run("xdotool", {"mousemove", "300", "450"});
    qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
    start();
    qunsetenv("PULSE_SERVER");
    auto onPointer = [](const Geometry& g) { return 300 >= g.x && 300 < g.x + g.width && 450 >= g.y && 450 < g.bottom(); };
    waitForCat([](const Geometry& g) { return g.bottom() == floorY(); }, 10000, "the cat never landed");
    for (int i = 0; i < 30; ++i) {
        pause(500);
        const auto c = cat();
        ASSERT_TRUE(c);
        ASSERT_FALSE(onPointer(c->second)) << "an act started while the microphone was in use";
    }
    shot("14-no-act-while-recording");

    // Once nobody records, the act is no longer held back.
    recorder.kill();
    recorder.waitForFinished(2000);
    waitForCat(onPointer, 25000, "the cat never went for the pointer after the recording stopped");
    pulse.kill();
    pulse.waitForFinished(2000);
}

} // namespace
