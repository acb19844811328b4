#pragma once
// What the cat's sprite view makes of the mouse: pick-up, drag, release with a
// throw velocity, rubbing and double click, reported to a CatViewDelegate.
// Plain rules without Qt, so they run in tests without a display.
#include "platform/Geometry.h"

#include <array>
#include <cstddef>
#include <optional>

// A velocity in points per second, screen coordinates (y up).
struct Vector {
    double dx = 0;
    double dy = 0;
    friend bool operator==(const Vector&, const Vector&) = default;
};

// Receives the cat view's gestures; points are screen coordinates (y up). The
// view does not own its delegate: whoever sets it clears it before going away
// (the cat controller owns the window, so it outlives the view anyway).
class CatViewDelegate {
public:
    virtual void catPickedUp(Point at) = 0;
    virtual void catDragged(Point at) = 0;
    virtual void catReleased(Vector velocity) = 0;
    virtual void catRubbed(double distance) = 0;
    virtual void catDoubleClicked() = 0;

protected:
    ~CatViewDelegate() = default;
};

// The latest pointer samples of one press. The throw velocity is the average
// over the kept samples (at most the last five drag intervals).
class DragTracker {
public:
    static constexpr std::size_t maxSamples = 6;
    struct Sample {
        Point point;
        double time = 0; // seconds
    };

    // A press: the samples start over with this one.
    void begin(Point p, double time);
    // A drag: appended; beyond maxSamples the oldest is dropped.
    void add(Point p, double time);
    // A release: the velocity from the first to the last kept sample (zero when
    // they are 0.01 s apart or less, or there are none); the samples are emptied.
    Vector finish();

    std::size_t count() const { return count_; }
    const Sample& at(std::size_t i) const { return samples_[i]; }

private:
    std::array<Sample, maxSamples> samples_{};
    std::size_t count_ = 0;
};

// Pointer movement over the cat while no button is held.
class RubTracker {
public:
    // The distance since the previous move over the cat; nothing for the first
    // move after the pointer came onto the view.
    std::optional<double> move(Point p);
    // The pointer left the view.
    void exit() { last_.reset(); }

private:
    std::optional<Point> last_;
};

// The five gestures from raw events. Without a delegate the gestures are
// dropped, but the samples are still kept.
class CatGestures {
public:
    CatViewDelegate* delegate = nullptr;

    // clickCount is 2 for the second press of a double click.
    void press(Point p, double time, int clickCount);
    void drag(Point p, double time);
    void release();
    void move(Point p);
    void exit() { rub_.exit(); }

    const DragTracker& dragSamples() const { return drag_; }

private:
    DragTracker drag_;
    RubTracker rub_;
};
