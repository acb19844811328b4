#pragma once
// The mischief schedule: when the next act may start, the start times of recent
// acts and the personality's multiplier. Times are media-clock seconds.
#include "config/BehaviorConfig.h"

#include <vector>

class QRandomGenerator;

struct AnnoyBudget {
    BehaviorConfig::AnnoyBudget p;
    double nextAt = 0;
    std::vector<double> history; // oldest first
    double multiplier = 1;

    // A new budget: the first act after the grace time plus up to half a cycle.
    AnnoyBudget(const BehaviorConfig::AnnoyBudget& config, double now, double multiplier, QRandomGenerator& rng);

    double cycle() const { return p.cycleMinutes * 60 * multiplier; }
    double gap() const { return p.minGapMinutes * 60 * multiplier; }

    // Whether an act may start now.
    bool allows(double now) const;
    // Records an act started now and draws the next time.
    void consume(double now, QRandomGenerator& rng);
    // Puts the next act 120 to 300 s off after the user comes back.
    void userReturned(double now, QRandomGenerator& rng);
    // Brings the next time into the range of a new multiplier; false when unchanged.
    bool setMultiplier(double m, double now);
    // A petting pushes the next act at least the petting delay away.
    void petted(double now);
};
