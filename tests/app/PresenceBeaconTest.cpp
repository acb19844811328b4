/*
 * Checks a small HTTP responder on the loopback address, both through its static `response` and
 * `requestLine` functions and over real sockets. The socket tests start a beacon, learn its port,
 * send bytes on a raw connection and read until the other side closes. The test thread blocks
 * while it reads, so the replies have to come from another thread, and counts such as
 * `openConnections` are therefore polled until they settle. Later tests put the beacon under load,
 * with floods, early hang-ups, full queues and exhausted descriptors, and check that it recovers
 * and holds on to nothing.
 */
#include "app/PresenceBeacon.h"
#include "tests/support/Sockets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::DescriptorsTaken;
using testsupport::openDescriptors;
using testsupport::sendAll;

// The body is 34 bytes with version "1.0". Tests against a running beacon build their expected
// reply from `version()` instead, because that string goes into the body and changes its length.
const QByteArray kPing10 = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 34\r\n"
                           "Cache-Control: no-store\r\nConnection: close\r\n\r\n"
                           "{\"app\":\"mewdrift\",\"version\":\"1.0\"}";
// The body is 21 bytes and carries no version, so the same constant serves for direct calls and
// for a running beacon.
const QByteArray kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 21\r\n"
                             "Cache-Control: no-store\r\nConnection: close\r\n\r\n"
                             "{\"error\":\"not found\"}";

int connectTo(quint16 port)
{
    // The caller owns the returned descriptor. On failure it is closed here and -1 comes back.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // Without this option the kernel may hold back a small send to join it with later data, which
    // would blur the test that splits a request in two.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads until the server closes (or the deadline); returns what came.
QByteArray readToClose(int fd, int deadlineMs = 5000, bool* closed = nullptr)
{
    QByteArray out;
    QElapsedTimer t;
    t.start();
    char buf[4096];
    for (;;) {
        // The deadline covers the whole read: each poll gets only the time that is left, so a peer
        // that trickles bytes cannot extend it.
        const int left = deadlineMs - int(t.elapsed());
        if (left <= 0)
            break;
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is an orderly end and a negative value an error such as a reset; both count as
        // closed. On a timeout `closed` is not touched, so the caller must set it to false first.
        if (n <= 0) {
            if (closed)
                *closed = true;
            break;
        }
        out.append(buf, n);
    }
    return out;
}

QByteArray exchange(quint16 port, const QByteArray& request, bool* closed = nullptr)
{
    const int fd = connectTo(port);
    // This text matches no expected reply, so a failed connection shows up clearly in the
    // comparison.
    if (fd < 0)
        return "<connect failed>";
    sendAll(fd, request);
    const QByteArray reply = readToClose(fd, 5000, closed);
    ::close(fd);
    return reply;
}

bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the first sleep, so one that already holds returns at once.
    // It is polled every 10 ms without running an event loop.
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

} // namespace

