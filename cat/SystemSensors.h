#pragma once
// What the cat senses of the desktop: other applications' windows, the frames
// of windows it already knows, the user's idle time and whether a call is on.
// Stateless; main thread only. Every failure reads as "nothing there".
#include "platform/ExternalWindow.h"
#include "platform/Geometry.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace SystemSensors {

// Other applications' windows that the cat can use, front to back.
std::vector<ExternalWindow> windows();
// Current frames (screen coordinates) of the given windows, by id.
std::unordered_map<std::uint32_t, Rect> frames(const std::vector<std::uint32_t>& ids);
// Seconds since the user's last input of any kind.
double idleSeconds();
bool isMicInUse();
bool isCameraInUse();

// The rules behind windows() and frames(of:), over plain descriptions.

// Outer frame (decoration included, client-side shadow excluded) in screen
// coordinates, or nothing when the description has no geometry.
std::optional<Rect> cocoaFrame(const WindowDescription& d, const ScreenSpace& space);

struct Self {
    std::int32_t pid = 0;
    const std::unordered_set<std::uint32_t>* windowIds = nullptr;
};

// The windows of `list` that qualify, as boxes without flags.
std::vector<ExternalWindow> qualifying(const WindowList& list, const ScreenSpace& space, const Self& self);

} // namespace SystemSensors
