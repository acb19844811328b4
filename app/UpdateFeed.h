#pragma once
// The pure rules of self-updates: when updates are on, what a feed says, which
// addresses may be fetched, which versions are newer, and the signature check.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace UpdateFeed {

// Copies distributed directly (not through a distribution's packages) update
// themselves; a feed address and a signing key must both be built in.
inline const QString kDirectPlatform = QStringLiteral("linux-direct");
bool updatesOn(const QString& platform, const QString& feedUrl, const QString& publicKey);

constexpr qint64 kMaxFeedBytes = 64 * 1024;
constexpr qint64 kMaxArchiveBytes = 256LL * 1024 * 1024;

struct Offer {
    QString version;
    QUrl archive;
    qint64 size = 0;
    QByteArray signature; // raw Ed25519, 64 bytes
};

// {"version": "1.2.3", "url": "https://…", "size": 123, "signature": "<base64>"}
std::optional<Offer> parse(const QByteArray& json, QString* why = nullptr);

// https anywhere; plain http only to this machine (the test servers).
bool allowedUrl(const QUrl& url);

// Dotted numeric versions ("1", "1.2", "1.2.3", any count of parts); nullopt
// when either is not one. Missing parts count as 0.
std::optional<int> compareVersions(const QString& a, const QString& b);
bool isNewer(const QString& offered, const QString& running);

// The key is the raw 32-byte Ed25519 public key, base64 as built in.
std::optional<QByteArray> decodeKey(const QString& base64);
bool verify(const QByteArray& publicKey, const QByteArray& data, const QByteArray& signature);

} // namespace UpdateFeed
