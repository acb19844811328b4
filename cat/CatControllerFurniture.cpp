// The cat's use of desktop furniture. There is no furniture yet: no boxes, no
// goals, no hiding places.
#include "cat/CatController.h"

void CatController::tickHidden(double)
{
    unhide();
}

void CatController::tickFurniture(const FurnitureGoal&, double)
{
    furnitureGoal_.reset();
}

bool CatController::tickToilet(double)
{
    return false;
}

std::optional<CatController::FurnitureGoal> CatController::furnitureCandidate()
{
    return std::nullopt;
}

const std::vector<ExternalWindow>& CatController::furnitureBoxes() const
{
    static const std::vector<ExternalWindow> none;
    return none;
}

bool CatController::isFurnitureBox(int) const
{
    return false;
}
