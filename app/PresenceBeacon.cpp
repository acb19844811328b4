#include "PresenceBeacon.h"

#include "platform/BundleInfo.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <list>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// After the answer the write side is shut and what the client still sends is
// read and dropped for a moment, so closing never resets the connection before
// the client has read the reply.
constexpr int kDrainMs = 500;

QByteArray firstBytes(QTcpSocket* socket)
{
    return socket->isOpen() ? socket->read(PresenceBeacon::kMaxRequestBytes) : QByteArray();
}

} // namespace

class PresenceServer : public QTcpServer {
public:
    std::atomic<int> open {0};
    std::atomic<quint16> boundPort {0};
    QString versionText;

    PresenceServer()
    {
        // Accepted connections wait in Qt's queue (bounded by the maximum of
        // pending connections; past it the kernel keeps them) until a slot is free.
        setMaxPendingConnections(PresenceBeacon::kMaxQueued);
        connect(this, &QTcpServer::newConnection, this, &PresenceServer::serveQueued);
    }

    ~PresenceServer() override
    {
        // Sockets' handlers call back into the server: silence them before the
        // base class deletes its children.
        for (QTcpSocket* s : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
            s->disconnect();
            delete s;
        }
    }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            delete socket;
            return;
        }
        ++open;
        addPendingConnection(socket);
    }

private:
    void serveQueued()
    {
        while (hasPendingConnections()) {
            // A full table sheds the oldest connection that has sent nothing yet,
            // so idle clients cannot lock everybody else out.
            if (active_ >= PresenceBeacon::kMaxConnections)
                shedOldestIdle();
            if (active_ >= PresenceBeacon::kMaxConnections)
                return; // every slot is busy answering; one ends within seconds
            begin(nextPendingConnection());
        }
    }

    void begin(QTcpSocket* socket)
    {
        ++active_;
        waiting_.push_back(socket);
        auto* timeout = new QTimer(socket);
        timeout->setObjectName(QStringLiteral("readTimeout"));
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [this, socket] { answer(socket, QByteArray()); });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            answer(socket, firstBytes(socket));
        });
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            answer(socket, firstBytes(socket));
        });
        timeout->start(PresenceBeacon::kReadTimeoutMs);
        if (socket->bytesAvailable() > 0 || socket->state() != QAbstractSocket::ConnectedState)
            answer(socket, firstBytes(socket));
    }

    void shedOldestIdle()
    {
        while (!waiting_.empty()) {
            QTcpSocket* oldest = waiting_.front();
            char c;
            const ssize_t n = ::recv(int(oldest->socketDescriptor()), &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && oldest->bytesAvailable() == 0) {
                drop(oldest);
                return;
            }
            // It has sent something (or hung up) and just was not served yet.
            oldest->waitForReadyRead(0);
            answer(oldest, firstBytes(oldest));
        }
    }

    // Ends a connection exactly once, whatever state it is in.
    void drop(QTcpSocket* socket)
    {
        if (socket->property("dropped").toBool())
            return;
        socket->setProperty("dropped", true);
        waiting_.remove(socket);
        socket->disconnect(); // no handler may run on a closed socket
        socket->abort();
        socket->deleteLater();
        --open;
        --active_;
        QMetaObject::invokeMethod(this, &PresenceServer::serveQueued, Qt::QueuedConnection);
    }

    void answer(QTcpSocket* socket, const QByteArray& first)
    {
        if (socket->property("answered").toBool() || socket->property("dropped").toBool())
            return;
        socket->setProperty("answered", true);
        waiting_.remove(socket);
        // Only the first receive counts; everything after it is dropped.
        socket->disconnect();
        if (auto* timeout = socket->findChild<QTimer*>(QStringLiteral("readTimeout")))
            timeout->stop();
        if (socket->state() != QAbstractSocket::ConnectedState) {
            drop(socket);
            return;
        }
        socket->write(PresenceBeacon::response(PresenceBeacon::requestLine(first), versionText));
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
            if (socket->bytesToWrite() > 0)
                return;
            // Shut the write side and drop what the client still sends for a
            // moment, so closing never resets the connection before the client
            // has read the answer.
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { drop(socket); });
            QTimer::singleShot(kDrainMs, socket, [this, socket] { drop(socket); });
        });
        connect(socket, &QTcpSocket::errorOccurred, socket, [this, socket] { drop(socket); });
        // A client that never reads its answer.
        QTimer::singleShot(PresenceBeacon::kReadTimeoutMs, socket, [this, socket] { drop(socket); });
    }

    std::list<QTcpSocket*> waiting_;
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
    server_->setListenBacklogSize(256);
    server_->moveToThread(thread_);
    thread_->start();
    const quint16 wanted = wantedPort_;
    QMetaObject::invokeMethod(
        server_,
        [s = server_, wanted] {
            if (s->listen(QHostAddress::LocalHost, wanted))
                s->boundPort = s->serverPort();
            // else: the port is taken; stay silent, as nobody depends on the beacon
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
