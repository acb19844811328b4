/*
 * Runs both directions of cat visits as chains of callbacks on one thread. A timer tick sees a due
 * guest off, resolves a visit whose return time has passed, then asks friends one after another
 * for an arriving cat; the tick's state travels through the replies in a shared Tick. Sending runs
 * beside this, first settling an old visit still on record. The flags ticking_ and sending_ keep a
 * second tick or send from starting while one waits, and changes to visits, guests and log are
 * saved before their signals go out.
 */
#include "friends/FriendVisitStore.h"

#include "config/SharedConfig.h"
#include "friends/FriendReplies.h"
#include "friends/FriendStore.h"
#include "platform/Defaults.h"

#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Clamps before the cast, because converting an out-of-range double to qint64 is undefined. 90
// seconds add 90000 ms; an infinite setting ends at 1e15 ms; NaN leaves the date as it is.
QDateTime plusSeconds(const QDateTime& t, double seconds)
{
    // Settings come from a file: a wild value (NaN, huge) must not overflow.
    const double ms = seconds * 1000.0;
    if (std::isnan(ms))
        return t;
    return t.addMSecs(qint64(std::clamp(ms, -1e15, 1e15)));
}

// There is no default label, so a compiler can warn when FriendsError gains a value; the codes a
// visit has no own kind for fall through to `server`.
VisitError::Kind visitErrorFor(FriendsError e)
{
    switch (e) {
    case FriendsError::network:
        return VisitError::Kind::network;
    case FriendsError::limit:
        return VisitError::Kind::limit;
    case FriendsError::noMailbox:
        return VisitError::Kind::noMailbox;
    case FriendsError::invalidCode:
    case FriendsError::server:
    case FriendsError::full:
        break;
    }
    return VisitError::Kind::server;
}

QString newLogId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The pointer leads into the caller's list and holds until that list changes, so callers copy what
// they need before waiting for a reply.
const Friend* findFriend(const QList<Friend>& list, const QString& id)
{
    for (const Friend& f : list)
        if (f.id == id)
            return &f;
    return nullptr;
}

} // namespace

// Kept alive by the callbacks that capture it. `now` is fixed when the tick starts, so a slow
// reply is still judged by the same moment as the earlier steps.
struct FriendVisitStore::Tick {
    QDateTime now;
    QList<Friend> friends; // the list as the poll began
    qsizetype next = 0;
};

FriendVisitStore& FriendVisitStore::shared()
{
    static FriendVisitStore* store =
        new FriendVisitStore(FriendStore::shared(), Defaults::shared(), SharedConfig::friends());
    return *store;
}

FriendVisitStore::FriendVisitStore(FriendStore& friends, Defaults& defaults, const FriendsConfig& config,
                                   std::shared_ptr<FriendsTransport> transport, Clock clock, DayKey day,
                                   QObject* parent)
    : QObject(parent), friends_(friends), defaults_(defaults), config_(config), transport_(std::move(transport)),
      clock_(std::move(clock)), day_(std::move(day))
{
    // An aliasing shared_ptr with an empty owner: it points at the friend store's transport
    // without owning it, so that store must outlive this one.
    if (!transport_)
        transport_ = std::shared_ptr<FriendsTransport>(std::shared_ptr<FriendsTransport>{}, &friends_.transport());
    if (!clock_)
        clock_ = [] { return QDateTime::currentDateTimeUtc(); };
    if (!day_)
        day_ = &FriendVisitStore::localDay;
    // Needs clock_, so it comes after the default clock is set. The four fields below are working
    // copies of parts of state_.
    state_ = VisitCodec::load(defaults_, clock_());
    outbound_ = state_.outbound;
    guest_ = state_.guest;
    log_ = state_.log;
    acceptGuests_ = state_.acceptGuests;
}

FriendVisitStore::~FriendVisitStore() = default;

void FriendVisitStore::start()
{
    // The timer doubles as the mark that the engine was started.
    if (timer_)
        return;
    // The first tick comes from the event loop, after start() has returned, rather than one
    // interval later.
    QTimer::singleShot(0, this, &FriendVisitStore::tick);
    timer_ = new QTimer(this);
    // Coarse: a few seconds either way do not matter, and Qt timers keep firing
    // while a menu is open.
    timer_->setTimerType(Qt::CoarseTimer);
    timer_->setInterval(kTickSeconds * 1000);
    connect(timer_, &QTimer::timeout, this, &FriendVisitStore::tick);
    timer_->start();
}

