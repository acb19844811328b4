#include "house/CatHouseWindow.h"

#include "config/L10n.h"
#include "platform/Platform.h"

#include <QEvent>

namespace {
constexpr double kWidth = 440;
constexpr double kHeight = 620;

// The visible frame of the screen `pick` chooses, else the first screen's.
template <class Pick>
std::optional<Rect> visibleFrame(Pick pick)
{
    const std::vector<ScreenFrames> all = Platform::screens().screens();
    for (const ScreenFrames& s : all)
        if (pick(s.frame))
            return s.visibleFrame;
    if (all.empty())
        return std::nullopt;
    return all.front().visibleFrame;
}
} // namespace

CatHouseWindow::CatHouseWindow(CatController& controller)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
    , controller_(controller)
{
    setObjectName(QStringLiteral("catHouse"));
    setWindowTitle(L10n::t(QStringLiteral("house.title")));
    resize(int(kWidth), int(kHeight));
}

void CatHouseWindow::presentBelow(const Rect& anchor)
{
    const auto v = visibleFrame([&](const Rect& f) { return f.intersects(anchor); });
    Rect frame{anchor.midX() - kWidth / 2, anchor.minY() - 6 - kHeight, kWidth, kHeight};
    if (v) {
        frame.x = std::clamp(frame.x, v->minX() + 8, std::max(v->minX() + 8, v->maxX() - 8 - kWidth));
        frame.y = std::max(frame.y, v->minY() + 8);
    }
    openAt(frame);
}

void CatHouseWindow::presentNear(Point point)
{
    const auto v = visibleFrame([&](const Rect& f) { return f.contains(point); });
    Rect frame{point.x - kWidth / 2, point.y + 80, kWidth, kHeight};
    if (v) {
        frame.x = std::clamp(frame.x, v->minX() + 8, std::max(v->minX() + 8, v->maxX() - 8 - kWidth));
        frame.y = std::clamp(frame.y, v->minY() + 8, std::max(v->minY() + 8, v->maxY() - 8 - kHeight));
    }
    openAt(frame);
}

void CatHouseWindow::openAt(const Rect& frame)
{
    const Rect root = Platform::screens().space().toRoot(frame);
    move(qRound(root.x), qRound(root.y));
    show();
    raise();
    activateWindow();
}

bool CatHouseWindow::event(QEvent* e)
{
    // A click elsewhere takes the focus away: the panel closes.
    if (e->type() == QEvent::WindowDeactivate && isVisible())
        hide();
    return QWidget::event(e);
}
