/*
 * Picks single values out of the friends server's JSON replies and checks the type of each before
 * use. A value that is missing or of the wrong type becomes none or false, so callers need no
 * exception handling for it.
 */
#include "friends/FriendReplies.h"

#include "friends/FriendRecords.h"
#include "friends/FriendVisitStore.h"
#include "friends/VisitRecords.h"

#include <QJsonArray>

namespace FriendReplies {

std::optional<QString> text(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

bool isTrue(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // The number 1 and the text "true" both count as false.
    return v.isBool() && v.toBool();
}

std::optional<QDateTime> date(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    return FriendDates::parseInternet(v.toString());
}

bool usableId(const QJsonValue& v)
{
    // size() counts UTF-16 units, so a character outside the basic plane uses two.
    return v.isString() && !v.toString().isEmpty() && v.toString().size() <= FriendVisitStore::kMaxIdLength;
}

std::optional<Arrival> firstVisit(const QJsonObject& body)
{
    const QJsonValue visits = body.value(QStringLiteral("visits"));
    if (!visits.isArray() || visits.toArray().isEmpty() || !visits.toArray().first().isObject())
        return std::nullopt;
    // One entry that is not an object rejects the whole reply, even though only the first is read.
    for (const QJsonValue& v : visits.toArray())
        if (!v.isObject())
            return std::nullopt;
    const QJsonObject v = visits.toArray().first().toObject();
    auto look = [&v](const char* key) -> std::optional<QString> {
        const QJsonValue x = v.value(QLatin1String(key));
        if (x.isString() && isLookId(x.toString()))
            return x.toString();
        return std::nullopt;
    };
    const QJsonValue id = v.value(QStringLiteral("id"));
    // Each field fails alone, so an arrival may come back with all four empty.
    return Arrival{date(v.value(QStringLiteral("expires_at"))), look("coat"), look("skin"),
                   usableId(id) ? std::optional<QString>(id.toString()) : std::nullopt};
}

} // namespace FriendReplies
