// Needs, growth, journeys, treats and the first-run questions. The needs and
// the age move only while the user is at the computer and the cat is not put
// to sleep.
#include "cat/CatController.h"

#include "cat/BubbleWindow.h"
#include "cat/CatBehavior.h"
#include "cat/CatStore.h"
#include "cat/LifeRecord.h"
#include "cat/Permissions.h"
#include "cat/Telemetry.h"
#include "config/L10n.h"
#include "platform/Platform.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

using Kind = CatActivity::Kind;

namespace {

// How often the active time reaches the store (and the stage is checked).
constexpr double flushSeconds = 5;
// Sleep lowers sleepiness by this much per second.
constexpr double sleepRelief = 0.02 / 60;

} // namespace

// Moves the needs by the elapsed seconds dt, each kept between 0 and 1 by its own limit, and
// gathers active time for the store.
void CatController::grow(double dt, double now)
{
    if (!userActive_ || forcedSleep_)
        return;
    // Active time is gathered here because every setActiveSeconds writes to the defaults and sends
    // signals, too much for each call.
    pendingActive_ += dt;
    // Rates are per hour: with hungerPerHour 0.5, a dt of 36 seconds is 0.01 hours and adds 0.005.
    const double h = dt / 3600;
    const BehaviorConfig::Needs& n = cfg_.needs;
    store_.setHunger(std::min(store_.hunger() + h * n.hungerPerHour, 1.0));
    store_.setBoredom(std::min(store_.boredom() + h * n.boredomPerHour, 1.0));
    // At sleepRelief a full sleepiness of 1 takes 3000 seconds, or 50 minutes, of sleep to reach
    // 0.
    if (activity_.is(Kind::sleep))
        store_.setSleepy(std::max(store_.sleepy() - dt * sleepRelief, 0.0));
    else
        store_.setSleepy(std::min(store_.sleepy() + h * n.sleepyPerHour, 1.0));

    if (now - lastFlush_ <= flushSeconds)
        return;
    lastFlush_ = now;
    store_.setActiveSeconds(store_.activeSeconds() + pendingActive_);
    pendingActive_ = 0;

    // The stage follows from the stored active seconds, so it can only have moved after the flush
    // above.
    const std::string stage = store_.stage().id;
    if (stage == lastStage_)
        return;
    lastStage_ = stage;
    const QString id = QString::fromStdString(stage);
    telemetry_.track(QStringLiteral("stage_up"), id);
    sayLine(QString(QChar(0x2728)) + QLatin1Char(' ') + L10n::t(QStringLiteral("stage.") + id), 3);
}

void CatController::startJourney()
{
    // A journey starts on foot, so a call in any other state does nothing.
    if (pose_.state != CatCore::State::ground)
        return;
    int s = CatBehavior::screenContaining(fullFrames_, pose_.feet);
    if (s < 0)
        s = mainScreen();
    // No screen to walk off: the cat waits for one.
    if (s < 0)
        return;
    const Rect& f = fullFrames_[std::size_t(s)];
    setActivity(Kind::journey, endless);
    const double x = pose_.feet.x;
    // The cat leaves by the nearer side: on a screen from 0 to 1000, x = 300 gives -1, the left.
    // In the exact middle it goes right.
    cat_walk_off(core_.h, 1, x - f.minX() < f.maxX() - x ? -1 : 1);

    const QString farewell = L10n::t(QStringLiteral("bubble.journey"));
    // The summary has to be made now, since completeJourney sets talks and feeds back to 0.
    const std::optional<QString> summary = LifeRecord::summary(store_.talks(), store_.feeds(), L10n::lang());
    if (summary)
        sayLine(*summary + QLatin1Char('\n') + farewell, 8);
    else
        sayLine(farewell, 5);
}

// Ends the old life in the store and puts the new cat on the main screen. Without a screen it
// returns before anything is changed, so a later call can still finish the journey.
void CatController::finishJourney()
{
    const int main = mainScreen();
    // Nowhere to put the new cat: the journey goes on until a screen appears.
    if (main < 0)
        return;
    store_.completeJourney();
    // Read after completeJourney, so the number reported is that of the new life.
    telemetry_.track(QStringLiteral("rebirth"), QString::number(store_.life()));
    // Taking over the new life's stage here keeps grow from announcing the return to an early
    // stage as growth.
    lastStage_ = store_.stage().id;

    const Rect& v = visibleFrames_[std::size_t(main)];
    cat_place(core_.h, v.midX(), core_.top - (v.maxY() - 20));
    // The pose is read again because cat_place moved the cat in the core only.
    pose_ = core_.pose();
    setActivity(Kind::idle, 2);
    // Equality, not at least: the special line belongs to the journey that brings the album to
    // this size, and later ones get the usual greeting.
    if (store_.album().size() == cfg_.growth.lives)
        sayLine(L10n::t(QStringLiteral("bubble.ninth")), 6);
    else
        sayLine(L10n::t(QStringLiteral("bubble.hello")), 3);
}

void CatController::feed()
{
    // A cat that is hardly hungry refuses, and neither the feed count nor its activity changes.
    if (store_.hunger() < 0.1) {
        sayLine(L10n::t(QStringLiteral("bubble.full")), 3);
        return;
    }
    endAnnoy();
    // Relief larger than the hunger stops at 0: 0.3 less 0.5 gives 0, not -0.2.
    store_.setHunger(std::max(store_.hunger() - cfg_.needs.feedHungerRelief, 0.0));
    store_.setFeeds(store_.feeds() + 1);
    cat_stop(core_.h);
    setActivity(Kind::eat, 4);
    sayLine(L10n::t(QStringLiteral("bubble.yum")), 3);
    telemetry_.track(QStringLiteral("feed"));
}

void CatController::skinChanged()
{
    telemetry_.track(QStringLiteral("skin_change"), store_.equippedSkin().value_or(store_.coat()));
}

void CatController::onboarding()
{
    // The answers may be clicked after the controller is gone. The guarded pointer is then null
    // and the callbacks do nothing.
    QPointer<CatController> self(this);
    const QList<BubbleWindow::Choice> choices{
        {L10n::t(QStringLiteral("bubble.yes")),
         [self] {
             if (!self)
                 return;
             self->store_.setTelemetryEnabled(true);
             self->askPermission();
         }},
        {L10n::t(QStringLiteral("bubble.no")),
         [self] {
             if (!self)
                 return;
             self->store_.setTelemetryEnabled(false);
             self->telemetry_.optOut();
             self->askPermission();
         }},
    };
    bubble_->say(L10n::t(QStringLiteral("bubble.telemetry")), choices, 3);
    bubble_->follow(pose_.head);
}

void CatController::askPermission()
{
    // Marked done before the permission question, so putting that one off does not bring the
    // first-run questions back.
    store_.setOnboardingDone(true);
    askAccessibility();
}

void CatController::askAccessibility()
{
    if (Platform::accessibility().isTrusted())
        return;
    // With this as the context, the timer is dropped if the controller is destroyed within the 400
    // ms.
    QTimer::singleShot(400, this, [this] {
        const QList<BubbleWindow::Choice> choices{
            {L10n::t(QStringLiteral("bubble.openSettings")), [] { Permissions::requestAccessibility(); }},
            {L10n::t(QStringLiteral("bubble.later")), {}},
        };
        bubble_->say(L10n::t(QStringLiteral("bubble.permission")), choices, 3);
        bubble_->follow(pose_.head);
    });
}
