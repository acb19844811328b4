/*
 * Looks up six atoms once, then marks a given window by replacing two of its properties over Qt's
 * own X connection. Without that connection, or if either property atom is missing,
 * keepOnDesktop() does nothing.
 */
#include "platform/x11/X11DesktopWindowHints.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kStates[] = {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                               "_NET_WM_STATE_SKIP_PAGER"};

} // namespace

X11DesktopWindowHints::X11DesktopWindowHints()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    conn_ = x11 ? x11->connection() : nullptr;
    if (!conn_)
        return;
    // Pipelined: every request first, then the replies.
    const char* names[6] = {"_NET_WM_STATE", "_NET_WM_DESKTOP", kStates[0], kStates[1], kStates[2], kStates[3]};
    xcb_intern_atom_cookie_t cookies[6];
    for (int i = 0; i < 6; ++i)
        cookies[i] = xcb_intern_atom(conn_, 0, std::uint16_t(std::strlen(names[i])), names[i]);
    unsigned atoms[6] = {};
    for (int i = 0; i < 6; ++i) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn_, cookies[i], nullptr);
        // A failed lookup leaves 0, which keepOnDesktop() tests for before using the atom.
        atoms[i] = r ? r->atom : 0;
        std::free(r);
    }
    state_ = atoms[0];
    desktop_ = atoms[1];
    for (int i = 0; i < 4; ++i)
        states_[i] = atoms[i + 2];
}

void X11DesktopWindowHints::keepOnDesktop(WId window)
{
    if (!conn_ || !window || !state_ || !desktop_)
        return;
    const auto w = xcb_window_t(window);
    // Packs the atoms that were found: if one of the four is 0, n ends at 3 and no gap is written.
    std::uint32_t atoms[4];
    std::uint32_t n = 0;
    for (unsigned a : states_)
        if (a)
            atoms[n++] = a;
    // Replace mode drops whatever states the property held before.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, state_, XCB_ATOM_ATOM, 32, n, atoms);
    const std::uint32_t all = 0xFFFFFFFFu;
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, desktop_, XCB_ATOM_CARDINAL, 32, 1, &all);
    // XCB only queues requests; the flush sends them now.
    xcb_flush(conn_);
}
