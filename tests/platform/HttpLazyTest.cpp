// Qt Network is mapped only once something sends a request: a process with
// the program's libraries and the objects it makes at start-up has none of it.
#include "ask/AskClient.h"
#include "friends/FriendsTransport.h"
#include "platform/Http.h"
#include "tests/support/IngestServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

bool mapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

TEST(HttpLazy, QtNetworkIsMappedWithTheFirstRequestOnly)
{
    IngestServer server;
    ASSERT_GT(server.port(), 0);
    EXPECT_FALSE(mapped("libQt6Network")) << "linked, or loaded at start-up";

    Http::Client& ask = AskClient::session();
    UrlFriendsTransport friends(server.url("/200"), 5);
    Http::Client own;
    EXPECT_FALSE(mapped("libQt6Network"));
    EXPECT_FALSE(mapped("libmewdrift-net"));
    EXPECT_FALSE(ask.loaded());

    std::optional<FriendsReply> reply;
    QObject context;
    friends.call({{"action", "fetch"}}, &context, [&](const FriendsReply& r) { reply = r; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return reply.has_value(); }, 10000));
    EXPECT_TRUE(reply->ok()) << friendsErrorName(*reply->error);
    EXPECT_TRUE(mapped("libmewdrift-net.so"));
    EXPECT_TRUE(mapped("libQt6Network"));
}

} // namespace
