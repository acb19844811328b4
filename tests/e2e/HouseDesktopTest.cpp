// The installed program's cat house on a real X server, driven as a user
// would: opened from the tray menu, focused, closed by clicks elsewhere but not
// by its own dialogs or the tray menu, and each tab shown in three languages.
#include "tests/support/DesktopFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

namespace {

using namespace desktop;
using testsupport::binaryDir;

// Seconds since 2001-01-01 UTC, as stored dates are kept.
double referenceSeconds(const QDateTime& t)
{
    return (t.toMSecsSinceEpoch() - QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch()) /
           1000.0;
}

class HouseDesktop : public DesktopTest {
protected:
    void TearDown() override
    {
        if (HasFailure())
            shot("house-failed");
        stop();
        if (xlogo) {
            xlogo->kill();
            xlogo->waitForFinished();
        }
    }

    void stop()
    {
        if (program && program->state() != QProcess::NotRunning) {
            stopProgram(program.get(), 5000);
            if (HasFailure())
                std::cerr << "program output:\n" << program->readAll().toStdString() << std::endl;
        }
    }

    QString defaultsPath() const { return desktop::defaultsPath(home.path()); }

    // A user past the first-run questions with two finished lives; with
    // `visits`, also three friends and a visit log with guests in a coat, a
    // skin and nothing known.
    void start(const QString& language, bool visits = false)
    {
        stop();
        QJsonArray album;
        for (int life = 1; life <= 2; ++life)
            album.append(QJsonObject{{"life", life},
                                     {"coat", life == 1 ? "cheese" : "mackerel"},
                                     {"hours", 150.5 + life},
                                     {"departedAt", referenceSeconds(QDateTime::currentDateTimeUtc()) - 86400 * life},
                                     {"talks", 3 * life},
                                     {"feeds", 7}});
        const auto data = [](const QJsonValue& v) {
            const QByteArray json = v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                                : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
            return typed("data", QString::fromLatin1(json.toBase64()));
        };
        QJsonObject values{
            {"language", typed("string", language)},
            {"coat", typed("string", "cheese")},
            {"onboardingDone", typed("bool", true)},
            {"album", data(album)}};
        if (visits) {
            const double now = referenceSeconds(QDateTime::currentDateTimeUtc());
            QJsonArray friends, log;
            const QStringList names{"Tom", "Kiki", "Mochi"};
            for (int i = 0; i < names.size(); ++i) {
                const QString id = QString(40, QChar('a' + i));
                friends.append(QJsonObject{{"id", id}, {"alias", names[i]}, {"read", QString(40, QChar('k' + i))},
                                           {"sendTo", QString(40, QChar('u' + i))}, {"since", now - 86400 * (i + 2)}});
            }
            log.append(QJsonObject{{"id", "v1"}, {"friendId", QString(40, 'a')}, {"alias", "Tom"},
                                   {"direction", "received"}, {"at", now - 3600}, {"outcome", "visited"},
                                   {"coat", "nero"}});
            log.append(QJsonObject{{"id", "v2"}, {"friendId", QString(40, 'b')}, {"alias", "Kiki"},
                                   {"direction", "received"}, {"at", now - 7200}, {"outcome", "visited"},
                                   {"coat", "nero"}, {"skin", "sakura"}});
            log.append(QJsonObject{{"id", "v3"}, {"friendId", QString(40, 'c')}, {"alias", "Mochi"},
                                   {"direction", "sent"}, {"at", now - 10800}, {"outcome", "played"}});
            values.insert("friends", data(friends));
            values.insert("friendVisits",
                          data(QJsonObject{{"log", log}, {"lastSent", QJsonObject{}}, {"recvDay", ""}, {"recvCount", 0},
                                           {"acceptGuests", true}, {"lastPoll", now}}));
        }
        ASSERT_TRUE(writeDefaults(home.path(), values));
        ASSERT_TRUE(launch(program, bin(), homeEnv(home.path())));
        ASSERT_TRUE(waitFor([&] { return catWindow(); })) << "no cat";
    }

    // A managed window of ours that is neither the house nor the tray icon: a dialog.
    std::optional<Win> dialogWindow() const
    {
        return find([](const Win& w) {
            return !w.overrideRedirect && w.width > 150 && w.height > 60 && !(w.width == 440 && w.height == 620);
        });
    }

