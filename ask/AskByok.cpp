/*
 * Encrypts an API key so that only the holder of the server's private key can read it. seal()
 * agrees on a secret between an ephemeral P-256 key and the server's public key, derives an AES
 * key from it with HKDF, and encrypts with AES-GCM. The result carries the ephemeral public key
 * and the nonce, which the server needs to derive the same key. OpenSSL failures come back as
 * nullopt, null or an empty array, and Cache keeps a fetched server key for later calls.
 */
#include "ask/AskByok.h"

#include "ask/AskClient.h"
#include "platform/Crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace AskByok {

namespace {

// These deleters serve the unique_ptr aliases below, so the many early returns release what was
// already made.
CRYPTO_DELETER(FreePkeyCtx, EVP_PKEY_CTX, EVP_PKEY_CTX_free);
CRYPTO_DELETER(FreePkey, EVP_PKEY, EVP_PKEY_free);
// The clearing variant, because fromScalar() holds the private scalar in a Bn.
CRYPTO_DELETER(FreeBn, BIGNUM, BN_clear_free);
CRYPTO_DELETER(FreeGroup, EC_GROUP, EC_GROUP_free);
CRYPTO_DELETER(FreePoint, EC_POINT, EC_POINT_free);
CRYPTO_DELETER(FreeParamBld, OSSL_PARAM_BLD, OSSL_PARAM_BLD_free);
CRYPTO_DELETER(FreeParams, OSSL_PARAM, OSSL_PARAM_free);
CRYPTO_DELETER(FreeCipherCtx, EVP_CIPHER_CTX, EVP_CIPHER_CTX_free);
CRYPTO_DELETER(FreeKdf, EVP_KDF, EVP_KDF_free);
CRYPTO_DELETER(FreeKdfCtx, EVP_KDF_CTX, EVP_KDF_CTX_free);
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, FreePkeyCtx>;
using Pkey = std::unique_ptr<EVP_PKEY, FreePkey>;
using Bn = std::unique_ptr<BIGNUM, FreeBn>;
using Group = std::unique_ptr<EC_GROUP, FreeGroup>;
using Point = std::unique_ptr<EC_POINT, FreePoint>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, FreeParamBld>;
using Params = std::unique_ptr<OSSL_PARAM, FreeParams>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, FreeCipherCtx>;
using Kdf = std::unique_ptr<EVP_KDF, FreeKdf>;
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, FreeKdfCtx>;

// Wipes secrets before their buffers go.
struct Secret {
    QByteArray bytes;
    explicit Secret(qsizetype n) : bytes(n, '\0') {}
    // OPENSSL_cleanse is not optimised away as a plain memset before a free can be. Don't copy a
    // Secret: data() detaches a shared QByteArray, so the wipe would hit a copy.
    ~Secret() { CRYPTO(OPENSSL_cleanse)(bytes.data(), size_t(bytes.size())); }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes.data()); }
};

Pkey pkeyFromData(const char* group, const BIGNUM* priv, const QByteArray& pub, int selection)
{
    // priv may be null for a public key alone; selection must then be EVP_PKEY_PUBLIC_KEY. Length
    // 0 for the group name makes OpenSSL measure the string itself.
    ParamBld bld(CRYPTO(OSSL_PARAM_BLD_new)());
    if (!bld || !CRYPTO(OSSL_PARAM_BLD_push_utf8_string)(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0)
        || !CRYPTO(OSSL_PARAM_BLD_push_octet_string)(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.constData(),
                                                     size_t(pub.size()))
        || (priv && !CRYPTO(OSSL_PARAM_BLD_push_BN)(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv)))
        return nullptr;
    Params params(CRYPTO(OSSL_PARAM_BLD_to_param)(bld.get()));
    PkeyCtx ctx(CRYPTO(EVP_PKEY_CTX_new_from_name)(nullptr, "EC", nullptr));
    EVP_PKEY* out = nullptr;
    if (!params || !ctx || CRYPTO(EVP_PKEY_fromdata_init)(ctx.get()) <= 0
        || CRYPTO(EVP_PKEY_fromdata)(ctx.get(), &out, selection, params.get()) <= 0)
        return nullptr;
    return Pkey(out);
}

Pkey serverPublicKey(const QByteArray& x963)
{
    // An uncompressed point is the byte 0x04 followed by x and y, 1 + 32 + 32 = 65 bytes.
    if (x963.size() != 65 || static_cast<unsigned char>(x963[0]) != 0x04)
        return nullptr;
    Pkey key = pkeyFromData("P-256", nullptr, x963, EVP_PKEY_PUBLIC_KEY);
    if (!key)
        return nullptr;
    PkeyCtx check(CRYPTO(EVP_PKEY_CTX_new_from_pkey)(nullptr, key.get(), nullptr));
    // Confirms that the point is a valid one on the curve before any secret is derived with it.
    if (!check || CRYPTO(EVP_PKEY_public_check)(check.get()) != 1)
        return nullptr;
    return key;
}

