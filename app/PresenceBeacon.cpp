#include "PresenceBeacon.h"

#include "platform/BundleInfo.h"

#include <QSocketNotifier>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <deque>
#include <list>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// After the answer the write side is shut and what the client still sends is
// read and dropped for a moment, so closing never resets the connection before
// the client has read the reply.
constexpr int kDrainMs = 500;
constexpr int kBacklog = 256;
// Out of descriptors or memory: accepting again at once would only spin.
constexpr int kAcceptRetryMs = 100;

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// One accepted connection: queued, waiting for its first bytes, writing the
// answer, draining, then closed.
class Connection final : public QObject {
public:
    enum class Stage { Queued, Waiting, Writing, Draining, Closed };

    Connection(int fd, QObject* parent)
        : QObject(parent), fd(fd), reader(new QSocketNotifier(fd, QSocketNotifier::Read, this)),
          timer(new QTimer(this))
    {
        reader->setEnabled(false);
        timer->setSingleShot(true);
    }
    ~Connection() override { close(); }

    // The notifiers go quiet before the descriptor does, so a reused number
    // never wakes them.
    void close()
    {
        if (fd < 0)
            return;
        reader->setEnabled(false);
        if (writer)
            writer->setEnabled(false);
        timer->stop();
        ::close(fd);
        fd = -1;
        stage = Stage::Closed;
    }

    int fd;
    Stage stage = Stage::Queued;
    QSocketNotifier* reader;
    QSocketNotifier* writer = nullptr; // made only when the answer does not fit at once
    QTimer* timer;                     // read time, then answer time, then drain time
    QByteArray answer;
    qsizetype sent = 0;
};

} // namespace

class PresenceServer : public QObject {
public:
    std::atomic<int> open {0};
    std::atomic<quint16> boundPort {0};
    QString versionText;

    ~PresenceServer() override
    {
        // The connections close with their objects, children of this one.
        delete acceptor_;
        if (listenFd_ >= 0)
            ::close(listenFd_);
    }

    bool listen(quint16 port)
    {
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        if (::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr) != 1)
            return false;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        // A relaunched copy binds again while the old one's closed connections linger.
        const int one = 1;
        sockaddr_in bound {};
        socklen_t len = sizeof bound;
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0
            || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, kBacklog) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
            ::close(fd);
            return false;
        }
        listenFd_ = fd;
        acceptor_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(acceptor_, &QSocketNotifier::activated, this, &PresenceServer::acceptPending);
        retryAccept_ = new QTimer(this);
        retryAccept_->setSingleShot(true);
        connect(retryAccept_, &QTimer::timeout, this, &PresenceServer::serveQueued);
        boundPort = ntohs(bound.sin_port);
        return true;
    }

