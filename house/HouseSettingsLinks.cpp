#include "house/HouseSettingsLinks.h"

#include "cat/Permissions.h"
#include "cat/Telemetry.h"
#include "platform/Platform.h"

namespace HouseSettingsLinks {

SettingsView::Links standard()
{
    SettingsView::Links l;
    l.optOut = [] { Telemetry::shared().optOut(); };
    l.trusted = [] { return Platform::accessibility().isTrusted(); };
    l.requestAccess = [] { Permissions::requestAccessibility(); };
    // The Ask settings section takes its place at the end of the tab (slot).
    l.askSection = nullptr;
    return l;
}

} // namespace HouseSettingsLinks
