/*
 * Decides whether an update described by a JSON feed is acceptable. parse() turns the bytes into
 * an Offer or a short reason for refusing, isNewer() compares dotted versions, and verify() checks
 * an Ed25519 signature with a raw key such as decodeKey() returns. parse() tests only the form of
 * the signature, so an Offer proves nothing about the data until verify() has accepted it. The
 * functions share no changing state.
 */
#include "UpdateFeed.h"

#include "platform/Endpoint.h"
#include "platform/Crypto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <memory>

namespace UpdateFeed {
namespace {

void setWhy(QString* why, const char* text)
{
    if (why)
        *why = QString::fromLatin1(text);
}

std::optional<QByteArray> strictBase64(const QString& text)
{
    // Decoding stops at the first bad character instead of skipping it. Empty text would decode
    // without error, so it is refused separately.
    const auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r || text.isEmpty())
        return std::nullopt;
    return r.decoded;
}

std::optional<QList<quint64>> versionParts(const QString& v)
{
    // One to eight parts of at most nine digits, so the conversion below cannot overflow. "1.",
    // "v1.2" and empty text do not match.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,7}$"));
    if (!pattern.match(v).hasMatch())
        return std::nullopt;
    QList<quint64> parts;
    for (const QString& p : v.split(QLatin1Char('.')))
        parts.append(p.toULongLong());
    return parts;
}

CRYPTO_DELETER(FreePkey, EVP_PKEY, EVP_PKEY_free);
CRYPTO_DELETER(FreeMdCtx, EVP_MD_CTX, EVP_MD_CTX_free);

} // namespace

bool updatesOn(const QString& platform, const QString& feedUrl, const QString& publicKey)
{
    // An empty platform name counts as the direct one; any other platform turns updates off,
    // whatever the address and key.
    const QString effective = platform.isEmpty() ? kDirectPlatform : platform;
    return effective == kDirectPlatform && !feedUrl.isEmpty() && !publicKey.isEmpty();
}

std::optional<Offer> parse(const QByteArray& json, QString* why)
{
    // Checked before parsing, so an oversized feed costs no JSON work.
    if (json.size() > kMaxFeedBytes) {
        setWhy(why, "feed too large");
        return std::nullopt;
    }
    QJsonParseError err {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        setWhy(why, "feed is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    const QJsonValue version = o.value(QLatin1String("version"));
    const QJsonValue url = o.value(QLatin1String("url"));
    const QJsonValue size = o.value(QLatin1String("size"));
    const QJsonValue signature = o.value(QLatin1String("signature"));
    if (!version.isString() || !url.isString() || !size.isDouble() || !signature.isString()) {
        setWhy(why, "feed lacks version, url, size or signature");
        return std::nullopt;
    }
    Offer offer;
    offer.version = version.toString();
    if (!versionParts(offer.version)) {
        setWhy(why, "feed version is not a dotted number");
        return std::nullopt;
    }
    const double bytes = size.toDouble();
    // Written as a negated range so that NaN fails too. The range is tested before the cast, which
    // keeps the cast defined; a fraction such as 10.5 becomes 10, differs and is refused.
    if (!(bytes >= 1 && bytes <= double(kMaxArchiveBytes)) || bytes != double(qint64(bytes))) {
        setWhy(why, "feed size out of range");
        return std::nullopt;
    }
    offer.size = qint64(bytes);
    // Strict mode rejects a malformed address instead of repairing it.
    offer.archive = QUrl(url.toString(), QUrl::StrictMode);
    if (!offer.archive.isValid() || !allowedUrl(offer.archive)) {
        setWhy(why, "archive address is not https");
        return std::nullopt;
    }
    const auto sig = strictBase64(signature.toString());
    // An Ed25519 signature is always 64 bytes; verify() refuses any other length as well.
    if (!sig || sig->size() != 64) {
        setWhy(why, "signature is not 64 bytes of base64");
        return std::nullopt;
    }
    offer.signature = *sig;
    return offer;
}

bool allowedUrl(const QUrl& url)
{
    return isSecureOrLoopback(url);
}

std::optional<int> compareVersions(const QString& a, const QString& b)
{
    const auto pa = versionParts(a);
    const auto pb = versionParts(b);
    if (!pa || !pb)
        return std::nullopt;
    // Parts compare as numbers, so 1.10 is above 1.9, and missing parts count as 0, so 1.2 equals
    // 1.2.0. The first difference decides.
    for (qsizetype i = 0; i < qMax(pa->size(), pb->size()); ++i) {
        const quint64 x = i < pa->size() ? pa->at(i) : 0;
        const quint64 y = i < pb->size() ? pb->at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool isNewer(const QString& offered, const QString& running)
{
    const auto c = compareVersions(offered, running);
    // A version that cannot be read counts as not newer, so it never leads to an update.
    return c && *c > 0;
}

std::optional<QByteArray> decodeKey(const QString& base64)
{
    // Spaces or a line end around the key are dropped first, since the strict decoder would refuse
    // them.
    const auto key = strictBase64(base64.trimmed());
    if (!key || key->size() != 32)
        return std::nullopt;
    return key;
}

bool verify(const QByteArray& publicKey, const QByteArray& data, const QByteArray& signature)
{
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, FreePkey> key(CRYPTO(EVP_PKEY_new_raw_public_key)(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
        size_t(publicKey.size())));
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, FreeMdCtx> ctx(CRYPTO(EVP_MD_CTX_new)());
    // No digest is named because Ed25519 does its own hashing; OpenSSL requires it to be null
    // here.
    if (!ctx || CRYPTO(EVP_DigestVerifyInit)(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Ed25519 works only in this one-shot form, with all the data in memory. Only 1 means a match:
    // 0 and negative values are both failures, so a plain truth test would accept errors.
    return CRYPTO(EVP_DigestVerify)(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
               size_t(data.size()))
        == 1;
}

} // namespace UpdateFeed
