// The status menu: its items in each language, the visit line and the sleep title.
#include "app/StatusMenu.h"
#include "cat/VisitEngine.h"
#include "platform/Defaults.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The menu reads the two fields through references, so a test can change a visit between two
// openings. isAway stays false even with an outbound visit set, so the line has to come from
// outbound() itself.
struct StubVisits final : VisitEngine {
    std::optional<Guest> g;
    std::optional<OutboundVisit> o;
    bool isAway(const std::optional<QDateTime>&) const override { return false; }
    const std::optional<OutboundVisit>& outbound() const override { return o; }
    const std::optional<Guest>& guest() const override { return g; }
};

// A fixed instant handed in as the current time, which makes the countdowns exact.
const QDateTime kNow = QDateTime::fromString("2026-05-01T12:00:00Z", Qt::ISODate);

// The end is counted from kNow: zero ends the visit at that very moment and a negative value has
// it over already.
Guest guestUntil(double seconds, const QString& alias = "Mimi")
{
    Guest g;
    g.friendId = "f1";
    g.alias = alias;
    g.arrivedAt = kNow.addSecs(-60);
    g.until = kNow.addMSecs(qint64(seconds * 1000));
    return g;
}

OutboundVisit awayFor(double seconds, const QString& alias = "Nabi")
{
    OutboundVisit v;
    v.id = "v1";
    v.friendId = "f2";
    v.alias = alias;
    v.sentAt = kNow.addSecs(-60);
    // Going through milliseconds keeps fractions of a second that whole seconds would lose.
    v.returnAt = kNow.addMSecs(qint64(seconds * 1000));
    return v;
}

class StatusMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The shared defaults outlive a test, so they are pointed at a file in this test's
        // directory; a language set by one test does not reach the next.
        Defaults::resetShared(dir.filePath("defaults.json"));
    }
    QTemporaryDir dir;
};

