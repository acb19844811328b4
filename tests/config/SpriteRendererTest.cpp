// Pixel-row frames to images: turns, mirrors, colours, the cache and the
// opacity test, on small sheets made here.
#include "config/SharedConfig.h"
#include "config/SpriteRenderer.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace {

// Builds a sheet with a size and frames but no coats, so each test passes its palette to the
// renderer itself. The declared size need not match the rows, which several tests rely on.
SpriteSheet sheetOf(std::int64_t w, std::int64_t h, std::map<std::string, std::vector<std::string>> frames)
{
    SpriteSheet s;
    s.width = w;
    s.height = h;
    s.frames = std::move(frames);
    return s;
}

// Some colours have a leading "#" and some don't, and letter case varies, so drawing with this
// palette also covers those spellings.
const Palette kLetters = {{"A", "#ff0000"}, {"B", "00ff00"}, {"C", "#0000ff"},
                          {"D", "#ffff00"}, {"E", "00ffff"}, {"F", "#FF00FF"}};

QRgb letterColour(char c)
{
    // Works only for letters in the palette: at() throws for others, and the optional is
    // dereferenced without a check, so every text above must be a valid colour.
    return *SpriteRenderer::rgb(kLetters.at(std::string(1, c)));
}

TEST(SpriteRendererTest, EveryTurnAndMirrorOfAnAsymmetricFrame)
{
    SpriteRenderer r(sheetOf(3, 2, {{"f", {"ABC", "DEF"}}}));
    struct Case {
        bool flipped;
        int rot;
        std::vector<std::string> rows;
    };
    // Rotation 1 is a quarter turn counterclockwise and 2 a quarter turn clockwise. The mirror
    // comes before the turn: ABC/DEF flips to CBA/FED, and turning that counterclockwise gives
    // AD/BE/CF. The other order would give FC/EB/DA.
    const Case cases[] = {
        {false, 0, {"ABC", "DEF"}}, {true, 0, {"CBA", "FED"}},
        {false, 1, {"CF", "BE", "AD"}}, {false, 2, {"DA", "EB", "FC"}},
        {true, 1, {"AD", "BE", "CF"}}, {true, 2, {"FC", "EB", "DA"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flipped " << c.flipped << " rot " << c.rot);
        const QImage img = r.image("f", kLetters, c.flipped, c.rot);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.format(), QImage::Format_RGBA8888_Premultiplied);
        ASSERT_EQ(img.height(), int(c.rows.size()));
        ASSERT_EQ(img.width(), int(c.rows[0].size()));
        // Rows are packed without padding, so a width of 3 means 12 bytes per line.
        EXPECT_EQ(img.bytesPerLine(), img.width() * 4);
        for (int y = 0; y < img.height(); ++y) {
            const uchar* line = img.constScanLine(y);
            for (int x = 0; x < img.width(); ++x) {
                const QRgb want = letterColour(c.rows[y][x]);
                // In this format the bytes lie in memory as red, green, blue, alpha, whatever the
                // machine's byte order. With alpha at 255 the premultiplied values equal the plain
                // ones.
                const uchar* px = line + x * 4;
                EXPECT_EQ(px[0], qRed(want)) << x << "," << y;
                EXPECT_EQ(px[1], qGreen(want)) << x << "," << y;
                EXPECT_EQ(px[2], qBlue(want)) << x << "," << y;
                EXPECT_EQ(px[3], 255) << x << "," << y;
                // The opacity test takes coordinates in the turned and mirrored image, not in the
                // source rows.
                EXPECT_TRUE(r.isOpaque("f", x, y, c.flipped, c.rot)) << x << "," << y;
            }
        }
    }
}

TEST(SpriteRendererTest, OpacityAgreesWithTheImageAtEveryPositionAndTurn)
{
    // Short rows, a missing last row, an uncoloured "x", multi-byte characters.
    SpriteRenderer r(sheetOf(5, 4, {{"cat", {".é.", "é.éé", "x..é.é"}}}));
    const Palette palette = {{"é", "#123456"}};
    for (bool flipped : {false, true}) {
        for (int rot : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "flipped " << flipped << " rot " << rot);
            const QImage img = r.image("cat", palette, flipped, rot);
            ASSERT_FALSE(img.isNull());
            // A quarter turn swaps the sides, and the size comes from the sheet, not from the
            // shorter rows in this frame.
            EXPECT_EQ(img.size(), rot == 0 ? QSize(5, 4) : QSize(4, 5));
            int opaque = 0;
            // Both loops run one step past each side, so positions just outside the image are
            // asked about too, including negative ones.
            for (int y = -1; y <= img.height(); ++y) {
                for (int x = -1; x <= img.width(); ++x) {
                    const bool inside = img.rect().contains(x, y);
                    const bool drawn = inside && img.pixelColor(x, y).alpha() == 255;
                    const bool isOpaque = r.isOpaque("cat", x, y, flipped, rot);
                    // The agreement runs one way: a drawn pixel must be opaque and an outside one
                    // must not, but an undrawn pixel inside may be either, since a character
                    // without a colour still counts.
                    if (drawn) {
                        EXPECT_TRUE(isOpaque) << x << "," << y;
                    }
                    if (!inside) {
                        EXPECT_FALSE(isOpaque) << x << "," << y;
                    }
                    if (inside && !drawn) {
                        EXPECT_EQ(img.pixel(x, y), 0u) << x << "," << y;
                    }
                    opaque += isOpaque;
                }
            }
            // Five coloured pixels plus the uncoloured "x", which counts as figure.
            // The sixth character of the third row lies past the width: not drawn, not figure.
            EXPECT_EQ(opaque, 6);
        }
    }
    // Upright, the "x" at (0, 2) is figure but transparent; a "." is not figure.
    EXPECT_TRUE(r.isOpaque("cat", 0, 2, false, 0));
    EXPECT_EQ(r.image("cat", palette, false, 0).pixel(0, 2), 0u);
    EXPECT_FALSE(r.isOpaque("cat", 0, 0, false, 0));
    EXPECT_FALSE(r.isOpaque("cat", 0, 3, false, 0)); // no such row
    EXPECT_FALSE(r.isOpaque("dog", 1, 0, false, 0));
}

