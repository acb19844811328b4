// The cat window walking on a real X server as the main loop drives it: a
// precise 60 Hz timer places the window a pixel further each frame and shows a
// new picture every sixth frame (a walk cycle). Prints the process's CPU time
// per frame and the context switches per frame of each thread, which is where
// the cost of talking to the X server shows.
#include "cat/CatWindow.h"
#include "config/SpriteRenderer.h"
#include "platform/x11/X11Platform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

namespace {

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Voluntary plus involuntary context switches, per thread name.
std::map<QString, long> switches()
{
    std::map<QString, long> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromLatin1(comm.readAll()).trimmed();
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.contains("ctxt_switches"))
                out[name] += line.split(':').value(1).trimmed().toLong();
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    installX11Platform();

    constexpr int warmup = 60, frames = 600;
    std::vector<QString> pictures;
    for (const auto& [name, rows] : SpriteRenderer::shared().sheet().frames) {
        pictures.push_back(QString::fromStdString(name));
        if (pictures.size() == 4)
            break;
    }
    const Palette palette = SpriteRenderer::shared().sheet().coats.begin()->second;
    CatWindow cat;
    double x = 100;
    int n = 0;
    cat.place({x, 100, 96, 64});
    cat.show(pictures[0], false, palette, 4, 0);
    cat.orderFrontRegardless();

    double cpu0 = 0;
    std::map<QString, long> before;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1000 / 60);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++n == warmup) {
            cpu0 = cpuMs();
            before = switches();
        }
        x = x >= 900 ? 100 : x + 1;
        cat.place({x, 100, 96, 64});
        cat.show(pictures[std::size_t(n / 6) % pictures.size()], false, palette, 4, 0);
        if (n == warmup + frames) {
            const double ms = cpuMs() - cpu0;
            std::printf("cpu: %.0f us per frame (%.2f %% of one core at 60 frames a second)\n", ms * 1e3 / frames,
                        ms / frames * 60 / 10);
            for (const auto& [name, count] : switches())
                std::printf("context switches per frame, %s: %.2f\n", qPrintable(name),
                            double(count - before[name]) / frames);
            app.quit();
        }
    });
    timer.start();
    return app.exec();
}
