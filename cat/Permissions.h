#pragma once
// Asking the user to switch on accessibility, which the cat's mischief and the
// Ask feature need to read other programs. Main thread only.
namespace Permissions {

// Asks at most once per installation, and never when already enabled.
void promptAccessibilityOnce();
// Asks again and opens the desktop's accessibility settings.
void requestAccessibility();

} // namespace Permissions
