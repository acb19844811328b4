/*
 * Gives tests their directories from the environment, a wait that keeps Qt events flowing, and a
 * forked child in which a process-wide file size limit can be set without touching the parent.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

QString sourceDir()
{
    return qEnvironmentVariable("MEWDRIFT_SOURCE_DIR");
}

QString binaryDir()
{
    return qEnvironmentVariable("MEWDRIFT_BINARY_DIR");
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Checked before the deadline, so a condition that already holds succeeds even with a timeout
    // of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace testsupport

int testsupport::inChild(const std::function<int()>& body)
{
    // Fork copies unwritten stdio buffers; flushed first, the parent's pending output can't be
    // printed again by the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 100 plus its number: SIGSEGV (11) returns 111.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

bool testsupport::limitFileSize(long bytes)
{
    // By default SIGXFSZ kills the process at the limit, before write could return an error.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{rlim_t(bytes), RLIM_INFINITY};
    return setrlimit(RLIMIT_FSIZE, &small) == 0;
}
