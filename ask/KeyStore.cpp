/*
 * Turns keyring statuses into plain results for items found by service and account. Writes go to
 * the current service only, while callers of read() and remove() name the service themselves.
 */
#include "ask/KeyStore.h"

#include "platform/BundleInfo.h"
#include "platform/SecretStore.h"

namespace KeyStore {

QString currentService()
{
    return BundleInfo::shared().applicationId + QStringLiteral(".ask");
}

QString olderService()
{
    return QString::fromLatin1(kOlderApplicationId) + QStringLiteral(".ask");
}

std::optional<QString> read(const QString& account, const QString& service)
{
    QString value;
    if (Platform::secretStore().read(service, account, &value) != SecretStore::Status::Ok)
        return std::nullopt;
    return value;
}

bool set(const QString& value, const QString& account)
{
    return Platform::secretStore().write(currentService(), account, value) == SecretStore::Status::Ok;
}

bool exists(const QString& account)
{
    for (const QString& service : {currentService(), olderService()}) {
        // Null is passed for the value because only the status matters here.
        if (Platform::secretStore().read(service, account, nullptr) == SecretStore::Status::Ok)
            return true;
    }
    return false;
}

bool remove(const QString& account, const QString& service)
{
    // Any status but Failed counts as gone, whereas set() accepts Ok alone.
    return Platform::secretStore().remove(service, account) != SecretStore::Status::Failed;
}

} // namespace KeyStore
