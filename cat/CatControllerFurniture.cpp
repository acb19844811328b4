// The cat's use of desktop furniture: heading for an item, then sleeping on
// it, hiding in it or using it as a litter box.
#include "cat/CatController.h"

#include "cat/BubbleWindow.h"
#include "cat/CatBehavior.h"
#include "cat/FurnitureManager.h"
#include "cat/FurnitureUse.h"
#include "config/L10n.h"

using Kind = CatActivity::Kind;

std::optional<CatController::FurnitureGoal> CatController::furnitureCandidate()
{
    const std::vector<FurnitureManager::Visible> found =
        FurnitureUse::candidates(FurnitureManager::shared().visible(), windows_, pose_.support);
    if (found.empty())
        return std::nullopt;
    const auto& pick = found[std::size_t(QRandomGenerator::global()->bounded(int(found.size())))];
    // The deadline of 0 is a placeholder; chooseAmbient() sets the real one, 25 s ahead, when it
    // takes the goal.
    return FurnitureGoal{pick.id, pick.use, pick.box, 0};
}

void CatController::tickFurniture(const FurnitureGoal& g, double now)
{
    const FurnitureGoal goal = g; // the field may be cleared below
    // Looked up afresh on each call, so a moved item is followed and one that is gone reaches
    // headFor() as no frame.
    const auto item = FurnitureManager::shared().item(goal.box);
    const FurnitureUse::Step step = FurnitureUse::headFor(
        goal.box, goal.until, item ? std::optional<Rect>(item->frame) : std::nullopt, pose_, now, lastFurnitureTry_);
    switch (step.kind) {
    case FurnitureUse::Step::wait:
        return;
    case FurnitureUse::Step::giveUp:
        furnitureGoal_.reset();
        setActivity(Kind::sit, 2);
        return;
    case FurnitureUse::Step::walk:
        // The time of this try paces the next one: nextChange() wakes the loop retrySeconds after
        // it.
        lastFurnitureTry_ = now;
        cat_walk_to(core_.h, 0, step.x);
        return;
    case FurnitureUse::Step::hop:
        lastFurnitureTry_ = now;
        cat_hop_to(core_.h, step.x, core_.top - step.y);
        return;
    case FurnitureUse::Step::arrived:
        break;
    }
    // Cleared before the use begins, or decide() would keep coming back here instead of moving on
    // to the toilet steps or the activity's end.
    furnitureGoal_.reset();
    cat_stop(core_.h);
    switch (FurnitureUse::useOf(goal.use)) {
    case FurnitureUse::Use::rest:
        setActivity(Kind::sleep, CatBehavior::uniform(*QRandomGenerator::global(), 25, 70));
        break;
    case FurnitureUse::Use::hide:
        hide(goal.id, now);
        break;
    case FurnitureUse::Use::toilet:
        startToilet(goal.box);
        break;
    }
}

void CatController::hide(const QString& id, double now)
{
    hiddenIn_ = HiddenIn{id, now + CatBehavior::uniform(*QRandomGenerator::global(), 8, 16)};
    bubble_->dismiss();
    window_->setAlphaValue(0);
    FurnitureManager::shared().setOccupied(id, true);
    // Endless, because hiddenIn_ holds the end of the stay: tickHidden() ends it after 8 to 16 s,
    // or sooner if the furniture goes.
    setActivity(Kind::idle, endless);
}

void CatController::tickHidden(double now)
{
    if (pose_.state == CatCore::State::ground && pose_.moving != 0)
        cat_stop(core_.h);
    // Still standing on furniture (a stowed item drops the cat).
    if (!(now > hiddenIn_->until) && FurnitureManager::shared().item(pose_.support))
        return;
    unhide();
}

// The first step is set here and the rest are queued: 3.5 s of sit, then 2.5 s of groom and 2.5 s
// of sit, 8.5 s in all. tickToilet() compares the cat's support with toiletBox_.
void CatController::startToilet(int box)
{
    toiletBox_ = box;
    toiletSteps_ = {{Kind::groom, 2.5, QStringLiteral("bubble.toilet.dig")},
                    {Kind::sit, 2.5, QStringLiteral("bubble.toilet")}};
    setActivity(Kind::sit, 3.5);
    sayLine(L10n::t(QStringLiteral("bubble.toilet.push")), 3);
}

// True means the toilet has claimed the frame and decide() stops there. Once the last step is
// taken the queue is empty, so that step's activity runs out under decide()'s ordinary rules.
bool CatController::tickToilet(double now)
{
    if (toiletSteps_.empty())
        return false;
    if (pose_.state == CatCore::State::ground && pose_.support == toiletBox_) {
        if (!(now > activityUntil_))
            return true;
        // Copied, since the erase destroys the element.
        const ToiletStep step = toiletSteps_.front();
        toiletSteps_.erase(toiletSteps_.begin());
        setActivity(step.act, step.seconds);
        sayLine(L10n::t(step.bubble), step.seconds);
        return true;
    }
    // Left the box, or held fast somewhere.
    toiletSteps_.clear();
    return false;
}

const std::vector<ExternalWindow>& CatController::furnitureBoxes() const
{
    return FurnitureManager::shared().boxes();
}

bool CatController::isFurnitureBox(int box) const
{
    // Negative numbers stand for no box and are turned away before the lookup.
    return box >= 0 && FurnitureManager::shared().item(box).has_value();
}
