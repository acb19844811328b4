#pragma once
// Accessibility through the AT-SPI bus. Trusted means both: this user granted it
// through the program's own prompt (recorded in Defaults) and the session's
// accessibility bus is switched on (org.a11y.Status.IsEnabled, the switch the
// desktop's "assistive technologies" setting turns). The bus alone is no
// consent: a screen reader or another program may have switched it on. The
// prompt records the grant and switches the bus on.
#include "platform/Accessibility.h"

#include <QString>
#include <QStringList>

#include <functional>

class AtSpiAccessibility final : public Accessibility {
public:
    // The user-defaults Boolean that holds the user's grant.
    static const QString grantKey;

    bool isTrusted() override;
    // Whether the session's accessibility bus is switched on, whoever did it.
    static bool busEnabled();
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
