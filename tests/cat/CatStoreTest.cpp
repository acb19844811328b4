/*
 * Checks the cat's saved state: first-launch values, what reaches the settings file and in which
 * type, the notifications, growth with age, and the change from one life to the next. Tests get
 * their store from open(), which also stands for a relaunch when called again, and seed() writes
 * raw values beforehand to imitate an existing file. Results are read either from the store or
 * from the file through reread(), which shows what was really saved. Changes to config are made
 * before the open() that should see them, and values needed after a relaunch are copied first.
 */
#include "tests/cat/StoreFixture.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <set>

#include <sys/stat.h>

namespace {

using Type = Defaults::Type;

class CatStoreTest : public StoreFixture {};

// The coats of the fixture's sheet. A first launch and a new life draw among them at random, so
// tests can ask only for one of the three.
bool isCoatOfSheet(const QString& coat)
{
    return coat == "cheese" || coat == "mackerel" || coat == "nero";
}

TEST_F(CatStoreTest, FirstLaunchStartsOnDefaultsAndKeepsCoatAndInstallId)
{
    CatStore& s = open();
    EXPECT_EQ(s.life(), 1);
    EXPECT_EQ(s.activeSeconds(), 0.0);
    EXPECT_EQ(s.talks(), 0);
    EXPECT_EQ(s.feeds(), 0);
    EXPECT_EQ(s.language(), "en");
    EXPECT_EQ(s.personality(), "normal");
    EXPECT_TRUE(s.telemetryEnabled());
    EXPECT_TRUE(s.hideInScreenShare());
    EXPECT_FALSE(s.onboardingDone());
    EXPECT_EQ(s.skinChangesLeft(), 1);
    EXPECT_FALSE(s.equippedSkin().has_value());
    EXPECT_TRUE(s.skinsWorn().isEmpty());
    EXPECT_TRUE(s.album().isEmpty());
    EXPECT_EQ(s.hunger(), 0.3);
    EXPECT_EQ(s.boredom(), 0.2);
    EXPECT_EQ(s.sleepy(), 0.2);
    EXPECT_TRUE(isCoatOfSheet(s.coat())) << s.coat().toStdString();
    // A lower-case UUID without braces. The anchors matter, since the braces Qt adds by default
    // would otherwise go unnoticed.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(s.installId()).hasMatch()) << s.installId().toStdString();

    // Only the drawn coat and the identifier are written; registered defaults are not.
    const auto file = reread();
    EXPECT_EQ(file->stringValue("coat"), s.coat());
    EXPECT_EQ(file->stringValue("installId"), s.installId());
    const QStringList keys = file->storedKeys();
    EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()), (std::set<QString>{"coat", "installId"}));

    // Copied before the store is opened again, so the comparison does not depend on the first
    // store. Equal values show that the second launch read them and drew nothing new.
    const QString coat = s.coat();
    const QString id = s.installId();
    CatStore& again = open();
    EXPECT_EQ(again.coat(), coat);
    EXPECT_EQ(again.installId(), id);
}

// A start and quit that change nothing leave the settings file alone: a store
// rewritten at every launch is one full disk away from being lost.
TEST_F(CatStoreTest, ALaunchThatChangesNothingDoesNotRewriteTheFile)
{
    // The first launch may write, since it has a coat and an identifier to save. Only the second
    // one, measured between the two stat calls, has nothing to change.
    open();
    close();
    struct stat before{};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &before), 0);
    open();
    close();
    struct stat after{};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &after), 0);
    // A file replaced by a freshly written one gets another inode even when the content is the
    // same, which comparing the content would not show.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// Stored lives at the ends of the range: no overflow (run under UBSan), and a
