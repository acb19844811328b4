/*
 * Checks how album entries are written to JSON and read back, and what the store does with an
 * album it cannot read. The entry tests call AlbumEntry directly and cover dates, optional
 * counters and malformed input. The store tests first seed raw stored values, then open a store on
 * them, since the album is read on opening. completeJourney adds a life and writes the album, and
 * reread shows what is then stored. An unreadable value has to be copied to a key of its own
 * before the album key is overwritten.
 */
#include "tests/cat/StoreFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

// Text that does not parse gives an empty object.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(AlbumEntry, JsonUsesFieldNamesAndReferenceDateSeconds)
{
    // The date is 1 minute 40.5 seconds after the start of 2001 in UTC, which is the reference
    // date, so it is stored as 100.5.
    AlbumEntry e{3, "nero", 1.5, QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40, 500), Qt::UTC), 2, 0};
    const QJsonObject o = e.toJson();
    EXPECT_EQ(o, parse(R"({"life":3,"coat":"nero","hours":1.5,"departedAt":100.5,"talks":2,"feeds":0})"));
    EXPECT_EQ(AlbumEntry::fromJson(o), e);

    // Dates before the reference date are negative.
    EXPECT_EQ(AlbumEntry::toReferenceSeconds(QDateTime(QDate(2000, 12, 31), QTime(23, 59, 0), Qt::UTC)), -60.0);
    // 25 years with 6 leap days are 9131 days, and 9131 × 86400 is 788918400.
    EXPECT_EQ(AlbumEntry::fromReferenceSeconds(788918400.0), QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(AlbumEntry, FarDatesFromFilesSaturateInsteadOfOverflowing)
{
    // Each of these overflowed a 64-bit millisecond count (run under UBSan).
    const double far[] = {9223372036854000.0, -9223372036854000.0, 9.3e15, 1e300, -1e300,
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
    // The first value still fits 64 bits as milliseconds, with less than 800 s to spare. Moving it
    // from 2001 to the 1970 epoch adds 978307200 s and passes the end.
    for (double s : far) {
        const QDateTime t = AlbumEntry::fromReferenceSeconds(s);
        EXPECT_TRUE(t.isValid()) << s;
        const double back = AlbumEntry::toReferenceSeconds(t);
        // Infinities and NaN must come back as finite numbers too, since JSON has no way to write
        // the others.
        EXPECT_TRUE(std::isfinite(back)) << s;
        // NaN compares false here and below, so it only has to give a valid, finite and stable
        // date. The bound of 1e11 s is roughly 3170 years.
        if (s > 0) {
            EXPECT_GT(back, 1e11) << s; // later than anything real, not wrapped into the past
        }
        if (s < 0) {
            EXPECT_LT(back, -1e11) << s;
        }
        // Saturated dates are stable: writing and reading again keeps them.
        EXPECT_EQ(AlbumEntry::fromReferenceSeconds(back), t) << s;
    }
    // A file with such a date has to stay readable after the store writes it again.
    const auto album = AlbumEntry::decode(R"([{"life":1,"coat":"a","hours":1,"departedAt":9223372036854000}])");
    ASSERT_TRUE(album.has_value());
    EXPECT_TRUE(AlbumEntry::decode(AlbumEntry::encode(*album)).has_value());
}

TEST(AlbumEntry, CountersMayBeAbsentAndStayAbsent)
{
    // A missing counter and a null one mean the same, and the unknown key "x" is ignored.
    for (const char* json : {R"({"life":1,"coat":"cheese","hours":10,"departedAt":7e8})",
                             R"({"life":1,"coat":"cheese","hours":10,"departedAt":7e8,"talks":null,"feeds":null,"x":[1]})"}) {
        const auto e = AlbumEntry::fromJson(parse(json));
        ASSERT_TRUE(e.has_value()) << json;
        EXPECT_FALSE(e->talks.has_value());
        EXPECT_FALSE(e->feeds.has_value());
        // Absent counters are left out on writing, not written as null or 0, and the unknown key
        // is not carried over.
        EXPECT_EQ(e->toJson(), parse(R"({"life":1,"coat":"cheese","hours":10,"departedAt":7e8})"));
    }
}

TEST(AlbumEntry, DecodingIsAllOrNothing)
{
    // Each row breaks one rule. In the last one a good entry comes before the bad one, and it must
    // not be returned on its own.
    const char* bad[] = {
        "",
        "not json",
        R"({"life":1})",                                                         // not an array
        R"([1])",                                                                // not an object
        R"([{"coat":"a","hours":1,"departedAt":0}])",                            // no life
        R"([{"life":1,"hours":1,"departedAt":0}])",                              // no coat
        R"([{"life":1,"coat":"a","departedAt":0}])",                             // no hours
        R"([{"life":1,"coat":"a","hours":1}])",                                  // no departedAt
        R"([{"life":1.5,"coat":"a","hours":1,"departedAt":0}])",                 // life not whole
        R"([{"life":1,"coat":7,"hours":1,"departedAt":0}])",                     // coat not text
        R"([{"life":1,"coat":"a","hours":"1","departedAt":0}])",                 // hours text
        R"([{"life":1,"coat":"a","hours":1,"departedAt":"2024-01-01"}])",        // date text
        R"([{"life":1,"coat":"a","hours":1,"departedAt":0,"talks":"2"}])",       // counter text
        R"([{"life":1,"coat":"a","hours":1,"departedAt":0},{"life":2}])",         // one bad entry
    };
    for (const char* json : bad)
        EXPECT_FALSE(AlbumEntry::decode(json).has_value()) << json;

    const auto ok = AlbumEntry::decode(R"([{"life":1,"coat":"a","hours":1,"departedAt":0},
                                           {"life":2,"coat":"b","hours":2,"departedAt":1,"talks":1,"feeds":2}])");
    ASSERT_TRUE(ok.has_value());
    ASSERT_EQ(ok->size(), 2);
    EXPECT_EQ(ok->at(1).feeds, 2);
    // The fallback holds one entry, so a size of 0 proves that "[]" decodes to an empty album and
    // not to a failure.
    EXPECT_EQ(AlbumEntry::decode("[]").value_or(QList<AlbumEntry>{AlbumEntry{}}).size(), 0);
}

class AlbumStoreTest : public StoreFixture {};

TEST_F(AlbumStoreTest, AnAlbumWrittenByOlderEntriesReadsAndRewritesWithoutCounters)
{
    seed([](Defaults& d) { d.setData("album", R"([{"life":1,"coat":"cheese","hours":10,"departedAt":7e8}])"); });
    CatStore& s = open();
    ASSERT_EQ(s.album().size(), 1);
    EXPECT_FALSE(s.album().first().talks.has_value());
    // Adding the new life writes the whole list again, including the older entry.
    s.completeJourney();
    const auto stored = QJsonDocument::fromJson(reread()->dataValue("album").value_or(QByteArray())).array();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_FALSE(stored.at(0).toObject().contains("talks"));
    EXPECT_TRUE(stored.at(1).toObject().contains("talks"));
}

// An album that cannot be read must not be lost to the next journey.
TEST_F(AlbumStoreTest, AnUnreadableAlbumIsKeptAsideBeforeANewLifeIsRecorded)
{
    const QByteArray raw = R"([{"life":1,"coat":"cheese","hours":10,"departedAt":"yesterday"}])";
    seed([&](Defaults& d) { d.setData("album", raw); });

    CatStore& s = open();
    EXPECT_TRUE(s.album().isEmpty());
    // The key is already chosen at opening, although the copy is made only when the album is next
    // written.
    EXPECT_EQ(s.unreadableAlbumKey(), "albumUnreadable");
    // Until the album is next written the stored album stays as it was.
    EXPECT_EQ(reread()->dataValue("album"), raw);

    s.completeJourney();
    auto file = reread();
    EXPECT_EQ(file->dataValue("albumUnreadable"), raw);
    const auto album = AlbumEntry::decode(file->dataValue("album").value_or(QByteArray()));
    ASSERT_TRUE(album.has_value());
    // Only the new life is in the album; nothing is salvaged from the unreadable one.
    EXPECT_EQ(album->size(), 1);

    // The next launch reads the new album and leaves the kept copy alone.
    CatStore& again = open();
    EXPECT_EQ(again.album().size(), 1);
    EXPECT_TRUE(again.unreadableAlbumKey().isEmpty());
    EXPECT_EQ(reread()->dataValue("albumUnreadable"), raw);
}

TEST_F(AlbumStoreTest, EveryUnreadableAlbumGetsItsOwnKeyAndTypeIsKept)
{
    seed([](Defaults& d) {
        // Takes the first key, so the store has to move on to the next free one. The text "[]"
        // would be a valid album as data, and only its type makes it unreadable.
        d.setData("albumUnreadable", "older");
        d.setString("album", "[]"); // text, not data
    });
    CatStore& s = open();
    EXPECT_EQ(s.unreadableAlbumKey(), "albumUnreadable.2");
    s.completeJourney();
    auto file = reread();
    EXPECT_EQ(file->dataValue("albumUnreadable"), QByteArray("older"));
    // The copy stays text, while the album itself is written back as data.
    EXPECT_EQ(file->type("albumUnreadable.2"), Defaults::Type::String);
    EXPECT_EQ(file->stringValue("albumUnreadable.2"), QString("[]"));
    EXPECT_EQ(file->type("album"), Defaults::Type::Data);

    // The same unreadable value seen again is not kept twice.
    seed([](Defaults& d) { d.setString("album", "[]"); });
    // The copy kept under the second key has the same value, so that key is used again and no
    // third one appears.
    EXPECT_EQ(open().unreadableAlbumKey(), "albumUnreadable.2");
    EXPECT_FALSE(reread()->hasStoredValue("albumUnreadable.3"));
}

} // namespace
