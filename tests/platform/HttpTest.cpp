/*
 * Checks which URLs count as loopback or as acceptable without encryption, and how HTTP requests
 * end with and without a loadable network module. Most requests pass through one helper that
 * sends, spins the event loop until the reply finishes and copies the result into a plain struct,
 * so checks can run after the reply is gone. Abort and client deletion are tested on raw replies,
 * because there the moment of the signal matters. The module search path is shared by all clients,
 * so the test that replaces it has to put it back before another test sends.
 */
#include "platform/Endpoint.h"
#include "platform/Http.h"
#include "tests/support/IngestServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The address rules the program had with QHostAddress, through URLs as the
// callers see them.
TEST(LoopbackAddresses, Table)
{
    struct Case {
        const char* url;
        bool loopback;       // isLoopbackHost
        bool secureOrLocal;  // isSecureOrLoopback
    };
    const Case cases[] = {
        {"http://127.0.0.1/", true, true},
        {"http://127.5.5.5:8080/x", true, true},
        {"http://127.255.255.255/", true, true},
        {"http://127.1/", true, true},               // QUrl spells it 127.0.0.1
        {"http://0x7f.0.0.1/", true, true},
        {"http://2130706433/", true, true},
        {"http://127.000.000.001/", true, true},
        {"http://[::1]/", true, true},
        {"http://[::1]:9/v1", true, true},
        {"http://[0:0:0:0:0:0:0:1]/", true, true},
        {"http://[::1%25lo]/", true, true},          // a zone does not matter
        {"http://[::ffff:127.0.0.1]/", true, true},
        {"http://[::FFFF:7f00:1]/", true, true},
        {"http://[::ffff:127.9.9.9]/", true, true},
        {"http://localhost/", false, true},          // a name, taken by name
        {"http://LOCALHOST:1/", false, true},
        {"http://localhost./", false, false},
        {"http://10.0.0.1/", false, false},
        {"http://128.0.0.1/", false, false},
        {"http://126.255.255.255/", false, false},
        {"http://0.0.0.0/", false, false},
        {"http://127.0.0.1./", false, false},
        {"http://127.0.0.256/", false, false},
        {"http://[::]/", false, false},
        {"http://[::2]/", false, false},
        {"http://[::127.0.0.1]/", false, false},     // IPv4-compatible, not mapped
        {"http://[::ffff:10.0.0.1]/", false, false},
        {"http://[fe80::1%25eth0]/", false, false},
        {"http://[v1.x]/", false, false},
        {"http://relay.example/", false, false},
        {"http://127.0.0.1.example/", false, false},
        {"http://%31%32%37.0.0.1/", false, false},   // not a valid URL
        {"garbage", false, false},
        {"", false, false},
        {"https://relay.example/", false, true},
        {"https://10.0.0.1/", false, true},
        {"ftp://127.0.0.1/", true, false},
        {"/relative", false, false},
    };
    for (const Case& c : cases) {
        // Strict parsing leaves an invalid URL empty instead of repairing it, so such rows must
        // come out false in both columns. The parsed host is printed on failure because QUrl may
        // have respelled it.
        const QUrl url(QString::fromUtf8(c.url), QUrl::StrictMode);
        EXPECT_EQ(isLoopbackHost(url), c.loopback) << c.url << " host " << qPrintable(url.host());
        EXPECT_EQ(isSecureOrLoopback(url), c.secureOrLocal) << c.url;
    }
}

struct Outcome {
    bool finished = false;
    int finishedCount = 0;
    Http::Error error = Http::Error::None;
    std::optional<int> status;
    QByteArray body;
    QString why;
};

// Sends one request and waits for its end.
Outcome run(Http::Client& client, const Http::Request& req, int ms = 5000)
{
    Outcome out;
    Http::Reply* reply = client.send(req);
    // Connecting after send() is enough only because a reply does not finish inside send(); an
    // earlier signal would be missed and finished would stay false.
    QObject::connect(reply, &Http::Reply::finished, reply, [&out, reply] {
        ++out.finishedCount;
        out.finished = true;
        out.error = reply->error();
        out.status = reply->status();
        // The body has to be taken here, before deleteLater() lets the event loop destroy the
        // reply.
        out.body = reply->readAll();
        out.why = reply->errorString();
        reply->deleteLater();
    });
    testsupport::waitUntil([&] { return out.finished; }, ms);
    testsupport::waitUntil([] { return false; }, 50); // a second finished() would show here
    return out;
}

Http::Request get(const QUrl& url)
{
    Http::Request r;
    r.url = url;
    // Bounds a stalled transfer; cases that expect a stall set a shorter limit themselves.
    r.transferTimeoutMs = 5000;
    return r;
}

