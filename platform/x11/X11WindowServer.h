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

class QSocketNotifier;
class XConnection;

class X11WindowServer final : public WindowServer {
public:
    // `scale` divides X pixels into points everywhere; 0 takes each window's
    // screen's device pixel ratio when a Qt application runs, else 1.
    explicit X11WindowServer(const char* display = nullptr, double scale = 0);
    ~X11WindowServer() override;

    bool isConnected() const;

    WindowList windowList() override;
    // Decoration sizes change rarely (maximising, undecorating): for windows of
    // the last scan they are taken from it, so a refresh asks only where each
    // window is and how large.
    std::vector<WindowDescription> describe(const std::vector<std::uint32_t>& ids) override;
    double idleSeconds() override;
    // Selects structure and property events on every listed window and on
    // the frame the window manager put it in, and property changes on the
    // root: a move, a resize, a (un)map, a state change or a restack reaches us
    // as an event, with no request per frame. Needs a Qt application for the
    // socket notifier.
    bool startFollowing() override;
    void takeChanges(WindowChanges& out) override;

    // Batches that waited for replies since the start (for measurements).
    std::uint64_t roundTrips() const { return roundTrips_; }

private:
    struct Pending;
    struct Decoration {
        WindowDescription::Extents frame, clientSide;
    };
    void fetch(const std::vector<std::uint32_t>& ids, bool full, std::vector<WindowDescription>& out);
    bool ensureConnection();
    // Reads every waiting event into changes_; true when one of them mattered.
    bool drain();
    void readEvents();
    void follow(const std::vector<std::uint32_t>& ids);
    void announceQueued();
    void stopFollowing();

    std::unique_ptr<XConnection> x_;
    double scale_ = 1;
    std::uint64_t roundTrips_ = 0;
    std::vector<Pending> pending_; // reused across scans
    std::vector<std::uint32_t> ids_;
    std::vector<std::uint32_t> listTail_; // the top of an over-long client list
    WindowListFilter listed_;
    std::unordered_map<std::uint32_t, Decoration> decorations_;

    // Following: the connection the events come from, the windows whose
    // events we selected (a client and its frame both map to the client).
    bool following_ = false;
    QSocketNotifier* notifier_ = nullptr;
    const XConnection* followedOn_ = nullptr;
    std::unordered_map<std::uint32_t, std::uint32_t> followed_;
    std::unordered_map<std::uint32_t, std::uint32_t> frameOf_; // client -> frame
    std::vector<std::uint32_t> fresh_, walk_;
    WindowChanges changes_;
};
