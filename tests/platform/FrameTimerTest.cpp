#include "platform/FrameTimer.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

TEST(FrameTimer, RepeatsAtSixtyAFrameAndFiresOnceWhenAsked)
{
    FrameTimer timer;
    int fired = 0;
    QObject::connect(&timer, &FrameTimer::timeout, [&] { ++fired; });

    // Sixty a second exactly: no whole-millisecond rounding to 16 ms.
    timer.startRepeating(1.0 / 60);
    EXPECT_TRUE(timer.isRepeating());
    EXPECT_DOUBLE_EQ(timer.period(), 1.0 / 60);
    EXPECT_GT(timer.remaining(), 0.0);
    EXPECT_LE(timer.remaining(), 1.0 / 60 + 1e-9);
    EXPECT_TRUE(testsupport::waitUntil([&] { return fired >= 5; }, 3000));

    // A single shot fires once and leaves the timer idle.
    timer.startOnce(0);
    EXPECT_FALSE(timer.isRepeating());
    fired = 0;
    EXPECT_TRUE(testsupport::waitUntil([&] { return fired == 1; }, 3000));
    testsupport::waitUntil([] { return false; }, 100);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());

    // A stopped timer stays silent, also when it was due at once.
    timer.startOnce(0.05);
    timer.stop();
    testsupport::waitUntil([] { return false; }, 150);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timer.remaining(), 0.0);
}
