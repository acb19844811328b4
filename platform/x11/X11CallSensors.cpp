#include "platform/x11/X11CallSensors.h"

#include "platform/x11/LazyApis.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>
#include <set>
#include <vector>

namespace {

constexpr int kMicTimeoutMs = 2000;

struct PulseQuery {
    bool sourcesDone = false;
    bool outputsDone = false;
    std::set<std::uint32_t> monitors;
    struct Output {
        std::uint32_t source;
        std::uint32_t client;
        bool corked;
    };
    std::vector<Output> outputs;
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* q = static_cast<PulseQuery*>(data);
    if (eol) {
        q->sourcesDone = true;
        return;
    }
    if (info && info->monitor_of_sink != PA_INVALID_INDEX)
        q->monitors.insert(info->index);
}

void onOutput(pa_context*, const pa_source_output_info* info, int eol, void* data)
{
    auto* q = static_cast<PulseQuery*>(data);
    if (eol) {
        q->outputsDone = true;
        return;
    }
    if (info)
        q->outputs.push_back({info->source, info->client, info->corked != 0});
}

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

X11CallSensors::X11CallSensors() : worker_([this] { run(); }) {}

X11CallSensors::~X11CallSensors()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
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
        const bool mic = std::exchange(wantMic_, false);
        const bool camera = std::exchange(wantCamera_, false);
        busy_ = true;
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
    // Without libpulse there is no server to ask: nothing records.
    const LazyApis::Pulse* pa = LazyApis::pulse();
    if (!pa)
        return false;
    pa_mainloop* loop = pa->pa_mainloop_new();
    if (!loop)
        return false;
    pa_context* ctx = pa->pa_context_new(pa->pa_mainloop_get_api(loop), "Mewdrift");
    bool inUse = false;
    // No server means nothing records; never start one just to ask.
    if (ctx && pa->pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        PulseQuery q;
        bool asked = false;
        for (;;) {
            const pa_context_state_t state = pa->pa_context_get_state(ctx);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            if (state == PA_CONTEXT_READY && !asked) {
                asked = true;
                if (pa_operation* o = pa->pa_context_get_source_info_list(ctx, onSource, &q))
                    pa->pa_operation_unref(o);
                else
                    break;
                if (pa_operation* o = pa->pa_context_get_source_output_info_list(ctx, onOutput, &q))
                    pa->pa_operation_unref(o);
                else
                    break;
            }
            if (q.sourcesDone && q.outputsDone) {
                const std::uint32_t self = pa->pa_context_get_index(ctx);
                for (const auto& o : q.outputs) {
                    if (!o.corked && o.client != self && !q.monitors.contains(o.source)) {
                        inUse = true;
                        break;
                    }
                }
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            if (pa->pa_mainloop_prepare(loop, int(left.count())) < 0 || pa->pa_mainloop_poll(loop) < 0 || pa->pa_mainloop_dispatch(loop) < 0)
                break;
        }
        pa->pa_context_disconnect(ctx);
    }
    if (ctx)
        pa->pa_context_unref(ctx);
    pa->pa_mainloop_free(loop);
    return inUse;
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