    bool waitGone(const std::function<std::optional<Win>()>& f, int timeoutMs = 5000)
    {
        return testsupport::waitUntil([&] { return !f().has_value(); }, timeoutMs);
    }

    // Opens the house from the tray menu's settings item; the time from the
    // click on the item to the house being the active window in `ms`.
    std::optional<Win> openFromTray(qint64* ms = nullptr)
    {
        const auto icon = waitFor([&] { return trayIcon(); });
        if (!icon)
            return std::nullopt;
        clickAt(icon->x + icon->width / 2, icon->y + icon->height / 2, 3);
        const auto menu = waitFor([&] { return popupMenu(); }, 5000);
        if (!menu)
            return std::nullopt;
        pause(200);
        // Items: Call, Sleep, Ask | Settings | Quit; the fourth shown item.
        const double itemHeight = (menu->height - 8 - 20.0) / 5;
        xdotool({"mousemove", QString::number(menu->x + 40),
                 QString::number(menu->y + 4 + int(itemHeight * 3.5) + 10)});
        pause(150);
        QElapsedTimer clock;
        clock.start();
        xdotool({"click", "1"});
        std::optional<Win> house;
        testsupport::waitUntil(
            [&] {
                house = houseWindow();
                return house && activeWindow().toULongLong() == house->id.toULongLong();
            },
            10000);
        if (ms)
            *ms = clock.elapsed();
        return house;
    }

    // The centre of tab `i` of the house's tab bar.
    static QPoint tabCentre(const Win& house, int i)
    {
        const int segment = (400 - 3 * 8) / 4;
        return {house.x + 20 + i * (segment + 8) + segment / 2, house.y + 34 + 70 + 14 + 20};
    }

    // A point on the cat's own pixels: one of its coat's colours in a grab of its window.
    std::optional<QPoint> catPixel(const Win& cat) const
    {
        QFile f(testsupport::sourceDir() + "/shared/sprites/cat.json");
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonObject palette = QJsonDocument::fromJson(f.readAll()).object()["coats"].toObject()["cheese"].toObject();
        QSet<QRgb> colours;
        for (const QJsonValue v : palette) {
            QString hex = v.toString();
            if (hex.startsWith('#'))
                hex = hex.mid(1);
            const uint c = hex.toUInt(nullptr, 16);
            if (qGray(QRgb(c)) > 60) // dark outlines look like the black around the cat
                colours.insert(c & 0xffffff);
        }
        const QImage img = grab(cat.id, home.path() + "/cat.png");
        for (int y = img.height() / 3; y < img.height(); ++y)
            for (int x = img.width() / 4; x < img.width() * 3 / 4; ++x)
                if (colours.contains(img.pixel(x, y) & 0xffffff))
                    return QPoint(cat.x + x, cat.y + y);
        return std::nullopt;
    }

    void shotOf(const Win& w, const QString& name) const
    {
        run("import", {"-window", "root", "-crop", QString("%1x%2+%3+%4").arg(w.width).arg(w.height).arg(w.x).arg(w.y),
                       shotDir() + "/" + name + ".png"});
    }

    std::optional<bool> storedBool(const QString& key) const
    {
        QFile f(defaultsPath());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonValue v = QJsonDocument::fromJson(f.readAll()).object()["values"].toObject()[key].toObject()["value"];
        return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
    }

    QTemporaryDir home;
    std::unique_ptr<QProcess> xlogo;
};

} // namespace

