// Construction, start, the public surface and the steps the controller's
// concerns share.
#include "cat/CatController.h"

#include "cat/BubbleWindow.h"
#include "cat/CatBehavior.h"
#include "cat/CatStore.h"
#include "cat/FurnitureManager.h"
#include "cat/Telemetry.h"
#include "cat/GuestCat.h"
#include "cat/VisitEngine.h"
#include "config/SharedConfig.h"
#include "platform/Platform.h"

#include <QTimer>

#include <chrono>

namespace {

quint32 randomSeed()
{
    quint32 seed = 0;
    while (seed == 0)
        seed = QRandomGenerator::global()->generate();
    return seed;
}

// The clock tests set; none: the steady clock.
std::function<double()>& clockOverride()
{
    static std::function<double()> clock;
    return clock;
}

} // namespace

void CatController::setClock(std::function<double()> clock)
{
    clockOverride() = std::move(clock);
}

double CatController::mediaTime()
{
    if (const auto& clock = clockOverride())
        return clock();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

CatController::CatController()
    : CatController(SharedConfig::behavior())
{
}

CatController::CatController(const BehaviorConfig& behavior)
    : window_(std::make_unique<CatWindow>())
    , bubble_(std::make_unique<BubbleWindow>())
    , store_(CatStore::shared())
    , cfg_(behavior)
    , sheet_(SharedConfig::sprites())
    , telemetry_(Telemetry::shared())
    , core_(randomSeed(), cfg_)
    , pose_(core_.pose())
    , budget_(cfg_.annoyBudget, mediaTime(), 1, *QRandomGenerator::global())
    , lastTick_(mediaTime())
{
    window_->catView()->setDelegate(this);
    lastStage_ = store_.stage().id;
    for (const auto& [name, a] : sheet_.animations) {
        Animation& mine = animations_[name];
        mine.fps = a.fps;
        for (const std::string& frame : a.frames)
            mine.frames.push_back(QString::fromStdString(frame));
    }
    const auto it = animations_.find(anim_);
    animation_ = it == animations_.end() ? nullptr : &it->second;
}

CatController::~CatController()
{
    if (following_)
        Platform::windowServer().onChanges = nullptr;
}

double CatController::catW() const
{
    return cfg_.motion.pixelScale * store_.scale() * double(sheet_.width);
}

double CatController::catH() const
{
    return cfg_.motion.pixelScale * store_.scale() * double(sheet_.height);
}

double CatController::personalityMultiplier() const
{
    const auto it = cfg_.personalities.find(store_.personality().toStdString());
    return it == cfg_.personalities.end() ? 1.0 : it->second.cycleMultiplier;
}

void CatController::start()
{
    const double now = mediaTime();
    budget_ = AnnoyBudget(cfg_.annoyBudget, now, personalityMultiplier(), *QRandomGenerator::global());
    readScreens();
    WindowServer& server = Platform::windowServer();
    if (pacing_ == Pacing::onChange && server.startFollowing()) {
        following_ = true;
        server.onChanges = [this] { wake(); };
    }
    syncWorld();
    const int main = mainScreen();
    if (main >= 0) {
        const Rect& v = visibleFrames_[std::size_t(main)];
        cat_place(core_.h, v.midX(), core_.top - (v.maxY() - 40));
        pose_ = core_.pose();
    }
    window_->setHiddenFromScreenShare(store_.hideInScreenShare());
    // The window's input region is the cat's opaque pixels, so the X server
    // itself lets clicks through everywhere else, and while the cat is held
    // the press's implicit grab brings every drag to it. No pointer query per
    // frame is needed for that.
    window_->setIgnoresMouseEvents(false);
    window_->orderFrontRegardless();

    Screens& screens = Platform::screens();
    spaceObserver_ = connect(&screens, &Screens::desktopChanged, this, [this] {
        spaceChanged();
        wake();
    });
    screenObserver_ = connect(&screens, &Screens::screensChanged, this, [this] {
        readScreens();
        syncWorld();
        wake();
    });
    window_->catView()->installEventFilter(this);
    // Furniture put away under the hiding cat lets it out at once.
    connect(&FurnitureManager::shared(), &FurnitureManager::placedChanged, this, [this] { wake(); });

    // Exactly 60 frames a second while anything moves (the kernel's timer
    // keeps fractions of a millisecond); paced on change, a single shot set
    // after every frame. Qt's menus and drags run nested event loops that keep
    // serving it.
    timer_ = new FrameTimer(this);
    connect(timer_, &FrameTimer::timeout, this, [this] { tick(); });
    if (pacing_ == Pacing::everyFrame)
        timer_->startRepeating(1.0 / 60);
    else
        timer_->startOnce(0);

    if (!store_.onboardingDone())
        QTimer::singleShot(3000, this, [this] { onboarding(); });
}

void CatController::stop()
{
    if (timer_)
        timer_->stop();
}

// Shared steps ---------------------------------------------------------------

void CatController::setActivity(const Activity& a, double seconds)
{
    const bool wasAsleep = activity_.is(Activity::Kind::sleep);
    activity_ = a;
    activityUntil_ = mediaTime() + seconds;
    wake();
    const bool asleep = activity_.is(Activity::Kind::sleep);
    if (wasAsleep != asleep && onSleepChange)
        onSleepChange(asleep);
}

void CatController::sayLine(const QString& text, double seconds)
{
    if (bubble_->hasChoices() || bubble_->isTalking())
        return;
    bubble_->say(text, {}, seconds);
    bubble_->follow(pose_.head);
    wake();
}

void CatController::endAnnoy()
{
    if (!activity_.is(Activity::Kind::annoy))
        return;
    pushTarget_.reset();
    keys_.clear();
    walkWindow_.reset();
    cat_unfix(core_.h);
    cat_stop(core_.h);
    setActivity(Activity::Kind::idle, 1);
}

void CatController::unhide()
{
    if (!hiddenIn_)
        return;
    const QString id = hiddenIn_->id;
    hiddenIn_.reset();
    window_->setAlphaValue(1);
    FurnitureManager::shared().setOccupied(id, false);
    setActivity(Activity::Kind::sit, 3);
}

// Screens -----------------------------------------------------------------------

int CatController::mainScreen() const
{
    // The platform lists the primary screen first.
    return visibleFrames_.empty() ? -1 : 0;
}
