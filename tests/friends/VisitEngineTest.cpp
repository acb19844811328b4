// The visit engine over a transport whose replies arrive when the test says,
// and against the loopback friends server.
#include "friends/FriendVisitStore.h"
#include "friends/FriendStore.h"
#include "tests/friends/StoreFixture.h"
#include "tests/support/AllocationCounter.h"

#include <QJsonArray>

#include <ctime>
#include <deque>

namespace {

// Noon UTC is 21:00 in Tokyo on the same date, three hours before the local day changes.
const QDateTime kT0 = QDateTime::fromString(QStringLiteral("2026-05-01T12:00:00Z"), Qt::ISODate);

// Holds every call until the test answers it.
class HeldTransport final : public FriendsTransport {
public:
    struct Call {
        Params params;
        QPointer<QObject> context;
        Done done;
    };
    void call(const Params& params, QObject* context, Done done) override
    {
        calls.push_back(Call{params, context, std::move(done)});
        ++total;
    }
    // Answers the oldest waiting call.
    void answer(const FriendsReply& r)
    {
        ASSERT_FALSE(calls.empty());
        // Taken off the queue before the callback runs, because the callback may make the next
        // call at once. The queue therefore holds only calls still waiting.
        Call c = std::move(calls.front());
        calls.pop_front();
        if (c.context)
            c.done(r);
    }
    void ok(const QJsonObject& body) { answer(FriendsReply{std::nullopt, body}); }
    void fail(FriendsError e) { answer(FriendsReply{e, {}}); }
    // at() throws when there is no such call, so a missing request ends the test instead of
    // reading past the queue.
    QString action(size_t i = 0) const { return calls.at(i).params.value(QStringLiteral("action")); }