QByteArray b64(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64Encoding);
}

} // namespace

QByteArray info()
{
    // Leaves out the closing NUL, which would otherwise become part of the HKDF input and change
    // the derived key.
    return QByteArray(kInfo, sizeof(kInfo) - 1);
}

void EphemeralKey::Free::operator()(EVP_PKEY* k) const
{
    CRYPTO(EVP_PKEY_free)(k);
}

std::optional<EphemeralKey> EphemeralKey::generate()
{
    EVP_PKEY* k = CRYPTO(EVP_PKEY_Q_keygen)(nullptr, nullptr, "EC", "P-256");
    if (!k)
        return std::nullopt;
    EphemeralKey e;
    e.key_.reset(k);
    return e;
}

std::optional<EphemeralKey> EphemeralKey::fromScalar(const QByteArray& scalar)
{
    // The same scalar gives the same key pair, unlike generate().
    if (scalar.size() != 32)
        return std::nullopt;
    Bn priv(CRYPTO(BN_bin2bn)(reinterpret_cast<const unsigned char*>(scalar.constData()), 32, nullptr));
    Group group(CRYPTO(EC_GROUP_new_by_curve_name)(NID_X9_62_prime256v1));
    // A private scalar must lie between 1 and the group order minus 1; zero would give the point
    // at infinity.
    if (!priv || !group || CRYPTO(BN_is_zero)(priv.get())
        || CRYPTO(BN_cmp)(priv.get(), CRYPTO(EC_GROUP_get0_order)(group.get())) >= 0)
        return std::nullopt;
    Point pub(CRYPTO(EC_POINT_new)(group.get()));
    // Multiplies the curve's generator by the scalar, which yields the matching public point.
    if (!pub || !CRYPTO(EC_POINT_mul)(group.get(), pub.get(), priv.get(), nullptr, nullptr, nullptr))
        return std::nullopt;
    QByteArray pubBytes(65, '\0');
    if (CRYPTO(EC_POINT_point2oct)(group.get(), pub.get(), POINT_CONVERSION_UNCOMPRESSED,
                                   reinterpret_cast<unsigned char*>(pubBytes.data()), 65, nullptr) != 65)
        return std::nullopt;
    Pkey key = pkeyFromData("P-256", priv.get(), pubBytes, EVP_PKEY_KEYPAIR);
    if (!key)
        return std::nullopt;
    EphemeralKey e;
    // The two unique_ptr types have different deleters, so the raw pointer is handed over.
    e.key_.reset(key.release());
    return e;
}

QByteArray EphemeralKey::publicKey() const
{
    QByteArray out(65, '\0');
    size_t n = 0;
    // Without a key, or with a length other than 65, the result is empty; seal() checks for that.
    if (!key_ || CRYPTO(EVP_PKEY_get_octet_string_param)(key_.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                                         reinterpret_cast<unsigned char*>(out.data()), 65, &n) != 1
        || n != 65)
        return {};
    return out;
}

std::optional<QByteArray> randomNonce()
{
    QByteArray nonce(12, '\0');
    if (CRYPTO(RAND_bytes)(reinterpret_cast<unsigned char*>(nonce.data()), 12) != 1)
        return std::nullopt;
    return nonce;
}

bool isValidPublicKey(const QByteArray& x963)
{
    return serverPublicKey(x963) != nullptr;
}

