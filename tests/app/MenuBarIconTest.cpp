// The tray icon's pixels and its animator, on small sheets made here.
#include "app/MenuBarIcon.h"

#include <gtest/gtest.h>

namespace {

// A 4-column, 4-row frame: row r holds colour character r+'a' in column r.
SpriteSheet sheet()
{
    // The frames differ in what they test. "diag" shows shifts in both directions because no two
    // of its pixels share a row or a column, "wide" is a single row for column offsets, and "odd"
    // uses the characters with unusual colour strings.
    SpriteSheet s;
    s.width = 4;
    s.height = 4;
    s.frames["diag"] = {"a...", ".b..", "..c.", "...d"};
    s.frames["wide"] = {"abcd"};
    s.frames["odd"] = {"xyz"};
    // Colours a, b, c and z are usable. The others each break one rule: d has five digits, x has
    // two leading "#" and y has digits that are not hexadecimal.
    s.coats["cheese"] = {{"a", "#ff0000"}, {"b", "00FF00"}, {"c", "#0000ff"}, {"d", "#fffff"},
                         {"x", "##ffffff"}, {"y", "#gg0000"}, {"z", "ffffff"}};
    return s;
}

IconSheet icon(std::int64_t x = 0, std::int64_t y = 0, std::int64_t w = 4, std::int64_t h = 4, std::int64_t rows = 4)
{
    // The defaults take in the whole 4 by 4 "diag" frame, so a test passes only the crop values it
    // wants to change. The order is x, y, width, height, then the number of source rows.
    IconSheet i;
    i.coat = "cheese";
    i.crop = {x, y, w, h, rows};
    return i;
}

// The colour of sprite pixel (col, row) of the icon, or 0 when transparent.
QRgb at(const QImage& img, int col, int row)
{
    // Each sprite pixel becomes a 3 by 3 block, so (2, 1) covers x 6 to 8 and y 3 to 5. The loops
    // check that the block is one flat colour, not just its corner.
    const QRgb a = img.pixel(3 * col, 3 * row);
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx)
            EXPECT_EQ(img.pixel(3 * col + dx, 3 * row + dy), a) << col << "," << row;
    // A fully transparent pixel becomes 0 whatever its colour channels hold, so callers can
    // compare with `0u`.
    return qAlpha(a) ? a : 0;
}

TEST(MenuBarIcon, SizeIsThreeTimesTheCropAtTwoPixelsPerPoint)
{
    // The crop is larger than the 4 by 4 frame, and that still gives a full-size image: 16 * 3 =
    // 48 pixels, or 24 points at two pixels per point.
    const QImage img = MenuBarIcon::image("diag", icon(0, 0, 16, 16, 32), sheet());
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(48, 48));
    EXPECT_EQ(img.deviceIndependentSize(), QSizeF(24, 24));
}

