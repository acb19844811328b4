// The installed program on a real X server, watched from outside the way a user
// sees it: where its windows are (xdotool, xwininfo), what they show (import),
// and what a user does to the desktop (wmctrl, xdotool).
#include "tests/support/TestSupport.h"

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

using testsupport::binaryDir;
using testsupport::sourceDir;

struct Result {
    int code = -1;
    QString out;
};

Result run(const QString& program, const QStringList& args, int timeoutMs = 30000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput())};
}

// The program's scale on this desktop (MEWDRIFT_TEST_SCALE: 2 on a session with
// Xft.dpi 192): its points are this many of the server's pixels. The test itself
// runs unscaled and measures in the server's pixels.
double scale()
{
    const double s = qEnvironmentVariable("MEWDRIFT_TEST_SCALE").toDouble();
    return s > 0 ? s : 1;
}

void pause(int ms)
{
    testsupport::waitUntil([] { return false; }, ms);
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    bool overrideRedirect = false;
    int bottom() const { return y + height; }
    double midX() const { return x + width / 2.0; }
};

std::optional<Geometry> geometryOf(const QString& id)
{
    const Result r = run("xwininfo", {"-id", id});
    if (r.code != 0)
        return std::nullopt;
    auto number = [&](const char* label) {
        const QRegularExpression rx(QString(label) + R"(:\s*(-?\d+))");
        return rx.match(r.out).captured(1).toInt();
    };
    Geometry g;
    g.x = number("Absolute upper-left X");
    g.y = number("Absolute upper-left Y");
    g.width = number("Width");
    g.height = number("Height");
    g.viewable = r.out.contains("Map State: IsViewable");
    g.overrideRedirect = r.out.contains("Override Redirect State: yes");
    return g;
}

QStringList windowsOf(qint64 pid)
{
    return run("xdotool", {"search", "--pid", QString::number(pid)}).out.split('\n', Qt::SkipEmptyParts);
}

// The configuration the installed program reads, and the sizes it implies.
struct Art {
    QJsonObject behavior;
    QJsonObject sheet;
    double pixel = 0; // points per sprite pixel of a new cat
    int width = 0, height = 0;
    QString coat;

    static Art load()
    {
        Art a;
        auto read = [](const QString& name) {
            QFile f(sourceDir() + "/shared/" + name);
            f.open(QIODevice::ReadOnly);
            return QJsonDocument::fromJson(f.readAll()).object();
        };
        a.behavior = read("behavior.json");
        a.sheet = read("sprites/cat.json");
        const double scale =
            a.behavior["growth"].toObject()["stages"].toArray().at(0).toObject()["scale"].toDouble();
        a.pixel = a.behavior["motion"].toObject()["pixelScale"].toDouble() * scale;
        a.width = a.sheet["width"].toInt();
        a.height = a.sheet["height"].toInt();
        a.coat = a.sheet["coats"].toObject().keys().value(0);
        return a;
    }

    // Colour of a palette character, or none for a transparent one.
    std::optional<QRgb> colour(QChar c) const
    {
        const QString text = sheet["coats"].toObject()[coat].toObject()[QString(c)].toString();
        QString hex = text.startsWith('#') ? text.mid(1) : text;
        bool ok = false;
        const uint v = hex.toUInt(&ok, 16);
        if (c == '.' || hex.size() != 6 || !ok)
            return std::nullopt;
        return qRgb(int(v >> 16), int(v >> 8 & 0xff), int(v & 0xff));
    }

    // The animation whose frame best matches a picture of the cat window, by
    // the colours at the centres of the sprite pixels (either facing).
    QString animationShown(const QImage& shot) const
    {
        const QJsonObject frames = sheet["frames"].toObject();
        QString bestFrame;
        double best = -1;
        for (auto it = frames.begin(); it != frames.end(); ++it) {
            const QJsonArray rows = it.value().toArray();
            for (bool mirrored : {false, true}) {
                int opaque = 0, match = 0;
                for (int row = 0; row < height && row < rows.size(); ++row) {
                    const QString line = rows[row].toString();
                    for (int col = 0; col < width; ++col) {
                        const int source = mirrored ? width - 1 - col : col;
                        if (source >= line.size())
                            continue;
                        const auto rgb = colour(line[source]);
                        if (!rgb)
                            continue;
                        ++opaque;
                        const int px = int((col + 0.5) * shot.width() / width);
                        const int py = int((row + 0.5) * shot.height() / height);
                        if (shot.valid(px, py) && (shot.pixel(px, py) & 0xffffff) == (*rgb & 0xffffff))
                            ++match;
                    }
                }
                const double score = opaque ? double(match) / opaque : 0;
                if (score > best) {
                    best = score;
                    bestFrame = it.key();
                }
            }
        }
        if (best < 0.8)
            return QString("unknown (best %1 at %2)").arg(bestFrame).arg(best);
        const QJsonObject animations = sheet["animations"].toObject();
        for (auto it = animations.begin(); it != animations.end(); ++it)
            if (it.value().toObject()["frames"].toArray().contains(bestFrame))
                return it.key();
        return "unknown frame " + bestFrame;
    }
};

// One test window of another application, with a title bar.
struct ForeignWindow {
    std::unique_ptr<QWidget> w = std::make_unique<QWidget>();

