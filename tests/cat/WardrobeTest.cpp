/*
 * Checks what putting on a coat or skin does to the cat's wardrobe, first as a plain rule and then
 * through the store. The rule takes a state, a target and a verdict and returns the new state, or
 * nothing when there is none to apply. The store tests start from the same state as the rule's
 * base case, call wear, and compare both the live state and the values read back from storage.
 * Unlocking skins by finished lives is checked separately.
 */
#include "tests/cat/StoreFixture.h"

#include <QSignalSpy>

#include <limits>

namespace {

// The fields are the coat, the equipped skin or none, the changes left, and the skins worn so far.
const WearState kBase{"cheese", QString("ghost"), 1, {"ghost"}};

struct ApplyCase {
    const char* name;
    WearTarget target;
    WearVerdict verdict;
    WearState start;
    std::optional<WearState> expected;
};

// A coat takes the skin off but leaves the worn list alone; a skin keeps the coat and joins the
// list once. The rule itself does not stop a refused verdict, it merely charges nothing;
// CatStore::wear is what turns it down.
TEST(SkinRule, AppliesTheTargetAndChargesByVerdict)
{
    // Only costsChange lowers the count, and the result stops at zero: 1 becomes 0, and 0 stays 0.
    // The smallest qint64 must also end at 0, where simply subtracting 1 would overflow.
    const ApplyCase cases[] = {
        {"coat for a change", WearTarget::coat("nero"), WearVerdict::costsChange, kBase,
         WearState{"nero", std::nullopt, 0, {"ghost"}}},
        {"refused acts like free", WearTarget::coat("nero"), WearVerdict::refused, kBase,
         WearState{"nero", std::nullopt, 1, {"ghost"}}},
        {"new skin for free", WearTarget::skin("gold"), WearVerdict::free, kBase,
         WearState{"cheese", QString("gold"), 1, {"ghost", "gold"}}},
        {"worn skin not listed twice", WearTarget::skin("ghost"), WearVerdict::costsChange,
         WearState{"cheese", QString("gold"), 1, {"ghost", "gold"}},
         WearState{"cheese", QString("ghost"), 0, {"ghost", "gold"}}},
        {"count never below zero", WearTarget::skin("odd"), WearVerdict::costsChange,
         WearState{"cheese", std::nullopt, 0, {}}, WearState{"cheese", QString("odd"), 0, {"odd"}}},
        {"no-op gives nothing", WearTarget::coat("nero"), WearVerdict::noOp, kBase, std::nullopt},
        {"stored count far below zero", WearTarget::skin("odd"), WearVerdict::costsChange,
         WearState{"cheese", std::nullopt, std::numeric_limits<qint64>::min(), {}},
         WearState{"cheese", QString("odd"), 0, {"odd"}}},
    };
    for (const ApplyCase& c : cases)
        EXPECT_EQ(SkinRule::apply(c.start, c.target, c.verdict), c.expected) << c.name;
}

class WardrobeTest : public StoreFixture {
protected:
    void SetUp() override
    {
        CatStore& s = open();
        s.setCoat("cheese");
        s.setEquippedSkin(QString("ghost"));
        s.setSkinsWorn({"ghost"});
        s.setSkinChangesLeft(1);
    }
};

TEST_F(WardrobeTest, WearingACoatForAChangeTakesTheSkinOffAndIsStored)
{
    EXPECT_TRUE(store->wear(WearTarget::coat("nero"), WearVerdict::costsChange));
    EXPECT_EQ(store->wearState(), (WearState{"nero", std::nullopt, 0, {"ghost"}}));
    const auto file = reread();
    EXPECT_EQ(file->stringValue("coat"), QString("nero"));
    // Taking the skin off removes the stored key instead of leaving an empty value behind.
    EXPECT_FALSE(file->hasStoredValue("equippedSkin"));
    EXPECT_EQ(file->intValue("skinChangesLeft"), 0);
    EXPECT_EQ(file->stringArrayValue("skinsWorn"), QStringList{"ghost"});
}

TEST_F(WardrobeTest, ANewSkinForFreeIsAddedToTheWornList)
{
    EXPECT_TRUE(store->wear(WearTarget::skin("odd"), WearVerdict::free));
    EXPECT_EQ(store->wearState(), (WearState{"cheese", QString("odd"), 1, {"ghost", "odd"}}));
    EXPECT_EQ(store->palette().at("a"), "#00ff00");
    // Back to a worn skin, with no change left: applied, the count stays 0.
    store->setSkinChangesLeft(0);
    // wear() does not check the count itself: with a costsChange verdict it succeeds even at 0, so
    // whether a change may be made has to be settled in the verdict.
    EXPECT_TRUE(store->wear(WearTarget::skin("ghost"), WearVerdict::costsChange));
    EXPECT_EQ(store->wearState(), (WearState{"cheese", QString("ghost"), 0, {"ghost", "odd"}}));
    const auto file = reread();
    EXPECT_EQ(file->stringValue("equippedSkin"), QString("ghost"));
    EXPECT_EQ(file->stringArrayValue("skinsWorn"), (QStringList{"ghost", "odd"}));
    EXPECT_EQ(file->intValue("skinChangesLeft"), 0);
}

TEST_F(WardrobeTest, RefusedAndNoOpChangeNothing)
{
    const WearState before = store->wearState();
    // Writes out the values from SetUp before the calls under test, and the spy is made afterwards
    // so that it counts only signals from those calls.
    defaults->flush();
    QSignalSpy any(store.get(), &CatStore::changed);
    EXPECT_FALSE(store->wear(WearTarget::coat("nero"), WearVerdict::refused));
    EXPECT_FALSE(store->wear(WearTarget::skin("gold"), WearVerdict::noOp));
    EXPECT_EQ(any.count(), 0);
    EXPECT_EQ(store->wearState(), before);
    EXPECT_EQ(reread()->stringValue("coat"), QString("cheese"));
}

// "gold" needs three finished lives, so it stays locked after two and opens with the third. An
// unknown skin counts as locked, but a skin with no rule, or with a rule of another kind, counts
// as unlocked.
TEST_F(WardrobeTest, SkinsUnlockByFinishedLives)
{
    EXPECT_FALSE(store->isUnlocked("missing"));
    EXPECT_TRUE(store->isUnlocked("ghost")); // no rule
    EXPECT_TRUE(store->isUnlocked("odd"));   // a rule of another kind
    store->completeJourney();
    store->completeJourney();
    EXPECT_FALSE(store->isUnlocked("gold")); // two of three lives
    store->completeJourney();
    EXPECT_TRUE(store->isUnlocked("gold"));
}

} // namespace
