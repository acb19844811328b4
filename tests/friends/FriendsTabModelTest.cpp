// The friends tab's models on fake stores: forms, incoming codes, copying,
// the refresh loop, friend rows, the visit status texts and the backup section.
#include "friends/view/BackupSectionModel.h"
#include "friends/view/FriendRowModel.h"
#include "friends/view/FriendsTabModel.h"
#include "platform/SafeFile.h"
#include "tests/friends/TabFakes.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace tabtest;

namespace {

const QString kSite = "https://example.test/";

// The tests build the model when they need it, not in SetUp, because some must put invitations or
// an incoming code into the store before a model exists.
class TabModelTest : public StoreTest {
protected:
    // The copy callback writes to the fixture's clipboard, so no test touches the system one. It
    // captures this, so the model must not outlive the fixture; the tests keep it in a local
    // pointer, which goes first.
    std::unique_ptr<FriendsTabModel> model()
    {
        return std::make_unique<FriendsTabModel>(*store, kSite, [this](const QString& t) { clipboard = t; });
    }
    QString clipboard;
};

// Two different sums are at work. The count text takes friends alone, while the limit takes
// friends plus open invitations, since each invitation may still turn into a friend.
TEST_F(TabModelTest, CountEmptyAndLimitFollowFriendsPlusInvitations)
{
    auto m = model();
    EXPECT_EQ(m->countText(), "Friends 0 / 3");
    EXPECT_TRUE(m->showsEmpty());
    EXPECT_FALSE(m->atLimit());

    addInvite("Mimi", "MWDR-AAAA-BBBB");
    EXPECT_FALSE(m->showsEmpty());
    EXPECT_EQ(m->countText(), "Friends 0 / 3"); // invitations are not friends

    addFriends({"Tom", "Kiki"});
    EXPECT_EQ(m->countText(), "Friends 2 / 3");
    // Two friends and Mimi's open invitation make 3, so the limit is reached although the text
    // above reads 2 / 3.
    EXPECT_TRUE(m->atLimit());
    EXPECT_EQ(m->fullText(), "You can have up to 3 friends.");
}

// errorText gets only the error and reads the alias from the model. The store reports a blank
// alias as invalidCode too, so the model looks at the alias to choose between the nickname text
// and the wrong-code text.
TEST_F(TabModelTest, ErrorTable)
{
    auto m = model();
    struct Case {
        FriendsError error;
        QString alias;
        QString text;
    };
    // The alias matters for invalidCode, where blank covers tabs, line breaks and the wide space
    // U+3000 as well as an empty string. noMailbox has no text of its own here and shares the one
    // for server.
    const Case cases[] = {
        {FriendsError::network, "Mimi", "Please check your internet connection."},
        {FriendsError::limit, "Mimi", "Too many tries. Please wait a bit."},
        {FriendsError::server, "Mimi", "Something went wrong. Please try again soon."},
        {FriendsError::noMailbox, "Mimi", "Something went wrong. Please try again soon."},
        {FriendsError::full, "Mimi", "You can have up to 3 friends."},
        {FriendsError::invalidCode, "Mimi", "That code is wrong, already used, or expired."},
        {FriendsError::invalidCode, "", "Please enter a nickname."},
        {FriendsError::invalidCode, " \t ", "Please enter a nickname."},
        // A lone line break is blank to the store too.
        {FriendsError::invalidCode, "\n", "Please enter a nickname."},
        {FriendsError::invalidCode, QString::fromUtf8("\u3000"), "Please enter a nickname."},
    };
    for (const Case& c : cases) {
        m->setAlias(c.alias);
        EXPECT_EQ(m->errorText(c.error), c.text) << friendsErrorName(c.error) << " " << c.alias.toStdString();
    }
}

// The model does not refuse a blank alias itself. It submits, turns busy, and gets the refusal
// back from the store without a request going out.
TEST_F(TabModelTest, BlankAliasCreateFailsWithTheFormOpen)
{
    auto m = model();
    m->open(FriendsTabModel::Mode::create);
    m->setAlias("\n");
    m->submit();
    EXPECT_TRUE(m->busy());
    // No request exists that the test could answer, so the refusal has to arrive through the event
    // loop. ASSERT stops here on a timeout, as the checks below mean nothing while the model is
    // busy.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m->busy(); }));
    EXPECT_EQ(m->message(), "Please enter a nickname.");
    EXPECT_EQ(m->mode(), FriendsTabModel::Mode::create);
    EXPECT_EQ(m->alias(), "\n");
    EXPECT_TRUE(transport->calls.empty());
}

// A failed join has to leave the form, code and nickname in place, so that the user can correct
// one character without typing everything again.
TEST_F(TabModelTest, JoinWithAWrongCodeKeepsWhatWasTyped)
{
    auto m = model();
    m->open(FriendsTabModel::Mode::join);
    m->setCode("MWDR-XXXX-XXXX");
    m->setAlias("Mimi");
    m->submit();
    m->submit(); // a second press while busy sends nothing
    ASSERT_EQ(transport->calls.size(), 1u);
    // The fake transport delivers the answer within this call, so the model's state can be checked
    // on the next line without waiting.
    transport->answerError(0, FriendsError::invalidCode);
    EXPECT_FALSE(m->busy());
    EXPECT_EQ(m->message(), "That code is wrong, already used, or expired.");
    EXPECT_EQ(m->mode(), FriendsTabModel::Mode::join);
    EXPECT_EQ(m->code(), "MWDR-XXXX-XXXX");
    EXPECT_EQ(m->alias(), "Mimi");
}

// Both kinds of submit close the form, but they report differently: a create shows its result as a
// pending invitation and leaves the message empty, while a join has only the message to show for
// it.
TEST_F(TabModelTest, SuccessfulSubmitsCloseTheForm)
{
    auto m = model();
    m->open(FriendsTabModel::Mode::create);
    m->setAlias("Mimi");
    m->submit();
    transport->answerOk(0, {{"code", "MWDR-AAAA-BBBB"}, {"expires_at", "2099-01-01T00:00:00Z"}});
    EXPECT_FALSE(m->mode());
    EXPECT_TRUE(m->message().isEmpty());
    ASSERT_EQ(store->pending().size(), 1);
    EXPECT_EQ(store->pending()[0].code, "MWDR-AAAA-BBBB");

    m->open(FriendsTabModel::Mode::join);
    m->setCode("MWDR-CCCC-DDDD");
    m->setAlias("  Tom  ");
    m->submit();
    // The index counts requests since the start of the test, whatever their kind: the create was
    // 0, so this join is 1.
    transport->answerOk(1, {{"send", token('z')}});
    EXPECT_FALSE(m->mode());
    EXPECT_EQ(m->message(), "You're now friends with Tom!"); // the alias as stored
    EXPECT_FALSE(m->busy());
}

// Closing the form does not call back the request. The model stays busy until the answer comes,
// and an error is still shown, now without a form.
TEST_F(TabModelTest, CancelDuringSubmitStillTakesTheAnswer)
{
    auto m = model();
    m->open(FriendsTabModel::Mode::join);
    m->setCode("MWDR-CCCC-DDDD");
    m->setAlias("Tom");
    m->submit();
    m->closeForm();
    EXPECT_FALSE(m->mode());
    EXPECT_TRUE(m->busy());
    transport->answerError(0, FriendsError::network);
    EXPECT_FALSE(m->busy());
    EXPECT_EQ(m->message(), "Please check your internet connection.");
}

// An incoming code replaces a half-filled create form and clears its nickname. The code is taken
// out of the store in both outcomes, so a code refused for a full list does not come up again
// later.
TEST_F(TabModelTest, IncomingCodeOpensTheJoinFormOrSaysFull)
{
    auto m = model();
    m->open(FriendsTabModel::Mode::create);
    m->setAlias("half typ");
    store->setIncomingCode(QString("MWDR-LINK-CODE"));
    EXPECT_EQ(m->mode(), FriendsTabModel::Mode::join);
    EXPECT_EQ(m->code(), "MWDR-LINK-CODE");
    EXPECT_TRUE(m->alias().isEmpty());
    EXPECT_FALSE(store->incomingCode());

    addFriends({"a", "b", "c"});
    // The join form from the first half is still open. Without closing it, the check for no mode
    // below would see that old form and not the refusal.
    m->closeForm();
    store->setIncomingCode(QString("MWDR-LINK-AGAIN"));
    EXPECT_FALSE(m->mode());
    EXPECT_EQ(m->message(), "You can have up to 3 friends.");
    EXPECT_FALSE(store->incomingCode());
}

// The code is set before a model exists to hear of it, so the model has to look into the store
// when it is shown and not rely on the change alone.
TEST_F(TabModelTest, ACodeThatArrivedBeforeTheTabIsTakenWhenShown)
{
    store->setIncomingCode(QString("MWDR-EARLY-CODE"));
    auto m = model();
    m->setShown(true);
    EXPECT_EQ(m->mode(), FriendsTabModel::Mode::join);
    EXPECT_EQ(m->code(), "MWDR-EARLY-CODE");
    EXPECT_FALSE(store->incomingCode());
    m->setShown(false);
}

// The model takes the code from the store at once but keeps it aside while busy. When the answer
// comes, the create form closes first and the join form opens after it; in the reverse order the
// success would close the form just opened.
TEST_F(TabModelTest, ACodeArrivingDuringASubmitIsHeldUntilItEnds)
{
    auto m = model();
    m->open(FriendsTabModel::Mode::create);
    m->setAlias("Mimi");
    m->submit();
    store->setIncomingCode(QString("MWDR-LINK-CODE"));
    EXPECT_EQ(m->mode(), FriendsTabModel::Mode::create); // the submit still runs
    EXPECT_FALSE(store->incomingCode());
    transport->answerOk(0, {{"code", "MWDR-AAAA-BBBB"}, {"expires_at", "2099-01-01T00:00:00Z"}});
    EXPECT_EQ(m->mode(), FriendsTabModel::Mode::join);
    EXPECT_EQ(m->code(), "MWDR-LINK-CODE");
    // The nickname typed for the invitation must not carry over to the person behind the incoming
    // code.
    EXPECT_TRUE(m->alias().isEmpty());
}

// The mark is a single string, so a new copy replaces the old mark. It is compared as a whole: a
// test for a common beginning would light up the row "A" when "AB" was copied.
TEST_F(TabModelTest, CopyPutsPlainTextAndMarksOnlyThatRow)
{
    auto m = model();
    m->copyLink("AB");
    EXPECT_EQ(clipboard, "https://example.test/invite/#AB");
    // The mark is the code plus a letter for what was copied, here "AB" and "l" for the link.
    EXPECT_EQ(m->copied(), "ABl");
    EXPECT_TRUE(m->showsCopied("AB"));
    // One code that begins another does not share its mark.
    EXPECT_FALSE(m->showsCopied("A"));
    EXPECT_FALSE(m->showsCopied("ABC"));
    m->copyCode("ABC");
    EXPECT_EQ(clipboard, "ABC");
    EXPECT_TRUE(m->showsCopied("ABC"));
    EXPECT_FALSE(m->showsCopied("AB"));
    m->open(FriendsTabModel::Mode::join); // opening a form keeps the mark
    EXPECT_TRUE(m->showsCopied("ABC"));
}

TEST_F(TabModelTest, WithdrawingTheLastInvitationIsStoredAndEmptiesTheTab)
{
    auto m = model();
    addInvite("Mimi", "MWDR-AAAA-BBBB");
    m->cancelInvite("MWDR-AAAA-BBBB");
    EXPECT_TRUE(m->showsEmpty());
    // A second store shows what was really saved; the first one would look right even if the
    // change were only in memory.
    auto again = makeStore();
    EXPECT_TRUE(again->pending().isEmpty());
    // The one call was made by addInvite, so the withdrawal added none.
    EXPECT_TRUE(transport->calls.size() == 1u); // the server is not told
}

// A round asks about the open invitations one after the other, and the next request leaves only
// when the last is answered. The test steps through one round by hand, then lets the timer start
// later ones.
TEST_F(TabModelTest, RefreshRunsWhileShownOneRoundAtATime)
{
    addInvite("Mimi", "MWDR-AAAA-1111");
    addInvite("Kiki", "MWDR-AAAA-2222");
    auto m = model();
    // The interval is in milliseconds and is set before the tab is shown, so that the loop starts
    // with the short value.
    m->setRefreshInterval(30);
    // addInvite makes requests of its own, so the round's requests are counted from here.
    const size_t base = transport->calls.size();

    m->setShown(true); // the first round at once
    ASSERT_EQ(transport->calls.size(), base + 1);
    m->setShown(false);
    m->setShown(true); // back while the round still runs: no second round
    EXPECT_EQ(transport->calls.size(), base + 1);

    // This answer sends the question about the second invitation at once, without waiting for the
    // timer.
    transport->answerOk(base, {{"accepted", true}, {"send", token('x')}});
    ASSERT_EQ(transport->calls.size(), base + 2);
    transport->answerOk(base + 1, {{"accepted", true}, {"send", token('y')}});
    // Two accepted in one round: one message, naming the last.
    EXPECT_EQ(m->message(), "You're now friends with Kiki!");
    EXPECT_EQ(store->friends().size(), 2);

    // No invitations left: the next rounds ask nothing but keep coming.
    addInvite("Momo", "MWDR-AAAA-3333");
    // Taken after addInvite, whose own request would otherwise pass for a new round.
    const size_t before = transport->calls.size();
    ASSERT_TRUE(testsupport::waitUntil([&] { return transport->calls.size() > before; }, 2000));

    m->setShown(false);
    // Answering "not accepted" ends the running round but leaves Momo's invitation open. The
    // silence that follows is then due to the hidden tab and not to a lack of invitations to ask
    // about.
    transport->answerOk(transport->calls.size() - 1, {{"accepted", false}});
    const size_t hidden = transport->calls.size();
    // Five times the interval of 30, long enough for a timer still running to show itself.
    QTest::qWait(150);
    EXPECT_EQ(transport->calls.size(), hidden); // hidden: no round

    m->setShown(true);
    EXPECT_EQ(transport->calls.size(), hidden + 1); // shown again: a round at once
    m->setShown(false);
}

// Two requests are open when the model goes: the create and the refresh question. The store has to
// act on both answers, while the callbacks meant for the model must not reach the destroyed
// object.
TEST_F(TabModelTest, AnswersAfterTheTabIsGoneTouchNothing)
{
    auto m = model();
    m->open(FriendsTabModel::Mode::create);
    m->setAlias("Mimi");
    m->submit();
    addInvite("Kiki", "MWDR-AAAA-2222");
    m->setShown(true);
    m.reset();
    transport->answerOk(0, {{"code", "MWDR-AAAA-BBBB"}, {"expires_at", "2099-01-01T00:00:00Z"}});
    // The last request is the refresh question about Kiki. Her invitation becomes a friend and
    // Mimi's new one is stored, which gives the one pending and one friend below.
    transport->answerOk(transport->calls.size() - 1, {{"accepted", true}, {"send", token('x')}});
    EXPECT_EQ(store->pending().size(), 1); // the store still records what the server made
    EXPECT_EQ(store->friends().size(), 1);
}

// ---- friend rows and the status block

class RowTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the next two lines need its store.
        StoreTest::SetUp();
        addFriends({"Tom"});
        id = store->friends()[0].id;
    }
    // The callback stands for the cat's current look. Its two fixed values let the send test check
    // that they arrive as coat and skin, in that order.
    std::unique_ptr<FriendRowModel> row()
    {
        return std::make_unique<FriendRowModel>(*store, visits, id, [] {
            return std::make_pair(std::optional<QString>("tabby"), std::optional<QString>("ribbon"));
        });
    }
    FakeVisits visits;
    QString id;
    // A fixed time that is passed into each call, so that minutes and countdowns do not depend on
    // the real clock.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
};

