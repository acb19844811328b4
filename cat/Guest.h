#pragma once
// The visit records that the cat and the friends subsystem share: a friend's cat
// staying now, and the own cat's current visit to a friend.
#include <QDateTime>
#include <QString>

#include <optional>

struct Guest {
    QString friendId;
    QString alias; // the friend's nickname as the host knows it; may be blank
    std::optional<QString> coat;
    std::optional<QString> skin;
    QDateTime arrivedAt; // tells two guests apart
    QDateTime until;

    friend bool operator==(const Guest&, const Guest&) = default;
};

struct OutboundVisit {
    QString id;
    QString friendId;
    QString alias;
    QDateTime sentAt;
    QDateTime returnAt;

    friend bool operator==(const OutboundVisit&, const OutboundVisit&) = default;
};
