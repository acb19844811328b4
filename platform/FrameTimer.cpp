/*
 * Turns a monotonic timerfd into a Qt signal: arm() programs the descriptor, the event loop finds
 * it readable, and the notifier's handler reads it and emits timeout(). active_ and period_ mirror
 * the kernel's setting, so whatever changes one must change the other.
 */
#include "platform/FrameTimer.h"

#include <QSocketNotifier>

#include <cmath>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

timespec toTimespec(double seconds)
{
    seconds = std::max(0.0, seconds);
    timespec t {};
    t.tv_sec = time_t(seconds);
    // 1.25 s becomes tv_sec 1 and tv_nsec 250000000.
    t.tv_nsec = long((seconds - double(t.tv_sec)) * 1e9);
    return t;
}

} // namespace

FrameTimer::FrameTimer(QObject* parent)
    : QObject(parent)
{
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0)
        qFatal("FrameTimer: timerfd_create failed");
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        std::uint64_t expirations = 0;
        // The read ends the readable state, which would otherwise wake the notifier again at once.
        // Several expiries missed meanwhile give a single timeout().
        if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations)
            return;
        // Cleared before the signal, so a slot that calls startOnce() keeps its new active state.
        if (period_ <= 0)
            active_ = false;
        emit timeout();
    });
}

FrameTimer::~FrameTimer()
{
    // Goes before the close, so the notifier never watches a closed descriptor.
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

void FrameTimer::arm(double first, double period)
{
    itimerspec spec {};
    spec.it_interval = toTimespec(period);
    // A zero first expiry would disarm the timer: the earliest is 1 µs.
    spec.it_value = toTimespec(std::max(first, 1e-6));
    // Setting the timer also clears an expiry still waiting from the old setting.
    ::timerfd_settime(fd_, 0, &spec, nullptr);
    active_ = true;
    period_ = period;
}

void FrameTimer::startRepeating(double periodSeconds)
{
    arm(periodSeconds, periodSeconds);
}

void FrameTimer::startOnce(double delaySeconds)
{
    arm(delaySeconds, 0);
}

void FrameTimer::stop()
{
    itimerspec spec {};
    ::timerfd_settime(fd_, 0, &spec, nullptr);
    active_ = false;
    period_ = 0;
}

double FrameTimer::remaining() const
{
    if (!active_)
        return 0;
    itimerspec spec {};
    ::timerfd_gettime(fd_, &spec);
    return double(spec.it_value.tv_sec) + double(spec.it_value.tv_nsec) / 1e9;
}
