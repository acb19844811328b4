// The cat window's pure parts and its view without a display: the split over
// screens, the click-through test with turns, the drawn shape, the gesture rules.
#include "cat/CatGestures.h"
#include "cat/CatView.h"
#include "tests/cat/GestureRecorder.h"
#include "cat/CatWindow.h"
#include "config/SpriteRenderer.h"

#include <gtest/gtest.h>

#include <QRegion>

#include <optional>
#include <vector>

namespace {

// ---- pieces -------------------------------------------------------------------

struct PiecesCase {
    const char* name;
    Rect rect;
    std::vector<Rect> screens;
    Rect main;
    std::optional<Rect> extra;
};

class PiecesTest : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(PiecesTest, SplitsOverScreens)
{
    const PiecesCase& c = GetParam();
    const CatWindow::Pieces p = CatWindow::pieces(c.rect, c.screens);
    EXPECT_EQ(p.main, c.main);
    EXPECT_EQ(p.extra, c.extra);
}

const Rect left{0, 0, 1000, 800};
const Rect right{1000, 0, 800, 600};

INSTANTIATE_TEST_SUITE_P(
    Cases, PiecesTest,
    ::testing::Values(
        // Whole on one screen: the rectangle itself, fractions and all.
        PiecesCase{"one_screen", {100.25, 50.5, 64, 48}, {left, right}, {100.25, 50.5, 64, 48}, std::nullopt},
        // Straddling at a fractional x: both snapped outward, each inside its own
        // screen; the larger raw piece (left: 59.5 wide) is the main one.
        PiecesCase{"straddle_fractional",
                   {940.5, 100.25, 96, 64},
                   {left, right},
                   {940, 100, 60, 65},
                   Rect{1000, 100, 37, 65}},
        // The larger piece on the second screen of the list becomes main.
        PiecesCase{"larger_on_second", {990, 10, 40, 20}, {left, right}, {1000, 10, 30, 20}, Rect{990, 10, 10, 20}},
        // Equal areas: the screen listed first wins.
        PiecesCase{"equal_areas", {980, 10, 40, 20}, {left, right}, {980, 10, 20, 20}, Rect{1000, 10, 20, 20}},
        PiecesCase{"equal_areas_other_order",
                   {980, 10, 40, 20},
                   {right, left},
                   {1000, 10, 20, 20},
                   Rect{980, 10, 20, 20}},
        // A second piece thinner than a point: no extra, main still snapped.
        PiecesCase{"thin_second", {904.5, 10, 96.25, 20}, {left, right}, {904, 10, 96, 20}, std::nullopt},
        // Partly outside every screen, one piece: unsplit.
        PiecesCase{"half_outside", {-30, 10, 64, 48}, {left, right}, {-30, 10, 64, 48}, std::nullopt},
        // Above the shorter right screen the cat meets only the left one.
        PiecesCase{"over_gap", {1100, 700, 64, 48}, {left, right}, {1100, 700, 64, 48}, std::nullopt},
        // No screens at all.
        PiecesCase{"no_screens", {5, 5, 10, 10}, {}, {5, 5, 10, 10}, std::nullopt},
        // A third screen's part is not drawn: only the two largest count.
        PiecesCase{"three_screens",
                   {990, 590, 20, 20},
                   {left, right, Rect{1000, 600, 800, 200}},
                   {990, 590, 10, 20},
                   Rect{1000, 590, 10, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the view -----------------------------------------------------------------

// A 3 by 2 sheet: frame "f" has opaque pixels at the top-left and bottom-right.
SpriteRenderer& fixtureRenderer()
{
    static SpriteRenderer renderer([] {
        SpriteSheet sheet;
        sheet.width = 3;
        sheet.height = 2;
        sheet.frames["f"] = {"A..", "..B"};
        sheet.frames["g"] = {"AAA", "A.."};
        return sheet;
    }());
    return renderer;
}

const Palette palette{{"A", "#ff0000"}, {"B", "00ff00"}};

struct OpaqueCase {
    const char* name;
    bool flipped;
    int rot;
    Point at;
    bool opaque;
};

class IsOpaqueTest : public ::testing::TestWithParam<OpaqueCase> {};

TEST_P(IsOpaqueTest, FollowsMirrorAndTurn)
{
    const OpaqueCase& c = GetParam();
    CatView view(&fixtureRenderer());
    view.show("f", c.flipped, palette, 10, c.rot);
    // Ten points per sprite pixel; a turned frame is 2 wide and 3 high.
    view.setSpriteSize(c.rot == 0 ? Size{30, 20} : Size{20, 30});
    EXPECT_EQ(view.isOpaque(c.at), c.opaque);
}

// View points are y up: row 0 of the image is the top of the sprite.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsOpaqueTest,
    ::testing::Values(OpaqueCase{"upright_top_left", false, 0, {5, 15}, true},
                      OpaqueCase{"upright_bottom_right", false, 0, {25, 5}, true},
                      OpaqueCase{"upright_transparent", false, 0, {5, 5}, false},
                      OpaqueCase{"mirrored_top_right", true, 0, {25, 15}, true},
                      OpaqueCase{"mirrored_top_left", true, 0, {5, 15}, false},
                      // Counter-clockwise: rows ".B", "..", "A." from the top.
                      OpaqueCase{"ccw_top_right", false, 1, {15, 25}, true},
                      OpaqueCase{"ccw_bottom_left", false, 1, {5, 5}, true},
                      OpaqueCase{"ccw_top_left", false, 1, {5, 25}, false},
                      // Clockwise: rows ".A", "..", "B." from the top.
                      OpaqueCase{"cw_top_right", false, 2, {15, 25}, true},
                      OpaqueCase{"cw_bottom_left", false, 2, {5, 5}, true},
                      OpaqueCase{"cw_bottom_right", false, 2, {15, 5}, false},
                      // Mirrored and counter-clockwise: "A.", "..", ".B".
                      OpaqueCase{"mirrored_ccw_top_left", true, 1, {5, 25}, true},
                      OpaqueCase{"mirrored_ccw_top_right", true, 1, {15, 25}, false},
                      // The far edges and outside answer no.
                      OpaqueCase{"edge_width", false, 0, {30, 5}, false},
                      OpaqueCase{"edge_height", false, 0, {5, 20}, false},
                      OpaqueCase{"negative", false, 0, {-0.5, 15}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CatViewTest, BeforePlacementTheBoundsCount)
{
    CatView view(&fixtureRenderer());
    view.resize(30, 20);
    view.show("f", false, palette, 10, 0);
    EXPECT_TRUE(view.isOpaque({5, 15}));
    EXPECT_FALSE(view.isOpaque({5, 5}));
    view.setSpriteSize({0, 20});
    EXPECT_FALSE(view.isOpaque({5, 15}));
}

TEST(CatViewTest, ShapeIsTheScaledOpaquePixels)
{
    CatView view(&fixtureRenderer());
    view.resize(30, 20);
    view.show("g", false, palette, 10, 0);
    EXPECT_EQ(view.shape(), QRegion(0, 0, 30, 10) + QRegion(0, 10, 10, 10));

    // Growing the window scales the shape with it.
    view.resize(60, 40);
    view.show("g", false, palette, 10, 0);
    EXPECT_EQ(view.shape(), QRegion(0, 0, 60, 20) + QRegion(0, 20, 20, 20));

    // A turn changes the image and so the shape.
    view.resize(20, 30);
    view.show("g", false, palette, 10, 2);
    // Clockwise: the top row becomes the right column, the left column the top row.
    EXPECT_EQ(view.shape(), QRegion(0, 0, 20, 10) + QRegion(10, 10, 10, 20));
}

TEST(CatViewTest, UnknownFrameShowsNothingAndIsRetried)
{
    CatView view(&fixtureRenderer());
    view.resize(30, 20);
    view.show("missing", false, palette, 10, 0);
    EXPECT_FALSE(view.hasImage());
    // Nothing of the window is shown (an empty shape would show all of it).
    EXPECT_TRUE(view.shape().intersected(QRegion(0, 0, 30, 20)).isEmpty());
    EXPECT_FALSE(view.shape().isEmpty());
    EXPECT_FALSE(view.isOpaque({5, 15}));

    view.show("f", false, palette, 10, 0);
    EXPECT_TRUE(view.hasImage());
    EXPECT_EQ(view.shape(), QRegion(0, 0, 10, 10) + QRegion(20, 10, 10, 10));
}

TEST(CatViewTest, PaletteChangeRendersAgain)
{
    CatView view(&fixtureRenderer());
    view.resize(30, 20);
    view.show("f", false, palette, 10, 0);
    const QRegion before = view.shape();
    // Without a colour for B only A is drawn: the shape follows the image.
    view.show("f", false, Palette{{"A", "#ff0000"}}, 10, 0);
    EXPECT_NE(view.shape(), before);
    EXPECT_EQ(view.shape(), QRegion(0, 0, 10, 10));
}

TEST(OpaqueRegionTest, ThresholdAndBands)
{
    QImage image(4, 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixel(0, 0, qRgba(10, 10, 10, 255));
    image.setPixel(1, 0, qRgba(10, 10, 10, 255));
    image.setPixel(0, 1, qRgba(10, 10, 10, 255));
    image.setPixel(1, 1, qRgba(10, 10, 10, 255));
    image.setPixel(3, 1, qRgba(5, 5, 5, 100));
    EXPECT_EQ(opaqueRegion(image), QRegion(0, 0, 2, 2) + QRegion(3, 1, 1, 1));
    EXPECT_EQ(opaqueRegion(image, 128), QRegion(0, 0, 2, 2));
    image.fill(Qt::transparent);
    EXPECT_TRUE(opaqueRegion(image).isEmpty());
}

// ---- the window ---------------------------------------------------------------

TEST(CatWindowTest, PlacesInRootCoordinatesAndMovesOnlyOnWholePixels)
{
    CatWindow window(&fixtureRenderer());
    const ScreenSpace space = ScreenSpace::current();
    window.place({100.2, 50.4, 30, 20});
    EXPECT_EQ(window.catFrame(), (Rect{100.2, 50.4, 30, 20}));
    // y up to y down: the top edge is primary height - maxY.
    const QRect expected(100, int(std::lround(space.primaryRoot.maxY() - 70.4)), 30, 20);
    EXPECT_EQ(window.nativeGeometry(), expected);
    EXPECT_EQ(window.catView()->geometry(), expected);

    window.catView()->setPosition(0, 0); // whoever moved it, place leaves a whole-pixel match alone
    window.place({100.4, 50.4, 30, 20});
    EXPECT_EQ(window.catView()->position(), QPoint(0, 0));
    window.place({101.0, 50.4, 30, 20});
    EXPECT_EQ(window.catView()->geometry(), expected.translated(1, 0));
}

TEST(CatWindowTest, AlphaHidesAndOrderingShows)
{
    CatWindow window(&fixtureRenderer());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.ignoresMouseEvents());
    window.place({10, 10, 30, 20});
    window.show("f", false, palette, 10, 0);
    window.orderFrontRegardless();
    EXPECT_TRUE(window.catView()->isVisible());
    window.setAlphaValue(0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.catView()->isVisible());
    window.orderOut();
    window.setAlphaValue(1);
    EXPECT_FALSE(window.catView()->isVisible());
    window.orderFrontRegardless();
    EXPECT_TRUE(window.catView()->isVisible());
    EXPECT_NE(window.windowId(), WId(0));
}

// ---- gestures -----------------------------------------------------------------

TEST(DragTrackerTest, KeepsTheLastSixSamplesAndAveragesThem)
{
    DragTracker t;
    t.begin({0, 0}, 1.0);
    for (int i = 1; i <= 7; ++i)
        t.add({10.0 * i, -5.0 * i}, 1.0 + 0.1 * i);
    ASSERT_EQ(t.count(), 6u);
    EXPECT_EQ(t.at(0).point, (Point{20, -10}));
    // From the drag at 1.2 s to the one at 1.7 s: 50 points right, 25 down.
    const Vector v = t.finish();
    EXPECT_NEAR(v.dx, 100, 1e-9);
    EXPECT_NEAR(v.dy, -50, 1e-9);
    EXPECT_EQ(t.count(), 0u);
    EXPECT_EQ(t.finish(), (Vector{0, 0}));
}

TEST(DragTrackerTest, TooShortAReleaseThrowsNothing)
{
    DragTracker t;
    t.begin({0, 0}, 5.0);
    t.add({40, 40}, 5.01);
    EXPECT_EQ(t.finish(), (Vector{0, 0}));
    t.begin({0, 0}, 5.0);
    EXPECT_EQ(t.finish(), (Vector{0, 0}));
    t.begin({0, 0}, 5.0);
    t.add({40, 0}, 5.02);
    EXPECT_NEAR(t.finish().dx, 2000, 1e-6);
}

TEST(CatGesturesTest, PressDragRelease)
{
    GestureRecorder r;
    CatGestures g;
    g.delegate = &r;
    g.press({10, 10}, 1.0, 1);
    g.drag({20, 30}, 1.05);
    g.drag({30, 50}, 1.10);
    g.release();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"pickUp", "drag", "drag", "release"}));
    EXPECT_EQ(r.points.front(), (Point{10, 10}));
    EXPECT_NEAR(r.velocity.dx, 200, 1e-9);
    EXPECT_NEAR(r.velocity.dy, 400, 1e-9);
}

TEST(CatGesturesTest, ClickCounts)
{
    GestureRecorder r;
    CatGestures g;
    g.delegate = &r;
    g.press({1, 1}, 1.0, 1);
    g.release();
    g.press({1, 1}, 1.2, 2); // the second click of a double click: no pick-up
    g.release();
    g.press({1, 1}, 1.4, 3); // a third click is a new pick-up
    EXPECT_EQ(r.calls, (std::vector<std::string>{"pickUp", "release", "double", "release", "pickUp"}));
    EXPECT_EQ(r.velocity, (Vector{0, 0}));
}

TEST(CatGesturesTest, RubbingNeedsAPreviousMoveOverTheCat)
{
    GestureRecorder r;
    CatGestures g;
    g.delegate = &r;
    g.move({0, 0});
    g.move({3, 4});
    g.exit();
    g.move({100, 100});
    g.move({100, 106});
    EXPECT_EQ(r.rubs, (std::vector<double>{5, 6}));
}

TEST(CatGesturesTest, WithoutDelegateSamplesAreStillKept)
{
    CatGestures g;
    g.press({0, 0}, 1.0, 1);
    g.drag({5, 5}, 1.1);
    EXPECT_EQ(g.dragSamples().count(), 2u);
    g.release();
    g.move({1, 1});
    EXPECT_EQ(g.dragSamples().count(), 0u);
}

} // namespace
