#pragma once
// Any X client may write the root's client list, so it is taken as a claim:
// before a single per-window request the ids are cut to the topmost few hundred,
// and 0, the root, values no X resource can have, duplicates and ids the server
// already said are not windows are dropped. A scan then costs the same whatever
// the list holds. No allocation once the buffers have grown.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class WindowListFilter {
public:
    // Far more top-level windows than any desktop shows.
    static constexpr std::size_t kMaxWindows = 512;

    // `bottomToTop` is the list as the property holds it; `ids` gets the ids to
    // ask about, topmost first.
    void filter(const std::uint32_t* bottomToTop, std::size_t count, std::uint32_t root, std::vector<std::uint32_t>& ids);
    // The server answered that `id` is not (or no longer) a window: it is not
    // asked about again while it stays listed.
    void markNotWindow(std::uint32_t id) { notWindows_.push_back(id); }
    std::size_t knownNotWindows() const { return notWindows_.size(); }

private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted_; // (id, position)
    std::vector<char> keep_;
    std::vector<std::uint32_t> notWindows_, stillListed_;
};
