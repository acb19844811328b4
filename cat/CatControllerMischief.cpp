// Mischief. No act runs yet: when one is due the schedule moves on without it.
#include "cat/CatController.h"

void CatController::startAnnoy(double now)
{
    budget_.consume(now, *QRandomGenerator::global());
}

void CatController::runAnnoy(const QString&, double)
{
    endAnnoy();
}
