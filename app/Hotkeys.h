#pragma once
// The two global shortcuts, Control+Alt+C (call the cat) and Control+Alt+S
// (sleep or wake). Registrations get ids 1, 2, 3 … in order and stay until the
// process ends; a combination another program holds fails silently, and the
// action stays reachable through the status menu.
#include "platform/HotKeyGrabber.h"

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class Hotkeys {
public:
    static Hotkeys& shared();

    // The desktop's grabber, chosen by the application at start; without one
    // registrations are kept but grab nothing.
    void setGrabber(std::unique_ptr<HotKeyGrabber> grabber);

    // Registers `action` for the key with the modifiers. No result.
    void registerKey(Qt::Key key, Qt::KeyboardModifiers modifiers, std::function<void()> action);

    // Whether each registration's grab took hold, in registration order.
    const std::vector<bool>& refs() const { return refs_; }

    // Runs the action of `id` (the grabber's presses arrive here); an unknown
    // id does nothing.
    void pressed(int id);

private:
    Hotkeys() = default;

    std::map<quint32, std::function<void()>> handlers_;
    std::vector<bool> refs_;
    bool installed_ = false;
    std::unique_ptr<HotKeyGrabber> grabber_;
};
