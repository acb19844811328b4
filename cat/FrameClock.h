#pragma once
// Paces a repeating frame at an exact rate with a timer that counts whole
// milliseconds: each wait runs to the next deadline of a fixed grid, so sixty
// frames take one second (waits of 16 and 17 ms), and a frame late by more
// than a period starts a new grid rather than hurrying to catch up.
#include <algorithm>
#include <cmath>

class FrameClock {
public:
    explicit FrameClock(double hz = 60) : period_(1000.0 / hz) {}

    double periodMs() const { return period_; }

    // Milliseconds to wait from nowMs (a monotonic clock) to the next frame.
    int next(double nowMs)
    {
        if (!started_ || nowMs - deadline_ >= period_)
            deadline_ = nowMs;
        started_ = true;
        deadline_ += period_;
        return std::max(1, int(std::lround(deadline_ - nowMs)));
    }

private:
    double period_;
    double deadline_ = 0;
    bool started_ = false;
};