    std::deque<Call> calls;
    // Counts the calls ever made, while calls shrinks with each answer.
    int total = 0;
};

QString iso(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// Runs a real engine on a clock and a transport the test controls. The engine reads now through a
// lambda, so assigning to now moves its time without waiting, but nothing happens until the test
// calls tick() or answers a call.
class VisitEngineTest : public FriendStoreFixture {
protected:
    void SetUp() override
    {
        FriendStoreFixture::SetUp();
        // The limit on guests per day follows the local date, so the zone is fixed. Tokyo is nine
        // hours ahead of UTC with no summer time, and tzset makes the C library take up the
        // change.
        qputenv("TZ", "Asia/Tokyo");
        tzset();
        friendList = someFriends(2);
        // Written before the store is built, so the store finds both friends when it loads.
        defaults("a").setData("friends", encodeFriends(friendList));
        friends = std::make_unique<FriendStore>(defaults("a"), config());
        held = std::make_shared<HeldTransport>();
    }

    std::unique_ptr<FriendVisitStore> engine(FriendsConfig c)
    {
        // Each engine shares the friends, defaults and transport, so making a second one stands
        // for a restart of the program.
        return std::make_unique<FriendVisitStore>(*friends, defaults("a"), c, held, [this] { return now; });
    }
    std::unique_ptr<FriendVisitStore> engine() { return engine(config()); }

    // Sends to friend 0 and answers with `reply`; answers the outcome.
    std::optional<VisitError> sendWith(FriendVisitStore& e, const QJsonObject& reply, const QString& friendIdx = "0")
    {
        // The outer optional tells whether the callback came, the inner one whether it brought an
        // error.
        std::optional<std::optional<VisitError>> out;
        e.send(friendList.at(friendIdx.toInt()).id, QStringLiteral("cheese"), std::nullopt, &context,
               [&](const std::optional<VisitError>& r) { out = r; });
        // Answers the oldest waiting call, so no other call may be waiting when this helper is
        // used.
        held->ok(reply);
        return out.value_or(VisitError::of(VisitError::Kind::network));
    }

    static QJsonObject visit(const QString& id, const QDateTime& expires, const QJsonObject& extra = {})
    {
        // The id and expiry are written after the extra fields and win over fields of the same
        // name.
        QJsonObject v = extra;
        v[QStringLiteral("id")] = id;
        v[QStringLiteral("expires_at")] = iso(expires);
        return v;
    }
    static QJsonObject visits(const QJsonArray& list) { return {{QStringLiteral("visits"), list}}; }

    QDateTime now = kT0;
    QList<Friend> friendList;
    std::unique_ptr<FriendStore> friends;
    std::shared_ptr<HeldTransport> held;
};

// The cat returns at the earlier of the server's time and visitMinutes. With 30 minutes, 600
// seconds from the server stays 600, while 7200 or no time at all becomes 1800.
TEST_F(VisitEngineTest, ASendFillsTheRequestAndSetsTheVisitWithTheEarlierReturn)
{
    struct Case {
        const char* name;
        std::optional<qint64> serverReturnSeconds;
        qint64 expectedSeconds;
    };
    const Case cases[] = {{"server earlier", 600, 600}, {"server later", 7200, 1800}, {"none", std::nullopt, 1800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock stands still between cases, so without this the visit of the last case would
        // keep the cat away and block the send.
        defaults("a").remove(VisitCodec::kStateKey);
        auto e = engine();
        QJsonObject reply{{"id", "v1"}};
        if (c.serverReturnSeconds)
            reply["return_at"] = iso(now.addSecs(*c.serverReturnSeconds));
        std::optional<std::optional<VisitError>> out;
        e->send(friendList[0].id, QStringLiteral("cheese"), QStringLiteral("Bad Skin!"), &context,
                [&](const std::optional<VisitError>& r) { out = r; });
        ASSERT_EQ(held->calls.size(), 1u);
        const auto params = held->calls.front().params;
        EXPECT_EQ(params.value("action"), "send");
        EXPECT_EQ(params.value("send"), friendList[0].sendTo);
        EXPECT_EQ(params.value("coat"), "cheese");
        EXPECT_FALSE(params.contains("skin")) << "a skin that is not a look id is left out";
        EXPECT_FALSE(out.has_value()) << "answers only after the server";
        held->ok(reply);
        ASSERT_TRUE(out.has_value());
        EXPECT_FALSE(out->has_value());
        ASSERT_TRUE(e->outbound());
        EXPECT_EQ(e->outbound()->id, "v1");
        EXPECT_EQ(e->outbound()->alias, friendList[0].alias);
        EXPECT_EQ(e->outbound()->returnAt, now.addSecs(c.expectedSeconds));
        EXPECT_TRUE(e->isAway());
        EXPECT_TRUE(e->log().isEmpty()) << "a visit is logged when it is resolved";
        // Stored: a second engine on the same defaults sees the same visit.
        auto again = engine();
        EXPECT_EQ(again->outbound(), e->outbound());
        // The time of sending is stored as well, so the cool-down outlives the engine.
        EXPECT_EQ(again->state().lastSent.value(friendList[0].id), now);
    }
}

// One engine runs through all the cases with no time passing. A failure that left a visit, a
// cool-down or a running send behind would block the case after it.
TEST_F(VisitEngineTest, FailedSendsChangeNothing)
{
    struct Case {
        const char* name;
        std::optional<FriendsError> error;
        QJsonObject body;
        VisitError::Kind expected;
    };
    // One character over the longest id that is taken.
    const QString longId(65, QLatin1Char('x'));
    const Case cases[] = {
        {"network", FriendsError::network, {}, VisitError::Kind::network},
        {"limit", FriendsError::limit, {}, VisitError::Kind::limit},
        {"no mailbox", FriendsError::noMailbox, {}, VisitError::Kind::noMailbox},
        {"invalid code", FriendsError::invalidCode, {}, VisitError::Kind::server},
        {"full", FriendsError::full, {}, VisitError::Kind::server},
        {"server", FriendsError::server, {}, VisitError::Kind::server},
        {"no id", std::nullopt, {{"return_at", iso(kT0)}}, VisitError::Kind::server},
        {"id a number", std::nullopt, {{"id", 7}}, VisitError::Kind::server},
        {"id over 64 characters", std::nullopt, {{"id", longId}}, VisitError::Kind::server},
    };
    auto e = engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::optional<VisitError>> out;
        e->send(friendList[0].id, std::nullopt, std::nullopt, &context,
                [&](const std::optional<VisitError>& r) { out = r; });
        // A reply without an error can still fail: the visit needs an id that is a string of at
        // most 64 characters.
        held->answer(FriendsReply{c.error, c.body});
        ASSERT_TRUE(out && out->has_value());
        EXPECT_EQ((*out)->kind, c.expected);
        EXPECT_FALSE(e->outbound());
        EXPECT_TRUE(e->state().lastSent.isEmpty());
        EXPECT_FALSE(e->sendRunning());
    }
}

// Checks which reason wins at each stage: an unknown friend first, then a cat that is away or
// being sent, then the cool-down of the one friend visited.
TEST_F(VisitEngineTest, BlockersComeInOrderAndASendInFlightBlocksASecond)
{
    auto e = engine();
    EXPECT_EQ(e->sendBlocker(QStringLiteral("nobody")), VisitError::of(VisitError::Kind::noFriend));
    EXPECT_FALSE(e->sendBlocker(friendList[0].id));

    // Pressed twice before the server answers: one request, the second throws.
    e->send(friendList[0].id, std::nullopt, std::nullopt, &context, {});
    // No visit exists yet, but a send waiting for its reply already counts as away, whichever
    // friend is asked about.
    EXPECT_EQ(e->sendBlocker(friendList[1].id), VisitError::of(VisitError::Kind::away));
    // The refusal is thrown from send itself and not handed to the callback, and no request goes
    // out.
    EXPECT_THROW(e->send(friendList[1].id, std::nullopt, std::nullopt, &context, {}), VisitError);
    EXPECT_EQ(held->total, 1);
    held->ok({{"id", "v1"}});

    EXPECT_EQ(e->sendBlocker(friendList[1].id), VisitError::of(VisitError::Kind::away));
    const QDateTime back = e->outbound()->returnAt;
    // The end is exclusive: at exactly returnAt, 12:30 here, the cat is home and can visit another
    // friend.
    EXPECT_EQ(e->sendBlocker(friendList[1].id, back), std::nullopt);
    // The friend visited stays cooling down after the cat is back.
    const QDateTime cool = kT0.addSecs(180 * 60);
    // The cool-down runs from the send and not from the return: 12:00 plus 180 minutes is 15:00.
    // At 12:30 friend 0 is still refused, and at 15:00 exactly the friend is free again.
    EXPECT_EQ(e->sendBlocker(friendList[0].id, back), VisitError::cooldown(cool));
    EXPECT_EQ(e->sendBlocker(friendList[0].id, cool), std::nullopt);
    EXPECT_FALSE(e->isAway(back));
    EXPECT_TRUE(e->isAway(back.addMSecs(-1)));
}

// An answer from the server closes the visit at once, and only the boolean true counts as played.
// An error leaves it open until the grace of 1440 minutes after the return is over: 60 seconds
// late is asked again, 86400 seconds late is closed as nobody.
TEST_F(VisitEngineTest, AReturnedVisitIsResolvedOnceWhateverTheServerSays)
{
    struct Case {
        const char* name;
        std::optional<FriendsError> error;
        QJsonObject body;
        qint64 tickAfterReturnSeconds;
        std::optional<QString> outcome; // none: asked again next tick
    };
    const Case cases[] = {
        {"delivered", std::nullopt, {{"delivered", true}}, 0, "played"},
        {"not delivered", std::nullopt, {{"delivered", false}}, 0, "nobody"},
        {"delivered not a boolean", std::nullopt, {{"delivered", "true"}}, 0, "nobody"},
        {"error inside the grace", FriendsError::network, {}, 60, std::nullopt},
        {"error at the grace's end", FriendsError::network, {}, 1440 * 60, "nobody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults("a").remove(VisitCodec::kStateKey);
        // The case before moved the clock, and the new send has to start from a known time.
        now = kT0;
        auto e = engine();
        ASSERT_FALSE(sendWith(*e, {{"id", "v1"}}));
        const QDateTime back = e->outbound()->returnAt;
        now = back.addSecs(c.tickAfterReturnSeconds);
        // Otherwise the tick could go on to fetch guests, and the checks below expect the status
        // call alone.
        e->setAcceptGuests(false); // no polling in this test
        e->tick();
        ASSERT_EQ(held->calls.size(), 1u);
        EXPECT_EQ(held->action(), "status");
        EXPECT_EQ(held->calls.front().params.value("id"), "v1");
        EXPECT_EQ(held->calls.front().params.value("send"), friendList[0].sendTo);
        held->answer(FriendsReply{c.error, c.body});
        EXPECT_FALSE(e->tickRunning());
        if (!c.outcome) {
            EXPECT_TRUE(e->outbound());
            EXPECT_TRUE(e->log().isEmpty());
            continue;
        }
        EXPECT_FALSE(e->outbound());
        ASSERT_EQ(e->log().size(), 1);
        const VisitLogEntry& l = e->log().first();
        EXPECT_EQ(l.id, "v1");
        EXPECT_EQ(l.direction, "sent");
        EXPECT_EQ(l.outcome, *c.outcome);
        // The log carries the time of return, even when the answer came a whole day later.
        EXPECT_EQ(l.at, back);
        // The send named a coat, but the log line of a sent visit does not carry it.
        EXPECT_FALSE(l.coat);
    }
}

// A status call carries the friend's sendTo, which went with the friend. The visit itself outlives
// the removal and is closed on the next tick with no call.
TEST_F(VisitEngineTest, AVisitToARemovedFriendEndsAsNobodyWithoutAsking)
{
    auto e = engine();
    ASSERT_FALSE(sendWith(*e, {{"id", "v1"}}));
    friends->remove(friendList[0].id);
    now = e->outbound()->returnAt;
    e->setAcceptGuests(false);
    e->tick();
    EXPECT_EQ(held->total, 1) << "only the send";
    ASSERT_EQ(e->log().size(), 1);
    EXPECT_EQ(e->log().first().outcome, "nobody");
}

// A tick that finds an earlier one still waiting does nothing. Without that, both would ask about
// v1 and the two replies could log it twice.
TEST_F(VisitEngineTest, TwoTicksOverASlowReplyAskOnceAndLogOnce)
{
    auto e = engine();
    ASSERT_FALSE(sendWith(*e, {{"id", "v1"}}));
    now = e->outbound()->returnAt.addSecs(5);
    e->tick();
    e->tick(); // the 20-second firing while the status reply is still out
    ASSERT_EQ(held->calls.size(), 1u);
    EXPECT_EQ(held->action(), "status");
    held->ok({{"delivered", true}});
    // The poll of the same tick follows; nothing waits for the server after it.
    while (!held->calls.empty())
        held->ok({{"visits", QJsonArray{}}});
    e->tick();
    // A call of another kind would be allowed here; what must not return is a question about the
    // visit already logged.
    for (size_t i = 0; i < held->calls.size(); ++i)
        EXPECT_NE(held->action(i), "status");
    EXPECT_EQ(e->log().size(), 1);
}

// The new visit takes the place of the old one, so v1 has to be settled before v2 is asked for.
// Both the tick and the send ask about v1, and whichever reply comes second must find it already
// logged.
TEST_F(VisitEngineTest, ASendOverAnUnresolvedVisitLogsThatVisitFirst)
{
    auto e = engine();
    ASSERT_FALSE(sendWith(*e, {{"id", "v1"}}));
    now = e->outbound()->returnAt.addSecs(60);
    // A tick is asking about the visit when the user sends again.
    e->tick();
    ASSERT_EQ(held->action(), "status");
    std::optional<std::optional<VisitError>> out;
    e->send(friendList[1].id, std::nullopt, std::nullopt, &context,
            [&](const std::optional<VisitError>& r) { out = r; });
    ASSERT_EQ(held->calls.size(), 2u);
    EXPECT_EQ(held->action(1), "status") << "the send first resolves the visit";
    held->ok({{"delivered", true}}); // the tick's reply
    held->ok({{"delivered", true}}); // the send's own question
    // The tick may go on to its poll after its status reply, so fetches can stand ahead of the
    // send in the queue.
    while (!held->calls.empty() && held->action() == "fetch")
        held->ok({{"visits", QJsonArray{}}});
    ASSERT_FALSE(held->calls.empty());
    EXPECT_EQ(held->action(), "send");
    held->ok({{"id", "v2"}});
    ASSERT_TRUE(out && !out->has_value());
    EXPECT_EQ(e->outbound()->id, "v2");
    ASSERT_EQ(e->log().size(), 1) << "v1 logged once";
    EXPECT_EQ(e->log().first().id, "v1");
    EXPECT_EQ(e->log().first().outcome, "played");
}

// Friends are asked in list order, and only the first visit in each reply is considered. The poll
// stops at the first visit that has not expired, and that one guest is announced, logged and
// counted in the same step.
TEST_F(VisitEngineTest, APollTakesTheFirstLiveVisitAsAGuest)
{
    auto e = engine();
    std::vector<Guest> announced;
    e->onGuestArrive = [&](const Guest& g) { announced.push_back(g); };
    e->tick();
    ASSERT_EQ(held->action(), "fetch");
    EXPECT_EQ(held->calls.front().params.value("read"), friendList[0].read);
    // Friend 0: only an expired visit (the live one after it is not looked at).
    held->ok(visits({visit("old", now.addSecs(-1)), visit("later", now.addSecs(600))}));
    // The expired first entry used up friend 0's turn, so the poll moves on to friend 1.
    ASSERT_EQ(held->action(), "fetch");
    EXPECT_EQ(held->calls.front().params.value("read"), friendList[1].read);
    held->ok(visits({visit("g1", now.addSecs(3 * 3600), {{"coat", "tabby"}, {"skin", "<b>x</b>"}})}));
    EXPECT_TRUE(held->calls.empty()) << "no further friend is asked";
    ASSERT_TRUE(e->guest());
    EXPECT_EQ(e->guest()->friendId, friendList[1].id);
    // The server allows three hours, but the stay ends after the 30 minutes of visitMinutes, or
    // 1800 seconds.
    EXPECT_EQ(e->guest()->until, now.addSecs(1800)) << "capped at visitMinutes";
    EXPECT_EQ(e->guest()->coat, QStringLiteral("tabby"));
    // A skin that is not a look id is dropped by itself: the guest and the coat are kept.
    EXPECT_FALSE(e->guest()->skin);
    EXPECT_EQ(e->guest()->arrivedAt, now);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0], *e->guest());
    ASSERT_EQ(e->log().size(), 1);
    EXPECT_EQ(e->log().first().id, "g1");
    EXPECT_EQ(e->log().first().direction, "received");
    EXPECT_EQ(e->log().first().outcome, "visited");
    EXPECT_EQ(e->state().recvDay, "2026-05-01");
    EXPECT_EQ(e->state().recvCount, 1);
    // One of three guests has been received today, so it is the guest at home that stops another.
    EXPECT_FALSE(e->canReceive());
    EXPECT_EQ(e->sendBlocker(friendList[0].id), VisitError::of(VisitError::Kind::guestHome));

    // The guest goes at `until` without a log line or a call.
    now = e->guest()->until;
    e->tick();
    // As with a return, the end is exclusive: at exactly until the guest has gone.
    EXPECT_FALSE(e->guest());
    EXPECT_EQ(e->log().size(), 1);
    EXPECT_EQ(announced.size(), 1u);
}

// Two limits are checked apart: at least 300 seconds between polls, and two guests in a local day.
TEST_F(VisitEngineTest, PollsKeepTheirIntervalAndTheDaysLimit)
{
    FriendsConfig c = config();
    c.maxReceivePerDay = 2;
    auto e = engine(c);
    // Each round takes 360 seconds. The visit lasts 60, which is too soon for another poll, and
    // the further 300 make the next one due.
    auto receiveOne = [&](const QString& id) {
        e->tick();
        ASSERT_FALSE(held->calls.empty());
        held->ok(visits({visit(id, now.addSecs(60))}));
        ASSERT_TRUE(e->guest());
        now = e->guest()->until;
        e->tick(); // clears the guest; too early for another poll
        EXPECT_TRUE(held->calls.empty());
        now = now.addSecs(300);
    };
    receiveOne("a");
    receiveOne("b");
    EXPECT_FALSE(e->canReceive()) << "two guests today";
    // A poll is due by the clock at 12:12, so the day's limit alone keeps the transport quiet.
    e->tick();
    EXPECT_TRUE(held->calls.empty());
    // Local midnight in Tokyo: 15:00 UTC.
    now = QDateTime::fromString(QStringLiteral("2026-05-01T15:00:00Z"), Qt::ISODate);
    EXPECT_TRUE(e->canReceive());
    receiveOne("c");
    // 15:00 UTC is midnight in Tokyo, so the guest counts for 2 May and the count starts again
    // from 1.
    EXPECT_EQ(e->state().recvDay, "2026-05-02");
    EXPECT_EQ(e->state().recvCount, 1);
}

// The switch is looked at again when the reply arrives, not only when the fetch is made. The visit
// in the reply is ignored, and the poll ends without asking friend 1.
TEST_F(VisitEngineTest, ASwitchTurnedOffDuringAFetchTakesNoGuest)
{
    auto e = engine();
    e->tick();
    e->setAcceptGuests(false);
    held->ok(visits({visit("g1", now.addSecs(600))}));
    EXPECT_FALSE(e->guest());
    EXPECT_TRUE(e->log().isEmpty());
    EXPECT_FALSE(e->tickRunning());
    EXPECT_TRUE(held->calls.empty());
}

// Unlike the reply to a send, a visit that is fetched with an unusable id is still taken, and its
// log line gets an id of its own. Four guests go into a log of three, so the oldest line drops out
// and the ids left must differ.
TEST_F(VisitEngineTest, LogIdsStayBoundedAndUnique)
{
    FriendsConfig c = config();
    // Four guests arrive on one day, more than the usual limit of three.
    c.maxReceivePerDay = 10;
    c.logMax = 3;
    auto e = engine(c);
    const QJsonValue ids[] = {QStringLiteral("same"), QStringLiteral("same"), 42, QString(65, QLatin1Char('y'))};
    for (const QJsonValue& id : ids) {
        // 400 seconds is longer than both the 60-second stay and the 300-second poll interval.
        now = now.addSecs(400); // the last guest has gone and a poll is due
        e->tick();
        QJsonObject v = visit(QString(), now.addSecs(60));
        // Set afterwards because visit() takes only a string, and one of the ids is a number.
        v["id"] = id;
        held->ok(visits({v}));
        ASSERT_TRUE(e->guest());
    }
    ASSERT_EQ(e->log().size(), 3) << "at most logMax";
    QSet<QString> seen;
    for (const VisitLogEntry& l : e->log()) {
        EXPECT_LE(l.id.size(), 64);
        seen.insert(l.id);
    }
    EXPECT_EQ(seen.size(), 3);
    // The newest entry, with an id that was too long, got a fresh UUID.
    EXPECT_EQ(e->log().last().id.size(), 36);
}

TEST_F(VisitEngineTest, RestartResolvesAVisitThatEndedWhileClosed)
{
    {
        auto e = engine();
        ASSERT_FALSE(sendWith(*e, {{"id", "v1"}}));
        e->setAcceptGuests(false);
    }
    // The cat was due back at 12:30 on the first day, so the grace of one day is long over and a
    // single failed question closes the visit.
    now = kT0.addDays(3);
    auto e = engine();
    // The switch is stored too and is still off in the new engine, which keeps fetches out of this
    // test.
    EXPECT_FALSE(e->acceptGuests());
    ASSERT_TRUE(e->outbound());
    e->start();
    // The question is waited for with a running event loop, since start() need not ask before it
    // returns.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !held->calls.empty(); }, 2000));
    held->fail(FriendsError::network);
    ASSERT_EQ(e->log().size(), 1);
    EXPECT_EQ(e->log().first().outcome, "nobody") << "past the grace period";
    EXPECT_EQ(e->log().first().at, kT0.addSecs(1800));
}

// The state read for every frame must come without copying strings or building lists. The test
// puts a guest at home while the cat is away, so both reads have something to return.
TEST_F(VisitEngineTest, TheFramesReadsAllocateNothing)
{
    auto e = engine();
    ASSERT_FALSE(sendWith(*e, {{"id", "v1"}}));
    e->tick();
    held->ok(visits({visit("g1", now.addSecs(600))}));
    ASSERT_TRUE(e->guest() && e->outbound());
    const VisitEngine& frames = *e;
    int seen = 0;
    // Read after the setup, whose own allocations must not count. The counter belongs to this
    // thread.
    const long before = testsupport::threadAllocations;
    for (int i = 0; i < 600; ++i) {
        const std::optional<Guest>& g = frames.guest();
        // The frame reads the system clock; the engine here runs on the test's.
        const QDateTime wall = QDateTime::currentDateTimeUtc();
        if (frames.isAway() && g && now < g->until && wall.isValid())
            ++seen;
    }
    EXPECT_EQ(testsupport::threadAllocations - before, 0);
    // Shows that every pass went through the whole condition, so the zero above is not the result
    // of skipped reads.
    EXPECT_EQ(seen, 600);
}

// Settings far out of range, or not numbers at all, must neither overflow nor block the engine for
// good. A huge visit length leaves the server's 60 seconds as the earlier return, a NaN cool-down
// counts as none, and a negative grace closes the visit on the first failed question.
TEST_F(VisitEngineTest, WildSettingsStayDefined)
{
    FriendsConfig c = config();
    c.visitMinutes = 1e300;
    c.sendCooldownMinutes = std::nan("");
    c.pollSeconds = 1e300;
    c.resolveGraceMinutes = -1e300;
    auto e = engine(c);
    ASSERT_FALSE(sendWith(*e, {{"id", "v1"}, {"return_at", iso(now.addSecs(60))}}));
    EXPECT_EQ(e->outbound()->returnAt, now.addSecs(60));
    now = now.addSecs(60);
    EXPECT_EQ(e->sendBlocker(friendList[0].id), std::nullopt) << "a cool-down of NaN minutes is none";
    e->tick();
    ASSERT_EQ(held->calls.size(), 1u) << "a status, and no poll within 1e300 seconds";
    held->fail(FriendsError::network);
    EXPECT_EQ(e->log().size(), 1) << "a negative grace has passed";
}

// Seconds are rounded up, so 0.2 still shows 0:01 and 59.5 shows 1:00, and zero appears only when
// no time is left. Hours are added from 3600 on. Negative values and NaN show zero, and 1e300 is
// held at 9000000000000000 seconds, which is 2500000000000 hours.
TEST(VisitCountdown, FormatsMinutesAndHours)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},       {-5, "0:00"},      {0.2, "0:01"}, {59.5, "1:00"}, {3599, "59:59"},
        {3600, "1:00:00"}, {3661, "1:01:01"}, {std::nan(""), "0:00"}, {1e300, "2500000000000:00:00"}};
    for (const auto& [s, text] : cases)
        EXPECT_EQ(FriendVisitStore::countdown(s), QString::fromLatin1(text)) << s;
}

