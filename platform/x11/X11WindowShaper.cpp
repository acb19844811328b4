/*
 * Sends window requests the X server needs for overlay windows, and adds two event filters to the
 * Qt application. It all runs over Qt's own connection, so requests keep their order with Qt's,
 * and without that connection each method returns early. One filter reports changes to the root
 * window's stacking and active-window properties, the other edits ConfigureNotify events in place
 * before Qt reads them. tellMoves must have silenced a window before holdExposures can act on it,
 * since the two share the recorded event mask.
 */
#include "platform/x11/X11WindowShaper.h"

#include "platform/Geometry.h"
#include "platform/StackingWatcher.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Null without a Qt application or when Qt runs on a platform other than X11. The connection
// belongs to Qt, so nobody here disconnects it.
xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Waits for the reply, so each call costs a round trip. The 0 asks the server to create a missing
// atom, so XCB_ATOM_NONE means the request failed.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

} // namespace

X11WindowShaper::X11WindowShaper() : conn_(qtConnection())
{
    if (conn_) {
        // The reply is cached and owned by xcb and must not be freed. A missing Shape extension
        // disables only setClickThrough.
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_shape_id);
        hasShape_ = ext && ext->present;
    }
}

void X11WindowShaper::setClickThrough(WId window, bool through)
{
    if (!conn_ || !hasShape_ || !window)
        return;
    const auto w = xcb_window_t(window);
    // Zero rectangles set an empty input region, while a mask of XCB_NONE removes the region and
    // brings back the default one. Only the input shape changes, so the window is drawn as before.
    if (through)
        xcb_shape_rectangles(conn_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 0,
                             nullptr);
    else
        xcb_shape_mask(conn_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, w, 0, 0, XCB_NONE);
    xcb_flush(conn_);
}

bool X11WindowShaper::configure(WId window, const QRect& rootGeometry, bool resize)
{
    if (!conn_ || !window)
        return false;
    // Qt's coordinates scaled to the server's pixels, rounded as Qt rounds its own.
    const Rect n = PixelSpace::current().toNative(
        Rect{double(rootGeometry.x()), double(rootGeometry.y()), double(rootGeometry.width()), double(rootGeometry.height())});
    // The server reads values in the order of the mask bits: x, y, width, height. Without resize
    // it takes only the first two. Negative positions pass through int32 to keep their two's
    // complement form, so -5 is sent as 0xFFFFFFFB. X rejects a zero size, so a width of 0.3
    // rounds to 0 and is raised to 1.
    const std::uint32_t values[] = {std::uint32_t(std::int32_t(std::lround(n.x))), std::uint32_t(std::int32_t(std::lround(n.y))),
                                    std::uint32_t(std::max(1L, std::lround(n.width))),
                                    std::uint32_t(std::max(1L, std::lround(n.height)))};
    std::uint16_t mask = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
    if (resize)
        mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
    // Qt flushes its connection before the event loop waits: the frame's
    // requests leave together.
    xcb_configure_window(conn_, xcb_window_t(window), mask, values);
    xcb_flush(conn_);
    // True means the request was sent; no reply is awaited, so it says nothing of the server
    // accepting it.
    return true;
}

void X11WindowShaper::keepOnAllDesktops(WId window)
{
    if (!conn_ || !window)
        return;
    const auto w = xcb_window_t(window);
    const xcb_atom_t desktop = internAtom(conn_, "_NET_WM_DESKTOP");
    const xcb_atom_t state = internAtom(conn_, "_NET_WM_STATE");
    // EWMH's value for a window shown on all desktops.
    const std::uint32_t all = 0xFFFFFFFFu;
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, desktop, XCB_ATOM_CARDINAL, 32, 1, &all);
    // Before the first map the state is ours to write; Qt adds its own to it.
    const xcb_atom_t skip[] = {internAtom(conn_, "_NET_WM_STATE_SKIP_TASKBAR"),
                               internAtom(conn_, "_NET_WM_STATE_SKIP_PAGER")};
    // Appending keeps states already in the property, where keepOffTaskbar replaces them.
    xcb_change_property(conn_, XCB_PROP_MODE_APPEND, w, state, XCB_ATOM_ATOM, 32, 2, skip);
    xcb_flush(conn_);
}

void X11WindowShaper::markSprite(WId window)
{
    if (!conn_ || !window)
        return;
    // In order of preference: a window manager that doesn't know the first type goes on to the
    // second.
    const xcb_atom_t types[] = {internAtom(conn_, "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"),
                                internAtom(conn_, "_NET_WM_WINDOW_TYPE_DND")};
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, xcb_window_t(window), internAtom(conn_, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 2, types);
    xcb_flush(conn_);
}

