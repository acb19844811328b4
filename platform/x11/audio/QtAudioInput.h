#pragma once
// The default input device through Qt Multimedia (PulseAudio or PipeWire's Pulse server).
#include "platform/AudioInput.h"

#include <memory>

class QAudioSource;
class QtAudioInputSink;

class QtAudioInput final : public AudioInput {
    friend class QtAudioInputSink;

public:
    QtAudioInput();
    ~QtAudioInput() override;
    bool hasInputDevice() override;
    Start start(int sampleRate, QString* detail) override;
    void stop() override;

private:
    std::unique_ptr<QAudioSource> source_;
    std::unique_ptr<QtAudioInputSink> sink_;
};
