#pragma once
// The friends backup file: the friend list sealed with a password (PBKDF2-
// HMAC-SHA256, AES-256-GCM). Stateless; callable from any thread.
#include "friends/FriendRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

enum class FriendBackupError { weakPassword, wrongPasswordOrCorrupt, format };

const char* friendBackupErrorName(FriendBackupError e);

namespace FriendBackup {

constexpr int kIterations = 250000;
constexpr int kMinIterations = 10000;
constexpr int kMaxIterations = 2000000;
constexpr qint64 kMaxFileBytes = 1024 * 1024;

struct Item {
    QString alias;
    QString read;
    QString sendTo;
    double since = 0; // milliseconds since 1970

    friend bool operator==(const Item&, const Item&) = default;
};

// The bytes of a backup of `friends`. Throws FriendBackupError::weakPassword or
// ::format, and std::runtime_error when the secure generator or the cipher fails
// (nothing is made then). `random` and `iterations` are for tests.
QByteArray seal(const QList<Friend>& friends, const QString& password, const RandomSource& random = {},
                int iterations = kIterations);

// The items of a backup, in file order. Throws FriendBackupError.
QList<Item> open(const QByteArray& data, const QString& password);

// PBKDF2-HMAC-SHA256 to `length` bytes; empty on failure.
QByteArray deriveKey(const QByteArray& password, const QByteArray& salt, int iterations, int length = 32);

} // namespace FriendBackup