std::optional<Sealed> seal(const QString& apiKey, const ServerKey& server, const EphemeralKey& ephemeral,
                           const QByteArray& nonce)
{
    // Callers must not use the same ephemeral key and nonce twice for one server key: the AES key
    // would repeat, and GCM does not survive a repeated key and nonce pair.
    if (nonce.size() != 12 || !ephemeral.pkey())
        return std::nullopt;
    const QByteArray epk = ephemeral.publicKey();
    Pkey peer = serverPublicKey(server.publicKey);
    if (epk.size() != 65 || !peer)
        return std::nullopt;

    // Agreement.
    PkeyCtx dctx(CRYPTO(EVP_PKEY_CTX_new_from_pkey)(nullptr, ephemeral.pkey(), nullptr));
    size_t sharedLen = 0;
    // With a null buffer the derive call just reports the length, 32 bytes for P-256; the second
    // call below fetches the secret.
    if (!dctx || CRYPTO(EVP_PKEY_derive_init)(dctx.get()) <= 0
        || CRYPTO(EVP_PKEY_derive_set_peer)(dctx.get(), peer.get()) <= 0
        || CRYPTO(EVP_PKEY_derive)(dctx.get(), nullptr, &sharedLen) <= 0 || sharedLen != 32)
        return std::nullopt;
    Secret shared(32);
    if (CRYPTO(EVP_PKEY_derive)(dctx.get(), shared.data(), &sharedLen) <= 0 || sharedLen != 32)
        return std::nullopt;

    // HKDF-SHA256, 32 zero bytes of salt, the info label.
    Kdf kdf(CRYPTO(EVP_KDF_fetch)(nullptr, "HKDF", nullptr));
    KdfCtx kctx(kdf ? CRYPTO(EVP_KDF_CTX_new)(kdf.get()) : nullptr);
    if (!kctx)
        return std::nullopt;
    unsigned char salt[32] = {};
    QByteArray infoBytes = info();
    char digest[] = "SHA256";
    // The entries point at shared, salt, infoBytes and digest without copying them, so these must
    // live until the derive call is done.
    const OSSL_PARAM params[] = {
        CRYPTO(OSSL_PARAM_construct_utf8_string)(OSSL_KDF_PARAM_DIGEST, digest, 0),
        CRYPTO(OSSL_PARAM_construct_octet_string)(OSSL_KDF_PARAM_KEY, shared.data(), 32),
        CRYPTO(OSSL_PARAM_construct_octet_string)(OSSL_KDF_PARAM_SALT, salt, sizeof salt),
        CRYPTO(OSSL_PARAM_construct_octet_string)(OSSL_KDF_PARAM_INFO, infoBytes.data(), size_t(infoBytes.size())),
        CRYPTO(OSSL_PARAM_construct_end)(),
    };
    Secret key(32);
    if (CRYPTO(EVP_KDF_derive)(kctx.get(), key.data(), 32, params) != 1)
        return std::nullopt;

    // AES-256-GCM with the kid as additional data.
    const QByteArray plain = apiKey.toUtf8();
    const QByteArray aad = server.kid.toUtf8();
    CipherCtx cctx(CRYPTO(EVP_CIPHER_CTX_new)());
    int len = 0;
    // The order matters: cipher first, then the nonce length, then key and nonce. The update with
    // a null output feeds in the kid, which is authenticated but not encrypted, so decryption
    // fails if a different kid is used.
    if (!cctx || CRYPTO(EVP_EncryptInit_ex)(cctx.get(), CRYPTO(EVP_aes_256_gcm)(), nullptr, nullptr, nullptr) != 1
        || CRYPTO(EVP_CIPHER_CTX_ctrl)(cctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1
        || CRYPTO(EVP_EncryptInit_ex)(cctx.get(), nullptr, nullptr, key.data(),
                                      reinterpret_cast<const unsigned char*>(nonce.constData())) != 1
        || CRYPTO(EVP_EncryptUpdate)(cctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                                     int(aad.size())) != 1)
        return std::nullopt;
    // Room for the 16-byte tag after the text: a 51-byte key gives 67 bytes, or 92 characters in
    // base64.
    QByteArray ct(plain.size() + 16, '\0');
    auto* out = reinterpret_cast<unsigned char*>(ct.data());
    int total = 0;
    if (CRYPTO(EVP_EncryptUpdate)(cctx.get(), out, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                                  int(plain.size())) != 1)
        return std::nullopt;
    total = len;
    // GCM adds no bytes here, but the tag can be read only after this call.
    if (CRYPTO(EVP_EncryptFinal_ex)(cctx.get(), out + total, &len) != 1)
        return std::nullopt;
    total += len;
    // The ciphertext is as long as the text, so the tag lands exactly in the last 16 bytes.
    if (total != plain.size() || CRYPTO(EVP_CIPHER_CTX_ctrl)(cctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out + total) != 1)
        return std::nullopt;

    return Sealed{server.kid, QString::fromLatin1(b64(epk)), QString::fromLatin1(b64(nonce)),
                  QString::fromLatin1(b64(ct))};
}

Cache& Cache::shared()
{
    // Never deleted, so the callback in get() can hold on to this.
    static Cache* c = new Cache;
    return *c;
}

void Cache::get(const QString& endpoint, Http::Client& session, AskCall* call,
                std::function<void(Result)> done)
{
    // With a key at hand, done runs before get() returns, so callers must be ready for that.
    if (key_) {
        done(*key_);
        return;
    }
    AskClient::fetchServerKey(endpoint, session, call, [this, done = std::move(done)](Result r) {
        // Only a success is kept, so a later call after an error fetches again. The copy comes
        // before the move below, because k points into r.
        if (const auto* k = std::get_if<ServerKey>(&r))
            key_ = *k;
        done(std::move(r));
    });
}

} // namespace AskByok
