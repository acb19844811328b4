/*
 * Drives FriendStore through its whole life against the test server: inviting, accepting,
 * refreshing, renaming, removing, and reloading from disk. The server records each request and can
 * delay, replace or drop replies, so the tests check both what the store keeps and what it sends.
 * Stored data is put into the defaults before a store is made, since the store reads its lists
 * when it is built. Calls that should send nothing are followed by settle() and a look at the
 * recorded requests.
 */
#include "tests/friends/StoreFixture.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

unsigned modeOf(const QString& path)
{
    struct stat st {};
    // A file that cannot be examined gives 0, which matches none of the expected modes, so a
    // missing file fails the check.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // The mask drops the file type and leaves only the permission bits.
    return unsigned(st.st_mode) & 0777u;
}

// Narrower than what the store accepts from others: tokens it makes itself have exactly 43
// characters.
const QRegularExpression kToken(QStringLiteral("^[A-Za-z0-9_-]{43}$"));

class FriendStoreTest : public FriendStoreFixture {};

TEST_F(FriendStoreTest, TwoStoresBefriendEachOtherThroughTheServer)
{
    auto a = store("a");
    auto b = store("b");

    const auto made = create(*a, QStringLiteral("  Nabi\n"));
    ASSERT_TRUE(made.ok()) << friendsErrorName(made.error);
    const PendingInvite invite = *made.value;
    EXPECT_EQ(a->pending(), QList<PendingInvite>{invite});
    EXPECT_EQ(invite.alias, "Nabi");
    EXPECT_TRUE(QRegularExpression("^MWDR-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$").match(invite.code).hasMatch());
    const qint64 left = QDateTime::currentDateTimeUtc().secsTo(invite.expiresAt);
    // An invitation lasts a day; the 5 seconds allow for the time the request takes.
    EXPECT_NEAR(double(left), 86400.0, 5.0);
    for (const QString& t : {invite.read, invite.send, invite.poll})
        EXPECT_TRUE(kToken.match(t).hasMatch()) << t.toStdString();

    const auto accepted = accept(*b, invite.code, QStringLiteral("Mochi"));
    ASSERT_TRUE(accepted.ok()) << friendsErrorName(accepted.error);
    const Friend bSide = *accepted.value;
    EXPECT_EQ(bSide.sendTo, invite.send);
    EXPECT_EQ(bSide.alias, "Mochi");
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(bSide.id).hasMatch());

    // The inviter learns of the acceptance only by asking. The refresh turns the pending
    // invitation into a friend with the alias and read token it already had.
    const QList<Friend> added = refresh(*a);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(a->friends(), added);
    EXPECT_TRUE(a->pending().isEmpty());
    const Friend aSide = added.at(0);
    EXPECT_EQ(aSide.alias, "Nabi");
    EXPECT_EQ(aSide.read, invite.read);

    // The tokens mirror each other: what B sends to lands where A reads, and
    // the other way round.
    const QJsonObject mailboxes = server.state()["mailboxes"].toObject();
    // The server keeps a map from send token to read token, so each side's sendTo must lead to the
    // other side's read.
    EXPECT_EQ(mailboxes[bSide.sendTo].toString(), aSide.read);
    EXPECT_EQ(mailboxes[aSide.sendTo].toString(), bSide.read);

    // No request carries an alias or a local id; every value is text.
    for (qsizetype i = 0; i < server.requests().size(); ++i) {
        const QString raw = server.requests().at(i)["body"].toString();
        EXPECT_FALSE(raw.contains("Nabi") || raw.contains("Mochi") || raw.contains(bSide.id)) << raw.toStdString();
    }
    // One request for each step, with no extra polling or retries.
    EXPECT_EQ(server.actions(), QStringList({"invite_create", "invite_accept", "invite_status"}));
    // The poll token goes out only with the creation, not with the accept below.
    EXPECT_EQ(server.body(0).keys(), QStringList({"action", "poll", "read", "send"}));
    EXPECT_EQ(server.body(1).keys(), QStringList({"action", "code", "read", "send"}));

    // Both sides keep it: a new store on the same file reads the same lists,
    // and the file that holds the tokens is the user's alone.
    const QList<Friend> kept = a->friends();
    // The first store goes before the second is made, so the list can only come back through the
    // defaults.
    a.reset();
    auto again = store("a");
    EXPECT_EQ(again->friends(), kept);
    EXPECT_EQ(modeOf(defaultsPath("a")), 0600);
    EXPECT_EQ(modeOf(QFileInfo(defaultsPath("a")).absolutePath()), 0700);
    Defaults reread(defaultsPath("b"));
    EXPECT_EQ(decodeFriends(*reread.dataValue("friends")).value(), b->friends());
}

