// The cat house's views under the offscreen platform: header and tabs, the
// wardrobe with its furniture section, the album with the visit album, the
// settings, and the save and share actions.
#include "house/AlbumView.h"
#include "house/CatHouseView.h"
#include "house/CatHouseWindow.h"
#include "house/DesktopFurnitureShelf.h"
#include "house/HouseLinks.h"
#include "house/HouseWidgets.h"
#include "house/SettingsView.h"
#include "house/WardrobeView.h"

#include "cat/CatStore.h"
#include "cat/FurnitureManager.h"
#include "config/SharedConfig.h"
#include "config/look/ChoiceBar.h"
#include "config/look/Colors.h"
#include "friends/FriendStore.h"
#include "friends/FriendsTransport.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// An in-memory shelf whose set of ids can be read straight from a test. Its image() gives a null
// picture, so a view built on it must cope with furniture that has no image.
class FakeShelf : public FurnitureShelf {
public:
    QSet<QString> placedIds;
    QSet<QString> placed() const override { return placedIds; }
    // The set changes before the signal goes out, so a listener that calls placed() in response
    // sees the new state. The signal is sent even when the call changed nothing, such as placing
    // an id twice.
    void setPlaced(const QString& id, bool on) override
    {
        if (on)
            placedIds.insert(id);
        else
            placedIds.remove(id);
        emit placedChanged();
    }
    QImage image(const QString&) const override { return {}; }
};

// Hands out a copy of the entries, so a test may replace them between two views without touching
// what an earlier caller received.
class FakeLog : public VisitLogSource {
public:
    QList<VisitLogEntry> entries;
    QList<VisitLogEntry> log() const override { return entries; }
};

// The fields serve both ways: a test sets controller to decide whether the update controls exist,
// then reads automatic and checks to see what the view's clicks did.
class FakeUpdater : public UpdateControls {
public:
    bool controller = true;
    bool automatic = true;
    int checks = 0;
    bool hasController() const override { return controller; }
    bool automaticallyChecks() const override { return automatic; }
    void setAutomaticallyChecks(bool on) override { automatic = on; }
    void checkNow() override { ++checks; }
    QString version() const override { return "1.2.3"; }
};

// Drops every call without running Done, so a request stays unanswered and no test reaches the
// network.
class NoTransport : public FriendsTransport {
public:
    void call(const Params&, QObject*, Done) override {}
};

// Builds id, nickname and date from one number. The day is i % 28 + 1, which is valid in any
// month: 0 gives 1 January, 3 gives 4 January, 27 gives 28 January. At 28 it starts again at day
// 1, so a larger number means a newer visit only below 28.
VisitLogEntry entry(int i, const QString& direction, const QString& outcome, std::optional<QString> coat = {})
{
    return VisitLogEntry{QString("id-%1").arg(i), "F", QString("Nick%1").arg(i), direction,
                         QDateTime(QDate(2025, 1, i % 28 + 1), QTime(12, 0)), outcome, coat, {}};
}

// Brings the widgets to rest after a change. The deferred deletions are sent by hand because
// processEvents() does not carry them out when no event loop is running; the last pass handles
// whatever those deletions posted. Checks on rebuilt or laid out widgets come after this call.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

class HouseViews : public ::testing::Test {
protected:
    // The shared defaults must point at this test's own file before the store is built on them, or
    // the store would start from other data. The hooks stand in for dialogs and the browser, which
    // would otherwise wait for a user or leave the process.
    void SetUp() override
    {
        Defaults::resetShared(dir.filePath("defaults.json"));
        Defaults::shared().setString("language", "en");
        CatStore::Config c;
        c.growth = SharedConfig::behavior().growth;
        c.coats = SharedConfig::sprites().coats;
        c.skins = SharedConfig::skins().skins;
        store = std::make_unique<CatStore>(Defaults::shared(), c);
        store->setCoat("nero");
        store->setSkinChangesLeft(1);
        confirms = 0;
        // Counts the question and gives the answer held in confirmAnswer at that moment, so a test
        // can decline one click and accept the next.
        HouseWidgets::hooks().confirmChange = [this](QWidget*) {
            ++confirms;
            return confirmAnswer;
        };
        opened.clear();
        HouseWidgets::hooks().openUrl = [this](const QUrl& u) { opened << u; };
        // An empty path means the user cancelled, so a test that expects a file has to put its own
        // hook here first.
        HouseWidgets::hooks().choosePngPath = [](QWidget*, const QString&) -> std::optional<QString> { return {}; };
        failures.clear();
        HouseWidgets::hooks().saveFailed = [this](QWidget*, const QString& why) { failures << why; };
    }

