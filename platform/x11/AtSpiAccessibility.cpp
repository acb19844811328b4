#include "platform/x11/AtSpiAccessibility.h"

#include "platform/Defaults.h"
#include "platform/x11/AtSpiTrustWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

namespace {

const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kEnabled = QStringLiteral("IsEnabled");
// The bus answers at once when it runs; never let a stuck one freeze the program.
constexpr int kTimeoutMs = 1000;

struct Candidate {
    const char* desktop; // an XDG_CURRENT_DESKTOP name
    const char* program;
    QStringList arguments;
};

// Fixed programs and arguments, started directly, never through a shell.
const Candidate kCandidates[] = {
    {"GNOME", "gnome-control-center", {QStringLiteral("universal-access")}},
    {"KDE", "systemsettings", {QStringLiteral("kcm_access")}},
    {"KDE", "systemsettings5", {QStringLiteral("kcm_access")}},
    {"XFCE", "xfce4-accessibility-settings", {}},
    {"MATE", "mate-at-properties", {}},
    {"X-Cinnamon", "cinnamon-settings", {QStringLiteral("universal-access")}},
};

} // namespace

const QString AtSpiAccessibility::grantKey = QStringLiteral("axGranted");

bool AtSpiAccessibility::isTrusted()
{
    return Defaults::shared().boolValue(grantKey).value_or(false) && busEnabled();
}

bool AtSpiAccessibility::busEnabled()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    call << kStatus << kEnabled;
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kTimeoutMs);
    return reply.isValid() && reply.value().variant().toBool();
}

void AtSpiAccessibility::prompt()
{
    Defaults::shared().setBool(grantKey, true);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
    call << kStatus << kEnabled << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(call, QDBus::Block, kTimeoutMs);
    AtSpiTrustWatch::shared().trustMayHaveChanged();
}

void AtSpiAccessibility::openSettings()
{
    const SettingsCommand cmd = settingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), [](const QString& p) {
        return !QStandardPaths::findExecutable(p).isEmpty();
    });
    if (!cmd.program.isEmpty())
        QProcess::startDetached(QStandardPaths::findExecutable(cmd.program), cmd.arguments);
}

AtSpiAccessibility::SettingsCommand AtSpiAccessibility::settingsCommand(const QString& currentDesktop,
                                                                        const std::function<bool(const QString&)>& exists)
{
    const QStringList running = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const Candidate& c : kCandidates) {
        if (running.contains(QLatin1String(c.desktop), Qt::CaseInsensitive) && exists(QLatin1String(c.program)))
            return {QLatin1String(c.program), c.arguments};
    }
    for (const Candidate& c : kCandidates) {
        if (exists(QLatin1String(c.program)))
            return {QLatin1String(c.program), c.arguments};
    }
    return {};
}
