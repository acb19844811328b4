#pragma once
// The default microphone as 16-bit little-endian mono PCM.
#include <QByteArray>
#include <QObject>
#include <QString>

class AudioInput : public QObject {
    Q_OBJECT
public:
    enum class Start { Started, NoDevice, Failed };

    // Whether a default input device exists (Linux has no microphone permission).
    virtual bool hasInputDevice() = 0;
    // Begins capturing at the given rate; `pcm` then carries the samples.
    virtual Start start(int sampleRate, QString* detail) = 0;
    virtual void stop() = 0;

signals:
    void pcm(const QByteArray& samples);
    void failed(const QString& why);
};
