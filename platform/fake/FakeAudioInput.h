/*
 * Lets a test choose the answers through fields and emit the audio signals by hand; start()
 * records its calls and the rate that feedSeconds() relies on.
 */
#pragma once
// A microphone that plays back whatever PCM the test feeds it.
#include "platform/AudioInput.h"

class FakeAudioInput final : public AudioInput {
public:
    bool device = true;
    Start startResult = Start::Started;
    bool running = false;
    int starts = 0;
    int rate = 0;

    bool hasInputDevice() override { return device; }
    Start start(int sampleRate, QString*) override
    {
        ++starts;
        rate = sampleRate;
        running = startResult == Start::Started;
        return startResult;
    }
    void stop() override { running = false; }

    void feed(const QByteArray& samples) { emit pcm(samples); }
    // Two bytes per sample: 0.5 seconds at rate 16000 gives 16000 bytes.
    void feedSeconds(double seconds) { feed(QByteArray(qsizetype(seconds * rate) * 2, '\x01')); }
    void fail() { emit failed(QStringLiteral("gone")); }
};