TEST_F(StatusMenuTest, CountdownFormats)
{
    // Parts of a second round up before the split: 59.2 becomes 60 and shows as 1:00, 3599.5
    // becomes 3600 and gains an hour field. 3725 is 3600 + 2 * 60 + 5. Time past the end stays at
    // zero.
    const std::pair<double, const char*> cases[] = {
        {3725, "1:02:05"}, {65, "1:05"}, {0, "0:00"}, {-5, "0:00"}, {59.2, "1:00"},
        {3599.5, "1:00:00"}, {3600, "1:00:00"}, {36000, "10:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(visitCountdown(seconds), text) << seconds;
}

TEST_F(StatusMenuTest, VisitLineMinutesCountdownAndPrecedence)
{
    // Minutes left round up, never below one.
    EXPECT_EQ(visitLine(guestUntil(10), {}, kNow), "Mimi's cat is visiting · 1 more min");
    // 61 seconds are just over one minute, so they count as two.
    EXPECT_EQ(visitLine(guestUntil(61), {}, kNow), "Mimi's cat is visiting · 2 more min");
    EXPECT_EQ(visitLine({}, awayFor(3725), kNow), "Visiting Nabi · back in 1:02:05");
    EXPECT_EQ(visitLine({}, awayFor(65), kNow), "Visiting Nabi · back in 1:05");
    // A guest staying wins over the own cat away.
    EXPECT_EQ(visitLine(guestUntil(120), awayFor(65), kNow), "Mimi's cat is visiting · 2 more min");
    // Over: the away line, then nothing.
    EXPECT_EQ(visitLine(guestUntil(0), awayFor(65), kNow), "Visiting Nabi · back in 1:05");
    // The end instant itself counts as over: with zero seconds left the away visit gives no line
    // either.
    EXPECT_EQ(visitLine(guestUntil(-1), awayFor(0), kNow), std::nullopt);
    EXPECT_EQ(visitLine({}, {}, kNow), std::nullopt);
    // An alias shows as typed: its ampersand is not a mnemonic.
    EXPECT_EQ(visitLine(guestUntil(30, "Tom & Jerry"), {}, kNow), "Tom && Jerry's cat is visiting · 1 more min");
}

TEST_F(StatusMenuTest, ItemsShortcutsAndStatesInEachLanguage)
{
    struct Lang {
        const char* tag;
        QStringList titles;
    };
    const Lang langs[] = {
        {"en", {"Call the Cat", "Put to Sleep", "Ask the Cat", "Settings…", "Quit"}},
        {"ko", {"고양이 부르기", "재우기", "고양이에게 물어보기", "설정…", "종료"}},
        {"ja", {"ねこを呼ぶ", "寝かせる", "ねこに聞く", "設定…", "終了"}},
    };
    for (const Lang& lang : langs) {
        // The language has to be set before the menu is built, since the titles are compared right
        // after build.
        Defaults::shared().setString("language", lang.tag);
        // Empty actions and no visit engine are accepted; the visit line then stays hidden.
        StatusMenu menu({}, nullptr);
        QMenu* m = menu.build(false);
        const QList<QAction*> items = m->actions();
        ASSERT_EQ(items.size(), 8);
        // The visit line keeps its place at index 0 even while hidden, so the indexes of the other
        // items do not depend on a visit.
        EXPECT_EQ(items[0], menu.visitItem());
        EXPECT_FALSE(items[0]->isEnabled());
        EXPECT_FALSE(items[0]->isVisible());
        EXPECT_TRUE(items[4]->isSeparator());
        EXPECT_TRUE(items[6]->isSeparator());
        // Indexes 0, 4 and 6 are left out: the visit line and the two separators.
        const QStringList titles = {items[1]->text(), items[2]->text(), items[3]->text(), items[5]->text(),
                                    items[7]->text()};
        EXPECT_EQ(titles, lang.titles) << lang.tag;
        EXPECT_EQ(items[2], menu.sleepItem());
        // Shortcuts are the same in each language, unlike the titles.
        EXPECT_EQ(items[1]->shortcut(), QKeySequence("Ctrl+Alt+C"));
        EXPECT_EQ(items[2]->shortcut(), QKeySequence("Ctrl+Alt+S"));
        EXPECT_TRUE(items[3]->shortcut().isEmpty());
        EXPECT_EQ(items[5]->shortcut(), QKeySequence("Ctrl+,"));
        EXPECT_EQ(items[7]->shortcut(), QKeySequence("Ctrl+Q"));
    }
}

TEST_F(StatusMenuTest, SleepTitleFollowsTheStateAndActionsRunAfterTheMenuCloses)
{
    // The sleep state lives here, not in the menu, which learns it through build and retitleSleep.
    bool asleep = false;
    int calls = 0;
    StatusMenu::Actions actions;
    actions.callCat = [&] { ++calls; };
    actions.toggleSleep = [&] { asleep = !asleep; };
    StatusMenu menu(std::move(actions), nullptr);
    menu.build(true);
    EXPECT_EQ(menu.sleepItem()->text(), "Wake Up");
    menu.build(false);
    EXPECT_EQ(menu.sleepItem()->text(), "Put to Sleep");

    // First round: asleep is false, stays false through trigger, turns true in processEvents, and
    // the title becomes Wake Up. The second round leads back to false.
    for (const char* expected : {"Wake Up", "Put to Sleep"}) {
        const bool before = asleep;
        menu.sleepItem()->trigger();
        EXPECT_EQ(asleep, before); // queued: runs once the menu has closed
        QCoreApplication::processEvents();
        menu.retitleSleep(asleep);
        EXPECT_EQ(menu.sleepItem()->text(), expected);
    }
    EXPECT_FALSE(asleep);
    // Index 1 is the item that calls the cat. Its action is queued too, so the events must run
    // before the count is read.
    menu.menu()->actions()[1]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(StatusMenuTest, VisitLineIsReadWhenTheMenuIsAboutToShow)
{
    StubVisits visits;
    StatusMenu menu({}, &visits);
    // The menu's clock is replaced by kNow, the base of awayFor, so 65 seconds read exactly 1:05.
    menu.now = [] { return kNow; };
    QMenu* m = menu.build(false);
    // The visit begins after build, so its text can only come from a fresh look when aboutToShow
    // fires. Emitting the signal by hand spares opening a real popup.
    visits.o = awayFor(65, "R&B");
    emit m->aboutToShow();
    EXPECT_TRUE(menu.visitItem()->isVisible());
    EXPECT_FALSE(menu.visitItem()->isEnabled());
    EXPECT_EQ(menu.visitItem()->text(), "Visiting R&&B · back in 1:05");
    visits.o.reset();
    emit m->aboutToShow();
    EXPECT_FALSE(menu.visitItem()->isVisible());
}

TEST_F(StatusMenuTest, RebuildingKeepsAnOpenMenuAliveUntilTheLoopRuns)
{
    StatusMenu menu({}, nullptr);
    // QPointer turns null when its object is destroyed, which lets the test watch the old menu
    // without owning it.
    QPointer<QMenu> first = menu.build(false);
    menu.build(false);
    EXPECT_TRUE(first); // may be on screen right now
    // Asking for DeferredDelete by type carries out pending deleteLater calls without entering an
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
}

} // namespace
