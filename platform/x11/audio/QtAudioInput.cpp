#include "platform/x11/audio/QtAudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QTimer>

// Qt pushes captured samples into this device as they arrive.
class QtAudioInputSink final : public QIODevice {
public:
    explicit QtAudioInputSink(QtAudioInput* owner)
        : owner_(owner)
    {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (isOpen())
            emit owner_->pcm(QByteArray(data, qsizetype(size)));
        return size;
    }

private:
    QtAudioInput* owner_;
};

QtAudioInput::QtAudioInput() = default;

QtAudioInput::~QtAudioInput()
{
    stop();
}

bool QtAudioInput::hasInputDevice()
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

AudioInput::Start QtAudioInput::start(int sampleRate, QString* detail)
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return Start::NoDevice;
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    source_ = std::make_unique<QAudioSource>(device, format);
    // Small fragments: the elapsed-time clock moves every quarter second, and a
    // stop at the limit must not wait for a large buffer to fill.
    source_->setBufferSize(qMax(1024, sampleRate * 2 / 10));
    sink_ = std::make_unique<QtAudioInputSink>(this);
    source_->start(sink_.get());
    if (source_->error() != QAudio::NoError) {
        if (detail)
            *detail = QStringLiteral("record false");
        source_.reset();
        sink_.reset();
        return Start::Failed;
    }
    connect(source_.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError)
            emit failed(QStringLiteral("audio error %1").arg(int(source_->error())));
    });
    return Start::Started;
}

void QtAudioInput::stop()
{
    if (!source_)
        return;
    disconnect(source_.get(), nullptr, this, nullptr);
    sink_->close(); // nothing more reaches the owner
    // A stop can come from inside Qt's own delivery of samples (the recorder
    // reaching its limit); stopping the stream there aborts in libpulse, so the
    // stream ends on the next turn of the event loop.
    QAudioSource* source = source_.release();
    QtAudioInputSink* sink = sink_.release();
    QTimer::singleShot(0, source, [source, sink] {
        source->stop();
        delete source;
        delete sink;
    });
}
