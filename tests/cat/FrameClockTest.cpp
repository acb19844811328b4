// The frame timer's pacing: whole-millisecond waits that keep an exact 60 Hz.
#include "cat/FrameClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A fresh clock whose timer fires `late` ms after each wait it was given;
// returns when the n-th frame starts.
double runFrames(int n, double late)
{
    FrameClock clock;
    double now = 1000;
    for (int i = 0; i < n; ++i)
        now += clock.next(now) + late;
    return now - 1000;
}

TEST(FrameClock, SixtyFramesTakeOneSecond)
{
    for (double late : {0.0, 0.3, 0.9}) {
        // A timer of 16 ms would make this 960 ms (62.5 frames a second).
        EXPECT_NEAR(runFrames(60, late), 1000, 1.5) << "late " << late;
        EXPECT_NEAR(runFrames(600, late), 10000, 1.5) << "late " << late;
    }
}

TEST(FrameClock, WaitsAreSixteenOrSeventeenMilliseconds)
{
    FrameClock clock;
    double now = 0;
    for (int i = 0; i < 120; ++i) {
        const int wait = clock.next(now);
        EXPECT_TRUE(wait == 16 || wait == 17) << wait;
        now += wait;
    }
}

TEST(FrameClock, ALateFrameStartsAFreshGridInsteadOfHurrying)
{
    FrameClock clock;
    double now = 0;
    now += clock.next(now);
    now += 250; // a long stall (a busy machine, a nested loop that blocked)
    EXPECT_GE(clock.next(now), 16);
    // A little late is made up on the next wait.
    FrameClock steady;
    const int first = steady.next(0);
    EXPECT_EQ(steady.next(first + 5), int(std::lround(2 * 1000.0 / 60 - (first + 5))));
}

} // namespace
