/*
 * Turns the platform's window descriptions into boxes in screen coordinates. windows() sends the
 * full list through qualifying(), which filters it and keeps its order. frames() applies no such
 * filter, so a known window still gets a frame when it is hidden or has become small. Both rely on
 * cocoaFrame() for the geometry.
 */
#include "cat/SystemSensors.h"

#include "platform/Platform.h"

#include <unistd.h>

namespace SystemSensors {

namespace {

// Smaller windows (tool tips, tiny dialogs) make no useful ground.
constexpr double kMinWidth = 160;
constexpr double kMinHeight = 80;
// Windows this transparent are not really there for the user.
constexpr double kMinOpacity = 0.1;

bool onDesktop(const WindowDescription& d, std::optional<std::uint32_t> current)
{
    // When either desktop is unknown the window counts as present, so a missing report does not
    // hide it from the cat.
    if (!d.desktop || *d.desktop == WindowDescription::AllDesktops || !current)
        return true;
    return *d.desktop == *current;
}

} // namespace

std::optional<Rect> cocoaFrame(const WindowDescription& d, const ScreenSpace& space)
{
    if (!d.client)
        return std::nullopt;
    const auto& f = d.frameExtents;
    const auto& c = d.clientSideExtents;
    const Rect& r = *d.client;
    // Decoration is added and client-side shadow taken off. A client of 800 x 600 at (100, 100)
    // with a 30 high title bar and borders of 2 gives 804 x 632 at (98, 70); with a shadow of 20
    // all round instead, it gives 760 x 560 at (120, 120).
    const Rect root{r.x - f.left + c.left, r.y - f.top + c.top,
                    r.width + f.left + f.right - c.left - c.right,
                    r.height + f.top + f.bottom - c.top - c.bottom};
    return space.toScreen(root);
}

std::vector<ExternalWindow> qualifying(const WindowList& list, const ScreenSpace& space, const Self& self)
{
    std::vector<ExternalWindow> out;
    out.reserve(list.windows.size());
    for (const WindowDescription& d : list.windows) {
        if (!d.viewable || d.hidden)
            continue;
        if (d.kind != WindowDescription::Kind::Normal && d.kind != WindowDescription::Kind::Dialog)
            continue;
        if (!onDesktop(d, list.currentDesktop))
            continue;
        if (d.pid && *d.pid == self.pid)
            continue;
        // Catches our own windows by id as well, for when the description carries no process id.
        if (self.windowIds && self.windowIds->contains(d.id))
            continue;
        if (d.opacity && *d.opacity <= kMinOpacity)
            continue;
        const std::optional<Rect> frame = cocoaFrame(d, space);
        // The size must exceed the minimum, so a width of exactly 160 is dropped; written this
        // way, the test drops NaN too.
        if (!frame || !(frame->width > kMinWidth) || !(frame->height > kMinHeight))
            continue;
        // A process id of 0 stands for an unknown owner.
        out.push_back({d.id, d.pid.value_or(0), *frame, std::nullopt});
    }
    return out;
}

std::vector<ExternalWindow> windows()
{
    const WindowList list = Platform::windowServer().windowList();
    if (list.windows.empty())
        return {};
    const Self self{static_cast<std::int32_t>(::getpid()), &Platform::ownWindows()};
    return qualifying(list, Platform::screens().space(), self);
}

// The result may hold fewer entries than were asked for: a window that is not found, or has no
// geometry, is left out.
std::unordered_map<std::uint32_t, Rect> frames(const std::vector<std::uint32_t>& ids)
{
    if (ids.empty())
        return {};
    const std::vector<WindowDescription> found = Platform::windowServer().describe(ids);
    std::unordered_map<std::uint32_t, Rect> out;
    if (found.empty())
        return out;
    // Fetched once, so that all frames of one call are converted with the same screen layout.
    const ScreenSpace space = Platform::screens().space();
    for (const WindowDescription& d : found) {
        if (const std::optional<Rect> frame = cocoaFrame(d, space))
            out[d.id] = *frame;
    }
    return out;
}

double idleSeconds() { return Platform::windowServer().idleSeconds(); }
bool isMicInUse() { return Platform::callSensors().isMicInUse(); }
bool isCameraInUse() { return Platform::callSensors().isCameraInUse(); }

} // namespace SystemSensors
