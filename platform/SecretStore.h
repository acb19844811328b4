#pragma once
// The desktop's store of secrets (the Secret Service keyring): one secret per
// service and account. Calls are synchronous for the caller; an implementation
// that waits keeps the Qt event loop running (a locked keyring may prompt), so
// callers must expect other events to be delivered during a call. Main thread only.
#include <QString>

#include <memory>

class SecretStore {
public:
    enum class Status { Ok, NotFound, Failed };

    virtual ~SecretStore() = default;

    // Ok with the secret in `value`, NotFound when no item exists, Failed when
    // the store could not be asked (no service, locked and not unlocked, ...).
    virtual Status read(const QString& service, const QString& account, QString* value) = 0;
    // Creates or replaces the item; Ok only once the store confirmed the write.
    virtual Status write(const QString& service, const QString& account, const QString& value) = 0;
    // NotFound when there was nothing to delete.
    virtual Status remove(const QString& service, const QString& account) = 0;
};

namespace Platform {

// The installed store; until one is installed, a store that holds nothing and
// refuses every write.
SecretStore& secretStore();
// Returns the store it replaces; null restores the stand-in.
std::unique_ptr<SecretStore> setSecretStore(std::unique_ptr<SecretStore> s);

} // namespace Platform
