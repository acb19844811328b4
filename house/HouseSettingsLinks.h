#pragma once
// The settings tab's links to the running program: statistics, the
// accessibility permission and the Ask section.
#include "house/SettingsView.h"

namespace HouseSettingsLinks {
SettingsView::Links standard();
} // namespace HouseSettingsLinks