TEST_F(HouseDesktop, OpensUnderTheTrayIconFocusedAndTakesKeys)
{
    start("en");
    qint64 ms = -1;
    const auto house = openFromTray(&ms);
    ASSERT_TRUE(house) << "the house did not open";
    ASSERT_EQ(activeWindow().toULongLong(), house->id.toULongLong()) << "the house is not the active window";
    std::cout << "tray item click to focused house: " << ms << " ms" << std::endl;
    const auto icon = trayIcon();
    ASSERT_TRUE(icon);
    // Under the icon, 6 below it, kept 8 inside the right edge of the 1280-wide screen.
    const int want = std::clamp(icon->x + icon->width / 2 - 220, 8, 1280 - 8 - 440);
    EXPECT_EQ(house->x, want);
    EXPECT_EQ(house->y, icon->y + icon->height + 6);

    // Above other windows, out of the taskbar and pager, titled for the window manager.
    const QString props = run("xprop", {"-id", house->id, "_NET_WM_STATE", "_NET_WM_NAME"}).out;
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(props.contains(state)) << state << " missing: " << props.toStdString();
    EXPECT_TRUE(props.contains("\"Cat House\"")) << props.toStdString();

    // Typed keys reach it: the statistics switch takes a click, then a space.
    const QPoint settings = tabCentre(*house, 3);
    clickAt(settings.x(), settings.y());
    pause(400);
    shot("house-keys-settings");
    // The switch row sits under the two choice bars: find it by toggling.
    bool toggled = false;
    for (int y = house->y + 330; y < house->y + 460 && !toggled; y += 12) {
        clickAt(house->x + 100, y);
        toggled = testsupport::waitUntil([&] { return storedBool("telemetryEnabled") == false; }, 1600);
    }
    ASSERT_TRUE(toggled) << "no click turned statistics off";
    ASSERT_TRUE(houseWindow());
    xdotool({"key", "space"});
    EXPECT_TRUE(testsupport::waitUntil([&] { return storedBool("telemetryEnabled") == true; }, 3000))
        << "a typed space did not reach the focused switch";

    // Closed with its own button and opened again: the same states.
    clickAt(house->x + 440 - 8 - 14, house->y + 6 + 14);
    ASSERT_TRUE(waitGone([&] { return houseWindow(); })) << "the close button left the house open";
    const auto again = openFromTray();
    ASSERT_TRUE(again);
    const QString reopened = run("xprop", {"-id", again->id, "_NET_WM_STATE"}).out;
    EXPECT_TRUE(reopened.contains("_NET_WM_STATE_SKIP_TASKBAR") && reopened.contains("_NET_WM_STATE_ABOVE"))
        << reopened.toStdString();
}

TEST_F(HouseDesktop, ClicksElsewhereCloseItItsOwnDialogsAndTheTrayMenuDoNot)
{
    start("en");
    xlogo = std::make_unique<QProcess>();
    xlogo->start("xlogo", {"-geometry", "200x200+40+300"});
    ASSERT_TRUE(xlogo->waitForStarted());
    pause(800);

    // Another program's window closes it.
    auto house = openFromTray();
    ASSERT_TRUE(house);
    clickAt(140, 400);
    EXPECT_TRUE(waitGone([&] { return houseWindow(); })) << "a click in xlogo left the house open";

    // So does the bare desktop, which takes no focus.
    house = openFromTray();
    ASSERT_TRUE(house);
    shot(QString("house-before-desktop-click-%1").arg(qEnvironmentVariable("MEWDRIFT_SESSION_WM")));
    clickAt(600, 200);
    EXPECT_TRUE(waitGone([&] { return houseWindow(); })) << "a click on the bare desktop left the house open";
    shot(QString("house-after-desktop-click-%1").arg(qEnvironmentVariable("MEWDRIFT_SESSION_WM")));

    // The cat closes it, and the cat still gets the press: it is picked up.
    house = openFromTray();
    ASSERT_TRUE(house);
    // A still cat (asleep), pressed on a pixel of its own: elsewhere its window lets clicks through.
    xdotool({"key", "ctrl+alt+s"});
    pause(1500);
    ASSERT_TRUE(houseWindow()) << "a hot key closed the house";
    const auto cat = catWindow();
    ASSERT_TRUE(cat);
    const auto on = catPixel(*cat);
    ASSERT_TRUE(on) << "no pixel of the cat found";
    const int cx = on->x(), cy = on->y();
    xdotool({"mousemove", QString::number(cx), QString::number(cy)});
    pause(100);
    xdotool({"mousedown", "1"});
    // Towards the middle of the screen: a cat up on a window top is dragged down.
    const int dy = cy < 400 ? 25 : -25;
    for (int i = 1; i <= 10; ++i) {
        xdotool({"mousemove", QString::number(cx + (cx < 640 ? 20 : -20) * i), QString::number(cy + dy * i)});
        pause(30);
    }
    pause(300);
    const auto held = catWindow();
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitGone([&] { return houseWindow(); })) << "a press on the cat left the house open";
    ASSERT_TRUE(held);
    EXPECT_GT(std::abs(held->y - cat->y), 150) << "the cat did not follow the pointer";
    pause(3000); // let the cat land

    // The tray menu does not close it.
    house = openFromTray();
    ASSERT_TRUE(house);
    const auto icon = trayIcon();
    ASSERT_TRUE(icon);
    clickAt(icon->x + icon->width / 2, icon->y + icon->height / 2, 3);
    ASSERT_TRUE(waitFor([&] { return popupMenu(); }, 5000));
    pause(300);
    shot("house-with-tray-menu");
    EXPECT_TRUE(houseWindow()) << "the tray menu closed the house";
    xdotool({"key", "Escape"});
    pause(500);
    EXPECT_TRUE(houseWindow());

    // The wardrobe's confirmation: a click inside it keeps the house.
    house = houseWindow();
    ASSERT_TRUE(house);
    const QPoint wardrobe = tabCentre(*house, 0);
    clickAt(wardrobe.x(), wardrobe.y());
    pause(400);
    // The second cell is not the current coat: choosing it asks.
    clickAt(house->x + 20 + 2 + 60 + 132, house->y + 34 + 70 + 14 + 40 + 14 + 60 + 60);
    auto dialog = waitFor([&] { return dialogWindow(); }, 5000);
    ASSERT_TRUE(dialog) << "no confirmation";
    clickAt(dialog->x + 30, dialog->y + 20);
    pause(600);
    shot("house-confirm");
    EXPECT_TRUE(houseWindow()) << "a click in the confirmation closed the house";
    EXPECT_TRUE(dialogWindow());
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitGone([&] { return dialogWindow(); }));
    pause(400);
    EXPECT_TRUE(houseWindow());

    // The save dialog of a life card: clicks inside it keep the house.
    const QPoint album = tabCentre(*house, 1);
    clickAt(album.x(), album.y());
    pause(500);
    shot("house-album-before-save");
    bool opened = false;
    // The save button sits at the bottom left of the first life card.
    for (int y = house->y + 230; y < house->y + 420 && !opened; y += 14) {
        clickAt(house->x + 60, y);
        opened = waitFor([&] { return dialogWindow(); }, 900).has_value();
    }
    ASSERT_TRUE(opened) << "no save dialog";
    dialog = dialogWindow();
    clickAt(dialog->x + dialog->width / 2, dialog->y + dialog->height / 2);
    pause(600);
    shot("house-save-dialog");
    EXPECT_TRUE(houseWindow()) << "a click in the save dialog closed the house";
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitGone([&] { return dialogWindow(); }));
    pause(400);
    EXPECT_TRUE(houseWindow());
}

