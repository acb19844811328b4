#pragma once
// One connection of our own to the X server, with the atoms we use interned
// once. Kept apart from Qt's connection so that our batches never wait behind
// Qt's event reader, and so that the sensors also work without a Qt platform.
#include <xcb/xcb.h>

#include <array>
#include <memory>

class XConnection {
public:
    enum Atom {
        NetClientListStacking,
        NetCurrentDesktop,
        NetWmPid,
        NetWmState,
        NetWmStateHidden,
        NetWmDesktop,
        NetWmWindowType,
        NetWmWindowOpacity,
        NetFrameExtents,
        GtkFrameExtents,
        // Window types; the first one a window lists that we know decides.
        TypeNormal,
        TypeDialog,
        TypeDesktop,
        TypeDock,
        TypeToolbar,
        TypeMenu,
        TypeUtility,
        TypeSplash,
        TypeDropdownMenu,
        TypePopupMenu,
        TypeTooltip,
        TypeNotification,
        TypeCombo,
        TypeDnd,
        AtomCount
    };

    // Null when the display cannot be opened.
    static std::unique_ptr<XConnection> open(const char* display = nullptr);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return c_; }
    xcb_window_t root() const { return root_; }
    xcb_atom_t atom(Atom a) const { return atoms_[a]; }
    bool hasError() const { return xcb_connection_has_error(c_) != 0; }
    bool hasScreenSaver() const { return screenSaver_; }

private:
    XConnection() = default;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    std::array<xcb_atom_t, AtomCount> atoms_{};
    bool screenSaver_ = false;
};
