// Mischief: choosing an act when the budget allows one, and running it frame
// by frame until its time is up or it has done its work.
#include "cat/CatController.h"

#include "cat/CatStore.h"
#include "cat/Mischief.h"
#include "cat/Telemetry.h"
#include "platform/Platform.h"

#include <cmath>

using State = CatCore::State;

// Draws an act from the intensity and the boredom, lets fallBack replace it by what is possible
// now, and sets up the state that runAnnoy reads on later frames. That state is cleared first, so
// nothing from the previous act is carried over.
void CatController::startAnnoy(double now)
{
    QRandomGenerator& rng = *QRandomGenerator::global();
    QString act = Mischief::chooseAct(cfg_.intensity, store_.boredom(), rng);
    act = Mischief::fallBack(act, Mischief::Possible{
        [] { return Mischief::focusedWindow().has_value(); },
        [this] { return Mischief::canWalkOnKeyboard(cfg_.keyboardWalk); },
        !windows_.empty(),
    });
    budget_.consume(now, rng);
    telemetry_.track(QStringLiteral("annoy"), act);

    annoyStep_ = 0;
    // The drawn length is the default; pushing and the keyboard walk put their own end time in its
    // place below.
    annoyEndsAt_ = now + Mischief::drawnSeconds(cfg_.annoyBudget.maxAnnoySeconds, rng);
    pushTarget_.reset();
    pushedSoFar_ = 0;
    keys_.clear();
    walkWindow_.reset();
    setActivity(Activity::annoy(act), endless);

    if (act == Mischief::sprawl) {
        // front() needs a non-empty list, which is why fallBack was told whether there are
        // windows.
        const Rect& f = windows_.front().frame;
        // The core counts y downwards from core_.top, so screen heights are subtracted from it.
        // With top 1000, midY 600 and a cat 100 high, the feet belong at 550 and the core gets
        // 450.
        cat_fly_fix(core_.h, f.midX(), core_.top - (f.midY() - catH() / 2));
    } else if (act == Mischief::pushWindow) {
        if (const std::optional<Mischief::FocusedWindow> w = Mischief::focusedWindow()) {
            // The cat pushes away from the side it is on. For a window from 200 to 800, feet at
            // 300 give direction 1, and a cat 100 wide goes to 165, just outside the left edge.
            const double direction = pose_.feet.x < w->frame.midX() ? 1 : -1;
            pushTarget_ = std::make_pair(w->id, direction);
            const double x = direction > 0 ? w->frame.minX() - 0.35 * catW() : w->frame.maxX() + 0.35 * catW();
            cat_fly_fix(core_.h, x, core_.top - (w->frame.minY() + 10));
            annoyEndsAt_ = now + Mischief::pushSeconds;
        }
    } else if (act == Mischief::keyboardWalk) {
        keys_ = Mischief::pawString(cfg_.keyboardWalk, rng);
        // Typing goes only to the window that was checked at the start.
        if (const std::optional<ActiveWindow> w = Platform::mischief().activeWindow())
            walkWindow_ = w->id;
        annoyEndsAt_ = now + Mischief::walkSeconds;
        cat_walk_to(core_.h, 0, pose_.left ? -1e6 : 1e6);
    }
}

void CatController::runAnnoy(const QString& act, double now)
{
    if (now > annoyEndsAt_) {
        endAnnoy();
        return;
    }
    if (act == Mischief::blockCursor) {
        // annoyStep_ starts at 0, so the first check comes at once and later ones at least 1.2
        // seconds apart.
        if (now <= annoyStep_)
            return;
        annoyStep_ = now + 1.2;
        const Point p = pointer();
        const Point body{pose_.feet.x, pose_.feet.y + catH() * 0.4};
        if (std::hypot(p.x - body.x, p.y - body.y) > 0.4 * catW() && pose_.state != State::flying)
            cat_fly_fix(core_.h, p.x, core_.top - (p.y - 0.4 * catH()));
        return;
    }
    if (act == Mischief::pushWindow) {
        // Nothing is pushed before the flight has ended at the window's edge.
        if (pose_.state != State::fixed || !pushTarget_)
            return;
        const auto [id, direction] = *pushTarget_;
        // The distance is checked before the step, so the last step may overshoot: with steps of 4
        // and a distance of 10 the window moves 12.
        if (pushedSoFar_ >= Mischief::pushDistance
            || !Platform::mischief().pushWindow(id, Mischief::pushStep * direction)) {
            endAnnoy();
            return;
        }
        pushedSoFar_ += Mischief::pushStep;
        // The cat moves by the same step as the window and so keeps its place at the edge.
        cat_fix_at(core_.h, pose_.feet.x + Mischief::pushStep * direction, core_.top - pose_.feet.y);
        cat_face(core_.h, direction < 0 ? 1 : 0);
        return;
    }
    if (act == Mischief::keyboardWalk) {
        if (pose_.state != State::ground)
            return;
        // A cat that has come to a stop is sent back the other way.
        if (pose_.moving == 0)
            cat_walk_to(core_.h, 0, pose_.left ? 1e6 : -1e6);
        if (now <= annoyStep_)
            return;
        annoyStep_ = now + Mischief::keyInterval;
        // An empty result or anything but a letter ends the walk. The test takes a whole code
        // point, so a letter made of two UTF-16 units counts as one.
        const QString c = Mischief::takeCharacter(keys_);
        // Focus, role, window, held keys and grabs are checked again before
        // every character: the user may have moved on since the last one.
        if (c.isEmpty() || !QChar::isLetter(c.toUcs4().value(0)) || !walkWindow_
            || !Mischief::canWalkOnKeyboard(cfg_.keyboardWalk, walkWindow_)
            || !Platform::mischief().typeCharacter(c)) {
            endAnnoy();
        }
    }
}