    // Runs after the test's local views are gone but while the store and the folder still exist,
    // so late events and deletions do not meet a destroyed store.
    void TearDown() override { settle(); }

    // Declared first and so destroyed last: the store goes away before the folder that holds its
    // defaults file is removed.
    QTemporaryDir dir;
    std::unique_ptr<CatStore> store;
    int confirms = 0;
    bool confirmAnswer = true;
    QList<QUrl> opened;
    QStringList failures;
};

// Starts from nero with one change left. A declined question costs nothing, a click on the worn
// coat does not even ask, and an accepted one takes the count from 1 to 0 and runs the callback
// once. After that the other coats cannot be clicked.
TEST_F(HouseViews, WardrobeAsksBeforeSpendingTheOneChange)
{
    int changed = 0;
    WardrobeView view(*store, [&] { ++changed; }, nullptr);
    view.resize(392, 800);
    settle();
    EXPECT_EQ(view.hintText(), L10n::format(L10n::t("house.skin.hint"), 1));
    ASSERT_TRUE(view.cell("cheese"));
    EXPECT_TRUE(view.cell("nero")->selected());

    // Declining changes nothing.
    confirmAnswer = false;
    view.cell("cheese")->click();
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(store->coat(), "nero");
    EXPECT_EQ(changed, 0);

    // The current coat does nothing and asks nothing.
    view.cell("nero")->click();
    EXPECT_EQ(confirms, 1);

    confirmAnswer = true;
    view.cell("cheese")->click();
    EXPECT_EQ(confirms, 2);
    EXPECT_EQ(store->coat(), "cheese");
    EXPECT_EQ(store->skinChangesLeft(), 0);
    EXPECT_EQ(changed, 1);
    // The hint and the cells are read only after the events have run, so the test does not depend
    // on the view redrawing inside the click.
    settle();
    EXPECT_EQ(view.hintText(), L10n::t("house.skin.none"));
    EXPECT_TRUE(view.cell("cheese")->selected());
    EXPECT_TRUE(view.cell("nero")->blocked());
    EXPECT_FALSE(view.cell("nero")->isEnabled());
}

// Uses whatever the shared catalogue holds instead of fixed ids. A skin that needs more than 0
// lives must stay off when clicked, while one never worn before goes on without a question, even
// with no changes left.
TEST_F(HouseViews, WardrobeSkinsFreeFirstLockedDoNothing)
{
    const auto& skins = SharedConfig::skins().skins;
    const SkinCatalog::Skin* open = nullptr;
    const SkinCatalog::Skin* locked = nullptr;
    // The conditional picks which pointer to assign, so each ends on the last skin of its kind. A
    // skin without an unlock rule, or with a rule of another type, counts as open.
    for (const auto& s : skins)
        (s.unlock && s.unlock->type == "lives" && s.unlock->value > 0 ? locked : open) = &s;
    ASSERT_TRUE(open && locked);
    store->setSkinChangesLeft(0);
    int changed = 0;
    WardrobeView view(*store, [&] { ++changed; }, nullptr);
    settle();
    const QString openId = QString::fromStdString(open->id);
    const QString lockedId = QString::fromStdString(locked->id);
    EXPECT_FALSE(view.cell(lockedId)->unlocked());
    view.cell(lockedId)->click();
    EXPECT_FALSE(store->equippedSkin());

    // Never worn: free, without an alert, at 0 changes left.
    view.cell(openId)->click();
    EXPECT_EQ(confirms, 0);
    EXPECT_EQ(store->equippedSkin(), openId);
    EXPECT_EQ(changed, 1);
    settle();
    EXPECT_TRUE(view.cell(openId)->selected());
}