TEST(PresenceBeacon, AnswersAreByteExact)
{
    struct Row {
        const char* line;
        bool ping;
    };
    // The method is case-sensitive, the path must match exactly once the query is removed,
    // repeated spaces count as one separator, and the HTTP version may be missing.
    const Row rows[] = {
        {"GET /ping HTTP/1.1", true},
        {"GET /ping", true},
        {"GET    /ping   HTTP/1.1", true},
        {"GET /ping?probe=1 HTTP/1.1", true},
        {"GET /pingx HTTP/1.1", false},
        {"GET / HTTP/1.1", false},
        {"POST /ping HTTP/1.1", false},
        {"get /ping HTTP/1.1", false},
        {"GET", false},
        {"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PresenceBeacon::response(QString::fromUtf8(row.line), "1.0"), row.ping ? kPing10 : kNotFound)
            << row.line;
    // The sizes guard the constants themselves: 115 bytes of headers plus 34 make 149, and 122
    // plus 21 make 143.
    EXPECT_EQ(kPing10.size(), 149);
    EXPECT_EQ(kNotFound.size(), 143);
    // The length counts UTF-8 bytes, not characters.
    EXPECT_TRUE(PresenceBeacon::response("GET /ping", QString::fromUtf8("1.0β")).contains("Content-Length: 36\r\n"));
}

TEST(PresenceBeacon, RequestLineIsTheFirstNonEmptyLineOfValidUtf8)
{
    EXPECT_EQ(PresenceBeacon::requestLine("\r\n\r\nGET /ping HTTP/1.1\r\nHost: x\r\n\r\n"), "GET /ping HTTP/1.1");
    EXPECT_EQ(PresenceBeacon::requestLine("GET /ping"), "GET /ping");
    // One invalid byte empties the whole line. `response` answers an empty line with 404, so such
    // a request is never taken for a ping.
    EXPECT_EQ(PresenceBeacon::requestLine(QByteArray("GET /ping \xff\xfe HTTP/1.1\r\n")), "");
    EXPECT_EQ(PresenceBeacon::requestLine(""), "");
}

TEST(PresenceBeacon, ServesOneRequestPerConnectionOnLoopback)
{
    // Port 0 lets the system pick a free port, so tests do not collide with each other or with a
    // running copy. `port()` is read after `start`.
    PresenceBeacon beacon(0);
    beacon.start();
    ASSERT_TRUE(beacon.isListening());
    const quint16 port = beacon.port();
    const QByteArray ping = PresenceBeacon::response("GET /ping", PresenceBeacon::version());

    bool closed = false;
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", &closed), ping);
    EXPECT_TRUE(closed);
    // The flag must be reset, or the true left by the first exchange would hide a connection that
    // stayed open.
    closed = false;
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", &closed), ping);
    EXPECT_TRUE(closed) << "keep-alive is not honoured";
    EXPECT_EQ(exchange(port, "get /ping HTTP/1.1\r\n\r\n"), kNotFound);
    EXPECT_EQ(exchange(port, "GET /pingx HTTP/1.1\r\n\r\n"), kNotFound);
    EXPECT_EQ(exchange(port, QByteArray("GET /ping\xff HTTP/1.1\r\n\r\n")), kNotFound);
    // A client that sends far more than one receive still gets its answer.
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\nX: " + QByteArray(64 * 1024, 'a') + "\r\n\r\n"), ping);

    // Only the first receive counts: a request split across two sends is not a ping.
    {
        const int fd = connectTo(port);
        sendAll(fd, "GE");
        // The pause lets "GE" arrive alone. The line is then judged as "GE", which is not a ping,
        // and the rest comes too late to change the answer.
        QThread::msleep(150);
        sendAll(fd, "T /ping HTTP/1.1\r\n\r\n");
        EXPECT_EQ(readToClose(fd), kNotFound);
        ::close(fd);
    }
    // Connect and close at once: nothing is left behind.
    for (int i = 0; i < 20; ++i)
        ::close(connectTo(port));
    EXPECT_TRUE(waitFor([&] { return beacon.openConnections() == 0; }));
}

TEST(PresenceBeacon, SilentClientIsAnsweredAfterTheReadTimeout)
{
    PresenceBeacon beacon(0);
    beacon.start();
    const int fd = connectTo(beacon.port());
    QElapsedTimer t;
    t.start();
    bool closed = false;
    // The extra 3000 ms keeps this read from giving up before the beacon's own timeout has run
    // out.
    EXPECT_EQ(readToClose(fd, PresenceBeacon::kReadTimeoutMs + 3000, &closed), kNotFound);
    EXPECT_TRUE(closed);
    // The clock starts only after the connection is made, so the lower bound is nine tenths of the
    // timeout. It rules out an answer sent straight away.
    EXPECT_GE(t.elapsed(), PresenceBeacon::kReadTimeoutMs * 9 / 10);
    ::close(fd);
}

TEST(PresenceBeacon, PortAlreadyTakenFailsSilently)
{
    PresenceBeacon first(0);
    first.start();
    ASSERT_TRUE(first.isListening());
    PresenceBeacon second(first.port());
    second.start();
    EXPECT_FALSE(second.isListening());
    second.start(); // a second start is a no-op
    // The first beacon must still serve after the clash. Fifteen characters are exactly the status
    // line "HTTP/1.1 200 OK".
    EXPECT_EQ(exchange(first.port(), "GET /ping\r\n\r\n").left(15), "HTTP/1.1 200 OK");
}

// 10,000 connections of every kind: idle ones held by the thousand, malformed,
// oversized, cut off and well-formed, in concurrent waves.
TEST(PresenceBeacon, SurvivesAFloodWithBoundedDescriptors)
{
    // Both ends of every connection live in this process, so the 3,000 idle clients alone use that
    // many descriptors before the server's share. The soft limit is raised as far as the hard one
    // allows.
    rlimit lim {};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 16384);
    setrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 4096)
        GTEST_SKIP() << "descriptor limit too low for the flood";

    PresenceBeacon beacon(0);
    beacon.start();
    const quint16 port = beacon.port();
    // Taken once the beacon is running, so its own descriptors are part of the baseline that must
    // be reached again at the end.
    const int fdsBefore = openDescriptors();
    const QByteArray ping = PresenceBeacon::response("GET /ping", PresenceBeacon::version());
    QElapsedTimer total;
    total.start();
    int peakServer = 0;
    int made = 0;

    // 3,000 idle connections held open by the client.
    std::vector<int> idle;
    for (int i = 0; i < 3000; ++i) {
        const int fd = connectTo(port);
        if (fd >= 0)
            idle.push_back(fd);
        // This counts attempts, including connections that failed, so the loops end even if some
        // are refused.
        ++made;
        if (i % 100 == 0)
            peakServer = std::max(peakServer, beacon.openConnections());
    }
    // A ping still gets through quickly, and the program can still open files.
    QElapsedTimer t;
    t.start();
    // The idle clients are still connected here, so this shows that they cannot keep a real
    // request waiting for a second.
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\n\r\n"), ping);
    const qint64 pingMs = t.elapsed();
    EXPECT_LT(pingMs, 1000);
    ++made;
    {
        // The beacon shares the process's descriptor table, so opening an ordinary file proves
        // that the flood has not used it up.
        QTemporaryFile f;
        EXPECT_TRUE(f.open());
    }

    // 7,000 more in waves of 250 concurrent connections of mixed kinds.
    int answeredOk = 0;
    int answered404 = 0;
    // The index is `made % 5`, so a full wave has 50 of each kind. The last entry only fills its
    // place, since that kind closes without sending. The binary one needs its length because it
    // begins with a zero byte.
    const QByteArray kinds[] = {
        "GET /ping HTTP/1.1\r\n\r\n",
        "BREW /coffee HTCPCP/1.0\r\n\r\n",
        QByteArray(8192, 'Z'),
        QByteArray("\x00\xff\xfe\x80", 4),
        QByteArray(), // connect and close
    };
    const int kWave = 250;
    while (made < 10000) {
        std::vector<std::pair<int, int>> wave;
        for (int i = 0; i < kWave && made < 10000; ++i, ++made) {
            const int kind = made % 5;
            const int fd = connectTo(port);
            if (fd < 0)
                continue;
            if (kind == 4) {
                ::close(fd);
                continue;
            }
            sendAll(fd, kinds[kind]);
            wave.emplace_back(fd, kind);
        }
        // Sampled while the whole wave is connected and before any reply is read, when the server
        // is likely to hold the most.
        peakServer = std::max(peakServer, beacon.openConnections());
        for (auto [fd, kind] : wave) {
            const QByteArray reply = readToClose(fd, 5000);
            if (reply == ping)
                ++answeredOk;
            else if (reply == kNotFound)
                ++answered404;
            ::close(fd);
        }
    }
    const double seconds = total.elapsed() / 1000.0;
    for (int fd : idle)
        ::close(fd);

    // Clients beyond this sum must not cost the server further connections, however many arrive.
    EXPECT_LE(peakServer, PresenceBeacon::kMaxConnections + PresenceBeacon::kMaxQueued);
    // Attempts 3001 to 9999 include 1,399 pings and 4,200 requests that deserve a 404. The lower
    // floors allow for connections that fail or lose their reply under load.
    EXPECT_GT(answeredOk, 1000);
    EXPECT_GT(answered404, 3000);
    EXPECT_TRUE(waitFor([&] { return beacon.openConnections() == 0; }, 10000));
    // Equality with the baseline finds a descriptor left open on either side.
    EXPECT_TRUE(waitFor([&] { return openDescriptors() == fdsBefore; }, 10000))
        << openDescriptors() << " descriptors, " << fdsBefore << " before";
    std::printf("presence flood: %d connections in %.1f s (%.0f/s), ping under load %lld ms, "
                "server connections peak %d, descriptors before %d after %d, 200s %d, 404s %d\n",
        made, seconds, made / seconds, static_cast<long long>(pingMs), peakServer, fdsBefore, openDescriptors(),
        answeredOk, answered404);
}

