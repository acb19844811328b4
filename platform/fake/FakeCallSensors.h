/*
 * Answers the microphone and camera queries from fields a test sets, counting the calls to each
 * separately.
 */
#pragma once
#include "platform/CallSensors.h"

class FakeCallSensors final : public CallSensors {
public:
    bool mic = false;
    bool camera = false;
    int micCalls = 0;
    int cameraCalls = 0;

    bool isMicInUse() override
    {
        ++micCalls;
        return mic;
    }
    bool isCameraInUse() override
    {
        ++cameraCalls;
        return camera;
    }
};