// new life never wraps to a negative one.
TEST_F(CatStoreTest, LivesAtTheEndsOfTheRangeDoNotOverflow)
{
    // Plain arithmetic fails at these values: for 0, (0 - 1) % 3 + 1 gives 0 in C++, below the
    // first life of a round, and subtracting 1 from the minimum overflows.
    for (const qint64 stored : {std::numeric_limits<qint64>::min(), qint64(0), std::numeric_limits<qint64>::max()}) {
        seed([&](Defaults& d) { d.setInt("life", stored); });
        CatStore& s = open();
        EXPECT_GE(s.lifeInRound(), 1) << stored;
        EXPECT_LE(s.lifeInRound(), 3) << stored;
        s.completeJourney();
        // At the maximum there is no next number, so the life must stay where it is; elsewhere it
        // may grow. Wrapping round would make it smaller than the stored one.
        EXPECT_GE(s.life(), stored) << stored;
        close();
    }
}

TEST_F(CatStoreTest, FirstLaunchDrawsEveryCoatOfTheSheet)
{
    std::set<QString> seen;
    for (int i = 0; i < 200 && seen.size() < 3; ++i) {
        // Without a stored coat the next open draws again; otherwise the first coat would be kept
        // for all 200 rounds. The loop stops as soon as all three have been seen.
        seed([](Defaults& d) { d.remove("coat"); });
        seen.insert(open().coat());
    }
    EXPECT_EQ(seen, (std::set<QString>{"cheese", "mackerel", "nero"}));
}

TEST_F(CatStoreTest, FirstLaunchWithoutCoatsTakesCheese)
{
    // With an empty sheet there is nothing to draw from, so the store needs a fixed name to fall
    // back on.
    config.coats.clear();
    EXPECT_EQ(open().coat(), "cheese");
}

TEST_F(CatStoreTest, EveryStoredPropertyRoundTripsUnderItsKeyAndType)
{
    CatStore& s = open();
    // The time has 250 ms and the hours a fraction, so an album format that drops either fails the
    // comparison after reopening.
    AlbumEntry past{4, "nero", 12.5, QDateTime(QDate(2025, 3, 1), QTime(8, 30, 15, 250), Qt::UTC), 7, 0};
    // The values set here differ from the registered defaults, such as life 5 instead of 1 or
    // telemetry off instead of on. A value that was lost would read as its default and be noticed.
    s.setActiveSeconds(4321.75);
    s.setLife(5);
    s.setCoat("mackerel");
    s.setTalks(3);
    s.setFeeds(9);
    s.setEquippedSkin(QString("ghost"));
    s.setSkinChangesLeft(0);
    s.setSkinsWorn({"ghost", "gold"});
    s.setAlbum({past});
    s.setLanguage("ja");
    s.setPersonality("naughty");
    s.setTelemetryEnabled(false);
    s.setHideInScreenShare(false);
    s.setOnboardingDone(true);
    s.setHunger(0.9);
    s.setBoredom(0.8);
    s.setSleepy(0.7);
    const QString id = s.installId();

    const auto file = reread();
    struct KeyType {
        const char* key;
        Type type;
    };
    // Key and type together are the file format: changing either makes existing files read as
    // defaults. The keys are not always the property names, as talks and feeds are stored as
    // lifeTalks and lifeFeeds.
    for (const KeyType& k : {KeyType{"activeSeconds", Type::Double}, KeyType{"life", Type::Int},
                             KeyType{"coat", Type::String}, KeyType{"lifeTalks", Type::Int},
                             KeyType{"lifeFeeds", Type::Int}, KeyType{"equippedSkin", Type::String},
                             KeyType{"skinChangesLeft", Type::Int}, KeyType{"skinsWorn", Type::StringArray},
                             KeyType{"album", Type::Data}, KeyType{"language", Type::String},
                             KeyType{"personality", Type::String}, KeyType{"telemetryEnabled", Type::Bool},
                             KeyType{"hideInScreenShare", Type::Bool}, KeyType{"onboardingDone", Type::Bool},
                             KeyType{"installId", Type::String}})
        EXPECT_EQ(file->type(k.key), k.type) << k.key;
    // The three needs live in memory only, and the bare names talks and feeds must not appear
    // beside their real keys.
    for (const char* memoryOnly : {"hunger", "boredom", "sleepy", "talks", "feeds"})
        EXPECT_FALSE(file->hasStoredValue(memoryOnly)) << memoryOnly;

    CatStore& r = open();
    EXPECT_EQ(r.activeSeconds(), 4321.75);
    EXPECT_EQ(r.life(), 5);
    EXPECT_EQ(r.coat(), "mackerel");
    EXPECT_EQ(r.talks(), 3);
    EXPECT_EQ(r.feeds(), 9);
    EXPECT_EQ(r.equippedSkin(), QString("ghost"));
    EXPECT_EQ(r.skinChangesLeft(), 0);
    EXPECT_EQ(r.skinsWorn(), (QStringList{"ghost", "gold"}));
    ASSERT_EQ(r.album().size(), 1);
    EXPECT_EQ(r.album().first(), past);
    EXPECT_EQ(r.language(), "ja");
    EXPECT_EQ(r.personality(), "naughty");
    EXPECT_FALSE(r.telemetryEnabled());
    EXPECT_FALSE(r.hideInScreenShare());
    EXPECT_TRUE(r.onboardingDone());
    EXPECT_EQ(r.installId(), id);
    // The needs start afresh every launch.
    EXPECT_EQ(r.hunger(), 0.3);
    EXPECT_EQ(r.boredom(), 0.2);
    EXPECT_EQ(r.sleepy(), 0.2);

    // No skin removes the key rather than storing an empty text.
    r.setEquippedSkin(std::nullopt);
    EXPECT_FALSE(reread()->hasStoredValue("equippedSkin"));
    EXPECT_FALSE(open().equippedSkin().has_value());
}

