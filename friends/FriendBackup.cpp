/*
 * Turns a friend list into a password-protected JSON envelope and back again. Sealing writes the
 * friends as compact JSON, derives a key from the password and a new salt, encrypts under a new
 * nonce and stores the binary parts as base64. Opening runs the same path in reverse: it checks
 * the envelope's fields before it spends time on key derivation, then decrypts and reads the inner
 * JSON. Nothing is kept between calls, and each encryption or decryption has its own cipher
 * context.
 */
#include "friends/FriendBackup.h"

#include "config/Json.h"
#include "platform/Crypto.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

using strictjson::Value;

const char* friendBackupErrorName(FriendBackupError e)
{
    // There is no default case, so a compiler can warn here when an enumerator is added without a
    // name.
    switch (e) {
    case FriendBackupError::weakPassword: return "weakPassword";
    case FriendBackupError::wrongPasswordOrCorrupt: return "wrongPasswordOrCorrupt";
    case FriendBackupError::format: return "format";
    }
    return "?";
}

namespace {

constexpr int kSaltBytes = 16;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// Opening takes salts shorter than the 16 bytes that sealing writes, down to this length.
constexpr int kMinSaltBytes = 8;
constexpr const char* kKdf = "pbkdf2-sha256";

CRYPTO_DELETER(FreeCipherCtx, EVP_CIPHER_CTX, EVP_CIPHER_CTX_free);
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, FreeCipherCtx>;

CipherCtx newCtx()
{
    // The pointer is null when OpenSSL cannot allocate a context, so both callers test it before
    // any other cipher call.
    return CipherCtx(CRYPTO(EVP_CIPHER_CTX_new)());
}

const unsigned char* ubytes(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }
// The non-const data() detaches a shared array first, so OpenSSL writes into this array's own
// buffer and not into a copy held elsewhere.
unsigned char* ubytes(QByteArray& b) { return reinterpret_cast<unsigned char*>(b.data()); }

// Standard base64 with its padding, nothing else (no line breaks, no url alphabet).
std::optional<QByteArray> strictBase64(const std::string& text)
{
    // An empty text passes here and decodes to no bytes; the size checks in open() then refuse it.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t pad = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        // Padding is counted before the alphabet test, and any other character after it is
        // refused. "QQ==" passes with two pads, "QQ=Q" stops at the last Q, and "Q===" fails the
        // limit of two below.
        if (c == '=') {
            ++pad;
        } else if (!alpha || pad > 0) {
            return std::nullopt;
        }
    }
    if (pad > 2)
        return std::nullopt;
    auto r = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return std::nullopt;
    return *r;
}

