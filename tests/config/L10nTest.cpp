// Language choice, lookups with their fallbacks, and the locale-free formatter.
#include "config/L10n.h"
#include "platform/Defaults.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

// Points the shared settings at a file in a new temporary folder before each test, so a language
// stored by one test, or by the user running them, does not reach the next. If the folder can't be
// made, the ASSERT in SetUp keeps the test body from running.
class L10nTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Defaults::resetShared(dir.filePath("defaults.json"));
    }
    QTemporaryDir dir;
};

TEST_F(L10nTest, LanguageSettingChoosesTheTextAndAnythingElseIsEnglish)
{
    EXPECT_EQ(L10n::lang(), Lang::en); // nothing stored
    EXPECT_EQ(L10n::t("menu.call"), "Call the Cat");

    struct Case {
        QString stored;
        Lang lang;
        QString menuCall;
    };
    // Stored text must match exactly: capitals, an unknown code, empty text and a leading space
    // all give English. The "KO" row comes right after "ja", so keeping the previous language
    // instead of falling back would show up as a failure.
    const Case cases[] = {
        {"en", Lang::en, "Call the Cat"},
        {"ko", Lang::ko, "고양이 부르기"},
        {"ja", Lang::ja, "ねこを呼ぶ"},
        {"KO", Lang::en, "Call the Cat"},
        {"de", Lang::en, "Call the Cat"},
        {"", Lang::en, "Call the Cat"},
        {" ja", Lang::en, "Call the Cat"},
    };
    for (const auto& c : cases) {
        Defaults::shared().setString("language", c.stored);
        EXPECT_EQ(L10n::lang(), c.lang) << c.stored.toStdString();
        EXPECT_EQ(L10n::t("menu.call"), c.menuCall) << c.stored.toStdString();
    }

    // A value of another type is no language text.
    Defaults::shared().setInt("language", 1);
    EXPECT_EQ(L10n::lang(), Lang::en);
}

TEST_F(L10nTest, RegisteredDefaultAndChangesBetweenCallsTakeEffectAtOnce)
{
    // A registered default applies while nothing is stored, and the stored "en" below then
    // overrides it. The text follows each change without a reset, so the language must not be
    // cached between calls.
    Defaults::shared().registerDefaults({{"language", "ko"}});
    EXPECT_EQ(L10n::t("menu.quit"), "종료");
    Defaults::shared().setString("language", "en");
    EXPECT_EQ(L10n::t("house.title"), "Cat House");
    Defaults::shared().setString("language", "ja");
    EXPECT_EQ(L10n::t("house.title"), "ねこのおうち");
}

TEST_F(L10nTest, MissingKeysComeBackUnchanged)
{
    // A missing key is returned as its own text in all three languages, with no trimming or case
    // folding: "Menu.Call" does not find "menu.call".
    for (const char* lang : {"en", "ko", "ja"}) {
        Defaults::shared().setString("language", lang);
        EXPECT_EQ(L10n::t("coat.spotted"), "coat.spotted");
        EXPECT_EQ(L10n::t("Menu.Call"), "Menu.Call");
        EXPECT_EQ(L10n::t(""), "");
        EXPECT_EQ(L10n::t(" menu.call"), " menu.call");
    }
}

