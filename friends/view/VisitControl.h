#pragma once
// What the friends tab reads of and asks of the visit engine: the own cat's
// visit, the guest, the accept-guests switch, why a send is blocked, sending.
// The views only see this surface, so tests drive them with a fake engine.
#include "cat/Guest.h"
#include "friends/VisitRecords.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class VisitControl : public QObject {
    Q_OBJECT
public:
    // Once per send: none on success, else why it failed.
    using SendDone = std::function<void(const std::optional<VisitError>&)>;

    using QObject::QObject;
    ~VisitControl() override = default;

    // The program's engine.
    static VisitControl& shared();

    virtual std::optional<OutboundVisit> outbound() const = 0;
    virtual std::optional<Guest> guest() const = 0;
    virtual bool acceptGuests() const = 0;
    virtual void setAcceptGuests(bool on) = 0;
    virtual std::optional<VisitError> sendBlocker(const QString& friendId, const QDateTime& at) const = 0;
    // Answers once on the main thread, never before returning, and not at all
    // when `context` is gone by then.
    virtual void send(const QString& friendId, const std::optional<QString>& coat,
                      const std::optional<QString>& skin, QObject* context, SendDone done) = 0;

    // Whole seconds rounded up: "m:ss" below an hour, else "h:mm:ss".
    static QString countdown(double seconds);

signals:
    // The outbound visit, the guest or the switch changed.
    void changed();
};
