#pragma once
// Mouse-button presses anywhere on the desktop: on other programs' windows, on
// the bare desktop and on our own windows alike. The cat house closes on a
// click outside it, which on X11 may move no focus (the root window takes none).
// Main thread only.
#include <functional>

class PressMonitor {
public:
    virtual ~PressMonitor() = default;

    // While a function is set it runs after each press of a button (not the
    // wheel); an empty function stops watching.
    virtual void watch(std::function<void()> onPress) = 0;
};
