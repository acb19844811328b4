/*
 * Runs a visiting cat from arrival to departure. The constructor prepares art, engine and world
 * and sets the cat at a side of the first screen; tick() then orders the entry walk, lets the cat
 * act by itself, and walks it off when its time is up. The wall clock decides when to leave, while
 * `now` and `dt`, in seconds, pace the engine and the animation. Each full tick steps the engine
 * before render() shows the resulting pose.
 */
#include "cat/GuestCat.h"

#include "cat/CatBehavior.h"
#include "cat/GuestLook.h"
#include "config/SharedConfig.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

// The union of the screens' full frames, left and right.
std::pair<double, double> spanOf(const std::vector<Rect>& full)
{
    if (full.empty())
        return {0, 0};
    double minX = full.front().minX(), maxX = full.front().maxX();
    for (const Rect& r : full) {
        minX = std::min(minX, r.minX());
        maxX = std::max(maxX, r.maxX());
    }
    return {minX, maxX};
}

} // namespace

GuestCat::GuestCat(const Guest& guest, bool hiddenFromScreenShare, Screens screens)
    : GuestCat(guest, hiddenFromScreenShare, screens, Setup{})
{
}

GuestCat::GuestCat(const Guest& guest, bool hiddenFromScreenShare, Screens screens, Setup setup)
    : guest_(guest), sheet_(setup.sheet ? *setup.sheet : SharedConfig::sprites()),
      cfg_(setup.behavior ? *setup.behavior : SharedConfig::behavior()), wall_(std::move(setup.wallClock)),
      window_(std::make_unique<CatWindow>()), label_(std::make_unique<GuestLabelWindow>())
{
    if (!wall_)
        wall_ = [] { return QDateTime::currentDateTimeUtc(); };
    // 1. Windows, art and colours.
    pixel_ = cfg_.motion.pixelScale;
    w_ = pixel_ * double(sheet_.width);
    h_ = pixel_ * double(sheet_.height);
    palette_ = GuestLook::palette(guest.coat, guest.skin, sheet_,
                                  setup.skins ? *setup.skins : SharedConfig::skins());
    for (const auto& [name, a] : sheet_.animations) {
        // Frames are converted to QString once here, so that render() need not do it for each
        // picture; animation_ points into this table.
        Animation& mine = animations_[name];
        mine.fps = a.fps;
        for (const std::string& frame : a.frames)
            mine.frames.push_back(QString::fromStdString(frame));
    }
    // For a visit until 12:00:00 the cat sets off at 11:59:57 and is taken away after 12:00:25 at
    // the latest tick.
    leaveAt_ = guest.until.addMSecs(-3000);
    giveUpAt_ = guest.until.addMSecs(25000);

    // 2. The same arrival always makes the same cat.
    const double arrived = guest.arrivedAt.isValid() ? double(guest.arrivedAt.toMSecsSinceEpoch()) / 1000.0 : 0.0;
    // Milliseconds count, 1500 ms giving 1.5; guests without a valid arrival time all get the seed
    // of 0.
    seed_ = GuestLook::seed(arrived);
    core_ = std::make_unique<CatCore>(seed_, cfg_);

    // 3. Nobody can pick the guest up; its view has no delegate.
    window_->setIgnoresMouseEvents(true);
    window_->setHiddenFromScreenShare(hiddenFromScreenShare);
    label_->setHiddenFromScreenShare(hiddenFromScreenShare);

    // 4. The name tag.
    label_->set(GuestLook::labelText(guest.alias));

    // 5. The engine's size and pace, unscaled by the host's cat size.
    cat_param(core_->h, CAT_P_WIDTH, w_);
    cat_param(core_->h, CAT_P_HEIGHT, h_);
    cat_param(core_->h, CAT_P_WALK_SPEED, cfg_.motion.walkSpeed);

    // 6. The world: the screens and no boxes yet.
    static const std::vector<ExternalWindow> noBoxes;
    syncWorld(noBoxes, screens);

    // With no screen at all there is nowhere to walk in: the visit is not shown.
    if (screens.visible.empty()) {
        // tick() returns at once from now on, and leaving here keeps front() below off an empty
        // list.
        finished_ = true;
        return;
    }

    // 7. A side edge of the primary screen.
    const Rect& v = screens.visible.front();
    const bool fromRight =
        setup.enterFromRight ? setup.enterFromRight() : QRandomGenerator::global()->bounded(2) == 1;
    direction_ = fromRight ? -1 : 1;
    // Half a width inside the edge: on a work area from 0 to 1000 with a cat 60 wide, x is 30 or
    // 970. The target set below is then 650 or 350.
    const double x = fromRight ? v.maxX() - w_ / 2 : v.minX() + w_ / 2;

    // 8. It drops in 2 points above the bottom of the work area.
    cat_place(core_->h, x, core_->top - (v.minY() + 2));
    pose_ = core_->pose();

    // 9. It walks 15 % past the middle, to the far side from where it came in.
    target_ = v.midX() + direction_ * 0.15 * v.width;

    // 10. Shown without taking anything from the user.
    window_->orderFrontRegardless();
    label_->orderFront();
}