// The return moment itself counts as home. outbound_ can still be set then, until its outcome has
// been found out.
bool FriendVisitStore::isAway(const std::optional<QDateTime>& at) const
{
    if (!outbound_)
        return false;
    return (at ? *at : clockNow()) < outbound_->returnAt;
}

void FriendVisitStore::setAcceptGuests(bool on)
{
    acceptGuests_ = on;
    // Written here because save() doesn't copy this switch into state_. A guest already present
    // stays until its time is up.
    state_.acceptGuests = on;
    save();
    emit acceptGuestsChanged();
}

// The order of the checks decides which reason is reported when several apply. The cooldown is
// kept per friend: with 30 minutes and a last send at 12:00, 12:29 is refused and 12:30 passes.
std::optional<VisitError> FriendVisitStore::sendBlocker(const QString& friendId,
                                                        const std::optional<QDateTime>& at) const
{
    const QDateTime t = at ? *at : clockNow();
    if (!findFriend(friends_.friends(), friendId))
        return VisitError::of(VisitError::Kind::noFriend);
    if (sending_ || (outbound_ && t < outbound_->returnAt))
        return VisitError::of(VisitError::Kind::away);
    if (guest_ && t < guest_->until)
        return VisitError::of(VisitError::Kind::guestHome);
    const auto last = state_.lastSent.constFind(friendId);
    if (last != state_.lastSent.constEnd()) {
        const QDateTime again = plusSeconds(*last, config_.sendCooldownMinutes * 60);
        if (t < again)
            return VisitError::cooldown(again);
    }
    return std::nullopt;
}

bool FriendVisitStore::canReceive(const std::optional<QDateTime>& at) const
{
    const QDateTime t = at ? *at : clockNow();
    if (!acceptGuests_)
        return false;
    if (guest_ && guest_->until > t)
        return false;
    // A count from another day reads as 0 without being changed here; fetchNext resets it when a
    // guest is taken.
    const qint64 today = state_.recvDay == day_(t) ? state_.recvCount : 0;
    return today < config_.maxReceivePerDay;
}

void FriendVisitStore::tick()
{
    if (ticking_)
        return;
    // Stays set across the server replies, so each path from here must reach endTick(), or no
    // later tick would run.
    ticking_ = true;
    auto t = std::make_shared<Tick>();
    t->now = clockNow();
    if (guest_ && !(t->now < guest_->until)) {
        guest_.reset();
        save();
        emit guestChanged();
    }
    resolveOutbound(t);
}

void FriendVisitStore::resolveOutbound(const std::shared_ptr<Tick>& t)
{
    if (!outbound_ || t->now < outbound_->returnAt) {
        poll(t);
        return;
    }
    // Copied, since a send may replace outbound_ before the reply arrives.
    const OutboundVisit visit = *outbound_;
    const Friend* f = findFriend(friends_.friends(), visit.friendId);
    // Without the friend there is no address left to ask, so the visit is closed at once.
    if (!f) {
        finishOutbound(visit, QStringLiteral("nobody"));
        poll(t);
        return;
    }
    const FriendsTransport::Params params{{QStringLiteral("action"), QStringLiteral("status")},
                                          {QStringLiteral("send"), f->sendTo},
                                          {QStringLiteral("id"), visit.id}};
    transport_->call(params, this, [this, t, visit](const FriendsReply& reply) {
        // A failed request leaves the visit open for the next tick until the grace period is over.
        // With a return at 12:00 and 60 minutes of grace, a tick from 12:59 keeps it and one from
        // 13:00 logs "nobody".
        if (reply.ok()) {
            const QJsonValue d = reply.body.value(QStringLiteral("delivered"));
            finishOutbound(visit, d.isBool() && d.toBool() ? QStringLiteral("played") : QStringLiteral("nobody"));
        } else if (!(t->now < plusSeconds(visit.returnAt, config_.resolveGraceMinutes * 60))) {
            finishOutbound(visit, QStringLiteral("nobody"));
        }
        poll(t);
    });
}

// `visit` may refer to *outbound_ itself, as when resolveBeforeSend passes it on, so it must not
// be read after the reset. The log entry carries the return time, not the time of the answer.
void FriendVisitStore::finishOutbound(const OutboundVisit& visit, const QString& outcome)
{
    // A send or another resolution may have logged it meanwhile.
    if (!outbound_ || !(*outbound_ == visit))
        return;
    append(VisitLogEntry{visit.id, visit.friendId, visit.alias, QStringLiteral("sent"), visit.returnAt, outcome,
                         std::nullopt, std::nullopt});
    outbound_.reset();
    save();
    emit outboundChanged();
    emit logChanged();
}

