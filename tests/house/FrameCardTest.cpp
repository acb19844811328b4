// The picture card: its text lines, names, share text and links, and the
// drawn image checked pixel by pixel.
#include "house/FrameImage.h"
#include "house/FrameShare.h"

#include "config/SharedConfig.h"
#include "config/SpriteRenderer.h"
#include "platform/Defaults.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Two groups of tests share the two builders below. The FrameShareTest cases compare text, file
// names, links and sprite positions with fixed values and need no drawing. The FrameImageTest
// cases render whole cards and read pixels back: they ask placement where a cat belongs, draw the
// same sprite with their own renderer and compare the two. Dates are built in UTC, and most cases
// pass that zone on, so results do not depend on the machine's own zone.
const QTimeZone kUtc = QTimeZone::utc();

// Talks and feeds left out stay empty rather than zero, which is what makes the summary line
// disappear.
AlbumEntry life(double hours, std::optional<qint64> talks = {}, std::optional<qint64> feeds = {})
{
    return AlbumEntry{3, "mackerel", hours, QDateTime(QDate(2024, 3, 5), QTime(12, 0), kUtc), talks, feeds};
}

VisitLogEntry visit(const QString& direction, const QString& outcome)
{
    // The nickname is the string the visit test searches for. The late hour puts the visit on the
    // next day in zones well east of UTC.
    return VisitLogEntry{"A1-b2_C3d4E5", "F1", "Secret Nick", direction,
                         QDateTime(QDate(2025, 11, 30), QTime(23, 30), kUtc), outcome, {}, {}};
}

} // namespace

TEST(FrameShareTest, PlacementExamples)
{
    using P = FrameShare::Placement;
    // Placement gives the scale k, the left edge of each cat and the shared top. Here 18 × 32 =
    // 576 wide leaves (1080 − 576) / 2 = 252 on the left, and 18 × 24 = 432 tall, centred on y
    // 390, starts at 174.
    EXPECT_EQ(FrameShare::placement(1, 32, 24), (P{18, {252}, 174}));
    // Two cats stand a quarter of a sprite width apart: at k = 8 each is 256 wide with a gap of
    // 64, so the second starts at 252 + 256 + 64 = 572.
    EXPECT_EQ(FrameShare::placement(2, 32, 24), (P{8, {252, 572}, 294}));
    EXPECT_EQ(FrameShare::placement(2, 48, 32), (P{5, {270, 570}, 310}));
    // The scale stays a whole number and does not drop below 1, even for a sprite this wide.
    EXPECT_EQ(FrameShare::placement(1, 1000, 10), (P{1, {40}, 385}));
    EXPECT_EQ(FrameShare::placement(0, 48, 32).xs.size(), 1u); // at least one
}

TEST(FrameShareTest, HoursTogetherInEachLanguage)
{
    // Halves round up, so 0.5 gives 1 and 2.5 gives 3, not the even neighbour 2. Negative hours
    // and NaN give 0, and English uses the singular for exactly 1.
    struct Case {
        double hours;
        Lang lang;
        const char* want;
    } cases[] = {
        {0.4, Lang::en, "Together for 0 hours"}, {0.5, Lang::en, "Together for 1 hour"},
        {1.49, Lang::en, "Together for 1 hour"}, {2.5, Lang::en, "Together for 3 hours"},
        {-2, Lang::en, "Together for 0 hours"},  {-2, Lang::ko, "0시간 함께했어"},
        {7, Lang::ja, "7時間いっしょだったよ"},
        {std::nan(""), Lang::en, "Together for 0 hours"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameShare::lines(life(c.hours), "t", c.lang, kUtc).together, QString::fromUtf8(c.want))
            << c.hours << " " << rawValue(c.lang).toStdString();
}

TEST(FrameShareTest, LifeLinesAndShareText)
{
    const FrameLines quiet = FrameShare::lines(life(5), "Life 3 · Tabby", Lang::en, kUtc);
    EXPECT_EQ(quiet.date, "2024-03-05");
    EXPECT_EQ(quiet.site, FrameShare::siteHost);
    EXPECT_FALSE(quiet.summary);
    // No talks and no treats: three lines in the share text.
    EXPECT_EQ(FrameShare::shareText(quiet, Lang::en),
              QString::fromUtf8("🐾 Life 3 · Tabby\nTogether for 5 hours\n#Mewdrift #VadarUvo"));

    const FrameLines told = FrameShare::lines(life(5, 2, 1), "T", Lang::ja, kUtc);
    ASSERT_TRUE(told.summary);
    const QStringList parts = FrameShare::shareText(told, Lang::ja).split('\n');
    // With a summary there is one more line, and it sits between the hours and the tags.
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[2], *told.summary);
    EXPECT_EQ(parts[3], QString::fromUtf8("#ミュードリフト #Mewdrift"));
    EXPECT_TRUE(FrameShare::shareText(told, Lang::ko).endsWith(QString::fromUtf8("#뮤드리프트 #Mewdrift")));
}

