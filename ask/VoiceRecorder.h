#pragma once
// Records one spoken question: 16-bit mono PCM into a private temporary WAV
// file for at most the configured seconds, then hands the bytes to its owner.
#include "config/AskConfig.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class AudioInput;

class VoiceRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
public:
    enum class Problem { micDenied, noDevice, unavailable };
    Q_ENUM(Problem)

    struct Settings {
        double sampleRate = 0;
        int channels = 1;
        int bitDepth = 16;
        bool isFloat = false;
        bool isBigEndian = false;
        bool isNonInterleaved = false;
    };

    // `input` defaults to the platform's microphone.
    explicit VoiceRecorder(const AskConfig::Audio& audio, AudioInput* input = nullptr, QObject* parent = nullptr);
    ~VoiceRecorder() override;

    bool recording() const { return recording_; }
    double elapsed() const { return elapsed_; }
    std::optional<Problem> problem() const { return problem_; }
    std::optional<QString> detail() const { return detail_; }

    void toggle();
    void cancel();
    void start();

    std::function<void(std::optional<QByteArray>)> onFinish;

    static std::optional<double> wavSeconds(const QByteArray& bytes);
    static Settings settings(const AskConfig::Audio& audio);

    // Where the temporary file goes: the user's runtime folder when there is one.
    static QString temporaryFolder();
    QString currentFile() const { return filePath_; } // for tests

signals:
    void recordingChanged();
    void elapsedChanged();
    void problemChanged();

private:
    void begin();
    void samples(const QByteArray& pcm);
    void stopInput();
    void finished(bool ok);
    void setProblem(std::optional<Problem> p, std::optional<QString> d);
    qint64 maxDataBytes() const;

    AskConfig::Audio audio_;
    AudioInput* input_;
    bool recording_ = false;
    double elapsed_ = 0;
    std::optional<Problem> problem_;
    std::optional<QString> detail_;
    bool cancelled_ = false;
    bool starting_ = false;
    bool abortStart_ = false;
    int fd_ = -1;
    QString filePath_;
    qint64 dataBytes_ = 0;
    bool writeFailed_ = false;
    QTimer timer_;
};
