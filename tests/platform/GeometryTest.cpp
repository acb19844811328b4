#include "platform/Geometry.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    Rect primaryRoot;
    Rect root;
    Rect screen;
};

// Rectangles in root coordinates and where they land in screen coordinates.
const Case kCases[] = {
    {"primary at origin, top-left corner", {0, 0, 1280, 800}, {0, 0, 100, 50}, {0, 750, 100, 50}},
    {"primary at origin, bottom edge", {0, 0, 1280, 800}, {10, 780, 20, 20}, {10, 0, 20, 20}},
    {"primary below a taller screen", {0, 300, 1920, 1080}, {0, 300, 1920, 1080}, {0, 0, 1920, 1080}},
    {"window on a screen above the primary", {0, 300, 1920, 1080}, {100, 0, 200, 100}, {100, 1280, 200, 100}},
    {"primary to the right of another screen", {1024, 0, 1280, 800}, {0, 0, 1024, 768}, {-1024, 32, 1024, 768}},
};

TEST(ScreenSpace, ConvertsRectanglesBothWays)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ScreenSpace space{c.primaryRoot};
        EXPECT_EQ(space.toScreen(c.root), c.screen);
        EXPECT_EQ(space.toRoot(c.screen), c.root);
    }
}

TEST(ScreenSpace, ConvertsPointsBothWays)
{
    const ScreenSpace space{{0, 300, 1920, 1080}};
    EXPECT_EQ(space.toScreen(Point{5, 1380}), (Point{5, 0}));
    EXPECT_EQ(space.toScreen(Point{5, 300}), (Point{5, 1080}));
    EXPECT_EQ(space.toRoot(Point{5, 1080}), (Point{5, 300}));
}

TEST(Rect, IntersectionAndContainment)
{
    const Rect a{0, 0, 100, 100};
    EXPECT_TRUE(a.contains({0, 0}));
    EXPECT_FALSE(a.contains({100, 50}));
    EXPECT_EQ(a.intersected({50, 50, 100, 100}), (Rect{50, 50, 50, 50}));
    EXPECT_FALSE(a.intersects({100, 0, 10, 10}));
    EXPECT_TRUE(a.intersected({200, 200, 1, 1}).isEmpty());
}

// Qt's device-independent root coordinates against the server's pixels: a
// screen keeps its top-left corner in both and scales from there.
TEST(PixelSpace, ScalesFromEachScreensCorner)
{
    struct ScaleCase {
        const char* name;
        double primaryFactor, otherFactor;
        Rect logical, native;
    };
    // The primary at the origin, 1280x800 in Qt's coordinates; a second
    // screen to its right whose own top-left is at 1280*factor on the server.
    const ScaleCase cases[] = {
        {"scale 1", 1, 1, {100, 200, 80, 60}, {100, 200, 80, 60}},
        {"scale 1.25", 1.25, 1, {100, 200, 80, 60}, {125, 250, 100, 75}},
        {"scale 1.5", 1.5, 1, {101, 33, 10, 10}, {151.5, 49.5, 15, 15}},
        {"scale 2", 2, 2, {640, 400, 96, 64}, {1280, 800, 192, 128}},
        {"scale 2, far edge", 2, 2, {1279, 799, 1, 1}, {2558, 1598, 2, 2}},
        {"second screen at 1.5 right of a primary at 2", 2, 1.5, {2600, 100, 40, 20}, {2560 + 40 * 1.5, 150, 60, 30}},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        PixelSpace space;
        space.screens[0] = {Rect{0, 0, 1280, 800}, c.primaryFactor};
        // Qt's coordinates of the second screen: its server corner, its size shrunk.
        space.screens[1] = {Rect{1280 * c.primaryFactor, 0, 1920 / c.otherFactor, 1200 / c.otherFactor}, c.otherFactor};
        space.count = 2;
        const Rect n = space.toNative(c.logical);
        EXPECT_DOUBLE_EQ(n.x, c.native.x);
        EXPECT_DOUBLE_EQ(n.y, c.native.y);
        EXPECT_DOUBLE_EQ(n.width, c.native.width);
        EXPECT_DOUBLE_EQ(n.height, c.native.height);
        const Rect back = space.fromNative(c.native);
        EXPECT_NEAR(back.x, c.logical.x, 1e-9);
        EXPECT_NEAR(back.y, c.logical.y, 1e-9);
        EXPECT_NEAR(back.width, c.logical.width, 1e-9);
    }
    // Off every screen the primary's factor holds; with no screens, nothing scales.
    PixelSpace one;
    one.screens[0] = {Rect{0, 0, 1280, 800}, 2};
    one.count = 1;
    EXPECT_EQ(one.toNative(Rect{-50, 900, 10, 10}), (Rect{-100, 1800, 20, 20}));
    EXPECT_EQ(PixelSpace{}.toNative(Rect{5, 6, 7, 8}), (Rect{5, 6, 7, 8}));
}

// The window scan reads every window by the factor of the screen it is on: a
// window on a second monitor at 1.5 beside a primary at 2 is where Qt has it,
// and its decoration sizes shrink by 1.5, not by the primary's 2.
TEST(PixelSpace, WindowsOnEachScreenByThatScreensFactor)
{
    PixelSpace space;
    space.screens[0] = {Rect{0, 0, 1280, 800}, 2};
    space.screens[1] = {Rect{2560, 0, 1280, 800}, 1.5};
    space.count = 2;
    struct Case {
        const char* name;
        Rect native, logical;
        double factor;
    };
    const Case cases[] = {
        {"on the primary", {200, 100, 400, 300}, {100, 50, 200, 150}, 2},
        {"on the second screen", {2620, 150, 60, 30}, {2600, 100, 40, 20}, 1.5},
        {"second screen's corner", {2560, 0, 3, 3}, {2560, 0, 2, 2}, 1.5},
        {"off every screen: the primary's", {-200, 1800, 20, 20}, {-100, 900, 10, 10}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect r = space.fromNative(c.native);
        EXPECT_NEAR(r.x, c.logical.x, 1e-9);
        EXPECT_NEAR(r.y, c.logical.y, 1e-9);
        EXPECT_NEAR(r.width, c.logical.width, 1e-9);
        EXPECT_NEAR(r.height, c.logical.height, 1e-9);
        EXPECT_DOUBLE_EQ(space.factorAt(c.native.origin()), c.factor);
    }
    // One factor given for the whole root: measured from its origin.
    const PixelSpace uniform = PixelSpace::uniform(1.25);
    EXPECT_EQ(uniform.fromNative(Rect{125, 250, 100, 75}), (Rect{100, 200, 80, 60}));
    EXPECT_DOUBLE_EQ(uniform.factorAt({5000, 5000}), 1.25);
    EXPECT_DOUBLE_EQ(PixelSpace::uniform(0).factorAt({0, 0}), 1) << "no factor: none";
    EXPECT_DOUBLE_EQ(PixelSpace{}.factorAt({0, 0}), 1) << "no screens: none";
}

} // namespace
