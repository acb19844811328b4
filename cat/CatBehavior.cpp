/*
 * Works out animations, weighted picks, hop landings and drawn rectangles from the arguments
 * alone, keeping no state between calls. Randomness comes from the caller's generator, so the same
 * seed and input give the same result. Coordinates have y growing upwards: a window's maxY() is
 * the edge the cat stands on.
 */
#include "cat/CatBehavior.h"

#include "cat_core.h"

#include <QRandomGenerator>

#include <cmath>

namespace CatBehavior {

double uniform(QRandomGenerator& rng, double lo, double hi)
{
    // An empty or reversed range, or a NaN bound, returns lo without using up a draw.
    if (!(hi > lo))
        return lo;
    // generateDouble() is [0, 1); scaling by the next value above 1 makes hi reachable.
    const double t = std::min(rng.generateDouble() * (1.0 + 1e-12), 1.0);
    return lo + (hi - lo) * t;
}

const char* animationFor(int state, int moving, const CatActivity& activity)
{
    static constexpr const char *fall = "fall", *walk = "walk", *held = "held", *run = "run", *idle = "idle",
                                *sit = "sit", *groom = "groom", *sleep = "sleep", *sprawl = "sprawl";
    switch (state) {
    case CAT_S_AIR:
        return fall;
    case CAT_S_CLIMB:
        return walk;
    case CAT_S_HELD:
        return held;
    case CAT_S_FLYING:
        return run;
    default:
        break;
    }
    // Motion outranks the activity: a cat whose activity is sleep but whose body still walks is
    // drawn walking.
    if (moving == 2)
        return run;
    if (moving == 1)
        return walk;
    using K = CatActivity::Kind;
    switch (activity.kind) {
    case K::idle:
        return idle;
    case K::walk:
    case K::journey:
    case K::visit:
        return walk;
    case K::run:
        return run;
    case K::sit:
    case K::watch:
    case K::eat:
        return sit;
    case K::groom:
    case K::purr:
        return groom;
    case K::sleep:
        return sleep;
    case K::annoy:
        if (activity.act == QLatin1String("sprawl"))
            return sprawl;
        if (activity.act == QLatin1String("push_window") || activity.act == QLatin1String("keyboard_walk"))
            return walk;
        return sit;
    }
    return idle;
}

int pickWeighted(std::span<const double> weights, double r)
{
    // With weights 2, 3, 5 and r = 4, the first leaves r = 2 and the second exceeds it, so index 1
    // is picked. An empty list also gives 0, so callers must not index with it unchecked.
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (weights[i] > r)
            return int(i);
        r -= weights[i];
    }
    return 0;
}

int screenContaining(std::span<const Rect> frames, Point p)
{
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].contains(p))
            return int(i);
    return -1;
}

std::optional<Point> hopTarget(const HopInput& in, QRandomGenerator& rng)
{
    // One pass with reservoir sampling: a uniform choice among the candidates
    // without collecting them.
    std::optional<Point> chosen;
    int count = 0;
    for (std::size_t i = 0; i < in.windows.size(); ++i) {
        const ExternalWindow& w = in.windows[i];
        if (in.support >= 0 && w.id == quint32(in.support))
            continue;
        // For a cat 60 wide the window must be wider than 140.
        if (!(w.frame.width - 20 > 2 * in.catW))
            continue;
        // Probes just inside the middle of the top edge; the index found is reused for
        // visibleFrames, so both lists need the same order.
        const int s = screenContaining(in.fullFrames, {w.frame.midX(), w.frame.maxY() - 1});
        if (s < 0 || std::size_t(s) >= in.visibleFrames.size())
            continue;
        if (!(w.frame.maxY() + in.catH < in.visibleFrames[s].maxY()))
            continue;
        double x = in.feet.x + uniform(rng, -150, 150);
        // A window off to the side pulls x to its near end: feet at 1000 and a window from 1300
        // give 1330, still within the reach of 600.
        x = std::max(x, w.frame.minX() + 30);
        x = std::min(x, w.frame.maxX() - 30);
        if (!(std::abs(x - in.feet.x) < 600 && std::abs(w.frame.maxY() - in.feet.y) < 700))
            continue;
        const Point above{x, w.frame.maxY() + 2};
        bool covered = false;
        // Earlier entries lie in front, so even those rejected as targets can hide the landing
        // spot.
        for (std::size_t j = 0; j < i && !covered; ++j)
            covered = in.windows[j].frame.contains(above);
        if (covered)
            continue;
        ++count;
        // The third candidate replaces the choice with chance 1/3; the first survives with 1/2
        // times 2/3, also 1/3.
        if (count == 1 || rng.bounded(count) == 0)
            chosen = Point{x, w.frame.maxY()};
    }
    if (chosen)
        return chosen;
    if (in.support < 0)
        return std::nullopt;
    // Standing on a box with nothing else in reach: jump down to the floor.
    int s = screenContaining(in.fullFrames, in.feet);
    if (s < 0)
        s = in.mainScreen;
    if (s < 0 || std::size_t(s) >= in.visibleFrames.size())
        return std::nullopt;
    const Rect& v = in.visibleFrames[s];
    double x = in.feet.x + uniform(rng, -150, 150);
    x = std::max(x, v.minX() + in.catW);
    x = std::min(x, v.maxX() - in.catW);
    return Point{x, v.minY()};
}

Placement placement(Point feet, Point center, double angle, double sx, double sy, double w, double h)
{
    if (angle == 0)
        return {{feet.x - w * sx / 2, feet.y, w * sx, h * sy}, 0};
    // On its side the cat's width and height swap, and the feet touch a vertical edge. With w 40,
    // h 30, no scaling, feet.x 100 and center.y 200, a positive angle gives x 100 to 130, a
    // negative one 70 to 100, both with y 180 to 220.
    const double width = h * sy, height = w * sx;
    const double x = angle > 0 ? feet.x : feet.x - h * sy;
    return {{x, center.y - w * sx / 2, width, height}, angle > 0 ? 2 : 1};
}

} // namespace CatBehavior
