/*
 * Turns raw mouse events into gestures for the delegate. A press starts the drag samples, drags
 * add to them, and the release turns them into a throw velocity. Moves go through a separate
 * tracker, which measures the distance rubbed.
 */
#include "cat/CatGestures.h"

#include <cmath>

void DragTracker::begin(Point p, double time)
{
    samples_[0] = {p, time};
    count_ = 1;
}

void DragTracker::add(Point p, double time)
{
    // When full, the samples shift down by one, so index 0 stays the oldest, which finish relies
    // on.
    if (count_ == maxSamples) {
        for (std::size_t i = 1; i < maxSamples; ++i)
            samples_[i - 1] = samples_[i];
        --count_;
    }
    samples_[count_++] = {p, time};
}

Vector DragTracker::finish()
{
    Vector v;
    if (count_ > 0) {
        const Sample& a = samples_[0];
        const Sample& b = samples_[count_ - 1];
        const double dt = b.time - a.time;
        // From x = 0 to x = 50 in 0.1 seconds gives 500 points per second.
        if (dt > 0.01)
            v = {(b.point.x - a.point.x) / dt, (b.point.y - a.point.y) / dt};
    }
    count_ = 0;
    return v;
}

std::optional<double> RubTracker::move(Point p)
{
    std::optional<double> d;
    if (last_)
        d = std::hypot(p.x - last_->x, p.y - last_->y);
    last_ = p;
    return d;
}

void CatGestures::press(Point p, double time, int clickCount)
{
    // The second press of a double click picks nothing up and starts no samples.
    if (clickCount == 2) {
        if (delegate)
            delegate->catDoubleClicked();
        return;
    }
    drag_.begin(p, time);
    if (delegate)
        delegate->catPickedUp(p);
}

void CatGestures::drag(Point p, double time)
{
    drag_.add(p, time);
    if (delegate)
        delegate->catDragged(p);
}

void CatGestures::release()
{
    const Vector v = drag_.finish();
    if (delegate)
        delegate->catReleased(v);
}

void CatGestures::move(Point p)
{
    const std::optional<double> d = rub_.move(p);
    if (d && delegate)
        delegate->catRubbed(*d);
}
