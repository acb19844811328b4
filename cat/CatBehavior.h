#pragma once
// The cat controller's pure rules: which animation fits the body and the
// activity, where a window hop lands, which ambient choice a draw picks and the
// rectangle a pose is drawn in. No Qt event loop, no windows.
#include "cat/CatActivity.h"
#include "platform/ExternalWindow.h"
#include "platform/Geometry.h"

#include <QString>

#include <optional>
#include <span>

class QRandomGenerator;

namespace CatBehavior {

// Uniform draw in [lo, hi].
double uniform(QRandomGenerator& rng, double lo, double hi);

// The animation for the engine's body state (CAT_S_*), its motion (0 still,
// 1 walking or climbing, 2 running) and the activity.
const char* animationFor(int state, int moving, const CatActivity& activity);

// Index of the first weight that exceeds r, subtracting as it goes; 0 when
// rounding leaves none.
int pickWeighted(std::span<const double> weights, double r);

struct HopInput {
    std::span<const ExternalWindow> windows; // front to back
    std::span<const Rect> visibleFrames; // screens, platform order
    std::span<const Rect> fullFrames;
    int mainScreen = 0; // index into the frames, -1 when there is no screen
    Point feet;
    int support = -1; // box id stood on, -1 floor, -2 not on the ground
    double catW = 0;
    double catH = 0;
};

// Where a window hop should land (screen coordinates, y up), or nothing.
std::optional<Point> hopTarget(const HopInput& in, QRandomGenerator& rng);

// The cat's drawn rectangle for a pose and the renderer's quarter-turn code.
struct Placement {
    Rect rect;
    int rot = 0;
};
Placement placement(Point feet, Point center, double angle, double sx, double sy, double w, double h);

// Index of the first frame that contains p, or -1.
int screenContaining(std::span<const Rect> frames, Point p);

} // namespace CatBehavior