QByteArray encrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain)
{
    CipherCtx ctx = newCtx();
    int len = 0;
    // The result is the ciphertext followed by the tag. GCM keeps the length of its input, so 100
    // plain bytes give 116 sealed ones.
    QByteArray out(plain.size() + kTagBytes, Qt::Uninitialized);
    // The order matters: the cipher is chosen first, then the nonce length is set, and only then
    // are key and nonce given, because OpenSSL reads as many nonce bytes as the length says.
    bool ok = ctx && CRYPTO(EVP_EncryptInit_ex)(ctx.get(), CRYPTO(EVP_aes_256_gcm)(), nullptr, nullptr, nullptr) == 1
        && CRYPTO(EVP_CIPHER_CTX_ctrl)(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1
        && CRYPTO(EVP_EncryptInit_ex)(ctx.get(), nullptr, nullptr, ubytes(key), ubytes(nonce)) == 1
        && CRYPTO(EVP_EncryptUpdate)(ctx.get(), ubytes(out), &len, ubytes(plain), int(plain.size())) == 1
        && len == plain.size();
    int fin = 0;
    // The tag exists only once the final step has run, so it is fetched last and written just
    // behind the ciphertext.
    ok = ok && CRYPTO(EVP_EncryptFinal_ex)(ctx.get(), ubytes(out) + len, &fin) == 1 && fin == 0
        && CRYPTO(EVP_CIPHER_CTX_ctrl)(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, ubytes(out) + plain.size()) == 1;
    if (!ok)
        throw std::runtime_error("AES-GCM encryption failed");
    return out;
}

std::optional<QByteArray> decrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& sealed)
{
    // The caller must pass more than kTagBytes, which open() checks. For 116 sealed bytes n is
    // 100, and the last 16 are the tag.
    const qsizetype n = sealed.size() - kTagBytes;
    CipherCtx ctx = newCtx();
    QByteArray out(n, Qt::Uninitialized);
    QByteArray tag = sealed.right(kTagBytes);
    int len = 0, fin = 0;
    // The tag has to be set before the final step, which compares it with the one computed from
    // the data. Until that succeeds, `out` holds unverified bytes, so a failure returns none of
    // them. A wrong password and a changed byte both end here and cannot be told apart.
    const bool ok = ctx
        && CRYPTO(EVP_DecryptInit_ex)(ctx.get(), CRYPTO(EVP_aes_256_gcm)(), nullptr, nullptr, nullptr) == 1
        && CRYPTO(EVP_CIPHER_CTX_ctrl)(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1
        && CRYPTO(EVP_DecryptInit_ex)(ctx.get(), nullptr, nullptr, ubytes(key), ubytes(nonce)) == 1
        && CRYPTO(EVP_DecryptUpdate)(ctx.get(), ubytes(out), &len, ubytes(sealed), int(n)) == 1
        && CRYPTO(EVP_CIPHER_CTX_ctrl)(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1
        && CRYPTO(EVP_DecryptFinal_ex)(ctx.get(), ubytes(out) + len, &fin) == 1;
    if (!ok)
        return std::nullopt;
    out.truncate(len + fin);
    return out;
}

QByteArray randomBytes(const RandomSource& random, int n)
{
    QByteArray b(n, Qt::Uninitialized);
    // An empty `random` selects the system generator. A source that reports failure ends the
    // sealing, so the uninitialized buffer is never used as a salt or nonce.
    const bool filled = random ? random(ubytes(b), std::size_t(n)) : FriendTokens::systemRandom(ubytes(b), std::size_t(n));
    if (!filled)
        throw std::runtime_error("the secure random generator failed");
    return b;
}

} // namespace

QByteArray FriendBackup::deriveKey(const QByteArray& password, const QByteArray& salt, int iterations, int length)
{
    QByteArray key(length, Qt::Uninitialized);
    const EVP_MD* sha256 = CRYPTO(EVP_sha256)();
    // An empty array is the only sign of failure, so callers must test for it before they use the
    // key.
    if (iterations < 1 || length < 1 || !sha256
        || CRYPTO(PKCS5_PBKDF2_HMAC)(password.constData(), int(password.size()), ubytes(salt), int(salt.size()),
                                     iterations, sha256, length, ubytes(key))
            != 1)
        return {};
    return key;
}

QByteArray FriendBackup::seal(const QList<Friend>& friends, const QString& password, const RandomSource& random,
                              int iterations)
{
    // The minimum counts user-perceived characters, not bytes, so an accented letter counts once
    // however it is encoded.
    if (FriendAlias::characterCount(password) < 8)
        throw FriendBackupError::weakPassword;
    nlohmann::json items = nlohmann::json::array();
    // The local id is left out, since an import gives each friend a new one. Dates are
    // milliseconds since 1970 here, unlike the seconds since 2001 in the stored list.
    for (const Friend& f : friends)
        items.push_back({{"alias", f.alias.toStdString()}, {"read", f.read.toStdString()},
                         {"sendTo", f.sendTo.toStdString()}, {"since", FriendDates::toUnixMs(f.since)}});
    const nlohmann::json plain = {{"v", 1}, {"friends", items}};
    const QByteArray plainBytes = QByteArray::fromStdString(plain.dump());

    // The salt is drawn before the nonce; a test source with a fixed sequence depends on that
    // order. A new salt for each file also gives the same password a different key each time.
    const QByteArray salt = randomBytes(random, kSaltBytes);
    const QByteArray key = deriveKey(password.toUtf8(), salt, iterations);
    if (key.isEmpty())
        throw FriendBackupError::format;
    const QByteArray nonce = randomBytes(random, kNonceBytes);
    const QByteArray sealed = encrypt(key, nonce, plainBytes);

    // These fields stay readable without the password, because open() needs the salt, nonce and
    // iteration count to derive the key and decrypt. A count outside kMinIterations to
    // kMaxIterations makes a file that open() refuses.
    const nlohmann::json envelope = {
        {"v", 1},
        {"kdf", kKdf},
        {"iter", iterations},
        {"salt", salt.toBase64().toStdString()},
        {"iv", nonce.toBase64().toStdString()},
        {"ct", sealed.toBase64().toStdString()},
    };
    // nlohmann keeps object keys sorted, one member per line when indented.
    return QByteArray::fromStdString(envelope.dump(2));
}

QList<FriendBackup::Item> FriendBackup::open(const QByteArray& data, const QString& password)
{
    // The size is tested before parsing, which bounds the work; exactly 1048576 bytes still pass.
    if (data.size() > kMaxFileBytes)
        throw FriendBackupError::format;
    std::int64_t v = 0, iter = 0;
    std::string kdf, saltText, ivText, ctText;
    try {
        const nlohmann::json j = strictjson::parse(std::string_view(data.constData(), std::size_t(data.size())));
        const Value top(j, "");
        top.requireObject();
        v = top.req<std::int64_t>("v");
        kdf = top.req<std::string>("kdf");
        iter = top.req<std::int64_t>("iter");
        saltText = top.req<std::string>("salt");
        ivText = top.req<std::string>("iv");
        ctText = top.req<std::string>("ct");
    } catch (const strictjson::Error&) {
        throw FriendBackupError::format;
    }
    // The range check comes before the narrowing to int and before the derivation, so the file
    // cannot demand more than kMaxIterations rounds.
    if (v != 1 || kdf != kKdf || iter < kMinIterations || iter > kMaxIterations)
        throw FriendBackupError::format;
    const std::optional<QByteArray> salt = strictBase64(saltText);
    const std::optional<QByteArray> nonce = strictBase64(ivText);
    const std::optional<QByteArray> sealed = strictBase64(ctText);
    if (!salt || !nonce || !sealed)
        throw FriendBackupError::format;
    // At least one byte must remain beside the tag, which keeps the length computed in decrypt()
    // positive.
    if (salt->size() < kMinSaltBytes || nonce->size() != kNonceBytes || sealed->size() <= kTagBytes)
        throw FriendBackupError::format;

    // The password must be encoded as in seal(), in UTF-8. Its length is not checked here; a wrong
    // one simply fails the tag.
    const QByteArray key = deriveKey(password.toUtf8(), *salt, int(iter));
    if (key.isEmpty())
        throw FriendBackupError::wrongPasswordOrCorrupt;
    const std::optional<QByteArray> plain = decrypt(key, *nonce, *sealed);
    if (!plain)
        throw FriendBackupError::wrongPasswordOrCorrupt;

    QList<Item> out;
    try {
        // The tag has matched by now, so whatever goes wrong from here on is reported as a format
        // error and not as a wrong password.
        const nlohmann::json j = strictjson::parse(std::string_view(plain->constData(), std::size_t(plain->size())));
        const Value top(j, "");
        top.requireObject();
        if (top.req<std::int64_t>("v") != 1)
            throw FriendBackupError::format;
        // A missing "friends" key makes at() throw nlohmann's own exception, which is why there is
        // a second handler below.
        const nlohmann::json& list = j.at("friends");
        const Value lv(list, "friends");
        if (!list.is_array())
            lv.fail("expected an array");
        for (const auto& e : list) {
            const Value item(e, "friends[]");
            item.requireObject();
            // The values are taken as they stand. FriendStore::importItems() checks token form,
            // alias and duplicates, while a missing field here fails the whole file.
            out.append(Item{QString::fromStdString(item.req<std::string>("alias")),
                            QString::fromStdString(item.req<std::string>("read")),
                            QString::fromStdString(item.req<std::string>("sendTo")), item.req<double>("since")});
        }
    } catch (const strictjson::Error&) {
        throw FriendBackupError::format;
    } catch (const nlohmann::json::exception&) {
        throw FriendBackupError::format;
    }
    return out;
}