TEST(MenuBarIcon, PixelsShiftCropAndColourRules)
{
    const SpriteSheet s = sheet();
    const QImage plain = MenuBarIcon::image("diag", icon(), s);
    EXPECT_EQ(at(plain, 0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(at(plain, 1, 1), qRgb(0, 255, 0)); // no "#", upper case
    EXPECT_EQ(at(plain, 2, 2), qRgb(0, 0, 255));
    EXPECT_EQ(at(plain, 3, 3), 0u);              // five digits: transparent
    EXPECT_EQ(at(plain, 1, 0), 0u);              // "."

    // "diag:1" is one sprite pixel lower; the last row falls out of the crop.
    const QImage down = MenuBarIcon::image("diag:1", icon(), s);
    // Row r is drawn at row r + 1: "a" moves from (0, 0) to (0, 1) and "c" from (2, 2) to (2, 3).
    // "d" would land on row 4, outside the crop.
    EXPECT_EQ(at(down, 0, 0), 0u);
    EXPECT_EQ(at(down, 0, 1), qRgb(255, 0, 0));
    EXPECT_EQ(at(down, 2, 3), qRgb(0, 0, 255));
    // A negative shift moves the picture up, so "b" from (1, 1) arrives at (1, 0).
    EXPECT_EQ(at(MenuBarIcon::image("diag:-1", icon(), s), 1, 0), qRgb(0, 255, 0));
    // A trailing ":" or an unreadable shift draws like the plain name.
    for (const char* same : {"diag:", "diag:x", "diag:1.5", "diag::", ":diag", "diag:99999999999999999999", "diag:+",
                             "diag:-", "diag: 1", "diag:1 ", "diag:+-1"})
        EXPECT_EQ(MenuBarIcon::image(same, icon(), s), plain) << same;
    EXPECT_EQ(MenuBarIcon::image("diag::1", icon(), s), down); // empty pieces are dropped
    EXPECT_EQ(MenuBarIcon::image("diag:+1", icon(), s), down);

    // The crop window: x and y move it, rows limits the source rows read.
    const QImage shifted = MenuBarIcon::image("diag", icon(1, 1, 2, 2, 4), s);
    // Two sprite pixels each way give 6 by 6. Source pixel (1, 1) becomes the icon's (0, 0), so
    // "b" is in the corner and "c" follows at (1, 1).
    EXPECT_EQ(shifted.size(), QSize(6, 6));
    EXPECT_EQ(at(shifted, 0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(at(shifted, 1, 1), qRgb(0, 0, 255));
    // Only source rows 0 and 1 are read, so "c" on row 2 is left out although the crop is four
    // rows high.
    EXPECT_EQ(at(MenuBarIcon::image("diag", icon(0, 0, 4, 4, 2), s), 2, 2), 0u);
    // Columns past the row's end stay transparent; a crop left of the frame too.
    const QImage left = MenuBarIcon::image("wide", icon(-2, 0, 4, 1, 1), s);
    // The crop starts at source column -2, so source column 0 with "a" lands at icon column 2, and
    // columns 0 and 1 have no source.
    EXPECT_EQ(at(left, 0, 0), 0u);
    EXPECT_EQ(at(left, 2, 0), qRgb(255, 0, 0));

    // The "#" rule: one leading "#" at most, six hexadecimal digits exactly.
    const QImage odd = MenuBarIcon::image("odd", icon(0, 0, 3, 1, 1), s);
    EXPECT_EQ(at(odd, 0, 0), 0u);
    EXPECT_EQ(at(odd, 1, 0), 0u);
    EXPECT_EQ(at(odd, 2, 0), qRgb(255, 255, 255));
}

TEST(MenuBarIcon, MissingFrameCoatOrEmptyCropGivesNothing)
{
    // Each lookup that fails yields a null image instead of a blank one, so a caller can tell
    // "nothing to draw" from a transparent icon.
    SpriteSheet s = sheet();
    EXPECT_TRUE(MenuBarIcon::image("nope", icon(), s).isNull());
    EXPECT_TRUE(MenuBarIcon::image("", icon(), s).isNull());
    EXPECT_TRUE(MenuBarIcon::image(":", icon(), s).isNull());
    EXPECT_TRUE(MenuBarIcon::image("diag", icon(0, 0, 0, 4, 4), s).isNull());
    IconSheet other = icon();
    other.coat = "nero";
    EXPECT_TRUE(MenuBarIcon::image("diag", other, s).isNull());

    other = icon();
    // The rate comes first, then the frame names. "nope" has no frame and is skipped, so three
    // names give two images while the rate stays 2.
    other.awake = {2, {"diag", "nope", "wide"}};
    const auto seq = MenuBarIcon::sequence(false, other, s);
    EXPECT_EQ(seq.images.size(), 2u);
    EXPECT_EQ(seq.fps, 2);
}

TEST(MenuBarIcon, ShippedSheetsDrawBothSequences)
{
    // Without a sheet argument the built-in data is used. These checks are loose so that the
    // artwork can change: at least two images, a positive rate, and more than a tenth of the
    // pixels opaque.
    for (bool sleeping : {false, true}) {
        const auto seq = MenuBarIcon::sequence(sleeping);
        EXPECT_GE(seq.images.size(), 2u);
        EXPECT_GT(seq.fps, 0);
        for (const QImage& img : seq.images) {
            int opaque = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    opaque += qAlpha(img.pixel(x, y)) == 255;
            EXPECT_GT(opaque, img.width() * img.height() / 10) << "a cat, not an empty square";
        }
    }
}

// Time never passes by itself in these tests. `start` and `stop` only record the interval, with 0
// meaning stopped, and a test advances the animation by calling `onTick`.
struct FakeTimer final : MenuBarIconAnimator::Timer {
    int* interval;
    explicit FakeTimer(int* i) : interval(i) {}
    void start(int ms) override { *interval = ms; }
    void stop() override { *interval = 0; }
};

class AnimatorTest : public ::testing::Test {
protected:
    QImage frame(int n)
    {
        // The red channel carries the frame's number. The colour is opaque, so premultiplying
        // leaves it unchanged and `show` can read the number back with `qRed`.
        QImage img(2, 2, QImage::Format_RGBA8888_Premultiplied);
        img.fill(QColor(n, 0, 0));
        return img;
    }
    MenuBarIcon::Sequence awakeSeq{{frame(1), frame(2), frame(3)}, 2};
    MenuBarIcon::Sequence sleepSeq{{frame(10), frame(11)}, 1};
    std::vector<int> shown;
    int interval = 0;
};

TEST_F(AnimatorTest, CyclesTheAwakeLoopThenSwitchesToSleepAtItsRate)
{
    MenuBarIconAnimator::Options o;
    FakeTimer* t = nullptr;
    o.show = [this](const QImage& img) { shown.push_back(qRed(img.pixel(0, 0))); };
    o.reduceMotion = [] { return false; };
    o.sequence = [this](bool s) { return s ? sleepSeq : awakeSeq; };
    auto timerOwned = std::make_unique<FakeTimer>(&interval);
    // Ownership moves into the options and then into the animator, so this pointer is kept for
    // sending ticks and is usable only while the animator lives.
    t = timerOwned.get();
    o.timer = std::move(timerOwned);
    o.observeSystem = false;
    MenuBarIconAnimator a(std::move(o));

    EXPECT_EQ(shown, std::vector<int>{1}); // the first frame at once
    EXPECT_TRUE(a.animating());
    // Two frames a second means 1000 / 2 = 500 ms per frame.
    EXPECT_EQ(interval, 500);
    for (int i = 0; i < 4; ++i)
        t->onTick();
    // The constructor showed 1, and the four ticks add 2, 3, 1 and 2, wrapping after the third
    // frame.
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 1, 2}));

    // The two calls together show the first sleeping frame once: the final list has a single 10
    // before 11. The rate of 1 then gives 1000 ms.
    a.setSleeping(true);
    a.refresh();
    EXPECT_EQ(shown.back(), 10);
    EXPECT_EQ(interval, 1000);
    t->onTick();
    t->onTick();
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 1, 2, 10, 11, 10}));
}

