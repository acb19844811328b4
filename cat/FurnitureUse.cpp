/*
 * Picks the furniture the cat may go to and, called again and again on the way, says what it does
 * next. Nothing is kept between calls: the caller holds the deadline and the time of the last try
 * and passes them in.
 */
#include "cat/FurnitureUse.h"

#include <algorithm>
#include <cmath>

namespace FurnitureUse {

Use useOf(const QString& use)
{
    if (use == QLatin1String("rest"))
        return Use::rest;
    if (use == QLatin1String("hide"))
        return Use::hide;
    return Use::toilet;
}

std::vector<FurnitureManager::Visible> candidates(const std::vector<FurnitureManager::Visible>& visible,
                                                  const std::vector<ExternalWindow>& windows, int support)
{
    std::vector<FurnitureManager::Visible> out;
    for (const FurnitureManager::Visible& v : visible) {
        if (v.box == support)
            continue;
        const Point probe{v.frame.midX(), v.frame.maxY() - 2};
        const bool covered = std::any_of(windows.begin(), windows.end(),
                                         [&](const ExternalWindow& w) { return w.frame.contains(probe); });
        if (!covered)
            out.push_back(v);
    }
    return out;
}

Step headFor(int box, double until, const std::optional<Rect>& item, const CatCore::Pose& pose, double now,
             double lastTry)
{
    // Written as a negation so that a deadline that is not a number also gives up.
    if (!(now < until) || !item)
        return {Step::giveUp};
    const bool still = pose.state == CatCore::State::ground && pose.moving == 0;
    if (pose.support == box)
        return {still ? Step::arrived : Step::wait};
    if (!still || !(now - lastTry > retrySeconds))
        return {Step::wait};
    const double m = item->midX(), t = item->maxY();
    // With the feet at x 500 and the item's middle at 900, the gap of 400 exceeds 260, so the cat
    // walks first. The inner max keeps clamp's bounds in order, which it requires.
    if (std::abs(m - pose.feet.x) > hopReachX || std::abs(t - pose.feet.y) > hopReachY)
        return {Step::walk, std::clamp(m, pose.lo, std::max(pose.lo, pose.hi))};
    return {Step::hop, m, t};
}

} // namespace FurnitureUse