// Two engines on their own defaults, one loopback server.
class VisitLoopbackTest : public FriendStoreFixture {
protected:
    void SetUp() override
    {
        FriendStoreFixture::SetUp();
        a = store("a");
        b = store("b");
        // Each side picks its own name for the other: store a calls b Bea, and b calls a Ann.
        // Store a learns that the invitation was accepted only when it refreshes.
        const auto invite = create(*a, QStringLiteral("Bea"));
        ASSERT_TRUE(invite.ok());
        ASSERT_TRUE(accept(*b, invite.value->code, QStringLiteral("Ann")).ok());
        ASSERT_EQ(refresh(*a).size(), 1);
        // Each engine has its own clock, so a test can bring one cat home without moving time for
        // the other side.
        ea = std::make_unique<FriendVisitStore>(*a, defaults("a"), config(), nullptr, [this] { return nowA; });
        eb = std::make_unique<FriendVisitStore>(*b, defaults("b"), config(), nullptr, [this] { return nowB; });
    }

    std::optional<VisitError> send()
    {
        std::optional<std::optional<VisitError>> out;
        ea->send(a->friends().first().id, QStringLiteral("cheese"), std::nullopt, &context,
                 [&](const std::optional<VisitError>& r) { out = r; });
        testsupport::waitUntil([&] { return out.has_value(); }, 15000);
        return out.value_or(VisitError::of(VisitError::Kind::network));
    }
    static void runTick(FriendVisitStore& e)
    {
        e.tick();
        // A tick with nothing to ask is already over, and the wait then ends at once.
        testsupport::waitUntil([&] { return !e.tickRunning(); }, 15000);
    }

