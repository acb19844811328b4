/*
 * Changes a copy of the wardrobe, so the caller's snapshot stays as it was.
 */
#include "cat/SkinRule.h"

#include <algorithm>

namespace SkinRule {

std::optional<WearState> apply(const WearState& state, const WearTarget& target, WearVerdict verdict)
{
    if (verdict == WearVerdict::noOp)
        return std::nullopt;
    WearState next = state;
    // A count of 3 becomes 2; 0 or a negative stored value ends at 0.
    if (verdict == WearVerdict::costsChange)
        next.skinChangesLeft = next.skinChangesLeft > 0 ? next.skinChangesLeft - 1 : 0; // stored: may be any value
    switch (target.kind) {
    case WearTarget::Kind::coat:
        next.coat = target.name;
        // A coat takes the skin off, while a skin leaves the coat's name in place.
        next.equippedSkin.reset();
        break;
    case WearTarget::Kind::skin:
        next.equippedSkin = target.name;
        if (!next.skinsWorn.contains(target.name))
            next.skinsWorn.append(target.name);
        break;
    }
    return next;
}

} // namespace SkinRule