private:
    void acceptPending()
    {
        for (;;) {
            // Accepted connections wait in a queue of their own until a slot is
            // free; past its bound the kernel keeps them.
            if (queued_.size() >= size_t(PresenceBeacon::kMaxQueued)) {
                acceptor_->setEnabled(false);
                return;
            }
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                    continue;
                if (!wouldBlock(errno)) {
                    acceptor_->setEnabled(false);
                    retryAccept_->start(kAcceptRetryMs);
                }
                return;
            }
            ++open;
            queued_.push_back(new Connection(fd, this));
            serveQueued();
        }
    }

    void serveQueued()
    {
        while (!queued_.empty()) {
            // A full table sheds the oldest connection that has sent nothing yet,
            // so idle clients cannot lock everybody else out.
            if (active_ >= PresenceBeacon::kMaxConnections)
                shedOldestIdle();
            if (active_ >= PresenceBeacon::kMaxConnections)
                break; // every slot is busy answering; one ends within seconds
            Connection* c = queued_.front();
            queued_.pop_front();
            begin(c);
        }
        if (acceptor_ && queued_.size() < size_t(PresenceBeacon::kMaxQueued) && !retryAccept_->isActive())
            acceptor_->setEnabled(true);
    }

    void begin(Connection* c)
    {
        ++active_;
        c->stage = Connection::Stage::Waiting;
        waiting_.push_back(c);
        connect(c->reader, &QSocketNotifier::activated, c, [this, c] { readable(c); });
        connect(c->timer, &QTimer::timeout, c, [this, c] {
            if (c->stage == Connection::Stage::Waiting)
                answer(c, QByteArray());
            else
                drop(c); // a client that never reads its answer, or the drain is over
        });
        c->timer->start(PresenceBeacon::kReadTimeoutMs);
        c->reader->setEnabled(true);
    }

    void readable(Connection* c)
    {
        if (c->stage == Connection::Stage::Waiting)
            (void)receiveFirst(c);
        else if (c->stage == Connection::Stage::Draining)
            drain(c);
    }

    // The one receive that counts: what came first, at most the request limit.
    // False when nothing has come yet.
    bool receiveFirst(Connection* c)
    {
        QByteArray first(PresenceBeacon::kMaxRequestBytes, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::recv(c->fd, first.data(), size_t(first.size()), 0);
            if (n > 0) {
                first.truncate(n);
                answer(c, first);
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && wouldBlock(errno))
                return false;
            drop(c); // gone before it said anything
            return true;
        }
    }

    void shedOldestIdle()
    {
        while (!waiting_.empty()) {
            Connection* oldest = waiting_.front();
            char c;
            const ssize_t n = ::recv(oldest->fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && wouldBlock(errno)) {
                drop(oldest);
                return;
            }
            // It has sent something (or hung up) and just was not served yet.
            if (!receiveFirst(oldest))
                drop(oldest);
        }
    }

    void answer(Connection* c, const QByteArray& first)
    {
        if (c->stage != Connection::Stage::Waiting)
            return;
        waiting_.remove(c);
        // Only the first receive counts; everything after it is left unread
        // until the answer is out.
        c->reader->setEnabled(false);
        c->stage = Connection::Stage::Writing;
        c->answer = PresenceBeacon::response(PresenceBeacon::requestLine(first), versionText);
        c->timer->start(PresenceBeacon::kReadTimeoutMs);
        send(c);
    }

    void send(Connection* c)
    {
        while (c->sent < c->answer.size()) {
            const ssize_t n =
                ::send(c->fd, c->answer.constData() + c->sent, size_t(c->answer.size() - c->sent), MSG_NOSIGNAL);
            if (n > 0) {
                c->sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && wouldBlock(errno)) {
                if (!c->writer) {
                    c->writer = new QSocketNotifier(c->fd, QSocketNotifier::Write, c);
                    connect(c->writer, &QSocketNotifier::activated, c, [this, c] {
                        if (c->stage == Connection::Stage::Writing)
                            send(c);
                    });
                }
                c->writer->setEnabled(true);
                return;
            }
            drop(c); // the client went away
            return;
        }
        if (c->writer)
            c->writer->setEnabled(false);
        // Shut the write side and drop what the client still sends for a
        // moment, so closing never resets the connection before the client
        // has read the answer.
        ::shutdown(c->fd, SHUT_WR);
        c->stage = Connection::Stage::Draining;
        c->timer->start(std::min(c->timer->remainingTime(), kDrainMs));
        c->reader->setEnabled(true);
    }

    void drain(Connection* c)
    {
        char scratch[4096];
        for (;;) {
            const ssize_t n = ::recv(c->fd, scratch, sizeof scratch, 0);
            if (n > 0)
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && wouldBlock(errno))
                return;
            drop(c); // the client has read and closed, or reset
            return;
        }
    }

    // Ends a begun connection exactly once, whatever stage it is in.
    void drop(Connection* c)
    {
        if (c->stage == Connection::Stage::Closed)
            return;
        waiting_.remove(c);
        c->close();
        c->deleteLater();
        --open;
        --active_;
        QMetaObject::invokeMethod(this, &PresenceServer::serveQueued, Qt::QueuedConnection);
    }

    int listenFd_ = -1;
    QSocketNotifier* acceptor_ = nullptr;
    QTimer* retryAccept_ = nullptr;
    std::deque<Connection*> queued_;
    std::list<Connection*> waiting_;
    int active_ = 0;
};

PresenceBeacon& PresenceBeacon::shared()
{
    // Tests running several copies side by side give each its own port.
    static auto* beacon = [] {
        bool ok = false;
        const uint port = qEnvironmentVariable("MEWDRIFT_PRESENCE_PORT").toUInt(&ok);
        return new PresenceBeacon(ok && port > 0 && port < 65536 ? quint16(port) : kPort);
    }(); // never destroyed: its thread lives to the end
    return *beacon;
}

PresenceBeacon::PresenceBeacon(quint16 port)
    : wantedPort_(port)
{
}

PresenceBeacon::~PresenceBeacon()
{
    if (!thread_)
        return;
    QMetaObject::invokeMethod(server_, [s = server_] { delete s; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
}

void PresenceBeacon::start()
{
    if (thread_)
        return;
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("presence-beacon"));
    server_ = new PresenceServer;
    server_->versionText = version();
    server_->moveToThread(thread_);
    thread_->start();
    const quint16 wanted = wantedPort_;
    QMetaObject::invokeMethod(
        server_,
        [s = server_, wanted] {
            // A port already taken leaves the beacon silent: nobody depends on it.
            s->listen(wanted);
        },
        Qt::BlockingQueuedConnection);
}

bool PresenceBeacon::isListening() const
{
    return server_ && server_->boundPort != 0;
}

quint16 PresenceBeacon::port() const
{
    return server_ ? server_->boundPort.load() : 0;
}

int PresenceBeacon::openConnections() const
{
    return server_ ? server_->open.load() : 0;
}

QString PresenceBeacon::version()
{
    const QString v = BundleInfo::shared().version;
    return v.isEmpty() ? QStringLiteral("dev") : v;
}

QString PresenceBeacon::requestLine(const QByteArray& firstBytes)
{
    if (firstBytes.isEmpty())
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(firstBytes);
    if (utf8.hasError())
        return {};
    for (const QString& piece : text.split(QStringLiteral("\r\n"))) {
        if (!piece.isEmpty())
            return piece;
    }
    return {};
}

QByteArray PresenceBeacon::response(const QString& requestLine, const QString& version)
{
    const QStringList parts = requestLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool ping = parts.size() >= 2 && parts[0] == QLatin1String("GET")
        && (parts[1] == QLatin1String("/ping") || parts[1].startsWith(QLatin1String("/ping?")));
    const QByteArray body = ping
        ? QByteArray("{\"app\":\"mewdrift\",\"version\":\"") + version.toUtf8() + "\"}"
        : QByteArray("{\"error\":\"not found\"}");
    QByteArray out;
    out += ping ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
    out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "Connection: close\r\n";
    out += "\r\n";
    out += body;
    return out;
}