TEST(SpriteRendererTest, ColourTexts)
{
    struct Case {
        const char* text;
        std::optional<QRgb> rgb;
    };
    // A colour is exactly six hex digits in either case, with at most one "#" in front. "+fffff"
    // and "0x1234" have six characters and would get through a lenient number parser, so they are
    // listed as failures.
    const Case cases[] = {
        {"ffffff", qRgb(255, 255, 255)}, {"#FFFFFF", qRgb(255, 255, 255)}, {"#3b2A21", qRgb(0x3b, 0x2a, 0x21)},
        {"000000", qRgb(0, 0, 0)},       {"#fff", std::nullopt},           {"##ffffff", std::nullopt},
        {"#fffffff", std::nullopt},      {"ggggg0", std::nullopt},         {"", std::nullopt},
        {"#", std::nullopt},             {" ffffff", std::nullopt},        {"ffffff ", std::nullopt},
        {"+fffff", std::nullopt},        {"0x1234", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpriteRenderer::rgb(c.text), c.rgb) << c.text;

    // A key without a colour draws transparent but the image is still made.
    SpriteRenderer r(sheetOf(2, 1, {{"f", {"ab"}}}));
    const QImage img = r.image("f", {{"a", "#fff"}, {"b", "0000FF"}}, false, 0);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.pixel(0, 0), 0u);
    EXPECT_EQ(img.pixelColor(1, 0), QColor(0, 0, 255));
}