// A missing or broken module: every request ends at once, as a network
// failure, and nothing crashes.
TEST(HttpModule, WithoutAUsableModuleEveryRequestFailsAtOnce)
{
    QTemporaryDir dir;
    // Carries the module's own file name, so it can be rejected only for its content.
    const QString garbage = dir.filePath("libmewdrift-net.so");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x7f'));
    }
    const QString empty = dir.filePath("empty.so");
    // Opening for writing creates the file, and the temporary closes it at once, leaving zero
    // bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    // A real library that is not the module: Qt Core, mapped already.
    QString core;
    {
        QFile maps("/proc/self/maps");
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        // A library has several mappings, so the first match is kept. The path is what follows the
        // first slash of the line, since the address, permission and inode columns before it
        // contain none.
        for (const QByteArray& line : maps.readAll().split('\n'))
            if (line.contains("libQt6Core.so") && core.isEmpty())
                core = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
    }
    ASSERT_FALSE(core.isEmpty());

    // The list covers no candidate, a missing file, a folder, and files that fail in different
    // ways; the last row checks that trying several bad candidates in turn still ends in failure.
    const QStringList cases[] = {
        {},
        {dir.filePath("absent/libmewdrift-net.so")},
        {dir.path()},
        {empty},
        {garbage},
        {core},
        {garbage, empty, core},
    };
    for (const QStringList& paths : cases) {
        // Set before the client exists, so its first send already searches these paths.
        Http::Client::setModulePaths(paths);
        Http::Client client;
        bool early = false;
        Http::Reply* reply = client.send(get(QUrl("http://127.0.0.1:1/")));
        QObject::connect(reply, &Http::Reply::finished, [&] { early = true; });
        EXPECT_FALSE(early);
        // Running the second request also spins the event loop for the first, which is why early
        // can be checked below.
        Outcome o = run(client, get(QUrl("http://127.0.0.1:1/")), 1000);
        EXPECT_TRUE(o.finished) << qPrintable(paths.join(' '));
        EXPECT_EQ(o.finishedCount, 1);
        EXPECT_EQ(o.error, Http::Error::Network);
        EXPECT_FALSE(o.status);
        EXPECT_FALSE(o.why.isEmpty());
        EXPECT_FALSE(client.loaded());
        EXPECT_TRUE(early) << "the first request ends too";

        // An abort before the end ends it there, once.
        int ends = 0;
        Http::Reply* aborted = client.send(get(QUrl("http://127.0.0.1:1/")));
        QObject::connect(aborted, &Http::Reply::finished, [&] { ++ends; });
        aborted->abort();
        EXPECT_EQ(ends, 1);
        // Gives the failure that was already pending for this reply a chance to arrive; it must
        // not signal a second end.
        testsupport::waitUntil([] { return false; }, 20);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(aborted->error(), Http::Error::Network);
    }
    // Drops the override; otherwise later clients in this process would still look for the module
    // in the temporary folder.
    Http::Client::setModulePaths(std::nullopt);
}

// Through the module: what goes on the wire and how each ending is told.
TEST(HttpModule, RequestsAndEndingsThroughQtNetwork)
{
    IngestServer server;
    ASSERT_GT(server.port(), 0);
    Http::Client client;

    Http::Request post;
    post.url = server.url("/200");
    post.method = Http::Method::Post;
    post.body = R"({"a":1})";
    post.headers = {{"Content-Type", "application/json"}};
    post.transferTimeoutMs = 5000;
    Outcome o = run(client, post);
    EXPECT_TRUE(client.loaded());
    EXPECT_EQ(o.error, Http::Error::None);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.body, R"({"ok":true})");
    ASSERT_TRUE(server.waitForRequests(1));
    const QJsonObject sent = server.requests().at(0);
    EXPECT_EQ(sent["method"], "POST");
    EXPECT_EQ(sent["body"], R"({"a":1})");
    EXPECT_EQ(sent["headers"].toObject()["content-type"], "application/json");
    EXPECT_FALSE(sent["headers"].toObject().contains("cookie"));

    // An empty status means the connection ended before any HTTP status arrived; an error status
    // such as 404 is reported together with Content.
    struct Case {
        const char* path;
        Http::Error error;
        std::optional<int> status;
    };
    const Case cases[] = {
        {"/404", Http::Error::Content, 404},
        {"/500", Http::Error::Content, 500},
        {"/redirect", Http::Error::None, 302}, // returned, never followed
        {"/close", Http::Error::Network, std::nullopt},
        {"/hang", Http::Error::Network, std::nullopt}, // the transfer time-out
    };
    for (const Case& c : cases) {
        Http::Request req = get(server.url(c.path));
        // Far below the 5000 ms that run() waits, so /hang ends through the transfer time-out and
        // not because the helper gave up.
        req.transferTimeoutMs = 300;
        o = run(client, req);
        EXPECT_TRUE(o.finished) << c.path;
        EXPECT_EQ(o.error, c.error) << c.path << " " << qPrintable(o.why);
        EXPECT_EQ(o.status, c.status) << c.path;
    }
    const auto& all = server.requests();
    // The POST above accounts for the single /200 request; a followed redirect would add another.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const QJsonObject& r) { return r["path"] == "/200"; }), 1)
        << "the redirect was followed";

    o = run(client, get(QUrl("http://127.0.0.1:1/")));
    EXPECT_EQ(o.error, Http::Error::Network);
    EXPECT_FALSE(o.status);

    // An abort ends the reply before abort() returns.
    Http::Reply* reply = client.send(get(server.url("/hang")));
    int ends = 0;
    QObject::connect(reply, &Http::Reply::finished, [&] { ++ends; });
    // Waits until the server holds the request, so the abort hits one that is truly under way.
    ASSERT_TRUE(server.waitForRequests(server.requests().size() + 1));
    reply->abort();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(reply->error(), Http::Error::Network);

    // Deleting the client drops what is under way, without a finished().
    auto* gone = new Http::Client;
    // The pointer is not used after the client is deleted; only the captured flag is read.
    Http::Reply* dropped = gone->send(get(server.url("/hang")));
    bool called = false;
    QObject::connect(dropped, &Http::Reply::finished, [&] { called = true; });
    delete gone;
    testsupport::waitUntil([] { return false; }, 100);
    EXPECT_FALSE(called);
}

} // namespace
