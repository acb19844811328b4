// The activity state machine: once a frame, after the engine step, decide what
// the cat does next.
#include "cat/CatController.h"

#include "cat/CatBehavior.h"
#include "cat/CatStore.h"
#include "cat/VisitEngine.h"
#include "platform/Platform.h"

#include <QCursor>

#include <array>

using Kind = CatActivity::Kind;

Point CatController::pointer() const
{
    const QPoint p = QCursor::pos();
    return Platform::screens().space().toScreen(Point{double(p.x()), double(p.y())});
}

double CatController::pointerX(double now)
{
    // Facing the pointer needs no more than ten looks a second, each a round
    // trip to the X server.
    if (!(now - pointerAt_ < 0.1)) {
        // pointerAt_ starts at minus infinity, so the first call always reads the pointer.
        pointerAt_ = now;
        pointerX_ = pointer().x;
    }
    return pointerX_;
}

// True once the feet are more than a cat's width beyond the outer left or right edge of all
// screens together. With screens spanning 0 to 1920 and a cat 60 wide, that is x below -60 or
// above 1980. Height and gaps between screens do not count.
bool CatController::offAllScreens() const
{
    // With no screens known the cat counts as still visible, so a journey does not finish and a
    // visit does not hide the window.
    if (fullFrames_.empty())
        return false;
    double minX = fullFrames_.front().minX(), maxX = fullFrames_.front().maxX();
    for (const Rect& r : fullFrames_) {
        minX = std::min(minX, r.minX());
        maxX = std::max(maxX, r.maxX());
    }
    const double w = catW();
    return pose_.feet.x < minX - w || pose_.feet.x > maxX + w;
}

// The order of the checks is the priority: a return claims the frame, so going away beats sleep,
// sleep beats furniture and the toilet, and an ambient choice comes last. Needs the pose_ that
// tick() has just read from the core.
void CatController::decide(double now)
{
    using State = CatCore::State;
    // 1. The body is busy.
    if (pose_.state != State::ground && pose_.state != State::fixed)
        return;
    const bool grounded = pose_.state == State::ground;

    // 2. The Ask panel is open: stay and look at the pointer.
    if (listening_) {
        if (grounded && pose_.moving != 0)
            cat_stop(core_.h);
        cat_face(core_.h, pointerX(now) < pose_.feet.x ? 1 : 0);
        return;
    }

    // 3. Hiding in furniture.
    if (hiddenIn_) {
        tickHidden(now);
        return;
    }

    if (activity_.isOrdinary()) {
        if (pose_.state == State::fixed && now > activityUntil_) {
            cat_unfix(core_.h);
            return;
        }
        if (visits_ && grounded && visits_->isAway()) {
            startVisit();
            return;
        }
        if (grounded && store_.growth().journeyHours <= store_.activeSeconds() / 3600) {
            startJourney();
            return;
        }
        if (forcedSleep_ || !userActive_) {
            toiletSteps_.clear();
            // Set only on entry, so the sleep is not restarted each frame. A timed sleep already
            // under way keeps its end time, but the return below stops chooseAmbient() from acting
            // on it.
            if (!activity_.is(Kind::sleep)) {
                cat_stop(core_.h);
                setActivity(Kind::sleep, endless);
            }
            return;
        }
        if (furnitureGoal_) {
            tickFurniture(*furnitureGoal_, now);
            return;
        }
        if (tickToilet(now))
            return;
        if (grounded && !inCall_ && !activity_.is(Kind::purr) && !activity_.is(Kind::eat) && budget_.allows(now)) {
            startAnnoy(now);
            return;
        }
        if (activity_.is(Kind::walk) || activity_.is(Kind::run)) {
            // Arrival shows as moving 0; the time limit ends a walk that has not got there, which
            // is why the body is stopped here too.
            if (pose_.moving == 0 || now > activityUntil_) {
                cat_stop(core_.h);
                setActivity(Kind::sit, CatBehavior::uniform(*QRandomGenerator::global(), 3, 8));
            }
            return;
        }
        if (activity_.is(Kind::watch))
            cat_face(core_.h, pointerX(now) < pose_.feet.x ? 1 : 0);
        if (now > activityUntil_)
            chooseAmbient(now);
        return;
    }

    switch (activity_.kind) {
    case Kind::journey:
        if (offAllScreens())
            finishJourney();
        break;
    case Kind::visit:
        if (visits_ && visits_->isAway()) {
            // visitHidden_ makes the window go out once, on the first frame the cat is out of
            // sight.
            if (!visitHidden_ && offAllScreens()) {
                visitHidden_ = true;
                window_->orderOut();
            }
        } else {
            returnFromVisit();
        }
        break;
    case Kind::annoy:
        runAnnoy(activity_.act, now);
        break;
    default:
        break;
    }
}

