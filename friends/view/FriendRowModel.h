#pragma once
// One friend row's state and actions (send, rename, remove, the status line),
// and the texts of the visit status block. Main thread only.
#include "friends/FriendStore.h"
#include "friends/view/VisitControl.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class FriendRowModel final : public QObject {
    Q_OBJECT
public:
    // The own cat's current coat and equipped skin.
    using Look = std::function<std::pair<std::optional<QString>, std::optional<QString>>()>;

    // No look: the cat store's.
    FriendRowModel(FriendStore& store, VisitControl& visits, QString friendId, Look look = {},
                   QObject* parent = nullptr);

    const QString& friendId() const { return id_; }
    // The friend as the store has it now; none once removed.
    std::optional<Friend> currentFriend() const;

    const QString& text() const { return text_; }
    bool editing() const { return editing_; }
    const QString& note() const { return note_; }
    bool sending() const { return sending_; }

    void setText(const QString& text);
    void beginRename();
    void save();
    void cancelRename();
    void remove();
    void send();

    bool canSend(const QDateTime& now) const;
    // The line under the row: a blocker's reason, else the last failure; empty
    // while renaming or when there is nothing to say.
    QString statusLine(const QDateTime& now) const;

    static std::optional<QString> reason(const std::optional<VisitError>& blocker, const QDateTime& now);
    static QString sendErrorText(const VisitError& error);

signals:
    void changed();

private:
    FriendStore& store_;
    VisitControl& visits_;
    QString id_;
    Look look_;

    QString text_;
    bool editing_ = false;
    QString note_;
    bool sending_ = false;
};

namespace VisitStatusText {
// Minutes shown for a span ending at `until`: at least 1, rounded up.
qint64 minutesLeft(const QDateTime& now, const QDateTime& until);
// Empty when the own cat is not away at `now`.
QString awayLine(const std::optional<OutboundVisit>& visit, const QDateTime& now);
// Empty when no guest stays at `now`.
QString guestLine(const std::optional<Guest>& guest, const QDateTime& now);
QString acceptTitle(qint64 maxPerDay);
} // namespace VisitStatusText
