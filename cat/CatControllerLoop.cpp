// The frame: sensing on its schedule, the engine step, the decision and drawing.
// Kept cheap: the window list is read (and allocated) at most four times a
// second, the known windows' frames are asked for in one request only while the
// cat rides or climbs a window, the buffers handed to the engine are reused, and
// the window only changes when the picture or its position does.
#include "cat/CatController.h"

#include "cat/BubbleWindow.h"
#include "cat/CatBehavior.h"
#include "cat/CatStore.h"
#include "cat/FurnitureManager.h"
#include "cat/SystemSensors.h"
#include "config/L10n.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cmath>

void CatController::tick()
{
    const double now = mediaTime();
    const double previous = lastTick_;
    lastTick_ = now;
    sense(now);
    const double dt = std::min(now - previous, 0.05);
    grow(dt, now);

    cat_param(core_.h, CAT_P_WIDTH, catW());
    cat_param(core_.h, CAT_P_HEIGHT, catH());
    cat_param(core_.h, CAT_P_WALK_SPEED, cfg_.motion.walkSpeed * std::max(store_.scale(), 0.7));
    const std::uint32_t events = cat_step(core_.h, dt);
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
}

void CatController::sense(double now)
{
    // 1. Windows: a full scan four times a second; in between, follow the frames
    // of the known windows while the cat rides or climbs one.
    if (now - lastScan_ > 0.25) {
        lastScan_ = now;
        windows_ = SystemSensors::windows();
        syncWorld();
    } else if (pose_.support >= 0 || pose_.state == CatCore::State::climb) {
        if (!isFurnitureBox(pose_.support) && !windows_.empty()) {
            ids_.clear();
            for (const ExternalWindow& w : windows_)
                ids_.push_back(w.id);
            const auto frames = SystemSensors::frames(ids_);
            if (!frames.empty()) {
                for (ExternalWindow& w : windows_) {
                    const auto it = frames.find(w.id);
                    if (it != frames.end()) {
                        w.frame = it->second;
                        w.flags.reset();
                    }
                }
            }
        }
        pushBoxes();
    }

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

    // 3. Calls, every five seconds.
    if (now - lastCallCheck_ > 5) {
        lastCallCheck_ = now;
        inCall_ = SystemSensors::isMicInUse() || SystemSensors::isCameraInUse();
    }

    // 4. Clicks pass through everywhere but the cat's own pixels: the window's
    // input region does that (see start()).

    // 5. Rubbing that pauses too long starts over.
    if (now > rubResetAt_)
        rubAccum_ = 0;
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
    const CatBehavior::Placement p =
        CatBehavior::placement(pose_.feet, pose_.center, pose_.angle, pose_.sx, pose_.sy, w, h);
    window_->place(p.rect);
    window_->show(frame, pose_.flip, store_.palette(), cfg_.motion.pixelScale * store_.scale(), p.rot);
    bubble_->follow(pose_.head);
    if (onRender)
        onRender(window_->catFrame());
}