// With an empty catalogue the view must leave the section out, and the test ends there. Otherwise
// one click places the first item and a second stows it, checked both in the shelf and in the
// button's text.
TEST_F(HouseViews, FurnitureSectionPlacesAndStows)
{
    FakeShelf shelf;
    WardrobeView view(*store, [] {}, &shelf);
    const auto& items = SharedConfig::skins().furniture.items;
    if (items.empty()) {
        EXPECT_FALSE(view.furniture());
        return;
    }
    ASSERT_TRUE(view.furniture());
    const QString id = QString::fromStdString(items.front().id);
    // The same pointer is read after each click, so the section has to relabel its button in place
    // and not replace it.
    QAbstractButton* b = view.furniture()->button(id);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->text(), L10n::t("furniture.place"));
    b->click();
    EXPECT_TRUE(shelf.placedIds.contains(id));
    EXPECT_EQ(b->text(), L10n::t("furniture.stow"));
    b->click();
    EXPECT_FALSE(shelf.placedIds.contains(id));

    // Without the furniture link no section is shown.
    WardrobeView bare(*store, [] {}, nullptr);
    EXPECT_FALSE(bare.furniture());
}

// Goes through three states: no lives and no visits, lives without visits, and visits without
// lives. The visit album is absent in the first, present but hidden in the second and filled in
// the third.
TEST_F(HouseViews, AlbumEmptyLivesNewestFirstAndTheVisitAlbum)
{
    FakeLog log;
    {
        AlbumView view(*store, &log);
        EXPECT_TRUE(view.findChild<QLabel*>("albumEmpty"));
        EXPECT_FALSE(view.visitAlbum());
    }
    QList<AlbumEntry> album;
    // Lives are stored in rising order, 1 to 3, while the cards are expected in falling order from
    // the top, so the view itself has to turn them round.
    for (int i = 1; i <= 3; ++i)
        album << AlbumEntry{i, "mackerel", 2.0 * i, QDateTime::currentDateTimeUtc(), {}, {}};
    store->setAlbum(album);
    {
        AlbumView view(*store, &log);
        EXPECT_FALSE(view.findChild<QLabel*>("albumEmpty"));
        EXPECT_TRUE(view.findChild<QLabel*>("albumHint"));
        QList<QWidget*> cards;
        // The dot is escaped and the start anchored, so only the cards match and not widgets whose
        // names merely contain the word.
        for (QWidget* w : view.findChildren<QWidget*>(QRegularExpression("^lifeCard\\.")))
            cards << w;
        ASSERT_EQ(cards.size(), 3);
        std::sort(cards.begin(), cards.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        view.resize(400, 2000);
        view.show();
        settle();
        // Positions mean something only once the view has been shown and laid out, so the order
        // from top to bottom is taken here. The height of 2000 leaves room for all three cards.
        std::sort(cards.begin(), cards.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        EXPECT_EQ(cards[0]->objectName(), "lifeCard.3");
        EXPECT_EQ(cards[2]->objectName(), "lifeCard.1");
        EXPECT_FALSE(view.visitAlbum()->isVisibleTo(&view)); // an empty log shows nothing
    }
    // An empty album with visits: the visit album, no hint.
    store->setAlbum({});
    // The helper dates these 2, 3 and 4 January, oldest first, so the newest, id-3, must come out
    // at the head of the list.
    log.entries = {entry(1, "sent", "nobody"), entry(2, "sent", "played"), entry(3, "received", "visited", "cheese")};
    AlbumView view(*store, &log);
    EXPECT_FALSE(view.findChild<QLabel*>("albumHint"));
    ASSERT_TRUE(view.visitAlbum());
    const QList<VisitLogEntry> shown = view.visitAlbum()->shown();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.first().id, "id-3");
    QWidget* nobody = view.findChild<QWidget*>("visitCard.id-1");
    QWidget* played = view.findChild<QWidget*>("visitCard.id-2");
    ASSERT_TRUE(nobody && played);
    // A visit that met nobody gets a card with a summary but no save button; the one that was
    // played has the button.
    EXPECT_FALSE(nobody->findChild<QPushButton*>("frameSave"));
    EXPECT_TRUE(played->findChild<QPushButton*>("frameSave"));
    EXPECT_EQ(nobody->findChild<QLabel*>("visitSummary")->text(), L10n::format(L10n::t("visit.album.nobody"), "Nick1"));
    EXPECT_EQ(view.findChild<QWidget*>("visitCard.id-3")->findChild<QLabel*>("visitSummary")->text(),
              L10n::format(L10n::t("visit.album.received"), "Nick3"));
}

// Takes one card through four outcomes: written, cancelled, refused by folder permissions and
// refused because the path is a folder. Only the refusals may reach the saveFailed hook.
TEST_F(HouseViews, SavingACardWritesItOrSaysWhyNot)
{
    store->setAlbum({AlbumEntry{12, "nero", 3, QDateTime::currentDateTimeUtc(), 2, 1}});
    AlbumView view(*store, nullptr);
    const AlbumEntry e = store->album().first();

    QString proposed;
    // The cards folder does not exist yet, so this save succeeds only if the missing folder is
    // created on the way.
    const QString target = dir.filePath("cards/mine.png");
    HouseWidgets::hooks().choosePngPath = [&](QWidget*, const QString& name) -> std::optional<QString> {
        proposed = name;
        return target;
    };
    view.save(e);
    EXPECT_EQ(proposed, "mewdrift-life-12.png");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first four bytes of the PNG signature, which shows that a real picture was written and
    // not just an empty file.
    EXPECT_TRUE(f.readAll().startsWith("\x89PNG"));
    EXPECT_TRUE(failures.isEmpty());

    // Cancelled: nothing written, nothing said.
    HouseWidgets::hooks().choosePngPath = [](QWidget*, const QString&) -> std::optional<QString> { return {}; };
    view.save(e);
    EXPECT_TRUE(failures.isEmpty());

    // A folder that cannot take the file: the user hears of it.
    QDir(dir.path()).mkdir("locked");
    // Read and enter, but not write: the missing sub folder cannot be created inside, so the save
    // has to fail.
    QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    HouseWidgets::hooks().choosePngPath = [&](QWidget*, const QString&) -> std::optional<QString> {
        return dir.filePath("locked/sub/card.png");
    };
    // Permission bits do not hold back root, for whom the folder still counts as writable. The
    // save may then succeed, so the failure is demanded only from ordinary users.
    const bool root = QFileInfo(dir.filePath("locked")).isWritable();
    view.save(e);
    if (!root) {
        ASSERT_EQ(failures.size(), 1);
        EXPECT_FALSE(failures.first().isEmpty());
    }
    // Gives the write permission back, so the clean-up of dir does not meet a read-only folder.
    QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A path that is a folder fails for every user.
    HouseWidgets::hooks().choosePngPath = [&](QWidget*, const QString&) -> std::optional<QString> { return dir.path(); };
    // Emptied first, because the count of 1 below must come from this save alone, whether or not
    // the one before it failed.
    failures.clear();
    view.save(e);
    EXPECT_EQ(failures.size(), 1);
}

// The flag passed to share() picks the service: false opens the X page, true the Threads page. The
// hook collects the addresses, so the second share is the last of two.
TEST_F(HouseViews, SharingOpensThePostingPageInTheCurrentLanguage)
{
    store->setAlbum({AlbumEntry{2, "nero", 3, QDateTime::currentDateTimeUtc(), {}, {}}});
    Defaults::shared().setString("language", "ja");
    AlbumView view(*store, nullptr);
    view.share(store->album().first(), false);
    ASSERT_EQ(opened.size(), 1);
    // Compared fully encoded, because the page address sits percent-encoded inside the query. The
    // link has to be the last parameter and lead to the Japanese page, the site base plus "ja/".
    const QString address = opened.first().toString(QUrl::FullyEncoded);
    EXPECT_TRUE(address.startsWith(FrameShare::xIntent + "?text="));
    EXPECT_TRUE(address.endsWith("&url=" + FrameShare::percentEncode(FrameShare::siteBase + "ja/")));
    EXPECT_TRUE(opened.first().query(QUrl::FullyDecoded).contains(QString::fromUtf8("#ミュードリフト #Mewdrift")));

    FakeLog log;
    log.entries = {entry(1, "received", "visited")};
    VisitAlbumView visits(&log, *store);
    visits.share(log.entries.first(), true);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened.last().toString().startsWith(FrameShare::threadsIntent));
    // The visitor's nickname belongs to the local album and must not travel in the posted text.
    // Decoding first makes sure an encoded form would not slip past the check.
    EXPECT_FALSE(opened.last().toString(QUrl::FullyDecoded).contains("Nick1"));
}