GuestCat::~GuestCat() = default;

void GuestCat::syncWorld(const std::vector<ExternalWindow>& world, Screens screens)
{
    core_->screens(screens.visible, screens.full);
    core_->windows(world);
}

void GuestCat::finish()
{
    finished_ = true;
    window_->orderOut();
    label_->orderOut();
}

void GuestCat::tick(double now, double dt, std::optional<Point> host, const std::vector<ExternalWindow>& world,
                    Screens screens)
{
    if (finished_)
        return;
    lastHost_ = host;
    // The engine gets a new world at most about four times a second and works with the last one in
    // between.
    if (now - lastWorld_ > 0.25) {
        lastWorld_ = now;
        syncWorld(world, screens);
    }
    const QDateTime wall = wall_();
    // leaving_ is not reset here, so the stop is sent once, on the first tick at or after
    // leaveAt_.
    if (!leaving_ && !(wall < leaveAt_)) {
        leaving_ = true;
        cat_stop(core_->h);
    }
    pose_ = core_->pose();
    const bool grounded = pose_.state == CatCore::State::ground;
    // The cat starts in the air, so the walk waits for the ground. If the time to leave comes
    // first, it is not ordered at all.
    if (!entryCommanded_ && !leaving_ && grounded) {
        entryCommanded_ = true;
        cat_walk_to(core_->h, 0, target_);
    }
    if (leaving_) {
        const auto [minX, maxX] = spanOf(screens.full);
        // Also waits for the ground, then heads for the nearer end of all screens together: with a
        // span from 0 to 3000, feet at 1000 go left.
        if (!walkingOff_ && grounded) {
            cat_walk_off(core_->h, 0, pose_.feet.x < (minX + maxX) / 2 ? -1 : 1);
            walkingOff_ = true;
        }
        // A whole cat width past the span, so that the cat is out of view before its windows are
        // hidden.
        if (walkingOff_ && (pose_.feet.x < minX - w_ || pose_.feet.x > maxX + w_)) {
            finish();
            return;
        }
        // Ends the visit even if the cat never landed or was held up on its way out.
        if (wall > giveUpAt_) {
            finish();
            return;
        }
    } else {
        // Only a cat that stays gets new ideas, which could otherwise disturb the walk off.
        // Subtracting from `top` turns the host's screen y into the engine's.
        act_ = host ? cat_think(core_->h, 1, dt, host->x, core_->top - host->y) : cat_think(core_->h, 0, dt, 0, 0);
    }
    cat_param(core_->h, CAT_P_WIDTH, w_);
    cat_param(core_->h, CAT_P_HEIGHT, h_);
    cat_step(core_->h, dt);
    pose_ = core_->pose();
    render(now);
}

void GuestCat::render(double now)
{
    const char* name = GuestLook::animation(pose_.state, pose_.moving, act_);
    // The clock restarts only when the name changes; a name without an animation is looked up
    // again on each call but keeps its start time.
    if (anim_ != name || !animation_) {
        if (anim_ != name) {
            anim_ = name;
            animStart_ = now;
        }
        const auto it = animations_.find(anim_);
        animation_ = it == animations_.end() ? nullptr : &it->second;
    }
    if (!animation_ || animation_->frames.empty())
        return;
    const auto count = animation_->frames.size();
    const double elapsed = std::max(now - animStart_, 0.0);
    const double steps = std::floor(animation_->fps * elapsed);
    // At 8 frames a second, 0.55 s gives 4.4, floored to 4, and with 3 frames index 1. The negated
    // test also sends infinity and values that are not numbers to frame 0, since casting them
    // would be undefined.
    const auto index = count < 2 || !(steps < 1e15) ? std::size_t(0) : std::size_t(steps) % count;
    const CatBehavior::Placement p =
        CatBehavior::placement(pose_.feet, pose_.center, pose_.angle, pose_.sx, pose_.sy, w_, h_);
    window_->place(p.rect);
    window_->show(animation_->frames[index], pose_.flip, palette_, pixel_, p.rot);
    // Centred over the head: a tag 80 wide above a head at x 500 is placed at x 460, 2 points
    // higher than the head.
    const Rect& tag = label_->screenFrame();
    label_->placeAt(Point{pose_.head.x - tag.width / 2, pose_.head.y + 2});
}
