/*
 * Hands Platform its X11 window server, screens and call sensors and the AT-SPI accessibility,
 * each passed as a unique_ptr so that Platform owns it.
 */
#include "app/X11Platform.h"

#include "platform/Platform.h"
#include "platform/x11/AtSpiAccessibility.h"
#include "platform/x11/X11CallSensors.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11WindowServer.h"

#include <memory>

void installX11Platform()
{
    Platform::setWindowServer(std::make_unique<X11WindowServer>());
    Platform::setScreens(std::make_unique<X11Screens>());
    Platform::setCallSensors(std::make_unique<X11CallSensors>());
    Platform::setAccessibility(std::make_unique<AtSpiAccessibility>());
}