    QDateTime nowA = QDateTime::currentDateTimeUtc();
    QDateTime nowB = QDateTime::currentDateTimeUtc();
    // The engines hold references to these stores, so they are declared after them and destroyed
    // first.
    std::unique_ptr<FriendStore> a, b;
    std::unique_ptr<FriendVisitStore> ea, eb;
};

// The friend's fetch has to come before the sender's status question, because that is what lets
// the server report the visit as delivered.
TEST_F(VisitLoopbackTest, ASentCatIsFetchedAndLoggedAsPlayed)
{
    ASSERT_FALSE(send());
    ASSERT_TRUE(ea->outbound());
    EXPECT_EQ(ea->outbound()->alias, "Bea");
    runTick(*eb);
    ASSERT_TRUE(eb->guest());
    EXPECT_EQ(eb->guest()->alias, "Ann");
    EXPECT_EQ(eb->guest()->coat, QStringLiteral("cheese"));
    ASSERT_EQ(eb->log().size(), 1);
    EXPECT_EQ(eb->log().first().id, ea->outbound()->id);

    nowA = ea->outbound()->returnAt;
    // Keeps a fetch by the sender out of the list of actions checked at the end.
    ea->setAcceptGuests(false);
    runTick(*ea);
    ASSERT_EQ(ea->log().size(), 1);
    EXPECT_EQ(ea->log().first().outcome, "played");
    // The first three actions come from the pairing in SetUp. The list is exact, so a repeated or
    // extra request would fail here.
    EXPECT_EQ(server.actions(), (QStringList{"invite_create", "invite_accept", "invite_status", "send", "fetch",
                                             "status"}));
}