// reason gives text only for blockers the user can wait out. The others still block but return
// nothing, which lets statusLine fall back to the note.
TEST_F(RowTest, ReasonTable)
{
    using K = VisitError::Kind;
    struct Case {
        std::optional<VisitError> blocker;
        std::optional<QString> text;
    };
    // Cooldown minutes round up and never go below 1: 59 s gives 1, 61 s gives 2, and half a
    // second or a time already 5 s past still gives 1.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {VisitError::cooldown(now.addSecs(59)), "You can send again in 1 min"},
        {VisitError::cooldown(now.addSecs(61)), "You can send again in 2 min"},
        {VisitError::cooldown(now.addMSecs(500)), "You can send again in 1 min"},
        {VisitError::cooldown(now.addSecs(-5)), "You can send again in 1 min"},
        {VisitError::of(K::away), "Already out visiting"},
        {VisitError::of(K::guestHome), "Can't send while a guest is here"},
        {VisitError::of(K::noFriend), std::nullopt},
        {VisitError::of(K::noMailbox), std::nullopt},
        {VisitError::of(K::network), std::nullopt},
        {VisitError::of(K::limit), std::nullopt},
        {VisitError::of(K::server), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FriendRowModel::reason(c.blocker, now), c.text)
            << (c.blocker ? int(c.blocker->kind) : -1);
}

