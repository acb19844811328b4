// The pixel art that ships in shared/: names the program asks for, frames that
// animations list, clean one-piece figures, feet on the floor, a legible icon.
#include "config/ConfigLoader.h"
#include "config/FurnitureSheet.h"
#include "config/SkinCatalog.h"
#include "config/SpriteSheet.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// The single search directory is shared/ in the source tree, so these tests read the art files
// where they are kept.
QStringList sharedDirs() { return {testsupport::sourceDir() + "/shared"}; }

using Rows = std::vector<std::string>;

// A coordinate outside the grid counts as transparent, so callers may probe neighbours and crop
// edges without checking bounds. Each row is measured by its own length, which keeps rows of
// uneven width within range.
bool opaque(const Rows& rows, int x, int y)
{
    return y >= 0 && y < int(rows.size()) && x >= 0 && x < int(rows[size_t(y)].size()) && rows[size_t(y)][size_t(x)] != '.';
}

// Number of 8-connected pieces of non-transparent pixels.
int pieces(const Rows& rows)
{
    // Flood fill: each opaque pixel not seen before starts a new piece, and the stack then takes
    // in everything connected to it. Two pixels that touch only at a corner are one piece. A fully
    // transparent frame gives 0, so a check for exactly 1 refuses empty frames too.
    std::set<std::pair<int, int>> seen;
    int count = 0;
    for (int y = 0; y < int(rows.size()); ++y) {
        for (int x = 0; x < int(rows[size_t(y)].size()); ++x) {
            if (!opaque(rows, x, y) || seen.count({x, y}))
                continue;
            ++count;
            std::vector<std::pair<int, int>> todo{{x, y}};
            // Pixels are marked when they are pushed, not when they are popped, so none enters the
            // stack twice.
            seen.insert({x, y});
            while (!todo.empty()) {
                auto [cx, cy] = todo.back();
                todo.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (opaque(rows, cx + dx, cy + dy) && seen.insert({cx + dx, cy + dy}).second)
                            todo.push_back({cx + dx, cy + dy});
            }
        }
    }
    return count;
}

// gtest builds a new fixture object for each test, so the four files are loaded afresh every time
// and no test sees another's changes.
class ShippedArt : public ::testing::Test {
protected:
    SpriteSheet sheet = loadResource<SpriteSheet>(sharedDirs(), "sprites/cat.json");
    IconSheet icon = loadResource<IconSheet>(sharedDirs(), "sprites/icon.json");
    SkinCatalog skins = loadResource<SkinCatalog>(sharedDirs(), "skins.json");
    FurnitureSheet furniture = loadResource<FurnitureSheet>(sharedDirs(), "sprites/furniture.json");
};

TEST_F(ShippedArt, AnimationsListOnlyExistingFramesAndMove)
{
    for (const auto& [name, anim] : sheet.animations) {
        EXPECT_FALSE(anim.frames.empty()) << name;
        for (const auto& f : anim.frames)
            EXPECT_TRUE(sheet.frames.contains(f)) << name << " lists missing frame " << f;
        // A NaN already fails the comparison with 0; the finite check is there to refuse infinity.
        EXPECT_TRUE(std::isfinite(anim.fps) && anim.fps > 0) << name;
        // Every animation but a pose held still shows more than one picture.
        EXPECT_GT(std::set<std::string>(anim.frames.begin(), anim.frames.end()).size(), 1u) << name;
    }
    for (const char* name : {"walk", "run"}) {
        const auto& frames = sheet.animations.at(name).frames;
        // Distinct names are counted, not list entries: a cycle of a, b, a, c has four entries but
        // only three pictures and fails.
        EXPECT_GE(std::set<std::string>(frames.begin(), frames.end()).size(), 4u) << name;
    }
}

TEST_F(ShippedArt, EveryTitledCoatShips)
{
    for (const char* coat : {"cheese", "mackerel", "nero", "tuxedo", "calico", "snow", "midnight", "russian"})
        EXPECT_TRUE(sheet.coats.contains(coat)) << coat;
}

TEST_F(ShippedArt, EveryFigureIsOnePieceWithoutStrayPixels)
{
    for (const auto& [name, rows] : sheet.frames)
        EXPECT_EQ(pieces(rows), 1) << "cat frame " << name;
    for (const auto& [id, item] : furniture.items)
        for (const auto& [name, rows] : item.frames)
            EXPECT_EQ(pieces(rows), 1) << "furniture " << id << "/" << name;
}