TEST_F(FriendStoreTest, AliasCapAndTypedCodeAreCheckedBeforeAnyRequest)
{
    // Nine friends and one pending invitation fill the cap of 10, as both kinds take a place.
    defaults("a").setData("friends", encodeFriends(someFriends(9)));
    defaults("a").setData("friendInvites",
                          encodePending({PendingInvite{"MWDR-AAAA-BBBB", "x", "r", "s", "p", QDateTime::currentDateTimeUtc().addDays(1)}}));
    auto a = store("a");

    // The list is full, yet the blank alias is what gets reported: the alias is checked before the
    // cap.
    EXPECT_EQ(create(*a, QStringLiteral(" \t\n\u3000")).error, FriendsError::invalidCode);
    EXPECT_EQ(accept(*a, "MWDR-AAAA-BBBB", QStringLiteral("\n")).error, FriendsError::invalidCode);
    EXPECT_EQ(create(*a, "Nabi").error, FriendsError::full);
    EXPECT_EQ(accept(*a, "MWDR-AAAA-BBBB", "Nabi").error, FriendsError::full);
    // Gives a stray request time to arrive, so that the empty list below means something.
    server.settle();
    EXPECT_TRUE(server.requests().isEmpty());

    // Cancelling frees the tenth place, and the next creation goes through.
    a->cancelInvite("MWDR-AAAA-BBBB");
    const auto made = create(*a, QString(30, QLatin1Char('n')));
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made.value->alias, QString(20, QLatin1Char('n')));
    // Frees the place again; otherwise the accept below would end with full and never reach the
    // server.
    a->cancelInvite(made.value->code);

    // A typed code goes out exactly as typed.
    EXPECT_EQ(accept(*a, " mwdr-aaaa-bbbb ", "Nabi").error, FriendsError::invalidCode);
    ASSERT_TRUE(server.waitForRequests(2));
    // Unlike a code taken from a link, this one is neither trimmed nor raised to upper case. Body
    // 0 is the creation above.
    EXPECT_EQ(server.body(1)["code"].toString(), " mwdr-aaaa-bbbb ");
}

TEST_F(FriendStoreTest, RequestsInFlightCountAgainstTheCap)
{
    defaults("a").setData("friends", encodeFriends(someFriends(9)));
    auto a = store("a");
    // Holding back the first reply keeps that request in flight while the second call is made.
    server.fault({{"action", "invite_create"}, {"delay", 0.3}});
    std::optional<FriendsOutcome<PendingInvite>> first;
    std::optional<FriendsOutcome<Friend>> second;
    a->createInvite("one", &context, [&](const auto& o) { first = o; });
    a->acceptInvite("MWDR-AAAA-BBBB", "two", &context, [&](const auto& o) { second = o; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return first && second; }, 10000));
    EXPECT_TRUE(first->ok());
    // Nine friends plus the creation still in flight make 10, so the accept is refused. Counting
    // only stored entries would let both through and end with 11.
    EXPECT_EQ(second->error, FriendsError::full);
    EXPECT_EQ(a->friends().size() + a->pending().size(), 10);
}