// cooldown and away get the general text here, as their own wording comes from reason. noMailbox
// has a special text, unlike in the tab's error table, because inviting the friend again can help.
TEST_F(RowTest, SendErrorTable)
{
    using K = VisitError::Kind;
    const std::pair<K, QString> cases[] = {
        {K::limit, "Too many tries. Please wait a bit."},
        {K::network, "Please check your internet connection."},
        {K::noMailbox, "Couldn't find this friend's mailbox. If they reinstalled the app, invite them again."},
        {K::cooldown, "Something went wrong. Please try again soon."},
        {K::away, "Something went wrong. Please try again soon."},
        {K::server, "Something went wrong. Please try again soon."},
    };
    for (const auto& [kind, text] : cases)
        EXPECT_EQ(FriendRowModel::sendErrorText(VisitError::of(kind)), text) << int(kind);
}

// One line on the row serves two sources: the engine's current blocker and the note left by the
// last failed send. The test walks through which of them shows and when the note goes away.
TEST_F(RowTest, SendIsGuardedAndAFailureBecomesTheNote)
{
    auto r = row();
    EXPECT_TRUE(r->canSend(now));
    r->send();
    r->send(); // greyed while the engine works: no second send
    ASSERT_EQ(visits.sends.size(), 1u);
    EXPECT_EQ(visits.sends[0].friendId, id);
    EXPECT_EQ(visits.sends[0].coat, "tabby");
    EXPECT_EQ(visits.sends[0].skin, "ribbon");
    EXPECT_FALSE(r->canSend(now));

    visits.finishSend(0, VisitError::of(VisitError::Kind::noMailbox));
    EXPECT_TRUE(r->canSend(now));
    EXPECT_EQ(r->statusLine(now),
              "Couldn't find this friend's mailbox. If they reinstalled the app, invite them again.");

    // A blocker's reason wins over the note; one without a reason shows the note.
    visits.blocker = VisitError::of(VisitError::Kind::away);
    EXPECT_EQ(r->statusLine(now), "Already out visiting");
    EXPECT_FALSE(r->canSend(now));
    visits.blocker = VisitError::of(VisitError::Kind::noFriend);
    // A blocker without a text still disables sending; the line alone does not tell whether the
    // button works.
    EXPECT_FALSE(r->canSend(now));
    EXPECT_TRUE(r->statusLine(now).startsWith("Couldn't find"));

    // The next send clears the note; success leaves nothing to say.
    visits.blocker.reset();
    // The blocker was reset first, since send is guarded by the same conditions as canSend. The
    // note goes as soon as the send starts, before its result is known.
    r->send();
    EXPECT_TRUE(r->note().isEmpty());
    visits.finishSend(1, std::nullopt);
    EXPECT_TRUE(r->statusLine(now).isEmpty());
}

