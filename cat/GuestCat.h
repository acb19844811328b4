#pragma once
// A friend's cat visiting this desktop: its own engine body driven by the
// engine's guest brain (fed with the host cat's feet so the two can play), its
// own cat window that ignores the mouse, and a name tag over its head. It
// walks in from a side edge and, from 3 seconds before the stay ends, walks off
// the nearer side of the screens. Main thread only, inside the cat's loop.
#include "cat/CatWindow.h"
#include "cat/Guest.h"
#include "cat/GuestLabelWindow.h"
#include "cat_core/host/CatCore.h"
#include "config/BehaviorConfig.h"
#include "config/SkinCatalog.h"
#include "config/SpriteSheet.h"
#include "platform/ExternalWindow.h"
#include "platform/Geometry.h"

#include <QDateTime>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GuestCat {
public:
    // The screens as the cat's loop keeps them: visible and full frames, the
    // primary screen first.
    struct Screens {
        const std::vector<Rect>& visible;
        const std::vector<Rect>& full;
    };
    // What a guest cat is made of; the program's shared configuration by default.
    struct Setup {
        const SpriteSheet* sheet = nullptr;
        const SkinCatalog* skins = nullptr;
        const BehaviorConfig* behavior = nullptr;
        std::function<QDateTime()> wallClock;      // none: the system clock
        std::function<bool()> enterFromRight;      // none: a fair coin
    };

    GuestCat(const Guest& guest, bool hiddenFromScreenShare, Screens screens);
    GuestCat(const Guest& guest, bool hiddenFromScreenShare, Screens screens, Setup setup);
    GuestCat(const GuestCat&) = delete;
    GuestCat& operator=(const GuestCat&) = delete;
    ~GuestCat();

    // One frame: `now` on the media clock, `dt` at most 0.05 s, `host` the
    // host cat's feet when it can play, `world` the other windows front to back
    // followed by the furniture.
    void tick(double now, double dt, std::optional<Point> host, const std::vector<ExternalWindow>& world,
              Screens screens);

    // Ends the guest at once (a newer arrival replaces it).
    void finish();

    bool finished() const { return finished_; }
    const Guest& guest() const { return guest_; }
    CatWindow& window() { return *window_; }
    GuestLabelWindow& label() { return *label_; }
    const Palette& palette() const { return palette_; }
    std::uint32_t seed() const { return seed_; }
    const CatCore::Pose& pose() const { return pose_; }
    const std::string& animation() const { return anim_; }
    double width() const { return w_; }
    double height() const { return h_; }
    bool leaving() const { return leaving_; }
    bool walkingOff() const { return walkingOff_; }
    // Where the entry walk heads (screen x), and the side it came in from.
    double entryTarget() const { return target_; }
    int entryDirection() const { return direction_; }
    // The host point of the last frame (none: the guest played alone).
    const std::optional<Point>& lastHost() const { return lastHost_; }

private:
    struct Animation {
        double fps = 0;
        std::vector<QString> frames;
    };

    void syncWorld(const std::vector<ExternalWindow>& world, Screens screens);
    void render(double now);

    Guest guest_;
    const SpriteSheet& sheet_;
    const BehaviorConfig& cfg_;
    std::function<QDateTime()> wall_;
    std::unique_ptr<CatWindow> window_;
    std::unique_ptr<GuestLabelWindow> label_;
    Palette palette_;
    std::uint32_t seed_ = 1;
    std::unique_ptr<CatCore> core_;
    CatCore::Pose pose_;
    double pixel_ = 1;
    double w_ = 0;
    double h_ = 0;
    std::string anim_ = "idle";
    double animStart_ = 0;
    std::uint32_t act_ = 0;
    bool finished_ = false;
    bool leaving_ = false;
    bool walkingOff_ = false;
    bool entryCommanded_ = false;
    double lastWorld_ = -10;
    double target_ = 0;
    int direction_ = 1;
    std::optional<Point> lastHost_;
    QDateTime leaveAt_;  // until - 3 s
    QDateTime giveUpAt_; // until + 25 s
    std::map<std::string, Animation> animations_;
    const Animation* animation_ = nullptr;
};