// Reading is strict and converts nothing: the text "7" is not life 7, the double 2.0 is not two
// talks, and the integer 0 does not switch telemetry off. One wrong value costs only that
// property, and the store still opens.
TEST_F(CatStoreTest, StoredValuesOfAnotherTypeReadAsTheirDefaults)
{
    seed([](Defaults& d) {
        d.setString("activeSeconds", "3600");
        d.setString("life", "7");
        d.setInt("coat", 5);
        d.setDouble("lifeTalks", 2.0);
        d.setString("lifeFeeds", "4");
        d.setBool("equippedSkin", true);
        d.setString("skinChangesLeft", "0");
        d.setString("skinsWorn", "ghost");
        d.setInt("language", 2);
        d.setStringArray("personality", {"calm"});
        d.setInt("telemetryEnabled", 0);
        d.setString("hideInScreenShare", "false");
        d.setString("onboardingDone", "true");
        d.setInt("installId", 42);
    });
    CatStore& s = open();
    EXPECT_EQ(s.activeSeconds(), 0.0);
    EXPECT_EQ(s.life(), 1);
    EXPECT_TRUE(isCoatOfSheet(s.coat()));
    EXPECT_EQ(s.talks(), 0);
    EXPECT_EQ(s.feeds(), 0);
    EXPECT_FALSE(s.equippedSkin().has_value());
    EXPECT_EQ(s.skinChangesLeft(), 1);
    EXPECT_TRUE(s.skinsWorn().isEmpty());
    EXPECT_EQ(s.language(), "en");
    EXPECT_EQ(s.personality(), "normal");
    EXPECT_TRUE(s.telemetryEnabled());
    EXPECT_TRUE(s.hideInScreenShare());
    EXPECT_FALSE(s.onboardingDone());
    // 32 hexadecimal digits and 4 hyphens; the stored integer 42 is not taken over as text.
    EXPECT_EQ(s.installId().size(), 36);
    // The drawn coat and the new identifier replace the mistyped values.
    const auto file = reread();
    EXPECT_EQ(file->stringValue("coat"), s.coat());
    EXPECT_EQ(file->stringValue("installId"), s.installId());
}

