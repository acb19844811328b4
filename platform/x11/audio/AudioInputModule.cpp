// The microphone as a module of its own: Qt Multimedia and the sound
// libraries under it are loaded only when someone first speaks a question.
#include "platform/x11/audio/AudioInputModule.h"

#include "platform/x11/audio/QtAudioInput.h"

extern "C" Q_DECL_EXPORT AudioInput* mewdrift_audio_input_create()
{
    return new QtAudioInput;
}
