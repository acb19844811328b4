/*
 * Keeps one friend row's state: the rename text, whether a send is running, and the last send
 * failure. The friend is looked up in the store by id whenever it is needed, so no copy can go
 * stale here. Renames and removals go to the store and sends to the visit control, whose callback
 * ends the send and notes a failure. The free functions at the end word the visit status texts for
 * a given time.
 */
#include "friends/view/FriendRowModel.h"

#include "cat/CatStore.h"
#include "config/L10n.h"

#include <cmath>

FriendRowModel::FriendRowModel(FriendStore& store, VisitControl& visits, QString friendId, Look look,
                               QObject* parent)
    : QObject(parent), store_(store), visits_(visits), id_(std::move(friendId)), look_(std::move(look))
{
    // The default reads the cat store when it is called, at each send, so a coat changed after the
    // row was made still counts.
    if (!look_)
        look_ = [] {
            const CatStore& cat = CatStore::shared();
            return std::make_pair(std::optional<QString>(cat.coat()), cat.equippedSkin());
        };
}

std::optional<Friend> FriendRowModel::currentFriend() const
{
    for (const Friend& f : store_.friends())
        if (f.id == id_)
            return f;
    return std::nullopt;
}

void FriendRowModel::setText(const QString& text)
{
    // Emits no changed signal, unlike the other setters of rename state: the text comes from the
    // field that already shows it.
    text_ = text;
}

void FriendRowModel::beginRename()
{
    const std::optional<Friend> f = currentFriend();
    text_ = f ? f->alias : QString();
    editing_ = true;
    emit changed();
}

void FriendRowModel::save()
{
    // The return key and the save pill both lead here; once editing has ended, a further call must
    // not rename again.
    if (!editing_)
        return;
    store_.rename(id_, text_);
    editing_ = false;
    emit changed();
}

void FriendRowModel::cancelRename()
{
    editing_ = false;
    emit changed();
}

void FriendRowModel::remove()
{
    store_.remove(id_);
}

void FriendRowModel::send()
{
    // One send at a time from a row: the engine publishes the visit only once
    // the server has answered.
    if (sending_)
        return;
    // Drops the previous failure, so it does not stand under the row during a new attempt.
    note_.clear();
    sending_ = true;
    emit changed();
    const auto [coat, skin] = look_();
    visits_.send(id_, coat, skin, this, [this](const std::optional<VisitError>& error) {
        sending_ = false;
        if (error)
            note_ = sendErrorText(*error);
        emit changed();
    });
}

bool FriendRowModel::canSend(const QDateTime& now) const
{
    // Any blocker stops the send, even of a kind for which reason has no text.
    return !sending_ && !visits_.sendBlocker(id_, now);
}

QString FriendRowModel::statusLine(const QDateTime& now) const
{
    if (editing_)
        return {};
    // A blocker with a text of its own wins over the stored failure; one without falls through to
    // the note.
    if (const std::optional<QString> why = reason(visits_.sendBlocker(id_, now), now))
        return *why;
    return note_;
}

std::optional<QString> FriendRowModel::reason(const std::optional<VisitError>& blocker, const QDateTime& now)
{
    if (!blocker)
        return std::nullopt;
    switch (blocker->kind) {
    case VisitError::Kind::cooldown:
        return L10n::format(L10n::t("friends.visit.cooldown"), VisitStatusText::minutesLeft(now, blocker->until));
    case VisitError::Kind::away:
        return L10n::t("friends.visit.blockedAway");
    case VisitError::Kind::guestHome:
        return L10n::t("friends.visit.blockedGuest");
    default:
        return std::nullopt;
    }
}

QString FriendRowModel::sendErrorText(const VisitError& error)
{
    switch (error.kind) {
    case VisitError::Kind::limit:
        return L10n::t("friends.err.limit");
    case VisitError::Kind::network:
        return L10n::t("friends.err.network");
    case VisitError::Kind::noMailbox:
        return L10n::t("friends.visit.err.noMailbox");
    // Kinds without their own wording here, such as cooldown or away, read as a general server
    // error.
    default:
        return L10n::t("friends.err.server");
    }
}

qint64 VisitStatusText::minutesLeft(const QDateTime& now, const QDateTime& until)
{
    const double ms = double(now.msecsTo(until));
    // 61000 ms is about 1.02 minutes and shows as 2; 60000 ms shows as 1. An end already past
    // gives zero or less, which the lower bound lifts to 1.
    return std::max<qint64>(1, qint64(std::ceil(ms / 60000.0)));
}

QString VisitStatusText::awayLine(const std::optional<OutboundVisit>& visit, const QDateTime& now)
{
    // At exactly returnAt the cat counts as back, so the countdown below starts from a positive
    // span.
    if (!visit || !(now < visit->returnAt))
        return {};
    return L10n::format(L10n::t("friends.visit.away"), visit->alias,
                        VisitControl::countdown(double(now.msecsTo(visit->returnAt)) / 1000.0));
}

QString VisitStatusText::guestLine(const std::optional<Guest>& guest, const QDateTime& now)
{
    if (!guest || !(now < guest->until))
        return {};
    return L10n::format(L10n::t("friends.visit.guest"), guest->alias, minutesLeft(now, guest->until));
}

QString VisitStatusText::acceptTitle(qint64 maxPerDay)
{
    return L10n::format(L10n::t("friends.visit.accept"), maxPerDay);
}
