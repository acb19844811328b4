/*
 * Checks the plain building blocks under the friends and visits features, with no server involved:
 * making and recognising tokens, cleaning aliases, reading codes and dates, and turning friends,
 * invitations and visit states into JSON and back. Most tests run a table of inputs with the
 * expected result, where an empty optional means refused. The decoders are strict, so one wrong
 * field makes the whole value unreadable. The load test then shows how such a value is moved to
 * another key before a fresh state takes its place.
 */
#include "friends/FriendRecords.h"
#include "friends/VisitRecords.h"
#include "platform/Defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

TEST(FriendTokensTest, FortyThreeUrlSafeCharactersOrNothing)
{
    const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{32,64}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const std::optional<QString> t = FriendTokens::random();
        ASSERT_TRUE(t);
        // 32 random bytes give 44 base64 characters including one '='; without the padding, 43
        // remain.
        EXPECT_EQ(t->size(), 43);
        EXPECT_TRUE(pattern.match(*t).hasMatch()) << t->toStdString();
        seen.insert(*t);
    }
    // The set drops duplicates, so 200 entries mean that no token came up twice.
    EXPECT_EQ(seen.size(), 200);
    // All 0xFF bytes use both replaced characters.
    const auto ff = FriendTokens::random([](unsigned char* out, std::size_t n) {
        // Three bytes of 0xFB are the bit groups 111110 111111 101111 111011, in base64 "+/v7".
        // Both characters that are unsafe in a URL occur, and the token must have '-' and '_' in
        // their place.
        std::memset(out, 0xFB, n);
        return true;
    });
    EXPECT_EQ(*ff, QString::fromLatin1(QByteArray(32, char(0xFB)).toBase64()).replace('+', '-').replace('/', '_').remove('='));
    EXPECT_FALSE(FriendTokens::random([](unsigned char*, std::size_t) { return false; }));

    // Lengths 32 and 64 are the inclusive ends. The last row matters for a regular expression: a
    // plain $ also matches just before a final newline, so it would let that string through.
    for (const auto& [s, ok] : std::initializer_list<std::pair<const char*, bool>>{
             {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},   // 32
             {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},   // 31
             {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},  // 64
             {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}, // 65
             {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa+", false},
             {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n", false},
         })
        EXPECT_EQ(FriendTokens::isToken(QString::fromLatin1(s)), ok) << s;
}

TEST(FriendAliasTest, Cleaning)
{
    // The rows fix the order of steps: a newline becomes a space, the ends are trimmed, then the
    // text is cut to max. Since the cut comes last, "abcde fgh" with 6 keeps its trailing space.
    // The limit counts characters as a reader sees them: a black cat is three code points but
    // counts as one, so it is never split. Nothing left after trimming gives nullopt, not an empty
    // alias.
    const struct {
        QString in;
        qint64 max;
        std::optional<QString> out;
    } rows[] = {
        {"Nabi", 20, "Nabi"},
        {" \t Nabi \u3000", 20, "Nabi"},
        {"Na\nbi", 20, "Na bi"},
        {"\nNabi\n", 20, "Nabi"},
        {"Nabi\r", 20, "Nabi\r"},        // line breaks other than \n are not trimmed
        {"  \n \t", 20, std::nullopt},
        {"", 20, std::nullopt},
        {"abcde fgh", 6, "abcde "},       // cut after trimming may end in a space
        {QString(30, 'x'), 20, QString(20, 'x')},
        {"🐈‍⬛🐈‍⬛🐈‍⬛", 2, "🐈‍⬛🐈‍⬛"},       // one character each, several code points
        {"e\u0301e\u0301", 1, "e\u0301"},
        {"고양이", 2, "고양"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FriendAlias::clean(row.in, row.max), row.out) << row.in.toStdString();
}

TEST(InviteCodeTest, LinkForm)
{
    // Outer whitespace is trimmed and lower case is raised before the form is checked. The hyphens
    // are required, and I, O and 0 are not accepted.
    EXPECT_EQ(InviteCode::fromLink(" mwdr-abcd-2345\n"), "MWDR-ABCD-2345");
    for (const char* bad : {"MWDR-ABCI-2345", "MWDR-ABCD-2340", "MWDR-ABCO-2345", "MWDR-ABCD-23451", "MWDRABCD2345", ""})
        EXPECT_FALSE(InviteCode::fromLink(QString::fromLatin1(bad))) << bad;
}

TEST(FriendDatesTest, InternetDates)
{
    // A zone is required and the result is in UTC: 12:30 at +02:30 is 10:00. Digits past the
    // milliseconds are cut off, so .123456789 becomes 123 ms, and .1 means 100 ms. Impossible
    // days, hour 24 and whitespace around the text are refused, while a lower-case t and z are
    // fine.
    const struct {
        const char* text;
        std::optional<QDateTime> at;
    } rows[] = {
        {"2031-05-04T10:00:00Z", utc(2031, 5, 4, 10)},
        {"2031-05-04T10:00:00.250Z", utc(2031, 5, 4, 10, 0, 0, 250)},
        {"2031-05-04T10:00:00.1Z", utc(2031, 5, 4, 10, 0, 0, 100)},
        {"2031-05-04T10:00:00.123456789Z", utc(2031, 5, 4, 10, 0, 0, 123)},
        {"2031-05-04T12:30:00+02:30", utc(2031, 5, 4, 10)},
        {"2031-05-04T05:00:00-05:00", utc(2031, 5, 4, 10)},
        {"2031-05-04t10:00:00z", utc(2031, 5, 4, 10)},
        {"2031-05-04T10:00:00", std::nullopt},
        {"2031-05-04 10:00:00Z", std::nullopt},
        {"2031-02-30T10:00:00Z", std::nullopt},
        {"2031-05-04T24:00:00Z", std::nullopt},
        {"2031-05-04T10:00:00.Z", std::nullopt},
        {"2031-05-04T10:00:00+2400", std::nullopt},
        {"2031-05-04", std::nullopt},
        {" 2031-05-04T10:00:00Z", std::nullopt},
        {"2031-05-04T10:00:00Z\n", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FriendDates::parseInternet(QString::fromLatin1(row.text)), row.at) << row.text;
}

TEST(FriendDatesTest, StoredNumbersSaturateInsteadOfOverflowing)
{
    EXPECT_EQ(FriendDates::fromReference(0), utc(2001, 1, 1));
    EXPECT_EQ(FriendDates::toReference(utc(2001, 1, 1, 0, 0, 1, 500)), 1.5);
    // Reference time counts seconds from the start of 2001. The value is 730485 days of 86400
    // seconds, exactly 2000 Gregorian years earlier.
    EXPECT_EQ(FriendDates::toReference(FriendDates::distantPast()), -63113904000.0);
    // Converting a double that does not fit an integer type is undefined in C++, so the clamp has
    // to come before the conversion. 9.3e18 is just above the largest 64-bit integer, about
    // 9.22e18.
    for (double extreme : {1e300, -1e300, std::numeric_limits<double>::max(), 9.3e18})
        EXPECT_TRUE(FriendDates::fromReference(extreme).isValid()) << extreme;
    // Clamped values keep their side of the scale, so comparisons with real dates still come out
    // right.
    EXPECT_LT(FriendDates::fromReference(-1e300), FriendDates::distantPast());
    EXPECT_GT(FriendDates::fromUnixMs(1e300), utc(9999, 12, 31));
}

TEST(FriendListsTest, StoredJsonIsStrict)
{
    const QList<Friend> friends{Friend{"ID-1", "Nabi", "r", "s", utc(2024, 1, 2, 3, 4, 5, 678)}};
    const QByteArray json = encodeFriends(friends);
    EXPECT_EQ(decodeFriends(json), friends);
    const QJsonObject first = QJsonDocument::fromJson(json).array().at(0).toObject();
    // QJsonObject sorts its keys, so this list is alphabetical and also proves that no further key
    // is written.
    EXPECT_EQ(first.keys(), QStringList({"alias", "id", "read", "sendTo", "since"}));
    EXPECT_TRUE(first["since"].isDouble());

    const QList<PendingInvite> pending{PendingInvite{"MWDR-AAAA-BBBB", "Mochi", "r", "s", "p", utc(2031, 5, 4, 10)}};
    EXPECT_EQ(decodePending(encodePending(pending)), pending);
    // An empty array is a valid empty list and must stay distinct from the nullopt of unreadable
    // data.
    EXPECT_EQ(decodeFriends("[]"), QList<Friend>{});

    // A missing field, a wrong type, a null, the wrong outer type and broken JSON all end the same
    // way. No type is converted: the text "0" is not a date, and the number 1 is not an id.
    for (const char* bad : {
             R"([{"id":"a","alias":"b","read":"c","sendTo":"d"}])",
             R"([{"id":"a","alias":"b","read":"c","sendTo":"d","since":"0"}])",
             R"([{"id":1,"alias":"b","read":"c","sendTo":"d","since":0}])",
             R"([{"id":"a","alias":null,"read":"c","sendTo":"d","since":0}])",
             R"({"id":"a"})", R"([null])", "", "[", "\xff",
         })
        EXPECT_FALSE(decodeFriends(QByteArray(bad))) << bad;
    EXPECT_FALSE(decodePending(R"([{"code":"a","alias":"b","read":"c","send":"d","poll":"e"}])"));
}

// ---- visit records ----

TEST(VisitCodecTest, AFreshStateAndItsJson)
{
    const QByteArray json = VisitCodec::encode(VisitState{});
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    // outbound and guest are missing here because empty optionals are left out instead of being
    // written as null.
    EXPECT_EQ(o.keys(), QStringList({"acceptGuests", "lastPoll", "lastSent", "log", "recvCount", "recvDay"}));
    EXPECT_EQ(o["acceptGuests"].toBool(), true);
    EXPECT_EQ(o["recvDay"].toString(), "");
    // The default of -1 keeps a missing or non-numeric count from passing as 0.
    EXPECT_EQ(o["recvCount"].toInt(-1), 0);
    EXPECT_TRUE(o["log"].toArray().isEmpty());
    EXPECT_TRUE(o["lastSent"].toObject().isEmpty());
    EXPECT_LT(o["lastPoll"].toDouble(), -6e10);
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_EQ(VisitCodec::decodeState(json), VisitState{});
}

TEST(VisitCodecTest, AFullStateRoundTrips)
{
    VisitState st;
    st.outbound = OutboundVisit{"v1", "F1", "Nabi", utc(2030, 1, 1, 10), utc(2030, 1, 1, 10, 30)};
    st.guest = Guest{"F2", "Mochi", QStringLiteral("cheese"), std::nullopt, utc(2030, 1, 1, 9), utc(2030, 1, 1, 9, 30)};
    st.log = {VisitLogEntry{"v0", "F1", "Nabi", "sent", utc(2029, 12, 31), "played", {}, {}},
              VisitLogEntry{"r0", "F2", "Mochi", "received", utc(2029, 12, 30, 1, 2, 3, 456), "visited", "nero", "s-1"}};
    // "gone" appears nowhere else in the state; the codec must keep such entries and not tidy them
    // away.
    st.lastSent = {{"F1", utc(2030, 1, 1, 10)}, {"gone", utc(2020, 1, 1)}};
    st.recvDay = "2030-01-01";
    st.recvCount = 2;
    st.acceptGuests = false;
    // One millisecond past the second checks that the trip through a double number of seconds
    // loses nothing.
    st.lastPoll = utc(2030, 1, 1, 9, 59, 59, 1);
    EXPECT_EQ(VisitCodec::decodeState(VisitCodec::encode(st)), st);

    const QJsonObject g = QJsonDocument::fromJson(VisitCodec::encode(*st.guest)).object();
    EXPECT_TRUE(g.contains("coat"));
    EXPECT_FALSE(g.contains("skin"));
    EXPECT_EQ(VisitCodec::decodeGuest(VisitCodec::encode(*st.guest)), st.guest);
    EXPECT_EQ(VisitCodec::decodeOutbound(VisitCodec::encode(*st.outbound)), st.outbound);
    EXPECT_EQ(VisitCodec::decodeLogEntry(VisitCodec::encode(st.log.at(1))), st.log.at(1));
    EXPECT_TRUE(st.log.at(1).isReceived());
    EXPECT_FALSE(st.log.at(0).isNobody());
}

TEST(VisitCodecTest, StoredStatesThatReadAndThatDoNot)
{
    // The fields come without braces so that state() can append more; its argument must be empty
    // or start with a comma.
    const QByteArray base = R"("log":[],"lastSent":{},"recvDay":"","recvCount":0,"acceptGuests":true,"lastPoll":-63113904000)";
    auto state = [&](const QByteArray& extra) { return "{" + base + extra + "}"; };
    const QByteArray entry = R"({"id":"a","friendId":"F","alias":"N","direction":"received","at":0,"outcome":"visited","coat":"nero"})";

    // Readable.
    EXPECT_EQ(VisitCodec::decodeState(state("")), VisitState{});
    // A null optional reads like an absent one, and unknown keys are skipped.
    EXPECT_EQ(VisitCodec::decodeState(state(R"(,"outbound":null,"guest":null,"unknown":[1])")), VisitState{});
    const auto withEntry = VisitCodec::decodeState(
        R"({"log":[)" + entry + R"(],"lastSent":{},"recvDay":"","recvCount":0,"acceptGuests":true,"lastPoll":0})");
    ASSERT_TRUE(withEntry);
    EXPECT_EQ(withEntry->log.at(0).coat, "nero");
    EXPECT_EQ(withEntry->log.at(0).skin, std::nullopt);
    EXPECT_FALSE(VisitCodec::encode(*withEntry).contains("skin"));

    // Unreadable as a whole.
    const QByteArray noOutcome = R"({"id":"a","friendId":"F","alias":"N","direction":"sent","at":0})";
    // One bad log entry or date is enough to refuse the state; nothing is salvaged from the rest.
    // A count of 1.5 and a 1 in place of true are refused as well.
    for (const QByteArray& bad : {
             R"({"log":[)" + noOutcome + R"(],"lastSent":{},"recvDay":"","recvCount":0,"acceptGuests":true,"lastPoll":0})",
             QByteArray(R"({"log":[],"lastSent":{},"recvDay":"","recvCount":0,"acceptGuests":true})"),
             QByteArray(R"({"log":[],"lastSent":{},"recvDay":"","recvCount":1.5,"acceptGuests":true,"lastPoll":0})"),
             QByteArray(R"({"log":[],"lastSent":{},"recvDay":"","recvCount":"1","acceptGuests":true,"lastPoll":0})"),
             QByteArray(R"({"log":[],"lastSent":{"F":"x"},"recvDay":"","recvCount":0,"acceptGuests":true,"lastPoll":0})"),
             QByteArray(R"({"log":[],"lastSent":{},"recvDay":"","recvCount":0,"acceptGuests":1,"lastPoll":0})"),
             state(R"(,"guest":{"friendId":"F","alias":"N","arrivedAt":0,"until":0,"coat":5})"),
             state(R"(,"outbound":{"id":"v","friendId":"F","alias":"N","sentAt":0})"),
             QByteArray("[]"),
         })
        EXPECT_FALSE(VisitCodec::decodeState(bad)) << bad.toStdString();
}

TEST(VisitCodecTest, LoadKeepsAnUnreadableStateAside)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.json";
    const QByteArray damaged = R"({"log":[],"acceptGuests":false})";
    {
        // This object lives only within the block, so the load below works from what the file
        // holds.
        Defaults d(path);
        d.setData("friendVisits", damaged);
    }
    Defaults d(path);
    // The time passed in names the side key: date, time and milliseconds, here
    // 20300101-000000-000.
    const VisitState st = VisitCodec::load(d, utc(2030, 1, 1));
    EXPECT_EQ(st, VisitState{});
    EXPECT_EQ(d.dataValue("friendVisits.unreadable-20300101-000000-000"), damaged);
    // Saving replaces the main key only. The second reader confirms from the file that the damaged
    // bytes outlive it.
    VisitCodec::save(d, st);
    d.flush();
    Defaults reread(path);
    EXPECT_EQ(reread.dataValue("friendVisits.unreadable-20300101-000000-000"), damaged);
    EXPECT_EQ(VisitCodec::decodeState(*reread.dataValue("friendVisits")), VisitState{});

    // Nothing stored: fresh, nothing set aside.
    QTemporaryDir other;
    Defaults empty(other.path() + "/defaults.json");
    EXPECT_EQ(VisitCodec::load(empty, utc(2030, 1, 1)), VisitState{});
    // Loading from an empty store must not write anything, not even the fresh state.
    EXPECT_TRUE(empty.storedKeys().isEmpty());
}

TEST(VisitErrorTest, CooldownComparesItsDate)
{
    EXPECT_EQ(VisitError::cooldown(utc(2030, 1, 1)), VisitError::cooldown(utc(2030, 1, 1)));
    EXPECT_NE(VisitError::cooldown(utc(2030, 1, 1)), VisitError::cooldown(utc(2030, 1, 2)));
    EXPECT_NE(VisitError::cooldown(utc(2030, 1, 1)), VisitError::of(VisitError::Kind::away));
    EXPECT_EQ(VisitError::of(VisitError::Kind::network), VisitError::of(VisitError::Kind::network));
}

TEST(LookIdTest, Pattern)
{
    // The first character is a lower-case letter or a digit, and a hyphen may only follow. 32
    // characters are the longest accepted, 33 are refused.
    for (const auto& [s, ok] : std::initializer_list<std::pair<const char*, bool>>{
             {"cheese", true}, {"a", true}, {"0-x", true}, {"-a", false}, {"Cheese", false}, {"", false}, {"cheese\n", false},
             {"a234567890123456789012345678901b", true}, {"a234567890123456789012345678901bc", false}})
        EXPECT_EQ(isLookId(QString::fromLatin1(s)), ok) << s;
}

} // namespace