void FriendVisitStore::poll(const std::shared_ptr<Tick>& t)
{
    // Polls happen on ticks, so the real gap is rounded up: with pollSeconds at 50 and ticks 20
    // seconds apart, the next poll comes after about 60.
    if (!canReceive(t->now) || t->now < plusSeconds(state_.lastPoll, config_.pollSeconds)) {
        endTick();
        return;
    }
    // Set before the requests go out, so a round that fails also waits the full interval.
    state_.lastPoll = t->now;
    // A copy keeps the index in `next` valid if friends are added or removed between replies.
    t->friends = friends_.friends();
    t->next = 0;
    fetchNext(t);
}

void FriendVisitStore::fetchNext(const std::shared_ptr<Tick>& t)
{
    if (t->next >= t->friends.size()) {
        save();
        endTick();
        return;
    }
    // Advances before the request, so a friend whose request fails is skipped for this round
    // instead of being asked again.
    const Friend f = t->friends.at(t->next++);
    const FriendsTransport::Params params{{QStringLiteral("action"), QStringLiteral("fetch")},
                                          {QStringLiteral("read"), f.read}};
    transport_->call(params, this, [this, t, f](const FriendsReply& reply) {
        if (!reply.ok()) {
            fetchNext(t);
            return;
        }
        const std::optional<FriendReplies::Arrival> arrival = FriendReplies::firstVisit(reply.body);
        if (!arrival) {
            fetchNext(t);
            return;
        }
        // The stay ends at the server's expiry or after visitMinutes, whichever is earlier. At
        // 12:00 with 30 minutes, an expiry of 12:20 gives 12:20, 13:00 or none gives 12:30, and
        // 11:59 is passed over.
        const QDateTime cap = plusSeconds(t->now, config_.visitMinutes * 60);
        const QDateTime expiry = arrival->expiresAt.value_or(cap);
        const QDateTime until = std::min(expiry, cap);
        if (!(t->now < until)) {
            fetchNext(t);
            return;
        }
        // The switch may have been turned off, or a guest taken, while we waited.
        if (!canReceive(t->now)) {
            // No guest comes in, but the new lastPoll still has to be stored.
            save();
            endTick();
            return;
        }
        const Guest guest{f.id, f.alias, arrival->coat, arrival->skin, t->now, until};
        guest_ = guest;
        const QString day = day_(t->now);
        // The first guest of a new day starts the count afresh; canReceive relies on day and count
        // belonging together.
        if (state_.recvDay != day) {
            state_.recvDay = day;
            state_.recvCount = 0;
        }
        if (state_.recvCount < std::numeric_limits<qint64>::max())
            ++state_.recvCount;
        append(VisitLogEntry{arrival->id ? *arrival->id : newLogId(), f.id, f.alias, QStringLiteral("received"),
                             t->now, QStringLiteral("visited"), guest.coat, guest.skin});
        save();
        emit guestChanged();
        emit logChanged();
        // Called with the guest already saved and ticking_ still set, so a tick() from inside the
        // callback does nothing.
        if (onGuestArrive)
            onGuestArrive(guest);
        endTick();
    });
}

void FriendVisitStore::endTick()
{
    ticking_ = false;
}

void FriendVisitStore::send(const QString& friendId, const std::optional<QString>& coat,
                            const std::optional<QString>& skin, QObject* context, SendDone done)
{
    // Throws before anything has changed, so the caller may simply try again later.
    if (const std::optional<VisitError> why = sendBlocker(friendId))
        throw *why;
    if (!findFriend(friends_.friends(), friendId))
        throw VisitError::of(VisitError::Kind::noFriend);
    // Set before the first request, so another send meanwhile is refused as `away`; the answer in
    // sendNow clears it.
    sending_ = true;
    // A returned visit nobody has resolved yet is logged before the new one
    // takes its place.
    if (outbound_) {
        // The context may die during the wait, hence the QPointer. The visit then still goes out
        // and is recorded, but `done` isn't called.
        resolveBeforeSend(*outbound_, [this, friendId, coat, skin, ctx = QPointer<QObject>(context), done] {
            sendNow(friendId, coat, skin, ctx, done);
        });
        return;
    }
    sendNow(friendId, coat, skin, context, std::move(done));
}

