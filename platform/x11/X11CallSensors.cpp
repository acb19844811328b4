/*
 * Answers the two questions from cached flags while a single worker thread does the slow looking.
 * A query sets its want flag under the mutex, wakes the worker and returns the last stored result
 * at once, so a fresh answer usually shows only in a later call. run() takes the flags, checks
 * with the lock released, stores the results in the atomics and signals done_, on which
 * waitForChecks() waits.
 */
#include "platform/x11/X11CallSensors.h"

#include "platform/x11/PulseNative.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace {

constexpr int kMicTimeoutMs = 2000;

bool isDigits(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9')
            return false;
    }
    return true;
}

// Without a video device no camera can be in use, and the look through every
// process's open files (thousands of system calls) is spared.
bool hasVideoDevice()
{
    DIR* dev = opendir("/dev");
    // If /dev cannot be listed the answer is yes, so that the scan of the processes still decides.
    if (!dev)
        return true;
    bool found = false;
    while (const dirent* d = readdir(dev)) {
        if (std::strncmp(d->d_name, "video", 5) == 0) {
            found = true;
            break;
        }
    }
    closedir(dev);
    return found;
}

} // namespace

// worker_ is the last member declared, so the mutex, conditions and flags exist before run()
// touches them.
X11CallSensors::X11CallSensors() : worker_([this] { run(); }) {}

X11CallSensors::~X11CallSensors()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // A check already under way is not cut short: the join waits until it has finished.
    worker_.join();
}

bool X11CallSensors::isMicInUse()
{
    request(true);
    return mic_.load();
}

bool X11CallSensors::isCameraInUse()
{
    request(false);
    return camera_.load();
}

void X11CallSensors::request(bool mic)
{
    {
        std::lock_guard lock(mutex_);
        (mic ? wantMic_ : wantCamera_) = true;
    }
    wake_.notify_all();
}

void X11CallSensors::waitForChecks()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return stop_ || (!busy_ && !wantMic_ && !wantCamera_); });
}

void X11CallSensors::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || wantMic_ || wantCamera_; });
        if (stop_)
            break;
        // Requests made before this point merge into one check. One that comes during the check
        // sets the flag again and gets another round.
        const bool mic = std::exchange(wantMic_, false);
        const bool camera = std::exchange(wantCamera_, false);
        busy_ = true;
        // Unlocked, so that request() does not wait behind a microphone check of up to 2000 ms.
        lock.unlock();
        if (mic)
            mic_ = micInUseNow(kMicTimeoutMs);
        if (camera)
            camera_ = hasVideoDevice() && cameraInUseNow();
        lock.lock();
        busy_ = false;
        done_.notify_all();
    }
    done_.notify_all();
}

bool X11CallSensors::micInUseNow(int timeoutMs)
{
    return PulseNative::micInUse(timeoutMs);
}

bool X11CallSensors::cameraInUseNow(const std::string& procRoot)
{
    static const char kVideo[] = "/dev/video";
    DIR* proc = opendir(procRoot.c_str());
    if (!proc)
        return false;
    bool inUse = false;
    std::string path;
    char target[256];
    while (!inUse) {
        const dirent* p = readdir(proc);
        if (!p)
            break;
        if (!isDigits(p->d_name))
            continue;
        const std::string fdDir = procRoot + "/" + p->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str()); // other users' processes are not readable; skip them
        if (!fds)
            continue;
        while (const dirent* f = readdir(fds)) {
            if (!isDigits(f->d_name))
                continue;
            path = fdDir + "/" + f->d_name;
            // readlink adds no terminator, hence the byte kept free. A longer target is cut off,
            // which the prefix test below does not mind.
            const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            target[n] = '\0';
            if (std::strncmp(target, kVideo, sizeof kVideo - 1) == 0) {
                inUse = true;
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return inUse;
}
