// The installed program's furniture on a real X server with a real window
// manager, watched from outside the way a user sees it (xwininfo, xprop,
// import) and handled the way a user handles it (xdotool, wmctrl).
#include "tests/support/DesktopFixture.h"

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

using namespace desktop;
using testsupport::binaryDir;
using testsupport::sourceDir;
using Geometry = Win;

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

// The shipped art: furniture sizes, the cat's size and frames.
struct Art : CatSheet {
    QJsonObject behavior, furniture;
    double pixel = 0;      // points per sprite pixel of furniture
    double catPixel = 0;   // of a new cat

    static Art load()
    {
        Art a;
        static_cast<CatSheet&>(a) = CatSheet::load();
        a.behavior = readJson(sourceDir() + "/shared/behavior.json");
        a.furniture = readJson(sourceDir() + "/shared/sprites/furniture.json");
        a.pixel = a.behavior["motion"].toObject()["pixelScale"].toDouble();
        const double scale =
            a.behavior["growth"].toObject()["stages"].toArray().at(0).toObject()["scale"].toDouble();
        a.catPixel = a.pixel * scale;
        return a;
    }

    QSize itemSize(const QString& id) const
    {
        const QJsonObject item = furniture["items"].toObject()[id].toObject();
        return {int(item["width"].toInt() * pixel), int(item["height"].toInt() * pixel)};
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
};

const QRgb kDesktop = qRgb(0x5b, 0x86, 0xa8);
const QRgb kForeign = qRgb(0xd8, 0xe4, 0xee);

class FurnitureDesktop : public DesktopTest {
protected:
    static void SetUpTestSuite()
    {
        DesktopTest::SetUpTestSuite();
        if (HasFatalFailure())
            return;
        // A plain desktop colour, so that what the furniture leaves out shows.
        const QString bg = prefix->path() + "/desktop.png";
        QImage desktop(16, 16, QImage::Format_RGB32);
        desktop.fill(kDesktop);
        desktop.save(bg);
        run("display", {"-window", "root", bg});
    }

    void SetUp() override
    {
        art = Art::load();
        // No hops elsewhere, no long climbs, no mischief, and the user counts
        // as present for an hour of no input.
        behavior = calmBehavior(art.behavior, 0.0, 3600, 120);
        values = {{"coat", typed("string", art.coat)}, {"onboardingDone", typed("bool", true)}};
    }

    void TearDown() override
    {
        if (HasFailure())
            shot(QString("failed-%1").arg(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        stop();
        if (HasFailure())
            std::cerr << "program output:\n" << output.toStdString() << std::endl;
    }

    QString defaultsPath() const { return desktop::defaultsPath(home.path()); }

    // Starts the program; the first start of a test writes the settings.
    void start()
    {
        ASSERT_TRUE(replaceFile(prefix->path() + "/share/mewdrift/shared/behavior.json", QJsonDocument(behavior).toJson()));
        if (!started) {
            ASSERT_TRUE(writeDefaults(home.path(), values));
        }
        started = true;
        ASSERT_TRUE(launch(program, bin(), homeEnv(home.path())));
    }

    // Quits the program the way a session's end does (its settings are written).
    void stop()
    {
        if (!program)
            return;
        stopProgram(program.get(), 8000);
        output += QString::fromUtf8(program->readAll());
        program.reset();
    }

    QList<Geometry> ourWindows() const
    {
        QList<Geometry> out;
        if (!program)
            return out;
        for (const Win& w : windowsOf(program->processId()))
            out << w;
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
        const double w = art.width * art.catPixel, h = art.height * art.catPixel;
        for (const Geometry& g : ourWindows())
            if (g.viewable && g.overrideRedirect && std::abs(g.width - w) < 0.35 * w &&
                std::abs(g.height - h) < 0.35 * h)
                return g;
        return std::nullopt;
    }

    static QString shot(const QString& name) { return DesktopTest::shot("furniture-" + name); }

    QImage grab(const QString& window) const
    {
        const QString path = QDir(home.path()).filePath("grab.png");
        QFile::remove(path);
        return desktop::grab(window, path);
    }

    QString animationShown() const
    {
        const auto c = cat();
        return c ? art.animationShown(grab(c->id)) : QString("no cat");
    }

    // Only this item stands on the desktop (the others were stowed before).
    void onlyItem(const QString& id)
    {
        values["furniturePlaced"] = typed("strings", QJsonArray{id});
        values["furnitureSeen"] = typed("strings", QJsonArray{"cushion", "box", "litter"});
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
    EXPECT_FALSE(windowInfo(win.id())->viewable);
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