TEST_F(VisitLoopbackTest, AServerDownUntilTheGraceEndsLogsNobody)
{
    ASSERT_FALSE(send());
    ea->setAcceptGuests(false);
    // The fault has to last through both ticks below, so it is set with no end.
    server.fault({{"action", "status"}, {"status", 503}, {"times", -1}});
    nowA = ea->outbound()->returnAt.addSecs(60);
    runTick(*ea);
    EXPECT_TRUE(ea->outbound()) << "asked again next tick";
    // 1440 minutes after the return is the first moment at which a failed question closes the
    // visit.
    nowA = ea->outbound()->returnAt.addSecs(1440 * 60);
    runTick(*ea);
    EXPECT_FALSE(ea->outbound());
    ASSERT_EQ(ea->log().size(), 1);
    EXPECT_EQ(ea->log().first().outcome, "nobody");
}

TEST_F(VisitLoopbackTest, ALostSendReplyGivesTheFriendOneGuest)
{
    // The server takes the visit and then drops the connection. Qt may post the
    // request again, so the server can hold two visits; the friend still gets
    // one guest, and the sender is either unchanged or away on a visit the
    // server knows.
    server.fault({{"action", "send"}, {"mode", "lost"}});
    const std::optional<VisitError> r = send();
    // Both outcomes are allowed, but a failed send must leave no visit and no cool-down behind.
    if (r) {
        EXPECT_EQ(r->kind, VisitError::Kind::network);
        EXPECT_FALSE(ea->outbound());
        EXPECT_TRUE(ea->state().lastSent.isEmpty());
    } else {
        ASSERT_TRUE(ea->outbound());
        EXPECT_TRUE(server.state()["visits"].toObject().contains(ea->outbound()->id));
    }
    runTick(*eb);
    EXPECT_TRUE(eb->guest());
    // An hour outlasts the 30-minute stay and the 300-second poll interval. The next tick can
    // therefore clear the guest and fetch again, and a second copy of the visit would show up as a
    // second log line.
    nowB = nowB.addSecs(3600);
    runTick(*eb);
    EXPECT_FALSE(eb->guest());
    EXPECT_EQ(eb->log().size(), 1) << "one guest for one send";
}

} // namespace