// The edited text is a draft: only save with a non-blank value reaches the store. The blocker set
// on the way stays for the rest of the test, so renaming and removing must work while sending is
// blocked.
TEST_F(RowTest, RenameSaveCancelAndRemove)
{
    auto r = row();
    r->beginRename();
    EXPECT_EQ(r->text(), "Tom");
    visits.blocker = VisitError::of(VisitError::Kind::away);
    EXPECT_TRUE(r->statusLine(now).isEmpty()); // hidden while renaming
    r->setText("Tommy");
    r->cancelRename();
    EXPECT_EQ(store->friends()[0].alias, "Tom");

    r->beginRename();
    r->setText(" \t");
    r->save(); // blank: unchanged, but rename mode ends
    EXPECT_FALSE(r->editing());
    EXPECT_EQ(store->friends()[0].alias, "Tom");

    r->beginRename();
    r->setText("Tommy");
    r->save();
    EXPECT_EQ(r->currentFriend()->alias, "Tommy");

    r->remove();
    // The row finds its friend in the store by id on each call, so after the removal it gets
    // nothing back and callers have to check for that.
    EXPECT_FALSE(r->currentFriend());
    EXPECT_TRUE(makeStore()->friends().isEmpty()); // stored at once
}

// Remaining times round up, so a line never reads zero while the visit lasts, and it disappears at
// the exact end time.
TEST_F(RowTest, StatusTexts)
{
    const OutboundVisit visit{"v1", id, "Tom", now.addSecs(-60), now.addSecs(125)};
    EXPECT_EQ(VisitStatusText::awayLine(visit, now), QString::fromUtf8("Visiting Tom \u00b7 back in 2:05"));
    // 125 s less 124.1 s leaves 0.9 s, shown as 0:01.
    EXPECT_EQ(VisitStatusText::awayLine(visit, now.addMSecs(124100)),
              QString::fromUtf8("Visiting Tom \u00b7 back in 0:01"));
    EXPECT_TRUE(VisitStatusText::awayLine(visit, visit.returnAt).isEmpty()); // gone at returnAt
    EXPECT_TRUE(VisitStatusText::awayLine(std::nullopt, now).isEmpty());

    Guest g{id, "Kiki", std::nullopt, std::nullopt, now, now.addSecs(30)};
    EXPECT_EQ(VisitStatusText::guestLine(g, now), "Kiki's cat is visiting · 1 more min");
    g.until = now.addSecs(601);
    // 601 s is just over ten minutes and so counts as 11.
    EXPECT_EQ(VisitStatusText::guestLine(g, now), "Kiki's cat is visiting · 11 more min");
    EXPECT_TRUE(VisitStatusText::guestLine(g, g.until).isEmpty());
    EXPECT_EQ(VisitStatusText::acceptTitle(3), "Accept guests (up to 3 a day, one at a time)");

    // Rounding up happens before the split into fields: 59.5 becomes 60 and shows 1:00, and 3661.5
    // becomes 3662 and shows 1:01:02. Hours appear from 3600 on, and negative values give 0:00.
    const std::pair<double, QString> clocks[] = {{0, "0:00"}, {0.2, "0:01"}, {59.5, "1:00"}, {3599, "59:59"},
                                                  {3600, "1:00:00"}, {3661.5, "1:01:02"}, {-3, "0:00"}};
    for (const auto& [s, text] : clocks)
        EXPECT_EQ(VisitControl::countdown(s), text) << s;
}

