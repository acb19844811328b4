/*
 * Holds the state behind the friends tab: the open form and its texts, the one submit that may
 * run, the message line and the last copied tag. A code arriving in the store goes through
 * takeIncoming to receive, which opens the join form, or holds the code until submitEnded when a
 * submit is running. While the tab is shown, refresh rounds follow one another: each round's
 * callback arms a one-shot timer that starts the next.
 */
#include "friends/view/FriendsTabModel.h"

#include "config/L10n.h"

#include <QClipboard>
#include <QGuiApplication>

FriendsTabModel::FriendsTabModel(FriendStore& store, QString siteBase, Copier copier, Clock clock, QObject* parent)
    : QObject(parent), store_(store), siteBase_(std::move(siteBase)), copier_(std::move(copier)),
      clock_(std::move(clock))
{
    if (!copier_)
        copier_ = [](const QString& text) { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); };
    if (!clock_)
        clock_ = [] { return QDateTime::currentDateTimeUtc(); };
    // Single shot, so the pause is counted from the end of a round and a slow answer cannot make
    // rounds overlap.
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, &FriendsTabModel::runRound);
    connect(&store_, &FriendStore::incomingCodeChanged, this, &FriendsTabModel::takeIncoming);
    connect(&store_, &FriendStore::friendsChanged, this, &FriendsTabModel::changed);
    connect(&store_, &FriendStore::pendingChanged, this, &FriendsTabModel::changed);
}

void FriendsTabModel::setAlias(const QString& text)
{
    // An unchanged text sends no signal, which spares the view a full redraw.
    if (alias_ == text)
        return;
    alias_ = text;
    emit changed();
}

void FriendsTabModel::setCode(const QString& text)
{
    if (code_ == text)
        return;
    code_ = text;
    emit changed();
}

bool FriendsTabModel::atLimit() const
{
    // Open invitations take up places because each may become a friend: with a limit of 10, 7
    // friends and 3 invitations are full. The count text below counts friends alone and would show
    // 7 then.
    return qint64(store_.friends().size()) + qint64(store_.pending().size()) >= store_.limit();
}

bool FriendsTabModel::showsEmpty() const
{
    return store_.friends().isEmpty() && store_.pending().isEmpty();
}

QString FriendsTabModel::countText() const
{
    return L10n::format(L10n::t("friends.count"), qint64(store_.friends().size()), store_.limit());
}

QString FriendsTabModel::fullText() const
{
    return L10n::format(L10n::t("friends.err.full"), store_.limit());
}

void FriendsTabModel::open(Mode mode)
{
    mode_ = mode;
    alias_.clear();
    code_.clear();
    message_.clear();
    emit changed();
}

void FriendsTabModel::closeForm()
{
    // Typed texts stay until open clears them. A running submit is not stopped: busy_ stays set
    // and its answer still reaches the message line.
    mode_.reset();
    emit changed();
}

void FriendsTabModel::submit()
{
    // The return also covers a second click before the answer; busy_ is cleared in submitEnded
    // alone.
    if (!mode_ || busy_)
        return;
    busy_ = true;
    emit changed();
    if (*mode_ == Mode::join) {
        store_.acceptInvite(code_, alias_, this, [this](const FriendsOutcome<Friend>& out) {
            if (out.ok()) {
                message_ = L10n::format(L10n::t("friends.added"), out.value->alias);
                mode_.reset();
            } else {
                // After a failure mode_ stays set, so the form remains open with its texts for
                // another try.
                message_ = errorText(out.error);
            }
            submitEnded();
        });
    } else {
        store_.createInvite(alias_, this, [this](const FriendsOutcome<PendingInvite>& out) {
            if (out.ok()) {
                message_.clear();
                mode_.reset();
            } else {
                message_ = errorText(out.error);
            }
            submitEnded();
        });
    }
}