// A stored 0 is not the same as a missing value: treating it as missing would hand back a skin
// change at each launch. An integer is accepted for activeSeconds although the property is a
// double, the one conversion these tests allow.
TEST_F(CatStoreTest, ZeroChangesLeftStaysZeroAndWholeActiveSecondsAreRead)
{
    seed([](Defaults& d) {
        d.setInt("skinChangesLeft", 0);
        d.setInt("activeSeconds", 7200);
    });
    CatStore& s = open();
    EXPECT_EQ(s.skinChangesLeft(), 0);
    EXPECT_EQ(s.activeSeconds(), 7200.0);
}

TEST_F(CatStoreTest, EveryAssignmentNotifiesAfterTheValueIsStored)
{
    CatStore& s = open();
    QSignalSpy any(&s, &CatStore::changed);
    QSignalSpy life(&s, &CatStore::lifeChanged);
    std::optional<qint64> storedWhenNotified;
    // The slot reads the settings during the signal itself, so it sees 2 only if the value was
    // written before the notification. Listeners may therefore read the stored state.
    QObject::connect(&s, &CatStore::lifeChanged, [&] { storedWhenNotified = defaults->intValue("life"); });
    s.setLife(1); // the same value still notifies
    s.setLife(2);
    EXPECT_EQ(life.count(), 2);
    EXPECT_EQ(any.count(), 2);
    EXPECT_EQ(storedWhenNotified, 2);

    // Each property has its own signal, the needs included.
    QSignalSpy hunger(&s, &CatStore::hungerChanged);
    QSignalSpy language(&s, &CatStore::languageChanged);
    // Hunger is already 0.3 and the language already "en": both still notify, which brings the
    // general signal from 2 to 4.
    s.setHunger(0.3);
    s.setLanguage("en");
    EXPECT_EQ(hunger.count(), 1);
    EXPECT_EQ(language.count(), 1);
    EXPECT_EQ(any.count(), 4);
    EXPECT_FALSE(reread()->hasStoredValue("hunger"));
}

struct AgeCase {
    double hours;
    const char* stage;
    double scale;
};

// A suite of its own, since the parameterised tests need a fixture that also carries the
// parameter.
class CatStoreAge : public StoreFixture, public ::testing::WithParamInterface<AgeCase> {};

// Stages: kitten from 1 h at 1.0, junior from 3 h at 2.0, adult from 7 h at 3.0;
// the journey at 10 h.
TEST_P(CatStoreAge, StageAndScaleFollowTheActiveHours)
{
    const AgeCase& c = GetParam();
    CatStore& s = open();
    s.setActiveSeconds(c.hours * 3600.0);
    EXPECT_EQ(s.stage().id, c.stage);
    // Compared with a tolerance because the scale is interpolated between the starts of two
    // stages. At 4 h the junior is one of four hours on its way from 2.0 to 3.0: 2.0 + 1/4 = 2.25.
    EXPECT_NEAR(s.scale(), c.scale, 1e-9);
}

// The values just under a threshold, 0.999 and 6.999, fix that a stage begins exactly at its hour.
// At 6.999 h the scale is 2 + 3.999 / 4 = 2.99975, so growth meets the next stage without a jump.
INSTANTIATE_TEST_SUITE_P(Growth, CatStoreAge, ::testing::Values(
    AgeCase{0.0, "kitten", 1.0},    // before the first stage
    AgeCase{0.999, "kitten", 1.0},
    AgeCase{1.0, "kitten", 1.0},
    AgeCase{2.0, "kitten", 1.5},    // halfway to junior
    AgeCase{3.0, "junior", 2.0},
    AgeCase{4.0, "junior", 2.25},
    AgeCase{6.999, "junior", 2.99975},
    AgeCase{7.0, "adult", 3.0},     // the last stage stays at its own scale
    AgeCase{9.0, "adult", 3.0},
    AgeCase{25.0, "adult", 3.0}));  // past the journey hours

