#pragma once
// What the cat asks of the visit engine. The friends subsystem implements it;
// the cat only sees this surface, so it does not depend on that subsystem.
#include "cat/Guest.h"

#include <QDateTime>

#include <optional>

class VisitEngine {
public:
    virtual ~VisitEngine() = default;

    // True while an outbound visit runs and `at` (none: now) is before its return.
    // Read every frame: allocates nothing.
    virtual bool isAway(const std::optional<QDateTime>& at = std::nullopt) const = 0;
    // The own cat's current visit.
    virtual const std::optional<OutboundVisit>& outbound() const = 0;
    // The friend's cat staying now (read every frame).
    virtual const std::optional<Guest>& guest() const = 0;
};