TEST_F(L10nTest, PickChoosesCurrentLanguageThenEnglishThenNothing)
{
    // Has no English entry. With "en" chosen the result is empty, not one of the languages that
    // happen to be there.
    const QMap<QString, QString> koJa{{"ko", "고양이"}, {"ja", "ねこ"}};
    const QMap<QString, QString> enOnly{{"en", "Cat"}};
    const QMap<QString, QString> all{{"en", "Cat"}, {"ko", "고양이"}, {"ja", "ねこ"}};
    // Keys are matched by exact case. With "ko" chosen, "KO" is not found, and the fallback to
    // "en" misses "EN" too, so the result is empty.
    const QMap<QString, QString> upper{{"EN", "Cat"}, {"KO", "고양이"}};

    struct Case {
        const char* lang;
        // A reference, so the maps above must be declared before the table and outlive it.
        const QMap<QString, QString>& names;
        QString expected;
    };
    const Case cases[] = {
        {"en", koJa, ""},      {"ko", koJa, "고양이"}, {"ja", koJa, "ねこ"},
        {"en", enOnly, "Cat"}, {"ko", enOnly, "Cat"},  {"ja", enOnly, "Cat"},
        {"ko", all, "고양이"}, {"de", all, "Cat"},     {"ko", upper, ""},
    };
    for (const auto& c : cases) {
        Defaults::shared().setString("language", c.lang);
        EXPECT_EQ(L10n::pick(c.names), c.expected) << c.lang;
        // The same names go through three container types, QMap, QHash and a UTF-8 std::map, and
        // must give the same choice from each.
        QHash<QString, QString> hashed;
        for (auto it = c.names.begin(); it != c.names.end(); ++it)
            hashed.insert(it.key(), it.value());
        EXPECT_EQ(L10n::pick(hashed), c.expected) << c.lang;
        std::map<std::string, std::string> utf8;
        for (auto it = c.names.begin(); it != c.names.end(); ++it)
            utf8[it.key().toStdString()] = it.value().toStdString();
        EXPECT_EQ(L10n::pick(utf8), c.expected) << c.lang;
    }
    EXPECT_EQ(L10n::pick(QMap<QString, QString>()), "");
}

TEST(LangTest, RawValuesRoundTripExactly)
{
    for (Lang l : {Lang::ko, Lang::en, Lang::ja})
        EXPECT_EQ(langFromRawValue(rawValue(l)), l);
    // The round trip alone would also pass if both directions shared a wrong spelling, so one
    // literal is pinned.
    EXPECT_EQ(rawValue(Lang::ja), "ja");
    // Text that is not an exact raw value gives an empty optional, including a code with a region.
    EXPECT_FALSE(langFromRawValue("Ja").has_value());
    EXPECT_FALSE(langFromRawValue("en-US").has_value());
}

// ---- formatter ----