// Clicks each control and looks for the effect where it is kept: in the store, in the shared
// defaults, in the updater or in a counter. The links capture locals by reference, so those are
// declared before the views that call them.
TEST_F(HouseViews, SettingsWriteThrough)
{
    int optOuts = 0;
    bool trusted = false;
    int requests = 0;
    SettingsView::Links links;
    links.optOut = [&] { ++optOuts; };
    links.trusted = [&] { return trusted; };
    links.requestAccess = [&] { ++requests; };
    FakeUpdater updater;

    // Values the settings do not know must still leave one segment chosen: the unknown language
    // falls back to the first, the unknown personality to the second.
    store->setLanguage("xx");
    store->setPersonality("grumpy");
    SettingsView view(*store, &updater, links);
    EXPECT_EQ(view.versionLabel()->text(), "Version 1.2.3");
    EXPECT_EQ(view.languageBar()->selection(), 0); // English
    EXPECT_EQ(view.personalityBar()->selection(), 1); // normal
    // One click has to reach three places, the store, the saved defaults and the language L10n
    // answers with, or parts of the program would disagree about it.
    view.languageBar()->segments()[1]->click();
    EXPECT_EQ(store->language(), "ko");
    EXPECT_EQ(Defaults::shared().stringValue("language"), "ko");
    EXPECT_EQ(L10n::lang(), Lang::ko);
    view.personalityBar()->segments()[2]->click();
    EXPECT_EQ(store->personality(), "naughty");

    // Opting out is reported once, when the switch goes off. Switching it on again must not
    // report, so the count stays at 1 after both clicks.
    view.telemetrySwitch()->click();
    EXPECT_FALSE(store->telemetryEnabled());
    EXPECT_EQ(optOuts, 1);
    view.telemetrySwitch()->click();
    EXPECT_TRUE(store->telemetryEnabled());
    EXPECT_EQ(optOuts, 1);

    ASSERT_TRUE(view.autoUpdateSwitch());
    EXPECT_TRUE(view.autoUpdateSwitch()->isChecked());
    view.autoUpdateSwitch()->click();
    EXPECT_FALSE(updater.automatic);
    view.checkButton()->click();
    EXPECT_EQ(updater.checks, 1);

    // Not trusted: the grant button; granted later: the text within one poll.
    view.show();
    EXPECT_TRUE(view.grantButton()->isVisible());
    EXPECT_FALSE(view.grantedLabel()->isVisible());
    view.grantButton()->click();
    EXPECT_EQ(requests, 1);
    trusted = true;
    // Nothing tells the view that trust was granted; it finds out by asking links.trusted again.
    // The wait is one poll interval plus 1500 ms of slack for a slow machine.
    EXPECT_TRUE(testsupport::waitUntil([&] { return view.grantedLabel()->isVisible(); }, SettingsView::kTrustPollMs + 1500));
    EXPECT_FALSE(view.grantButton()->isVisible());

    // Without an update controller: the version alone.
    updater.controller = false;
    SettingsView plain(*store, &updater, links);
    EXPECT_FALSE(plain.autoUpdateSwitch());
    EXPECT_FALSE(plain.checkButton());
    EXPECT_FALSE(plain.findChild<QCheckBox*>("house.hideShare"));
    // The language is Korean since the click above, so the text is built through L10n here, while
    // the first view could be compared with plain English.
    EXPECT_EQ(plain.versionLabel()->text(), L10n::format(L10n::t("house.version"), "1.2.3"));
}

