#pragma once
// HTTP for every feature that talks to a server. The implementation (Qt
// Network and the libraries under it) is a module loaded on a client's first
// request, so a session that sends nothing never maps it; without the module
// every request ends at once as a network failure.
//
// Every request follows one policy: a 3xx comes back as it is (never
// followed), no cookies are sent or kept, nothing is cached and no
// credentials are reused.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Http {

enum class Method { Get, Post };

struct Request {
    QUrl url;
    Method method = Method::Get;
    QByteArray body;                              // POST only
    QList<QPair<QByteArray, QByteArray>> headers; // e.g. {"Content-Type", "application/json"}
    int transferTimeoutMs = 0;                    // silence that ends the transfer; 0: none
};

// The layer a failed request failed in.
enum class Error {
    None,
    Network, // connection, TLS, time-out, abort, a body cut short, or no module
    Proxy,   // the proxy refused, closed or was not found
    Content, // an answer came, but as an error status or a protocol fault
};

// One request under way. finished() is emitted exactly once, never before
// Client::send returned.
class Reply : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 maxBytes) = 0;
    virtual QByteArray readAll() = 0;
    virtual qint64 skip(qint64 bytes) = 0;
    // Ends the transfer; finished() is emitted before this returns, if it was not already.
    virtual void abort() = 0;
    // None without an HTTP answer.
    virtual std::optional<int> status() const = 0;
    virtual std::optional<qint64> contentLength() const = 0;
    virtual Error error() const = 0;
    virtual QString errorString() const = 0;

signals:
    void readyRead();
    void metaDataChanged();
    void downloadProgress(qint64 received, qint64 total);
    void finished();
};

// What the module provides.
class Backend : public QObject {
public:
    using QObject::QObject;
    virtual Reply* send(const Request& request, QObject* parent) = 0;
};

// The requests of one feature. Replies are children of their client:
// deleting the client drops the requests in flight without a finished().
class Client : public QObject {
public:
    explicit Client(QObject* parent = nullptr);
    ~Client() override;

    Reply* send(const Request& request);

    // Whether the module is loaded for this client (tried on its first request).
    bool loaded() const { return backend_ != nullptr; }

    // Beside the installed program; for a program run from the build tree, there too.
    static QStringList defaultModulePaths();
    // Where clients look for the module on their first request from now on
    // (none: the default paths). For tests.
    static void setModulePaths(std::optional<QStringList> paths);

private:
    Backend* backend();

    bool tried_ = false;
    Backend* backend_ = nullptr; // a child, created before any reply
    QString failure_;
};

} // namespace Http
