// The installed program's cat living on a real X server, with a real pointer:
// it grows, leaves on its journey and comes back as a new cat; it is thrown and
// dropped and purrs when rubbed; the first-run question is answered with the
// pointer, and the loopback ingest server sees an upload only after a yes.
#include "tests/support/IngestServer.h"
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
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

namespace {

using namespace desktop;
using testsupport::binaryDir;
using testsupport::sourceDir;
using testsupport::waitUntil;

struct Geometry : Win {
    Geometry() = default;
    Geometry(const Win& w) : Win(w) {}
    // A point of the figure in every frame but the sprawl, in either facing:
    // sprite row 21 of 32, columns 18 to 29 of 48.
    QPoint body(double across = 0.5) const
    {
        return {x + int(width * (18.5 + 11 * across) / 48), y + int(height * 21.5 / 32)};
    }
};

// A colour near the bubble buttons' peach fill.
bool isButtonFill(QRgb c)
{
    return std::abs(qRed(c) - 252) < 6 && std::abs(qGreen(c) - 199) < 6 && std::abs(qBlue(c) - 158) < 6;
}

class CatLifeDesktop : public DesktopTest {
protected:
    void SetUp() override
    {
        QFile f(sourceDir() + "/shared/behavior.json");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // No hops or climbs and no mischief for the length of a test; the user
        // counts as away after 30 s without input.
        behavior = calmBehavior(QJsonDocument::fromJson(f.readAll()).object(), 0, 30);
        QFile sheet(sourceDir() + "/shared/sprites/cat.json");
        ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
        const QJsonObject s = QJsonDocument::fromJson(sheet.readAll()).object();
        spriteW = s["width"].toInt();
        spriteH = s["height"].toInt();
        coat = s["coats"].toObject().keys().value(0);
        values = {{"coat", typed("string", coat)}, {"onboardingDone", typed("bool", true)}};
        xdotool({"mousemove", "5", "700"});
    }

    void TearDown() override
    {
        quit();
        if (HasFailure() && program)
            std::cerr << "program output:\n" << program->readAll().toStdString() << std::endl;
    }

    void start(const QString& ingestUrl = QString())
    {
        const QString share = prefix->path() + "/share/mewdrift";
        ASSERT_TRUE(replaceFile(share + "/shared/behavior.json", QJsonDocument(behavior).toJson()));
        QFile infoFile(share + "/Info.json");
        ASSERT_TRUE(infoFile.open(QIODevice::ReadOnly));
        QJsonObject info = QJsonDocument::fromJson(infoFile.readAll()).object();
        infoFile.close();
        info["MWDRIngestURL"] = ingestUrl;
        ASSERT_TRUE(replaceFile(share + "/Info.json", QJsonDocument(info).toJson()));
        // All the furniture put away, so the floor is the screen's bottom.
        values["furniturePlaced"] = typed("strings", QJsonArray{});
        values["furnitureSeen"] = typed("strings", furnitureIds());
        ASSERT_TRUE(writeDefaults(home->path(), values));
        ASSERT_TRUE(launch(program, bin(), homeEnv(home->path())));
    }

    // Ends the program as a session's end does, and waits for it.
    void quit() { stopProgram(program.get(), 10000); }

