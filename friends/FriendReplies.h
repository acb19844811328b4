#pragma once
// Reading the friends server's reply objects: the values the stores take from
// them, each checked for its type. Pure functions of the reply.
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace FriendReplies {

// The text at `key`; none when it is missing or not a string.
std::optional<QString> text(const QJsonObject& o, const char* key);
// True only for a JSON true at `key`.
bool isTrue(const QJsonObject& o, const char* key);
// An Internet date (RFC 3339) given as a string.
std::optional<QDateTime> date(const QJsonValue& v);
// A visit id the log may keep: a non-empty string of at most 64 characters.
bool usableId(const QJsonValue& v);

// The first visit waiting in a "fetch" reply, when "visits" is a non-empty
// list of objects only.
struct Arrival {
    std::optional<QDateTime> expiresAt;
    std::optional<QString> coat; // look ids this program can use, else none
    std::optional<QString> skin;
    std::optional<QString> id;   // a usable id, else none
};
std::optional<Arrival> firstVisit(const QJsonObject& body);

} // namespace FriendReplies
