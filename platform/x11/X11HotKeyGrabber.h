#pragma once
// Global shortcuts on X11: a passive grab of the key on the root window, once
// per combination of Caps Lock and Num Lock, on Qt's own connection so that
// the presses arrive through Qt's event reader to our native event filter.
#include "platform/HotKeyGrabber.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <vector>

class X11HotKeyGrabber final : public HotKeyGrabber, public QAbstractNativeEventFilter {
public:
    X11HotKeyGrabber();
    ~X11HotKeyGrabber() override;

    bool grab(int id, Qt::Key key, Qt::KeyboardModifiers modifiers) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        int id = 0;
        Qt::Key key = Qt::Key_unknown;
        Qt::KeyboardModifiers modifiers;
        xcb_keycode_t code = 0;
        uint16_t mask = 0;
        bool down = false;
        xcb_timestamp_t releasedAt = 0;
    };

    bool grabKey(Grab& g);
    void ungrabKey(const Grab& g);
    void readKeyboard();
    xcb_keycode_t keycodeFor(Qt::Key key) const;

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    uint16_t numLock_ = XCB_MOD_MASK_2;
    xcb_keycode_t minCode_ = 0;
    int perCode_ = 0;
    std::vector<xcb_keysym_t> keysyms_;
    std::vector<Grab> grabs_;
};
