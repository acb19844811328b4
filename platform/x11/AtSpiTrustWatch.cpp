/*
 * Queues callbacks until accessibility is trusted. A new callback, a recorded grant and a bus
 * property change all lead to the same deferred check(), which either leaves the queue waiting or
 * empties it in one go, so a callback runs at most once.
 */
#include "platform/x11/AtSpiTrustWatch.h"

#include "platform/Accessibility.h"
#include "platform/Platform.h"

#include <QDBusConnection>
#include <QTimer>

AtSpiTrustWatch& AtSpiTrustWatch::shared()
{
    // Never destroyed: it must not outlive Qt's D-Bus thread at exit.
    static auto* watch = new AtSpiTrustWatch;
    return *watch;
}

void AtSpiTrustWatch::whenTrusted(QObject* context, std::function<void()> then)
{
    waiting_.emplace_back(context, std::move(then));
    if (!watchingBus_) {
        watchingBus_ = true;
        QDBusConnection::sessionBus().connect(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
            SLOT(busPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    trustMayHaveChanged();
}

void AtSpiTrustWatch::trustMayHaveChanged()
{
    // From the event loop: a prompt finishes recording before anyone joins.
    QTimer::singleShot(0, this, [this] { check(); });
}

void AtSpiTrustWatch::busPropertiesChanged(const QString&, const QVariantMap& changed, const QStringList&)
{
    if (changed.value(QStringLiteral("IsEnabled")).toBool())
        trustMayHaveChanged();
}

void AtSpiTrustWatch::check()
{
    std::erase_if(waiting_, [](const auto& w) { return !w.first; });
    if (waiting_.empty() || !Platform::accessibility().isTrusted())
        return;
    // Moved out first: a callback may call whenTrusted() again, which would otherwise grow the
    // vector this loop walks.
    auto ready = std::exchange(waiting_, {});
    for (auto& [context, then] : ready) {
        // Tested once more, since an earlier callback may have destroyed this context.
        if (context)
            then();
    }
}
