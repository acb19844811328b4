// The installed program's shell on a real X server, driven as a user would:
// the tray icon and its menu, the global shortcuts, links handed to a second
// launch, and the menu on the cat where no tray host runs.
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

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <set>

namespace {

using namespace desktop;
using testsupport::binaryDir;
using testsupport::sourceDir;

class ShellDesktop : public DesktopTest {
protected:
    void TearDown() override
    {
        stopProgram(program.get(), 5000);
        if (HasFailure() && program) {
            shot("shell-failed");
            std::cerr << "program output:\n" << program->readAll().toStdString() << std::endl;
        }
    }

    QProcessEnvironment env() const { return homeEnv(home.path()); }

    // A user past the first-run questions, in the given language.
    void start(const QString& language)
    {
        const QJsonObject values{{"language", typed("string", language)},
                                 {"coat", typed("string", art.coat)},
                                 {"onboardingDone", typed("bool", true)}};
        ASSERT_TRUE(writeDefaults(home.path(), values));
        ASSERT_TRUE(launch(program, bin(), env()));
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

    CatSheet art = CatSheet::load();
    QTemporaryDir home;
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