void FriendVisitStore::resolveBeforeSend(const OutboundVisit& visit, std::function<void()> then)
{
    const Friend* f = findFriend(friends_.friends(), visit.friendId);
    if (!f) {
        finishOutbound(visit, QStringLiteral("nobody"));
        // Deferred to the event loop, so `then` runs after send() has returned.
        QTimer::singleShot(0, this, std::move(then));
        return;
    }
    const FriendsTransport::Params params{{QStringLiteral("action"), QStringLiteral("status")},
                                          {QStringLiteral("send"), f->sendTo},
                                          {QStringLiteral("id"), visit.id}};
    transport_->call(params, this, [this, visit, then](const FriendsReply& reply) {
        const QJsonValue d = reply.body.value(QStringLiteral("delivered"));
        // No answer: this visit cannot wait for the grace period any more.
        finishOutbound(visit, reply.ok() && d.isBool() && d.toBool() ? QStringLiteral("played")
                                                                     : QStringLiteral("nobody"));
        then();
    });
}

void FriendVisitStore::sendNow(const QString& friendId, const std::optional<QString>& coat,
                               const std::optional<QString>& skin, QObject* context, SendDone done)
{
    const QPointer<QObject> ctx(context);
    const Friend* f = findFriend(friends_.friends(), friendId);
    // Clears sending_ before calling `done`, so the callback can start another send after a
    // failure, and clears it even when the context is gone.
    auto answer = [this, ctx, done](const std::optional<VisitError>& e) {
        sending_ = false;
        if (ctx && done)
            done(e);
    };
    if (!f) { // removed while the earlier visit was resolved
        answer(VisitError::of(VisitError::Kind::noFriend));
        return;
    }
    // A copy, because the reply handler needs the id and alias even if the friend is removed
    // meanwhile.
    const Friend target = *f;
    FriendsTransport::Params params{{QStringLiteral("action"), QStringLiteral("send")},
                                    {QStringLiteral("send"), target.sendTo}};
    // An unusable look is left out of the request rather than failing the send.
    if (coat && isLookId(*coat))
        params.insert(QStringLiteral("coat"), *coat);
    if (skin && isLookId(*skin))
        params.insert(QStringLiteral("skin"), *skin);
    transport_->call(params, this, [this, target, answer](const FriendsReply& reply) {
        if (!reply.ok()) {
            answer(VisitError::of(visitErrorFor(*reply.error)));
            return;
        }
        const QJsonValue id = reply.body.value(QStringLiteral("id"));
        if (!FriendReplies::usableId(id)) {
            answer(VisitError::of(VisitError::Kind::server));
            return;
        }
        // Time is read at the reply, so waiting for the server doesn't shorten the visit. A return
        // date later than visitMinutes from now is cut to that; a missing one takes it as is.
        const QDateTime t = clockNow();
        const QDateTime cap = plusSeconds(t, config_.visitMinutes * 60);
        const std::optional<QDateTime> back = FriendReplies::date(reply.body.value(QStringLiteral("return_at")));
        const QDateTime returnAt = back ? std::min(*back, cap) : cap;
        outbound_ = OutboundVisit{id.toString(), target.id, target.alias, t, returnAt};
        // Recorded on success alone, so a failed send starts no cooldown.
        state_.lastSent.insert(target.id, t);
        save();
        emit outboundChanged();
        answer(std::nullopt);
    });
}

// Leaves saving to the caller.
void FriendVisitStore::append(VisitLogEntry entry)
{
    // The log is keyed by id: a server that hands out an id twice gets a new one.
    for (const VisitLogEntry& e : log_)
        if (e.id == entry.id) {
            entry.id = newLogId();
            break;
        }
    log_.append(std::move(entry));
    // The oldest entries go first: 103 entries with a limit of 100 lose the first 3. A negative
    // limit counts as 0 and empties the log.
    const qsizetype max = std::max<qint64>(config_.logMax, 0);
    if (log_.size() > max)
        log_.remove(0, log_.size() - max);
}

// The working copies win over what state_ holds; the remaining fields of state_ are changed in
// place by the methods that own them.
void FriendVisitStore::save()
{
    state_.outbound = outbound_;
    state_.guest = guest_;
    state_.log = log_;
    VisitCodec::save(defaults_, state_);
}

QString FriendVisitStore::countdown(double seconds)
{
    // Rounds up, so 0.4 seconds left still shows 0:01, and 3599.5 becomes 3600 and shows 1:00:00.
    const double c = std::ceil(seconds);
    // NaN and negatives count as nothing left; huge values saturate.
    const qint64 s = !(c > 0) ? 0 : c >= 9e15 ? qint64(9e15) : qint64(c);
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

QString FriendVisitStore::localDay(const QDateTime& t)
{
    const QDate d = t.toLocalTime().date();
    // An invalid date gets a fixed key of the same width, so such dates all count as one day.
    if (!d.isValid())
        return QStringLiteral("0000-00-00");
    return QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day());
}
