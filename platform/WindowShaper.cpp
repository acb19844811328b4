/*
 * Supplies the base class's do-nothing answers and keeps the shaper in use, which install() swaps.
 */
#include "platform/WindowShaper.h"

void WindowShaper::setClickThrough(WId, bool) {}

void WindowShaper::keepOffTaskbar(WId) {}

void WindowShaper::keepOnAllDesktops(WId) {}

void WindowShaper::markSprite(WId) {}

bool WindowShaper::tellMoves(WId, bool)
{
    return false;
}

bool WindowShaper::holdExposures(WId, bool)
{
    return false;
}

bool WindowShaper::configure(WId, const QRect&, bool)
{
    return false;
}

namespace {
std::unique_ptr<WindowShaper>& slot()
{
    static std::unique_ptr<WindowShaper> shaper = std::make_unique<WindowShaper>();
    return shaper;
}
} // namespace

WindowShaper& WindowShaper::current()
{
    return *slot();
}

void WindowShaper::install(std::unique_ptr<WindowShaper> shaper)
{
    // The slot is never left empty, so current() dereferences it unchecked. The replaced shaper is
    // destroyed here, ending references obtained earlier.
    slot() = shaper ? std::move(shaper) : std::make_unique<WindowShaper>();
}
