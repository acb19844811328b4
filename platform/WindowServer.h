#pragma once
// The desktop's window list and input idle time.
//
// Descriptions are what the window manager publishes about each top-level
// client window, unfiltered and in root coordinates (points, y down), so the
// rules that pick the cat's windows stay plain functions over plain data.
#include "platform/Geometry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct WindowDescription {
    enum class Kind { Normal, Dialog, Other };
    struct Extents {
        double left = 0, right = 0, top = 0, bottom = 0;
        friend bool operator==(const Extents&, const Extents&) = default;
    };

    static constexpr std::uint32_t AllDesktops = 0xFFFFFFFFu;

    std::uint32_t id = 0;
    std::optional<std::int32_t> pid;       // many clients never set one
    bool viewable = true;                  // mapped, and its ancestors too
    bool hidden = false;                   // minimised
    std::optional<std::uint32_t> desktop;  // AllDesktops for sticky windows
    Kind kind = Kind::Normal;
    std::optional<double> opacity;         // 0 ... 1
    std::optional<Rect> client;            // client area, root coordinates
    Extents frameExtents;                  // the window manager's decoration
    Extents clientSideExtents;             // invisible shadow of client-side decorations
};

struct WindowList {
    std::vector<WindowDescription> windows; // front to back
    std::optional<std::uint32_t> currentDesktop;
};

// What changed on the desktop since it was last asked.
struct WindowChanges {
    bool list = false;                   // windows came, went, were restacked or (un)mapped
    std::vector<std::uint32_t> moved;    // followed windows that moved or changed size
    bool empty() const { return !list && moved.empty(); }
    void clear()
    {
        list = false;
        moved.clear();
    }
};

class WindowServer {
public:
    virtual ~WindowServer() = default;

    // From now on follows the windows of every list it gives and the list
    // itself: `onChanges` is called (main thread, from the event loop) when
    // something changed, and takeChanges() says what. False when this server
    // cannot follow; the caller then asks on its own schedule.
    virtual bool startFollowing() { return false; }
    // Moves what changed since the last call into `out`; `out` keeps its storage.
    virtual void takeChanges(WindowChanges& out) { out.clear(); }
    std::function<void()> onChanges;

    // Every managed top-level window, front to back; empty when the server gives nothing.
    virtual WindowList windowList() = 0;
    // Geometry of the given windows only (id, client, extents); unknown ids are left out.
    virtual std::vector<WindowDescription> describe(const std::vector<std::uint32_t>& ids) = 0;
    // Seconds since the user's last input of any kind; 0 when unknown.
    virtual double idleSeconds() = 0;
};
