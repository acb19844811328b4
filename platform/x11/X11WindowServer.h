#pragma once
// The window list from the window manager's EWMH hints, and the idle time from
// the MIT-SCREEN-SAVER extension.
//
// A scan costs two round trips however many windows there are: the stacking
// list first, then every per-window request sent together before the first
// reply is read (one more when the list is longer than the scan looks at).
#include "platform/WindowServer.h"
#include "platform/x11/WindowListFilter.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class XConnection;

class X11WindowServer final : public WindowServer {
public:
    // `scale` divides X pixels into points; 0 takes the primary screen's
    // device pixel ratio when a Qt application runs, else 1.
    explicit X11WindowServer(const char* display = nullptr, double scale = 0);
    ~X11WindowServer() override;

    bool isConnected() const;

    WindowList windowList() override;
    // Decoration sizes change rarely (maximising, undecorating): for windows of
    // the last scan they are taken from it, so a refresh asks only where each
    // window is and how large.
    std::vector<WindowDescription> describe(const std::vector<std::uint32_t>& ids) override;
    double idleSeconds() override;

    // Batches that waited for replies since the start (for measurements).
    std::uint64_t roundTrips() const { return roundTrips_; }

private:
    struct Pending;
    struct Decoration {
        WindowDescription::Extents frame, clientSide;
    };
    void fetch(const std::vector<std::uint32_t>& ids, bool full, std::vector<WindowDescription>& out);
    bool ensureConnection();

    std::unique_ptr<XConnection> x_;
    double scale_ = 1;
    std::uint64_t roundTrips_ = 0;
    std::vector<Pending> pending_; // reused across scans
    std::vector<std::uint32_t> ids_;
    std::vector<std::uint32_t> listTail_; // the top of an over-long client list
    WindowListFilter listed_;
    std::unordered_map<std::uint32_t, Decoration> decorations_;
};
