#pragma once
// The cat's frame timer on the kernel's timerfd: a repeating period in
// fractions of a millisecond (exactly 60 frames a second, which a whole-
// millisecond QTimer cannot give) or a single shot, re-armed without any
// allocation, and served by nested event loops like any socket notifier.
#include <QObject>

class QSocketNotifier;

class FrameTimer : public QObject {
    Q_OBJECT
public:
    explicit FrameTimer(QObject* parent = nullptr);
    ~FrameTimer() override;

    void startRepeating(double periodSeconds);
    void startOnce(double delaySeconds);
    void stop();

    bool isActive() const { return active_; }
    bool isRepeating() const { return active_ && period_ > 0; }
    double period() const { return period_; }
    double remaining() const; // seconds to the next expiry, 0 when inactive

signals:
    void timeout();

private:
    void arm(double first, double period);

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    bool active_ = false;
    double period_ = 0;
};
