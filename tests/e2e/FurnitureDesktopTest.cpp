// The installed program's furniture on a real X server with a real window
// manager, watched from outside the way a user sees it (xwininfo, xprop,
// import) and handled the way a user handles it (xdotool, wmctrl).
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <map>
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

void pause(int ms)
{
    testsupport::waitUntil([] { return false; }, ms);
}

struct Geometry {
    QString id;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    bool overrideRedirect = false;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    double midX() const { return x + width / 2.0; }
    QPoint middle() const { return {x + width / 2, y + height / 2}; }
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
    g.id = id;
    g.x = number("Absolute upper-left X");
    g.y = number("Absolute upper-left Y");
    g.width = number("Width");
    g.height = number("Height");
    g.viewable = r.out.contains("Map State: IsViewable");
    g.overrideRedirect = r.out.contains("Override Redirect State: yes");
    return g;
}

QString property(const QString& window, const char* name)
{
    return run("xprop", {"-id", window, name}).out.trimmed();
}

QString rootProperty(const char* name)
{
    return run("xprop", {"-root", name}).out.trimmed();
}

// Window ids in an xprop list ("... # 0x600013, 0x600015"), as decimal texts.
QStringList windowList(const QString& text)
{
    QStringList out;
    const QRegularExpression rx("0x[0-9a-f]+");
    for (auto it = rx.globalMatch(text); it.hasNext();)
        out << QString::number(it.next().captured(0).toUInt(nullptr, 16));
    return out;
}

QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The shipped art: furniture sizes, the cat's size and frames.
struct Art {
    QJsonObject behavior, sheet, furniture;
    double pixel = 0;      // points per sprite pixel of furniture
    double catPixel = 0;   // of a new cat
    int catWidth = 0, catHeight = 0;
    QString coat;

    static Art load()
    {
        Art a;
        a.behavior = readJson(sourceDir() + "/shared/behavior.json");
        a.sheet = readJson(sourceDir() + "/shared/sprites/cat.json");
        a.furniture = readJson(sourceDir() + "/shared/sprites/furniture.json");
        a.pixel = a.behavior["motion"].toObject()["pixelScale"].toDouble();
        const double scale =
            a.behavior["growth"].toObject()["stages"].toArray().at(0).toObject()["scale"].toDouble();
        a.catPixel = a.pixel * scale;
        a.catWidth = a.sheet["width"].toInt();
        a.catHeight = a.sheet["height"].toInt();
        a.coat = a.sheet["coats"].toObject().keys().value(0);
        return a;
    }

    QSize itemSize(const QString& id) const
    {
        const QJsonObject item = furniture["items"].toObject()[id].toObject();
        return {int(item["width"].toInt() * pixel), int(item["height"].toInt() * pixel)};
    }

    static std::optional<QRgb> colourOf(const QString& text)
    {
        const QString hex = text.startsWith('#') ? text.mid(1) : text;
        bool ok = false;
        const uint v = hex.toUInt(&ok, 16);
        if (hex.size() != 6 || !ok)
            return std::nullopt;
        return qRgb(int(v >> 16), int(v >> 8 & 0xff), int(v & 0xff));
    }

    // How much of a picture of an item window matches a frame of the item, by
    // the colours at the centres of the sprite pixels.
    double itemMatch(const QImage& shot, const QString& id, const QString& frame) const
    {
        const QJsonObject item = furniture["items"].toObject()[id].toObject();
        const QJsonArray rows = item["frames"].toObject()[frame].toArray();
        const QJsonObject palette = furniture["palette"].toObject();
        int opaque = 0, match = 0;
        for (int r = 0; r < rows.size(); ++r) {
            const QString line = rows[r].toString();
            for (int c = 0; c < line.size(); ++c) {
                const auto rgb = colourOf(palette[QString(line[c])].toString());
                if (line[c] == '.' || !rgb)
                    continue;
                ++opaque;
                const int px = int((c + 0.5) * pixel), py = int((r + 0.5) * pixel);
                if (shot.valid(px, py) && (shot.pixel(px, py) & 0xffffff) == (*rgb & 0xffffff))
                    ++match;
            }
        }
        return opaque ? double(match) / opaque : 0;
    }