TEST(SpriteRendererTest, CacheKeepsEveryImageAndOnlyImages)
{
    SpriteRenderer r(sheetOf(2, 2, {{"sit", {"ab", "ba"}}}));
    // The palette is written in key order, not in the order given: "b" comes first here but lands
    // after "a". Colour texts go in as spelled, "#" included. Keys sort by bytes, which puts "é"
    // after "z" in the next check.
    EXPECT_EQ(SpriteRenderer::cacheKey("sit", {{"b", "#000000"}, {"a", "ffffff"}}, false, 0),
              "sit|affffffb#000000|false|0");
    EXPECT_EQ(SpriteRenderer::cacheKey("sit", {{"é", "1"}, {"z", "2"}, {"A", "3"}}, true, 2), "sit|A3z2é1|true|2");

    const Palette p1 = {{"a", "ffffff"}, {"b", "#000000"}};
    const QImage first = r.image("sit", p1, false, 0);
    const Palette p1Copy = p1; // equal content, another map
    // QImage::cacheKey() identifies the underlying image data, so equal values mean the stored
    // image was handed out again, not that an identical one was drawn.
    EXPECT_EQ(r.image("sit", p1Copy, false, 0).cacheKey(), first.cacheKey());
    EXPECT_EQ(r.cacheSize(), 1u);

    // Anything in the key that differs makes a new image, even if the pixels are equal.
    const QImage sameColoursOtherText = r.image("sit", {{"a", "#ffffff"}, {"b", "#000000"}}, false, 0);
    EXPECT_NE(sameColoursOtherText.cacheKey(), first.cacheKey());
    EXPECT_EQ(sameColoursOtherText, first);
    EXPECT_NE(r.image("sit", p1, true, 0).cacheKey(), first.cacheKey());
    EXPECT_NE(r.image("sit", p1, false, 1).cacheKey(), first.cacheKey());
    // The four entries are the original, the one with the other colour text, the mirrored one and
    // the turned one.
    EXPECT_EQ(r.cacheSize(), 4u);

    // Failures are not cached.
    EXPECT_TRUE(r.image("stand", p1, false, 0).isNull());
    EXPECT_TRUE(r.image("stand", p1, false, 0).isNull());
    // Only rotations 0, 1 and 2 exist; values on either side yield a null image instead of being
    // wrapped or clamped.
    EXPECT_TRUE(r.image("sit", p1, false, 3).isNull());
    EXPECT_TRUE(r.image("sit", p1, false, -1).isNull());
    EXPECT_EQ(r.cacheSize(), 4u);

    // An empty palette: a fully transparent image of the full size, cached.
    const QImage empty = r.image("sit", {}, false, 0);
    ASSERT_EQ(empty.size(), QSize(2, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(empty.pixel(x, y), 0u);
    EXPECT_EQ(r.cacheSize(), 5u);
}

TEST(SpriteRendererTest, ARepeatedRequestAllocatesNothing)
{
    SpriteRenderer r(sheetOf(16, 16, {{"walk1", std::vector<std::string>(16, "..oooooooooooo..")}}));
    const Palette coat = {{"o", "#3b2a21"}, {"k", "#f2b25c"}, {"e", "#2b2b2b"}, {"p", "#f4a7a0"}};
    const std::string frame = "walk1";
    // This first request fills the cache. It has to come before the counter is read, because
    // drawing and storing an image allocates.
    ASSERT_FALSE(r.image(frame, coat, true, 2).isNull());

    // The counter only grows, so the difference is what counts. The frame name and palette were
    // built earlier, leaving the lookups as the only work measured.
    const long before = testsupport::threadAllocations;
    QImage again;
    for (int i = 0; i < 100; ++i)
        again = r.image(frame, coat, true, 2);
    // Columns 2 to 13 of every source row are filled, so (5, 5) stays inside the figure after the
    // mirror and the turn.
    const bool opaque = r.isOpaque(frame, 5, 5, true, 2);
    EXPECT_EQ(testsupport::threadAllocations - before, 0);
    EXPECT_FALSE(again.isNull());
    EXPECT_TRUE(opaque);
}

TEST(SpriteRendererTest, OutOfLimitFramesStayInsideTheImage)
{
    // Rows longer than the width and more rows than the height are cut off.
    SpriteRenderer r(sheetOf(2, 2, {{"big", {"aaaa", "aaaa", "aaaa"}}, {"bytes", {"a\xff", "\xe2\x82"}}}));
    const Palette p = {{"a", "#ff0000"}};
    for (bool flipped : {false, true}) {
        for (int rot : {0, 1, 2}) {
            const QImage img = r.image("big", p, flipped, rot);
            ASSERT_EQ(img.size(), QSize(2, 2));
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    EXPECT_EQ(img.pixelColor(x, y), QColor(255, 0, 0));
            // The source rows do have characters at these positions, but the sheet's 2 by 2 size
            // is the limit for the opacity test just as it is for drawing.
            EXPECT_FALSE(r.isOpaque("big", 2, 0, flipped, rot));
            EXPECT_FALSE(r.isOpaque("big", 0, 2, flipped, rot));
        }
    }
    // Broken UTF-8 counts byte by byte and never colours anything.
    const QImage bytes = r.image("bytes", p, false, 0);
    EXPECT_EQ(bytes.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(bytes.pixel(1, 0), 0u);
    // The second row is a cut-off three-byte sequence. Its two bytes take one position each, so
    // (1, 1) exists and counts as figure although no palette key matches it.
    EXPECT_TRUE(r.isOpaque("bytes", 1, 1, false, 0));

    // A sheet without a size makes no image.
    SpriteRenderer none(sheetOf(0, 0, {{"f", {"a"}}}));
    EXPECT_TRUE(none.image("f", p, false, 0).isNull());
    EXPECT_FALSE(none.isOpaque("f", 0, 0, false, 0));
}

TEST(SpriteRendererTest, SharedRendererDrawsTheShippedSheet)
{
    SpriteRenderer& shared = SpriteRenderer::shared();
    EXPECT_EQ(&shared, &SpriteRenderer::shared());
    const SpriteSheet& sheet = SharedConfig::sprites();
    ASSERT_FALSE(sheet.frames.empty());
    // Takes the first frame in map order, which needs the non-empty check above. Each shipped coat
    // must then be able to draw it at the sheet's full size.
    const auto& [name, rows] = *sheet.frames.begin();
    for (const auto& [coat, palette] : sheet.coats) {
        const QImage img = shared.image(name, palette, false, 0);
        ASSERT_FALSE(img.isNull()) << coat;
        EXPECT_EQ(img.size(), QSize(int(sheet.width), int(sheet.height)));
    }
}

} // namespace
