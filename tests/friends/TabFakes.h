/*
 * Drives the friends code with no server and no dialogs: the fakes record what they were asked and
 * answer with what the test has set or supplies later. HeldTransport keeps its calls in order of
 * arrival, even after they are answered, so an index stays good for the whole test. StoreTest
 * joins a real FriendStore to such a transport and can fill it with friends or an open invitation.
 */
#pragma once
// Stand-ins for the friends tab's tests: a transport whose answers the test
// gives by hand, a visit engine with settable state, a file chooser that
// answers from a script, and a store on a temporary defaults file.
#include "friends/FriendBackup.h"
#include "friends/FriendStore.h"
#include "friends/view/BackupSectionModel.h"
#include "friends/view/VisitControl.h"
#include "platform/Defaults.h"

#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace tabtest {

// A token made of one letter.
inline QString token(char c)
{
    return QString(43, QLatin1Char(c));
}

class HeldTransport final : public FriendsTransport {
public:
    struct Call {
        Params params;
        // Turns null when the receiver is destroyed, which is how answer() knows to drop the
        // reply.
        QPointer<QObject> context;
        Done done;
        bool answered = false;
    };

    void call(const Params& params, QObject* context, Done done) override
    {
        calls.push_back({params, context, std::move(done)});
    }

    // Answers call `i` as the transport would: dropped when its context is gone.
    void answer(size_t i, const FriendsReply& reply)
    {
        ASSERT_LT(i, calls.size());
        // The callback may make a new call and so append to the deque. Appending leaves references
        // to its elements valid, which a vector would not promise.
        Call& c = calls[i];
        ASSERT_FALSE(c.answered);
        c.answered = true;
        if (c.context)
            c.done(reply);
    }
    void answerOk(size_t i, const QJsonObject& body) { answer(i, FriendsReply{std::nullopt, body}); }
    void answerError(size_t i, FriendsError e) { answer(i, FriendsReply{e, {}}); }

    size_t count(const QString& action) const
    {
        // Answered calls are counted too, since none are removed.
        size_t n = 0;
        for (const Call& c : calls)
            n += c.params.value("action") == action;
        return n;
    }

    std::deque<Call> calls;
};

class FakeVisits final : public VisitControl {
public:
    std::optional<OutboundVisit> outbound() const override { return outboundVisit; }
    std::optional<Guest> guest() const override { return guestNow; }
    bool acceptGuests() const override { return accept; }
    // The value is stored before the signal, so a slot that reads acceptGuests() sees the new one.
    // Setting the same value again still counts and still signals.
    void setAcceptGuests(bool on) override
    {
        accept = on;
        ++acceptWrites;
        emit changed();
    }
    std::optional<VisitError> sendBlocker(const QString&, const QDateTime&) const override { return blocker; }
    // Only records the request: it neither consults blocker nor fills outboundVisit. The test sets
    // those itself and ends the send with finishSend.
    void send(const QString& friendId, const std::optional<QString>& coat, const std::optional<QString>& skin,
              QObject* context, SendDone done) override
    {
        sends.push_back({friendId, coat, skin, context, std::move(done)});
    }
    void finishSend(size_t i, const std::optional<VisitError>& error)
    {
        ASSERT_LT(i, sends.size());
        if (sends[i].context)
            sends[i].done(error);
    }

    struct Send {
        QString friendId;
        std::optional<QString> coat;
        std::optional<QString> skin;
        QPointer<QObject> context;
        SendDone done;
    };

    std::optional<OutboundVisit> outboundVisit;
    std::optional<Guest> guestNow;
    bool accept = true;
    int acceptWrites = 0;
    std::optional<VisitError> blocker;
    std::deque<Send> sends;
};

class FakeChooser final : public FileChooser {
public:
    // Gives no path until the test sets saveAnswer.
    std::optional<QString> chooseSave(const QString& proposed) override
    {
        ++saves;
        lastProposed = proposed;
        return saveAnswer;
    }
    std::optional<QString> chooseOpen() override
    {
        ++opens;
        return openAnswer;
    }

    std::optional<QString> saveAnswer;
    std::optional<QString> openAnswer;
    QString lastProposed;
    int saves = 0;
    int opens = 0;
};

// A store on its own defaults file with a held transport.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Defaults::resetShared(dir.filePath("shared.json")); // the language setting: English
        transport = std::make_shared<HeldTransport>();
        store = makeStore();
    }

    // Can be called again in a test: the new store shares the defaults and the transport with the
    // earlier one.
    std::unique_ptr<FriendStore> makeStore(qint64 limit = 3)
    {
        FriendsConfig c;
        c.freeLimit = limit;
        c.aliasMax = 20;
        c.maxReceivePerDay = 3;
        return std::make_unique<FriendStore>(defaults, c, transport);
    }

    // Adds friends without the server.
    void addFriends(const QStringList& aliases)
    {
        QList<FriendBackup::Item> items;
        for (const QString& a : aliases) {
            const char c = char('a' + (nextLetter_++ % 26));
            // Subtracting 32 turns a lower-case ASCII letter into its capital, so a friend's two
            // tokens differ: the first friend gets 43 times a and 43 times A. The letter moves on
            // across calls and repeats with the 27th friend.
            items.append({a, token(c), token(char(c - 32)), 1700000000000.0});
        }
        store->importItems(items);
    }

    // Makes an open invitation through the held transport.
    void addInvite(const QString& alias, const QString& code)
    {
        const size_t at = transport->calls.size();
        // Must live until the answer below, because a call whose context is gone is dropped.
        QObject ctx;
        store->createInvite(alias, &ctx, [](const FriendsOutcome<PendingInvite>&) {});
        ASSERT_EQ(transport->calls.size(), at + 1);
        transport->answerOk(at, {{"code", code}, {"expires_at", "2099-01-01T00:00:00Z"}});
    }

    QTemporaryDir dir;
    // Needs dir to exist first, and store must go before it, so the order of these members
    // matters.
    Defaults defaults{dir.filePath("defaults.json")};
    std::shared_ptr<HeldTransport> transport;
    std::unique_ptr<FriendStore> store;

private:
    int nextLetter_ = 0;
};

} // namespace tabtest
