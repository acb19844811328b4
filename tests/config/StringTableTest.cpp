// The content rules of the compiled-in text table.
#include "config/L10n.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

const Lang kLangs[] = {Lang::ko, Lang::en, Lang::ja};

// Returns the conversions in the order they occur, duplicates included, so two texts can be
// compared as plain lists.
QStringList placeholders(const QString& text)
{
    // The percent sign is among the closing characters so that an escaped "%%" is consumed as one
    // match. In "%%d" the match is "%%" and the d stays plain text; otherwise "%d" would be found
    // there.
    static const QRegularExpression re(QStringLiteral("%[-0+ #]*[0-9]*(?:\\.[0-9]+)?(?:ll|l|h|z)?[a-zA-Z@%]"));
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QString p = it.next().captured();
        if (p != u"%%")
            found.append(p);
    }
    return found;
}

TEST(StringTableTest, EveryKeyOnceWithThreeTexts)
{
    const QStringList keys = L10n::keys();
    // Adding or removing a key means changing this number too.
    EXPECT_EQ(keys.size(), 190);
    // The set drops repeats: 190 keys with one of them doubled would leave 189.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << "a key occurs twice";
    // A lower-case first part, then at least one dotted part that may be camel case:
    // "ask.err.noKey" passes, "ask" alone does not.
    static const QRegularExpression keyShape(QStringLiteral("^[a-z]+(\\.[a-z][A-Za-z0-9]*)+$"));
    for (const QString& key : keys) {
        EXPECT_TRUE(keyShape.match(key).hasMatch()) << key.toStdString();
        for (Lang l : kLangs) {
            const auto text = L10n::text(key, l);
            // Fatal, because the next lines dereference the optional.
            ASSERT_TRUE(text.has_value()) << key.toStdString();
            EXPECT_FALSE(text->trimmed().isEmpty()) << key.toStdString() << " " << rawValue(l).toStdString();
            EXPECT_EQ(*text, text->trimmed()) << key.toStdString();
        }
    }
}

TEST(StringTableTest, FormatsHaveTheSamePlaceholdersInEveryLanguage)
{
    // Keys with at least one placeholder, not placeholders. The exact total at the end also
    // catches a pattern that stops matching, since empty lists would compare equal everywhere.
    int formats = 0;
    for (const QString& key : L10n::keys()) {
        const QStringList en = placeholders(*L10n::text(key, Lang::en));
        if (!en.isEmpty())
            ++formats;
        // The order counts as well: unnumbered placeholders take their arguments in sequence, so a
        // translation can't swap "%@" and "%d".
        for (Lang l : {Lang::ko, Lang::ja})
            EXPECT_EQ(placeholders(*L10n::text(key, l)), en) << key.toStdString() << " " << rawValue(l).toStdString();
        // Checking English is enough here, as the other languages were just compared with it.
        for (const QString& p : en)
            EXPECT_TRUE(p == u"%@" || p == u"%d" || p == u"%.1f" || p == u"%.0f") << key.toStdString();
    }
    EXPECT_EQ(formats, 23);
}

TEST(StringTableTest, KeysComposedAtRunTimeExist)
{
    const QStringList composed = {
        "stage.kitten",         "stage.junior",    "stage.adult",      "stage.senior",
        "coat.cheese",          "coat.mackerel",   "coat.nero",        "coat.tuxedo",
        "coat.calico",          "coat.snow",       "coat.midnight",    "coat.russian",
        "personality.calm",     "personality.normal", "personality.naughty",
        "ask.err.noKey",        "ask.err.auth",    "ask.err.model",    "ask.err.rate",
        "ask.err.network",      "ask.err.server",  "ask.err.empty",    "ask.err.tooLong",
        "ask.err.limit",        "ask.err.audioUnavailable", "ask.err.audioTooLong", "ask.err.audioBad",
        "ask.length.short",     "ask.length.normal", "ask.length.long",
    };
    for (const QString& key : composed)
        EXPECT_TRUE(L10n::text(key, Lang::en).has_value()) << key.toStdString();
}

TEST(StringTableTest, TextsKeepTheirExactCharacters)
{
    struct Case {
        const char* key;
        Lang lang;
        QString text;
    };
    const Case cases[] = {
        {"menu.settings", Lang::en, "Settings…"},
        {"house.skin.hint", Lang::en,
         "Choose carefully — you can’t change this cat until it leaves on its journey. (%d change left)"},
        {"house.skin.hint", Lang::ja, "慎重に選んでね。このねこが旅立つまで変えられません。（残り%d回）"},
        {"house.accessibility", Lang::ko, "손쉬운 사용 (창 밀기·키보드 밟기)"},
        {"ask.mic.short", Lang::en, "Too short. Tap 🎤, speak, then tap it again."},
        {"ask.status.keyOn", Lang::ja, "キー接続済み ✓"},
        {"bubble.guestIn", Lang::en, "%@'s cat came to visit!"},
        {"friends.added", Lang::ja, "%@ とともだちになりました！"},
        {"app.name", Lang::ko, "Mewdrift"},
    };
    // A missing key yields an empty optional, which equals no string, so it fails here without
    // being dereferenced.
    for (const auto& c : cases)
        EXPECT_EQ(L10n::text(c.key, c.lang), c.text) << c.key;
}

TEST(StringTableTest, TwoLineBubblesAndNoMacPlaces)
{
    // Two parts mean exactly one line break, since split keeps empty parts.
    for (const char* key : {"bubble.telemetry", "bubble.permission"})
        for (Lang l : kLangs)
            EXPECT_EQ(L10n::text(key, l)->split(u'\n').size(), 2) << key;

    // Matched as case-sensitive substrings: "Mac" doesn't cover "macOS", but would also hit a word
    // like "Machine".
    const QStringList macPlaces = {"Mac", "macOS", "Keychain", "System Settings", "Privacy & Security",
                                   "시스템 설정", "키체인", "맥의", "システム設定", "キーチェーン"};
    for (const QString& key : L10n::keys())
        for (Lang l : kLangs)
            for (const QString& place : macPlaces)
                EXPECT_FALSE(L10n::text(key, l)->contains(place)) << key.toStdString() << " names " << place.toStdString();
}

} // namespace
