#pragma once
// EWMH states for desktop furniture: _NET_WM_STATE_BELOW, _NET_WM_STATE_STICKY,
// _NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER and _NET_WM_DESKTOP
// 0xFFFFFFFF, written on the unmapped window (Qt merges its own states into
// the property when it maps the window).
#include "platform/DesktopWindowHints.h"

struct xcb_connection_t;

class X11DesktopWindowHints : public DesktopWindowHints {
public:
    X11DesktopWindowHints();
    void keepOnDesktop(WId window) override;

private:
    xcb_connection_t* conn_ = nullptr;
    unsigned state_ = 0;
    unsigned desktop_ = 0;
    unsigned states_[4] = {};
};
