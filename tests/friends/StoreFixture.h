/*
 * Gives a test as many separate friend stores as it names, each kept in its own JSON file under
 * one temporary directory and pointed at the same server by config(). The stores answer through
 * callbacks, so create, accept and refresh start a call, wait until the callback has filled a
 * local optional and return the outcome as a plain value. Two stores become friends by create on
 * one, accept with the returned code on the other, then refresh on the first.
 */
#pragma once
// Friend stores on their own defaults files, talking to one loopback server.
#include "friends/FriendStore.h"
#include "platform/Defaults.h"
#include "tests/friends/FriendsServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

class FriendStoreFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(server.port(), 0) << "the friends server did not start"; }

    FriendsConfig config(qint64 limit = 10) const
    {
        FriendsConfig c;
        c.endpoint = server.endpoint().toString().toStdString();
        c.freeLimit = limit;
        c.aliasMax = 20;
        c.timeoutSeconds = 5;
        c.visitMinutes = 30;
        c.sendCooldownMinutes = 180;
        c.maxReceivePerDay = 3;
        c.pollSeconds = 300;
        c.resolveGraceMinutes = 1440;
        c.logMax = 50;
        return c;
    }

    QString defaultsPath(const QString& name) const { return dir.path() + "/" + name + "/defaults.json"; }

    // Made on first use and then kept, so a store and an engine asking for the same name work on
    // one Defaults object.
    Defaults& defaults(const QString& name)
    {
        auto& slot = defaults_[name];
        if (!slot)
            slot = std::make_unique<Defaults>(defaultsPath(name));
        return *slot;
    }

    // A store named `name`: its own defaults file, the loopback transport.
    std::unique_ptr<FriendStore> store(const QString& name, qint64 limit = 10, FriendStore::Clock clock = {},
                                       RandomSource random = {})
    {
        return std::make_unique<FriendStore>(defaults(name), config(limit), nullptr, std::move(clock),
                                             std::move(random));
    }

    FriendsOutcome<PendingInvite> create(FriendStore& s, const QString& alias)
    {
        std::optional<FriendsOutcome<PendingInvite>> out;
        s.createInvite(alias, &context, [&](const FriendsOutcome<PendingInvite>& o) { out = o; });
        testsupport::waitUntil([&] { return out.has_value(); }, 15000);
        // A wait that ran out is reported as a network error, the same outcome a failed connection
        // gives.
        return out.value_or(FriendsOutcome<PendingInvite>{std::nullopt, FriendsError::network});
    }

    FriendsOutcome<Friend> accept(FriendStore& s, const QString& code, const QString& alias)
    {
        std::optional<FriendsOutcome<Friend>> out;
        s.acceptInvite(code, alias, &context, [&](const FriendsOutcome<Friend>& o) { out = o; });
        testsupport::waitUntil([&] { return out.has_value(); }, 15000);
        return out.value_or(FriendsOutcome<Friend>{std::nullopt, FriendsError::network});
    }

    QList<Friend> refresh(FriendStore& s, const QDateTime& now = QDateTime::currentDateTimeUtc())
    {
        std::optional<QList<Friend>> out;
        s.refreshPending(now, &context, [&](const QList<Friend>& f) { out = f; });
        testsupport::waitUntil([&] { return out.has_value(); }, 15000);
        // An empty list means either that no friend was added or that the wait ran out.
        return out.value_or(QList<Friend>{});
    }

    // Makes `n` friends by hand (no server).
    static QList<Friend> someFriends(int n)
    {
        QList<Friend> out;
        for (int i = 0; i < n; ++i)
            out.append(Friend{newFriendId(), QStringLiteral("cat %1").arg(i), *FriendTokens::random(),
                              *FriendTokens::random(), QDateTime::currentDateTimeUtc()});
        return out;
    }

    QTemporaryDir dir;
    FriendsServer server;
    QObject context;

private:
    // Declared after dir, so these objects are destroyed before the directory that holds their
    // files.
    std::map<QString, std::unique_ptr<Defaults>> defaults_;
};
