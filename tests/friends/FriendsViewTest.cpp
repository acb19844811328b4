// The friends tab's widgets on the offscreen platform: real stores on a held
// transport, a fake visit engine and a scripted file chooser.
#include "friends/view/FriendBackupSection.h"
#include "friends/view/FriendRow.h"
#include "friends/view/FriendsView.h"
#include "friends/view/VisitStatus.h"
#include "platform/SafeFile.h"
#include "tests/friends/TabFakes.h"
#include "tests/support/PauseMeter.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace tabtest;

namespace {

// Adds the tab's other collaborators to the store fixture. The view gets raw pointers to the
// store, the visits and the chooser, so each view must be gone before any of them is replaced or
// destroyed.
class ViewTest : public StoreTest {
protected:
    FriendsView::Parts parts(int iterations = FriendBackup::kMinIterations)
    {
        FriendsView::Parts p;
        p.store = store.get();
        p.visits = &visits;
        p.chooser = &chooser;
        p.siteBase = "https://example.test/";
        p.maxReceivePerDay = 3;
        p.look = [] { return std::make_pair(std::optional<QString>("tabby"), std::optional<QString>()); };
        p.iterations = iterations;
        return p;
    }
    std::unique_ptr<FriendsView> view(int iterations = FriendBackup::kMinIterations)
    {
        auto v = std::make_unique<FriendsView>(parts(iterations));
        v->resize(440, 900);
        v->show();
        return v;
    }

    // Accepts null, so a row that was not found counts as not shown. An EXPECT_FALSE on it
    // therefore does not prove that the widget exists.
    static bool shown(QWidget* w) { return w && w->isVisible(); }

    FakeVisits visits;
    FakeChooser chooser;
};

// One view goes through all the states, so each step also checks that the open page follows a
// change in the store without being rebuilt.
TEST_F(ViewTest, EmptyInvitationsOnlyAndAtTheLimit)
{
    auto v = view();
    EXPECT_EQ(v->countLabel()->text(), "Friends 0 / 3");
    EXPECT_TRUE(shown(v->emptyLabel()));
    EXPECT_TRUE(v->invitePill()->isEnabled());
    EXPECT_TRUE(v->joinPill()->isEnabled());
    EXPECT_FALSE(shown(v->fullLabel()));
    EXPECT_FALSE(shown(v->form()));
    EXPECT_FALSE(shown(v->messageLabel()));
    EXPECT_TRUE(shown(v->visitStatus()));
    EXPECT_TRUE(shown(v->backup()));

    // The alias holds markup so that a label guessing its text format would treat it as rich text;
    // the loop below requires plain text of every label in the row.
    addInvite("<b>Mimi</b>", "MWDR-AAAA-BBBB");
    EXPECT_FALSE(shown(v->emptyLabel()));
    EXPECT_EQ(v->countLabel()->text(), "Friends 0 / 3");
    QWidget* row = v->inviteRow("MWDR-AAAA-BBBB");
    ASSERT_TRUE(shown(row));
    // Outside text is plain text, and the code can be selected.
    for (QLabel* l : row->findChildren<QLabel*>())
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
    auto* code = row->findChild<QLabel*>("inviteCode");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text(), "MWDR-AAAA-BBBB");
    EXPECT_TRUE(code->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Copy link: the clipboard (not the selection) and the row's mark.
    QTest::mouseClick(row->findChild<QPushButton*>("inviteCopyLink"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), "https://example.test/invite/#MWDR-AAAA-BBBB");
    EXPECT_TRUE(shown(row->findChild<QLabel*>("inviteCopied")));

    // Pending invitations take up places too: two friends and one invitation reach the limit of 3,
    // so both pills go grey while the label still counts friends only, "2 / 3".
    addFriends({"Tom", "Kiki"});
    EXPECT_EQ(v->countLabel()->text(), "Friends 2 / 3");
    EXPECT_FALSE(v->invitePill()->isEnabled());
    EXPECT_FALSE(v->joinPill()->isEnabled());
    EXPECT_TRUE(shown(v->fullLabel()));
    EXPECT_EQ(v->fullLabel()->text(), "You can have up to 3 friends.");

    // Withdrawing the invitation takes its row away.
    QTest::mouseClick(row->findChild<QPushButton*>("inviteCancel"), Qt::LeftButton);
    EXPECT_FALSE(v->inviteRow("MWDR-AAAA-BBBB"));
    // With the invitation gone only two of the three places are taken, and a new one may be made.
    EXPECT_TRUE(v->invitePill()->isEnabled());
}

TEST_F(ViewTest, FormShowsItsErrorAndStaysOpen)
{
    auto v = view();
    QTest::mouseClick(v->joinPill(), Qt::LeftButton);
    ASSERT_TRUE(shown(v->form()));
    EXPECT_TRUE(shown(v->codeField()));
    EXPECT_EQ(v->submitPill()->text(), "Accept");
    QTest::keyClicks(v->codeField(), "MWDR-XXXX-XXXX");
    QTest::keyClicks(v->aliasField(), "Mimi");
    QTest::mouseClick(v->submitPill(), Qt::LeftButton);
    // The transport holds the request until the test answers it, so the state in between can be
    // examined: no second submit, but the form can still be cancelled.
    EXPECT_FALSE(v->submitPill()->isEnabled());
    EXPECT_TRUE(v->formCancelPill()->isEnabled());
    ASSERT_EQ(transport->calls.size(), 1u);
    EXPECT_EQ(transport->calls[0].params.value("code"), "MWDR-XXXX-XXXX");
    // The answer is delivered within this call, which is why the checks below need no waiting.
    transport->answerError(0, FriendsError::invalidCode);
    EXPECT_TRUE(shown(v->form()));
    EXPECT_TRUE(v->submitPill()->isEnabled());
    EXPECT_TRUE(shown(v->messageLabel()));
    EXPECT_EQ(v->messageLabel()->text(), "That code is wrong, already used, or expired.");
    EXPECT_EQ(v->messageLabel()->textFormat(), Qt::PlainText);
    // The alias survives a refused code, so the user only has to correct the code.
    EXPECT_EQ(v->aliasField()->text(), "Mimi");

    // The create form has no code field.
    QTest::mouseClick(v->invitePill(), Qt::LeftButton);
    EXPECT_FALSE(shown(v->codeField()));
    EXPECT_TRUE(v->aliasField()->text().isEmpty());
    EXPECT_FALSE(shown(v->messageLabel()));
}

TEST_F(ViewTest, RenameRemoveAndRowsKeepTheirState)
{
    addFriends({"Tom", "Kiki"});
    auto v = view();
    // The ids are taken up front because positions in the list shift once a friend is removed.
    const QString tom = store->friends()[0].id;
    const QString kiki = store->friends()[1].id;
    FriendRow* row = v->row(tom);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->aliasLabel()->text(), "Tom");
    EXPECT_TRUE(row->sendPill()->accessibleName().contains("Tom"));

