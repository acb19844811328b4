#pragma once
// Hints for managed windows that belong to the desktop rather than to the
// work on it (the furniture): kept below normal windows, shown on every
// desktop, and left out of the taskbar and the pager.
//
// The default does nothing (the offscreen platform of the tests); the
// application installs the X11 implementation at start.
#include <QtGui/qwindowdefs.h>

#include <memory>

class DesktopWindowHints {
public:
    virtual ~DesktopWindowHints() = default;

    // Call before the window is first mapped: the window manager reads these
    // states when it takes the window on.
    virtual void keepOnDesktop(WId window);

    static DesktopWindowHints& current();
    // Replaces the current hints; null restores the do-nothing one.
    static void install(std::unique_ptr<DesktopWindowHints> hints);
};
