// The installed program's shell on a real X server, driven as a user would:
// the tray icon and its menu, the global shortcuts, links handed to a second
// launch, and the menu on the cat where no tray host runs.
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

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <set>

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

void xdotool(const QStringList& args)
{
    run("xdotool", args);
}

struct Win {
    QString id;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    bool overrideRedirect = false;
    QRect rect() const { return {x, y, width, height}; }
};

std::optional<Win> windowInfo(const QString& id)
{
    const Result r = run("xwininfo", {"-id", id});
    if (r.code != 0)
        return std::nullopt;
    auto number = [&](const char* label) {
        return QRegularExpression(QString(label) + R"(:\s*(-?\d+))").match(r.out).captured(1).toInt();
    };
    Win w;
    w.id = id;
    w.x = number("Absolute upper-left X");
    w.y = number("Absolute upper-left Y");
    w.width = number("Width");
    w.height = number("Height");
    w.viewable = r.out.contains("Map State: IsViewable");
    w.overrideRedirect = r.out.contains("Override Redirect State: yes");
    return w;
}

std::vector<Win> windowsOf(qint64 pid)
{
    std::vector<Win> out;
    for (const QString& id : run("xdotool", {"search", "--pid", QString::number(pid)}).out.split('\n', Qt::SkipEmptyParts))
        if (auto w = windowInfo(id))
            out.push_back(*w);
    return out;
}

QImage grab(const QString& id, const QString& path)
{
    run("import", {"-window", id, path});
    return QImage(path);
}

// Which animation a picture of the cat window shows, by the colours at the
// centres of the sprite pixels (either facing).
struct Art {
    QJsonObject sheet;
    QString coat;

    static Art load()
    {
        QFile f(sourceDir() + "/shared/sprites/cat.json");
        f.open(QIODevice::ReadOnly);
        Art a;
        a.sheet = QJsonDocument::fromJson(f.readAll()).object();
        a.coat = a.sheet["coats"].toObject().keys().value(0);
        return a;
    }

    std::optional<QRgb> colour(QChar c) const
    {
        const QString text = sheet["coats"].toObject()[coat].toObject()[QString(c)].toString();
        const QString hex = text.startsWith('#') ? text.mid(1) : text;
        bool ok = false;
        const uint v = hex.toUInt(&ok, 16);
        if (c == '.' || hex.size() != 6 || !ok)
            return std::nullopt;
        return qRgb(int(v >> 16), int(v >> 8 & 0xff), int(v & 0xff));
    }

    QString animationShown(const QImage& shot) const
    {
        const int width = sheet["width"].toInt(), height = sheet["height"].toInt();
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
            return "unknown";
        const QJsonObject animations = sheet["animations"].toObject();
        for (auto it = animations.begin(); it != animations.end(); ++it)
            if (it.value().toObject()["frames"].toArray().contains(bestFrame))
                return it.key();
        return "unknown";
    }
};

class ShellDesktop : public ::testing::Test {
protected:
    static inline QTemporaryDir* prefix = nullptr;

    static void SetUpTestSuite()
    {
        prefix = new QTemporaryDir;
        const Result r = run("cmake", {"--install", binaryDir(), "--prefix", prefix->path()}, 120000);
        ASSERT_EQ(r.code, 0) << "install failed";
        QDir().mkpath(shotDir());
    }
    static void TearDownTestSuite()
    {
        delete prefix;
        prefix = nullptr;
    }
    static QString shotDir() { return binaryDir() + "/shots"; }
    static QString bin() { return prefix->path() + "/bin/mewdrift"; }