TEST_F(CatStoreTest, StagesStartingTogetherDoNotDivideByZero)
{
    // Stages b and c share a start, so the span between them is zero hours, and dividing by it
    // would give no usable scale.
    config.growth.stages = {{"a", 0.0, 1.0}, {"b", 2.0, 2.0}, {"c", 2.0, 4.0}};
    config.growth.journeyHours = 2.0; // the last stage's span is empty too
    CatStore& s = open();
    s.setActiveSeconds(1.0 * 3600);
    EXPECT_EQ(s.stage().id, "a");
    // Stage a grows towards the next entry in the list, b: 1.0 + (2.0 - 1.0) * 1/2 = 1.5. Growing
    // towards c would give 2.5.
    EXPECT_NEAR(s.scale(), 1.5, 1e-9);
    // At the shared start the later stage wins and b is never shown. The scale is compared
    // exactly, as the last stage holds its own value, just after the start as well as past the
    // journey hours.
    for (double hours : {2.0, 2.0005, 3.0}) {
        s.setActiveSeconds(hours * 3600);
        EXPECT_EQ(s.stage().id, "c");
        EXPECT_EQ(s.scale(), 4.0) << hours;
    }
}

TEST_F(CatStoreTest, LifeInRoundCountsWithinEachRound)
{
    CatStore& s = open(); // three lives per round
    // The position is (life - 1) % 3 + 1: life 3 gives 3, life 4 starts the next round at 1, and
    // life 301 gives 300 % 3 + 1 = 1.
    const std::vector<std::pair<qint64, qint64>> cases = {{1, 1}, {2, 2}, {3, 3}, {4, 1}, {6, 3}, {7, 1}, {301, 1}};
    for (auto [life, inRound] : cases) {
        s.setLife(life);
        EXPECT_EQ(s.lifeInRound(), inRound) << life;
    }
    // With one life per round each life is the first of its round.
    config.growth.lives = 1;
    CatStore& single = open();
    single.setLife(9);
    EXPECT_EQ(single.lifeInRound(), 1);
}

TEST_F(CatStoreTest, CompleteJourneyRecordsTheLifeAndStartsTheNext)
{
    CatStore& s = open();
    // Each property that a new life resets is first moved off its starting value, so a forgotten
    // reset shows up below.
    s.setLife(2);
    s.setCoat("cheese");
    s.setActiveSeconds(9000);
    s.setTalks(3);
    s.setFeeds(4);
    s.setEquippedSkin(QString("ghost"));
    s.setSkinsWorn({"ghost"});
    s.setSkinChangesLeft(0);
    s.setHunger(0.9);
    s.setBoredom(0.9);
    s.setSleepy(0.9);

    // One millisecond of slack on each side keeps rounding of the recorded time from failing the
    // comparison.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    s.completeJourney();
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);

    ASSERT_EQ(s.album().size(), 1);
    const AlbumEntry& e = s.album().first();
    EXPECT_EQ(e.life, 2);
    EXPECT_EQ(e.coat, "cheese");
    // The album keeps hours, not seconds: 9000 / 3600 = 2.5. The entry has to be made before the
    // counters are cleared, or it would record zeros.
    EXPECT_EQ(e.hours, 2.5);
    EXPECT_GE(e.departedAt, before);
    EXPECT_LE(e.departedAt, after);
    EXPECT_EQ(e.talks, 3);
    EXPECT_EQ(e.feeds, 4);

    EXPECT_EQ(s.life(), 3);
    EXPECT_EQ(s.talks(), 0);
    EXPECT_EQ(s.feeds(), 0);
    EXPECT_EQ(s.activeSeconds(), 0.0);
    EXPECT_NE(s.coat(), "cheese");
    EXPECT_TRUE(isCoatOfSheet(s.coat()));
    EXPECT_EQ(s.skinChangesLeft(), 1);
    EXPECT_EQ(s.hunger(), 0.3);
    EXPECT_EQ(s.boredom(), 0.2);
    EXPECT_EQ(s.sleepy(), 0.2);
    // The look carries over.
    EXPECT_EQ(s.equippedSkin(), QString("ghost"));
    EXPECT_EQ(s.skinsWorn(), QStringList{"ghost"});

    // All of it is stored.
    const auto file = reread();
    EXPECT_EQ(file->intValue("life"), 3);
    EXPECT_EQ(file->intValue("lifeTalks"), 0);
    EXPECT_EQ(file->intValue("lifeFeeds"), 0);
    EXPECT_EQ(file->doubleValue("activeSeconds"), 0.0);
    EXPECT_EQ(file->stringValue("coat"), s.coat());
    EXPECT_EQ(file->intValue("skinChangesLeft"), 1);
    // A missing value becomes an empty array, which is expected not to decode, so the assertion
    // stops the test before the album is dereferenced. The comparison includes the departure time,
    // so the file must keep it as precisely as memory does.
    const auto album = AlbumEntry::decode(file->dataValue("album").value_or(QByteArray()));
    ASSERT_TRUE(album.has_value());
    EXPECT_EQ(*album, s.album());
}