// Follows one view through its header, a scrolled album, a change of tabs, hiding and an incoming
// code. The segments run wardrobe 0, album 1, friends 2, settings 3.
TEST_F(HouseViews, HeaderTabsScrollAndIncomingCodes)
{
    // Five hours past the end of the journey. Were journeyHours 100, the label would start with
    // 105.0 while the bar stops at its maximum.
    store->setActiveSeconds(3600.0 * (SharedConfig::behavior().growth.journeyHours + 5));
    FakeLog log;
    // Twelve visit cards make the album taller than the view, which gives the scroll bar a range;
    // without one the scroll check would prove nothing.
    for (int i = 0; i < 12; ++i)
        log.entries << entry(i, "sent", "played");
    int feeds = 0;
    CatHouseView::Links links;
    links.feed = [&] { ++feeds; };
    links.visits = &log;
    CatHouseView view(*store, links);
    view.resize(440, 620);
    view.show();
    settle();
    EXPECT_EQ(view.progress()->value(), view.progress()->maximum()); // full, not beyond
    EXPECT_TRUE(view.hoursLabel()->text().startsWith(
        QString::number(SharedConfig::behavior().growth.journeyHours + 5, 'f', 1)));
    view.feedButton()->click();
    EXPECT_EQ(feeds, 1);

    view.tabBar()->segments()[1]->click();
    settle();
    EXPECT_EQ(view.tab(), CatHouseView::Album);
    EXPECT_TRUE(qobject_cast<AlbumView*>(view.content()));
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    view.tabBar()->segments()[3]->click();
    settle();
    EXPECT_TRUE(qobject_cast<SettingsView*>(view.content()));
    view.tabBar()->segments()[1]->click();
    settle();
    // The album was left at its bottom, so 0 shows that coming back to a tab starts at the top.
    // The bar is fetched again from the view instead of relying on the earlier pointer.
    EXPECT_EQ(view.scrollArea()->verticalScrollBar()->value(), 0);

    // The tab survives hiding and showing.
    view.hide();
    view.show();
    settle();
    EXPECT_EQ(view.tab(), CatHouseView::Album);

    // Clearing the code must leave the user on the tab they are reading; only a real code leads to
    // the friends tab.
    view.incomingCode(std::nullopt);
    EXPECT_EQ(view.tab(), CatHouseView::Album);
    view.incomingCode(QString("MWDR-ABCD-EFGH"));
    EXPECT_EQ(view.tab(), CatHouseView::Friends);
    EXPECT_EQ(view.content()->objectName(), "friendsSlot");
}

