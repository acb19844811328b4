// The furniture's share of one frame of the cat's loop: the boxes handed to
// the engine (other windows first, then the furniture, into the reused list)
// and the check of whether the cat stands on furniture. Reports the heap
// allocations per frame, which should be zero.
#include "cat/FurnitureManager.h"
#include "cat_core/host/CatCore.h"
#include "config/SharedConfig.h"
#include "platform/Defaults.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

namespace {

using testsupport::allocations;

void BM_FurnitureBoxesPerFrame(benchmark::State& state)
{
    QTemporaryDir dir;
    Defaults defaults(dir.filePath("defaults.json"));
    FurnitureManager manager(SharedConfig::skins().furniture, defaults, SharedConfig::behavior().motion.pixelScale);
    manager.refresh();
    QCoreApplication::processEvents();

    CatCore core(7);
    core.screens({{0, 0, 1280, 776}}, {{0, 0, 1280, 800}});
    std::vector<ExternalWindow> windows;
    for (int i = 0; i < int(state.range(0)); ++i)
        windows.push_back({std::uint32_t(100 + i), 4242, {double(40 * i), double(10 * i), 400, 300}, std::nullopt});
    std::vector<ExternalWindow> boxes;
    boxes.reserve(CAT_MAX_BOXES);
    const int support = int(manager.boxes().front().id);

    bool onFurniture = false;
    const long before = allocations;
    for (auto _ : state) {
        const std::vector<ExternalWindow>& furniture = manager.boxes();
        boxes.clear();
        boxes.insert(boxes.end(), windows.begin(), windows.end());
        boxes.insert(boxes.end(), furniture.begin(), furniture.end());
        core.windows(boxes);
        onFurniture = manager.item(support).has_value();
        benchmark::DoNotOptimize(onFurniture);
    }
    state.counters["allocs/frame"] = double(allocations - before) / double(state.iterations());
    state.counters["furniture"] = double(manager.boxes().size());
}
BENCHMARK(BM_FurnitureBoxesPerFrame)->Arg(0)->Arg(20)->Arg(100);

} // namespace