TEST_F(CatStoreTest, CompleteJourneyNeverRepeatsTheCoat)
{
    CatStore& s = open();
    std::set<QString> drawn;
    // Each draw must leave out the current coat, and all three still have to appear over 60 lives.
    // Starting at life 1, 60 journeys end at life 61 with one album entry each.
    for (int i = 0; i < 60; ++i) {
        const QString old = s.coat();
        s.completeJourney();
        EXPECT_NE(s.coat(), old);
        drawn.insert(s.coat());
    }
    EXPECT_EQ(drawn.size(), 3u);
    EXPECT_EQ(s.album().size(), 60);
    EXPECT_EQ(s.life(), 61);
}

TEST_F(CatStoreTest, CompleteJourneyKeepsTheOnlyCoatAndStillNotifies)
{
    // Leaving out the current coat empties the choice here, so the store has to keep it and not
    // draw from nothing. The spy is set up after open(), so only the journey's assignment is
    // counted.
    config.coats = {{"nero", colours("#111111")}};
    CatStore& s = open();
    QSignalSpy coat(&s, &CatStore::coatChanged);
    s.completeJourney();
    EXPECT_EQ(s.coat(), "nero");
    EXPECT_EQ(coat.count(), 1);
}

TEST_F(CatStoreTest, PaletteFollowsTheLook)
{
    CatStore& s = open();
    s.setCoat("nero");
    EXPECT_EQ(s.palette().at("a"), "#111111");
    s.setEquippedSkin(QString("ghost"));
    EXPECT_EQ(s.palette().at("a"), "#eeeeff");
    s.setEquippedSkin(QString("missing"));       // not in the catalogue
    EXPECT_EQ(s.palette().at("a"), "#111111");
    // An equipped skin that is unknown or still locked does not fail; the palette falls back to
    // the coat's colours and the skin stays equipped.
    s.setEquippedSkin(QString("gold"));          // locked until three lives are done
    EXPECT_EQ(s.palette().at("a"), "#111111");
    const AlbumEntry done{1, "nero", 10, QDateTime::currentDateTimeUtc(), 0, 0};
    // The unlock counts album entries: two are not enough and three are, even though they are
    // copies of the same life. The skin is not equipped again in between, so the palette checks
    // the album anew.
    s.setAlbum({done, done});
    EXPECT_EQ(s.palette().at("a"), "#111111");
    s.setAlbum({done, done, done});
    EXPECT_EQ(s.palette().at("a"), "#ddaa00");
    s.setEquippedSkin(std::nullopt);
    s.setCoat("tabby");                          // not in the sheet: the sheet's first coat
    EXPECT_EQ(s.palette().at("a"), "#ffcc00");
}

} // namespace
