#pragma once
// The platform services the program runs on. The application installs the real
// desktop's at start; until then (and in tests that install nothing) each is a
// do-nothing stand-in. Main thread only.
#include "platform/Accessibility.h"
#include "platform/AudioInput.h"
#include "platform/ScreenText.h"
#include "platform/CallSensors.h"
#include "platform/MischiefPort.h"
#include "platform/PressMonitor.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"

#include <cstdint>
#include <memory>
#include <unordered_set>

namespace Platform {

WindowServer& windowServer();
Screens& screens();
CallSensors& callSensors();
Accessibility& accessibility();
AudioInput& audioInput();
ScreenText& screenText();
MischiefPort& mischief();
PressMonitor& pressMonitor();

// Each setter returns the service it replaces; null restores the stand-in.
std::unique_ptr<WindowServer> setWindowServer(std::unique_ptr<WindowServer> s);
std::unique_ptr<Screens> setScreens(std::unique_ptr<Screens> s);
std::unique_ptr<CallSensors> setCallSensors(std::unique_ptr<CallSensors> s);
std::unique_ptr<Accessibility> setAccessibility(std::unique_ptr<Accessibility> s);
std::unique_ptr<AudioInput> setAudioInput(std::unique_ptr<AudioInput> s);
std::unique_ptr<ScreenText> setScreenText(std::unique_ptr<ScreenText> s);
std::unique_ptr<MischiefPort> setMischief(std::unique_ptr<MischiefPort> s);
std::unique_ptr<PressMonitor> setPressMonitor(std::unique_ptr<PressMonitor> s);

// Our own top-level windows, never reported as other applications' windows
// (windows of our own process are left out by their pid as well).
void addOwnWindow(std::uint32_t id);
void removeOwnWindow(std::uint32_t id);
const std::unordered_set<std::uint32_t>& ownWindows();

} // namespace Platform
