#pragma once
// Friends, pending invitations and the small rules around them: tokens, aliases,
// invite codes, and the date forms of the stored records and the server.
#include "config/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

struct Friend {
    QString id;     // local UUID, never sent to the server
    QString alias;  // the user's nickname, never sent to the server
    QString read;   // token under which this program fetches the friend's visits
    QString sendTo; // the friend's token this program addresses visits to
    QDateTime since;

    friend bool operator==(const Friend&, const Friend&) = default;
};

struct PendingInvite {
    QString code;
    QString alias;
    QString read;
    QString send;
    QString poll;
    QDateTime expiresAt;

    friend bool operator==(const PendingInvite&, const PendingInvite&) = default;
};

// Fills `n` bytes from a secure generator; false when it could not.
using RandomSource = std::function<bool(unsigned char* out, std::size_t n)>;

namespace FriendTokens {
// The system's secure generator (OpenSSL's RAND_bytes, its result checked).
bool systemRandom(unsigned char* out, std::size_t n);
// 32 random bytes as base64url without padding (43 characters); none when the
// generator failed.
std::optional<QString> random(const RandomSource& source = {});
// "^[A-Za-z0-9_-]{32,64}$"
bool isToken(const QString& s);
} // namespace FriendTokens

namespace FriendAlias {
// Line feeds to spaces, trimmed of spaces and tabs, at most `maxCharacters`
// user-perceived characters; none when nothing is left.
std::optional<QString> clean(const QString& alias, qint64 maxCharacters);
// User-perceived characters (grapheme clusters).
qsizetype characterCount(const QString& s);
} // namespace FriendAlias

namespace InviteCode {
// The form a link may carry, after trimming and upper-casing; none otherwise.
std::optional<QString> fromLink(const QString& raw);
} // namespace InviteCode

namespace FriendDates {
// Seconds since 2001-01-01 00:00:00 UTC, the stored form.
double toReference(const QDateTime& t);
QDateTime fromReference(double seconds); // saturates far outside a date's range
// Milliseconds since 1970, the backup file's form.
double toUnixMs(const QDateTime& t);
QDateTime fromUnixMs(double ms);
// The earliest date the records know (year 1), a fresh poll time.
QDateTime distantPast();
// An RFC 3339 date-time with a required zone, with or without fractional seconds.
std::optional<QDateTime> parseInternet(const QString& text);
} // namespace FriendDates

// The stored JSON of the two lists. Decoding is all or nothing.
QByteArray encodeFriends(const QList<Friend>& friends);
QByteArray encodePending(const QList<PendingInvite>& pending);
std::optional<QList<Friend>> decodeFriends(const QByteArray& json);
std::optional<QList<PendingInvite>> decodePending(const QByteArray& json);

// A new UUID in upper case without braces.
QString newFriendId();
