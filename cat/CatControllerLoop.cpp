// The frame: sensing on its schedule, the engine step, the decision and drawing.
//
// The loop runs 60 times a second only while something moves; otherwise its
// timer is set to the next moment anything can change (an animation frame,
// the activity's end, a sensing step), and events wake it at once: a press on
// the cat, a window that moved or changed, the desktop switched. Time-based
// rules read the measured time, so they come out the same either way.
//
// Sensing follows the window server's events where it can: the window list is
// read when it changed (and every few seconds to be safe), and only the frames
// of windows that moved are asked for. The buffers handed to the engine are
// reused, and the window only changes when the picture or its position does.
#include "cat/CatController.h"

#include "cat/BubbleWindow.h"
#include "cat/CatBehavior.h"
#include "cat/CatStore.h"
#include "cat/FurnitureManager.h"
#include "cat/FurnitureUse.h"
#include "cat/SystemSensors.h"
#include "config/L10n.h"
#include "platform/Platform.h"

#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFrame = 1.0 / 60;
// The drawn squash and stretch go in steps of 1/32 of the cat's size, so a
// landing shows a dozen sizes, each made and kept once, not a new one a frame.
constexpr double kSquashSteps = 32;
// Without events, the window list is read this often; with them, this rarely
// in case one was missed.
constexpr double kPollScan = 0.25;
constexpr double kSafetyScan = 3;
// Squash below this is drawn as none (see render()).
constexpr double kUnseenSquash = 0.5 / kSquashSteps;
// A strict "later than" is true this long after the moment itself.
constexpr double kPast = 0.001;

bool samePose(const CatCore::Pose& a, const CatCore::Pose& b)
{
    auto near = [](double x, double y, double eps) { return std::abs(x - y) <= eps; };
    return a.state == b.state && a.moving == b.moving && a.support == b.support && a.flip == b.flip
        && near(a.feet.x, b.feet.x, 0.01) && near(a.feet.y, b.feet.y, 0.01) && near(a.center.x, b.center.x, 0.01)
        && near(a.center.y, b.center.y, 0.01) && near(a.angle, b.angle, 0.01);
}

} // namespace

void CatController::tick()
{
    const double now = mediaTime();
    const double previous = lastTick_;
    lastTick_ = now;
    ++frames_;
    inTick_ = true;
    sense(now);
    // The body steps at most 50 ms at a time, and one frame's time after the
    // loop waited at rest (a longer step would ring the squash spring); growth
    // takes the whole measured time.
    const double elapsed = std::max(now - previous, 0.0);
    const double dt = std::min(elapsed, resting_ ? kFrame : 0.05);
    grow(elapsed, now);

    cat_param(core_.h, CAT_P_WIDTH, catW());
    cat_param(core_.h, CAT_P_HEIGHT, catH());
    cat_param(core_.h, CAT_P_WALK_SPEED, cfg_.motion.walkSpeed * std::max(store_.scale(), 0.7));
    // Frames a walk leaves out are still stepped at the frame's length: the
    // squash spring is made for that step and rings on at a longer one.
    const int steps = std::max(1, int(std::ceil(dt / kFrame - 1e-6)));
    std::uint32_t events = 0;
    for (int i = 0; i < steps; ++i)
        events |= cat_step(core_.h, dt / steps);
    pose_ = core_.pose();

    if (events & (CAT_EV_LANDED | CAT_EV_CLIMB_OVER)) {
        if (wantWalk_) {
            const WantWalk w = *wantWalk_;
            wantWalk_.reset();
            cat_walk_to(core_.h, w.run ? 1 : 0, w.x);
            pose_ = core_.pose();
        } else if (activity_.isOrdinary()) {
            setActivity(Activity::Kind::idle, 0.4);
        }
    }

    decide(now);
    render(now);
    tickGuest(now, dt);

    // The spring and the blends settle within a few frames: at rest means the
    // pose stood still for two of them with the spring's squash too small to
    // see (it rings on far below that).
    const bool settled = std::abs(pose_.sx - 1) < kUnseenSquash && std::abs(pose_.sy - 1) < kUnseenSquash;
    stillFrames_ = settled && samePose(pose_, lastPose_) && events == 0 ? stillFrames_ + 1 : 0;
    lastPose_ = pose_;
    inTick_ = false;
    schedule(now);
}

bool CatController::needsFrames() const
{
    using State = CatCore::State;
    // The body moves: falls, flies, is held, climbs, walks, or settles.
    if (pose_.state != State::ground && pose_.state != State::fixed)
        return true;
    if (pose_.moving != 0 || stillFrames_ < 2 || wantWalk_)
        return true;
    // The Ask panel follows the cat, and the cat looks at the pointer.
    if (listening_)
        return true;
    // Acts, journeys and visits steer the body frame by frame. Furniture and
    // the toilet wait for the body (above) or for a time (nextChange).
    if (!activity_.isOrdinary())
        return true;
    // A visiting friend's cat has its own body to drive.
    if (guestCat_)
        return true;
    // Without window events the frames of the window under the cat are followed by asking.
    if (!following_ && pose_.support >= 0 && !isFurnitureBox(pose_.support))
        return true;
    return false;
}

