#pragma once
// One finished life of the cat, as kept in the album.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct AlbumEntry {
    qint64 life = 0;             // number of the finished life
    QString coat;                // its coat name
    double hours = 0;            // its active time in hours
    QDateTime departedAt;        // when it left (UTC)
    std::optional<qint64> talks; // questions answered in that life
    std::optional<qint64> feeds; // treats given in that life

    bool operator==(const AlbumEntry&) const = default;

    // Keys are the field names; "departedAt" is seconds since 2001-01-01 UTC and
    // "talks"/"feeds" are left out when absent.
    QJsonObject toJson() const;
    // Requires life, coat, hours and departedAt; ignores unknown keys.
    static std::optional<AlbumEntry> fromJson(const QJsonObject& o);

    // A whole album as a JSON array, oldest first.
    static QByteArray encode(const QList<AlbumEntry>& album);
    // The whole array or nothing: one bad entry fails the album.
    static std::optional<QList<AlbumEntry>> decode(const QByteArray& data);

    // Seconds since 2001-01-01 00:00:00 UTC, the reference date of stored dates.
    static double toReferenceSeconds(const QDateTime& t);
    static QDateTime fromReferenceSeconds(double seconds);
};
