/*
 * Opens a connection, finds the root window of the display's screen, interns the atom table and
 * notes whether the screen saver extension is present. A caller gets either a connection that
 * passed all these steps or null, and the destructor closes it.
 */
#include "platform/x11/XConnection.h"

#include <xcb/screensaver.h>

#include <cstdlib>
#include <cstring>

namespace {

// Indexed by XConnection::Atom, so both lists must keep the same order: entry 3 is NetWmState here
// and there.
const char* const kAtomNames[XConnection::AtomCount] = {
    "_NET_CLIENT_LIST_STACKING",
    "_NET_CURRENT_DESKTOP",
    "_NET_WM_PID",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_DESKTOP",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_FRAME_EXTENTS",
    "_GTK_FRAME_EXTENTS",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
};

} // namespace

std::unique_ptr<XConnection> XConnection::open(const char* display)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display, &screenNumber);
    // xcb_connect returns an object even when it fails, and that too has to be released with
    // xcb_disconnect.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    std::unique_ptr<XConnection> x(new XConnection);
    // From here x owns the connection, so the early returns below close it.
    x->c_ = c;

    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // For display ":0.1" screenNumber is 1 and the iterator takes one step.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return nullptr;
    x->root_ = it.data->root;

    // All atoms in one round trip.
    xcb_intern_atom_cookie_t cookies[AtomCount];
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(c, 0, std::strlen(kAtomNames[i]), kAtomNames[i]);
    for (int i = 0; i < AtomCount; ++i) {
        if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookies[i], nullptr)) {
            x->atoms_[i] = r->atom;
            std::free(r);
        }
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_screensaver_id);
    x->screenSaver_ = ext && ext->present;
    // Catches a connection lost meanwhile, which would have left atoms at 0.
    if (x->hasError())
        return nullptr;
    return x;
}

XConnection::~XConnection()
{
    if (c_)
        xcb_disconnect(c_);
}
