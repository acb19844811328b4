#include "platform/x11/WindowListFilter.h"

#include <algorithm>

namespace {

// Resource ids have 29 bits; the top three are always clear.
constexpr std::uint32_t kXidBits = 0x1FFFFFFFu;

} // namespace

void WindowListFilter::filter(const std::uint32_t* bottomToTop, std::size_t count, std::uint32_t root,
                              std::vector<std::uint32_t>& ids)
{
    ids.clear();
    sorted_.clear();
    const std::size_t first = count > kMaxWindows ? count - kMaxWindows : 0;
    for (std::size_t i = count; i-- > first;) {
        const std::uint32_t w = bottomToTop[i];
        if (w == 0 || w == root || (w & ~kXidBits) != 0)
            continue;
        sorted_.emplace_back(w, std::uint32_t(ids.size()));
        ids.push_back(w);
    }

    // Sorted by id, then position: the first of each run is the topmost copy.
    std::sort(sorted_.begin(), sorted_.end());
    std::sort(notWindows_.begin(), notWindows_.end());
    keep_.assign(ids.size(), 0);
    stillListed_.clear();
    std::size_t n = 0;
    for (std::size_t k = 0; k < sorted_.size(); ++k) {
        const auto [w, pos] = sorted_[k];
        if (k > 0 && sorted_[k - 1].first == w)
            continue;
        while (n < notWindows_.size() && notWindows_[n] < w)
            ++n;
        if (n < notWindows_.size() && notWindows_[n] == w) {
            stillListed_.push_back(w);
            continue;
        }
        keep_[pos] = 1;
    }
    // Ids no longer listed are forgotten, so the memory stays within the cap.
    notWindows_.swap(stillListed_);

    std::size_t out = 0;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (keep_[i])
            ids[out++] = ids[i];
    ids.resize(out);
}