// Covers three duties of the window: it follows the friend store's incoming code, it closes on a
// press elsewhere, and it can tell its own dialogs from other windows. The friend store is
// declared before the window, so it outlives it.
TEST_F(HouseViews, WindowOpensOnTheFriendsTabForAPendingCodeAndOwnsItsDialogs)
{
    FriendsConfig config;
    config.endpoint = "http://127.0.0.1:9/";
    config.freeLimit = 10;
    config.aliasMax = 20;
    config.timeoutSeconds = 1;
    FriendStore friends(Defaults::shared(), config, std::make_shared<NoTransport>());
    // Set before the window exists, so the window has to look for a waiting code when it is built
    // and not just react to later changes.
    friends.setIncomingCode(QString("MWDR-ABCD-EFGH"));
    CatHouseView::Links links;
    links.friends = &friends;
    CatHouseWindow house(*store, links);
    EXPECT_EQ(house.view().tab(), CatHouseView::Friends);
    house.view().setTab(CatHouseView::Wardrobe);
    friends.setIncomingCode(std::nullopt);
    EXPECT_EQ(house.view().tab(), CatHouseView::Wardrobe);
    // After the user has moved to another tab, a new code brings the friends tab back, while
    // clearing the old one did not.
    friends.setIncomingCode(QString("MWDR-ABCD-EFGK"));
    EXPECT_EQ(house.view().tab(), CatHouseView::Friends);

    // Keeps the callback instead of watching the pointer, so a test can fire a press itself. An
    // empty onPress means that watching has been switched off.
    struct Presses final : PressMonitor {
        void watch(std::function<void()> f) override { onPress = std::move(f); }
        std::function<void()> onPress;
    };
    auto owned = std::make_unique<Presses>();
    // Platform takes over ownership in the next line, so this plain pointer is the test's way to
    // the monitor until it is replaced at the end.
    Presses* presses = owned.get();
    Platform::setPressMonitor(std::move(owned));
    house.presentNear({100, 100});
    // Presenting a window that is already shown must not install a second filter, so the count
    // stays at 1.
    house.presentNear({200, 100});
    EXPECT_EQ(house.installedFilters(), 1);
    ASSERT_TRUE(presses->onPress) << "presses anywhere are watched while shown";
    // A press where none of our windows is (the bare desktop) closes it.
    QCursor::setPos(-5000, -5000);
    presses->onPress();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !house.isVisible(); }, 2000));
    EXPECT_FALSE(presses->onPress) << "still watching after closing";
    house.presentNear({200, 100});
    EXPECT_EQ(house.size(), QSize(440, 620));

    // The dialogs are shown because windowHandle() is null until a native window exists. Ownership
    // has to hold through two levels, a box on the house and a dialog on that box, while a window
    // without a parent is a stranger. A null handle counts as owned. Declared after their parents,
    // the dialogs are also destroyed before them.
    QMessageBox box(&house);
    box.show();
    QWidget inner(&box, Qt::Dialog);
    inner.show();
    QWidget stranger(nullptr, Qt::Tool);
    stranger.show();
    EXPECT_TRUE(house.owns(house.windowHandle()));
    EXPECT_TRUE(house.owns(box.windowHandle()));
    EXPECT_TRUE(house.owns(inner.windowHandle()));
    EXPECT_TRUE(house.owns(nullptr));
    EXPECT_FALSE(house.owns(stranger.windowHandle()));
    house.hide();
    EXPECT_EQ(house.installedFilters(), 0);
    EXPECT_FALSE(presses->onPress) << "still watching after hiding";
    Platform::setPressMonitor(nullptr);
}