double CatController::frameInterval() const
{
    // A plain walk (also one toward a piece of furniture) draws a new
    // position only when the feet have gone one of the art's pixels further
    // (the sprite's own grain, never less than a point), which at a walking
    // pace is less often than every frame; the picture changes at the walk's
    // own rate. Everything else runs every frame.
    if (pose_.state != CatCore::State::ground || pose_.moving != 1 || listening_ || wantWalk_
        || !(activity_.is(Activity::Kind::walk) || activity_.is(Activity::Kind::run) || furnitureGoal_)
        || std::abs(pose_.sx - 1) >= kUnseenSquash || std::abs(pose_.sy - 1) >= kUnseenSquash)
        return kFrame;
    const double speed = cfg_.motion.walkSpeed * std::max(store_.scale(), 0.7);
    const double fps = animation_ ? animation_->fps : 0;
    const double grain = std::max(cfg_.motion.pixelScale * store_.scale(), 1.0);
    double interval = speed > 0 ? grain / speed : kFrame;
    if (fps > 0)
        interval = std::min(interval, 1 / fps);
    // Whole milliseconds, so that the timer is not restarted for a rounding.
    return std::max(std::floor(interval * 1000) / 1000, kFrame);
}

double CatController::nextChange(double now) const
{
    double at = lastSense_ + 1 + kPast;
    auto consider = [&](double t) {
        if (t > now && t < at)
            at = t;
    };
    consider(lastCallCheck_ + 5 + kPast);
    consider(lastScan_ + (following_ ? kSafetyScan : kPollScan) + kPast);
    if (std::isfinite(activityUntil_))
        consider(activityUntil_ + kPast);
    consider(budget_.nextAt + kPast);
    if (furnitureGoal_) {
        consider(furnitureGoal_->until + kPast);
        consider(lastFurnitureTry_ + FurnitureUse::retrySeconds + kPast);
    }
    if (hiddenIn_)
        consider(hiddenIn_->until + kPast);
    if (rubAccum_ > 0)
        consider(rubResetAt_ + kPast);
    // The next animation frame that shows a different picture.
    if (animation_ && animation_->frames.size() > 1 && animation_->fps > 0) {
        const auto& frames = animation_->frames;
        const std::size_t count = frames.size();
        const double index = std::floor(animation_->fps * std::max(now - animStart_, 0.0));
        const QString& shown = frames[std::size_t(std::fmod(index, double(count)))];
        for (std::size_t k = 1; k < count; ++k) {
            if (frames[std::size_t(std::fmod(index + double(k), double(count)))] != shown) {
                consider(animStart_ + (index + double(k)) / animation_->fps + kPast);
                break;
            }
        }
    }
    // Watching follows the pointer, asked for ten times a second.
    if (activity_.is(Activity::Kind::watch))
        consider(now + 0.1);
    // A bubble closes by itself when its time is up; the pointer resting on
    // it holds it open, and leaving gives no notice here, so that is asked for.
    if (const std::optional<double> left = bubble_->secondsLeft())
        consider(now + *left + kPast);
    else if (bubble_->isVisible() && bubble_->hovered())
        consider(now + 0.25);
    return at;
}

void CatController::schedule(double now)
{
    if (!timer_ || pacing_ == Pacing::everyFrame)
        return;
    resting_ = !needsFrames();
    if (!resting_) {
        // A repeating timer while frames follow each other: starting a timer
        // anew allocates in Qt's dispatcher, so it is restarted only when the
        // pace changes.
        const double interval = frameInterval();
        if (!timer_->isRepeating() || timer_->period() != interval)
            timer_->startRepeating(interval);
        return;
    }
    timer_->startOnce(std::clamp(nextChange(now) - mediaTime(), 0.0, 3600.0));
}

void CatController::wake()
{
    if (!timer_ || inTick_ || pacing_ == Pacing::everyFrame || timer_->isRepeating())
        return;
    // Now, or one frame after the last one.
    const double due = std::max(lastTick_ + kFrame - mediaTime(), 0.0);
    if (!timer_->isActive() || timer_->remaining() > due)
        timer_->startOnce(due);
}

