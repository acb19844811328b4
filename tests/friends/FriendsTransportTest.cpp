/*
 * Runs the HTTP client for the friends service against a loopback server and checks that each way
 * an exchange can end reaches the caller as one FriendsReply, with or without an error. Most tests
 * script a fault on the server for the "fetch" action, send kFetch through callAndWait, then look
 * at the reply and sometimes at the server's request log. The fault has to be set before the call
 * it is meant for. The endpoint tests at the end need no server, as they only check which URLs are
 * accepted and that a bad one ends the process.
 */
#include "friends/FriendsTransport.h"
#include "tests/friends/FriendsServer.h"
#include "tests/support/NoNetModule.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Turns the callback into a return value by running the event loop until the reply is in or `ms`
// has passed; the result is empty in the latter case, so callers check it before use. The callback
// writes to a local, which is sound only because `context` dies with this call and a late reply is
// then dropped.
std::optional<FriendsReply> callAndWait(FriendsTransport& t, const FriendsTransport::Params& p, int ms = 10000)
{
    QObject context;
    std::optional<FriendsReply> out;
    t.call(p, &context, [&](const FriendsReply& r) { out = r; });
    testsupport::waitUntil([&] { return out.has_value(); }, ms);
    return out;
}

// Its action matches the one named in the faults, which is how a scripted fault comes to hit this
// request.
const FriendsTransport::Params kFetch{{"action", "fetch"}, {"read", QString(43, QLatin1Char('r'))}};

class FriendsTransportTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // server.
    void SetUp() override { ASSERT_GT(server.port(), 0) << "the friends server did not start"; }

    // Declared before the transport, whose initializer already asks the server for its endpoint.
    FriendsServer server;
    UrlFriendsTransport transport{server.endpoint(), 5};
};

TEST_F(FriendsTransportTest, PostsFlatJsonWithContentTypeAndReadsTheReply)
{
    const auto r = callAndWait(transport, {{"action", "invite_create"}, {"read", "a"}, {"send", "b"}, {"poll", "c"}});
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->ok()) << friendsErrorName(*r->error);
    EXPECT_TRUE(r->body["code"].isString());
    EXPECT_TRUE(r->body["expires_at"].isString());
    ASSERT_TRUE(server.waitForRequests(1));
    const QJsonObject req = server.requests().at(0);
    EXPECT_EQ(req["method"].toString(), "POST");
    EXPECT_EQ(req["path"].toString(), "/v1");
    EXPECT_EQ(req["content_type"].toString(), "application/json");
    const QJsonObject body = server.body(0);
    // Four parameters went in, so exactly four keys come out, with no wrapper and no nested
    // values.
    EXPECT_EQ(body.size(), 4);
    for (const QString& k : body.keys())
        EXPECT_TRUE(body[k].isString()) << k.toStdString();
}

TEST_F(FriendsTransportTest, StatusTable)
{
    struct Row {
        int status;
        const char* body;
        std::optional<FriendsError> error;
        int bodyKeys;
    };
    // Only 200 counts as success, and there a body that is not a JSON object reads as an empty
    // one. A 404 is told apart by its error name, and an unknown name such as "gone" becomes a
    // server error with the body kept. For 429 the status wins: it is a limit even though the body
    // says invalid_code.
    const Row rows[] = {
        {200, "", std::nullopt, 0},
        {200, "[1,2]", std::nullopt, 0},
        {200, "not json", std::nullopt, 0},
        {200, R"({"x":1})", std::nullopt, 1},
        {404, R"({"error":"invalid_code"})", FriendsError::invalidCode, 1},
        {404, R"({"error":"no_mailbox"})", FriendsError::noMailbox, 1},
        {404, R"({"error":"gone"})", FriendsError::server, 1},
        {404, "", FriendsError::server, 0},
        {404, "<html>", FriendsError::server, 0},
        {429, R"({"error":"invalid_code"})", FriendsError::limit, 1},
        {201, R"({"code":"X"})", FriendsError::server, 1},
        {204, "", FriendsError::server, 0},
        {400, "", FriendsError::server, 0},
        {401, "", FriendsError::server, 0},
        {500, "", FriendsError::server, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.status) + " " + row.body);
        server.fault({{"action", "fetch"}, {"status", row.status}, {"body", row.body}});
        const auto r = callAndWait(transport, kFetch);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->error, row.error);
        EXPECT_EQ(r->body.size(), row.bodyKeys);
    }
}