// Reads the names a screen reader would get and compares them with the Korean strings, then
// switches to Japanese while the same view stays open.
TEST_F(HouseViews, AssistiveNamesFollowTheLanguage)
{
    Defaults::shared().setString("language", "ko");
    store->setLanguage("ko");
    CatHouseView::Links links;
    links.settings.trusted = [] { return false; };
    CatHouseView view(*store, links);
    view.setTab(CatHouseView::Settings);
    settle();
    const auto name = [](QObject* o) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
        return a ? a->text(QAccessible::Name) : QString("<none>");
    };
    const QStringList tabs{"house.tab.wardrobe", "house.tab.album", "house.tab.friends", "house.tab.settings"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(name(view.tabBar()->segments()[i]), L10n::text(tabs[i], Lang::ko).value());
    EXPECT_EQ(name(view.feedButton()), L10n::text("house.feed", Lang::ko).value());
    auto* settings = qobject_cast<SettingsView*>(view.content());
    ASSERT_TRUE(settings);
    EXPECT_EQ(name(settings->telemetrySwitch()), L10n::text("house.telemetry", Lang::ko).value());
    EXPECT_EQ(name(settings->grantButton()), L10n::text("house.grant", Lang::ko).value());
    // A language is listed under its own name in its own script, so this text is spelled out and
    // not looked up as a translation.
    EXPECT_EQ(name(settings->languageBar()->segments()[1]), QString::fromUtf8("한국어"));

    // A change of language renames them without reopening.
    store->setLanguage("ja");
    Defaults::shared().setString("language", "ja");
    settle();
    EXPECT_EQ(name(view.tabBar()->segments()[0]), L10n::text("house.tab.wardrobe", Lang::ja).value());
    // Fetched again because the change of language may replace the tab's content, which would
    // leave the earlier pointer dangling.
    settings = qobject_cast<SettingsView*>(view.content());
    ASSERT_TRUE(settings);
    EXPECT_EQ(name(settings->telemetrySwitch()), L10n::text("house.telemetry", Lang::ja).value());
}

