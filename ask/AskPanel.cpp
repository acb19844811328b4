#include "ask/AskPanel.h"

#include "cat/CatController.h"
#include "platform/Platform.h"

namespace {
constexpr int kWidth = 420;
constexpr int kHeight = 64;
} // namespace

AskPanel::AskPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("askPanel"));
    setWindowTitle(QStringLiteral("Mewdrift"));
    resize(kWidth, kHeight);
}

void AskPanel::present(CatController& cat)
{
    cat_ = &cat;
    cat.setListening(true);
    follow(cat.window().catFrame());
    show();
    raise();
    activateWindow();
}

void AskPanel::dismiss()
{
    if (cat_)
        cat_->setListening(false);
    cat_ = nullptr;
    hide();
}

void AskPanel::follow(const Rect& catFrame)
{
    if (!isVisible() || !cat_)
        return;
    Screens& screens = Platform::screens();
    const std::vector<ScreenFrames> all = screens.screens();
    if (all.empty())
        return;
    const ScreenFrames* on = &all.front();
    for (const ScreenFrames& s : all) {
        if (s.frame.intersects(catFrame)) {
            on = &s;
            break;
        }
    }
    const Rect v = on->visibleFrame;
    const double w = kWidth, h = kHeight;
    // Centred below the cat; beside it when that comes too close to the bottom.
    double x = catFrame.midX() - w / 2;
    double y = catFrame.minY() - 6 - h;
    if (y < v.minY() + 8) {
        y = catFrame.minY();
        x = catFrame.maxX() + 8;
        if (x + w > v.maxX() - 8)
            x = catFrame.minX() - 8 - w;
    }
    x = std::clamp(x, v.minX() + 8, std::max(v.minX() + 8, v.maxX() - 8 - w));
    y = std::clamp(y, v.minY() + 8, std::max(v.minY() + 8, v.maxY() - 8 - h));
    const Rect root = screens.space().toRoot(Rect{x, y, w, h});
    const QPoint origin(qRound(root.x), qRound(root.y));
    if (pos() != origin)
        move(origin);
}