TEST(FormatTest, PlaceholdersOfTheTable)
{
    struct Case {
        QString fmt;
        QString expected;
        // Rows differ in the number and types of their arguments, so each carries its own call.
        std::function<QString(const QString&)> fill;
    };
    // Width 2 is a minimum: 5 becomes 05, 123 is not cut, and the sign of -5 counts, so no zero is
    // added. Decimals are rounded for %.1f and %.0f (2.46 to 2.5, 2.5001 to 3) but cut for %d (2.9
    // to 2). An unknown placeholder still uses up its argument: "%x then %d" with 1 and 9 keeps %x
    // and prints 9. %% uses none, and surplus arguments are ignored.
    const Case cases[] = {
        {"Life %d", "Life 3", [](const QString& f) { return L10n::format(f, 3); }},
        {"%d:%02d", "4:05", [](const QString& f) { return L10n::format(f, 4, 5); }},
        {"%d:%02d:%02d", "1:00:59", [](const QString& f) { return L10n::format(f, 1, 0, 59); }},
        {"%02d", "123", [](const QString& f) { return L10n::format(f, 123); }},
        {"%02d", "-5", [](const QString& f) { return L10n::format(f, -5); }},
        {"%.1f / %.0f hours together", "2.5 / 48 hours together",
         [](const QString& f) { return L10n::format(f, 2.46, 48.0); }},
        {"함께한 시간 %.1f / %.0f시간", "함께한 시간 0.0 / 3시간",
         [](const QString& f) { return L10n::format(f, 0.0, 2.5001); }},
        {"Visiting %@ · back in %@", "Visiting Mimi · back in 3:07",
         [](const QString& f) { return L10n::format(f, QString("Mimi"), "3:07"); }},
        {"%@'s cat is visiting · %d more min", "Nabi's cat is visiting · 12 more min",
         [](const QString& f) { return L10n::format(f, QString("Nabi"), 12); }},
        {"100%% sure, %d", "100% sure, 7", [](const QString& f) { return L10n::format(f, 7); }},
        // The hours may arrive as an integer and the count as a decimal.
        {"%.1f", "3.0", [](const QString& f) { return L10n::format(f, 3); }},
        {"%d", "2", [](const QString& f) { return L10n::format(f, 2.9); }},
        {"%@", "42", [](const QString& f) { return L10n::format(f, 42); }},
        // Missing arguments and placeholders it does not fill stay visible as written.
        {"Friends %d / %d", "Friends 3 / %d", [](const QString& f) { return L10n::format(f, 3); }},
        {"%x then %d", "%x then 9", [](const QString& f) { return L10n::format(f, 1, 9); }},
        {"trailing %", "trailing %", [](const QString& f) { return L10n::format(f, 1); }},
        {"no placeholders", "no placeholders", [](const QString& f) { return L10n::format(f); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fill(c.fmt), c.expected) << c.fmt.toStdString();
}

TEST(FormatTest, TextArgumentsAreNeverReadAsFormats)
{
    // A nickname or an answer that looks like a format is shown as it is, and
    // does not shift the arguments that follow it.
    EXPECT_EQ(L10n::format("%@'s cat is visiting · %d more min", QString("%d%n%s%@%%"), 5),
              "%d%n%s%@%%'s cat is visiting · 5 more min");
    // The inserted "100%" must not join with the template text after it, and the inserted "%@"
    // must not be filled again.
    EXPECT_EQ(L10n::format("Visiting %@ · back in %@", QString("100%"), QString("%@")),
              "Visiting 100% · back in %@");
    // A null QString prints as nothing.
    EXPECT_EQ(L10n::format("I heard: %@", QString()), "I heard: ");
}

// The reference result from the C library. It follows the locale in force, which the tests below
// rely on, so they set that locale first.
std::string cFormat(const char* fmt, double v)
{
    // Large enough for 1e300 with one decimal, which takes 301 digits, a point and one more digit.
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// A separate overload, so the variadic argument really is a long long, as the %lld in the caller's
// format requires.
std::string cFormat(const char* fmt, long long v)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

TEST(FormatTest, DecimalsKeepAPointUnderACommaLocale)
{
    // Qt adopts the environment's locale at start; make it one that writes commas.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 locale is not generated";
    // Qt keeps its default locale apart from the C one, so both are switched to cover number code
    // that uses either.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_EQ(cFormat("%.1f", 1.5), "1,5"); // the locale really is in force

    // German habits would give a comma and could group thousands. The result must have neither:
    // 1234.56 becomes 1234.6.
    EXPECT_EQ(L10n::format("%.1f / %.0f hours together", 1234.56, 1500.0), "1234.6 / 1500 hours together");
    EXPECT_EQ(L10n::format("%d", 1234567), "1234567");
    EXPECT_EQ(L10n::format("%@", 0.25), "0.25");

    // Both settings belong to the whole process and would otherwise carry over into tests that run
    // later.
    std::setlocale(LC_ALL, before.c_str());
    QLocale::setDefault(QLocale::c());
}

TEST(FormatTest, NumbersMatchTheCLibraryInTheCLocale)
{
    // Copied into a string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // The formatter's output does not depend on the locale but snprintf's does, so the comparison
    // needs the C locale.
    std::setlocale(LC_ALL, "C");
    // Mostly rounding edges. 0.25, 0.5 and 2.5 are exact ties in binary, while 0.15 is stored
    // slightly below its tie and gives 0.1. -0.04 keeps its sign as -0.0. Expected texts come from
    // the library, so none are worked out by hand.
    const double decimals[] = {0,    -0.0,  0.05,   0.15,   0.25,   0.5,     1.5,     2.5,     -0.04,
                               0.95, 9.95,  99.949, 123.45, 1e9 + 0.5, -2.5, 1.0 / 3, 1e300, 2.675};
    for (double v : decimals) {
        EXPECT_EQ(L10n::format("%.1f", v).toStdString(), cFormat("%.1f", v)) << v;
        EXPECT_EQ(L10n::format("%.0f", v).toStdString(), cFormat("%.0f", v)) << v;
    }
    // The last value is the smallest long long, written as a subtraction because its positive
    // counterpart does not fit the type. It also shows that %d here must take the full 64 bits.
    const long long ints[] = {0, 5, -5, 9, 10, 99, 100, -100, 2147483647LL, -9223372036854775807LL - 1};
    for (long long v : ints) {
        EXPECT_EQ(L10n::format("%d", v).toStdString(), cFormat("%lld", v)) << v;
        EXPECT_EQ(L10n::format("%02d", v).toStdString(), cFormat("%02lld", v)) << v;
    }
    std::setlocale(LC_ALL, before.c_str());
}

} // namespace
