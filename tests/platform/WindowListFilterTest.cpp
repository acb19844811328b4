/*
 * Feeds WindowListFilter client lists ordered bottom to top and checks the ids it returns, topmost
 * first. The filter remembers ids marked as not being windows from one call to the next, so the
 * table test makes a new filter for each case while the last test scans repeatedly with one.
 */
#include "platform/x11/WindowListFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint32_t kRoot = 0x1e1;

std::vector<std::uint32_t> filtered(WindowListFilter& f, const std::vector<std::uint32_t>& bottomToTop)
{
    std::vector<std::uint32_t> ids;
    f.filter(bottomToTop.data(), bottomToTop.size(), kRoot, ids);
    return ids;
}

TEST(WindowListFilter, DropsWhatCannotBeAListedWindowAndKeepsTheTopmostCopy)
{
    struct Case {
        const char* what;
        std::vector<std::uint32_t> bottomToTop;
        std::vector<std::uint32_t> topFirst;
    };
    // 0x20000000 is the first value that needs a 30th bit, so it is dropped. In the duplicates row
    // the copies at indexes 2 and 3 win over those at 0 and 1.
    const Case cases[] = {
        {"ordinary list", {0x400001, 0x600001, 0x800001}, {0x800001, 0x600001, 0x400001}},
        {"zero and root", {0, 0x400001, kRoot, 0}, {0x400001}},
        {"past 29 bits", {0x20000000, 0x400001, 0xffffffff}, {0x400001}},
        {"duplicates keep the top position", {0x400001, 0x600001, 0x400001, 0x600001, 0x800001},
         {0x800001, 0x600001, 0x400001}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        WindowListFilter f;
        EXPECT_EQ(filtered(f, c.bottomToTop), c.topFirst) << c.what;
    }
}

TEST(WindowListFilter, LooksOnlyAtTheTopOfAnOverlongList)
{
    std::vector<std::uint32_t> list;
    // Consecutive ids make the cut easy to check: the top one is 0x400000 + 70000, and the last
    // one kept lies kMaxWindows - 1 below it.
    for (std::uint32_t i = 1; i <= 70000; ++i)
        list.push_back(0x400000 + i);
    WindowListFilter f;
    const auto ids = filtered(f, list);
    ASSERT_EQ(ids.size(), WindowListFilter::kMaxWindows);
    EXPECT_EQ(ids.front(), 0x400000u + 70000);
    EXPECT_EQ(ids.back(), 0x400000u + 70000 - WindowListFilter::kMaxWindows + 1);
}

TEST(WindowListFilter, IdsFoundNotToBeWindowsAreSkippedWhileListedThenForgotten)
{
    WindowListFilter f;
    const std::vector<std::uint32_t> list{0x400001, 0x12345, 0x600001};
    ASSERT_EQ(filtered(f, list).size(), 3u);
    f.markNotWindow(0x12345);
    EXPECT_EQ(filtered(f, list), (std::vector<std::uint32_t>{0x600001, 0x400001}));
    EXPECT_EQ(filtered(f, list).size(), 2u) << "still skipped on the scan after";
    EXPECT_EQ(f.knownNotWindows(), 1u);

    // Gone from the list: forgotten, so the memory follows the list.
    filtered(f, {0x400001});
    EXPECT_EQ(f.knownNotWindows(), 0u);
    EXPECT_EQ(filtered(f, list).size(), 3u);
}

} // namespace