TEST_F(HouseDesktop, EachTabInThreeLanguages)
{
    for (const char* lang : {"en", "ko", "ja"}) {
        start(lang);
        const auto house = openFromTray();
        ASSERT_TRUE(house) << lang;
        for (int tab = 0; tab < 4; ++tab) {
            const QPoint p = tabCentre(*house, tab);
            clickAt(p.x(), p.y());
            pause(500);
            ASSERT_TRUE(houseWindow()) << lang << " tab " << tab;
            shotOf(*house, QString("house-%1-tab%2").arg(lang).arg(tab));
            if (tab == 0) {
                // The furniture section lies below the cells.
                xdotool({"mousemove", QString::number(house->x + 220), QString::number(house->y + 400)});
                for (int i = 0; i < 25; ++i)
                    xdotool({"click", "5"});
                pause(400);
                shotOf(*house, QString("house-%1-furniture").arg(lang));
            }
        }
    }
}

// Friends and visits seen in the house: the visit album's guests in the same
// colours the visiting cat wears, and the friends tab scrolled with the house
// as one page.
TEST_F(HouseDesktop, FriendsAndVisitsInTheHouse)
{
    start("en", true);
    const auto house = openFromTray();
    ASSERT_TRUE(house);
    const QPoint album = tabCentre(*house, 1);
    clickAt(album.x(), album.y());
    pause(500);
    shotOf(*house, "house-en-visit-album");
    const QPoint friends = tabCentre(*house, 2);
    clickAt(friends.x(), friends.y());
    pause(500);
    shotOf(*house, "house-en-friends-top");
    xdotool({"mousemove", QString::number(house->x + 220), QString::number(house->y + 400)});
    for (int i = 0; i < 25; ++i)
        xdotool({"click", "5"});
    pause(400);
    shotOf(*house, "house-en-friends-scrolled");
    EXPECT_TRUE(houseWindow());
}
