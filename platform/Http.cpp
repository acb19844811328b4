/*
 * Finds and loads the network module on a client's first send(), then hands that request and later
 * ones to the backend it created. The outcome is kept for the client's life, so changed module
 * paths reach only clients that have not sent yet. Without a backend, send() returns a FailedReply
 * carrying the recorded reason.
 */
#include "platform/Http.h"
#include "platform/ModulePaths.h"

#include "platform/net/HttpModule.h"

#include <QFileInfo>
#include <QLibrary>
#include <QMetaObject>

#include <utility>

namespace Http {

namespace {

// Shared by all clients. No value means the default paths, while an empty list means there is
// nowhere to look.
std::optional<QStringList>& pathsOverride()
{
    static std::optional<QStringList> paths;
    return paths;
}

// A request that cannot go out: it ends at once, as a network failure.
class FailedReply final : public Reply {
public:
    FailedReply(QString why, QObject* parent) : Reply(parent), why_(std::move(why))
    {
        // Queued, so the caller can connect to finished() after send() returns; Qt drops the call
        // if the reply is deleted first.
        QMetaObject::invokeMethod(this, &FailedReply::finish, Qt::QueuedConnection);
    }

    qint64 bytesAvailable() const override { return 0; }
    QByteArray read(qint64) override { return {}; }
    QByteArray readAll() override { return {}; }
    qint64 skip(qint64) override { return 0; }
    void abort() override { finish(); }
    std::optional<int> status() const override { return std::nullopt; }
    std::optional<qint64> contentLength() const override { return std::nullopt; }
    Error error() const override { return Error::Network; }
    QString errorString() const override { return why_; }

private:
    void finish()
    {
        if (done_)
            return;
        // Set before the signal, so neither the queued call after an abort() nor a slot that calls
        // abort() emits a second time.
        done_ = true;
        emit finished();
    }

    QString why_;
    bool done_ = false;
};

} // namespace

Client::Client(QObject* parent) : QObject(parent) {}

// The backend goes first among the children (it was made first), taking the
// transfers under way with it; the replies then hold nothing.
Client::~Client() = default;

QStringList Client::defaultModulePaths()
{
    return modulePaths(QString::fromLatin1(kHttpModuleFile));
}

void Client::setModulePaths(std::optional<QStringList> paths)
{
    pathsOverride() = std::move(paths);
}

Backend* Client::backend()
{
    if (tried_)
        return backend_;
    // Set before the search, so a failed one is not repeated for each request.
    tried_ = true;
    const QStringList paths = pathsOverride() ? *pathsOverride() : defaultModulePaths();
    failure_ = QStringLiteral("the network module %1 is missing").arg(QString::fromLatin1(kHttpModuleFile));
    for (const QString& path : paths) {
        // A missing file leaves failure_ alone, so an earlier candidate's load error is still the
        // one reported.
        if (!QFileInfo(path).isFile())
            continue;
        // Destroying a QLibrary does not unload it, so the backend's code stays mapped after this
        // local goes.
        QLibrary lib(path);
        if (!lib.load()) {
            failure_ = QStringLiteral("the network module does not load: %1").arg(lib.errorString());
            continue;
        }
        const auto create = reinterpret_cast<HttpBackendCreate>(lib.resolve(kHttpBackendCreateSymbol));
        if (!create) {
            failure_ = QStringLiteral("%1 is not the network module").arg(path);
            continue;
        }
        backend_ = create(this);
        if (backend_)
            break;
    }
    if (!backend_)
        qWarning("HTTP: %s", qPrintable(failure_));
    return backend_;
}

Reply* Client::send(const Request& request)
{
    if (Backend* b = backend())
        return b->send(request, this);
    return new FailedReply(failure_, this);
}

} // namespace Http
