/*
 * Keeps the friends and the pending invitations in memory, writes both to the defaults and
 * exchanges invitations with the server through the transport. Creating or accepting an invitation
 * first checks the alias and the cap, then draws tokens, and changes a list only after a usable
 * reply. A refresh asks after the pending invitations one at a time and turns accepted ones into
 * friends. Unanswered requests count towards the cap through inFlight_, and refreshing_ allows one
 * refresh round at a time.
 */
#include "friends/FriendStore.h"

#include "config/SharedConfig.h"
#include "friends/FriendBackup.h"
#include "friends/FriendReplies.h"
#include "friends/StoredValue.h"
#include "platform/Defaults.h"

#include <QJsonValue>
#include <QMetaObject>
#include <QSet>

namespace {

constexpr qsizetype kMaxCodeLength = 64;

// Calls `done` only while the caller that asked is still there.
template <class Arg> std::function<void(const Arg&)> guarded(QObject* context, std::function<void(const Arg&)> done)
{
    QPointer<QObject> ctx(context);
    // A null QPointer alone cannot tell a destroyed caller from one that was never given. Without
    // a context the answer is delivered regardless.
    const bool hadContext = context != nullptr;
    return [ctx, hadContext, done = std::move(done)](const Arg& a) {
        if ((hadContext && !ctx) || !done)
            return;
        done(a);
    };
}

} // namespace

// The state of one refresh pass. The reply handlers share ownership of it, so it lives from one
// request to the next until the round is finished.
struct FriendStore::Round {
    QList<PendingInvite> snapshot;
    qsizetype next = 0;
    QDateTime now;
    QList<Friend> added;
    std::function<void(const QList<Friend>&)> done;
};

FriendStore& FriendStore::shared()
{
    // The store is created on the first call and never deleted, so references to it stay valid
    // until the process ends.
    static FriendStore* store = new FriendStore(Defaults::shared(), SharedConfig::friends());
    return *store;
}

FriendStore::FriendStore(Defaults& defaults, const FriendsConfig& config, std::shared_ptr<FriendsTransport> transport,
                         Clock clock, RandomSource random, QObject* parent)
    : QObject(parent), defaults_(defaults), config_(config), transport_(std::move(transport)),
      clock_(std::move(clock)), random_(std::move(random)), limit_(config.freeLimit)
{
    if (!transport_)
        transport_ = UrlFriendsTransport::fromConfig(config_.endpoint, config_.timeoutSeconds);
    if (!clock_)
        clock_ = [] { return QDateTime::currentDateTimeUtc(); };
    // This must come after the fallback for the clock, because loadLists() calls clock_ and an
    // empty std::function would throw.
    loadLists();
}

FriendStore::~FriendStore() = default;

void FriendStore::loadLists()
{
    // A value we cannot read still holds the user's tokens: keep a copy before
    // the next save writes over it.
    const QDateTime now = clock_();
    // Each list falls back to empty separately, so an unreadable friends value does not cost the
    // invitations, and the reverse.
    friends_ = readStoredValue<QList<Friend>>(defaults_, QLatin1String(kFriendsKey), now, decodeFriends).value_or(QList<Friend>{});
    pending_ = readStoredValue<QList<PendingInvite>>(defaults_, QLatin1String(kInvitesKey), now, decodePending)
                   .value_or(QList<PendingInvite>{});
}

void FriendStore::setIncomingCode(const std::optional<QString>& code)
{
    // Setting the same code again emits no signal.
    if (code == incomingCode_)
        return;
    incomingCode_ = code;
    emit incomingCodeChanged();
}

std::optional<QString> FriendStore::cleanAlias(const QString& alias) const
{
    return FriendAlias::clean(alias, config_.aliasMax);
}

bool FriendStore::atCap() const
{
    // Requests still under way count as taken places. With a limit of 10, seven friends, two
    // invitations and one open request are full.
    return qint64(friends_.size()) + qint64(pending_.size()) + inFlight_ >= limit_;
}

