// The cat's needs and age as the main loop moves them, once a frame: three
// needs, the pending active time and, every 5 s, the store's active seconds and
// the stage. Reports the heap allocations per frame.
#include "cat/CatController.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/fake/FakeCallSensors.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindowServer.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

struct CatControllerProbe {
    static void grow(CatController& c, double dt, double now) { c.grow(dt, now); }
};

namespace {

using testsupport::allocations;

void BM_Grow(benchmark::State& state)
{
    double now = 1000;
    CatController::setClock([&] { return now; });
    {
        CatController cat;
        const long before = allocations;
        for (auto _ : state) {
            now += 1.0 / 60;
            CatControllerProbe::grow(cat, 1.0 / 60, now);
        }
        state.counters["allocs/frame"] = double(allocations - before) / double(state.iterations());
    }
    CatController::setClock(nullptr);
}
BENCHMARK(BM_Grow);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // One settings file for the whole run: the cat's store keeps the first one.
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    Defaults::resetShared(dir.filePath(QStringLiteral("defaults.json")));
    auto screens = std::make_unique<FakeScreens>();
    screens->list = {{Rect{0, 0, 1280, 800}, Rect{0, 0, 1280, 776}}};
    Platform::setScreens(std::move(screens));
    Platform::setWindowServer(std::make_unique<FakeWindowServer>());
    Platform::setCallSensors(std::make_unique<FakeCallSensors>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
