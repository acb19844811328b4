/*
 * Reports mouse presses made anywhere on the display by listening for raw button events on the
 * root window. Setting a callback opens a connection on first use and selects the events; clearing
 * it deselects them but keeps the connection. A socket notifier wakes the reader from Qt's event
 * loop, so the callback runs there.
 */
#include "platform/x11/X11PressMonitor.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

Q_LOGGING_CATEGORY(lcPress, "mewdrift.press")

X11PressMonitor::X11PressMonitor() = default;

X11PressMonitor::~X11PressMonitor()
{
    // The notifier goes first because it watches the connection's descriptor, which XCloseDisplay
    // closes.
    notifier_.reset();
    if (display_)
        XCloseDisplay(display_);
}

bool X11PressMonitor::open()
{
    if (display_)
        return true;
    if (failed_)
        return false;
    failed_ = true; // until it works: one warning, no retries per press
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        qCWarning(lcPress) << "cannot open the X display; clicks on the bare desktop go unseen";
        return false;
    }
    int event = 0, error = 0;
    // Goes in as the version this client speaks. From 2.1 on, raw events also arrive while another
    // client holds a grab.
    int major = 2, minor = 2;
    if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success) {
        qCWarning(lcPress) << "no XInput 2 on this X server; clicks on the bare desktop go unseen";
        XCloseDisplay(display_);
        display_ = nullptr;
        return false;
    }
    failed_ = false;
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { read(); });
    return true;
}

void X11PressMonitor::select(bool on)
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on)
        XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    // A mask of length zero removes the earlier selection for these devices.
    mask.mask_len = on ? int(sizeof bits) : 0;
    mask.mask = bits;
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XFlush(display_);
}

void X11PressMonitor::watch(std::function<void()> onPress)
{
    const bool was = bool(onPress_);
    onPress_ = std::move(onPress);
    const bool on = bool(onPress_);
    // Swapping one callback for another needs no request: the selection depends only on whether
    // there is one.
    if (on == was || !open())
        return;
    select(on);
}

void X11PressMonitor::read()
{
    // Presses queued together become one call, made once the queue is empty.
    bool pressed = false;
    while (XPending(display_) > 0) {
        XEvent ev;
        XNextEvent(display_, &ev);
        XGenericEventCookie& cookie = ev.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != opcode_ || cookie.evtype != XI_RawButtonPress)
            continue;
        if (XGetEventData(display_, &cookie)) {
            const int button = static_cast<const XIRawEvent*>(cookie.data)->detail;
            // Buttons 4 to 7 are the wheel: scrolling is not a click.
            if (button < 4 || button > 7)
                pressed = true;
            XFreeEventData(display_, &cookie);
        }
    }
    if (pressed && onPress_)
        onPress_();
}
