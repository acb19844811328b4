#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kConnectMs = 1000;
constexpr int kReadMs = 2000;

QString runtimeDir()
{
    // Qt checks the folder is ours and private, and makes one in /tmp when the
    // variable is unset.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

bool peerIsUs(QLocalSocket* socket)
{
    struct ucred cred = {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), path_(runtimeDir() + u'/' + name)
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim(const QString& message)
{
    // Two launches at once must not both decide the socket is stale.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(5000))
        return forward(message) ? Role::Forwarded : Role::Failed;

    if (forward(message))
        return Role::Forwarded;

    // Nobody answers: whatever socket file is left belongs to a launch that ended.
    QLocalServer::removeServer(path_);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(8);
    if (!server->listen(path_)) {
        qWarning("Mewdrift: cannot listen on %s: %s", qPrintable(path_), qPrintable(server->errorString()));
        return Role::Failed;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    server_ = std::move(server);
    return Role::First;
}

void SingleInstance::stop()
{
    server_.reset();
}

bool SingleInstance::forward(const QString& message)
{
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kConnectMs))
        return false;
    QByteArray bytes = message.toUtf8().left(int(maxMessage));
    bytes.append('\n');
    socket.write(bytes);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kConnectMs))
            return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectMs);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsUs(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(maxMessage + 2);
        auto* timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket] {
            socket->setProperty("done", true);
            socket->abort();
        });
        timeout->start(kReadMs);
        auto take = [this, socket] {
            if (socket->property("done").toBool())
                return;
            const QByteArray peek = socket->peek(maxMessage + 2);
            const qsizetype nl = peek.indexOf('\n');
            const bool closed = socket->state() != QLocalSocket::ConnectedState;
            if (nl < 0 && !closed && peek.size() <= maxMessage)
                return; // more to come
            socket->setProperty("done", true);
            if (nl < 0 && peek.size() > maxMessage) {
                socket->abort(); // too long: not one of ours
                return;
            }
            const QByteArray line = nl >= 0 ? peek.left(nl) : peek;
            socket->disconnectFromServer();
            if (onMessage)
                onMessage(QString::fromUtf8(line));
        };
        connect(socket, &QLocalSocket::readyRead, this, take);
        connect(socket, &QLocalSocket::disconnected, this, take);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            take();
    }
}
