#include "cat/Permissions.h"

#include "platform/Defaults.h"
#include "platform/Platform.h"

namespace Permissions {

namespace {
const QString kPromptedKey = QStringLiteral("axPrompt");
}

namespace {

std::function<void()>& asker()
{
    static std::function<void()> a;
    return a;
}

} // namespace

void promptAccessibilityOnce()
{
    Accessibility& ax = Platform::accessibility();
    if (ax.isTrusted())
        return;
    Defaults& defaults = Defaults::shared();
    if (defaults.boolValue(kPromptedKey).value_or(false))
        return;
    defaults.setBool(kPromptedKey, true);
    // Recording a grant here would count a press on some other button as the
    // user's consent: the question goes to the user instead.
    if (asker())
        asker()();
}

void setAsker(std::function<void()> a)
{
    asker() = std::move(a);
}

void requestAccessibility()
{
    Accessibility& ax = Platform::accessibility();
    ax.prompt();
    ax.openSettings();
}

} // namespace Permissions
