#pragma once
// Microphone: a PulseAudio (or PipeWire-Pulse) recording stream of another
// client on a real input, not a monitor. Camera: a process holding a
// /dev/video* device open. Both checks run on a worker thread of their own;
// the answers are the latest finished results.
#include "platform/CallSensors.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class X11CallSensors final : public CallSensors {
public:
    X11CallSensors();
    ~X11CallSensors() override;

    bool isMicInUse() override;
    bool isCameraInUse() override;

    // Blocks until the checks asked for so far have finished (tests).
    void waitForChecks();

    // The checks themselves, run synchronously.
    static bool micInUseNow(int timeoutMs);
    static bool cameraInUseNow(const std::string& procRoot = "/proc");

private:
    void request(bool mic);
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool wantMic_ = false;
    bool wantCamera_ = false;
    bool busy_ = false;
    bool stop_ = false;
    std::atomic<bool> mic_{false};
    std::atomic<bool> camera_{false};
    std::thread worker_;
};