    QTest::mouseClick(row->renamePill(), Qt::LeftButton);
    ASSERT_TRUE(shown(row->renameField()));
    EXPECT_EQ(row->renameField()->text(), "Tom");
    // The field opens with the current alias in it; the selection makes the typed name replace
    // "Tom" instead of adding to it.
    row->renameField()->selectAll();
    QTest::keyClicks(row->renameField(), "Tommy");

    // Removing another friend re-renders the list; this row keeps its rename text.
    QTest::mouseClick(v->row(kiki)->removePill(), Qt::LeftButton);
    EXPECT_FALSE(v->row(kiki));
    EXPECT_EQ(store->friends().size(), 1);
    // Compares pointers: the row must be the same widget as before, since a rebuilt one would lose
    // the open editor and its text.
    EXPECT_EQ(v->row(tom), row);
    EXPECT_TRUE(row->model().editing());
    EXPECT_EQ(row->renameField()->text(), "Tommy");

    QTest::keyClick(row->renameField(), Qt::Key_Return);
    EXPECT_FALSE(shown(row->renameField()));
    EXPECT_EQ(row->aliasLabel()->text(), "Tommy");
    // A second store built from the saved data shows that the rename was written out and not just
    // changed in memory.
    EXPECT_EQ(makeStore()->friends()[0].alias, "Tommy");
}

