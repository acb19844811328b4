#pragma once
// The microphone through the Qt Multimedia module, loaded the first time
// anyone asks for it. Without the module there is no microphone.
#include "platform/AudioInput.h"

#include <QStringList>

#include <memory>

class LazyAudioInput final : public AudioInput {
public:
    // The module's possible paths, the first that loads wins.
    explicit LazyAudioInput(QStringList paths = defaultPaths());
    ~LazyAudioInput() override;

    bool hasInputDevice() override;
    Start start(int sampleRate, QString* detail) override;
    void stop() override;

    // Beside the installed program; for a program run from the build tree, there too.
    static QStringList defaultPaths();
    // Whether the module was found and loaded (tried on first use).
    bool loaded() const { return real_ != nullptr; }

private:
    AudioInput* real();

    QStringList paths_;
    std::unique_ptr<AudioInput> real_;
    bool tried_ = false;
};
