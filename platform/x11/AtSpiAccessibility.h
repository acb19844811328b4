#pragma once
// Accessibility through the AT-SPI bus: enabled means the session's
// accessibility bus is switched on (org.a11y.Status.IsEnabled, the switch the
// desktop's "assistive technologies" setting turns); asking switches it on.
#include "platform/Accessibility.h"

#include <QString>
#include <QStringList>

#include <functional>

class AtSpiAccessibility final : public Accessibility {
public:
    bool isTrusted() override;
    void prompt() override;
    void openSettings() override;

    struct SettingsCommand {
        QString program;
        QStringList arguments;
    };
    // The accessibility settings of the running desktop, else of any installed
    // one; empty program when there is none. `currentDesktop` is
    // XDG_CURRENT_DESKTOP; `exists` says whether a program is installed.
    static SettingsCommand settingsCommand(const QString& currentDesktop,
                                           const std::function<bool(const QString&)>& exists);
};
