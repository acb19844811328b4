// Placement, ownership, grid columns, wear rules and the visit album's choice
// of entries: the house's plain rules.
#include "house/HouseRules.h"

#include <gtest/gtest.h>

#include <map>

using namespace HouseRules;

namespace {
// Tests for rules that need no real window: each passes plain values in and compares the result
// with a table. Rectangles have their origin at the bottom left with y growing upward, so a
// panel's position is its lower left corner and the top of this frame is y 776. The wear tests
// hand in a confirm callback that counts its calls, because whether the user is asked is part of
// the rule. The ownership test likewise hands in a lookup in place of a real window system.
const Rect kVis{0, 0, 1280, 776}; // a 1280×800 screen with a 24-point panel on top
}

TEST(HousePlacement, BelowAnAnchor)
{
    // The panel is 440 × 620, centred under the anchor with a gap of 6: x = 612 − 220 = 392 and y
    // = 776 − 620 − 6 = 150. It then keeps 8 from the frame's edges. At the right edge, 1262 − 220
    // = 1042 is too far and becomes 1280 − 8 − 440 = 832.
    struct Case {
        const char* what;
        Rect anchor;
        Rect vis;
        Point want;
    } cases[] = {
        {"centred under the icon", {600, 776, 24, 24}, kVis, {612 - 220, 776 - 620 - 6}},
        {"near the right edge: right edge 8 inside", {1250, 776, 24, 24}, kVis, {1280 - 8 - 440, 150}},
        {"near the left edge: 8 from the left", {2, 776, 24, 24}, kVis, {8, 150}},
        // On a frame narrower than 456 the right limit wins: the panel sticks out on the left.
        {"narrow frame: right limit wins", {100, 776, 24, 24}, {0, 0, 400, 776}, {400 - 448, 150}},
        {"close to the bottom: bottom 8 above the frame", {600, 300, 24, 24}, {0, 100, 1280, 676}, {392, 108}},
    };
    for (const Case& c : cases) {
        const Point p = placeBelow(c.anchor, 440, 620, c.vis);
        EXPECT_DOUBLE_EQ(p.x, c.want.x) << c.what;
        EXPECT_DOUBLE_EQ(p.y, c.want.y) << c.what;
    }
    // No screen at all: the unclamped position.
    const Point free = placeBelow({-500, 900, 24, 24}, 440, 620, std::nullopt);
    EXPECT_DOUBLE_EQ(free.x, -500 + 12 - 220);
    EXPECT_DOUBLE_EQ(free.y, 900 - 626);
}

TEST(HousePlacement, NearAPoint)
{
    // The panel's bottom goes 80 above the point: 40 + 80 = 120. From y 700 that would be 780, so
    // the top limit brings it down to 776 − 620 − 8 = 148.
    struct Case {
        const char* what;
        Point p;
        Rect vis;
        Point want;
    } cases[] = {
        {"above the cat", {600, 40}, kVis, {380, 120}},
        {"near the top: top 8 under the frame's top", {600, 700}, kVis, {380, 776 - 620 - 8}},
        {"near the bottom: bottom 8 above it", {600, -200}, kVis, {380, 8}},
        // Too short for the panel: the top limit comes last and wins.
        {"short frame: top wins", {600, 0}, {0, 0, 1280, 500}, {380, 500 - 628}},
        {"narrow frame: right wins", {10, 40}, {0, 0, 300, 776}, {300 - 448, 120}},
    };
    for (const Case& c : cases) {
        const Point got = placeNear(c.p, 440, 620, c.vis);
        EXPECT_DOUBLE_EQ(got.x, c.want.x) << c.what;
        EXPECT_DOUBLE_EQ(got.y, c.want.y) << c.what;
    }
}

TEST(HouseOwnership, OwnsItselfItsDialogsAtAnyDepthPopupsAndTheTray)
{
    // A small window model: ids are addresses of these ints.
    int house = 0, dialog = 0, nested = 0, cat = 0, ask = 0, catChild = 0, menu = 0, tray = 0;
    // Each entry holds the window's id, its parent, and the flags for the tray icon and for a
    // popup. The menu and the tray have no parent, so they are owned through their flags alone.
    const std::map<const void*, WindowFacts> model{
        {&house, {&house, nullptr, false, false}},
        {&dialog, {&dialog, &house, false, false}},
        {&nested, {&nested, &dialog, false, false}},
        {&cat, {&cat, nullptr, false, false}},
        {&ask, {&ask, nullptr, false, false}},
        {&catChild, {&catChild, &cat, false, false}},
        {&menu, {&menu, nullptr, false, true}},
        {&tray, {&tray, nullptr, true, false}},
    };
    const auto facts = [&](const void* id) {
        const auto it = model.find(id);
        return it == model.end() ? WindowFacts{} : it->second;
    };
    struct Case {
        const char* what;
        const void* window;
        bool owned;
    } cases[] = {
        {"no window", nullptr, true},  {"itself", &house, true},       {"its dialog", &dialog, true},
        {"a dialog's dialog", &nested, true}, {"a menu", &menu, true},  {"the tray icon", &tray, true},
        {"the cat", &cat, false},      {"the Ask panel", &ask, false}, {"the cat's child", &catChild, false},
    };
    // With no window, empty facts are passed, and those count as owned. The cat's child is refused
    // because its parents lead to the cat and not to the house.
    for (const Case& c : cases)
        EXPECT_EQ(owns(&house, c.window ? facts(c.window) : WindowFacts{}, facts), c.owned) << c.what;

    // A parent chain that loops ends.
    int a = 0, b = 0;
    const std::map<const void*, WindowFacts> loop{{&a, {&a, &b, false, false}}, {&b, {&b, &a, false, false}}};
    // The two windows are each other's parent and neither is the house, so the walk has to stop by
    // itself. The lookup uses at, which throws on an id outside the loop.
    EXPECT_FALSE(owns(&house, loop.at(&a), [&](const void* id) { return loop.at(id); }));
}

