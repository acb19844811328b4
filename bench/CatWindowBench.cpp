// One frame of the cat's drawing as the main loop runs it, 60 times a second:
// place the window, show the frame, let the bubble follow the head. Reports the
// heap allocations per frame, which should be zero while nothing changes, and
// with the cat walking (the window moves every few frames).
#include "cat/BubbleWindow.h"
#include "cat/CatWindow.h"
#include "config/SpriteRenderer.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {

using testsupport::allocations;

struct Scene {
    CatWindow cat;
    BubbleWindow bubble;
    Palette palette = SpriteRenderer::shared().sheet().coats.begin()->second;
    QString frame = QStringLiteral("sit");

    Scene()
    {
        frameAt(100);
        cat.orderFrontRegardless();
        bubble.say(QStringLiteral("mew"), {}, 1e9);
        QCoreApplication::processEvents();
    }
    void frameAt(double x)
    {
        cat.place({x, 100, 96, 64});
        cat.show(frame, false, palette, 4, 0);
        bubble.follow({x + 48, 164});
    }
};

void BM_FrameStill(benchmark::State& state)
{
    Scene scene;
    scene.frameAt(200.25);
    const long before = allocations;
    for (auto _ : state)
        scene.frameAt(200.25);
    state.counters["allocs/frame"] = double(allocations - before) / double(state.iterations());
}
BENCHMARK(BM_FrameStill);

// Walking at 60 points a second: a whole-point move every frame.
void BM_FrameWalking(benchmark::State& state)
{
    Scene scene;
    double x = 100;
    const long before = allocations;
    for (auto _ : state) {
        x += 1.0;
        if (x > 900)
            x = 100;
        scene.frameAt(x);
    }
    state.counters["allocs/frame"] = double(allocations - before) / double(state.iterations());
}
BENCHMARK(BM_FrameWalking);

} // namespace