void FriendStore::save()
{
    // The lists hold bearer tokens: write them now, not with the next batch.
    defaults_.setData(QLatin1String(kFriendsKey), encodeFriends(friends_));
    // Both lists are set before the single flush, since an accepted invitation changes the two
    // together.
    defaults_.setData(QLatin1String(kInvitesKey), encodePending(pending_));
    defaults_.flush();
}

void FriendStore::createInvite(const QString& alias, QObject* context,
                               std::function<void(const FriendsOutcome<PendingInvite>&)> done)
{
    auto answer = guarded<FriendsOutcome<PendingInvite>>(context, std::move(done));
    // Local failures are answered through the event loop, so the callback does not run before
    // createInvite() has returned. With the store as context, a queued answer is dropped if the
    // store is destroyed first.
    auto failLater = [this, answer](FriendsError e) {
        QMetaObject::invokeMethod(this, [answer, e] { answer({std::nullopt, e}); }, Qt::QueuedConnection);
    };
    const std::optional<QString> cleaned = cleanAlias(alias);
    // An alias with nothing left after cleaning is also reported as invalidCode.
    if (!cleaned)
        return failLater(FriendsError::invalidCode);
    if (atCap())
        return failLater(FriendsError::full);
    const std::optional<QString> read = FriendTokens::random(random_);
    // Each token is drawn only if the one before succeeded, so testing `poll` alone proves that
    // all three exist.
    const std::optional<QString> send = read ? FriendTokens::random(random_) : std::nullopt;
    const std::optional<QString> poll = send ? FriendTokens::random(random_) : std::nullopt;
    if (!poll)
        return failLater(FriendsError::server);

    // Reserves a place until the reply, so several quick calls cannot together exceed the limit.
    // The handler gives it back first, before any of its returns.
    ++inFlight_;
    transport_->call({{"action", "invite_create"}, {"read", *read}, {"send", *send}, {"poll", *poll}}, this,
                     [this, answer, alias = *cleaned, read = *read, send = *send, poll = *poll](const FriendsReply& r) {
                         --inFlight_;
                         if (!r.ok())
                             return answer({std::nullopt, *r.error});
                         const std::optional<QString> code = FriendReplies::text(r.body, "code");
                         const std::optional<QString> expires = FriendReplies::text(r.body, "expires_at");
                         if (!code || code->isEmpty() || code->size() > kMaxCodeLength || !expires)
                             return answer({std::nullopt, FriendsError::server});
                         // An expiry that is present but unreadable does not lose the invitation;
                         // it then lasts 86400 seconds, one day, from now.
                         const QDateTime expiresAt =
                             FriendDates::parseInternet(*expires).value_or(clock_().addSecs(86400));
                         const PendingInvite invite{*code, alias, read, send, poll, expiresAt};
                         // The list is updated, announced and saved before the answer, so the
                         // callback already finds the invitation in the store.
                         pending_.append(invite);
                         emit pendingChanged();
                         save();
                         // The outcome carries an error value even on success, so a caller must
                         // look at the invitation first.
                         answer({invite, FriendsError::server});
                     });
}

