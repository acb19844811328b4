#pragma once
// A loopback server of tests/servers run for one test: the script prints
// {"port": N} once listening, then one JSON line per request it got. It ends
// when its standard input closes.
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStandardPaths>

class LoopbackServer {
public:
    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    virtual ~LoopbackServer()
    {
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(2000)) {
            proc_.kill();
            proc_.waitForFinished(2000);
        }
    }

    int port() const { return port_; }
    // The requests so far, as the script recorded them.
    const QList<QJsonObject>& requests() const { return requests_; }
    // The JSON body of request `i`.
    QJsonObject body(qsizetype i) const
    {
        return QJsonDocument::fromJson(requests_.at(i)[QStringLiteral("body")].toString().toUtf8()).object();
    }
    bool waitForRequests(qsizetype n, int ms = 5000)
    {
        return testsupport::waitUntil([&] { return requests_.size() >= n; }, ms);
    }

protected:
    // Starts tests/servers/<script> and waits until it listens; called from the
    // constructor of the one server, so that take() is its own.
    void start(const QString& script, const QStringList& args = {})
    {
        proc_.setProgram(QStandardPaths::findExecutable(QStringLiteral("python3")));
        proc_.setArguments(QStringList{testsupport::sourceDir() + QStringLiteral("/tests/servers/") + script} + args);
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&proc_, &QProcess::readyReadStandardOutput, [this] { read(); });
        proc_.start();
        testsupport::waitUntil([this] { return port_ > 0; }, 10000);
    }
    // A line that is neither the port nor a request: true when it was taken.
    virtual bool take(const QJsonObject&) { return false; }

    QProcess proc_;
    QList<QJsonObject> requests_;

private:
    void read()
    {
        buffer_ += proc_.readAllStandardOutput();
        qsizetype nl;
        while ((nl = buffer_.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(buffer_.left(nl)).object();
            buffer_.remove(0, nl + 1);
            if (o.contains(QStringLiteral("port")))
                port_ = o[QStringLiteral("port")].toInt();
            else if (!take(o))
                requests_.append(o);
        }
    }

    QByteArray buffer_;
    int port_ = 0;
};