TEST(HouseGrid, AdaptiveColumnsOfAtLeast120)
{
    // Columns need 120 each and 12 between them: 3 × 120 + 2 × 12 = 384, so 383 fits two. Two need
    // 252, and below that there is still one.
    EXPECT_EQ(gridColumns(384), 3);
    EXPECT_EQ(gridColumns(383), 2);
    EXPECT_EQ(gridColumns(252), 2);
    EXPECT_EQ(gridColumns(251), 1);
    EXPECT_EQ(gridColumns(0), 1);
}

TEST(Wardrobe, CoatChoicesPutAnUnusualCurrentCoatFirst)
{
    const std::map<std::string, Palette> coats{{"nero", {}}, {"cheese", {}}, {"calico", {}}};
    const QStringList basic{"nero", "mackerel", "cheese"};
    // The order follows the basic list, not the sorted map. Mackerel drops out for lack of a
    // palette.
    EXPECT_EQ(coatChoices(basic, coats, "nero"), (QStringList{"nero", "cheese"})); // no palette: not offered
    // Calico is not a basic coat but has a palette, so the cat's current coat stays on offer, in
    // front. Ghost has no palette and is not added.
    EXPECT_EQ(coatChoices(basic, coats, "calico"), (QStringList{"calico", "nero", "cheese"}));
    EXPECT_EQ(coatChoices(basic, coats, "ghost"), (QStringList{"nero", "cheese"}));
}

TEST(Wardrobe, WearRulesAskOnlyWhenAChangeIsSpent)
{
    int asked = 0;
    bool answer = true;
    const auto confirm = [&] {
        ++asked;
        return answer;
    };
    // The state is the coat, the skin worn over it if any, the changes left, and the skins worn
    // before.
    const WearState one{"nero", std::nullopt, 1, {}};
    const WearState none{"nero", std::nullopt, 0, {"ghost"}};
    const WearState wearing{"nero", QString("ghost"), 1, {"ghost"}};

    struct Case {
        const char* what;
        bool skin;
        WearState state;
        QString target;
        bool confirmed;
        std::optional<WearVerdict> want;
        int asks;
    } cases[] = {
        {"the current coat", false, one, "nero", true, std::nullopt, 0},
        {"another coat, confirmed", false, one, "cheese", true, WearVerdict::costsChange, 1},
        {"another coat, declined", false, one, "cheese", false, std::nullopt, 1},
        {"another coat, no change left", false, none, "cheese", true, std::nullopt, 0},
        {"the current coat under a skin is a change", false, wearing, "nero", true, WearVerdict::costsChange, 1},
        {"the equipped skin", true, wearing, "ghost", true, std::nullopt, 0},
        {"a skin never worn, no change left: free", true, none, "gold", true, WearVerdict::free, 0},
        {"a skin worn before, no change left", true, none, "ghost", true, std::nullopt, 0},
        {"a skin worn before, confirmed", true, {"nero", std::nullopt, 1, {"ghost"}}, "ghost", true,
         WearVerdict::costsChange, 1},
        {"a skin worn before, declined", true, {"nero", std::nullopt, 1, {"ghost"}}, "ghost", false, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        // The callback holds both variables by reference, so they are set anew for each row.
        asked = 0;
        answer = c.confirmed;
        const auto got = c.skin ? chooseSkin(c.state, c.target, confirm) : chooseCoat(c.state, c.target, confirm);
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(asked, c.asks) << c.what;
    }
}

TEST(Wardrobe, CellStates)
{
    // No change is left here, so a cell that would cost one is blocked, while the current look and
    // a skin never worn are not.
    const WearState st{"nero", std::nullopt, 0, {"ghost"}};
    EXPECT_TRUE(coatCell(st, "nero").selected);
    EXPECT_FALSE(coatCell(st, "nero").blocked);
    EXPECT_TRUE(coatCell(st, "cheese").blocked);
    EXPECT_TRUE(skinCell(st, "ghost", true).blocked);   // worn before, nothing left
    EXPECT_FALSE(skinCell(st, "gold", true).blocked);   // never worn: free
    EXPECT_FALSE(skinCell(st, "ghost", false).blocked); // locked cells are not "blocked"
    const WearState skin{"nero", QString("ghost"), 0, {"ghost"}};
    // The same coat was selected and open above; wearing a skin turns going back to it into a
    // change.
    EXPECT_TRUE(coatCell(skin, "nero").blocked); // the coat is not the current look under a skin
    EXPECT_TRUE(skinCell(skin, "ghost", true).selected);
}

TEST(VisitAlbumRules, TheNewestTwentyNewestFirst)
{
    QList<VisitLogEntry> log;
    // The log grows at its end, so id 25 is the newest. Twenty entries from there reach back to 25
    // − 20 + 1 = 6, and ids 1 to 5 are left out.
    for (int i = 1; i <= 25; ++i)
        log << VisitLogEntry{QString::number(i), "f", "Mimi", "sent", {}, "played", {}, {}};
    const QList<VisitLogEntry> shown = albumEntries(log);
    ASSERT_EQ(shown.size(), 20);
    EXPECT_EQ(shown.first().id, "25");
    EXPECT_EQ(shown.last().id, "6");
    EXPECT_TRUE(albumEntries({}).isEmpty());
}