    void TearDown() override
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->terminate();
            if (!program->waitForFinished(5000)) {
                program->kill();
                program->waitForFinished();
            }
        }
        if (HasFailure() && program) {
            shot("shell-failed");
            std::cerr << "program output:\n" << program->readAll().toStdString() << std::endl;
        }
    }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_CONFIG_HOME", home.path() + "/config");
        e.insert("XDG_DATA_HOME", home.path() + "/data");
        e.insert("XDG_CACHE_HOME", home.path() + "/cache");
        e.remove("QT_QPA_PLATFORM");
        return e;
    }

    // A user past the first-run questions, in the given language.
    void start(const QString& language)
    {
        const QString config = home.path() + "/config/app.mewdrift";
        QDir().mkpath(config);
        QFile defaults(config + "/defaults.json");
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        const QJsonObject values{{"language", QJsonObject{{"type", "string"}, {"value", language}}},
                                 {"coat", QJsonObject{{"type", "string"}, {"value", art.coat}}},
                                 {"onboardingDone", QJsonObject{{"type", "bool"}, {"value", true}}}};
        defaults.write(QJsonDocument(QJsonObject{{"version", 1}, {"values", values}}).toJson());
        defaults.close();
        program = std::make_unique<QProcess>();
        program->setProcessChannelMode(QProcess::MergedChannels);
        program->setProcessEnvironment(env());
        program->start(bin(), {});
        ASSERT_TRUE(program->waitForStarted());
    }

    // The icon window the tray host embedded: ours, small, not at the origin.
    std::optional<Win> trayIcon() const
    {
        for (const Win& w : windowsOf(program->processId()))
            if (w.viewable && w.width >= 8 && w.width <= 48 && w.height <= 48 && w.y < 48 && w.y >= 0)
                return w;
        return std::nullopt;
    }
    std::optional<Win> popupMenu() const
    {
        for (const Win& w : windowsOf(program->processId()))
            if (w.viewable && w.overrideRedirect && w.width > 100 && w.height > 60 && w.height < 400)
                return w;
        return std::nullopt;
    }
    std::optional<Win> catWindow() const
    {
        for (const Win& w : windowsOf(program->processId()))
            if (w.viewable && w.overrideRedirect && w.width >= 32 && w.width < 150 && w.height >= 24 && w.height < 100)
                return w;
        return std::nullopt;
    }
    std::optional<Win> houseWindow() const
    {
        for (const Win& w : windowsOf(program->processId()))
            if (w.viewable && !w.overrideRedirect && w.width == 440 && w.height == 620)
                return w;
        return std::nullopt;
    }

    std::optional<Win> waitFor(const std::function<std::optional<Win>()>& find, int timeoutMs = 10000)
    {
        std::optional<Win> w;
        testsupport::waitUntil([&] { return (w = find()).has_value(); }, timeoutMs);
        return w;
    }

    // Opens the menu by a click on the tray icon.
    std::optional<Win> openTrayMenu(int button)
    {
        const auto icon = waitFor([&] { return trayIcon(); });
        if (!icon)
            return std::nullopt;
        xdotool({"mousemove", QString::number(icon->x + icon->width / 2), QString::number(icon->y + icon->height / 2),
                 "click", QString::number(button)});
        return waitFor([&] { return popupMenu(); }, 5000);
    }

    // Clicks the n-th shown item (0 first) of an open menu; items are equally tall.
    void chooseItem(const Win& menu, int n, int shownItems, int separators)
    {
        // The menu's text rows: the items share the height left by the thin separators.
        const double itemHeight = (menu.height - 8 - separators * 10.0) / shownItems;
        int y = menu.y + 4 + int(itemHeight * (n + 0.5));
        if (n >= 3)
            y += 10; // below the first separator
        if (n >= 4)
            y += 10;
        xdotool({"mousemove", QString::number(menu.x + 40), QString::number(y)});
        pause(200);
        xdotool({"click", "1"});
    }

    bool asleep() const
    {
        const auto c = catWindow();
        return c && art.animationShown(grab(c->id, home.path() + "/cat.png")) == "sleep";
    }

    void shot(const QString& name) const { run("import", {"-window", "root", shotDir() + "/" + name + ".png"}); }

    Art art = Art::load();
    QTemporaryDir home;
    std::unique_ptr<QProcess> program;
};

