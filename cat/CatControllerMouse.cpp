// Mouse gestures on the cat: pick-up, drag, release and double click. Petting
// and the effect of a throw on the needs come with the needs.
#include "cat/CatController.h"

void CatController::catPickedUp(Point at)
{
    endAnnoy();
    wantWalk_.reset();
    cat_grab(core_.h, at.x, core_.top - at.y);
    pose_ = core_.pose();
    animStart_ = mediaTime();
}

void CatController::catDragged(Point at)
{
    cat_drag(core_.h, at.x, core_.top - at.y);
}

void CatController::catReleased(Vector velocity)
{
    cat_release(core_.h, velocity.dx, -velocity.dy);
    setActivity(Activity::Kind::idle, 1);
}

void CatController::catRubbed(double)
{
}

void CatController::catDoubleClicked()
{
    if (onDoubleClick)
        onDoubleClick();
}