void FriendsTabModel::submitEnded()
{
    busy_ = false;
    if (heldCode_) {
        // A link opened while the submit ran: open its form now, keeping the
        // submit's own message.
        const QString held = *std::exchange(heldCode_, std::nullopt);
        // Checked again here because the submit that just ended may have taken the last place. In
        // that case the full text replaces the submit's message.
        if (atLimit()) {
            message_ = fullText();
        } else {
            // Sets the fields by hand instead of calling open, which would clear the message.
            mode_ = Mode::join;
            alias_.clear();
            code_ = held;
        }
    }
    emit changed();
}

void FriendsTabModel::receive(const QString& code)
{
    // Taken out of the store first, so the same code is not received twice. Should this signal a
    // change, takeIncoming finds no code and stops.
    store_.setIncomingCode(std::nullopt);
    if (busy_) {
        // A later code replaces one already held; the newest link wins.
        heldCode_ = code;
        return;
    }
    if (atLimit()) {
        message_ = fullText();
        emit changed();
        return;
    }
    open(Mode::join);
    // Must come after open, which clears the code.
    code_ = code;
    emit changed();
}

void FriendsTabModel::takeIncoming()
{
    // A local copy, so the reference passed on stays valid when receive empties the store's code.
    if (const std::optional<QString> code = store_.incomingCode())
        receive(*code);
}

QString FriendsTabModel::inviteLink(const QString& code) const
{
    // The code follows the "#" because browsers do not send that part of an address to the server.
    // The base must already end in "/".
    return siteBase_ + QStringLiteral("invite/#") + code;
}

void FriendsTabModel::copy(const QString& text, const QString& tag)
{
    copier_(text);
    copied_ = tag;
    emit changed();
}

void FriendsTabModel::copyCode(const QString& code)
{
    copy(code, code + QLatin1Char('c'));
}

void FriendsTabModel::copyLink(const QString& code)
{
    copy(inviteLink(code), code + QLatin1Char('l'));
}

// A tag is the code plus one letter, so "ABc" and "ABl" both chop to "AB" and mark the same row.
// The empty check comes first because chopped must not be asked to remove more characters than
// there are.
bool FriendsTabModel::showsCopied(const QString& code) const
{
    // The whole tag, not a prefix: one code may begin another.
    return !copied_.isEmpty() && copied_.chopped(1) == code;
}

void FriendsTabModel::cancelInvite(const QString& code)
{
    store_.cancelInvite(code);
}

void FriendsTabModel::setShown(bool shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    if (!shown) {
        // Stops only the waiting timer. A round still running ends by itself, and its callback
        // sees shown_ as false and does not arm the timer.
        refreshTimer_.stop();
        return;
    }
    takeIncoming();
    // If the tab was hidden and shown again during a round, that round's callback arms the timer,
    // so no second round is started here.
    if (!roundRunning_)
        runRound();
}

void FriendsTabModel::runRound()
{
    if (!shown_ || roundRunning_)
        return;
    roundRunning_ = true;
    store_.refreshPending(clock_(), this, [this](const QList<Friend>& added) {
        roundRunning_ = false;
        if (!added.isEmpty()) {
            // When one round brings several friends, only the last is named.
            message_ = L10n::format(L10n::t("friends.added"), added.last().alias);
            emit changed();
        }
        if (shown_)
            refreshTimer_.start(refreshMs_);
    });
}

QString FriendsTabModel::errorText(FriendsError error) const
{
    switch (error) {
    case FriendsError::network:
        return L10n::t("friends.err.network");
    case FriendsError::limit:
        return L10n::t("friends.err.limit");
    case FriendsError::invalidCode:
        // The store's own cleaning decides whether the alias was blank, so a
        // nickname of only a line break reads as a missing nickname.
        return FriendAlias::clean(alias_, store_.config().aliasMax) ? L10n::t("friends.err.code")
                                                                      : L10n::t("friends.err.alias");
    case FriendsError::full:
        return fullText();
    case FriendsError::server:
    case FriendsError::noMailbox:
        break;
    }
    return L10n::t("friends.err.server");
}