    // The cat animation whose frame best matches a picture of the cat window.
    QString animationShown(const QImage& shot) const
    {
        const QJsonObject frames = sheet["frames"].toObject();
        const QJsonObject palette = sheet["coats"].toObject()[coat].toObject();
        QString bestFrame;
        double best = -1;
        for (auto it = frames.begin(); it != frames.end(); ++it) {
            const QJsonArray rows = it.value().toArray();
            for (bool mirrored : {false, true}) {
                int opaque = 0, match = 0;
                for (int row = 0; row < catHeight && row < rows.size(); ++row) {
                    const QString line = rows[row].toString();
                    for (int col = 0; col < catWidth; ++col) {
                        const int source = mirrored ? catWidth - 1 - col : col;
                        if (source >= line.size() || line[source] == '.')
                            continue;
                        const auto rgb = colourOf(palette[QString(line[source])].toString());
                        if (!rgb)
                            continue;
                        ++opaque;
                        const int px = int((col + 0.5) * shot.width() / catWidth);
                        const int py = int((row + 0.5) * shot.height() / catHeight);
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
            return "unknown";
        const QJsonObject animations = sheet["animations"].toObject();
        for (auto it = animations.begin(); it != animations.end(); ++it)
            if (it.value().toObject()["frames"].toArray().contains(bestFrame))
                return it.key();
        return "unknown";
    }
};

// Another application's window.
struct ForeignWindow {
    std::unique_ptr<QWidget> w = std::make_unique<QWidget>();

    ForeignWindow(int x, int y, int width, int height)
    {
        w->setWindowTitle("Foreign window");
        w->setStyleSheet("background: #d8e4ee;");
        w->setGeometry(x, y, width, height);
        w->show();
        testsupport::waitUntil([&] { return w->isVisible() && w->frameGeometry().top() > 0; }, 5000);
        pause(300);
    }
    QString id() const { return QString::number(w->winId()); }
};

const QRgb kDesktop = qRgb(0x5b, 0x86, 0xa8);
const QRgb kForeign = qRgb(0xd8, 0xe4, 0xee);

class FurnitureDesktop : public ::testing::Test {
protected:
    static inline QTemporaryDir* prefix = nullptr;

    static void SetUpTestSuite()
    {
        prefix = new QTemporaryDir;
        const Result r = run("cmake", {"--install", binaryDir(), "--prefix", prefix->path()}, 120000);
        ASSERT_EQ(r.code, 0) << "install failed";
        QDir().mkpath(shotDir());
        // A plain desktop colour, so that what the furniture leaves out shows.
        const QString bg = prefix->path() + "/desktop.png";
        QImage desktop(16, 16, QImage::Format_RGB32);
        desktop.fill(kDesktop);
        desktop.save(bg);
        run("display", {"-window", "root", bg});
    }
    static void TearDownTestSuite()
    {
        delete prefix;
        prefix = nullptr;
    }

    static QString shotDir() { return binaryDir() + "/shots"; }

    void SetUp() override
    {
        art = Art::load();
        // No hops elsewhere, no long climbs, no mischief, and the user counts
        // as present for an hour of no input.
        QJsonObject b = art.behavior;
        QJsonObject motion = b["motion"].toObject();
        motion["windowHopChance"] = 0.0;
        motion["climbWeight"] = 0;
        motion["walkSpeed"] = 120;
        b["motion"] = motion;
        QJsonObject budget = b["annoyBudget"].toObject();
        budget["graceMinutes"] = 600;
        b["annoyBudget"] = budget;
        b["idleSeconds"] = 3600;
        behavior = b;
        values = {{"coat", QJsonObject{{"type", "string"}, {"value", art.coat}}},
                  {"onboardingDone", QJsonObject{{"type", "bool"}, {"value", true}}}};
    }

    void TearDown() override
    {
        if (HasFailure())
            shot(QString("failed-%1").arg(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        stop();
        if (HasFailure())
            std::cerr << "program output:\n" << output.toStdString() << std::endl;
    }

    QString defaultsPath() const { return home.path() + "/config/app.mewdrift/defaults.json"; }

    // Starts the program; the first start of a test writes the settings.
    void start()
    {
        const QString shared = prefix->path() + "/share/mewdrift/shared/behavior.json";
        QFile::remove(shared);
        QFile f(shared);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(behavior).toJson());
        f.close();

        if (!started) {
            QDir().mkpath(home.path() + "/config/app.mewdrift");
            QFile defaults(defaultsPath());
            ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
            defaults.write(QJsonDocument(QJsonObject{{"version", 1}, {"values", values}}).toJson());
        }
        started = true;

        program = std::make_unique<QProcess>();
        program->setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CACHE_HOME", home.path() + "/cache");
        env.remove("QT_QPA_PLATFORM");
        program->setProcessEnvironment(env);
        program->start(prefix->path() + "/bin/mewdrift", {});
        ASSERT_TRUE(program->waitForStarted());
    }

    // Quits the program the way a session's end does (its settings are written).
    void stop()
    {
        if (!program)
            return;
        if (program->state() != QProcess::NotRunning) {
            program->terminate();
            if (!program->waitForFinished(8000)) {
                program->kill();
                program->waitForFinished();
            }
        }
        output += QString::fromUtf8(program->readAll());
        program.reset();
    }

    QList<Geometry> ourWindows() const
    {
        QList<Geometry> out;
        if (!program)
            return out;
        const QStringList ids = run("xdotool", {"search", "--pid", QString::number(program->processId())})
                                    .out.split('\n', Qt::SkipEmptyParts);
        for (const QString& id : ids)
            if (const auto g = geometryOf(id))
                out << *g;
        return out;
    }

    // The shown furniture windows (managed, of an item's size), by item id.
    std::map<QString, Geometry> furniture() const
    {
        std::map<QString, Geometry> out;
        for (const Geometry& g : ourWindows()) {
            if (!g.viewable || g.overrideRedirect)
                continue;
            for (const QString id : {"cushion", "box", "litter"})
                if (QSize(g.width, g.height) == art.itemSize(id))
                    out[id] = g;
        }
        return out;
    }

    std::map<QString, Geometry> waitForFurniture(std::size_t count)
    {
        std::map<QString, Geometry> f;
        testsupport::waitUntil(
            [&] {
                f = furniture();
                return f.size() == count;
            },
            10000);
        EXPECT_EQ(f.size(), count) << "furniture windows shown";
        return f;
    }

    std::optional<Geometry> cat() const
    {
        const double w = art.catWidth * art.catPixel, h = art.catHeight * art.catPixel;
        for (const Geometry& g : ourWindows())
            if (g.viewable && g.overrideRedirect && std::abs(g.width - w) < 0.35 * w &&
                std::abs(g.height - h) < 0.35 * h)
                return g;
        return std::nullopt;
    }

    QString shot(const QString& name) const
    {
        const QString path = shotDir() + "/furniture-" + name + ".png";
        run("import", {"-window", "root", path});
        return path;
    }

    QImage grab(const QString& window) const
    {
        const QString path = QDir(home.path()).filePath("grab.png");
        QFile::remove(path);
        run("import", {"-window", window, path});
        return QImage(path);
    }

    QString animationShown() const
    {
        const auto c = cat();
        return c ? art.animationShown(grab(c->id)) : QString("no cat");
    }

    // Only this item stands on the desktop (the others were stowed before).
    void onlyItem(const QString& id)
    {
        values["furniturePlaced"] = QJsonObject{{"type", "strings"}, {"value", QJsonArray{id}}};
        values["furnitureSeen"] =
            QJsonObject{{"type", "strings"}, {"value", QJsonArray{"cushion", "box", "litter"}}};
    }

    // The cat stands on a window's top (root coordinates, y down).
    static bool standsOn(const Geometry& cat, const Geometry& item)
    {
        return std::abs(cat.bottom() - item.y) <= 2 && cat.midX() > item.x - 4 && cat.midX() < item.right() + 4;
    }

    Art art;
    QJsonObject behavior;
    QJsonObject values;
    QTemporaryDir home;
    std::unique_ptr<QProcess> program;
    bool started = false;
    QString output;
};

TEST_F(FurnitureDesktop, StandsOnTheDesktopBelowWindowsOnEveryDesktop)
{
    start();
    auto f = waitForFurniture(3);
    ASSERT_EQ(f.size(), 3u);
    pause(500);
    f = furniture();
    // The work area's bottom is the screen's (the tray bar is at the top).
    int i = 0;
    for (const QString id : {"cushion", "box", "litter"}) {
        const Geometry& g = f[id];
        EXPECT_EQ(g.right(), 1280 - 140 - 150 * i) << id.toStdString();
        EXPECT_EQ(g.bottom(), 800) << id.toStdString();
        const QString state = property(g.id, "_NET_WM_STATE");
        for (const char* s : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            EXPECT_TRUE(state.contains(s)) << id.toStdString() << ": " << state.toStdString();
        EXPECT_TRUE(property(g.id, "_NET_WM_DESKTOP").endsWith("= 4294967295")) << id.toStdString();
        ++i;
    }

    // Shaped to the art: the desktop shows through a transparent corner of the
    // cushion, the cushion's own colour in its middle.
    QImage screen(shot("01-standing"));
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen.pixel(f["cushion"].x, f["cushion"].y) & 0xffffff, kDesktop & 0xffffff);
    EXPECT_GT(art.itemMatch(screen.copy(f["box"].x, f["box"].y, f["box"].width, f["box"].height), "box", "idle"),
              0.95);

    // Another application's window over the box stays over it, even when the
    // box is clicked, and the box never takes the focus.
    const Geometry box = f["box"];
    ForeignWindow win(box.x + box.width / 2, box.y - 150, 300, 250);
    run("wmctrl", {"-i", "-a", win.id()});
    pause(500);
    run("xdotool", {"mousemove", QString::number(box.x + 10), QString::number(box.bottom() - 10), "click", "1"});
    pause(500);
    screen = QImage(shot("02-window-over-the-box"));
    const QPoint covered(box.x + box.width * 3 / 4, box.bottom() - 10);
    EXPECT_EQ(screen.pixel(covered) & 0xffffff, kForeign & 0xffffff) << "the box came over the window";
    const QStringList stacking = windowList(rootProperty("_NET_CLIENT_LIST_STACKING"));
    const QString foreignFrame = QString::number(win.w->winId());
    for (const auto& [id, g] : f) {
        EXPECT_TRUE(stacking.contains(g.id)) << id.toStdString() << " is not a managed window";
        EXPECT_LT(stacking.indexOf(g.id), stacking.indexOf(foreignFrame)) << id.toStdString();
    }
    const QStringList active = windowList(rootProperty("_NET_ACTIVE_WINDOW"));
    for (const auto& [id, g] : f)
        EXPECT_FALSE(active.contains(g.id)) << id.toStdString() << " took the focus";

    // On another desktop the furniture is there, the window is not.
    ASSERT_EQ(run("wmctrl", {"-s", "1"}).code, 0);
    pause(800);
    EXPECT_EQ(furniture().size(), 3u);
    EXPECT_FALSE(geometryOf(win.id())->viewable);
    shot("03-second-desktop");
    run("wmctrl", {"-s", "0"});
}

TEST_F(FurnitureDesktop, ADraggedItemComesBackWhereItWasLeft)
{
    start();
    auto f = waitForFurniture(3);
    ASSERT_EQ(f.size(), 3u);
    pause(500);
    const Geometry cushion = furniture()["cushion"];
    const QPoint from = cushion.middle();
    run("xdotool", {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
    for (int step = 1; step <= 20; ++step) {
        run("xdotool", {"mousemove", QString::number(from.x() - 12 * step), QString::number(from.y() - 15 * step)});
        pause(20);
    }
    run("xdotool", {"mouseup", "1"});
    Geometry moved;
    testsupport::waitUntil(
        [&] {
            moved = furniture()["cushion"];
            return moved.x == cushion.x - 240 && moved.y == cushion.y - 300;
        },
        3000);
    EXPECT_EQ(moved.x, cushion.x - 240);
    EXPECT_EQ(moved.y, cushion.y - 300);
    shot("04-dragged");

    stop();
    start();
    f = waitForFurniture(3);
    EXPECT_EQ(f["cushion"].x, cushion.x - 240);
    EXPECT_EQ(f["cushion"].y, cushion.y - 300);
    EXPECT_EQ(f["box"].right(), 1280 - 290); // the others where they were
}

TEST_F(FurnitureDesktop, PutAwayFromItsMenuItStaysAway)
{
    start();
    auto f = waitForFurniture(3);
    ASSERT_EQ(f.size(), 3u);
    pause(500);
    const QPoint at = f["box"].middle();
    run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"});
    pause(700);
    shot("05-menu");
    run("xdotool", {"key", "Down", "Return"});
    testsupport::waitUntil([&] { return furniture().size() == 2; }, 3000);
    f = furniture();
    EXPECT_EQ(f.size(), 2u);
    EXPECT_FALSE(f.contains("box"));
    shot("06-put-away");

    stop();
    const QJsonArray placed =
        readJson(defaultsPath())["values"].toObject()["furniturePlaced"].toObject()["value"].toArray();
    EXPECT_EQ(placed, (QJsonArray{"cushion", "litter"}));
    start();
    waitForFurniture(2);
    pause(1000);
    EXPECT_FALSE(furniture().contains("box"));
}

// The cat's own visits: it chooses them among its everyday activities, so
// these wait for it.
TEST_F(FurnitureDesktop, TheCatSleepsOnTheCushion)
{
    onlyItem("cushion");
    start();
    const Geometry cushion = waitForFurniture(1)["cushion"];
    QString anim;
    const bool slept = testsupport::waitUntil(
        [&] {
            const auto c = cat();
            if (!c || !standsOn(*c, cushion))
                return false;
            anim = animationShown();
            return anim == "sleep";
        },
        400000);
    EXPECT_TRUE(slept) << "the cat never slept on the cushion; last seen " << anim.toStdString();
    shot("07-asleep-on-the-cushion");
}

TEST_F(FurnitureDesktop, TheCatHidesInTheBoxAndComesOut)
{
    onlyItem("box");
    start();
    const Geometry box = waitForFurniture(1)["box"];
    // The two frames differ only in the eyes in the dark: each matches the
    // other in all but a few pixels.
    auto shows = [&](const char* frame) {
        const QImage picture = grab(box.id);
        return art.itemMatch(picture, "box", frame) > 0.995 &&
               art.itemMatch(picture, "box", QString(frame) == "idle" ? "occupied" : "idle") < 0.99;
    };
    ASSERT_TRUE(shows("idle"));
    const bool hid = testsupport::waitUntil([&] { return !cat() && shows("occupied"); }, 400000);
    ASSERT_TRUE(hid) << "the cat never hid in the box";
    shot("08-hiding-in-the-box");

    // Out again after 8 to 16 seconds, on the box, which looks empty again.
    const bool out = testsupport::waitUntil([&] { return cat().has_value(); }, 20000);
    ASSERT_TRUE(out) << "the cat never came out";
    EXPECT_TRUE(standsOn(*cat(), box));
    pause(300);
    EXPECT_TRUE(shows("idle"));
    shot("09-out-of-the-box");
}

TEST_F(FurnitureDesktop, TheCatUsesTheLitterBox)
{
    onlyItem("litter");
    start();
    const Geometry litter = waitForFurniture(1)["litter"];
    // Sit, groom with the digging line, sit again.
    const bool groomed = testsupport::waitUntil(
        [&] {
            const auto c = cat();
            return c && standsOn(*c, litter) && animationShown() == "groom";
        },
        400000);
    ASSERT_TRUE(groomed) << "the cat never dug in the litter box";
    shot("10-digging");
    // The bubble is up beside it.
    bool bubble = false;
    for (const Geometry& g : ourWindows())
        if (g.viewable && g.overrideRedirect && g.id != cat()->id && g.y < litter.y && g.width > 40)
            bubble = true;
    EXPECT_TRUE(bubble) << "no speech bubble";
    const bool sat = testsupport::waitUntil(
        [&] {
            const auto c = cat();
            return c && standsOn(*c, litter) && animationShown() == "sit";
        },
        5000);
    EXPECT_TRUE(sat) << "the last step did not follow";
    shot("11-after-digging");
}

} // namespace
