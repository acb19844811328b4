// What other parts of the program ask of the cat: calling it, putting it to
// sleep, the Ask panel, and visits. Visits and guests are not wired yet: the
// cat never leaves and no guest cat appears.
#include "cat/CatController.h"

#include "cat/BubbleWindow.h"
#include "cat/CatBehavior.h"
#include "config/L10n.h"
#include "platform/Platform.h"

using Kind = CatActivity::Kind;

void CatController::call()
{
    forcedSleep_ = false;
    endAnnoy();
    unhide();
    furnitureGoal_.reset();

    const Point p = pointer();
    int s = CatBehavior::screenContaining(fullFrames_, p);
    if (s < 0)
        s = mainScreen();
    if (s >= 0) {
        const Rect& v = visibleFrames_[std::size_t(s)];
        const double w = catW();
        const double x = p.x - v.minX() < v.maxX() - p.x ? v.minX() + w / 2 : v.maxX() - w / 2;
        cat_place(core_.h, x, core_.top - (v.minY() + 2));
    }
    wantWalk_ = WantWalk{p.x, true};
    setActivity(Kind::run, 20);
    sayLine(L10n::t(QStringLiteral("bubble.hello")), 3);
}

void CatController::toggleForcedSleep()
{
    forcedSleep_ = !forcedSleep_;
    if (!forcedSleep_) {
        setActivity(Kind::idle, 0.5);
        return;
    }
    endAnnoy();
    cat_stop(core_.h);
    setActivity(Kind::sleep, endless);
}

void CatController::setListening(bool on)
{
    if (on == listening_)
        return;
    listening_ = on;
    if (on) {
        endAnnoy();
        unhide();
        furnitureGoal_.reset();
        if (pose_.state == CatCore::State::ground)
            cat_stop(core_.h);
        setActivity(Kind::watch, endless);
    } else {
        setActivity(Kind::sit, 2);
    }
}

void CatController::speak(const std::optional<QString>& text)
{
    bubble_->talk(text, std::nullopt);
    bubble_->follow(pose_.head);
    wake();
}

void CatController::startVisit()
{
}

void CatController::returnFromVisit()
{
    visitHidden_ = false;
    window_->orderFrontRegardless();
    setActivity(Kind::idle, 1);
}

void CatController::announceGuest(const Guest&)
{
}

void CatController::tickGuest(double, double)
{
}