// The window stands on the cat's feet, and turned on a wall the same row meets
// the wall: a frame that leaves its bottom row empty floats. The gallop's
// moment in the air is meant to leave the floor, so "run" is not held to it.
TEST_F(ShippedArt, PosesOnTheGroundTouchTheBottomRow)
{
    for (const char* anim : {"idle", "walk", "sit", "groom", "sleep", "sprawl"}) {
        for (const auto& f : sheet.animations.at(anim).frames) {
            const auto& rows = sheet.frames.at(f);
            // The row count comes first because the bottom row is taken from the frame's own end:
            // in a frame that is too short, its last row would pass for the floor.
            ASSERT_EQ(rows.size(), size_t(sheet.height)) << f;
            EXPECT_NE(rows.back().find_first_not_of('.'), std::string::npos) << anim << "/" << f;
        }
    }
}

TEST_F(ShippedArt, EveryIconEntryShowsAHeadInsideTheCrop)
{
    ASSERT_TRUE(sheet.coats.contains(icon.coat));
    const auto& c = icon.crop;
    for (const auto* seq : {&icon.awake, &icon.sleep}) {
        EXPECT_GT(seq->fps, 0);
        for (const auto& entry : seq->frames) {
            const auto colon = entry.find(':');
            // An entry is a frame name with an optional shift after a colon: "sit:2" gives "sit"
            // and 2, while "sit" alone gives shift 0. Without a colon, find returns npos and
            // substr then takes the whole entry.
            const std::string name = entry.substr(0, colon);
            const int shift = colon == std::string::npos ? 0 : std::stoi(entry.substr(colon + 1));
            ASSERT_TRUE(sheet.frames.contains(name)) << entry;
            const auto& rows = sheet.frames.at(name);
            int shown = 0;
            for (int i = 0; i < int(rows.size()) && i < c.rows; ++i) {
                // Frame row i lands on icon row t. With a crop y of 3 and a shift of 1, row 5
                // lands on 5 - 3 + 1 = 3, so a positive shift moves the picture down. Rows that
                // land outside the square are not counted.
                const int t = i - int(c.y) + shift;
                if (t < 0 || t >= c.height)
                    continue;
                for (int j = 0; j < c.width; ++j)
                    shown += opaque(rows, int(c.x) + j, i);
            }
            // At 22-24 px only a picture that fills most of the square reads.
            EXPECT_GT(shown, int(c.width * c.height) / 2) << entry;
        }
    }
}

TEST_F(ShippedArt, FurnitureHasItsFramesAtItsSize)
{
    // The catalogue drives the loop: every item it lists needs a drawing, while a drawing it does
    // not list goes unchecked here.
    for (const auto& item : skins.furniture.items) {
        ASSERT_TRUE(furniture.items.contains(item.id)) << item.id;
        const auto& art = furniture.items.at(item.id);
        EXPECT_TRUE(art.frames.contains("idle")) << item.id;
        // Only items used for hiding need the second picture.
        if (item.use == "hide") {
            EXPECT_TRUE(art.frames.contains("occupied")) << item.id;
        }
        for (const auto& [name, rows] : art.frames) {
            EXPECT_EQ(rows.size(), size_t(art.height)) << item.id << "/" << name;
            for (const auto& r : rows)
                EXPECT_EQ(r.size(), size_t(art.width)) << item.id << "/" << name;
        }
        for (const char* lang : {"ko", "en", "ja"})
            EXPECT_FALSE(item.name.at(lang).empty()) << item.id << " " << lang;
    }
}

TEST_F(ShippedArt, SkinsHaveUniqueIdsAndThreeNames)
{
    std::set<std::string> ids;
    for (const auto& skin : skins.skins) {
        EXPECT_TRUE(ids.insert(skin.id).second) << "duplicate skin " << skin.id;
        for (const char* lang : {"ko", "en", "ja"}) {
            // The contains() check guards at(), so a missing language is reported as a failed
            // expectation with the skin's id rather than as an exception.
            EXPECT_TRUE(skin.name.contains(lang) && !skin.name.at(lang).empty()) << skin.id << " " << lang;
        }
        // A skin without an unlock rule passes; one that has a rule must count lives and ask for
        // at least one.
        if (skin.unlock) {
            EXPECT_EQ(skin.unlock->type, "lives") << skin.id;
            EXPECT_GE(skin.unlock->value, 1) << skin.id;
        }
    }
}

} // namespace
