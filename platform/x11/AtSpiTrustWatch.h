#pragma once
// When AT-SPI may be read. Screen text and mischief read other applications
// only once the user trusts us, and libatspi needs a few turns of the event
// loop after joining the accessibility bus before its view of an application
// is complete (it learns each one's own connection and cached tree from
// answers the loop delivers). So they join as soon as trust exists, not at
// start-up when it does not, and not at the first read, which would come too
// early.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <utility>
#include <vector>

class AtSpiTrustWatch final : public QObject {
    Q_OBJECT
public:
    static AtSpiTrustWatch& shared();

    // Runs `then` once from the event loop: at once when trusted already, else
    // when the user grants it or the accessibility bus is switched on later.
    // Nothing runs once `context` is gone.
    void whenTrusted(QObject* context, std::function<void()> then);
    // Our own prompt recorded a grant.
    void trustMayHaveChanged();

private slots:
    void busPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void check();

    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting_;
    bool watchingBus_ = false;
};
