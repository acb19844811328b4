/*
 * Fills the settings tab's callbacks with calls into telemetry, the accessibility check, the
 * permission request and the Ask section, which is a new widget on each call for the caller to
 * own.
 */
#include "house/HouseSettingsLinks.h"

#include "ask/AskSettingsSection.h"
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
    l.askSection = [] { return new AskSettingsSection; };
    return l;
}

} // namespace HouseSettingsLinks
