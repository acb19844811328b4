/*
 * Limits how often acts may start by two tests: the clock must have reached nextAt, and fewer than
 * maxPerCycle recorded starts may lie within the last cycle. allows only answers; consume records
 * a start and draws the next time.
 */
#include "cat/AnnoyBudget.h"

#include "cat/CatBehavior.h"

#include <QRandomGenerator>

#include <algorithm>

AnnoyBudget::AnnoyBudget(const BehaviorConfig::AnnoyBudget& config, double now, double m, QRandomGenerator& rng)
    : p(config), multiplier(m)
{
    nextAt = now + p.graceMinutes * 60 + CatBehavior::uniform(rng, 0, cycle() / 2);
}

bool AnnoyBudget::allows(double now) const
{
    if (now < nextAt)
        return false;
    const double c = cycle();
    const auto recent = std::count_if(history.begin(), history.end(), [&](double t) { return now - t < c; });
    return recent < p.maxPerCycle;
}

void AnnoyBudget::consume(double now, QRandomGenerator& rng)
{
    history.push_back(now);
    const double keep = 2 * cycle();
    std::erase_if(history, [&](double t) { return !(now - t < keep); });
    // The upper bound stays at least a second above the gap, even where the cycle is shorter than
    // the gap.
    const double lo = gap(), hi = std::max(cycle(), gap() + 1);
    nextAt = now + CatBehavior::uniform(rng, lo, hi);
}

void AnnoyBudget::userReturned(double now, QRandomGenerator& rng)
{
    nextAt = std::max(nextAt, now + CatBehavior::uniform(rng, 120, 300));
}

bool AnnoyBudget::setMultiplier(double m, double now)
{
    if (m == multiplier)
        return false;
    multiplier = m;
    // Holds nextAt between half a gap and one cycle from now.
    nextAt = std::max(std::min(nextAt, now + cycle()), now + 0.5 * gap());
    return true;
}

void AnnoyBudget::petted(double now)
{
    nextAt = std::max(nextAt, now + p.pettingDelayMinutes * 60);
}