TEST_F(ShellDesktop, TrayMenuInEachLanguageAndQuitFromIt)
{
    for (const char* lang : {"en", "ko", "ja"}) {
        start(lang);
        auto menu = openTrayMenu(3);
        ASSERT_TRUE(menu) << lang << ": no menu after a right-click on the tray icon";
        pause(300);
        shot(QString("shell-menu-%1").arg(lang));
        run("import", {"-window", "root", "-crop",
                       QString("%1x%2+%3+%4").arg(menu->width).arg(menu->height).arg(menu->x).arg(menu->y),
                       shotDir() + QString("/shell-menu-%1-crop.png").arg(lang)});
        chooseItem(*menu, 4, 5, 2); // Quit
        ASSERT_TRUE(program->waitForFinished(10000)) << lang << ": still running after Quit";
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
    }
}

TEST_F(ShellDesktop, IconAnimatesShortcutsCallAndSleepLinksReachTheRunningCat)
{
    start("en");
    const auto icon = waitFor([&] { return trayIcon(); });
    ASSERT_TRUE(icon) << "the tray host did not embed the icon";
    ASSERT_TRUE(waitFor([&] { return catWindow(); }));
    pause(1500);
    run("import", {"-window", "root", "-crop", QString("%1x%2+%3+%4").arg(icon->width).arg(icon->height).arg(icon->x).arg(icon->y),
                   shotDir() + "/shell-icon-awake.png"});

    // Control+Alt+C with the pointer on the left: the cat arrives at the left edge.
    xdotool({"mousemove", "100", "400"});
    xdotool({"key", "ctrl+alt+c"});
    ASSERT_TRUE(testsupport::waitUntil([&] { auto c = catWindow(); return c && c->x < 150; }, 5000))
        << "the cat did not come to the left edge";

    // The menu's Call with the pointer at the tray on the right: the right edge.
    auto menu = openTrayMenu(1);
    ASSERT_TRUE(menu) << "a plain click on the icon opens the menu too";
    chooseItem(*menu, 0, 5, 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { auto c = catWindow(); return c && c->x + c->width > 1000; }, 5000))
        << "the cat did not come to the right edge";

    // Control+Alt+S puts it to sleep, and again wakes it; Num Lock makes no difference.
    for (bool numLock : {false, true}) {
        if (numLock)
            xdotool({"key", "Num_Lock"});
        xdotool({"key", "ctrl+alt+s"});
        EXPECT_TRUE(testsupport::waitUntil([&] { return asleep(); }, 5000)) << "numLock " << numLock;
        if (!numLock) {
            // Asleep: the icon shows the sleep loop, which changes every second.
            std::set<QByteArray> frames;
            for (int i = 0; i < 6; ++i) {
                const QImage img = grab(icon->id, home.path() + "/icon.png");
                frames.insert(QByteArray(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes()));
                pause(400);
            }
            EXPECT_GE(frames.size(), 2u) << "the tray icon does not animate";
            run("import", {"-window", "root", "-crop",
                           QString("%1x%2+%3+%4").arg(icon->width).arg(icon->height).arg(icon->x).arg(icon->y),
                           shotDir() + "/shell-icon-asleep.png"});
        }
        xdotool({"key", "ctrl+alt+s"});
        EXPECT_TRUE(testsupport::waitUntil([&] { return !asleep(); }, 5000)) << "numLock " << numLock;
    }
    xdotool({"key", "Num_Lock"});

    // A key held down for a while toggles once.
    xdotool({"keydown", "ctrl+alt+s"});
    pause(1500);
    xdotool({"keyup", "ctrl+alt+s"});
    EXPECT_TRUE(testsupport::waitUntil([&] { return asleep(); }, 5000));
    pause(1000);
    EXPECT_TRUE(asleep()) << "a held key toggled more than once";
    xdotool({"key", "ctrl+alt+s"});

    // A second launch with an invite link hands it over and exits at once; the
    // running cat opens its house below the tray icon.
    QProcess second;
    second.setProcessEnvironment(env());
    QElapsedTimer clock;
    clock.start();
    second.start(bin(), {"mewdrift://invite?code=mwdr-abcd-efgh%0A"});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_LT(clock.elapsed(), 3000);
    const auto house = waitFor([&] { return houseWindow(); });
    ASSERT_TRUE(house) << "the cat house did not open";
    EXPECT_NEAR(house->x + house->width / 2.0, icon->x + icon->width / 2.0, 460);
    EXPECT_LT(house->y, 100);
    EXPECT_EQ(program->state(), QProcess::Running);
    EXPECT_EQ(windowsOf(second.processId()).size(), 0u);
}