TEST_F(FriendsTransportTest, ARedirectIsNotFollowed)
{
    // The redirect points back at this same server, so following it would show up as a second
    // request in the log.
    server.fault({{"action", "fetch"}, {"status", 302}, {"body", ""},
                  {"headers", QJsonObject{{"Location", server.endpoint().toString()}}}});
    const auto r = callAndWait(transport, kFetch);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, FriendsError::server);
    // Leaves time for a stray second request to arrive before the count is taken.
    server.settle(300);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(FriendsTransportTest, BrokenExchangesAreNetworkAndAnOversizeReplyIsServer)
{
    server.fault({{"action", "fetch"}, {"mode", "close"}, {"times", -1}});
    auto r = callAndWait(transport, kFetch);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, FriendsError::network);
    // Qt 6.4 sends a POST once more when the connection closes before any
    // byte of a reply; never more than that.
    server.settle(200);
    EXPECT_GE(server.requests().size(), 1);
    EXPECT_LE(server.requests().size(), 2);
    // Removes the closing fault so that it cannot catch the next request, which is meant for the
    // oversize one.
    server.control({{"clear_faults", true}});

    server.fault({{"action", "fetch"}, {"mode", "huge"}});
    r = callAndWait(transport, kFetch);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, FriendsError::server);

    // A port nobody listens on.
    QTcpServer probe;
    // Listening without a port lets the system pick a free one; closing the probe then leaves a
    // port number that refuses connections.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    UrlFriendsTransport refused(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port)), 5);
    r = callAndWait(refused, kFetch);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, FriendsError::network);
}

TEST_F(FriendsTransportTest, WithoutTheNetworkModuleACallFailsAsNetwork)
{
    // Takes effect before the transport is built and lasts to the end of the test.
    NoNetModule noModule;
    UrlFriendsTransport offline(server.endpoint(), 5);
    const auto r = callAndWait(offline, kFetch, 2000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, FriendsError::network);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FriendsTransportTest, ASilentServerTimesOutAsNetwork)
{
    UrlFriendsTransport quick(server.endpoint(), 0.5);
    server.fault({{"action", "fetch"}, {"mode", "hang"}});
    QElapsedTimer timer;
    timer.start();
    const auto r = callAndWait(quick, kFetch);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, FriendsError::network);
    // The limit lies below both the fixture's 5 second timeout and the 10 seconds callAndWait
    // allows, so only this transport's own 0.5 seconds can satisfy it.
    EXPECT_LT(timer.elapsed(), 4000);
}

TEST_F(FriendsTransportTest, ACallerThatIsGoneIsNeverCalledBack)
{
    server.fault({{"action", "fetch"}, {"status", 200}, {"body", "{}"}});
    bool called = false;
    {
        // The context dies right after the call, before the event loop has had a chance to deliver
        // a reply.
        QObject context;
        transport.call(kFetch, &context, [&](const FriendsReply&) { called = true; });
    }
    // Proves the request did go out, so the missing callback is not just a call that never
    // happened.
    ASSERT_TRUE(server.waitForRequests(1));
    server.settle(300);
    EXPECT_FALSE(called);
}

TEST(FriendsEndpoint, HttpsOrLoopbackOnly)
{
    const struct {
        const char* url;
        bool ok;
    } rows[] = {
        {"https://friends.example.org/v1", true},
        {"http://127.0.0.1:8080/v1", true},
        {"http://[::1]:8080/v1", true},
        {"http://localhost/v1", true},
        {"http://friends.example.org/v1", false},
        {"http://10.0.0.1/v1", false},
        {"ftp://friends.example.org/v1", false},
        {"/relative/path", false},
        {"https://", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(UrlFriendsTransport::acceptableEndpoint(QUrl(QString::fromLatin1(row.url))), row.ok) << row.url;
}

TEST(FriendsEndpointDeathTest, AnUnusableEndpointStopsTheProgram)
{
    // The threadsafe style starts the test binary afresh for the child instead of continuing from
    // a bare fork, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(UrlFriendsTransport::fromConfig("http://friends.example.org/v1", 5), ::testing::ExitedWithCode(1),
                "endpoint");
    EXPECT_EXIT(UrlFriendsTransport::fromConfig("not a url at all ::", 5), ::testing::ExitedWithCode(1), "endpoint");
}

} // namespace
