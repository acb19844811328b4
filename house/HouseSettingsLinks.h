#pragma once
// The settings tab's links to the running program: statistics, the
// accessibility permission. The Ask section joins here when it exists.
#include "house/SettingsView.h"

namespace HouseSettingsLinks {
SettingsView::Links standard();
} // namespace HouseSettingsLinks
