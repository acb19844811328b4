#include "platform/x11/LazyAudioInput.h"

#include "platform/x11/audio/AudioInputModule.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

#include <utility>

LazyAudioInput::LazyAudioInput(QStringList paths) : paths_(std::move(paths)) {}

LazyAudioInput::~LazyAudioInput() = default; // the module stays loaded: its objects may still finish a stop

QStringList LazyAudioInput::defaultPaths()
{
    QStringList out;
    if (!QCoreApplication::instance())
        return out;
    const QString file = QString::fromLatin1(kAudioInputModuleFile);
    const QString bin = QCoreApplication::applicationDirPath();
    out << bin + QStringLiteral("/" MEWDRIFT_MODULE_DIR_FROM_BIN "/") + file;
#ifdef MEWDRIFT_BUILD_DIR
    // Code from the build tree only for programs run from the build tree.
    if (bin.startsWith(QStringLiteral(MEWDRIFT_BUILD_DIR "/")))
        out << QStringLiteral(MEWDRIFT_BUILD_DIR "/lib/mewdrift/") + file;
#endif
    return out;
}

AudioInput* LazyAudioInput::real()
{
    if (tried_)
        return real_.get();
    tried_ = true;
    for (const QString& path : paths_) {
        if (!QFileInfo(path).isFile())
            continue;
        QLibrary lib(path);
        if (!lib.load()) {
            qWarning("microphone module %s: %s", qPrintable(path), qPrintable(lib.errorString()));
            continue;
        }
        const auto create = reinterpret_cast<AudioInputCreate>(lib.resolve(kAudioInputCreateSymbol));
        if (!create)
            continue;
        real_.reset(create());
        if (!real_)
            continue;
        connect(real_.get(), &AudioInput::pcm, this, &AudioInput::pcm);
        connect(real_.get(), &AudioInput::failed, this, &AudioInput::failed);
        break;
    }
    return real_.get();
}

bool LazyAudioInput::hasInputDevice()
{
    AudioInput* r = real();
    return r && r->hasInputDevice();
}

AudioInput::Start LazyAudioInput::start(int sampleRate, QString* detail)
{
    AudioInput* r = real();
    return r ? r->start(sampleRate, detail) : Start::NoDevice;
}

void LazyAudioInput::stop()
{
    // Nothing to stop before anything started: the module stays unloaded.
    if (real_)
        real_->stop();
}
