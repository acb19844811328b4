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

} // namespace
