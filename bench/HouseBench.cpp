// Costs of the cat house: drawing and encoding a picture card, and what 200
// switches between the tabs leave behind in memory.
#include "cat/CatStore.h"
#include "config/SharedConfig.h"
#include "house/CatHouseView.h"
#include "house/FrameImage.h"
#include "platform/Defaults.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

// Both card benchmarks render this same fixed text, with one coat or with two, and report the size
// of the last PNG beside the time. The tab benchmark instead compares the process's resident
// memory before and after its timed cycles, with one untimed cycle first to fill the caches. It
// takes its store from the shared defaults, which main points at a temporary file before any
// benchmark runs.
FrameLines lines()
{
    return FrameLines{QString::fromUtf8("Life 3 · Tabby"), "Together for 152 hours", QString("We talked 6 times, and I had 7 treats."),
                      "2026-12-16", "mewdrift.invalid"};
}

void BM_LifeCardPng(benchmark::State& state)
{
    const Palette coat = SharedConfig::sprites().coats.begin()->second;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto png = FrameImage::png({coat}, lines());
        // The result may be empty, in which case the size is reported as 0.
        bytes = png ? std::size_t(png->size()) : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_LifeCardPng)->Unit(benchmark::kMillisecond);

void BM_VisitCardPng(benchmark::State& state)
{
    const auto& coats = SharedConfig::sprites().coats;
    // The two ends of the coat collection; with a single coat both would be the same.
    const Palette a = coats.begin()->second, b = coats.rbegin()->second;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto png = FrameImage::png({a, b}, lines());
        bytes = png ? std::size_t(png->size()) : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_VisitCardPng)->Unit(benchmark::kMillisecond);

long residentKb()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second field of statm is the resident size in pages: 5000 pages of 4096 bytes give 5000
    // * 4 = 20000 kB. Returns -1 if the file can't be read or split.
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// 200 switches through the four tabs, each rebuilding its page.
void BM_TwoHundredTabSwitches(benchmark::State& state)
{
    CatStore::Config c;
    c.growth = SharedConfig::behavior().growth;
    c.coats = SharedConfig::sprites().coats;
    c.skins = SharedConfig::skins().skins;
    CatStore store(Defaults::shared(), c);
    CatHouseView view(store, {});
    view.resize(440, 620);
    view.show();
    auto cycle = [&] {
        for (int i = 0; i < 200; ++i) {
            // A cycle ends on tab 3 and the next begins on 0, so no call repeats the tab before
            // it.
            view.setTab(i % 4);
            // processEvents alone does not deliver deleteLater requests here. Without this line,
            // widgets released that way would pile up and be counted as growth.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    };
    cycle(); // warm: caches, fonts
    const long before = residentKb();
    for (auto _ : state)
        cycle();
    state.counters["rss_kb_start"] = double(before);
    // The growth covers all three timed cycles together, 600 switches, not one cycle.
    state.counters["rss_kb_growth"] = double(residentKb() - before);
}
BENCHMARK(BM_TwoHundredTabSwitches)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    Defaults::resetShared(dir.filePath("defaults.json"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