void FriendStore::acceptInvite(const QString& code, const QString& alias, QObject* context,
                               std::function<void(const FriendsOutcome<Friend>&)> done)
{
    auto answer = guarded<FriendsOutcome<Friend>>(context, std::move(done));
    auto failLater = [this, answer](FriendsError e) {
        QMetaObject::invokeMethod(this, [answer, e] { answer({std::nullopt, e}); }, Qt::QueuedConnection);
    };
    const std::optional<QString> cleaned = cleanAlias(alias);
    if (!cleaned)
        return failLater(FriendsError::invalidCode);
    if (atCap())
        return failLater(FriendsError::full);
    const std::optional<QString> read = FriendTokens::random(random_);
    const std::optional<QString> send = read ? FriendTokens::random(random_) : std::nullopt;
    if (!send)
        return failLater(FriendsError::server);

    ++inFlight_;
    // Both new tokens go to the server, but only `read` is kept for the friend record. The token
    // for addressing visits comes back in the reply.
    transport_->call({{"action", "invite_accept"}, {"code", code}, {"read", *read}, {"send", *send}}, this,
                     [this, answer, alias = *cleaned, read = *read](const FriendsReply& r) {
                         --inFlight_;
                         if (!r.ok())
                             return answer({std::nullopt, *r.error});
                         const std::optional<QString> sendTo = FriendReplies::text(r.body, "send");
                         // The token is checked before it is stored, as every later visit to this
                         // friend would be addressed to it.
                         if (!sendTo || !FriendTokens::isToken(*sendTo))
                             return answer({std::nullopt, FriendsError::server});
                         const Friend f{newFriendId(), alias, read, *sendTo, clock_()};
                         friends_.append(f);
                         emit friendsChanged();
                         save();
                         answer({f, FriendsError::server});
                     });
}

void FriendStore::refreshPending(const QDateTime& now, QObject* context,
                                 std::function<void(const QList<Friend>&)> done)
{
    auto answer = guarded<QList<Friend>>(context, std::move(done));
    // A call during a running round gets an empty list, not that round's result.
    if (refreshing_) {
        // The running round already asks after every invitation.
        QMetaObject::invokeMethod(this, [answer] { answer({}); }, Qt::QueuedConnection);
        return;
    }
    refreshing_ = true;
    auto round = std::make_shared<Round>();
    // The round works on a copy, so invitations created meanwhile wait for the next round, and
    // changes to pending_ cannot disturb the index.
    round->snapshot = pending_;
    // Expiry is judged against this one time for the whole round, however long the replies take.
    round->now = now;
    round->done = answer;
    askNext(round);
}

void FriendStore::askNext(const std::shared_ptr<Round>& round)
{
    // An invitation cancelled since the round began is not asked after.
    auto stillPending = [this](const QString& code) {
        return std::any_of(pending_.cbegin(), pending_.cend(), [&](const PendingInvite& p) { return p.code == code; });
    };
    while (round->next < round->snapshot.size() && !stillPending(round->snapshot.at(round->next).code))
        ++round->next;
    if (round->next >= round->snapshot.size())
        return finishRound(round);

    // The index moves on before the request is sent, so the reply handler's askNext() continues
    // with the following entry. With three entries and the second cancelled, it goes from 0 to 2.
    const PendingInvite invite = round->snapshot.at(round->next++);
    transport_->call({{"action", "invite_status"}, {"code", invite.code}, {"poll", invite.poll}}, this,
                     [this, round, invite, stillPending](const FriendsReply& r) {
                         // Signals only if something was removed, as the invitation may have been
                         // cancelled while the request was out.
                         auto drop = [this, &invite] {
                             if (pending_.removeIf([&](const PendingInvite& p) { return p.code == invite.code; }) > 0)
                                 emit pendingChanged();
                         };
                         const bool lapsed = invite.expiresAt < round->now;
                         // A reply without "send" is still usable, since the invitation may simply
                         // not be accepted yet. Only an error or a malformed token makes it
                         // unusable.
                         const std::optional<QString> sendTo = r.ok() ? FriendReplies::text(r.body, "send") : std::nullopt;
                         const bool usable = r.ok() && (!sendTo || FriendTokens::isToken(*sendTo));
                         // After an unusable reply the invitation stays for a later round, unless
                         // its time is over.
                         if (!usable) {
                             if (lapsed)
                                 drop();
                         } else if (FriendReplies::isTrue(r.body, "accepted") && sendTo) {
                             // Cancelled while the question was out: the user no
                             // longer wants this friend.
                             if (stillPending(invite.code)) {
                                 // The friend takes over the alias and read token of the
                                 // invitation. It also takes its place, so the total does not grow
                                 // and the cap is not checked.
                                 const Friend f{newFriendId(), invite.alias, invite.read, *sendTo, round->now};
                                 friends_.append(f);
                                 round->added.append(f);
                                 emit friendsChanged();
                                 drop();
                             }
                         } else if (FriendReplies::isTrue(r.body, "expired") || lapsed) {
                             // An acceptance is tested first and so counts even after the expiry.
                             // One that lacks a token lands here and is dropped only when expired
                             // or lapsed.
                             drop();
                         }
                         // Runs after each outcome, failures included; without it the round would
                         // stop and refreshing_ would stay set.
                         askNext(round);
                     });
}

