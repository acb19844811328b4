/*
 * Holds the one process-wide secret store and the fallback that answers while none is installed.
 * The choice is made on each secretStore() call, so a reference kept across setSecretStore() may
 * dangle once the returned old store is destroyed.
 */
#include "platform/SecretStore.h"

namespace {

class NoSecretStore final : public SecretStore {
public:
    Status read(const QString&, const QString&, QString*) override { return Status::NotFound; }
    Status write(const QString&, const QString&, const QString&) override { return Status::Failed; }
    Status remove(const QString&, const QString&) override { return Status::NotFound; }
};

std::unique_ptr<SecretStore>& installed()
{
    static std::unique_ptr<SecretStore> s;
    return s;
}

} // namespace

namespace Platform {

SecretStore& secretStore()
{
    static NoSecretStore none;
    auto& s = installed();
    return s ? *s : static_cast<SecretStore&>(none);
}

std::unique_ptr<SecretStore> setSecretStore(std::unique_ptr<SecretStore> s)
{
    auto old = std::move(installed());
    installed() = std::move(s);
    return old;
}

} // namespace Platform