    QString defaultsPath() const { return desktop::defaultsPath(home->path()); }
    // A stored value of the settings file as the program last wrote it.
    QJsonValue stored(const QString& key) const
    {
        QFile f(defaultsPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object()["values"].toObject()[key].toObject()["value"];
    }
    QByteArray events() const
    {
        QDirIterator it(home->path() + "/data", {"events.json"}, QDir::Files, QDirIterator::Subdirectories);
        if (!it.hasNext())
            return {};
        QFile f(it.next());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Our shown override-redirect windows.
    std::vector<Geometry> shown() const
    {
        std::vector<Geometry> out;
        for (const Win& w : windowsOf(program->processId()))
            if (w.viewable && w.overrideRedirect)
                out.push_back(w);
        return out;
    }
    bool isCat(const Geometry& g) const
    {
        // Any size the cat grows through, in the sheet's proportions, upright
        // or turned a quarter (held, climbing).
        auto fits = [](int w, int h, int sw, int sh) {
            return w >= sw && w <= sw * 3 && std::abs(h * sw - w * sh) <= 3 * sw;
        };
        return fits(g.width, g.height, spriteW, spriteH) || fits(g.width, g.height, spriteH, spriteW);
    }
    // Our shown windows, for a failure's message.
    std::string describe() const
    {
        std::string out = "shown:";
        for (const Geometry& g : shown())
            out += " " + std::to_string(g.x) + "," + std::to_string(g.y) + " " + std::to_string(g.width) + "x" +
                   std::to_string(g.height);
        return out;
    }
    std::optional<Geometry> cat() const
    {
        for (const Geometry& g : shown())
            if (isCat(g))
                return g;
        return std::nullopt;
    }
    std::optional<Geometry> bubble() const
    {
        for (const Geometry& g : shown())
            if (!isCat(g) && g.width > 40 && g.height > 20)
                return g;
        return std::nullopt;
    }

    Geometry waitForCat(const std::function<bool(const Geometry&)>& done, int timeoutMs, const char* what)
    {
        Geometry last;
        const bool ok = waitUntil(
            [&] {
                const auto c = cat();
                if (c)
                    last = *c;
                return c && done(*c);
            },
            timeoutMs);
        if (!ok)
            shot(QStringLiteral("life-failed-%1").arg(++failures));
        EXPECT_TRUE(ok) << what << "; the cat was last at " << last.x << "," << last.y << " " << last.width << "x"
                        << last.height;
        return last;
    }
    Geometry waitForLanding(const char* what)
    {
        waitForCat([](const Geometry& g) { return g.bottom() == 800; }, 15000, what);
        pause(300);
        return waitForCat([](const Geometry& g) { return g.bottom() == 800; }, 5000, what);
    }

    // The centres of the bubble's choice buttons, left to right.
    std::vector<QPoint> buttons(const Geometry& b) const
    {
        const QString path = QDir(home->path()).filePath("bubble.png");
        run("import", {"-window", "root", "-crop", QString("%1x%2+%3+%4").arg(b.width).arg(b.height).arg(b.x).arg(b.y),
                       path});
        const QImage img(path);
        std::vector<QPoint> out;
        int runStart = -1, lastY = 0;
        for (int x = 0; x <= img.width(); ++x) {
            int hitY = -1;
            for (int y = img.height() - 1; x < img.width() && y >= img.height() / 3 && hitY < 0; --y)
                if (isButtonFill(img.pixel(x, y)))
                    hitY = y;
            if (hitY >= 0 && runStart < 0)
                runStart = x;
            if (hitY >= 0)
                lastY = hitY;
            if (hitY < 0 && runStart >= 0) {
                if (x - runStart > 10)
                    out.push_back({b.x + (runStart + x) / 2, b.y + lastY - 4});
                runStart = -1;
            }
        }
        return out;
    }

    QJsonObject behavior;
    QJsonObject values;
    QString coat;
    int spriteW = 0, spriteH = 0;
    int failures = 0;
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
};

TEST_F(CatLifeDesktop, GrowsThroughItsStagesLeavesAndComesBackAsANewCat)
{
    // A life of 45 s of active time: junior at 15 s, adult at 30 s.
    QJsonObject growth = behavior["growth"].toObject();
    growth["stages"] = QJsonArray{QJsonObject{{"id", "kitten"}, {"fromHours", 0}, {"scale", 0.7}},
                                  QJsonObject{{"id", "junior"}, {"fromHours", 15 / 3600.0}, {"scale", 0.85}},
                                  QJsonObject{{"id", "adult"}, {"fromHours", 30 / 3600.0}, {"scale", 1.1}}};
    growth["journeyHours"] = 45 / 3600.0;
    behavior["growth"] = growth;
    start();
    const Geometry born = waitForLanding("the kitten never landed");
    shot("life-01-kitten");

    // Input every few seconds keeps the user present.
    int nudge = 0;
    auto keepActive = [&] {
        if (++nudge % 40 == 0)
            xdotool({"mousemove", QString::number(5 + nudge / 40 % 2), "700"});
    };
    const Geometry junior = waitForCat(
        [&](const Geometry& g) {
            keepActive();
            return g.width >= born.width * 0.85 / 0.7 - 2;
        },
        60000, "the cat never grew to a junior");
    pause(1500); // the stage's bubble
    shot("life-02-junior");
    const Geometry adult = waitForCat(
        [&](const Geometry& g) {
            keepActive();
            return g.width >= born.width * 1.1 / 0.7 - 2;
        },
        60000, "the cat never grew to an adult");
    shot("life-03-adult");
    EXPECT_GT(junior.width, born.width);
    EXPECT_GT(adult.width, junior.width);

    // The journey: it runs off the nearer edge with its farewell.
    bool farewell = false;
    const Geometry leaving = waitForCat(
        [&](const Geometry& g) {
            keepActive();
            // The farewell is the long bubble while it runs (a stage's is short).
            const auto b = bubble();
            if (!farewell && b && b->width > 150 && g.bottom() == 800) {
                farewell = true;
                shot("life-04-farewell");
            }
            return g.x + g.width < 40 || g.x > 1240;
        },
        60000, "the cat never ran off the screen");
    shot("life-04-gone");
    EXPECT_TRUE(farewell) << "no farewell bubble while the cat left";
    (void)leaving;

    // A new kitten of another coat drops in at the middle.
    const Geometry reborn = waitForCat(
        [&](const Geometry& g) {
            keepActive();
            return std::abs(g.midX() - 640) < 4 && g.width <= born.width + 2;
        },
        30000, "no new cat came");
    EXPECT_LT(reborn.y, 400);
    pause(600);
    shot("life-05-new-cat");
    waitForLanding("the new cat never landed");
    EXPECT_TRUE(waitUntil([&] { return stored("life").toString() == "2"; }, 5000));
    EXPECT_NE(stored("coat").toString(), coat);
    const QJsonArray album =
        QJsonDocument::fromJson(QByteArray::fromBase64(stored("album").toString().toLatin1())).array();
    ASSERT_EQ(album.size(), 1);
    EXPECT_EQ(album[0]["life"].toInt(), 1);
    EXPECT_EQ(album[0]["coat"].toString(), coat);
    EXPECT_GE(album[0]["hours"].toDouble() * 3600, 44);
}

// A cat that hardly walks stays under the pointer.
void crawl(QJsonObject& behavior)
{
    QJsonObject motion = behavior["motion"].toObject();
    motion["walkSpeed"] = 1;
    behavior["motion"] = motion;
}

TEST_F(CatLifeDesktop, AFlingThrowsTheCatAndASlowReleaseDropsIt)
{
    crawl(behavior);
    start();
    const Geometry landed = waitForLanding("the cat never landed");

    // A slow lift: held up in the air, then dropped straight down where it
    // is let go.
    QPoint p = landed.body();
    QStringList lift{"mousemove", QString::number(p.x()), QString::number(p.y()), "mousedown", "1"};
    for (int i = 1; i <= 20; ++i)
        lift << "sleep" << "0.05" << "mousemove" << QString::number(p.x()) << QString::number(p.y() - 10 * i);
    xdotool(lift);
    pause(300);
    const auto held = cat();
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(held) << describe();
    EXPECT_LT(held->bottom(), 800 - 150) << "the cat was not lifted";
    const Geometry dropped = waitForLanding("the dropped cat never landed");
    EXPECT_NEAR(dropped.midX(), held->midX(), 12);
    EXPECT_FALSE(events().contains("\"throw\""));

    // A quick fling to the right and a little up (about 900 points a second,
    // short of the wall it could cling to): it flies on and lands.
    pause(500);
    const Geometry before = *cat();
    p = before.body();
    QStringList fling{"mousemove", QString::number(p.x()), QString::number(p.y()), "mousedown", "1"};
    for (int i = 1; i <= 8; ++i)
        fling << "sleep" << "0.015" << "mousemove" << QString::number(p.x() + 12 * i) << QString::number(p.y() - 6 * i);
    fling << "mouseup" << "1";
    xdotool(fling);
    // It flies on to the right after the release: watch the first half second.
    const int releasedAt = p.x() + 12 * 8;
    int farthest = 0;
    bool airborne = false;
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < 500) {
        // Tumbling in the air, the cat's window takes any shape: it is the
        // only one of ours bigger than the tray icon.
        for (const Geometry& g : shown())
            if (g.width >= spriteW && g.height >= spriteH) {
                farthest = std::max(farthest, int(g.midX()) - releasedAt);
                airborne = airborne || g.bottom() < 800 - 40;
            }
        if (farthest > 100 && airborne)
            break;
        pause(10);
    }
    shot("life-06-flying");
    EXPECT_TRUE(airborne) << describe();
    EXPECT_GT(farthest, 100) << "the cat did not fly on after the release";
    waitForLanding("the thrown cat never landed");
    EXPECT_TRUE(waitUntil([&] { return events().contains("\"throw\""); }, 3000)) << events().toStdString();
}

TEST_F(CatLifeDesktop, RubbingThePointerAcrossTheCatMakesItPurr)
{
    crawl(behavior);
    start();
    const Geometry landed = waitForLanding("the cat never landed");
    pause(1500); // no bubble yet
    EXPECT_FALSE(bubble());

    // Back and forth across the body, with no button held, with pauses much
    // shorter than the 1.5 s the count waits.
    for (int round = 0; round < 8 && !bubble(); ++round) {
        const auto g = cat();
        ASSERT_TRUE(g);
        QStringList rub;
        for (int pass = 0; pass < 6; ++pass)
            for (int i = 0; i <= 4; ++i) {
                const QPoint p = g->body(pass % 2 ? 1 - i / 4.0 : i / 4.0);
                rub << "mousemove" << QString::number(p.x()) << QString::number(p.y()) << "sleep" << "0.01";
            }
        xdotool(rub);
    }
    EXPECT_TRUE(waitUntil([&] { return bubble().has_value(); }, 3000)) << "no purr bubble";
    shot("life-07-purr");
    EXPECT_TRUE(waitUntil([&] { return events().contains("\"pet\""); }, 3000)) << events().toStdString();
    (void)landed;
}

// The first-run question on a fresh install, in each language, answered with
// the pointer (or not at all); uploads reach the ingest server only after a yes.
TEST_F(CatLifeDesktop, TheFirstRunQuestionDecidesWhetherAnythingIsSent)
{
    struct Case {
        const char* lang;
        int answer; // button index, -1: quit without answering
        bool uploads;
    };
    const Case cases[] = {{"en", 1, false}, {"ko", 0, true}, {"ja", -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        IngestServer server;
        ASSERT_GT(server.port(), 0);
        home = std::make_unique<QTemporaryDir>();
        values = {{"coat", typed("string", coat)}, {"language", typed("string", c.lang)}};
        start(server.url("/200").toString());
        waitForLanding("the cat never landed");

        // Three seconds after launch: the question with its two buttons.
        std::optional<Geometry> b;
        ASSERT_TRUE(waitUntil([&] { return (b = bubble()).has_value(); }, 8000)) << "no question";
        pause(400);
        b = bubble();
        ASSERT_TRUE(b);
        shot(QString("life-08-question-%1").arg(c.lang));
        const std::vector<QPoint> choices = buttons(*b);
        ASSERT_EQ(choices.size(), 2u) << "buttons not found in the bubble";

        if (c.answer >= 0) {
            const QPoint at = choices[std::size_t(c.answer)];
            xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
            ASSERT_TRUE(waitUntil([&] { return stored("onboardingDone").toBool(); }, 4000));
            EXPECT_EQ(stored("telemetryEnabled").toBool(), c.uploads);
            // Not trusted for accessibility yet: the second question follows.
            std::optional<Geometry> permission;
            EXPECT_TRUE(waitUntil([&] { return (permission = bubble()).has_value(); }, 3000)) << "no permission question";
            pause(300);
            shot(QString("life-09-permission-%1").arg(c.lang));
        } else {
            EXPECT_FALSE(stored("onboardingDone").toBool());
        }
        quit();
        EXPECT_EQ(program->exitCode(), 0);
        if (c.uploads) {
            ASSERT_TRUE(server.waitForRequests(1, 3000)) << "nothing was uploaded after yes";
            EXPECT_TRUE(server.body(0)["events"].toArray().size() >= 2);
        } else {
            pause(500);
            EXPECT_TRUE(server.requests().isEmpty()) << "uploaded without consent";
        }
        if (c.answer == 1) {
            EXPECT_TRUE(events().isEmpty()) << "the queue was kept after no: " << events().toStdString();
        }
    }
}

} // namespace