TEST_F(ShellDesktop, TheDesktopOpensLinksWithTheInstalledEntry)
{
    // The installed .desktop entry, pointed at this install, as the user's
    // handler of the program's links.
    QFile entry(prefix->path() + "/share/applications/app.mewdrift.desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains("MimeType=x-scheme-handler/mewdrift;"));
    text.replace(QRegularExpression("^Exec=\\S+", QRegularExpression::MultilineOption), "Exec=" + bin());
    QDir().mkpath(home.path() + "/data/applications");
    QFile mine(home.path() + "/data/applications/app.mewdrift.desktop");
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write(text.toUtf8());
    mine.close();
    QDir().mkpath(home.path() + "/config");
    auto xdg = [&](const QString& tool, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(tool, args);
        return p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    ASSERT_EQ(xdg("xdg-mime", {"default", "app.mewdrift.desktop", "x-scheme-handler/mewdrift"}), 0);

    start("en");
    ASSERT_TRUE(waitFor([&] { return trayIcon(); }));
    const qint64 running = program->processId();
    EXPECT_EQ(xdg("xdg-open", {"mewdrift://open"}), 0);
    EXPECT_TRUE(waitFor([&] { return houseWindow(); })) << "the cat house did not open";
    EXPECT_EQ(program->state(), QProcess::Running);
    // Still one cat: the launch xdg-open made has handed over and gone.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return run("pgrep", {"-f", bin()}).out.split('\n', Qt::SkipEmptyParts) == QStringList{QString::number(running)};
    }, 5000));
}

// The same fixture, run in a session without a tray host.
class NoTrayDesktop : public ShellDesktop {};

TEST_F(NoTrayDesktop, RightClickOnTheCatOpensTheMenuAndQuitQuits)
{
    start("en");
    // Asleep, so it holds still for the click.
    ASSERT_TRUE(waitFor([&] { return catWindow(); }, 15000));
    pause(2000);
    xdotool({"key", "ctrl+alt+s"});
    ASSERT_TRUE(testsupport::waitUntil([&] { return asleep(); }, 8000)) << "the cat did not fall asleep";
    pause(500);
    const auto c = catWindow();
    ASSERT_TRUE(c);

    // A pixel of the cat itself: elsewhere the window lets clicks through.
    const QImage img = grab(c->id, home.path() + "/cat.png");
    std::optional<QPoint> on;
    for (int y = img.height() / 3; y < img.height() && !on; ++y)
        for (int x = img.width() / 4; x < img.width() * 3 / 4 && !on; ++x)
            for (QChar ch : QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
                if (const auto rgb = art.colour(ch); rgb && (img.pixel(x, y) & 0xffffff) == (*rgb & 0xffffff)) {
                    on = QPoint(c->x + x, c->y + y);
                    break;
                }
    ASSERT_TRUE(on) << "no pixel of the cat found";
    xdotool({"mousemove", QString::number(on->x()), QString::number(on->y()), "click", "3"});
    const auto menu = waitFor([&] { return popupMenu(); }, 5000);
    ASSERT_TRUE(menu) << "no menu after a right-click on the cat";
    pause(300);
    shot("shell-notray-menu");
    chooseItem(*menu, 4, 5, 2); // Quit
    ASSERT_TRUE(program->waitForFinished(10000)) << "still running after Quit";
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
}

} // namespace
