#pragma once
// The one entry point of the microphone module (see LazyAudioInput).
#include "platform/AudioInput.h"

// A new input the caller owns.
extern "C" AudioInput* mewdrift_audio_input_create();
using AudioInputCreate = decltype(&mewdrift_audio_input_create);
inline constexpr char kAudioInputCreateSymbol[] = "mewdrift_audio_input_create";
// The module's file name.
inline constexpr char kAudioInputModuleFile[] = "libmewdrift-audio.so";