TEST(FrameShareTest, DatesAreGregorianInTheGivenZone)
{
    EXPECT_EQ(FrameShare::date(QDateTime(QDate(2031, 3, 5), QTime(10, 0), kUtc), kUtc), "2031-03-05");
    // 23:30 UTC is already the next day nine hours east.
    const QDateTime late(QDate(2025, 11, 30), QTime(23, 30), kUtc);
    // The zone is a fixed offset in seconds, so no time zone database is needed. 23:30 plus nine
    // hours is 08:30 on 1 December.
    EXPECT_EQ(FrameShare::date(late, QTimeZone(9 * 3600)), "2025-12-01");
    // An invalid date still gives text of the usual shape instead of an empty string.
    EXPECT_EQ(FrameShare::date(QDateTime(), kUtc), "0000-00-00");
}

TEST(FrameShareTest, VisitLinesNeverCarryTheNickname)
{
    // The direction picks the sentence: a sent visit reads the same whether the outcome is played
    // or nobody.
    struct Case {
        const char* direction;
        const char* outcome;
        Lang lang;
        const char* together;
    } cases[] = {
        {"received", "visited", Lang::en, "Came over to play"},
        {"sent", "played", Lang::en, "Went out to play"},
        {"sent", "nobody", Lang::en, "Went out to play"},
        {"received", "visited", Lang::ko, "우리 집에 놀러 왔어"},
        {"sent", "played", Lang::ja, "遊びに行ってきたよ"},
    };
    for (const Case& c : cases) {
        const FrameLines l = FrameShare::visitLines(visit(c.direction, c.outcome), c.lang, kUtc);
        EXPECT_EQ(l.together, QString::fromUtf8(c.together));
        EXPECT_FALSE(l.summary);
        EXPECT_EQ(l.date, "2025-11-30");
        const QString text = FrameShare::shareText(l, c.lang);
        // Both the shared text and the title drawn on the card are searched, since either one
        // could leave the user's machine.
        EXPECT_FALSE(text.contains("Secret Nick"));
        EXPECT_FALSE(l.title.contains("Secret Nick"));
    }
    EXPECT_EQ(FrameShare::visitLines(visit("sent", "played"), Lang::en).title, "Played with a friend's cat");
}