TEST_F(ViewTest, SendPillGreyedWhileSendingAndBlockersExplained)
{
    addFriends({"Tom"});
    auto v = view();
    FriendRow* row = v->row(store->friends()[0].id);
    QTest::mouseClick(row->sendPill(), Qt::LeftButton);
    ASSERT_EQ(visits.sends.size(), 1u);
    EXPECT_FALSE(row->sendPill()->isEnabled());
    // The pill is disabled while the first send is running, so this click must not start another.
    QTest::mouseClick(row->sendPill(), Qt::LeftButton);
    EXPECT_EQ(visits.sends.size(), 1u);
    visits.finishSend(0, VisitError::of(VisitError::Kind::network));
    EXPECT_TRUE(row->sendPill()->isEnabled());
    EXPECT_EQ(row->statusLabel()->text(), "Please check your internet connection.");

    // The engine sends the cat away: every row follows at once.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The fake sends no signal by itself. Its fields are filled first and changed() is emitted
    // afterwards, so that the view finds the complete new state when it reads them.
    visits.outboundVisit = OutboundVisit{"v", row->model().friendId(), "Tom", now, now.addSecs(1800)};
    visits.blocker = VisitError::of(VisitError::Kind::away);
    emit visits.changed();
    EXPECT_FALSE(row->sendPill()->isEnabled());
    // The reason for the block takes the place of the network error left over from the failed
    // send.
    EXPECT_EQ(row->statusLabel()->text(), "Already out visiting");
    EXPECT_TRUE(shown(v->visitStatus()->awayLabel()));
    EXPECT_TRUE(v->visitStatus()->awayLabel()->text().startsWith("Visiting Tom"));
    EXPECT_FALSE(shown(v->visitStatus()->guestLabel()));

    // The accept-guests box writes through.
    QCheckBox* box = v->visitStatus()->acceptBox();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->text(), "Accept guests (up to 3 a day, one at a time)");
    box->click();
    EXPECT_FALSE(visits.accept);
}

TEST_F(ViewTest, ShowingRunsARoundAtOnceAndHidingStopsIt)
{
    // The invitation has to exist before the view is shown, because a round asks only about
    // pending ones. `base` leaves out whatever calls the setup made, so the round's request is the
    // one at index `base`.
    addInvite("Mimi", "MWDR-AAAA-BBBB");
    const size_t base = transport->calls.size();
    auto v = view();
    ASSERT_EQ(transport->calls.size(), base + 1);
    EXPECT_EQ(transport->calls.back().params.value("action"), "invite_status");
    v->hide();
    // Hiding does not discard a request already on its way: its answer still turns the invitation
    // into a friend and sets the message.
    transport->answerOk(base, {{"accepted", true}, {"send", token('x')}});
    EXPECT_EQ(v->model().message(), "You're now friends with Mimi!");
    v->show();
    // The count stays at base + 1 because the only invitation was used up, so showing the view
    // again has no status to request.
    EXPECT_EQ(transport->calls.size(), base + 1); // nothing left to ask after
    EXPECT_TRUE(v->row(store->friends()[0].id));
}

TEST_F(ViewTest, ExportThenRestoreWithWrongAndRightPasswords)
{
    addFriends({"Tom", "Kiki"});
    auto v = view();
    FriendBackupSection* b = v->backup();
    // The scripted chooser returns this path, so no real dialog opens.
    chooser.saveAnswer = dir.filePath("friends.json");
    QTest::mouseClick(b->exportPill(), Qt::LeftButton);
    ASSERT_TRUE(shown(b->panel()));
    EXPECT_EQ(b->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(b->passwordField()->placeholderText(), "Password (8+ characters; it can't be recovered)");
    QTest::keyClicks(b->passwordField(), "longenough");
    QTest::mouseClick(b->actionPill(), Qt::LeftButton);
    // The sealing runs in the background; the message and the closed panel can be checked only
    // once the model is no longer busy.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !b->model().busy(); }, 10000));
    EXPECT_EQ(b->messageLabel()->text(), "Backup file saved.");
    EXPECT_FALSE(shown(b->panel()));
    // Success empties the password field, whereas the failed restore further down keeps its text
    // so that it can be corrected.
    EXPECT_TRUE(b->passwordField()->text().isEmpty());

    // Restore into an empty list.
    store->remove(store->friends()[0].id);
    store->remove(store->friends()[0].id);
    chooser.openAnswer = dir.filePath("friends.json");
    QTest::mouseClick(b->importPill(), Qt::LeftButton);
    EXPECT_EQ(b->passwordField()->placeholderText(), "The password you set for the backup");
    QTest::keyClicks(b->passwordField(), "wrongpass");
    QTest::mouseClick(b->actionPill(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !b->model().busy(); }, 10000));
    EXPECT_EQ(b->messageLabel()->text(), "Wrong password, or the file is damaged.");
    EXPECT_EQ(b->passwordField()->text(), "wrongpass");
    EXPECT_TRUE(store->friends().isEmpty());

    // The wrong password is still in the field, and typing without clearing it would add to it.
    b->passwordField()->clear();
    QTest::keyClicks(b->passwordField(), "longenough");
    b->model().setPassword("longenough");
    // Return in the password field starts the action just as the pill does.
    QTest::keyClick(b->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !b->model().busy(); }, 10000));
    EXPECT_EQ(b->messageLabel()->text(), "Restored 2 friends.");
    EXPECT_EQ(v->rows().size(), 2);
    EXPECT_EQ(v->countLabel()->text(), "Friends 2 / 3");
}