TEST_F(FriendStoreTest, UnusableRepliesStoreNothing)
{
    // A clock that stands still lets the fallback expiry below be compared exactly.
    const QDateTime fixedNow = QDateTime(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC);
    auto a = store("a", 10, [&] { return fixedNow; });
    // For a creation: no date, a numeric code, an empty code and one of 66 characters. For an
    // accept: no token, a boolean, a short token and one with '+'.
    const struct {
        const char* action;
        const char* body;
    } bad[] = {
        {"invite_create", R"({"code":"MWDR-AAAA-BBBB"})"},
        {"invite_create", R"({"code":12,"expires_at":"2031-05-04T10:00:00Z"})"},
        {"invite_create", R"({"code":"","expires_at":"2031-05-04T10:00:00Z"})"},
        {"invite_create", "{\"code\":\"" "MWDR-AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG-HHHH-JJJJ-KKKK-LLLL-MMMM-N" "\",\"expires_at\":\"2031-05-04T10:00:00Z\"}"},
        {"invite_accept", R"({})"},
        {"invite_accept", R"({"send":true})"},
        {"invite_accept", R"({"send":"short"})"},
        {"invite_accept", R"({"send":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa+"})"},
    };
    for (const auto& row : bad) {
        SCOPED_TRACE(row.body);
        server.fault({{"action", row.action}, {"status", 200}, {"body", row.body}});
        const FriendsError e = QByteArray(row.action) == "invite_create" ? create(*a, "Nabi").error
                                                                         : accept(*a, "MWDR-AAAA-BBBB", "Nabi").error;
        // The status was 200, but a reply that cannot be used counts as a server error.
        EXPECT_EQ(e, FriendsError::server);
    }
    EXPECT_TRUE(a->pending().isEmpty());
    EXPECT_TRUE(a->friends().isEmpty());

    // The two date forms, and a date that is no date.
    const struct {
        const char* text;
        // A date without a zone, or no date at all, does not spoil the invitation: it gets a day
        // from the store's clock, here 2030-01-02 12:00. 19:00 at +09:00 is 10:00 UTC.
        QDateTime expected;
    } dates[] = {
        {"2031-05-04T10:00:00Z", QDateTime(QDate(2031, 5, 4), QTime(10, 0), Qt::UTC)},
        {"2031-05-04T10:00:00.250Z", QDateTime(QDate(2031, 5, 4), QTime(10, 0, 0, 250), Qt::UTC)},
        {"2031-05-04T19:00:00+09:00", QDateTime(QDate(2031, 5, 4), QTime(10, 0), Qt::UTC)},
        {"2031-05-04T10:00:00", fixedNow.addSecs(86400)},
        {"tomorrow", fixedNow.addSecs(86400)},
    };
    for (const auto& row : dates) {
        SCOPED_TRACE(row.text);
        // The code ends in the number pending plus 2, so the five rows give -2 to -6 and no two
        // invitations share a code.
        server.fault({{"action", "invite_create"}, {"status", 200},
                      {"body", QStringLiteral(R"({"code":"MWDR-AAAA-%1","expires_at":"%2"})")
                                   .arg(a->pending().size() + 2)
                                   .arg(row.text)}});
        const auto made = create(*a, "Nabi");
        ASSERT_TRUE(made.ok());
        EXPECT_EQ(made.value->expiresAt, row.expected);
    }
}

TEST_F(FriendStoreTest, RefreshFollowsEachInvitationsAnswer)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto a = store("a");
    auto b = store("b");
    const PendingInvite first = *create(*a, "first").value;
    const PendingInvite second = *create(*a, "second").value;
    const PendingInvite waiting = *create(*a, "waiting").value;
    // Accepted in reverse order, so a result in acceptance order would not match the checks below.
    ASSERT_TRUE(accept(*b, second.code, "x").ok());
    ASSERT_TRUE(accept(*b, first.code, "y").ok());

    // Accepted twice in one round: two friends, in the order of the list.
    const QList<Friend> added = refresh(*a, now);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added.at(0).alias, "first");
    EXPECT_EQ(added.at(1).alias, "second");
    // The friendship is dated by the time handed to the refresh, not by a clock reading of its
    // own.
    EXPECT_EQ(added.at(0).since, now);
    EXPECT_EQ(a->pending(), QList<PendingInvite>{waiting});

    // Answers that are not an acceptance.
    const struct {
        const char* status;
        const char* body;
        // Asks with a time one second past the invitation's expiry instead of the present.
        bool lapsedLocally;
        // An unclear answer must not cost the user an invitation that may still be accepted. The
        // text "true", an acceptance without a token and a plain 500 all leave it pending while it
        // is valid by our clock; after its expiry, a 500 no longer saves it.
        bool stays;
    } rows[] = {
        {"200", R"({"accepted":"true","send":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})", false, true},
        {"200", R"({"accepted":true})", false, true},
        {"200", R"({"accepted":false,"expired":"yes"})", false, true},
        {"500", "", false, true},
        {"500", "", true, false},
        {"200", R"({"accepted":false})", true, false},
        {"200", R"({"accepted":false,"expired":true})", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.status) + " " + row.body);
        server.fault({{"action", "invite_status"}, {"status", QString(row.status).toInt()}, {"body", row.body}});
        const QDateTime when = row.lapsedLocally ? waiting.expiresAt.addSecs(1) : now;
        EXPECT_TRUE(refresh(*a, when).isEmpty());
        EXPECT_EQ(a->pending().size(), row.stays ? 1 : 0);
        if (!row.stays)
            break;
    }
    EXPECT_EQ(a->friends().size(), 2);

    // Nothing pending: nothing sent, the lists still written.
    const qsizetype sent = server.requests().size();
    // With the key removed, the last check can tell that the refresh wrote the lists although it
    // had nothing to ask.
    defaults("a").remove("friendInvites");
    EXPECT_TRUE(refresh(*a).isEmpty());
    server.settle();
    EXPECT_EQ(server.requests().size(), sent);
    EXPECT_TRUE(defaults("a").hasStoredValue("friendInvites"));
}