// ---- the backup section

class BackupModelTest : public StoreTest {
protected:
    std::unique_ptr<BackupSectionModel> model()
    {
        // The lowest iteration count allowed keeps the password step short in tests.
        return std::make_unique<BackupSectionModel>(*store, chooser, FriendBackup::kMinIterations);
    }
    // Waits for the background job by running the event loop. It also returns true at once if run
    // ended without starting a job, so tests that need a job check busy themselves.
    bool settle(BackupSectionModel& m)
    {
        return testsupport::waitUntil([&] { return !m.busy(); }, 10000);
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    // A failed ASSERT leaves only this helper, not the test that called it. The test goes on with
    // the failure recorded.
    void writeFile(const QString& name, const QByteArray& bytes) { ASSERT_TRUE(SafeFile::write(file(name), bytes)); }

    static QList<Friend> someOther()
    {
        const QDateTime since = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
        return {Friend{newFriendId(), "Kiki", token('k'), token('K'), since},
                Friend{newFriendId(), "Momo", token('m'), token('M'), since},
                Friend{newFriendId(), "Nana", token('n'), token('N'), since}};
    }

    FakeChooser chooser;
};

// The two refusals come at different times. An empty list is noticed inside run, while a short
// password comes back from the job and needs settle. Both come before the save dialog and keep the
// password.
TEST_F(BackupModelTest, ExportRefusals)
{
    auto m = model();
    m->open(BackupSectionModel::Mode::exportFile);
    m->setPassword("longenough");
    m->run(); // no friends: said at once, no dialog
    EXPECT_EQ(m->message(), "There are no friends to export.");
    EXPECT_EQ(m->password(), "longenough");
    EXPECT_EQ(chooser.saves, 0);

    // Without a friend the first refusal would win again and the password would not be looked at.
    addFriends({"Tom"});
    m->setPassword("1234567");
    m->run();
    ASSERT_TRUE(settle(*m));
    EXPECT_EQ(m->message(), "The password must be at least 8 characters.");
    EXPECT_EQ(chooser.saves, 0);
    EXPECT_EQ(m->mode(), BackupSectionModel::Mode::exportFile);
    EXPECT_EQ(m->password(), "1234567");
}

TEST_F(BackupModelTest, ExportCancelledWritesNothingAndChangesNothing)
{
    addFriends({"Tom"});
    auto m = model();
    m->open(BackupSectionModel::Mode::exportFile);
    m->setPassword("longenough");
    m->run();
    ASSERT_TRUE(settle(*m));
    // saveAnswer was left unset, which the fake reports as a cancelled dialog. The dialog was
    // still opened once, after the password had been accepted.
    EXPECT_EQ(chooser.saves, 1);
    EXPECT_EQ(chooser.lastProposed, QDir::homePath() + "/Mewdrift-friends.json");
    EXPECT_TRUE(m->message().isEmpty());
    EXPECT_EQ(m->password(), "longenough");
    EXPECT_EQ(m->mode(), BackupSectionModel::Mode::exportFile);
}

TEST_F(BackupModelTest, ExportWritesAUserOnlyBackupThatOpens)
{
    addFriends({"Tom", "Kiki"});
    chooser.saveAnswer = file("out.json");
    auto m = model();
    m->open(BackupSectionModel::Mode::exportFile);
    m->setPassword("longenough");
    m->run();
    EXPECT_TRUE(m->busy());
    ASSERT_TRUE(settle(*m));
    EXPECT_EQ(m->message(), "Backup file saved.");
    EXPECT_FALSE(m->mode());
    EXPECT_TRUE(m->password().isEmpty());
    QFile f(file("out.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Opening the file with the password proves more than its existence: the content can be read
    // back and keeps the order of the list.
    const QList<FriendBackup::Item> items = FriendBackup::open(f.readAll(), "longenough");
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].alias, "Kiki");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file("out.json")).constData(), &st), 0);
    // The mask leaves the permission bits, and 0600 means that only the owner can read or write
    // the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A path below a regular file cannot be created whatever rights the user has, so the write fails