void CatController::chooseAmbient(double now)
{
    if (pose_.state != CatCore::State::ground)
        return;
    QRandomGenerator& rng = *QRandomGenerator::global();
    enum Choice { walkChoice, sitChoice, groomChoice, watchChoice, sleepChoice, climbChoice, hopChoice, furnitureChoice };
    // Indexed by Choice, so both lists must keep the same order. With sleepy() at 0.5, a
    // climbWeight of 8 and no hop or furniture, the total is 90, of which a walk holds 30 and
    // sleep 20.
    std::array<double, 8> weights{30, 14, 10, 8, 40 * store_.sleepy(), cfg_.motion.climbWeight, 0, 0};

    std::optional<Point> hop;
    if (rng.generateDouble() < cfg_.motion.windowHopChance) {
        hop = hopTarget();
        if (hop)
            weights[hopChoice] = 20;
    }
    const std::optional<FurnitureGoal> goal = furnitureCandidate();
    if (goal)
        weights[furnitureChoice] = 16;

    double total = 0;
    for (double w : weights)
        total += w;
    // The cases below dereference hop and goal unchecked, so a choice left at weight 0 must not be
    // picked.
    const double r = rng.generateDouble() * std::max(total, 0.001);
    switch (CatBehavior::pickWeighted(weights, r)) {
    case walkChoice: {
        // The upper end is raised to at least lo + 1, so the range is never empty: lo and hi both
        // 100 draw from 100 to 101.
        const double x = CatBehavior::uniform(rng, pose_.lo, std::max(pose_.hi, pose_.lo + 1));
        cat_walk_to(core_.h, 0, x);
        setActivity(Kind::walk, 20);
        break;
    }
    case sitChoice:
        setActivity(Kind::sit, CatBehavior::uniform(rng, 5, 15));
        break;
    case groomChoice:
        setActivity(Kind::groom, CatBehavior::uniform(rng, 3, 6));
        break;
    case watchChoice:
        setActivity(Kind::watch, CatBehavior::uniform(rng, 4, 10));
        break;
    case sleepChoice:
        setActivity(Kind::sleep, CatBehavior::uniform(rng, 30, 120));
        break;
    case climbChoice:
        if (cat_climb_auto(core_.h))
            setActivity(Kind::walk, 60);
        else
            setActivity(Kind::sit, 3);
        break;
    case hopChoice:
        // The core takes y as a distance down from top: with top 1080, a target at y 300 is passed
        // as 780.
        cat_hop_to(core_.h, hop->x, core_.top - hop->y);
        setActivity(Kind::idle, 1.5);
        break;
    case furnitureChoice:
        furnitureGoal_ = FurnitureGoal{goal->id, goal->use, goal->box, now + 25};
        lastFurnitureTry_ = 0;
        setActivity(Kind::idle, 25);
        break;
    }
}

std::optional<Point> CatController::hopTarget()
{
    CatBehavior::HopInput in;
    in.windows = windows_;
    in.visibleFrames = visibleFrames_;
    in.fullFrames = fullFrames_;
    in.mainScreen = mainScreen();
    in.feet = pose_.feet;
    in.support = pose_.support;
    in.catW = catW();
    in.catH = catH();
    return CatBehavior::hopTarget(in, *QRandomGenerator::global());
}

const char* CatController::animName() const
{
    return CatBehavior::animationFor(int(pose_.state), pose_.moving, activity_);
}
