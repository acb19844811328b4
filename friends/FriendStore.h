#pragma once
// The one list of friends and pending invitations, kept in the user defaults
// under "friends" and "friendInvites", and the invitation exchanges with the
// friends server. Main thread only.
#include "config/FriendsConfig.h"
#include "friends/FriendRecords.h"
#include "friends/FriendsTransport.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Defaults;
enum class FriendBackupError;
namespace FriendBackup {
struct Item;
}

// A value or the error of an operation that waits for the server.
template <class T> struct FriendsOutcome {
    std::optional<T> value;
    FriendsError error = FriendsError::server; // meaningful only without a value

    bool ok() const { return value.has_value(); }
};

class FriendStore final : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    struct ImportResult {
        int added = 0;
        int duplicates = 0;
        int overLimit = 0;
        int invalid = 0;

        friend bool operator==(const ImportResult&, const ImportResult&) = default;
    };

    // Keys of the user defaults.
    static constexpr const char* kFriendsKey = "friends";
    static constexpr const char* kInvitesKey = "friendInvites";

    // The program's store: standard defaults, the shared configuration, the
    // transport made from it.
    static FriendStore& shared();

    // No transport: one made from config.endpoint and config.timeoutSeconds (an
    // unusable endpoint stops the program). No clock: the system clock. No
    // random source: the system's secure generator.
    FriendStore(Defaults& defaults, const FriendsConfig& config,
                std::shared_ptr<FriendsTransport> transport = nullptr, Clock clock = {},
                RandomSource random = {}, QObject* parent = nullptr);
    ~FriendStore() override;

    const std::optional<QString>& incomingCode() const { return incomingCode_; }
    void setIncomingCode(const std::optional<QString>& code);
    const QList<Friend>& friends() const { return friends_; }
    const QList<PendingInvite>& pending() const { return pending_; }
    qint64 limit() const { return limit_; }
    const FriendsConfig& config() const { return config_; }
    FriendsTransport& transport() const { return *transport_; }
    Defaults& defaults() const { return defaults_; }

    // Each answers once on the main thread unless `context` is gone by then; the
    // store records what the server made either way.
    void createInvite(const QString& alias, QObject* context,
                      std::function<void(const FriendsOutcome<PendingInvite>&)> done);
    void acceptInvite(const QString& code, const QString& alias, QObject* context,
                      std::function<void(const FriendsOutcome<Friend>&)> done);
    // Asks after every pending invitation, one at a time; answers the friends it
    // added. A call while a round is still running sends nothing and answers an
    // empty list.
    void refreshPending(const QDateTime& now, QObject* context,
                        std::function<void(const QList<Friend>&)> done);
    bool refreshRunning() const { return refreshing_; }

    void rename(const QString& id, const QString& alias);
    void remove(const QString& id);
    void cancelInvite(const QString& code);

    // Opens a backup and adds its friends; throws FriendBackupError as
    // FriendBackup::open does, leaving the store unchanged.
    ImportResult importBackup(const QByteArray& data, const QString& password);
    // The merge half of importBackup, for items opened elsewhere (off the main
    // thread: the key derivation is slow).
    ImportResult importItems(const QList<FriendBackup::Item>& items);

signals:
    void incomingCodeChanged();
    void friendsChanged();
    void pendingChanged();

private:
    struct Round;

    std::optional<QString> cleanAlias(const QString& alias) const;
    bool atCap() const;
    void save();
    void loadLists();
    void askNext(const std::shared_ptr<Round>& round);
    void finishRound(const std::shared_ptr<Round>& round);

    Defaults& defaults_;
    FriendsConfig config_;
    std::shared_ptr<FriendsTransport> transport_;
    Clock clock_;
    RandomSource random_;
    qint64 limit_ = 0;

    std::optional<QString> incomingCode_;
    QList<Friend> friends_;
    QList<PendingInvite> pending_;
    int inFlight_ = 0; // creates and accepts waiting for the server
    bool refreshing_ = false;
};
