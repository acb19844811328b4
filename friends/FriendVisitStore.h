#pragma once
// The visit engine: sends the own cat to a friend and finds out whether anybody
// was home, takes at most one friend's cat at a time as a guest, keeps the visit
// log, and stores all of it under "friendVisits". A coarse 20-second tick drives
// the receiving side and the end of a visit. Main thread only.
#include "cat/Guest.h"
#include "cat/VisitEngine.h"
#include "config/FriendsConfig.h"
#include "friends/FriendsTransport.h"
#include "friends/VisitRecords.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class Defaults;
class FriendStore;
class QTimer;

class FriendVisitStore final : public QObject, public VisitEngine {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // The local calendar day of a date, "%04d-%02d-%02d".
    using DayKey = std::function<QString(const QDateTime&)>;
    // Called once per send: none on success, else why it failed.
    using SendDone = std::function<void(const std::optional<VisitError>&)>;

    static constexpr int kTickSeconds = 20;
    // Longest visit id the engine keeps from the server.
    static constexpr qsizetype kMaxIdLength = 64;

    // The program's engine: the shared friend store, standard defaults, the
    // shared configuration, the transport made from it and the system clock.
    static FriendVisitStore& shared();

    // No transport: the friends store's own. No clock: the system clock. No day
    // key: the user's time zone.
    FriendVisitStore(FriendStore& friends, Defaults& defaults, const FriendsConfig& config,
                     std::shared_ptr<FriendsTransport> transport = nullptr, Clock clock = {}, DayKey day = {},
                     QObject* parent = nullptr);
    ~FriendVisitStore() override;

    // Runs one tick at once and then every 20 seconds; later calls do nothing.
    void start();
    // One engine step. A tick still waiting for the server makes this do nothing.
    void tick();
    bool tickRunning() const { return ticking_; }

    bool isAway(const std::optional<QDateTime>& at = std::nullopt) const override;
    const std::optional<OutboundVisit>& outbound() const override { return outbound_; }
    const std::optional<Guest>& guest() const override { return guest_; }
    const QList<VisitLogEntry>& log() const { return log_; }
    bool acceptGuests() const { return acceptGuests_; }
    void setAcceptGuests(bool on);
    const VisitState& state() const { return state_; }

    // Why a visit to this friend cannot be sent at `at` (none: now). A send
    // still waiting for the server blocks every send as `away`: the cat is on
    // its way out.
    std::optional<VisitError> sendBlocker(const QString& friendId,
                                          const std::optional<QDateTime>& at = std::nullopt) const;
    bool canReceive(const std::optional<QDateTime>& at = std::nullopt) const;
    bool sendRunning() const { return sending_; }

    // Sends the own cat. Throws VisitError at once when a blocker applies;
    // otherwise answers through `done` (unless `context` is gone by then).
    void send(const QString& friendId, const std::optional<QString>& coat, const std::optional<QString>& skin,
              QObject* context, SendDone done);

    // The time left as "m:ss" or "h:mm:ss".
    static QString countdown(double seconds);
    // The day key in the process's time zone.
    static QString localDay(const QDateTime& t);

    // Run on the main thread when a new guest arrives.
    std::function<void(const Guest&)> onGuestArrive;

signals:
    void outboundChanged();
    void guestChanged();
    void logChanged();
    void acceptGuestsChanged();

private:
    struct Tick;

    QDateTime clockNow() const { return clock_(); }
    void resolveOutbound(const std::shared_ptr<Tick>& t);
    void poll(const std::shared_ptr<Tick>& t);
    void fetchNext(const std::shared_ptr<Tick>& t);
    void endTick();
    void finishOutbound(const OutboundVisit& visit, const QString& outcome);
    void resolveBeforeSend(const OutboundVisit& visit, std::function<void()> then);
    void sendNow(const QString& friendId, const std::optional<QString>& coat, const std::optional<QString>& skin,
                 QObject* context, SendDone done);
    void append(VisitLogEntry entry);
    void save();

    FriendStore& friends_;
    Defaults& defaults_;
    FriendsConfig config_;
    std::shared_ptr<FriendsTransport> transport_;
    Clock clock_;
    DayKey day_;
    VisitState state_;

    std::optional<OutboundVisit> outbound_;
    std::optional<Guest> guest_;
    QList<VisitLogEntry> log_;
    bool acceptGuests_ = true;

    QTimer* timer_ = nullptr;
    bool ticking_ = false;
    bool sending_ = false;
};
