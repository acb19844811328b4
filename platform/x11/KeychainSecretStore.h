#pragma once
// Secrets in the desktop keyring through QtKeychain (Secret Service). The
// plaintext fallback is never enabled: without a keyring every call fails.
#include "platform/SecretStore.h"

class KeychainSecretStore final : public SecretStore {
public:
    // How long one call may wait for the keyring (an unlock prompt included).
    explicit KeychainSecretStore(int waitMs = 120000) : waitMs_(waitMs) {}

    Status read(const QString& service, const QString& account, QString* value) override;
    Status write(const QString& service, const QString& account, const QString& value) override;
    Status remove(const QString& service, const QString& account) override;

private:
    int waitMs_;
};
