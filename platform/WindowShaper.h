#pragma once
// Input shaping for the program's overlay windows (the cat, the bubble). The
// windows' bounding shapes are set through Qt (QWidget::setMask), which on X11
// also limits where they take the pointer; this interface adds the switch that
// lets every pointer event through a window to whatever lies below it.
//
// The default does nothing (the offscreen platform of the tests); the
// application installs the X11 implementation at start.
#include <QtGui/qwindowdefs.h>

#include <memory>

class WindowShaper {
public:
    virtual ~WindowShaper() = default;

    // through: the window takes no pointer events at all; otherwise it takes
    // them wherever it is drawn.
    virtual void setClickThrough(WId window, bool through);

    static WindowShaper& current();
    // Replaces the current shaper; null restores the do-nothing one.
    static void install(std::unique_ptr<WindowShaper> shaper);
};