TEST_F(ViewTest, TheWindowKeepsBeatingDuringASlowRestore)
{
    addFriends({"Tom"});
    // Sealed with the highest iteration count so that opening the file takes long enough to notice
    // a blocked window. The view itself is set up with the lowest count, so the slow restore
    // depends on the count stored in the file.
    const QByteArray sealed = FriendBackup::seal(store->friends(), "longenough", {}, FriendBackup::kMaxIterations);
    ASSERT_TRUE(SafeFile::write(dir.filePath("slow.json"), sealed));
    // Taken out after sealing, so that the restore has one friend to bring back.
    store->remove(store->friends()[0].id);
    auto v = view();
    FriendBackupSection* b = v->backup();
    chooser.openAnswer = dir.filePath("slow.json");
    b->model().open(BackupSectionModel::Mode::restore);
    b->model().setPassword("longenough");

    // Started just before the click so that building and showing the view does not count as a
    // pause.
    const PauseMeter meter(5);
    QTest::mouseClick(b->actionPill(), Qt::LeftButton);
    // The click has returned and the work is still going on, so it was not done inside the click
    // handler.
    EXPECT_TRUE(b->model().busy());
    EXPECT_FALSE(b->actionPill()->isEnabled());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !b->model().busy(); }, 20000));
    const qint64 total = meter.elapsed();
    const qint64 worst = meter.longest();
    EXPECT_EQ(b->messageLabel()->text(), "Restored 1 friends.");
    EXPECT_GT(total, 100); // the derivation really ran
    // The two limits belong together: a derivation on the main thread would give one pause about
    // as long as the whole run, for example 400 of 400 ms, and could not pass both.
    EXPECT_LT(worst, 50) << "longest main-thread pause " << worst << " ms of " << total << " ms";
    RecordProperty("longest_pause_ms", int(worst));
}

// In the house the tab is one page inside the house's scroll area: it has no
// scrolling box of its own and grows to its whole content, so the outer area
// scrolls it down to its last section.
TEST_F(ViewTest, ScrollsAsOnePageInsideTheHousesScrollArea)
{
    addFriends({"Tom", "Kiki"});
    addInvite("Momo", "MWDR-7K3P-Q9XZ");
    QScrollArea house;
    // The area stretches the page to its own width but not below the page's minimum size; the
    // excess height is what makes the area scroll.
    house.setWidgetResizable(true);
    house.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Kept much lower than the page, so there is something to scroll.
    house.resize(440, 320);
    // The scroll area takes ownership in setWidget(), hence the plain pointer.
    auto* v = new FriendsView(parts());
    house.setWidget(v);
    house.show();
    QCoreApplication::processEvents();

    EXPECT_TRUE(v->findChildren<QAbstractScrollArea*>().isEmpty()) << "an inner scrolling box";
    EXPECT_GE(v->height(), v->minimumSizeHint().height());
    QScrollBar* bar = house.verticalScrollBar();
    // Without a scroll range the final check would pass or fail without any scrolling, so the test
    // stops here.
    ASSERT_GT(bar->maximum(), 0) << "the page is taller than the house's view";
    const QRect backup(v->backup()->mapTo(v, QPoint(0, 0)), v->backup()->size());
    EXPECT_LE(backup.bottom(), v->height()) << "the last section is laid out, not cut";
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    // The section's last pixel row, at height - 1, is mapped into the viewport, since its first
    // row alone could show while the rest is cut off.
    const QPoint seen = v->backup()->mapTo(house.viewport(), QPoint(0, v->backup()->height() - 1));
    EXPECT_TRUE(house.viewport()->rect().contains(seen)) << "scrolled to the end, the backup section shows";
}