// even when the tests run as root.
TEST_F(BackupModelTest, AFailedWriteSaysSoAndKeepsThePanel)
{
    addFriends({"Tom"});
    writeFile("plain", "x");
    chooser.saveAnswer = file("plain/out.json"); // its folder is a file
    auto m = model();
    m->open(BackupSectionModel::Mode::exportFile);
    m->setPassword("longenough");
    m->run();
    ASSERT_TRUE(settle(*m));
    EXPECT_EQ(m->message(), "The backup file couldn't be saved. Check the folder and try again.");
    EXPECT_EQ(m->mode(), BackupSectionModel::Mode::exportFile);
    EXPECT_EQ(m->password(), "longenough");
}

// Only a real backup that does not open gets the password text. A foreign, oversized or missing
// file gets the other one, as a new password would not help there.
TEST_F(BackupModelTest, RestoreFailuresLeaveTheListAlone)
{
    addFriends({"Tom"});
    const QList<Friend> mine = store->friends();
    writeFile("good.json", FriendBackup::seal(someOther(), "rightpass", {}, FriendBackup::kMinIterations));
    writeFile("other.json", R"({"v":1,"hello":"world"})");
    // One byte over the limit is the smallest size that must be refused.
    writeFile("huge.json", QByteArray(FriendBackup::kMaxFileBytes + 1, ' '));
    struct Case {
        QString file;
        QString password;
        QString message;
    };
    const Case cases[] = {
        {"good.json", "wrongpass", "Wrong password, or the file is damaged."},
        {"other.json", "rightpass", "This isn't a Mewdrift friends backup."},
        {"huge.json", "rightpass", "This isn't a Mewdrift friends backup."},
        {"missing.json", "rightpass", "This isn't a Mewdrift friends backup."},
    };
    auto m = model();
    for (const Case& c : cases) {
        m->open(BackupSectionModel::Mode::restore);
        m->setPassword(c.password);
        // Set before run, which asks for the file first and starts the job only once it has one.
        // That is why a cancelled dialog further down leaves the model idle without any waiting.
        chooser.openAnswer = file(c.file);
        m->run();
        ASSERT_TRUE(settle(*m));
        EXPECT_EQ(m->message(), c.message) << c.file.toStdString();
        EXPECT_EQ(m->mode(), BackupSectionModel::Mode::restore);
        EXPECT_EQ(m->password(), c.password);
        EXPECT_EQ(store->friends(), mine);
    }

    chooser.openAnswer.reset(); // cancelled dialog: nothing at all
    m->open(BackupSectionModel::Mode::restore);
    m->setPassword("rightpass");
    m->run();
    EXPECT_FALSE(m->busy());
    EXPECT_TRUE(m->message().isEmpty());
}

