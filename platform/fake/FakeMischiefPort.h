#pragma once
// Another application's window, its focus and a keyboard, all in memory.
#include "platform/MischiefPort.h"

#include <functional>

class FakeMischiefPort final : public MischiefPort {
public:
    std::optional<ActiveWindow> active;
    std::optional<QString> role = QStringLiteral("entry");
    bool held = false;
    bool grabbed = false;
    bool refusesMoves = false;
    bool typingFails = false;
    QString typed;
    int pushes = 0;
    // Runs before each character is typed (a test's user moving the focus).
    std::function<void()> beforeType;

    std::optional<ActiveWindow> activeWindow() override { return active; }
    bool pushWindow(std::uint32_t id, double dx) override
    {
        if (!active || active->id != id || refusesMoves)
            return false;
        ++pushes;
        active->frame.x += dx;
        return true;
    }
    std::optional<QString> focusedRole(std::uint32_t window) override
    {
        if (!active || active->id != window)
            return std::nullopt;
        return role;
    }
    bool inputHeld() override { return held; }
    bool keyboardGrabbed() override { return grabbed; }
    bool typeCharacter(const QString& c) override
    {
        if (typingFails)
            return false;
        typed += c;
        return true;
    }
};
