#pragma once
// Whether a microphone or a camera is in use by some program.
//
// Both answers may come from a check that runs in the background: a call
// returns the latest finished result (false before the first one) and starts a
// new check, so the caller never waits on audio servers or /proc.
class CallSensors {
public:
    virtual ~CallSensors() = default;
    virtual bool isMicInUse() = 0;
    virtual bool isCameraInUse() = 0;
};
