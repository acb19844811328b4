// The cat's own window on a real X server, walking the floor at the shipped
// pace from one side to the other the whole time (or sitting still, or
// asleep): what the process costs (CPU of all its threads, wake-ups a second)
// and how often the loop runs. Run by bench/cat-walk.sh inside a private X
// session.
//   cat_walk_x11 [walk|sit|sleep] [seconds]
#include "cat/CatController.h"
#include "platform/Defaults.h"
#include "platform/x11/X11Platform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

struct CatControllerProbe {
    // Keeps the cat walking: a new walk to the far side whenever one ends.
    static void keepWalking(CatController& c)
    {
        if (c.activity_.is(CatActivity::Kind::walk) && c.pose_.moving != 0)
            return;
        if (c.pose_.state != CatCore::State::ground)
            return;
        const double target = c.pose_.feet.x - c.pose_.lo > c.pose_.hi - c.pose_.feet.x ? c.pose_.lo + 150 : c.pose_.hi - 150;
        cat_walk_to(c.core_.h, 0, target);
        c.setActivity(CatActivity(CatActivity::Kind::walk), 60);
    }

    // Keeps the cat sitting where it is, awake, with its sitting animation.
    static void keepSitting(CatController& c)
    {
        if (c.activity_.is(CatActivity::Kind::sit) || c.pose_.state != CatCore::State::ground)
            return;
        cat_stop(c.core_.h);
        c.setActivity(CatActivity(CatActivity::Kind::sit), 3600);
    }
};

namespace {

// CPU time of every thread of this process, in nanoseconds.
double cpuNanos()
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t) + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            total += f.readAll().split(' ').value(0).toDouble();
    }
    return total;
}

// Context switches of every thread of this process.
double switches()
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t) + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches") || line.startsWith("nonvoluntary_ctxt_switches"))
                total += line.split(':').value(1).trimmed().toDouble();
    }
    return total;
}

// Runs the event loop for `ms`, calling `each` five times a second.
void runFor(int ms, const std::function<void()>& each = {})
{
    QEventLoop loop;
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (each)
            each();
    });
    poke.start(200);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    prepareX11Platform();
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("walk");
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    Defaults::resetShared(home.filePath(QStringLiteral("defaults.json")));
    installX11Platform();
    {
        CatController cat;
        cat.start();
        runFor(3000); // the drop-in and the landing
        const bool walk = mode == QStringLiteral("walk"), sit = mode == QStringLiteral("sit");
        if (!walk && !sit)
            cat.toggleForcedSleep();
        auto keep = [&] {
            if (walk)
                CatControllerProbe::keepWalking(cat);
            else if (sit)
                CatControllerProbe::keepSitting(cat);
        };
        runFor(1000, keep);
        const double c0 = cpuNanos(), s0 = switches();
        const std::uint64_t f0 = cat.frames();
        QElapsedTimer clock;
        clock.start();
        runFor(seconds * 1000, keep);
        const double ns = double(clock.nsecsElapsed());
        std::printf("%-5s cpu %.3f %%  wake-ups/s %.1f  frames/s %.1f\n", qPrintable(mode), 100 * (cpuNanos() - c0) / ns,
                    (switches() - s0) / (ns / 1e9), double(cat.frames() - f0) / (ns / 1e9));
        cat.stop();
    }
    uninstallX11Platform();
    return 0;
}