void FriendStore::finishRound(const std::shared_ptr<Round>& round)
{
    // Cleared before the callback runs, so the callback may start a new round at once.
    refreshing_ = false;
    // The changes of all replies are saved once, at the end of the round.
    save();
    const QList<Friend> added = round->added;
    auto done = std::move(round->done);
    if (done)
        done(added);
}

void FriendStore::rename(const QString& id, const QString& alias)
{
    // An unusable alias leaves the old one in place without notice.
    const std::optional<QString> cleaned = cleanAlias(alias);
    if (!cleaned)
        return;
    for (Friend& f : friends_) {
        if (f.id == id) {
            f.alias = *cleaned;
            // `f` must not be used after the signal, because a listener may change the list it
            // refers to.
            emit friendsChanged();
            save();
            return;
        }
    }
}

void FriendStore::remove(const QString& id)
{
    if (friends_.removeIf([&](const Friend& f) { return f.id == id; }) > 0)
        emit friendsChanged();
    // Saves even when no friend had this id; only the signal depends on a removal.
    save();
}

void FriendStore::cancelInvite(const QString& code)
{
    // The cancellation is local and sends no request. A running round notices it through the check
    // in askNext().
    if (pending_.removeIf([&](const PendingInvite& p) { return p.code == code; }) > 0)
        emit pendingChanged();
    save();
}

FriendStore::ImportResult FriendStore::importBackup(const QByteArray& data, const QString& password)
{
    // open() throws before any item is merged, so a wrong password or a damaged file leaves the
    // lists as they were.
    return importItems(FriendBackup::open(data, password));
}

FriendStore::ImportResult FriendStore::importItems(const QList<FriendBackup::Item>& items)
{
    ImportResult result;
    bool changed = false;
    for (const FriendBackup::Item& item : items) {
        // Two equal tokens are refused as well, since a record needs one for each direction.
        if (!FriendTokens::isToken(item.read) || !FriendTokens::isToken(item.sendTo) || item.read == item.sendTo) {
            ++result.invalid;
            continue;
        }
        const std::optional<QString> alias = cleanAlias(item.alias);
        if (!alias) {
            ++result.invalid;
            continue;
        }
        // A match on either token is enough. The list already includes items added earlier in this
        // import, so a repeat within the file also counts as a duplicate.
        const bool known = std::any_of(friends_.cbegin(), friends_.cend(), [&](const Friend& f) {
            return f.read == item.read || f.sendTo == item.sendTo;
        });
        if (known) {
            ++result.duplicates;
            continue;
        }
        // Tested after the duplicates, so a known friend is not counted as over the limit. The
        // loop goes on to count the rest: with a limit of 10, eight places taken and five new
        // friends, two are added and three are over.
        if (qint64(friends_.size()) + qint64(pending_.size()) + inFlight_ >= limit_) {
            ++result.overLimit;
            continue;
        }
        // The id is new, and fromUnixMs() brings an absurd date from the file into range.
        friends_.append(Friend{newFriendId(), *alias, item.read, item.sendTo, FriendDates::fromUnixMs(item.since)});
        ++result.added;
        changed = true;
    }
    // One signal covers the whole import, however many friends were added.
    if (changed)
        emit friendsChanged();
    save();
    return result;
}
