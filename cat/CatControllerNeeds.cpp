// Needs, growth, journeys, treats and the first-run questions. The cat does not
// age yet: its needs and its age stay as the store holds them.
#include "cat/CatController.h"

void CatController::grow(double, double)
{
}

void CatController::startJourney()
{
}

void CatController::finishJourney()
{
}

void CatController::feed()
{
}

void CatController::skinChanged()
{
}

void CatController::onboarding()
{
}