TEST_F(FriendStoreTest, TheServersDatesAndClockAreTakenAsSent)
{
    // A server clock 25 hours behind ours, writing fractions of a second: the
    // code it issues has lapsed by our clock, so the next refresh drops it
    // although the server still calls it open.
    server.control({{"dates", "fraction"}, {"clock_offset", -25 * 3600}});
    auto a = store("a");
    const PendingInvite invite = *create(*a, "Nabi").value;
    // A lifetime of 24 hours from a clock 25 hours behind ends one hour, 3600 seconds, ago.
    const QDateTime expected = QDateTime::currentDateTimeUtc().addSecs(-3600);
    EXPECT_LT(std::abs(invite.expiresAt.msecsTo(expected)), 5000);
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(refresh(*a).isEmpty());
    EXPECT_TRUE(a->pending().isEmpty());
    // The server was still asked first: an invitation that has lapsed by our clock may have been
    // accepted in time.
    EXPECT_EQ(server.actions().last(), "invite_status");
}

TEST_F(FriendStoreTest, ACancelOrASecondRoundDuringARefreshAddsNoFriend)
{
    auto a = store("a");
    auto b = store("b");
    const PendingInvite one = *create(*a, "one").value;
    const PendingInvite two = *create(*a, "two").value;
    ASSERT_TRUE(accept(*b, one.code, "x").ok());
    ASSERT_TRUE(accept(*b, two.code, "y").ok());

    // The slow answer leaves room for a second round and a cancel before it arrives.
    server.fault({{"action", "invite_status"}, {"delay", 0.4}});
    std::optional<QList<Friend>> first, second;
    const qsizetype before = server.requests().size();
    a->refreshPending(QDateTime::currentDateTimeUtc(), &context, [&](const QList<Friend>& f) { first = f; });
    a->refreshPending(QDateTime::currentDateTimeUtc(), &context, [&](const QList<Friend>& f) { second = f; });
    // The cancel must come after the question has left; before that, the invitation would not be
    // asked about at all.
    ASSERT_TRUE(server.waitForRequests(before + 1));
    a->cancelInvite(one.code);
    ASSERT_TRUE(testsupport::waitUntil([&] { return first && second; }, 10000));

    // The second round ends at once with nothing instead of asking again, and its callback still
    // runs.
    EXPECT_TRUE(second->isEmpty());
    // The invitation for "one" had been accepted, but a reply for something no longer pending is
    // dropped, so the cancel wins.
    ASSERT_EQ(first->size(), 1);
    EXPECT_EQ(first->at(0).alias, "two");
    EXPECT_EQ(a->friends(), *first);
    EXPECT_TRUE(a->pending().isEmpty());
    // One question per invitation, asked by the one round.
    server.settle();
    // Two invitations, two questions; a second full round would have made four.
    EXPECT_EQ(server.requests().size(), before + 2);
}

