// A visiting cat on the host's loop: what its arrival costs (making the guest
// cat with its windows and engine, and its first frame), and one ordinary frame
// of it walking, with the heap allocations per frame.
#include "cat/GuestCat.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {

using testsupport::allocations;

const std::vector<Rect> kVisible{Rect{0, 0, 1280, 776}};
const std::vector<Rect> kFull{Rect{0, 0, 1280, 800}};
const std::vector<ExternalWindow> kWorld;

Guest visitor()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return Guest{QStringLiteral("F1"), QStringLiteral("Mochi"), QStringLiteral("nero"), std::nullopt, now,
                 now.addSecs(3600)};
}

// From the published guest to its first frame on screen.
void BM_GuestArrival(benchmark::State& state)
{
    const Guest g = visitor();
    double now = 1;
    for (auto _ : state) {
        GuestCat guest(g, true, GuestCat::Screens{kVisible, kFull});
        guest.tick(now += 1.0 / 60, 1.0 / 60, std::nullopt, kWorld, GuestCat::Screens{kVisible, kFull});
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(guest.finished());
    }
}
BENCHMARK(BM_GuestArrival)->Unit(benchmark::kMillisecond);

// One frame of a guest walking in, its tag following.
void BM_GuestFrame(benchmark::State& state)
{
    GuestCat guest(visitor(), true, GuestCat::Screens{kVisible, kFull});
    double now = 1;
    for (int i = 0; i < 120; ++i) // landed
        guest.tick(now += 1.0 / 60, 1.0 / 60, std::nullopt, kWorld, GuestCat::Screens{kVisible, kFull});
    QCoreApplication::processEvents();
    const long before = allocations;
    for (auto _ : state)
        guest.tick(now += 1.0 / 60, 1.0 / 60, Point{300, 0}, kWorld, GuestCat::Screens{kVisible, kFull});
    state.counters["allocs/frame"] = double(allocations - before) / double(state.iterations());
}
BENCHMARK(BM_GuestFrame)->Unit(benchmark::kMicrosecond);

} // namespace
