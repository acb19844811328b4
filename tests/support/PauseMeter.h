#pragma once
// The longest pause of this thread's event loop: the widest gap between the
// beats of a timer, from construction until longest() is asked.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class PauseMeter {
public:
    explicit PauseMeter(int beatMs)
    {
        QObject::connect(&beat_, &QTimer::timeout, [this] {
            const qint64 t = clock_.elapsed();
            worst_ = std::max(worst_, t - last_);
            last_ = t;
        });
        beat_.start(beatMs);
        clock_.start();
    }
    PauseMeter(const PauseMeter&) = delete;
    PauseMeter& operator=(const PauseMeter&) = delete;

    // The widest gap so far, the one still open included.
    qint64 longest() const { return std::max(worst_, clock_.elapsed() - last_); }
    qint64 elapsed() const { return clock_.elapsed(); }

private:
    QElapsedTimer clock_;
    QTimer beat_;
    qint64 last_ = 0, worst_ = 0;
};
