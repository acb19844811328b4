#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kConnectMs = 1000;
constexpr int kReadMs = 2000;
// Out of descriptors or memory: accepting again at once would only spin.
constexpr int kAcceptRetryMs = 200;
constexpr int kBacklog = 50;

QString runtimeDir()
{
    // Qt checks the folder is ours and private, and makes one in /tmp when the
    // variable is unset.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

bool toAddress(const QByteArray& path, sockaddr_un* addr)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof addr->sun_path)
        return false;
    std::memcpy(addr->sun_path, path.constData(), size_t(path.size()));
    return true;
}

bool peerIsUs(int fd)
{
    struct ucred cred = {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

// One accepted connection, read until its first line, its end or its time.
class SingleInstance::Client final : public QObject {
public:
    Client(int fd, QObject* parent)
        : QObject(parent), fd(fd), notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this)),
          timeout(new QTimer(this))
    {
        timeout->setSingleShot(true);
    }
    ~Client() override { close(); }

    // The notifier goes quiet before the descriptor does, so a reused number
    // never wakes it.
    void close()
    {
        if (fd < 0)
            return;
        notifier->setEnabled(false);
        timeout->stop();
        ::close(fd);
        fd = -1;
    }

    int fd;
    QByteArray bytes;
    QSocketNotifier* notifier;
    QTimer* timeout;
};

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), path_(runtimeDir() + u'/' + name)
{
}

SingleInstance::~SingleInstance()
{
    stop();
}

SingleInstance::Role SingleInstance::claim(const QString& message)
{
    // Two launches at once must not both decide the socket is stale.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(5000))
        return forward(message) ? Role::Forwarded : Role::Failed;

    if (forward(message))
        return Role::Forwarded;

    // Nobody answers: whatever file is left belongs to a launch that ended.
    const QByteArray stale = QFile::encodeName(path_);
    if (::unlink(stale.constData()) != 0 && errno != ENOENT)
        qWarning("Mewdrift: cannot remove the old %s: %s", stale.constData(), std::strerror(errno));
    return listen() ? Role::First : Role::Failed;
}

void SingleInstance::stop()
{
    for (Client* client : clients_) {
        client->close();
        client->deleteLater();
    }
    clients_.clear();
    if (listenFd_ < 0)
        return;
    delete acceptNotifier_;
    acceptNotifier_ = nullptr;
    delete retryAccept_;
    retryAccept_ = nullptr;
    ::close(listenFd_);
    listenFd_ = -1;
    // Only our own socket: a later launch may have taken the name over.
    const QByteArray path = QFile::encodeName(path_);
    struct stat st = {};
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == socketDev_
        && st.st_ino == socketIno_)
        ::unlink(path.constData());
}

bool SingleInstance::forward(const QString& message)
{
    sockaddr_un addr;
    if (!toAddress(QFile::encodeName(path_), &addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });

    const QDeadlineTimer connectBy(kConnectMs);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EISCONN)
            break;
        if (errno == EINTR)
            continue;
        // The running copy's queue is full: it empties as that copy reads.
        if (wouldBlock(errno) && !connectBy.hasExpired()) {
            ::poll(nullptr, 0, 10);
            continue;
        }
        return false; // no socket, a stale file, or nobody listening
    }

    QByteArray bytes = message.toUtf8().left(int(maxMessage));
    bytes.append('\n');
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno)) {
            pollfd p {fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, kConnectMs);
            if (ready > 0 || (ready < 0 && errno == EINTR))
                continue;
        }
        return false; // the other copy went away or stopped reading
    }
    return true;
}