TEST_F(FriendStoreTest, ALostAcceptReplyLeavesTheFriendshipOnOneSide)
{
    // The server pairs the tokens, then the connection drops before the reply.
    // The accepting side never learns its friend's token and records nothing;
    // the inviter's next refresh finds the invitation accepted and adds the
    // friend. Sending to it works; its visits back have nowhere to land here.
    auto a = store("a");
    auto b = store("b");
    const PendingInvite invite = *create(*a, "Nabi").value;
    server.fault({{"action", "invite_accept"}, {"mode", "lost"}, {"times", -1}});
    const auto lost = accept(*b, invite.code, "Mochi");
    EXPECT_FALSE(lost.ok());
    EXPECT_EQ(lost.error, FriendsError::network);
    EXPECT_TRUE(b->friends().isEmpty());

    // The fault has to go first, so that the refresh and the second accept get real answers.
    server.control({{"clear_faults", true}});
    EXPECT_EQ(refresh(*a).size(), 1);
    // Asking again with the same code is refused: codes are single use.
    EXPECT_EQ(accept(*b, invite.code, "Mochi").error, FriendsError::invalidCode);
    EXPECT_TRUE(b->friends().isEmpty());
}

TEST_F(FriendStoreTest, RenameRemoveAndCancelAreLocal)
{
    defaults("a").setData("friends", encodeFriends(someFriends(2)));
    auto a = store("a");
    const QString id = a->friends().at(0).id;
    // Only whitespace is left after cleaning, so the rename is ignored and the old alias stays.
    a->rename(id, QStringLiteral("  \n "));
    EXPECT_EQ(a->friends().at(0).alias, "cat 0");
    a->rename(id, QStringLiteral("Tofu\nKing"));
    EXPECT_EQ(a->friends().at(0).alias, "Tofu King");
    // An id that is not in the list changes nothing, as does the unknown code further down.
    a->rename("no such id", "x");
    a->remove(id);
    ASSERT_EQ(a->friends().size(), 1);
    EXPECT_EQ(a->friends().at(0).alias, "cat 1");
    a->cancelInvite("MWDR-AAAA-BBBB");
    server.settle();
    EXPECT_TRUE(server.requests().isEmpty());
    // What is stored must match the list in memory after the rename and the removal.
    EXPECT_EQ(decodeFriends(*defaults("a").dataValue("friends")).value(), a->friends());
}

TEST_F(FriendStoreTest, AFailedRandomGeneratorSendsNothing)
{
    int calls = 0;
    // Both calls need more than one token: a creation makes read, send and poll, an accept read
    // and send. Failing at the second shows that a half-made set is neither sent nor stored.
    auto a = store("a", 10, {}, [&](unsigned char* out, std::size_t n) {
        // The second token cannot be made.
        if (++calls == 2)
            return false;
        std::fill(out, out + n, 7);
        return true;
    });
    EXPECT_EQ(create(*a, "Nabi").error, FriendsError::server);
    // The counter starts over so that the accept, too, fails at its second token.
    calls = 0;
    EXPECT_EQ(accept(*a, "MWDR-AAAA-BBBB", "Nabi").error, FriendsError::server);
    server.settle();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(a->pending().isEmpty());
}

TEST_F(FriendStoreTest, AnUnreadableStoredListIsKeptAsideBeforeItIsReplaced)
{
    const QByteArray damaged = R"([{"id":"X","alias":"a","read":"r","sendTo":"s"}])"; // no "since"
    defaults("a").setData("friends", damaged);
    // Stored as text rather than data, which makes this key unreadable in another way than the
    // broken list above.
    defaults("a").setString("friendInvites", "not data");
    defaults("a").flush();
    auto a = store("a");
    EXPECT_TRUE(a->friends().isEmpty());
    EXPECT_TRUE(a->pending().isEmpty());
    // No friend has this id, but the call still saves, which is when the unreadable values would
    // be overwritten.
    a->remove("nobody"); // saves both lists

    // A separate Defaults reads the file itself, so the copies must have reached the disk.
    Defaults reread(defaultsPath("a"));
    QStringList sideFriends, sideInvites;
    for (const QString& k : reread.storedKeys()) {
        if (k.startsWith("friends.unreadable-"))
            sideFriends << k;
        if (k.startsWith("friendInvites.unreadable-"))
            sideInvites << k;
    }
    ASSERT_EQ(sideFriends.size(), 1);
    ASSERT_EQ(sideInvites.size(), 1);
    EXPECT_EQ(reread.dataValue(sideFriends.at(0)), damaged);
    // The copy keeps its original kind: text stays text, and the damaged list stays the same
    // bytes.
    EXPECT_EQ(reread.stringValue(sideInvites.at(0)), "not data");
    EXPECT_EQ(reread.dataValue("friends"), "[]");
}

} // namespace
