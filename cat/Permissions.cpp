#include "cat/Permissions.h"

#include "platform/Defaults.h"
#include "platform/Platform.h"

namespace Permissions {

namespace {
const QString kPromptedKey = QStringLiteral("axPrompt");
}

void promptAccessibilityOnce()
{
    Accessibility& ax = Platform::accessibility();
    if (ax.isTrusted())
        return;
    Defaults& defaults = Defaults::shared();
    if (defaults.boolValue(kPromptedKey).value_or(false))
        return;
    defaults.setBool(kPromptedKey, true);
    ax.prompt();
}

void requestAccessibility()
{
    Accessibility& ax = Platform::accessibility();
    ax.prompt();
    ax.openSettings();
}

} // namespace Permissions
