#include "platform/x11/X11Platform.h"

#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "platform/x11/AtSpiAccessibility.h"
#include "platform/x11/AtSpiScreenText.h"
#include "platform/x11/LazyAudioInput.h"
#include "platform/x11/KeychainSecretStore.h"
#include "platform/x11/X11CallSensors.h"
#include "platform/x11/X11DesktopWindowHints.h"
#include "platform/x11/X11Mischief.h"
#include "platform/x11/X11PressMonitor.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/X11WindowShaper.h"

void prepareX11Platform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The cat's pictures are small and change several times a second: over
    // shared memory Qt waits for the server after each one (a round trip that
    // wakes two threads), where sending the few kilobytes costs less.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

void installX11Platform()
{
    Platform::setWindowServer(std::make_unique<X11WindowServer>());
    Platform::setScreens(std::make_unique<X11Screens>());
    Platform::setCallSensors(std::make_unique<X11CallSensors>());
    Platform::setAccessibility(std::make_unique<AtSpiAccessibility>());
    Platform::setSecretStore(std::make_unique<KeychainSecretStore>());
    Platform::setScreenText(std::make_unique<AtSpiScreenText>());
    Platform::setAudioInput(std::make_unique<LazyAudioInput>());
    Platform::setMischief(std::make_unique<X11Mischief>());
    Platform::setPressMonitor(std::make_unique<X11PressMonitor>());
    // The cat's and the bubble's windows: click-through by input shape, and
    // raised again whenever the window manager restacks its windows.
    WindowShaper::install(std::make_unique<X11WindowShaper>());
    X11StackingWatcher::install();
    X11ConfigureFilter::install();
    // Furniture: below normal windows, on every desktop, out of the taskbar.
    DesktopWindowHints::install(std::make_unique<X11DesktopWindowHints>());
}

void uninstallX11Platform()
{
    Platform::setScreens(nullptr);
    Platform::setCallSensors(nullptr);
    Platform::setMischief(nullptr);
    Platform::setPressMonitor(nullptr);
}