// Draws three languages by four tabs, twelve pictures in all, and saves each under a name such as
// house-offscreen-ko-tab1.png. Language and store are set before each view is built.
TEST_F(HouseViews, EveryTabDrawsInEveryLanguage)
{
    // Grabs kept for review under build-test/shots.
    const QString shots = testsupport::binaryDir() + "/shots";
    QDir().mkpath(shots);
    store->setAlbum({AlbumEntry{1, "cheese", 150.5, QDateTime::currentDateTimeUtc(), 3, 7}});
    FakeLog log;
    log.entries = {entry(1, "received", "visited", "cheese"), entry(2, "sent", "nobody")};
    FakeShelf shelf;
    for (const char* lang : {"en", "ko", "ja"}) {
        Defaults::shared().setString("language", lang);
        store->setLanguage(lang);
        CatHouseView::Links links;
        links.visits = &log;
        links.furniture = &shelf;
        links.settings.trusted = [] { return false; };
        CatHouseView view(*store, links);
        view.resize(440, 620);
        view.show();
        for (int tab = 0; tab < 4; ++tab) {
            view.setTab(tab);
            settle();
            const QImage img = view.grab().toImage();
            img.save(QString("%1/house-offscreen-%2-tab%3.png").arg(shots, lang).arg(tab));
            // Something besides the cream background is drawn under the tab bar.
            int inked = 0;
            for (int y = 200; y < 600; y += 4)
                for (int x = 20; x < 420; x += 4)
                    inked += (img.pixel(x, y) & 0xFFFFFF) != (Colors::cream().rgb() & 0xFFFFFF);
            if (tab != CatHouseView::Friends) {
                EXPECT_GT(inked, 200) << lang << " tab " << tab;
            }
        }
    }
}

// Runs the wardrobe against the real manager, joined by the shelf. Manager, shelf and view are
// declared in that order, so each outlives the one that uses it.
TEST_F(HouseViews, TheDesktopFurnitureThroughTheShelf)
{
    const FurnitureCatalog& catalog = SharedConfig::skins().furniture;
    ASSERT_FALSE(catalog.items.empty());
    FurnitureManager manager(catalog, Defaults::shared(), 2);
    DesktopFurnitureShelf shelf(manager);
    const QString id = QString::fromStdString(catalog.items.front().id);
    EXPECT_FALSE(shelf.image(id).isNull());
    int changes = 0;
    QObject::connect(&shelf, &FurnitureShelf::placedChanged, [&] { ++changes; });
    WardrobeView view(*store, [] {}, &shelf);
    ASSERT_TRUE(view.furniture());
    QAbstractButton* b = view.furniture()->button(id);
    ASSERT_TRUE(b);
    // The item may already stand on the desktop at the start, so the checks are made against this
    // value. If it was not placed, the first click must place it and offer to stow it; the second
    // click must bring the first state back.
    const bool was = shelf.placed().contains(id);
    b->click();
    EXPECT_EQ(manager.placed().count(id) == 1, !was);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(b->text(), L10n::t(was ? "furniture.place" : "furniture.stow"));
    b->click();
    EXPECT_EQ(manager.placed().count(id) == 1, was);
}
