/*
 * Stores shortcut actions under ascending ids and runs the matching one when the grabber reports a
 * press.
 */
#include "app/Hotkeys.h"

Hotkeys& Hotkeys::shared()
{
    static Hotkeys* hotkeys = new Hotkeys;
    return *hotkeys;
}

void Hotkeys::setGrabber(std::unique_ptr<HotKeyGrabber> grabber)
{
    grabber_ = std::move(grabber);
    installed_ = false;
}

void Hotkeys::registerKey(Qt::Key key, Qt::KeyboardModifiers modifiers, std::function<void()> action)
{
    // Connects the grabber once, at the first registration after setGrabber, which clears the
    // flag.
    if (!installed_ && grabber_) {
        installed_ = true;
        grabber_->onPressed = [this](int id) { pressed(id); };
    }
    const quint32 id = quint32(handlers_.size() + 1);
    handlers_[id] = std::move(action);
    // A failed grab is recorded as false.
    refs_.push_back(grabber_ && grabber_->grab(int(id), key, modifiers));
}

void Hotkeys::pressed(int id)
{
    if (id <= 0)
        return;
    const auto it = handlers_.find(quint32(id));
    if (it != handlers_.end() && it->second)
        it->second();
}
