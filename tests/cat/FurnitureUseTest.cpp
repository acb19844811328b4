// The rules of the cat's furniture visits over plain data: which items it may
// head for and what each frame of the approach does.
#include "cat/FurnitureUse.h"

#include <gtest/gtest.h>

namespace {

using FurnitureUse::Step;
using State = CatCore::State;

TEST(FurnitureUse, CandidatesLeaveOutCoveredTopsAndTheItemUnderTheCat)
{
    // Three items standing on the floor; the probe is 2 points below the middle of each top.
    const std::vector<FurnitureManager::Visible> items{{"cushion", "rest", {900, 0, 80, 28}, 11},
                                                       {"box", "hide", {700, 0, 72, 52}, 12},
                                                       {"litter", "toilet", {500, 0, 80, 24}, 13}};
    auto ids = [](const std::vector<FurnitureManager::Visible>& v) {
        QStringList out;
        for (const auto& i : v)
            out << i.id;
        return out;
    };
    auto window = [](Rect frame) { return ExternalWindow{77, 4242, frame, std::nullopt}; };

    EXPECT_EQ(ids(FurnitureUse::candidates(items, {}, -1)), (QStringList{"cushion", "box", "litter"}));
    EXPECT_EQ(ids(FurnitureUse::candidates(items, {}, 12)), (QStringList{"cushion", "litter"}));
    // A window over the box's top middle; one that only covers the cushion's
    // lower half (the probe at y 26 stays free); one ending just at the probe.
    EXPECT_EQ(ids(FurnitureUse::candidates(items,
                                           {window({600, 40, 300, 400}), window({850, 0, 200, 20}),
                                            window({540, 0, 100, 22})},
                                           -1)),
              (QStringList{"cushion", "litter"}));
    EXPECT_TRUE(FurnitureUse::candidates(items, {window({0, 0, 1280, 800})}, -1).empty());
    EXPECT_TRUE(FurnitureUse::candidates({}, {}, -1).empty());
}

TEST(FurnitureUse, UsesByCatalogueWord)
{
    EXPECT_EQ(FurnitureUse::useOf("rest"), FurnitureUse::Use::rest);
    EXPECT_EQ(FurnitureUse::useOf("hide"), FurnitureUse::Use::hide);
    EXPECT_EQ(FurnitureUse::useOf("toilet"), FurnitureUse::Use::toilet);
    EXPECT_EQ(FurnitureUse::useOf("Rest"), FurnitureUse::Use::toilet);
    EXPECT_EQ(FurnitureUse::useOf(""), FurnitureUse::Use::toilet);
}

CatCore::Pose standing(double x, double y, int support, State state = State::ground, int moving = 0)
{
    CatCore::Pose p;
    p.feet = {x, y};
    p.support = support;
    p.state = state;
    p.moving = moving;
    p.lo = 0;
    p.hi = 1000;
    return p;
}

TEST(FurnitureUse, HeadingForAnItem)
{
    // The item's top is at y 28, its middle at x 940.
    const Rect cushion{900, 0, 80, 28};
    const int box = 11;
    struct Case {
        const char* what;
        std::optional<Rect> item;
        CatCore::Pose pose;
        double now, lastTry;
        Step::Kind want;
        double x = 0, y = 0;
    };
    const Case cases[] = {
        {"time is up", cushion, standing(100, 0, -1), 20, 0, Step::giveUp},
        {"the item is gone", std::nullopt, standing(100, 0, -1), 5, 0, Step::giveUp},
        {"arrived, standing still on it", cushion, standing(940, 28, box), 5, 4.9, Step::arrived},
        {"on it, still walking", cushion, standing(940, 28, box, State::ground, 1), 5, 0, Step::wait},
        {"on it, held fast", cushion, standing(940, 28, box, State::fixed), 5, 0, Step::wait},
        {"far away: walk toward its middle", cushion, standing(100, 0, -1), 5, 0, Step::walk, 940},
        {"within reach: hop onto the middle of its top", cushion, standing(700, 0, -1), 5, 0, Step::hop, 940, 28},
        {"260 points exactly still hops", cushion, standing(680, 0, -1), 5, 0, Step::hop, 940, 28},
        {"far below: walk", cushion, standing(940, -480, -1), 5, 0, Step::walk, 940},
        {"too soon after the last command", cushion, standing(100, 0, -1), 5, 4, Step::wait},
        {"more than 1.2 s after it", cushion, standing(100, 0, -1), 5, 3.75, Step::walk, 940},
        {"moving: wait", cushion, standing(100, 0, -1, State::ground, 1), 5, 0, Step::wait},
        {"fixed elsewhere: wait", cushion, standing(100, 0, 40, State::fixed), 5, 0, Step::wait},
    };
    for (const Case& c : cases) {
        const Step s = FurnitureUse::headFor(box, 10, c.item, c.pose, c.now, c.lastTry);
        EXPECT_EQ(s.kind, c.want) << c.what;
        if (c.want == Step::walk || c.want == Step::hop) {
            EXPECT_EQ(s.x, c.x) << c.what;
        }
        if (c.want == Step::hop) {
            EXPECT_EQ(s.y, c.y) << c.what;
        }
    }

    // A walk never leaves the surface the cat stands on.
    CatCore::Pose onWindow = standing(100, 300, 77);
    onWindow.lo = 50;
    onWindow.hi = 400;
    const Step clamped = FurnitureUse::headFor(box, 10, cushion, onWindow, 5, 0);
    EXPECT_EQ(clamped.kind, Step::walk);
    EXPECT_EQ(clamped.x, 400);
}

} // namespace
