#pragma once
// Keyboard shortcuts that work while any application is in front. The real
// desktop grabs the key on the root window; tests use a stand-in.
#include <Qt>

#include <functional>

class HotKeyGrabber {
public:
    virtual ~HotKeyGrabber() = default;

    // Grabs a letter key (Qt::Key_A to Qt::Key_Z) with the modifiers, whatever
    // the state of Caps Lock and Num Lock. False when another client holds the
    // combination or the keyboard has no such key.
    virtual bool grab(int id, Qt::Key key, Qt::KeyboardModifiers modifiers) = 0;

    // Run on the main thread once per press of a grabbed key; a key held down
    // reports once.
    std::function<void(int id)> onPressed;
};