// Every language, the states a user meets: nothing is cut off in the house's
// width. With MEWDRIFT_SHOT_DIR set, each state is also saved as a picture.
TEST_F(ViewTest, NothingClippedInThreeLanguages)
{
    const QString shots = qEnvironmentVariable("MEWDRIFT_SHOT_DIR");
    // Measures one state of the page. Buttons need at least their preferred width, labels need
    // enough height for their text, and neither may reach past the right edge.
    auto check = [&](FriendsView& v, const QString& name) {
        QWidget* page = &v;
        // Lets pending layout work finish so that the height asked for next fits the current
        // content; the second call applies the new size before anything is measured.
        QCoreApplication::processEvents();
        // As in the house's scroll area: the whole height the page needs.
        v.resize(440, std::max(v.heightForWidth(440), v.minimumSizeHint().height()));
        QCoreApplication::processEvents();
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
            // Visibility is judged relative to the page, so parts hidden inside it are skipped
            // whatever the state of the window around it.
            if (!b->isVisibleTo(page))
                continue;
            const QRect r(b->mapTo(page, QPoint(0, 0)), b->size());
            EXPECT_GE(b->width(), b->sizeHint().width()) << name.toStdString() << ": " << b->text().toStdString();
            EXPECT_LE(r.right(), page->width()) << name.toStdString() << ": " << b->text().toStdString();
        }
        for (QLabel* l : page->findChildren<QLabel*>()) {
            if (!l->isVisibleTo(page) || l->text().isEmpty())
                continue;
            const QRect r(l->mapTo(page, QPoint(0, 0)), l->size());
            EXPECT_LE(r.right(), page->width()) << name.toStdString() << ": " << l->text().toStdString();
            // A wrapping label needs more height the narrower it is, so its need is worked out at
            // the width it actually got.
            const int need = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
            EXPECT_GE(l->height(), need) << name.toStdString() << ": " << l->text().toStdString();
            // Wrapped labels are left out because they may be narrower than their preferred width
            // and still show all their text.
            if (!l->wordWrap()) {
                EXPECT_GE(l->width(), l->sizeHint().width()) << name.toStdString() << ": " << l->text().toStdString();
            }
        }
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            page->grab().save(shots + "/" + name + ".png");
        }
    };

    for (const QString lang : {"en", "ko", "ja"}) {
        // Set before the views of this round are built, so that their texts are created in this
        // language.
        Defaults::shared().setString("language", lang);
        // The store still holds the friends and invitations of the previous language. They are
        // removed through it first, because a new store would load them again from the saved data.
        while (!store->friends().isEmpty())
            store->remove(store->friends()[0].id);
        while (!store->pending().isEmpty())
            store->cancelInvite(store->pending()[0].code);
        // Replacing the store is possible only here, where the views of the previous round are
        // gone and nothing points to the old one.
        store = makeStore(10);
        {
            // The inner scope ends this view before the friends are added, so the empty state and
            // the full one are measured on separate views.
            auto v = view();
            check(*v, "friends-" + lang + "-empty");
        }
        // The second alias is twelve wide characters, which presses harder on the row's width than
        // "Tom" does.
        addFriends({"Tom", QString::fromUtf8("\u304d\u306a\u3053\u306e\u306d\u3053\u3055\u3093\u3068\u3082\u3060\u3061"),
                    });
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A cat away, a guest in the house and a blocked send are set together so that all their
        // texts compete for space at once. No signal is needed, as the view is built afterwards.
        visits.outboundVisit = OutboundVisit{"v", store->friends()[0].id, "Tom", now, now.addSecs(1500)};
        visits.guestNow = Guest{store->friends()[1].id, "Kiki", std::nullopt, std::nullopt, now, now.addSecs(600)};
        visits.blocker = VisitError::of(VisitError::Kind::away);
        auto v = view();
        addInvite("Mimi", "MWDR-7K3P-Q9XZ");
        // Copying the link makes the row show its copied mark, so that is measured as well.
        QTest::mouseClick(v->inviteRow("MWDR-7K3P-Q9XZ")->findChild<QPushButton*>("inviteCopyLink"), Qt::LeftButton);
        QTest::mouseClick(v->joinPill(), Qt::LeftButton);
        v->model().setAlias("Kiki");
        v->model().submit();
        // The last index is used because calls pile up on the same transport over the three
        // languages.
        transport->answerError(transport->calls.size() - 1, FriendsError::invalidCode);
        check(*v, "friends-" + lang + "-list");

        // Opening the panel on top of the list state gives the tallest of the three pages. Nothing
        // in this test writes the file chosen below, so the run cannot restore anything.
        v->backup()->model().open(BackupSectionModel::Mode::restore);
        chooser.openAnswer = dir.filePath("nothing-here.json");
        v->backup()->model().run();
        check(*v, "friends-" + lang + "-backup");
        // The fake outlives the loop; without these resets the next language's empty state would
        // start with a visit and a guest.
        visits.outboundVisit.reset();
        visits.guestNow.reset();
        visits.blocker.reset();
    }
    // The language is a shared setting, and the other tests here compare English texts.
    Defaults::shared().setString("language", "en");
}

} // namespace