// Peers that shut their side or reset early: each is answered or let go,
// nothing is held, and writing to one that vanished raises no SIGPIPE.
TEST(PresenceBeacon, PeersThatHangUpEarlyAreLetGo)
{
    PresenceBeacon beacon(0);
    beacon.start();
    const quint16 port = beacon.port();
    const int fdsBefore = openDescriptors();
    const QByteArray ping = PresenceBeacon::response("GET /ping", PresenceBeacon::version());
    enum class End { HalfClose, Reset };
    struct Row {
        const char* name;
        QByteArray request;
        End end;
        QByteArray expected; // for the half-closed ones, which can still read
    };
    // Silence followed by a shut side is closed without a reply, unlike the silent client that
    // stays open and gets a 404 at the timeout. The expected value is not used for the reset rows,
    // whose client cannot read any more.
    const Row rows[] = {
        {"a ping, then its side shut", "GET /ping HTTP/1.1\r\n\r\n", End::HalfClose, ping},
        {"nothing, then its side shut", "", End::HalfClose, ""},
        {"a ping, then a reset", "GET /ping HTTP/1.1\r\n\r\n", End::Reset, ""},
        {"nothing, then a reset", "", End::Reset, ""},
    };
    for (const Row& row : rows) {
        for (int i = 0; i < 20; ++i) {
            const int fd = connectTo(port);
            ASSERT_GE(fd, 0) << row.name;
            sendAll(fd, row.request);
            if (row.end == End::HalfClose) {
                ::shutdown(fd, SHUT_WR);
                // An empty reply could also mean that the read timed out, so `closed` is what
                // proves that the beacon let go.
                bool closed = false;
                EXPECT_EQ(readToClose(fd, 5000, &closed), row.expected) << row.name;
                EXPECT_TRUE(closed) << row.name;
            } else {
                // Lingering for zero seconds makes `close` send a reset and drop unsent data
                // instead of ending the connection in order.
                const linger hard {1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            ::close(fd);
        }
    }
    EXPECT_TRUE(waitFor([&] { return beacon.openConnections() == 0; }));
    EXPECT_TRUE(waitFor([&] { return openDescriptors() == fdsBefore; }))
        << openDescriptors() << " descriptors, " << fdsBefore << " before";
    // A last ping shows that the beacon still serves after all the hang-ups.
    EXPECT_EQ(exchange(port, "GET /ping HTTP/1.1\r\n\r\n"), ping);
}

// More clients at once than the table and its queue hold, none of them reading
// yet: the table and queue fill, the rest wait in the kernel, and every one
// still there is answered in turn as the answered ones finish.
TEST(PresenceBeacon, ClientsBeyondTheTableAndQueueAreAnsweredInTurn)
{
    PresenceBeacon beacon(0);
    beacon.start();
    const quint16 port = beacon.port();
    const QByteArray ping = PresenceBeacon::response("GET /ping", PresenceBeacon::version());
    const int bound = PresenceBeacon::kMaxConnections + PresenceBeacon::kMaxQueued;
    std::vector<int> fds;
    // The kernel completes a connection before the server accepts it, so even the 40 beyond the
    // bound connect and can send.
    for (int i = 0; i < bound + 40; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        sendAll(fd, "GET /ping HTTP/1.1\r\n\r\n");
        fds.push_back(fd);
    }
    // Some behind them ask and reset while they wait: they are let go without
    // holding a place.
    for (int i = 0; i < 20; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        sendAll(fd, "GET /ping HTTP/1.1\r\n\r\n");
        const linger hard {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
    }
    int peak = 0;
    QElapsedTimer t;
    t.start();
    // The samples must reach the bound and not pass it: a lower peak would mean the places never
    // filled, a higher one that the limit leaked.
    while (t.elapsed() < 1500) {
        peak = std::max(peak, beacon.openConnections());
        QThread::msleep(5);
    }
    EXPECT_EQ(peak, bound);
    int answered = 0;
    for (int fd : fds) {
        bool closed = false;
        // The read comes first and sets `closed`, which is then tested. The sum counts clients
        // that got the full reply and an orderly end.
        answered += readToClose(fd, 5000, &closed) == ping && closed;
        ::close(fd);
    }
    EXPECT_EQ(answered, int(fds.size()));
    EXPECT_TRUE(waitFor([&] { return beacon.openConnections() == 0; }));
}

// Out of descriptors, the beacon cannot accept: it waits and tries again
// instead of spinning or giving up, and answers once descriptors are free.
TEST(PresenceBeacon, RunningOutOfDescriptorsOnlyPausesAccepting)
{
    PresenceBeacon beacon(0);
    beacon.start();
    const quint16 port = beacon.port();
    const QByteArray ping = PresenceBeacon::response("GET /ping", PresenceBeacon::version());
    std::vector<int> clients;
    // These sockets are created up front because no new descriptor can be had once `taken` holds
    // the rest. Connecting an existing socket needs none.
    for (int i = 0; i < 10; ++i)
        clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    {
        DescriptorsTaken taken;
        ASSERT_TRUE(taken.ok());
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int fd : clients) {
            // This succeeds without an accept, since the kernel queues the connection and keeps
            // the bytes sent on it.
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            sendAll(fd, "GET /ping HTTP/1.1\r\n\r\n");
        }
        // Long enough for the beacon to notice the clients and fail to accept them. The count of 0
        // confirms that none got in.
        QThread::msleep(400);
        EXPECT_EQ(beacon.openConnections(), 0);
    }
    for (int fd : clients) {
        // Nothing is sent again: the requests queued during the shortage are answered now that the
        // block's end has released the descriptors.
        EXPECT_EQ(readToClose(fd), ping);
        ::close(fd);
    }
    EXPECT_TRUE(waitFor([&] { return beacon.openConnections() == 0; }));
}