TEST_F(BackupModelTest, RestoreReportsTheCountsInOrder)
{
    // Limit 3: one here, the file holds it plus three new ones.
    addFriends({"Tom"});
    // Copied from the store so that Tom keeps his id and counts as already here.
    QList<Friend> inFile = store->friends();
    inFile += someOther();
    writeFile("b.json", FriendBackup::seal(inFile, "rightpass", {}, FriendBackup::kMinIterations));
    chooser.openAnswer = file("b.json");
    auto m = model();
    m->open(BackupSectionModel::Mode::restore);
    m->setPassword("rightpass");
    m->run();
    ASSERT_TRUE(settle(*m));
    // Tom is skipped and takes no new place. Two places are free for the three new friends, so two
    // are restored and one is left over.
    EXPECT_EQ(m->message(),
              "Restored 2 friends. 1 already here were skipped. 1 couldn't be restored because of the friend limit.");
    EXPECT_FALSE(m->mode());
    EXPECT_TRUE(m->password().isEmpty());

    m->open(BackupSectionModel::Mode::restore);
    m->setPassword("rightpass");
    m->run();
    ASSERT_TRUE(settle(*m));
    // The list now holds Tom and the two restored friends, so three of the file's four are skipped
    // and the last still finds no place.
    EXPECT_EQ(m->message(), "Restored 0 friends. 3 already here were skipped. 1 couldn't be restored because of "
                            "the friend limit.");
}