bool CatController::eventFilter(QObject* watched, QEvent* event)
{
    // A press, drag or release on the cat changes it at once; the view tells
    // the gestures apart after this, and the frame runs after that.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        wake();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CatController::sense(double now)
{
    // 1. Windows.
    senseWindows(now);
    // 2. The user's presence, once a second.
    if (now - lastSense_ > 1) {
        lastSense_ = now;
        const bool active = SystemSensors::idleSeconds() < cfg_.idleSeconds;
        if (active && !userActive_) {
            budget_.userReturned(now, *QRandomGenerator::global());
            if (activity_.is(Activity::Kind::sleep) && !forcedSleep_)
                setActivity(Activity::Kind::idle, 1);
        }
        userActive_ = active;
        budget_.setMultiplier(personalityMultiplier(), now);
        window_->setHiddenFromScreenShare(store_.hideInScreenShare());
        FurnitureManager::shared().setHiddenFromScreenShare(store_.hideInScreenShare());
    }

    // 3. Calls, every five seconds while the cat is awake for the user (only
    // then does a call change anything), and at once when the user returns.
    if (forcedSleep_ || !userActive_) {
        lastCallCheck_ = -endless;
    } else if (now - lastCallCheck_ > 5) {
        lastCallCheck_ = now;
        inCall_ = SystemSensors::isMicInUse() || SystemSensors::isCameraInUse();
    }

    // 4. Clicks pass through everywhere but the cat's own pixels: the window's
    // input region does that (see start()).

    // 5. Rubbing that pauses too long starts over.
    if (now > rubResetAt_)
        rubAccum_ = 0;
}

void CatController::senseWindows(double now)
{
    if (!following_) {
        // A full scan four times a second; in between, follow the frames of
        // the known windows while the cat rides or climbs one.
        if (now - lastScan_ > kPollScan) {
            lastScan_ = now;
            windows_ = SystemSensors::windows();
            syncWorld();
        } else if (pose_.support >= 0 || pose_.state == CatCore::State::climb) {
            if (!isFurnitureBox(pose_.support) && !windows_.empty()) {
                ids_.clear();
                for (const ExternalWindow& w : windows_)
                    ids_.push_back(w.id);
                refreshFrames(ids_);
            }
            pushBoxes();
        }
        return;
    }
    Platform::windowServer().takeChanges(changes_);
    bool unknown = false;
    for (quint32 id : changes_.moved) {
        unknown = unknown
            || std::none_of(windows_.begin(), windows_.end(), [id](const ExternalWindow& w) { return w.id == id; });
    }
    // A window we do not use may have grown into one we can: read the list.
    if (changes_.list || unknown || now - lastScan_ > kSafetyScan) {
        lastScan_ = now;
        windows_ = SystemSensors::windows();
        syncWorld();
    } else if (!changes_.moved.empty()) {
        refreshFrames(changes_.moved);
        pushBoxes();
    }
}

void CatController::refreshFrames(const std::vector<quint32>& ids)
{
    if (ids.empty())
        return;
    const auto frames = SystemSensors::frames(ids);
    if (frames.empty())
        return;
    for (ExternalWindow& w : windows_) {
        const auto it = frames.find(w.id);
        if (it != frames.end()) {
            w.frame = it->second;
            w.flags.reset();
        }
    }
}

void CatController::readScreens()
{
    const std::vector<ScreenFrames> screens = Platform::screens().screens();
    visibleFrames_.clear();
    fullFrames_.clear();
    for (const ScreenFrames& s : screens) {
        visibleFrames_.push_back(s.visibleFrame);
        fullFrames_.push_back(s.frame);
    }
}

void CatController::pushBoxes()
{
    const std::vector<ExternalWindow>& furniture = furnitureBoxes();
    boxes_.clear();
    boxes_.insert(boxes_.end(), windows_.begin(), windows_.end());
    boxes_.insert(boxes_.end(), furniture.begin(), furniture.end());
    core_.windows(boxes_);
}

void CatController::syncWorld()
{
    // The screens are read when they change (start and the screens notice), not
    // on every scan.
    core_.screens(visibleFrames_, fullFrames_);
    pushBoxes();
}

void CatController::spaceChanged()
{
    windows_ = SystemSensors::windows();
    syncWorld();
    lastScan_ = mediaTime();
    if (pose_.state == CatCore::State::ground && !forcedSleep_ && !activity_.is(Activity::Kind::sleep)) {
        QRandomGenerator& rng = *QRandomGenerator::global();
        setActivity(Activity::Kind::watch, CatBehavior::uniform(rng, 3, 6));
        if (rng.generateDouble() < 0.3)
            sayLine(L10n::t(QStringLiteral("bubble.space")), 3);
    }
}

void CatController::render(double now)
{
    const char* name = animName();
    if (anim_ != name) {
        anim_ = name;
        animStart_ = now;
        const auto it = animations_.find(anim_);
        animation_ = it == animations_.end() ? nullptr : &it->second;
    }
    if (pose_.state == CatCore::State::climb && pose_.moving == 0)
        animStart_ = now;
    if (!animation_ || animation_->frames.empty())
        return;

    const auto count = animation_->frames.size();
    const double elapsed = std::max(now - animStart_, 0.0);
    const auto index = std::size_t(std::floor(animation_->fps * elapsed)) % count;
    const QString& frame = animation_->frames[index];

    const double w = catW(), h = catH();
    const double sx = std::round(pose_.sx * kSquashSteps) / kSquashSteps;
    const double sy = std::round(pose_.sy * kSquashSteps) / kSquashSteps;
    const CatBehavior::Placement p = CatBehavior::placement(pose_.feet, pose_.center, pose_.angle, sx, sy, w, h);
    window_->place(p.rect);
    window_->show(frame, pose_.flip, store_.palette(), cfg_.motion.pixelScale * store_.scale(), p.rot);
    bubble_->follow(pose_.head);
    if (onRender)
        onRender(window_->catFrame());
}
