#pragma once
// Asking the user to switch on accessibility, which the cat's mischief and the
// Ask feature need to read other programs. Main thread only.
#include <functional>

namespace Permissions {

// Asks at most once per installation, and never when already enabled. Asking
// means putting the question to the user (the asker below); nothing is granted
// without their answer.
void promptAccessibilityOnce();
// How the program asks: the cat's permission question.
void setAsker(std::function<void()> asker);
// Asks again and opens the desktop's accessibility settings.
void requestAccessibility();

} // namespace Permissions
