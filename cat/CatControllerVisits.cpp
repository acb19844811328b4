// What other parts of the program ask of the cat: calling it, putting it to
// sleep, the Ask panel, visits and the visiting friend's cat.
#include "cat/CatController.h"

#include "cat/BubbleWindow.h"
#include "cat/CatBehavior.h"
#include "cat/CatStore.h"
#include "cat/GuestCat.h"
#include "cat/VisitEngine.h"
#include "config/L10n.h"
#include "platform/Platform.h"

using Kind = CatActivity::Kind;

void CatController::call()
{
    // The cat is at a friend's: there is nobody here to come.
    if (visits_ && visits_->isAway())
        return;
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
    int s = CatBehavior::screenContaining(fullFrames_, pose_.feet);
    if (s < 0)
        s = mainScreen();
    visitHidden_ = false;
    endAnnoy();
    unhide();
    furnitureGoal_.reset();
    setActivity(Kind::visit, endless);
    // With no screen at all the cat leaves towards the right; it is hidden once
    // the screens come back and it is beyond them.
    double direction = 1;
    if (s >= 0) {
        const Rect& f = fullFrames_[std::size_t(s)];
        direction = pose_.feet.x - f.minX() < f.maxX() - pose_.feet.x ? -1 : 1;
    }
    cat_walk_off(core_.h, 0, direction);
    if (visits_ && visits_->outbound())
        sayLine(L10n::format(L10n::t(QStringLiteral("bubble.visitOut")), visits_->outbound()->alias), 3);
}

void CatController::returnFromVisit()
{
    visitHidden_ = false;
    window_->orderFrontRegardless();
    setActivity(Kind::idle, 1);
    call();
    sayLine(L10n::t(QStringLiteral("bubble.visitBack")), 4);
}

void CatController::announceGuest(const Guest& guest)
{
    sayLine(L10n::format(L10n::t(QStringLiteral("bubble.guestIn")), guest.alias), 5);
    // The guest walks in on the next frame, also when the loop was resting.
    wake();
}

void CatController::tickGuest(double now, double dt)
{
    const GuestCat::Screens screens{visibleFrames_, fullFrames_};
    if (visits_) {
        const std::optional<Guest>& guest = visits_->guest();
        if (guest && QDateTime::currentDateTimeUtc() < guest->until
            && (!shownGuestArrival_ || *shownGuestArrival_ != guest->arrivedAt)) {
            shownGuestArrival_ = guest->arrivedAt;
            if (guestCat_)
                guestCat_->finish();
            guestCat_ = std::make_unique<GuestCat>(*guest, store_.hideInScreenShare(), screens);
        }
    }
    if (!guestCat_)
        return;
    // The guest plays with the own cat only while it stands here and is seen.
    std::optional<Point> host;
    if (pose_.state == CatCore::State::ground && !activity_.is(Kind::visit) && window_->isVisible()
        && window_->alphaValue() > 0.5)
        host = pose_.feet;
    guestCat_->tick(now, dt, host, boxes_, screens);
    if (guestCat_->finished())
        guestCat_.reset();
}
