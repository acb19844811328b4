#pragma once
// The window that shows one cat (the own cat or a visiting guest): an
// override-redirect, never-focused top-level fitted to the cat's drawn
// rectangle every frame, above ordinary windows on every desktop and absent
// from the taskbar and the window switcher. Clicks pass through everywhere but
// on the cat's own pixels, and everywhere while it ignores mouse events.
//
// One X window may span several monitors, so a cat straddling two screens is
// drawn whole by this one window; `pieces` is the split over the screens for
// callers that want it.
#include "cat/CatView.h"
#include "platform/Geometry.h"

#include <QObject>
#include <QRect>

#include <memory>
#include <optional>
#include <span>

class CatWindow : public QObject {
    Q_OBJECT
public:
    struct Pieces {
        Rect main;
        std::optional<Rect> extra;
    };

    // Hidden, ignoring mouse events. renderer: null for the shared renderer.
    explicit CatWindow(SpriteRenderer* renderer = nullptr);
    ~CatWindow() override;

    CatView* catView() const { return view_.get(); }
    // The cat's drawn rectangle as last placed (screen coordinates); zero before.
    const Rect& catFrame() const { return catFrame_; }
    // The window's frame in screen coordinates (the cat rectangle).
    const Rect& frame() const { return catFrame_; }
    // The X window's geometry in root coordinates, as last applied.
    QRect nativeGeometry() const { return applied_; }
    // The X window id, for the window scan to skip our own window.
    WId windowId() const;

    // Fits the window to the cat's rectangle; moves the X window only when its
    // whole-pixel geometry changes.
    void place(const Rect& rect);

    // The split of a rectangle over the screens' frames: the largest piece and
    // the second, each snapped outward to whole points inside its screen; the
    // unsplit rectangle when fewer than two screens hold a part of it.
    static Pieces pieces(const Rect& rect, std::span<const Rect> screens);

    void show(const QString& frame, bool flipped, const Palette& palette, double pixel, int rot);

    // Stored for the setting's sake: on X11 any client can read the screen, so
    // the window cannot hide from screen sharing.
    void setHiddenFromScreenShare(bool hidden) { hiddenFromScreenShare_ = hidden; }
    bool hiddenFromScreenShare() const { return hiddenFromScreenShare_; }

    // Shows the window without activating anything, on top.
    void orderFrontRegardless();
    void orderOut();
    // Ordered front (also while alpha is 0).
    bool isVisible() const { return orderedFront_; }
    // The window is mapped only while ordered front with an alpha above 0.
    void setAlphaValue(double alpha);
    double alphaValue() const { return alpha_; }
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return ignoresMouse_; }

private:
    void updateMapped();
    void raiseIfShown();

    std::unique_ptr<CatView> view_;
    Rect catFrame_;
    QRect applied_;
    bool orderedFront_ = false;
    double alpha_ = 1;
    bool ignoresMouse_ = true;
    bool hiddenFromScreenShare_ = false;
};