TEST(FrameShareTest, FileNames)
{
    EXPECT_EQ(FrameShare::fileName(12), "mewdrift-life-12.png");
    // The id keeps its ASCII letters and digits, lowered and cut to eight, so A1-b2_C3d4E5 becomes
    // a1b2c3d4. Slashes and dots fall away, so an id cannot lead to another folder. When nothing
    // is left, 0 stands in.
    struct Case {
        QString id;
        const char* want;
    } cases[] = {
        {"A1-b2_C3d4E5", "mewdrift-visit-a1b2c3d4.png"},
        {QString::fromUtf8("ÉTÉ-42"), "mewdrift-visit-t42.png"},
        {"", "mewdrift-visit-0.png"},
        {"----", "mewdrift-visit-0.png"},
        {"../../etc/passwd", "mewdrift-visit-etcpassw.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameShare::visitFileName(c.id), c.want) << c.id.toStdString();
}

TEST(FrameShareTest, SiteAddressAndPostingLinks)
{
    // Korean is the site's root; the other two languages have a folder each.
    EXPECT_EQ(FrameShare::url(Lang::ko), FrameShare::siteBase);
    EXPECT_EQ(FrameShare::url(Lang::en), FrameShare::siteBase + "en/");
    EXPECT_EQ(FrameShare::url(Lang::ja), FrameShare::siteBase + "ja/");

    EXPECT_EQ(FrameShare::percentEncode("a b#c"), "a%20b%23c");
    // The marks that stay are those JavaScript's encodeURIComponent keeps. & and = must be
    // encoded, or they would split the query.
    EXPECT_EQ(FrameShare::percentEncode("-_.!~*'()\n&="), "-_.!~*'()%0A%26%3D");
    // Letters of other scripts stay in the text; the URL parser encodes them.
    EXPECT_EQ(FrameShare::percentEncode(QString::fromUtf8("고양이 🐾")), QString::fromUtf8("고양이%20%F0%9F%90%BE"));

    const auto x = FrameShare::xURL("a b#c", "https://mewdrift.invalid/en/");
    ASSERT_TRUE(x);
    // Text and address travel as two query items. An unencoded # in the text would start the
    // fragment and cut off the rest.
    EXPECT_EQ(x->toString(QUrl::FullyEncoded),
              FrameShare::xIntent + "?text=a%20b%23c&url=https%3A%2F%2Fmewdrift.invalid%2Fen%2F");
    // Here the address goes into the text itself, after a line break, which shows as %0A.
    const auto t = FrameShare::threadsURL(QString::fromUtf8("고양이"), "https://s/");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->toString(QUrl::FullyEncoded),
              FrameShare::threadsIntent + "?text=%EA%B3%A0%EC%96%91%EC%9D%B4%0Ahttps%3A%2F%2Fs%2F");
    EXPECT_EQ(t->query(QUrl::FullyDecoded).count('='), 1); // one query item
}

class FrameImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static, so the folder lasts until the program ends and the shared settings keep a valid
        // path in every test. It also keeps the tests off the user's own settings.
        static QTemporaryDir dir;
        Defaults::resetShared(dir.filePath("defaults.json"));
    }

    // Drops the alpha byte. qRgb sets it to 255, so expected colours are masked the same way
    // before comparing.
    static QRgb rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

    FrameLines lines(const QString& title, bool summary) const
    {
        return FrameLines{title, "Together for 3 hours",
                          summary ? std::optional<QString>("We talked 2 times.") : std::nullopt, "2024-03-05",
                          FrameShare::siteHost};
    }

    // Every sprite pixel is a k×k block of its colour at its place.
    void expectSprite(const QImage& card, const QImage& sprite, int x0, int y0, int k)
    {
        const QRgb art = qRgb(255, 227, 207) & 0xFFFFFF;
        int opaque = 0;
        for (int py = 0; py < sprite.height(); ++py)
            for (int px = 0; px < sprite.width(); ++px) {
                const QRgb s = sprite.pixel(px, py);
                // Only fully opaque sprite pixels count as drawn; elsewhere the card must show the
                // art background.
                const QRgb want = qAlpha(s) == 255 ? (s & 0xFFFFFF) : art;
                opaque += qAlpha(s) == 255;
                // The four corners stand for the whole block: a wrong scale or an offset of one
                // pixel shows up there.
                for (const auto& [dx, dy] : {std::pair{0, 0}, {k - 1, 0}, {0, k - 1}, {k - 1, k - 1}})
                    ASSERT_EQ(rgb(card, x0 + px * k + dx, y0 + py * k + dy), want) << px << "," << py;
            }
        // Without this, an empty sprite would pass on background alone. A failed ASSERT above
        // leaves this helper but not the test that called it.
        EXPECT_GT(opaque, 50);
    }

    // The renderer is built from the same sheet the palettes come from, so the sprite a test draws
    // and the one on the card share their source.
    const SpriteSheet& sheet = SharedConfig::sprites();
    SpriteRenderer renderer{SharedConfig::sprites()};
};

TEST_F(FrameImageTest, LifeCardBandsSpriteAndEmptySummaryBand)
{
    const Palette coat = sheet.coats.at("mackerel");
    const QImage card = FrameImage::render({coat}, lines("Life 3 · Tabby", false), &renderer);
    ASSERT_EQ(card.size(), QSize(1080, 1080));
    // The points step inward from the corner: dark edge, coloured band, mat, then the dark border
    // of the art area and its fill.
    EXPECT_EQ(rgb(card, 10, 10), qRgb(58, 42, 34) & 0xFFFFFF);
    EXPECT_EQ(rgb(card, 40, 40), qRgb(246, 180, 143) & 0xFFFFFF);
    EXPECT_EQ(rgb(card, 60, 60), qRgb(255, 248, 236) & 0xFFFFFF);
    EXPECT_EQ(rgb(card, 186, 126), qRgb(58, 42, 34) & 0xFFFFFF);
    EXPECT_EQ(rgb(card, 195, 135), qRgb(255, 227, 207) & 0xFFFFFF);

    // A card with one palette shows the sleeping cat, not mirrored; with two or more the cats sit.
    const QImage sprite = renderer.image("sleep1", coat, false, 0);
    const FrameShare::Placement at = FrameShare::placement(1, sprite.width(), sprite.height());
    expectSprite(card, sprite, at.xs[0], at.y, at.k);

    // No summary: the band of line 3 is plain mat.
    for (int y = 850; y < 895; ++y)
        for (int x = 60; x < 1020; x += 3)
            ASSERT_EQ(rgb(card, x, y), qRgb(255, 248, 236) & 0xFFFFFF) << x << "," << y;
    // The same band with a summary must hold ink, which proves that the loop above looked in the
    // right place.
    const QImage told = FrameImage::render({coat}, lines("Life 3 · Tabby", true), &renderer);
    int inked = 0;
    for (int y = 850; y < 895; ++y)
        for (int x = 60; x < 1020; ++x)
            inked += rgb(told, x, y) != (qRgb(255, 248, 236) & 0xFFFFFF);
    EXPECT_GT(inked, 200);
}

