#pragma once
// Click-through for overlay windows through the X Shape extension's input
// region: an empty input region lets every pointer event through; the default
// region follows the window's bounding shape (its drawn pixels).
#include "platform/WindowShaper.h"

#include <QAbstractNativeEventFilter>
#include <QSet>

#include <cstdint>
#include <unordered_map>

struct xcb_connection_t;

class X11WindowShaper : public WindowShaper {
public:
    X11WindowShaper();
    void setClickThrough(WId window, bool through) override;
    bool configure(WId window, const QRect& rootGeometry, bool resize) override;
    void keepOffTaskbar(WId window) override;
    void keepOnAllDesktops(WId window) override;
    // The window type of a dragged item (with Qt's KDE override type kept):
    // compositors' default rules (picom's sample, KWin, Mutter) draw those
    // without a shadow, which would otherwise be a dark box around the shape.
    void markSprite(WId window) override;
    // Drops or restores StructureNotify in the window's event mask (Qt's own
    // selection otherwise kept).
    bool tellMoves(WId window, bool tell) override;
    // Drops or restores Exposure in the event mask recorded by tellMoves:
    // no round trip, and the two changes bracket the caller's requests.
    bool holdExposures(WId window, bool hold) override;

private:
    xcb_connection_t* conn_ = nullptr;
    bool hasShape_ = false;
    // The event masks of the windows that no longer report their moves.
    std::unordered_map<std::uint32_t, std::uint32_t> quietMasks_; // by window
};

// Raises the overlay windows again whenever the window manager restacks its
// windows or changes the active one (root properties _NET_CLIENT_LIST_STACKING
// and _NET_ACTIVE_WINDOW), by way of StackingWatcher::shared().
class X11StackingWatcher : public QAbstractNativeEventFilter {
public:
    // Installs one watcher on the application; later calls do nothing.
    static void install();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    X11StackingWatcher();
    unsigned root_ = 0;
    unsigned stackingAtom_ = 0;
    unsigned activeAtom_ = 0;
};

// Spares Qt a round trip on every move of an override-redirect window. Qt does
// not trust the position in a top-level's ConfigureNotify, since a reparenting
// window manager makes it relative to the frame, and asks the server for it
// (TranslateCoordinates) instead, unless the event was sent by a client. No
// window manager reparents an override-redirect window, so its position is
// relative to the root already: such events are marked as sent, and Qt takes
// the position from them. A window that was reparented away from the root (an
// embedded tray icon) is left alone.
class X11ConfigureFilter : public QAbstractNativeEventFilter {
public:
    // Installs one filter on the application; later calls do nothing.
    static void install();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    X11ConfigureFilter();
    unsigned root_ = 0;
    QSet<unsigned> reparented_;
};
