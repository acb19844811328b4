// The friends tab: the longest main-thread pause while a backup is sealed or
// opened, the time to show the tab with ten friends, and the CPU it uses while
// it stays open. Runs on the offscreen platform unless one is set.
#include "friends/FriendBackup.h"
#include "friends/FriendStore.h"
#include "friends/view/BackupSectionModel.h"
#include "friends/view/FriendsView.h"
#include "friends/view/VisitControl.h"
#include "platform/Defaults.h"
#include "tests/support/PauseMeter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>

namespace {

class NoServer final : public FriendsTransport {
public:
    void call(const Params&, QObject*, Done) override {}
};

class IdleVisits final : public VisitControl {
public:
    std::optional<OutboundVisit> outbound() const override { return std::nullopt; }
    std::optional<Guest> guest() const override { return std::nullopt; }
    bool acceptGuests() const override { return true; }
    void setAcceptGuests(bool) override {}
    std::optional<VisitError> sendBlocker(const QString&, const QDateTime&) const override { return std::nullopt; }
    void send(const QString&, const std::optional<QString>&, const std::optional<QString>&, QObject*,
              SendDone) override
    {
    }
};

// Answers at once with the same path for saving and opening, so no dialog blocks the run and every
// export round is given the same file.
class PathChooser final : public FileChooser {
public:
    explicit PathChooser(QString path) : path_(std::move(path)) {}
    std::optional<QString> chooseSave(const QString&) override { return path_; }
    std::optional<QString> chooseOpen() override { return path_; }

private:
    QString path_;
};

// The member order matters: the store uses the defaults, whose file lies in the directory, and
// destruction runs in reverse, so the directory goes last.
struct Bed {
    QTemporaryDir dir;
    Defaults defaults{dir.filePath("defaults.json")};
    // The lambda is called on the spot, because the configuration has to be filled in before the
    // store is constructed.
    FriendStore store{defaults, [] {
                          FriendsConfig c;
                          c.freeLimit = 10;
                          c.aliasMax = 20;
                          c.maxReceivePerDay = 3;
                          return c;
                      }(),
                      std::make_shared<NoServer>()};

    void fill(int n)
    {
        QList<FriendBackup::Item> items;
        for (int i = 0; i < n; ++i)
            items.append({QStringLiteral("cat %1").arg(i), *FriendTokens::random(), *FriendTokens::random(),
                          1700000000000.0});
        store.importItems(items);
    }
};

// Runs the section's action and measures the longest gap of a 1 ms heartbeat.
qint64 longestPause(BackupSectionModel& model)
{
    // Started before run(), so work done directly inside that call counts as a pause too.
    const PauseMeter meter(1);
    model.run();
    // Events must keep flowing while the model is busy; blocking here would itself show up as a
    // main-thread pause.
    while (model.busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return meter.longest();
}

// The longest pause of `mode` over the runs, with the password right.
void measurePauses(benchmark::State& state, BackupSectionModel& model, BackupSectionModel::Mode mode)
{
    // Keeps the maximum, not the mean: pauses of 4, 9 and 6 ms are reported as 9.
    qint64 worst = 0;
    for (auto _ : state) {
        model.open(mode);
        model.setPassword("correct horse");
        worst = std::max(worst, longestPause(model));
    }
    state.counters["longest_pause_ms"] = double(worst);
}

void BM_ExportPause(benchmark::State& state)
{
    Bed bed;
    bed.fill(10);
    PathChooser chooser(bed.dir.filePath("b.json"));
    // The iteration count is handed to the model, which does the sealing here; in the restore
    // benchmark it is fixed by the file prepared beforehand.
    BackupSectionModel model(bed.store, chooser, int(state.range(0)));
    measurePauses(state, model, BackupSectionModel::Mode::exportFile);
}
BENCHMARK(BM_ExportPause)->Arg(250000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RestorePause(benchmark::State& state)
{
    Bed bed;
    bed.fill(10);
    const QString path = bed.dir.filePath("b.json");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // Sealed from the store's own friends, so the restore meets ten entries that the store already
    // holds.
    f.write(FriendBackup::seal(bed.store.friends(), "correct horse", {}, int(state.range(0))));
    // Closing flushes the buffered data, so the model finds the complete file on disk.
    f.close();
    PathChooser chooser(path);
    BackupSectionModel model(bed.store, chooser);
    measurePauses(state, model, BackupSectionModel::Mode::restore);
}
BENCHMARK(BM_RestorePause)->Arg(250000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the house hands the friends tab.
FriendsView::Parts tabParts(Bed& bed, IdleVisits& visits)
{
    // Holds plain pointers to the bed and the visits, so both must outlive any view made from it;
    // the callers declare them before the view.
    FriendsView::Parts parts;
    parts.store = &bed.store;
    parts.visits = &visits;
    parts.siteBase = "https://example.test/";
    parts.maxReceivePerDay = 3;
    parts.look = [] { return std::make_pair(std::optional<QString>("tabby"), std::optional<QString>()); };
    return parts;
}

void BM_ShowTabWithTenFriends(benchmark::State& state)
{
    Bed bed;
    bed.fill(10);
    IdleVisits visits;
    const FriendsView::Parts parts = tabParts(bed, visits);
    for (auto _ : state) {
        // A new view each round, so building and destroying it are part of the measured time.
        FriendsView view(parts);
        view.resize(440, 700);
        view.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(view.grab()); // laid out and painted once
    }
}
BENCHMARK(BM_ShowTabWithTenFriends)->Unit(benchmark::kMillisecond)->Iterations(10);

// Sums the CPU time of all threads of the process, so a share computed from it can exceed 100 %.
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU share of the process while the tab stays open for 10 s (rows tick every
// second; no invitations, so no refresh requests).
void BM_OpenTabCpu(benchmark::State& state)
{
    Bed bed;
    bed.fill(10);
    IdleVisits visits;
    const FriendsView::Parts parts = tabParts(bed, visits);
    FriendsView view(parts);
    view.resize(440, 700);
    view.show();
    QCoreApplication::processEvents();
    double share = 0;
    for (auto _ : state) {
        const double cpu0 = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        // A real event loop sleeps between events. Polling for 10 s would add its own CPU time to
        // the result.
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        // Elapsed milliseconds become seconds first: 0.05 s of CPU over 10000 ms is a share of
        // 0.005, reported as 0.5 %.
        share = (processCpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000.0);
    }
    state.counters["cpu_percent"] = share * 100.0;
}
BENCHMARK(BM_OpenTabCpu)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
