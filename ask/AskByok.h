#pragma once
// Sealing of provider keys to the relay's public key
// (ECDH-P256 + HKDF-SHA256 + AES-256-GCM), and the cache of that key.
#include "ask/AskFailure.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class AskCall;
namespace Http {
class Client;
}
typedef struct evp_pkey_st EVP_PKEY;

namespace AskByok {

inline constexpr char kAlgorithm[] = "ECDH-P256+HKDF-SHA256+A256GCM";
// The HKDF info label; the relay uses the same 12 bytes.
inline constexpr char kInfo[] = "mewdrift-ask";
static_assert(sizeof(kInfo) == 13, "the info label is 12 bytes");
QByteArray info();

struct ServerKey {
    QString kid;
    QByteArray publicKey; // 65 bytes, uncompressed X9.63 P-256 point
    friend bool operator==(const ServerKey&, const ServerKey&) = default;
};

struct Sealed {
    QString kid;
    QString epk; // Base64 of the ephemeral public key (65 bytes)
    QString iv;  // Base64 of the 12-byte nonce
    QString ct;  // Base64 of ciphertext + 16-byte tag
    friend bool operator==(const Sealed&, const Sealed&) = default;
};

// A P-256 key-agreement private key, used for one seal only.
class EphemeralKey {
public:
    static std::optional<EphemeralKey> generate();
    // From a 32-byte big-endian scalar (known-answer checks).
    static std::optional<EphemeralKey> fromScalar(const QByteArray& scalar);
    EVP_PKEY* pkey() const { return key_.get(); }
    QByteArray publicKey() const; // uncompressed X9.63

private:
    struct Free {
        void operator()(EVP_PKEY* k) const;
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

// 12 fresh random bytes; none when the random source fails.
std::optional<QByteArray> randomNonce();
// 65 bytes, first byte 0x04, a point on P-256 that passes the public-key check.
bool isValidPublicKey(const QByteArray& x963);

// Fails when the server key is not a valid point or the agreement or
// encryption cannot complete.
std::optional<Sealed> seal(const QString& apiKey, const ServerKey& server, const EphemeralKey& ephemeral,
                           const QByteArray& nonce);

// The relay's current public key, fetched once and kept until cleared. Main
// thread; two gets that both find it empty both fetch, the later result stays.
class Cache final : public QObject {
    Q_OBJECT
public:
    using Result = std::variant<ServerKey, AskFailure>;

    static Cache& shared();
    Cache() = default;

    // The stored key, else one fetched from the relay's key endpoint. `call`
    // (may be null) carries the cancellation of the whole question.
    void get(const QString& endpoint, Http::Client& session, AskCall* call,
             std::function<void(Result)> done);
    void clear() { key_.reset(); }
    const std::optional<ServerKey>& key() const { return key_; }

private:
    std::optional<ServerKey> key_;
};

} // namespace AskByok
