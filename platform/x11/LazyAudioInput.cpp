/*
 * Stands in for the real microphone object, which a separately loaded module creates. Calls that
 * need a device go through real(), which searches the paths once and wires the module's signals to
 * this object's own, so listeners connect here and never see the difference.
 */
#include "platform/x11/LazyAudioInput.h"

#include "platform/ModulePaths.h"
#include "platform/x11/audio/AudioInputModule.h"

#include <QFileInfo>
#include <QLibrary>

#include <utility>

LazyAudioInput::LazyAudioInput(QStringList paths) : paths_(std::move(paths)) {}

LazyAudioInput::~LazyAudioInput() = default; // the module stays loaded: its objects may still finish a stop

QStringList LazyAudioInput::defaultPaths()
{
    return modulePaths(QString::fromLatin1(kAudioInputModuleFile));
}

AudioInput* LazyAudioInput::real()
{
    // Tests the attempt, not the result: a failed search is not repeated on later calls.
    if (tried_)
        return real_.get();
    tried_ = true;
    for (const QString& path : paths_) {
        if (!QFileInfo(path).isFile())
            continue;
        // A local is enough: QLibrary's destructor does not unload, so the created object's code
        // stays mapped.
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
