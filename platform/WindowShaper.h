#pragma once
// Input shaping for the program's overlay windows (the cat, the bubble), and
// moving them cheaply. The
// windows' bounding shapes are set through Qt (QWidget::setMask), which on X11
// also limits where they take the pointer; this interface adds the switch that
// lets every pointer event through a window to whatever lies below it.
//
// The default does nothing (the offscreen platform of the tests); the
// application installs the X11 implementation at start.
#include <QRect>
#include <QtGui/qwindowdefs.h>

#include <memory>

class WindowShaper {
public:
    virtual ~WindowShaper() = default;

    // through: the window takes no pointer events at all; otherwise it takes
    // them wherever it is drawn.
    virtual void setClickThrough(WId window, bool through);

    // Moves a top-level window to a root position, or also sizes it, straight
    // on the display; Qt hears of it from the server's notice (unless
    // told not to, see tellMoves). The geometry is
    // in Qt's device-independent root coordinates, scaled here for the server. False where the
    // platform has no such way (the caller then goes through Qt).
    virtual bool configure(WId window, const QRect& rootGeometry, bool resize);
    // A managed panel that is on every desktop and in no taskbar or pager.
    // Call before the window is first shown.
    virtual void keepOnAllDesktops(WId window);

    // Keeps a managed panel (the cat house) out of the taskbar and the pager.
    // Written on the unmapped window, before each show.
    virtual void keepOffTaskbar(WId window);

    // Tells compositors the window is a floating sprite, not a window with a
    // frame: the usual compositor rules then give it no shadow.
    virtual void markSprite(WId window);

    // tell false: the program moves this shown window itself (configure) and
    // keeps its own record of where it is, so the server stops telling Qt of
    // every move: a walk costs no notice, no wake-up and no frame-margin round
    // trips per step. Qt's idea of the position is stale after that. Qt needs
    // the server's notices to see the window mapped: tell again before
    // showing it. False where the platform has no such switch.
    virtual bool tellMoves(WId window, bool tell);

    // hold true: the server stops reporting the parts of this shown window
    // that come into view, until called again with false. For a new outline
    // whose whole picture the caller paints at once: the report would only
    // make Qt put the same picture back a second time. Only for a window told
    // not to report its moves (tellMoves false); false where it does nothing.
    virtual bool holdExposures(WId window, bool hold);

    static WindowShaper& current();
    // Replaces the current shaper; null restores the do-nothing one.
    static void install(std::unique_ptr<WindowShaper> shaper);
};