// A job cannot report to a panel that has moved on. Three ways of leaving are tried while it runs:
// switching the mode, cancelling, and destroying the model.
TEST_F(BackupModelTest, SwitchingModesClearsAndDropsARunningJob)
{
    addFriends({"Tom"});
    // With an answer ready, a dialog opened by mistake would really write the file, which gives
    // the check for a missing file its meaning.
    chooser.saveAnswer = file("out.json");
    auto m = model();
    m->open(BackupSectionModel::Mode::exportFile);
    m->setPassword("1234567");
    m->run();
    m->open(BackupSectionModel::Mode::restore); // the weak-password answer is dropped
    EXPECT_TRUE(m->password().isEmpty());
    EXPECT_TRUE(m->message().isEmpty());
    // Gives the dropped job time to finish and deliver, as a late message would only show after
    // the event loop has run.
    QTest::qWait(300);
    EXPECT_TRUE(m->message().isEmpty());

    m->open(BackupSectionModel::Mode::exportFile);
    m->setPassword("longenough");
    m->run();
    m->cancel();
    QTest::qWait(300);
    EXPECT_EQ(chooser.saves, 0); // no dialog after cancel
    EXPECT_FALSE(QFile::exists(file("out.json")));

    m->open(BackupSectionModel::Mode::exportFile);
    m->setPassword("longenough");
    m->run();
    m.reset(); // the section closes with the job running
    QTest::qWait(300);
    // The chooser belongs to the fixture and outlives the model, so it can still tell that the job
    // opened no dialog after its owner was gone.
    EXPECT_EQ(chooser.saves, 0);
}

} // namespace