TEST_F(AnimatorTest, StillWhenMotionIsReducedHiddenOneFrameOrNoRate)
{
    struct Case {
        const char* what;
        bool reduced, visible;
        MenuBarIcon::Sequence seq;
    };
    // Each case has one reason to stand still, and the rest of its settings would allow animation.
    const Case cases[] = {
        {"reduce motion", true, true, awakeSeq},
        {"tray not shown", false, false, awakeSeq},
        {"one frame", false, true, {{frame(7)}, 2}},
        {"no rate", false, true, {awakeSeq.images, 0}},
    };
    for (const Case& c : cases) {
        shown.clear();
        // The starting value is neither a delay nor 0, so the 0 expected below shows that `stop`
        // was called even though no animation had begun.
        interval = -1;
        MenuBarIconAnimator::Options o;
        o.show = [this](const QImage& img) { shown.push_back(qRed(img.pixel(0, 0))); };
        o.visible = [&] { return c.visible; };
        o.reduceMotion = [&] { return c.reduced; };
        o.sequence = [&](bool) { return c.seq; };
        o.timer = std::make_unique<FakeTimer>(&interval);
        o.observeSystem = false;
        MenuBarIconAnimator a(std::move(o));
        EXPECT_FALSE(a.animating()) << c.what;
        EXPECT_EQ(interval, 0) << c.what; // stopped, never started
        EXPECT_EQ(shown.size(), 1u) << c.what;
    }
}

TEST_F(AnimatorTest, ARepeatedFrameIsNotShownAgain)
{
    const QImage sit = frame(1);
    MenuBarIconAnimator::Options o;
    o.show = [this](const QImage& img) { shown.push_back(qRed(img.pixel(0, 0))); };
    o.reduceMotion = [] { return false; };
    o.sequence = [&](bool) { return MenuBarIcon::Sequence{{sit, sit, sit, frame(2)}, 2}; };
    auto timer = std::make_unique<FakeTimer>(&interval);
    FakeTimer* t = timer.get();
    o.timer = std::move(timer);
    o.observeSystem = false;
    MenuBarIconAnimator a(std::move(o));
    // The timer wakes only for a change: three frames of sitting, then one
    // of the other picture.
    EXPECT_EQ(interval, 1500);
    t->onTick();
    EXPECT_EQ(interval, 500);
    t->onTick();
    EXPECT_EQ(interval, 1500);
    for (int i = 0; i < 2; ++i)
        t->onTick();
    // Of the five entries, the first comes from construction and the other four from one tick
    // each. A tick that landed on a repeated frame would have added a second 1 in a row.
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 1, 2, 1}));
    a.refresh(); // starts over: the first frame is shown again
    EXPECT_EQ(shown.back(), 1);
    EXPECT_EQ(shown.size(), 6u);
    EXPECT_EQ(interval, 1500);
}

TEST_F(AnimatorTest, AnEmptySequenceKeepsThePreviousImage)
{
    MenuBarIconAnimator::Options o;
    o.show = [this](const QImage& img) { shown.push_back(qRed(img.pixel(0, 0))); };
    o.reduceMotion = [] { return false; };
    // The sleeping state has a rate but no images, so the empty list alone has to stop the
    // animation.
    o.sequence = [this](bool s) { return s ? MenuBarIcon::Sequence{{}, 1} : awakeSeq; };
    o.timer = std::make_unique<FakeTimer>(&interval);
    o.observeSystem = false;
    MenuBarIconAnimator a(std::move(o));
    a.setSleeping(true);
    a.refresh();
    // Neither call adds an entry, so the tray keeps the first awake frame.
    EXPECT_EQ(shown, std::vector<int>{1});
    EXPECT_FALSE(a.animating());
}

} // namespace
