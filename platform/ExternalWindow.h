#pragma once
// One box of the cat's world: another application's window, or a furniture item.
#include "platform/Geometry.h"

#include <cstdint>
#include <optional>

struct ExternalWindow {
    std::uint32_t id = 0;          // the X window id (for furniture, the item's box id)
    std::int32_t pid = 0;          // owning process, 0 when the window does not say
    Rect frame;                    // outer frame in screen coordinates (y up)
    std::optional<double> flags;   // engine box flags; none for other applications' windows

    friend bool operator==(const ExternalWindow&, const ExternalWindow&) = default;
};