bool SingleInstance::listen()
{
    const QByteArray target = QFile::encodeName(path_);
    sockaddr_un targetAddr;
    if (!toAddress(target, &targetAddr)) {
        qWarning("Mewdrift: cannot listen on %s: the path is too long", target.constData());
        return false;
    }
    // Bound in a private folder and moved into place with its final mode, so
    // the socket is never reachable by anybody else, not even for a moment.
    QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath()) + "/.instance-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        qWarning("Mewdrift: cannot listen on %s: %s", target.constData(), std::strerror(errno));
        return false;
    }
    const QByteArray temp = folder + "/s";
    sockaddr_un tempAddr;
    if (!toAddress(temp, &tempAddr)) {
        ::rmdir(folder.constData());
        qWarning("Mewdrift: cannot listen on %s: the path is too long", target.constData());
        return false;
    }
    int fd = -1;
    int error = 0;
    struct stat st = {};
    auto step = [&error](bool ok) {
        if (!ok && error == 0)
            error = errno;
        return ok;
    };
    const bool ok = step((fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) >= 0)
        && step(::bind(fd, reinterpret_cast<const sockaddr*>(&tempAddr), sizeof tempAddr) == 0)
        && step(::chmod(temp.constData(), 0600) == 0) && step(::listen(fd, kBacklog) == 0)
        && step(::stat(temp.constData(), &st) == 0) && step(::rename(temp.constData(), target.constData()) == 0);
    if (!ok) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
    }
    ::rmdir(folder.constData());
    if (!ok) {
        qWarning("Mewdrift: cannot listen on %s: %s", target.constData(), std::strerror(error));
        return false;
    }

    listenFd_ = fd;
    socketDev_ = st.st_dev;
    socketIno_ = st.st_ino;
    acceptNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptPending);
    retryAccept_ = new QTimer(this);
    retryAccept_->setSingleShot(true);
    connect(retryAccept_, &QTimer::timeout, this, [this] {
        if (acceptNotifier_ && clients_.size() < size_t(maxClients))
            acceptNotifier_->setEnabled(true);
    });
    return true;
}

void SingleInstance::acceptPending()
{
    while (clients_.size() < size_t(maxClients)) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (!wouldBlock(errno))
                pauseAccepting();
            return;
        }
        if (!peerIsUs(fd)) {
            ::close(fd);
            continue;
        }
        auto* client = new Client(fd, this);
        clients_.push_back(client);
        connect(client->notifier, &QSocketNotifier::activated, this, [this, client] { read(client); });
        connect(client->timeout, &QTimer::timeout, this, [this, client] { finish(client); });
        client->timeout->start(kReadMs);
    }
    // Full: the rest wait in the kernel's queue until a connection ends.
    acceptNotifier_->setEnabled(false);
}

void SingleInstance::pauseAccepting()
{
    acceptNotifier_->setEnabled(false);
    retryAccept_->start(kAcceptRetryMs);
}

void SingleInstance::read(Client* client)
{
    if (client->fd < 0)
        return;
    bool closed = false;
    char buffer[4096];
    // Never more than one byte past the limit plus a line end is kept.
    while (client->bytes.size() < maxMessage + 2) {
        const size_t room = size_t(std::min<qint64>(qint64(sizeof buffer), maxMessage + 2 - client->bytes.size()));
        const ssize_t n = ::recv(client->fd, buffer, room, 0);
        if (n > 0) {
            client->bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            break;
        closed = true; // the end, or a reset: what came is all there is
        break;
    }
    const qsizetype nl = client->bytes.indexOf('\n');
    if (nl < 0 && !closed && client->bytes.size() <= maxMessage)
        return; // more to come
    const bool tooLong = nl < 0 && client->bytes.size() > maxMessage; // not one of ours
    const QByteArray line = nl >= 0 ? client->bytes.left(nl) : client->bytes;
    finish(client);
    if (tooLong || !onMessage)
        return;
    const auto deliver = onMessage; // the handler may replace itself
    deliver(QString::fromUtf8(line));
}

void SingleInstance::finish(Client* client)
{
    clients_.remove(client);
    client->close();
    client->deleteLater();
    if (acceptNotifier_ && !retryAccept_->isActive())
        acceptNotifier_->setEnabled(true);
}
