// The cat's loop as the program runs it, on in-memory screens and windows:
// how many frames it runs a second and the main thread's heap allocations per
// frame, asleep (the loop waits for changes) and in ordinary life (walks, sits,
// grooms; the decisions themselves may allocate, the frames between them not).
#include "cat/CatController.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/fake/FakeCallSensors.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindowServer.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

using testsupport::threadAllocations;

void runFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

struct World {
    World()
    {
        auto screens = std::make_unique<FakeScreens>();
        screens->list = {{Rect{0, 0, 1280, 800}, Rect{0, 0, 1280, 776}}};
        screens->conversion = ScreenSpace{Rect{0, 0, 1280, 800}};
        auto server = std::make_unique<FakeWindowServer>();
        server->list.currentDesktop = 0;
        server->follows = true;
        WindowDescription d;
        d.id = 77;
        d.pid = 4242;
        d.desktop = 0;
        d.client = Rect{300, 400, 700, 300};
        server->list.windows = {d};
        Platform::setScreens(std::move(screens));
        Platform::setWindowServer(std::move(server));
        Platform::setCallSensors(std::make_unique<FakeCallSensors>());
    }
    ~World()
    {
        Platform::setScreens(nullptr);
        Platform::setWindowServer(nullptr);
        Platform::setCallSensors(nullptr);
    }
};

void measure(benchmark::State& state, bool asleep)
{
    World world;
    CatController cat;
    cat.start();
    runFor(2000); // the drop-in and landing
    if (asleep) {
        cat.toggleForcedSleep();
        runFor(1000);
    }
    for (auto _ : state) {
        const std::uint64_t frames = cat.frames();
        const long before = threadAllocations;
        runFor(5000);
        const double ran = double(cat.frames() - frames);
        state.counters["frames/s"] = ran / 5;
        state.counters["allocs/frame"] = ran > 0 ? double(threadAllocations - before) / ran : 0;
    }
}

void BM_LoopAsleep(benchmark::State& state) { measure(state, true); }
BENCHMARK(BM_LoopAsleep)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LoopOrdinaryLife(benchmark::State& state) { measure(state, false); }
BENCHMARK(BM_LoopOrdinaryLife)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    Defaults::resetShared(home.filePath("defaults.json"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
