#pragma once
// What the cat's mischief needs of other applications: the active window, a
// push of it, the role of the focused object, and typing into it. The rules of
// when any of this is allowed live with the cat; this only reports and acts.
// Main thread only.
#include "platform/Geometry.h"

#include <QString>

#include <cstdint>
#include <optional>

struct ActiveWindow {
    std::uint32_t id = 0;
    Rect frame;              // the window manager's frame, root coordinates (points, y down)
    bool fullScreen = false;
    QString wmClass;         // WM_CLASS class name, empty when it has none
};

class MischiefPort {
public:
    virtual ~MischiefPort() = default;

    // The active window when it belongs to another application; nothing when
    // there is none, or it is ours.
    virtual std::optional<ActiveWindow> activeWindow() = 0;
    // Moves the window's frame sideways by dx points from where the previous
    // push left it. False when the window is gone or the window manager did
    // not follow the pushes so far.
    virtual bool pushWindow(std::uint32_t id, double dx) = 0;
    // The accessibility role name of the object that has the keyboard focus in
    // the given window (e.g. "entry", "password text"). Nothing when it cannot
    // be told: no accessibility bus, no focused object, a time-out.
    virtual std::optional<QString> focusedRole(std::uint32_t window) = 0;
    // A modifier key or a pointer button is held now (unknown counts as held).
    virtual bool inputHeld() = 0;
    // Another client holds the keyboard (a screen locker, a password prompt).
    virtual bool keyboardGrabbed() = 0;
    // Types one character into whatever has the keyboard focus; false on failure.
    virtual bool typeCharacter(const QString& character) = 0;
};