bool X11WindowShaper::tellMoves(WId window, bool tell)
{
    if (!conn_ || !window)
        return false;
    const auto w = xcb_window_t(window);
    // Setting an event mask replaces this client's whole selection, so the current one is read
    // first and just one bit is changed. This costs a round trip and fails when the window is
    // gone.
    xcb_get_window_attributes_reply_t* attrs =
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr);
    if (!attrs)
        return false;
    const std::uint32_t mask = tell ? attrs->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY
                                    : attrs->your_event_mask & ~std::uint32_t(XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    std::free(attrs);
    xcb_change_window_attributes(conn_, w, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn_);
    // An entry exists only while the window is silenced, and holdExposures relies on that.
    if (tell)
        quietMasks_.erase(w);
    else
        quietMasks_[w] = mask;
    return true;
}

bool X11WindowShaper::holdExposures(WId window, bool hold)
{
    const auto it = conn_ ? quietMasks_.find(xcb_window_t(window)) : quietMasks_.end();
    if (it == quietMasks_.end())
        return false;
    // The recorded mask itself stays unchanged, so releasing restores it exactly. For a mask of
    // 0x28000 (StructureNotify and Exposure), tellMoves records 0x8000, a hold sends 0 and the
    // release sends 0x8000 again.
    const std::uint32_t mask = hold ? it->second & ~std::uint32_t(XCB_EVENT_MASK_EXPOSURE) : it->second;
    xcb_change_window_attributes(conn_, it->first, XCB_CW_EVENT_MASK, &mask);
    // Held, the change leaves with the requests it brackets.
    if (!hold)
        xcb_flush(conn_);
    return true;
}

// On an early return root_ stays 0, which makes nativeEventFilter ignore every event.
X11StackingWatcher::X11StackingWatcher()
{
    xcb_connection_t* c = qtConnection();
    if (!c)
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return;
    root_ = screen->root;
    stackingAtom_ = internAtom(c, "_NET_CLIENT_LIST_STACKING");
    activeAtom_ = internAtom(c, "_NET_ACTIVE_WINDOW");

    // Qt already listens to the root window's properties; make sure of it
    // without dropping anything Qt asked for.
    xcb_get_window_attributes_reply_t* attrs =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root_), nullptr);
    if (attrs && !(attrs->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
        const uint32_t mask = attrs->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    std::free(attrs);
}

void X11StackingWatcher::install()
{
    static X11StackingWatcher* watcher = nullptr;
    if (watcher || !qGuiApp)
        return;
    watcher = new X11StackingWatcher; // lives until exit, like the application
    qGuiApp->installNativeEventFilter(watcher);
}

bool X11StackingWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (root_ == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* ev = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client; masking it off lets those count too.
    if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* pn = static_cast<const xcb_property_notify_event_t*>(message);
    if (pn->window == root_ && (pn->atom == stackingAtom_ || pn->atom == activeAtom_))
        StackingWatcher::shared().notifyRestacked();
    // False passes the event on, so Qt still handles it.
    return false;
}

X11ConfigureFilter::X11ConfigureFilter()
{
    if (xcb_connection_t* c = qtConnection()) {
        if (const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data)
            root_ = screen->root;
    }
}

void X11ConfigureFilter::install()
{
    static X11ConfigureFilter* filter = nullptr;
    if (filter || !qGuiApp)
        return;
    filter = new X11ConfigureFilter; // lives until exit, like the application
    qGuiApp->installNativeEventFilter(filter);
}

// Keeps reparented_ current from ReparentNotify events and consults it for each ConfigureNotify.
// It returns false throughout, so Qt goes on to read the same event, including the changed bit.
bool X11ConfigureFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (root_ == 0 || eventType != "xcb_generic_event_t")
        return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    switch (ev->response_type & 0x7f) {
    case XCB_REPARENT_NOTIFY: {
        const auto* rn = static_cast<const xcb_reparent_notify_event_t*>(message);
        // Back under the root, a window's position is relative to the root again.
        if (rn->parent == root_)
            reparented_.remove(rn->window);
        else
            reparented_.insert(rn->window);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* cn = static_cast<const xcb_configure_notify_event_t*>(message);
        // Only the window's own notice: its parent's copy says nothing of it.
        if (cn->override_redirect && cn->event == cn->window && !reparented_.contains(cn->window))
            ev->response_type |= 0x80;
        break;
    }
    default:
        break;
    }
    return false;
}

void X11WindowShaper::keepOffTaskbar(WId window)
{
    if (!conn_ || !window)
        return;
    // Qt merges its own states (above) into the property when it maps the window.
    const char* names[] = {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
    xcb_intern_atom_cookie_t cookies[3];
    // All three requests go out before the first reply is read, so the atoms cost one round trip
    // instead of three.
    for (int i = 0; i < 3; ++i)
        cookies[i] = xcb_intern_atom(conn_, 0, std::uint16_t(std::strlen(names[i])), names[i]);
    std::uint32_t atoms[3] = {};
    for (int i = 0; i < 3; ++i) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn_, cookies[i], nullptr);
        atoms[i] = r ? r->atom : 0;
        std::free(r);
    }
    if (!atoms[0] || !atoms[1] || !atoms[2])
        return;
    // atoms[0] names the property and the two after it are its new value.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, xcb_window_t(window), atoms[0], XCB_ATOM_ATOM, 32, 2, atoms + 1);
    xcb_flush(conn_);
}