TEST_F(FrameImageTest, VisitCardTwoSittingCatsTheSecondMirrored)
{
    const Palette own = sheet.coats.at("nero");
    const Palette guest = sheet.coats.at("cheese");
    const QImage card = FrameImage::render({own, guest}, lines("Played", false), &renderer);
    ASSERT_FALSE(card.isNull());
    const QImage a = renderer.image("sit", own, false, 0);
    const QImage b = renderer.image("sit", guest, true, 0);
    const FrameShare::Placement at = FrameShare::placement(2, a.width(), a.height());
    expectSprite(card, a, at.xs[0], at.y, at.k);
    expectSprite(card, b, at.xs[1], at.y, at.k);

    // Three palettes: three cats, the last two mirrored.
    const QImage three = FrameImage::render({own, guest, guest}, lines("x", false), &renderer);
    const FrameShare::Placement p3 = FrameShare::placement(3, a.width(), a.height());
    // The third cat wears the guest's coat, so the mirrored sprite b serves for it too.
    expectSprite(three, b, p3.xs[2], p3.y, p3.k);
}

TEST_F(FrameImageTest, ALongTitleIsElidedInsideItsBox)
{
    // 240 characters of repeated name are far too wide for the box, which spans x 70 to 1009.
    const QString longTitle = QString("Life 3 · ") + QString("Tabby ").repeated(40);
    const QImage card = FrameImage::render({sheet.coats.at("nero")}, lines(longTitle, false), &renderer);
    // Nothing of the title reaches the mat outside the 940-pixel box.
    int inBox = 0;
    for (int y = 700; y < 778; ++y) {
        for (int x = 52; x < 70; ++x)
            ASSERT_EQ(rgb(card, x, y), qRgb(255, 248, 236) & 0xFFFFFF) << x << "," << y;
        for (int x = 1011; x < 1028; ++x)
            ASSERT_EQ(rgb(card, x, y), qRgb(255, 248, 236) & 0xFFFFFF) << x << "," << y;
        for (int x = 70; x < 1010; ++x)
            inBox += rgb(card, x, y) != (qRgb(255, 248, 236) & 0xFFFFFF);
    }
    // Clean side strips mean nothing if no title was drawn, so the box itself must hold ink.
    EXPECT_GT(inBox, 1000);
}

TEST_F(FrameImageTest, PngAndWhatGivesNothing)
{
    const auto png = FrameImage::png({sheet.coats.at("nero")}, lines("Life 1 · Nero", true), &renderer);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    // QBuffer wants a pointer it could write through, but the reader opens it for reading, so the
    // const array is not changed.
    QBuffer buffer(const_cast<QByteArray*>(&*png));
    QImageReader reader(&buffer, "png");
    EXPECT_EQ(reader.read().size(), QSize(1080, 1080));

    // Cards kept for review under build-test/shots.
    const QString shots = testsupport::binaryDir() + "/shots";
    QDir().mkpath(shots);
    QFile out(shots + "/card-life.png");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(*png);
    out.close();
    // These two cards carry the current time, so their pictures change from day to day; they are
    // saved for the eye and not compared.
    const FrameLines ko = FrameShare::lines(AlbumEntry{3, "mackerel", 152.4, QDateTime::currentDateTimeUtc(), 6, 7},
                                            QString::fromUtf8("3번째 삶 · 고등어"), Lang::ko);
    FrameImage::render({sheet.coats.at("mackerel")}, ko, &renderer).save(shots + "/card-life-ko.png");
    const FrameLines ja = FrameShare::visitLines(
        VisitLogEntry{"x", "f", "n", "received", QDateTime::currentDateTimeUtc(), "visited", {}, {}}, Lang::ja);
    FrameImage::render({sheet.coats.at("nero"), sheet.coats.at("cheese")}, ja, &renderer).save(shots + "/card-visit-ja.png");

    // No palette means no card at all, unlike the empty palette further down, which still gives
    // one.
    EXPECT_FALSE(FrameImage::png({}, lines("x", false), &renderer));
    SpriteSheet noFrames = sheet;
    // A card for two cats needs the sit frame; without it the result is empty rather than a card
    // with no cats.
    noFrames.frames.erase("sit");
    SpriteRenderer lacking(noFrames);
    EXPECT_FALSE(FrameImage::png({sheet.coats.at("nero"), sheet.coats.at("cheese")}, lines("x", false), &lacking));

    // An empty palette draws no cat: the art area stays plain.
    const QImage bare = FrameImage::render({Palette{}}, lines("x", false), &renderer);
    ASSERT_FALSE(bare.isNull());
    // A step of 7 still lands in any block at least 7 pixels wide, so a cat drawn at such a scale
    // would be found.
    for (int y = 140; y < 640; y += 7)
        for (int x = 200; x < 880; x += 7)
            ASSERT_EQ(rgb(bare, x, y), qRgb(255, 227, 207) & 0xFFFFFF);
}
