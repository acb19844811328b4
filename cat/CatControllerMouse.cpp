// Mouse gestures on the cat: pick-up, drag, release (a throw when fast enough),
// rubbing (petting) and double click.
#include "cat/CatController.h"

#include "cat/CatStore.h"
#include "cat/Telemetry.h"
#include "config/L10n.h"

#include <algorithm>
#include <cmath>

namespace {

// A release faster than this (points per second) is a throw.
constexpr double throwSpeed = 600;
// Rubbing over this many points in total, with pauses under rubPause, is petting.
constexpr double petDistance = 350;
constexpr double rubPause = 1.5;

} // namespace

void CatController::catPickedUp(Point at)
{
    endAnnoy();
    wantWalk_.reset();
    cat_grab(core_.h, at.x, core_.top - at.y);
    pose_ = core_.pose();
    animStart_ = mediaTime();
}

void CatController::catDragged(Point at)
{
    cat_drag(core_.h, at.x, core_.top - at.y);
}

void CatController::catReleased(Vector velocity)
{
    cat_release(core_.h, velocity.dx, -velocity.dy);
    if (std::hypot(velocity.dx, velocity.dy) > throwSpeed) {
        store_.setBoredom(std::max(store_.boredom() - cfg_.needs.throwBoredomRelief, 0.0));
        telemetry_.track(QStringLiteral("throw"));
    }
    setActivity(Activity::Kind::idle, 1);
}

void CatController::catRubbed(double distance)
{
    if (activity_.is(Activity::Kind::purr))
        return;
    const double now = mediaTime();
    rubAccum_ += distance;
    rubResetAt_ = now + rubPause;
    if (rubAccum_ <= petDistance)
        return;

    rubAccum_ = 0;
    endAnnoy();
    store_.setBoredom(std::max(store_.boredom() - cfg_.needs.petBoredomRelief, 0.0));
    budget_.petted(now);
    if (pose_.state == CatCore::State::ground || pose_.state == CatCore::State::fixed) {
        cat_stop(core_.h);
        cat_poke(core_.h, 1.2);
        setActivity(Activity::Kind::purr, 4);
    }
    sayLine(L10n::t(QStringLiteral("bubble.purr")), 3);
    telemetry_.track(QStringLiteral("pet"));
}

void CatController::catDoubleClicked()
{
    if (onDoubleClick)
        onDoubleClick();
}
