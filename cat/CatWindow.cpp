#include "cat/CatWindow.h"

#include "platform/StackingWatcher.h"
#include "platform/WindowShaper.h"

#include <algorithm>
#include <cmath>
#include <vector>

CatWindow::CatWindow(SpriteRenderer* renderer) : view_(std::make_unique<CatView>(renderer))
{
    view_->winId(); // the X window exists from the start, so its id can be registered
    WindowShaper::current().setClickThrough(view_->winId(), ignoresMouse_);
    WindowShaper::current().markSprite(view_->winId());
    connect(&StackingWatcher::shared(), &StackingWatcher::restacked, this, &CatWindow::raiseIfShown);
}

CatWindow::~CatWindow() = default;

WId CatWindow::windowId() const
{
    return view_->winId();
}

void CatWindow::place(const Rect& rect)
{
    catFrame_ = rect;
    const Rect root = ScreenSpace::current().toRoot(rect);
    const QRect g(int(std::lround(root.x)), int(std::lround(root.y)), std::max(1, int(std::lround(root.width))),
                  std::max(1, int(std::lround(root.height))));
    view_->setSpriteSize(rect.size());
    if (g == applied_)
        return;
    const bool sameSize = g.size() == applied_.size();
    applied_ = g;
    // Qt's setGeometry also rewrites the size hints property each time (and a
    // PropertyNotify comes back): a walk's moves go to the server directly,
    // and Qt's idea of the position stays where Qt last put the window.
    WindowShaper& shaper = WindowShaper::current();
    if (sameSize && shaper.configure(view_->winId(), g, false))
        return;
    // Qt skips a geometry it already believes in, which is stale after the
    // moves it was not told of.
    if (view_->geometry() == g && shaper.configure(view_->winId(), g, true))
        return;
    view_->setGeometry(g);
}

CatWindow::Pieces CatWindow::pieces(const Rect& rect, std::span<const Rect> screens)
{
    struct Piece {
        Rect raw;
        Rect snapped;
    };
    std::vector<Piece> found;
    for (const Rect& screen : screens) {
        const Rect raw = rect.intersected(screen);
        if (!(raw.width > 0 && raw.height > 0))
            continue;
        const double left = std::max(screen.minX(), std::floor(raw.minX()));
        const double bottom = std::max(screen.minY(), std::floor(raw.minY()));
        const double right = std::min(std::ceil(raw.maxX()), screen.maxX());
        const double top = std::min(std::ceil(raw.maxY()), screen.maxY());
        found.push_back({raw, Rect{left, bottom, right - left, top - bottom}});
    }
    if (found.size() < 2)
        return {rect, std::nullopt};
    std::stable_sort(found.begin(), found.end(), [](const Piece& a, const Piece& b) {
        return a.raw.width * a.raw.height > b.raw.width * b.raw.height;
    });
    Pieces out{found[0].snapped, std::nullopt};
    if (found[1].raw.width >= 1 && found[1].raw.height >= 1)
        out.extra = found[1].snapped;
    return out;
}

void CatWindow::show(const QString& frame, bool flipped, const Palette& palette, double pixel, int rot)
{
    view_->show(frame, flipped, palette, pixel, rot);
}

void CatWindow::orderFrontRegardless()
{
    orderedFront_ = true;
    updateMapped();
    raiseIfShown();
}

void CatWindow::orderOut()
{
    orderedFront_ = false;
    updateMapped();
}

void CatWindow::setAlphaValue(double alpha)
{
    alpha_ = alpha;
    updateMapped();
}

void CatWindow::setIgnoresMouseEvents(bool ignores)
{
    if (ignores == ignoresMouse_)
        return;
    ignoresMouse_ = ignores;
    WindowShaper::current().setClickThrough(view_->winId(), ignores);
}

void CatWindow::updateMapped()
{
    const bool mapped = orderedFront_ && alpha_ > 0;
    if (mapped == view_->isVisible())
        return;
    if (mapped) {
        view_->show();
        // Mapping is when the input region must be right, whenever the shaper
        // was installed.
        WindowShaper::current().setClickThrough(view_->winId(), ignoresMouse_);
    } else {
        view_->hide();
    }
}

void CatWindow::raiseIfShown()
{
    if (view_->isVisible())
        view_->raise();
}
