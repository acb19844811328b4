#pragma once
// The visit log, the reasons a visit cannot be sent, and the visit engine's
// persisted state with its strict JSON form (user-defaults key "friendVisits").
#include "cat/Guest.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

class Defaults;

struct VisitLogEntry {
    QString id;
    QString friendId;
    QString alias;
    QString direction; // "sent" or "received"
    QDateTime at;
    QString outcome;   // "played", "nobody" or "visited"
    std::optional<QString> coat;
    std::optional<QString> skin;

    bool isReceived() const { return direction == QLatin1String("received"); }
    bool isNobody() const { return outcome == QLatin1String("nobody"); }

    friend bool operator==(const VisitLogEntry&, const VisitLogEntry&) = default;
};

// Why a visit cannot be sent, or failed.
struct VisitError {
    enum class Kind { cooldown, noFriend, away, guestHome, noMailbox, network, limit, server };

    Kind kind = Kind::server;
    QDateTime until; // cooldown only: when sending is allowed again

    static VisitError cooldown(const QDateTime& until) { return {Kind::cooldown, until}; }
    static VisitError of(Kind k) { return {k, {}}; }

    friend bool operator==(const VisitError& a, const VisitError& b)
    {
        return a.kind == b.kind && (a.kind != Kind::cooldown || a.until == b.until);
    }
};

struct VisitState {
    std::optional<OutboundVisit> outbound;
    std::optional<Guest> guest;
    QList<VisitLogEntry> log;
    QMap<QString, QDateTime> lastSent;
    QString recvDay;
    qint64 recvCount = 0;
    bool acceptGuests = true;
    QDateTime lastPoll = freshLastPoll();

    static QDateTime freshLastPoll();

    friend bool operator==(const VisitState&, const VisitState&) = default;
};

namespace VisitCodec {

constexpr const char* kStateKey = "friendVisits";

// Compact JSON; keys are the field names, dates seconds since 2001, absent
// optionals left out.
QByteArray encode(const VisitState& state);
QByteArray encode(const OutboundVisit& visit);
QByteArray encode(const Guest& guest);
QByteArray encode(const VisitLogEntry& entry);

// All or nothing: a missing required key or a value of the wrong type gives none.
std::optional<VisitState> decodeState(const QByteArray& json);
std::optional<OutboundVisit> decodeOutbound(const QByteArray& json);
std::optional<Guest> decodeGuest(const QByteArray& json);
std::optional<VisitLogEntry> decodeLogEntry(const QByteArray& json);

// The stored state, or a fresh one; an unreadable stored value is set aside
// first so that the next save does not lose it.
VisitState load(Defaults& defaults, const QDateTime& now);
// Writes the whole state; when it cannot be encoded the stored value stays.
void save(Defaults& defaults, const VisitState& state);

} // namespace VisitCodec

// "^[a-z0-9][a-z0-9-]{0,31}$": the coats and skins a visit may carry.
bool isLookId(const QString& id);