    ForeignWindow(int x, int y, int width, int height)
    {
        w->setWindowTitle("Foreign window");
        w->setStyleSheet("background: #d8e4ee;");
        w->setGeometry(x, y, width, height);
        w->show();
        testsupport::waitUntil([&] { return w->isVisible() && frameTop() > 0; }, 5000);
        pause(300);
    }
    QString id() const { return QString::number(w->winId()); }
    int frameTop() const { return w->frameGeometry().top(); }
    QRect frame() const { return w->frameGeometry(); }
};

class CatDesktop : public ::testing::Test {
protected:
    static inline QTemporaryDir* prefix = nullptr;

    static void SetUpTestSuite()
    {
        prefix = new QTemporaryDir;
        const Result r = run("cmake", {"--install", binaryDir(), "--prefix", prefix->path()}, 120000);
        ASSERT_EQ(r.code, 0) << "install failed";
        ASSERT_TRUE(QFile::exists(prefix->path() + "/bin/mewdrift"));
        QDir().mkpath(shotDir());
    }
    static void TearDownTestSuite()
    {
        delete prefix;
        prefix = nullptr;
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
        QJsonObject b = art.behavior;
        QJsonObject motion = b["motion"].toObject();
        motion["windowHopChance"] = 1.0;
        motion["climbWeight"] = 0;
        motion["walkSpeed"] = 120;
        b["motion"] = motion;
        QJsonObject budget = b["annoyBudget"].toObject();
        budget["graceMinutes"] = 600;
        b["annoyBudget"] = budget;
        b["idleSeconds"] = 3600;
        behavior = b;
    }

    void TearDown() override
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->terminate();
            if (!program->waitForFinished(5000)) {
                program->kill();
                program->waitForFinished();
            }
        }
        if (HasFailure() && program)
            std::cerr << "program output:\n" << program->readAll().toStdString() << std::endl;
    }

    void start()
    {
        const QString shared = prefix->path() + "/share/mewdrift/shared/behavior.json";
        QFile::remove(shared);
        QFile f(shared);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(behavior).toJson());
        f.close();

        // A fresh user with a known coat who has answered the first-run questions
        // and put all the furniture away, so the floor is the screen's bottom.
        const QString config = home.path() + "/config/app.mewdrift";
        QDir().mkpath(config);
        QFile defaults(config + "/defaults.json");
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        QJsonArray furniture;
        QFile skins(sourceDir() + "/shared/skins.json");
        skins.open(QIODevice::ReadOnly);
        for (const QJsonValue item : QJsonDocument::fromJson(skins.readAll())["furniture"]["items"].toArray())
            furniture.append(item["id"]);
        QJsonObject values{{"coat", QJsonObject{{"type", "string"}, {"value", art.coat}}},
                           {"onboardingDone", QJsonObject{{"type", "bool"}, {"value", true}}},
                           {"furniturePlaced", QJsonObject{{"type", "strings"}, {"value", QJsonArray{}}}},
                           {"furnitureSeen", QJsonObject{{"type", "strings"}, {"value", furniture}}}};
        for (auto it = moreDefaults.begin(); it != moreDefaults.end(); ++it)
            values[it.key()] = it.value();
        defaults.write(QJsonDocument(QJsonObject{{"version", 1}, {"values", values}}).toJson());
        defaults.close();

        program = std::make_unique<QProcess>();
        program->setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CACHE_HOME", home.path() + "/cache");
        env.remove("QT_QPA_PLATFORM"); // the program picks xcb itself
        env.remove("QT_ENABLE_HIGHDPI_SCALING"); // the test's own switch, not the program's
        program->setProcessEnvironment(env);
        program->start(prefix->path() + "/bin/mewdrift", {});
        ASSERT_TRUE(program->waitForStarted());
    }

    // The cat's window: ours, override-redirect, shown, about the cat's size.
    std::optional<std::pair<QString, Geometry>> cat() const
    {
        const double w = art.width * art.pixel * scale(), h = art.height * art.pixel * scale();
        for (const QString& id : windowsOf(program->processId())) {
            const auto g = geometryOf(id);
            if (g && g->viewable && g->overrideRedirect && std::abs(g->width - w) < 0.35 * w &&
                std::abs(g->height - h) < 0.35 * h)
                return std::make_pair(id, *g);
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

    QString shot(const QString& name) const
    {
        const QString path = shotDir() + "/" + name + ".png";
        run("import", {"-window", "root", path});
        return path;
    }

    QString animationShown() const
    {
        const auto c = cat();
        if (!c)
            return "no cat";
        const QString path = QDir(home.path()).filePath("cat.png");
        run("import", {"-window", c->first, path});
        return art.animationShown(QImage(path));
    }

    // The floor: the bottom of the primary screen's work area.
    static int floorY() { return 800; }

    Art art;
    int failures = 0;
    QJsonObject behavior;
    QJsonObject moreDefaults; // further user defaults, as stored
    QTemporaryDir home;
    std::unique_ptr<QProcess> program;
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
            for (const QString& id : windowsOf(program->processId())) {
                const auto g = geometryOf(id);
                if (g && g->viewable && g->width <= 48 && g->height <= 48 && g->y < 24 && g->x > 1000) {
                    icon = id;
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
        run("gdbus", {"call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                      "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"});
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
