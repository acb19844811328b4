/*
 * Converts album entries to and from JSON, and their dates to and from seconds since 2001. Writing
 * goes from encode through toJson to one compact array; reading goes from decode through fromJson,
 * which checks the type of the fields it knows before it fills an entry. A failure at either level
 * travels up as an empty optional, so a caller never gets a half-read album.
 */
#include "cat/AlbumEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr qint64 kReferenceEpochMs = 978307200000LL;
// Stored dates are clamped to +-100 million days around the Unix epoch (the
// range dates in JSON tools agree on), so no conversion can overflow.
constexpr double kMaxAbsEpochMs = 8.64e15;

// A JSON number that holds a whole value within 64 bits.
std::optional<qint64> integerOf(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The limit lies just under 2^63, about 9.223e18, so the cast below cannot overflow. 3.0
    // passes, 3.5 does not.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.2e18)
        return std::nullopt;
    // Reads the integer itself where the value holds one, since a double is exact for whole
    // numbers only up to 2^53; the cast of d is the fallback.
    return v.toInteger(static_cast<qint64>(d));
}

std::optional<double> numberOf(const QJsonValue& v)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

} // namespace

double AlbumEntry::toReferenceSeconds(const QDateTime& t)
{
    // The subtraction is done in whole milliseconds, so 1500 ms past the reference date gives 1.5;
    // earlier dates come out negative.
    return double(t.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

QDateTime AlbumEntry::fromReferenceSeconds(double seconds)
{
    // Saturates instead of overflowing: the seconds come from files.
    double ms = std::isnan(seconds) ? 0.0 : seconds * 1000.0 + double(kReferenceEpochMs);
    // Also brings infinities into range. NaN has to be replaced before this step, as clamp would
    // let it through to llround.
    ms = std::clamp(ms, -kMaxAbsEpochMs, kMaxAbsEpochMs);
    return QDateTime::fromMSecsSinceEpoch(std::llround(ms), Qt::UTC);
}

QJsonObject AlbumEntry::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("life"), life);
    o.insert(QStringLiteral("coat"), coat);
    o.insert(QStringLiteral("hours"), hours);
    o.insert(QStringLiteral("departedAt"), toReferenceSeconds(departedAt));
    if (talks)
        o.insert(QStringLiteral("talks"), *talks);
    if (feeds)
        o.insert(QStringLiteral("feeds"), *feeds);
    return o;
}

std::optional<AlbumEntry> AlbumEntry::fromJson(const QJsonObject& o)
{
    AlbumEntry e;
    const auto life = integerOf(o.value(QStringLiteral("life")));
    const QJsonValue coat = o.value(QStringLiteral("coat"));
    const auto hours = numberOf(o.value(QStringLiteral("hours")));
    const auto departed = numberOf(o.value(QStringLiteral("departedAt")));
    if (!life || !coat.isString() || !hours || !departed)
        return std::nullopt;
    e.life = *life;
    e.coat = coat.toString();
    e.hours = *hours;
    e.departedAt = fromReferenceSeconds(*departed);

    // Optional counters: absent or null means none; anything else must be an integer.
    for (auto [key, field] : {std::pair{"talks", &e.talks}, std::pair{"feeds", &e.feeds}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            continue;
        const auto n = integerOf(v);
        if (!n)
            return std::nullopt;
        *field = *n;
    }
    return e;
}

QByteArray AlbumEntry::encode(const QList<AlbumEntry>& album)
{
    QJsonArray a;
    for (const AlbumEntry& e : album)
        a.append(e.toJson());
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

std::optional<QList<AlbumEntry>> AlbumEntry::decode(const QByteArray& data)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    // An empty array gives an empty album, which is not a failure.
    QList<AlbumEntry> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject())
            return std::nullopt;
        auto e = fromJson(v.toObject());
        if (!e)
            return std::nullopt;
        out.append(std::move(*e));
    }
    return out;
}
